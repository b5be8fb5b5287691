#pragma once

// What the compositor tests share: one compositor for a whole test executable, the target
// chosen from what a front-window source says, (sway, KWin) the check that a data-control
// clipboard sees a native client's copy while a native window has focus and that what it sets
// reaches that window's paste, and the built program run as a user runs it in the session.
#include "Paste/PasteController.h"
#include "Platform/Linux/Wayland/DataControlClipboard.h"
#include "Platform/Linux/Wayland/SwayIpcFrontWindow.h"
#include "Platform/Linux/Wayland/VirtualKeyboardKeyInjector.h"
#include "Platform/FrontWindow.h"
#include "Presence/WindowTarget.h"
#include "Storage/Settings.h"
#include "fixtures/TestEnv.h"
#include "fixtures/TestImages.h"
#include "fixtures/TestWindowProcess.h"
#include "fixtures/WaylandCompositor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon-keysyms.h>
#include <cstdio>

// The compositor of the test executable, started before its first test and stopped after its
// last; every test fails at once when it did not come up.
template <WaylandCompositor::Kind kind>
class CompositorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        compositor = new WaylandCompositor(kind);
        if (compositor->start())
            compositor->exportToProcess();
    }
    static void TearDownTestSuite()
    {
        delete compositor;
        compositor = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(compositor->error().isEmpty()) << compositor->error().toStdString(); }

    static inline WaylandCompositor* compositor = nullptr;
};

// KWin with xdg-desktop-portal and its KDE backend; keys are pressed by a tool of the test's,
// so KWin offers its fake input to every client.
class KWinWithPortalTest : public CompositorTest<WaylandCompositor::Kind::kwin> {
protected:
    static void SetUpTestSuite()
    {
        compositor = new WaylandCompositor(WaylandCompositor::Kind::kwin, WaylandCompositor::FakeInput::everyClient);
        if (compositor->start()) {
            compositor->exportToProcess();
            compositor->startPortal();
        }
    }
};

namespace CompositorChecks {

// Two servers told apart by the titles "…srv-alpha…" and "…srv-beta…".
struct TwoServers {
    QUuid alpha = QUuid::createUuid();
    QUuid beta = QUuid::createUuid();
    QList<TargetServer> servers{{alpha, true, {QStringLiteral("srv-alpha")}, {}}, {beta, true, {QStringLiteral("srv-beta")}, {}}};

    // The paste target for what a front-window source says, with the default terminal list.
    PasteTarget target(const std::optional<FrontWindow::Info>& info) const
    {
        return WindowTarget::resolve(info ? info->windowClass : std::nullopt, info ? info->title.value_or(QString()) : QString(), servers, {},
                                     Settings::defaultTerminalClasses(), std::nullopt);
    }
};

inline std::string describe(const std::optional<FrontWindow::Info>& info)
{
    if (!info)
        return "nothing";
    return (info->windowClass.value_or(QStringLiteral("(no class)")) + QLatin1Char(' ') + info->title.value_or(QStringLiteral("(no title known)")) + QLatin1Char(' ') +
            QString::number(info->pid))
        .toStdString();
}

// wl-copy kept in the foreground, so that it is our child and stopped by its pid; --type
// always, since its guess of the type is not to be trusted.
class WlCopy {
public:
    WlCopy(const WaylandCompositor& compositor, const QString& type, const QByteArray& bytes)
    {
        process_.setProcessEnvironment(compositor.clientEnvironment());
        process_.start(QStringLiteral("wl-copy"), {QStringLiteral("--foreground"), QStringLiteral("--type"), type});
        process_.write(bytes);
        process_.closeWriteChannel();
    }
    ~WlCopy()
    {
        process_.terminate();
        if (!process_.waitForFinished(2000))
            process_.kill();
        process_.waitForFinished(2000);
    }

private:
    QProcess process_;
};

inline void watchesANativeCopyAndSetsTheNativePaste(const WaylandCompositor& compositor, DataControlClipboard::Protocol protocol)
{
    TestWindowProcess native;
    ASSERT_TRUE(native.start(compositor.clientEnvironment(), QStringLiteral("wayland"), QStringLiteral("NATIVE"),
                             QStringLiteral("foot")));
    ASSERT_TRUE(native.waitForLine(QStringLiteral("ACTIVE 1"), TestEnv::neverMs)) << native.lines().join(QLatin1Char('\n')).toStdString();

    auto clipboard = DataControlClipboard::open(protocol);
    ASSERT_NE(clipboard, nullptr);
    const int before = clipboard->changeCount();
    int changes = 0;
    QObject::connect(clipboard.get(), &Clipboard::changed, [&] { ++changes; });

    const QByteArray png = TestImages::png(TestImages::uiLike(QSize(64, 48)));
    {
        WlCopy copy(compositor, QStringLiteral("image/png"), png);
        ASSERT_TRUE(TestEnv::runEventsUntil([&] { return changes > 0; }, TestEnv::neverMs)) << "no change seen";
        EXPECT_GT(clipboard->changeCount(), before);
        EXPECT_TRUE(clipboard->offersImage());
        const auto image = clipboard->image();
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->format, QByteArrayLiteral("png"));
        EXPECT_EQ(image->bytes, png);
        EXPECT_EQ(clipboard->text(), std::nullopt);
    }

