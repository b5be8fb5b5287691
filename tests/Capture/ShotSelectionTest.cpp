// A shot that a view shows is acted on by its file name: numbers restart each day while
// shots live longer, so yesterday's 截图3 and today's share a number but never a name.
#include "Capture/Sequencer.h"
#include "Capture/ShotStore.h"
#include "Storage/Settings.h"
#include "Storage/StateStore.h"
#include "Storage/DataLayout.h"
#include "Storage/Store.h"
#include "fixtures/ManualClock.h"
#include "fixtures/TestImages.h"

#include "fixtures/QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>

#include "Capture/ShotStoreFolder.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Env = ShotStoreFolder;

// Yesterday evening's 截图1 and today's.
struct TwoDays : Env {
    // Local times ten hours apart across midnight: the numbering restarts, so both shots get n =
    // 1, while yesterday's is still young enough to be kept when the store is opened again at
    // 08:00.
    QDateTime evening = QDateTime(QDate(2025, 3, 2), QTime(22, 0));
    QDateTime morning = QDateTime(QDate(2025, 3, 3), QTime(8, 0));
    Shot yesterday;
    Shot today;

    TwoDays()
    {
        open(evening);
        store->handle(TestImages::uiLike({320, 200}), Settings(), true, ManualClock::at(evening));
        store->handle(TestImages::uiLike({320, 200}, 1), Settings(), true, ManualClock::at(morning));
        // Copies, not references into the store: a test still needs yesterday's name and localPath
        // after the store has removed that shot.
        yesterday = store->shots()[0];
        today = store->shots()[1];
    }
};

} // namespace

TEST(ShotSelection, TheSelectionGoesByNameAndStateJsonKeepsTheNumberBesideIt)
{
    TwoDays env;
    ASSERT_EQ(env.yesterday.n, 1);
    ASSERT_EQ(env.today.n, 1);
    env.store->select(env.yesterday.name);
    EXPECT_EQ(env.store->pick()->name, env.yesterday.name);
    // The number is 1 for either shot, so this alone could not tell which one is selected; the
    // name checked above does.
    EXPECT_EQ(env.store->selected(), 1);
    env.store->markPasted(env.today.name); // saves state.json
    EXPECT_EQ(env.onDisk().selected, 1);
    EXPECT_EQ(env.onDisk().selectedName, env.yesterday.name);

    // After a restart the same shot is selected.
    env.open(env.morning);
    EXPECT_EQ(env.store->selectedName(), env.yesterday.name);
    EXPECT_EQ(env.store->pick()->name, env.yesterday.name);

    // Pasting today's shot leaves yesterday's selected; pasting yesterday's clears it.
    env.store->markPasted(env.today.name);
    EXPECT_EQ(env.store->selectedName(), env.yesterday.name);
    env.store->markPasted(env.yesterday.name);
    EXPECT_EQ(env.store->selectedName(), std::nullopt);
    EXPECT_EQ(env.store->shotNamed(env.yesterday.name)->pasted, 1);
    // Two, as today's shot was pasted once before the restart and once after: the count came back
    // from state.json.
    EXPECT_EQ(env.store->shotNamed(env.today.name)->pasted, 2);
    EXPECT_EQ(env.onDisk().selected, std::nullopt);
    EXPECT_EQ(env.onDisk().selectedName, std::nullopt);
}

TEST(ShotSelection, AnOlderStateJsonWithOnlyTheNumberSelectsTheNewestShotWithIt)
{
    TwoDays env;
    // Taken from the disk so that both shots stay on record and only the selection changes: number
    // 1 without a name, which fits either shot.
    StateFile file = env.onDisk();
    file.selected = 1;
    file.selectedName.reset();
    Store(DataLayout(env.data)).write(file, env.data + "/state.json");
    env.open(env.morning);
    EXPECT_EQ(env.store->selectedName(), env.today.name);
    // Opening also writes back the name it settled on, so a later start no longer has to go by the
    // number.
    EXPECT_EQ(env.onDisk().selectedName, env.today.name);

    // A number that no shot has selects nothing.
    file.selected = 7;
    Store(DataLayout(env.data)).write(file, env.data + "/state.json");
    env.open(env.morning);
    EXPECT_EQ(env.store->selectedName(), std::nullopt);
    // With nothing selected, pick falls back to the newest shot.
    EXPECT_EQ(env.store->pick()->name, env.today.name);
}

TEST(ShotSelection, RemoveAndUploadRecordsByNameReachTheOlderShot)
{
    TwoDays env;
    env.store->select(env.yesterday.name);
    const QUuid server = QUuid::createUuid();
    env.store->setUpload(env.yesterday.name, server, Upload{Upload::State::done, "/r/" + env.yesterday.name, {}, {}});
    EXPECT_EQ(env.store->shotNamed(env.yesterday.name)->uploads.size(), 1);
    EXPECT_TRUE(env.store->shotNamed(env.today.name)->uploads.isEmpty());

    // Takes the file, the record and the selection of yesterday's shot; today's, which has the
    // same number, must keep its file and record.
    env.store->remove(env.yesterday.name);
    EXPECT_FALSE(QFile::exists(env.yesterday.localPath));
    EXPECT_TRUE(QFile::exists(env.today.localPath));
    EXPECT_EQ(env.store->selectedName(), std::nullopt);
    ASSERT_EQ(env.store->shots().size(), 1);
    EXPECT_EQ(env.store->shots().first().name, env.today.name);

    // An unknown name changes and writes nothing.
    QFile::remove(env.data + "/state.json");
    env.store->remove(QStringLiteral("20250303-080000-9.png"));
    env.store->markPasted(QStringLiteral("20250303-080000-9.png"));
    env.store->setUpload(QStringLiteral("20250303-080000-9.png"), server, Upload{});
    EXPECT_FALSE(QFile::exists(env.data + "/state.json"));
}
