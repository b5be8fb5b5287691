// The capture road on a real X server: another client puts a PNG on the CLIPBOARD selection
// and exactly one shot is stored.
#include "Capture/ClipboardWatcher.h"
#include "Capture/Sequencer.h"
#include "Capture/ShotStore.h"
#include "Platform/Linux/QtClipboard.h"
#include "Storage/Settings.h"
#include "Storage/StateStore.h"
#include "Storage/Store.h"
#include "fixtures/TestImages.h"
#include "fixtures/TestEnv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

namespace {

// xclip serving the selection in the foreground until it is stopped by its pid.
struct Xclip {
    QProcess process;
    explicit Xclip(const QString& file)
    {
        process.start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                                                QStringLiteral("clipboard"), QStringLiteral("-t"),
                                                QStringLiteral("image/png"), QStringLiteral("-i"), file});
    }
    ~Xclip()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill(); // SIGKILL to this child's pid
            process.waitForFinished(5000);
        }
    }
};

TEST(ClipboardX11, AnImageCopiedByAnotherClientBecomesExactlyOneShot)
{
    QTemporaryDir dir;
    const QString data = dir.path() + "/data";
    StateStore state{Store(data)};
    Sequencer sequencer(Store(data), QDateTime::currentDateTimeUtc());
    ShotStore store(state, sequencer);
    QtClipboard clipboard;

    // The grace period after creation is passed by a clock that jumps 3 s once the watcher exists.
    bool created = false;
    int images = 0;
    ClipboardWatcher watcher(
        clipboard,
        [&](QImage image) {
            ++images;
            store.handle(std::move(image), Settings(), true, QDateTime::currentDateTimeUtc());
        },
        [&] { return QDateTime::currentDateTimeUtc().addMSecs(created ? 3000 : 0); });
    created = true;
    watcher.start(500);

    const QString file = dir.path() + "/copied.png";
    const QImage copied = TestImages::uiLike({800, 500});
    ASSERT_TRUE(TestImages::writePng(copied, file));
    Xclip xclip(file);
    ASSERT_TRUE(xclip.process.waitForStarted(5000));

    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return !store.shots().isEmpty(); }, 15000))
        << "count " << clipboard.changeCount() << " images " << images << " no shot; xclip: " << xclip.process.readAllStandardError().toStdString();
    // Several more polls: the same clipboard content is not taken twice.
    TestEnv::runEventsUntil([] { return false; }, 1500);
    EXPECT_EQ(images, 1);
    ASSERT_EQ(store.shots().size(), 1);
    const Shot shot = store.shots().first();
    EXPECT_EQ(QSize(shot.w, shot.h), QSize(800, 500));
    EXPECT_TRUE(QFile::exists(shot.localPath));
}

} // namespace