    // The copy-only mode: the token set from the background arrives in the focused window.
    const QString token = QStringLiteral("/srv/shots/截图3 ü.png");
    const int count = clipboard->changeCount();
    clipboard->writeText(token);
    EXPECT_TRUE(native.waitForLine(QStringLiteral("CLIP ") + token, TestEnv::neverMs)) << native.lines().join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return clipboard->changeCount() > count; }, TestEnv::neverMs)) << "our own write is a change too";
    EXPECT_EQ(clipboard->text(), token);
    EXPECT_FALSE(clipboard->offersImage());
    EXPECT_EQ(clipboard->image(), std::nullopt);

    // An image set by us is readable by others.
    const QImage shot = TestImages::solid(QSize(8, 8), Qt::red);
    clipboard->writeImage(shot);
    QProcess paste;
    paste.setProcessEnvironment(compositor.clientEnvironment());
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return clipboard->image().has_value(); }, TestEnv::neverMs));
    paste.start(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline"), QStringLiteral("--type"), QStringLiteral("image/png")});
    ASSERT_TRUE(paste.waitForFinished(TestEnv::neverMs));
    QImage pasted;
    EXPECT_TRUE(pasted.loadFromData(paste.readAllStandardOutput(), "png"));
    EXPECT_EQ(pasted.convertToFormat(QImage::Format_RGB32), shot.convertToFormat(QImage::Format_RGB32));
}

// The built program in the compositor's session, as a user starts it there (no platform
// named: it keeps its UI on XWayland itself), on a data folder of its own that says the
// onboarding is done and the paste mode; stopped by its pid.
class RunningProgram {
public:
    RunningProgram(const WaylandCompositor& compositor, const QString& pasteMode)
        : data_(QDir::tempPath() + QStringLiteral("/yendar-program-XXXXXX"))
    {
        QFile settings(data_.path() + QStringLiteral("/settings.json"));
        if (settings.open(QIODevice::WriteOnly))
            settings.write(QJsonDocument(QJsonObject{{QStringLiteral("onboardingDone"), true},
                                                     {QStringLiteral("pasteMode"), pasteMode}})
                               .toJson());
        settings.close();
        QProcessEnvironment env = compositor.clientEnvironment();
        env.insert(QStringLiteral("YENDAR_DATA"), data_.path());
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start(TestEnv::binaryDir() + QStringLiteral("/Yendar/yendar"));
    }
    ~RunningProgram() { stop(); }

