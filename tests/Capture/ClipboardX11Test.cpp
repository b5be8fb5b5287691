// The capture road on a real X server: another client puts a PNG on the CLIPBOARD selection
// and exactly one shot is stored.
#include "Capture/ClipboardWatcher.h"
#include "Capture/Sequencer.h"
#include "Capture/ShotStore.h"
#include "Platform/Linux/X11/QtClipboard.h"
#include "Storage/Settings.h"
#include "Storage/StateStore.h"
#include "Storage/DataLayout.h"
#include "Storage/Store.h"
#include "fixtures/ManualClock.h"
#include "fixtures/ScriptedCaptureGate.h"
#include "fixtures/TestImages.h"
#include "fixtures/TestEnv.h"
#include "fixtures/Xclip.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

namespace {

TEST(ClipboardX11, AnImageCopiedByAnotherClientBecomesExactlyOneShot)
{
    QTemporaryDir dir;
    const QString data = dir.path() + "/data";
    ManualClock clock{QDateTime::currentDateTimeUtc()};
    StateStore state{Store(DataLayout(data))};
    Sequencer sequencer(Store(DataLayout(data)), clock.now());
    ShotStore store(state, sequencer, clock.now());
    QtClipboard clipboard;

    // The grace period after creation is passed by a clock that moves 3 s once the watcher exists.
    int images = 0;
    ScriptedCaptureGate gate;
    ClipboardWatcher watcher(
        clipboard, gate,
        [&](QImage image) {
            ++images;
            store.handle(std::move(image), Settings(), true, clock.moment());
        },
        clock);
    clock.advance(3000);
    watcher.start(500);

    const QString file = dir.path() + "/copied.png";
    const QImage copied = TestImages::uiLike({800, 500});
    ASSERT_TRUE(TestImages::writePng(copied, file));
    Xclip xclip(file, QStringLiteral("image/png"));
    ASSERT_TRUE(xclip.started());

    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return !store.shots().isEmpty(); }, TestEnv::neverMs))
        << "count " << clipboard.changeCount() << " images " << images << " no shot; xclip: " << xclip.errors().toStdString();
    // Several more polls: the same clipboard content is not taken twice.
    TestEnv::runEventsUntil([] { return false; }, 1500);
    EXPECT_EQ(images, 1);
    ASSERT_EQ(store.shots().size(), 1);
    const Shot shot = store.shots().first();
    EXPECT_EQ(QSize(shot.w, shot.h), QSize(800, 500));
    EXPECT_TRUE(QFile::exists(shot.localPath));
}

} // namespace
