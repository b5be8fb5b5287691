// The composition root built as main() builds it, over fakes of the platform services and a
// manual clock, on the test's Xvfb: the windows, the toast and the tray item come up, and the
// answer to a manual update check is shown without a nested event loop.
#include "App/AppState.h"
#include "App/AppStateKit.h"
#include "Main/Program.h"
#include "Updates/Updater.h"
#include "Uploads/UploaderReceiverTransport.h"
#include "fixtures/TestEnv.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

AppCore::Outside outside()
{
    return {{false, false, DataLayout(TestEnv::dataDirectory()).relaunchFlag(), QString()},
            AppStateKit::offlineUpdater(TestEnv::dataDirectory()),
            std::make_shared<AppStateKit::ReachableFlow>(QStringList()),
            std::make_shared<UploaderReceiverTransport>(ReceiverClient(TestEnv::layout().sshConfig())),
            [] { return QList<SSHSession>(); },
            Typist::Timing{0, 0, 0, 0, 0},
            {},
            TestEnv::localSystem()};
}

QMessageBox* answerBox()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->objectName() == "manualUpdateAnswer")
            return box;
    return nullptr;
}

} // namespace

TEST(ProgramComposition, TheManualCheckAnswersInABoxThatDoesNotHoldTheEventLoop)
{
    AppStateKit::PlatformFakes platform;
    Program program(DataLayout(TestEnv::dataDirectory()), platform.services(), outside(), false);
    program.launch();

    // A box run by exec() would hold this test inside its own loop until it closed: the timer
    // notes the loop's depth and closes what it finds.
    int depthWhileShown = -1;
    QTimer guard;
    guard.setInterval(200);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (QMessageBox* box = answerBox(); box && box->isVisible()) {
            depthWhileShown = QThread::currentThread()->loopLevel();
            if (depthWhileShown > 0)
                box->reject();
        }
    });
    guard.start();

    program.core().state().checkUpdates();
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return depthWhileShown >= 0; }, 30000));
    EXPECT_EQ(depthWhileShown, 0) << "the answer ran an event loop of its own";
    QMessageBox* box = answerBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_FALSE(box->informativeText().isEmpty());
    ASSERT_TRUE(program.core().updater().manualResult().has_value());
    EXPECT_EQ(box->informativeText(), *program.core().updater().manualResult());

    // "好" closes it and the answer is taken.
    box->buttons().first()->click();
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return !program.core().updater().manualResult().has_value(); }, 5000));
    EXPECT_FALSE(box->isVisible());
    program.terminate();
}
