// The composition root built as main() builds it, over fakes of the platform services and a
// manual clock, on the test's Xvfb: the windows, the toast and the tray item come up, and the
// answer to a manual update check is shown without a nested event loop.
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
    return {.launch = {.applies = false,
                       .isAgent = false,
                       .relaunchFlag = DataLayout(TestEnv::dataDirectory()).relaunchFlag(),
                       .program = QString()},
            .updater = AppStateKit::offlineUpdater(TestEnv::dataDirectory()),
            .registryFlow = std::make_shared<AppStateKit::ReachableFlow>(QStringList()),
            .transport = std::make_shared<UploaderReceiverTransport>(TestEnv::layout().sshConfig()),
            .sessions = [] { return QList<SSHSession>(); },
            .sessionsUnder = {},
            .typing = AppStateKit::World::noWaits(),
            .local = TestEnv::localSystem(),
            .openUrl = [](const QUrl&) {}};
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

    program.core().trayHost.checkUpdates();
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return depthWhileShown >= 0; }, TestEnv::neverMs));
    EXPECT_EQ(depthWhileShown, 0) << "the answer ran an event loop of its own";
    QMessageBox* box = answerBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_FALSE(box->informativeText().isEmpty());
    ASSERT_TRUE(program.core().updater.manualResult().has_value());
    EXPECT_EQ(box->informativeText(), *program.core().updater.manualResult());

    // "好" closes it and the answer is taken.
    box->buttons().first()->click();
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return !program.core().updater.manualResult().has_value(); }, TestEnv::neverMs));
    EXPECT_FALSE(box->isVisible());
    program.terminate();
}
