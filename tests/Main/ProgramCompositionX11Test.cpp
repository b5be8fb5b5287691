// The composition root built as main() builds it, over fakes of the platform services and a
// manual clock, on the test's Xvfb: the windows, the toast and the tray item come up, and the
// answer to a manual update check is shown without a nested event loop.
#include "App/AppState.h"
#include "Main/Program.h"
#include "Platform/MachineInfoSource.h"
#include "Platform/WakeSignal.h"
#include "Updates/Updater.h"
#include "Uploads/UploaderReceiverTransport.h"
#include "fixtures/FakeAccessibility.h"
#include "fixtures/FakeCompositor.h"
#include "fixtures/FakeFrontWindow.h"
#include "fixtures/FakeGlobalHotkeys.h"
#include "fixtures/FakeLaunchItems.h"
#include "fixtures/ManualClock.h"
#include "fixtures/MemoryClipboard.h"
#include "fixtures/RecordingKeyInjector.h"
#include "fixtures/TestEnv.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class FixedMachine : public MachineInfoSource {
public:
    QString productName() const override { return QStringLiteral("Test Machine"); }
    qint64 physicalMemoryBytes() const override { return qint64(8) << 30; }
    QString kernelRelease() const override { return QStringLiteral("6.1.0"); }
};

struct Platform {
    MemoryClipboard clipboard;
    FakeGlobalHotkeys hotkeys;
    RecordingKeyInjector keys;
    FakeFrontWindow front;
    FakeAccessibility accessibility;
    FakeLaunchItems launchItems;
    FixedMachine machine;
    FakeCompositor compositor;
    WakeSignal wake;
    ManualClock clock{QDateTime(QDate(2025, 3, 2), QTime(10, 0))};

    PlatformServices services()
    {
        return {clipboard, hotkeys,    keys, front, accessibility, launchItems,
                machine,   compositor, wake, clock, [](quint32, quint32 keysym) { return keysym; }};
    }
};

AppCore::Outside outside()
{
    UpdaterEnvironment updater;
    updater.dataDirectory = TestEnv::dataDirectory();
    // Nothing listens there: the check ends at once as offline.
    updater.serviceBase = QUrl(QStringLiteral("http://127.0.0.1:9/"));
    updater.version = QStringLiteral("1.0.0");
    updater.runsAsBundle = [] { return false; };
    updater.bundleDirectory = [] { return QString(); };
    updater.now = [] { return QDateTime::currentDateTime(); };
    updater.quit = [] {};
    updater.startDetached = [](const QStringList&) { return std::optional<QString>(); };
    RegistryFlow flow;
    flow.connect = [](const Server&, const std::optional<QString>&, PasswordLogin::Secret, const QList<Server>&,
                      const RegistryFlow::StageFunction&, const CancelToken&) { return ConnectFlow::Outcome(); };
    flow.closeSharedConnection = [](const Server&) {};
    flow.writeSshConfig = [](const QList<Server>&) { return std::optional<QString>(); };
    return {{false, false, TestEnv::dataDirectory(), QString()},
            updater,
            flow,
            std::make_shared<UploaderReceiverTransport>(),
            [] { return QList<SSHSession>(); },
            Typist::Timing{0, 0, 0, 0, 0}};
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
    Platform platform;
    Program program(platform.services(), outside());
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