    // Started: the program goes on with what is ready and takes the session's facts when they
    // come (waitUntilWatching waits for them).
    bool started()
    {
        return process_.waitForStarted(TestEnv::neverMs) && waitForLog(QStringLiteral("启动完成"), TestEnv::neverMs);
    }
    qint64 pid() const { return process_.processId(); }
    QString log() const
    {
        QFile file(data_.path() + QStringLiteral("/logs/yendar.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    bool waitForLog(const QString& part, int timeoutMs)
    {
        return TestEnv::runEventsUntil([&] { return log().contains(part); }, timeoutMs);
    }
    // Capturing runs, and the session's facts are taken: the watcher takes copies made after
    // its first two seconds, not what was on the clipboard at start; on a loaded machine the
    // probe answers after the start, which goes on without it meanwhile.
    bool waitUntilWatching()
    {
        if (!waitForLog(QStringLiteral("监听已开始"), TestEnv::neverMs)
            || !waitForLog(QStringLiteral("Wayland 会话：剪贴板 "), 2 * TestEnv::neverMs))
            return false;
        TestEnv::runEventsUntil([] { return false; }, 2500);
        return true;
    }
    // SIGTERM, the way a session ends it; true when it ended by itself.
    bool stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return true;
        process_.terminate();
        if (process_.waitForFinished(5000))
            return true;
        process_.kill();
        process_.waitForFinished(2000);
        return false;
    }

private:
    QTemporaryDir data_;
    QProcess process_;
};

// A native client copies a 64x48 screenshot; the running program's name of the first shot it
// stored from it, empty when none came within a minute.
inline QString captureANativeCopy(const WaylandCompositor& compositor, const RunningProgram& program)
{
    WlCopy copy(compositor, QStringLiteral("image/png"), TestImages::png(TestImages::uiLike(QSize(64, 48))));
    static const QRegularExpression saved(QStringLiteral("截图1 已保存 (\\S+\\.png) 64x48 "));
    QRegularExpressionMatch shot;
    TestEnv::runEventsUntil([&] { return (shot = saved.match(program.log())).hasMatch(); }, TestEnv::neverMs);
    return shot.captured(1);
}

// The program under sway or KWin: it logs the backends it chose (`choice`, the start of the
// line); a copy made by a native client while a native window has focus becomes a stored shot;
// the paste hotkey in the copy-only mode, pressed in an XWayland terminal, puts the shot's path
// on the clipboard, and a native window's paste receives it.
inline void theProgramCapturesANativeCopyAndCopiesItsPath(const WaylandCompositor& compositor, const QString& choice)
{
    RunningProgram program(compositor, QStringLiteral("zeroPermission"));
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitUntilWatching()) << program.log().toStdString();
    EXPECT_TRUE(program.log().contains(choice)) << program.log().toStdString();

    TestWindowProcess native;
    ASSERT_TRUE(native.start(compositor.clientEnvironment(), QStringLiteral("wayland"), QStringLiteral("NATIVE"),
                             QStringLiteral("foot")));
    ASSERT_TRUE(native.waitForLine(QStringLiteral("ACTIVE 1"), TestEnv::neverMs)) << native.lines().join(QLatin1Char('\n')).toStdString();
    const QString name = captureANativeCopy(compositor, program);
    ASSERT_FALSE(name.isEmpty()) << program.log().toStdString();

    // An XWayland terminal in front: the X grab sees the hotkey there.
    TestWindowProcess terminal;
    ASSERT_TRUE(terminal.start(compositor.clientEnvironment(), QStringLiteral("xcb"), QStringLiteral("ops@srv-beta: ~"),
                               QStringLiteral("XTerm")));
    ASSERT_TRUE(terminal.waitForLine(QStringLiteral("ACTIVE 1"), TestEnv::neverMs)) << terminal.lines().join(QLatin1Char('\n')).toStdString();
    // The path is on the clipboard once the X terminal is handed it (the press is handled on
    // the program's time, which a busy machine stretches).
    const auto handed = [&](const TestWindowProcess& window) {
        const QStringList lines = window.lines();
        return std::any_of(lines.cbegin(), lines.cend(), [&](const QString& line) {
            return line.startsWith(QStringLiteral("CLIP ")) && line.contains(QLatin1Char('/') + name);
        });
    };
    // On a busy machine XWayland may not have the keyboard yet when the terminal says it is
    // active, and a press then goes nowhere: pressed again every 5 s until one arrives.
    QElapsedTimer pressing;
    pressing.start();
    do {
        QProcess key;
        key.setProcessEnvironment(compositor.clientEnvironment());
        key.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("alt+super+3")});
        ASSERT_TRUE(key.waitForFinished(TestEnv::neverMs));
    } while (!TestEnv::runEventsUntil([&] { return handed(terminal); }, 5000) && pressing.elapsed() < TestEnv::neverMs);
    ASSERT_TRUE(handed(terminal)) << terminal.lines().join(QLatin1Char('\n')).toStdString() << "\n" << program.log().toStdString();

    // The next native window to take focus pastes the path.
    TestWindowProcess other;
    ASSERT_TRUE(other.start(compositor.clientEnvironment(), QStringLiteral("wayland"), QStringLiteral("NATIVE2"),
                            QStringLiteral("foot")));
    EXPECT_TRUE(TestEnv::runEventsUntil([&] { return other.lines().contains(QStringLiteral("ACTIVE 1")) && handed(other); },
                                        TestEnv::neverMs))
        << other.lines().join(QLatin1Char('\n')).toStdString() << "\n" << program.log().toStdString();
    EXPECT_TRUE(program.stop());
}

// Presses the combinations on KWin's fake-input keyboard (a KWin that offers it to every client).
inline bool pressOnKWin(const WaylandCompositor& compositor, const QStringList& combinations)
{
    QProcess key;
    key.setProcessEnvironment(compositor.clientEnvironment());
    key.setProcessChannelMode(QProcess::ForwardedChannels);
    key.start(TestEnv::binaryDir() + QStringLiteral("/yendar-fake-key"), combinations);
    return key.waitForFinished(5000) && key.exitStatus() == QProcess::NormalExit && key.exitCode() == 0;
}

// sway's own bindings of the paste key, pressed on a keyboard of the user's while the native
// terminal has focus: with each command (the nop line the program hears on sway's socket, or a
// line that runs the paste action) the whole token, in the default form, around the shot's
// local path arrives in the terminal, alone on its line.
inline void swayBindingsTypeTheToken(const WaylandCompositor& compositor, const RunningProgram& program,
                                     TestWindowProcess& terminal, const QString& shot,
                                     const QList<std::pair<const char*, QString>>& roads)
{
    const auto command = [&](const QString& line) {
        return SwayIpcFrontWindow::request(compositor.swaySocket(), 0, line.toUtf8()).value_or(QByteArray());
    };
    // A full standard keymap, the chord's keys held as fingers hold them.
    auto keyboard = VirtualKeyboardKeyInjector::open();
    ASSERT_NE(keyboard, nullptr);
    const QStringList around = PasteController::token(Settings().tokenFormat, 1, QStringLiteral("\n")).split(QLatin1Char('\n'));
    ASSERT_EQ(around.size(), 2);
    const QString head = QStringLiteral("TEXT ") + around[0] + QLatin1Char('/');
    const QString tail = QLatin1Char('/') + shot + around[1];
    const QString binding = QStringLiteral("Ctrl+Mod1+y");
    for (const auto& [road, line] : roads) {
        ASSERT_TRUE(command(QStringLiteral("bindsym %1 %2").arg(binding, line)).contains("\"success\": true")) << road;
        // An empty line each time, the token alone on it after the key.
        qsizetype before = terminal.lines().size();
        if (road != roads.first().first) {
            terminal.clearText();
            ASSERT_TRUE(TestEnv::runEventsUntil([&] { return terminal.lines().mid(before).contains(QStringLiteral("TEXT ")); }, TestEnv::neverMs))
                << road;
            before = terminal.lines().size();
        }
        ASSERT_TRUE(keyboard->pressChord({VirtualKeyboardKeyInjector::Modifier::control, VirtualKeyboardKeyInjector::Modifier::alt},
                                         XKB_KEY_y))
            << road;
        EXPECT_TRUE(TestEnv::runEventsUntil(
            [&] {
                const QStringList lines = terminal.lines().mid(before);
                return std::any_of(lines.cbegin(), lines.cend(),
                                   [&](const QString& line) { return line.startsWith(head) && line.endsWith(tail); });
            },
            TestEnv::neverMs))
            << road << "\n" << terminal.lines().join(QLatin1Char('\n')).toStdString() << "\n" << program.log().toStdString();
        command(QStringLiteral("unbindsym ") + binding);
    }
}

} // namespace CompositorChecks
