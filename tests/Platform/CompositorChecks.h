#pragma once

// What the compositor tests share: one compositor for a whole test executable, the target
// chosen from what a front-window source says, (sway, KWin) the check that a data-control
// clipboard sees a native client's copy while a native window has focus and that what it sets
// reaches that window's paste, and the built program run as a user runs it in the session.
#include "Platform/Linux/Wayland/DataControlClipboard.h"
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

    // Started and past its look at the session. On a busy machine that look may outlast what the
    // start gives it, and the run goes on with the X11 services alone: the program's way, but
    // not what these tests are about, so it is started again then, for a minute at most.
    bool started()
    {
        QElapsedTimer trying;
        trying.start();
        for (;;) {
            if (!process_.waitForStarted(TestEnv::neverMs) || !waitForLog(QStringLiteral("启动完成"), TestEnv::neverMs))
                return false;
            if (!log().contains(QStringLiteral("探测没有及时答复")))
                return true;
            if (trying.elapsed() > TestEnv::neverMs)
                return false;
            std::fprintf(stderr, "the program's look at the session ran out of time; starting it again\n");
            stop();
            QFile::remove(data_.path() + QStringLiteral("/logs/yendar.log"));
            process_.start(TestEnv::binaryDir() + QStringLiteral("/Yendar/yendar"));
        }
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
    // Capturing runs: the watcher takes copies made after its first two seconds, not what was
    // on the clipboard at start. Every run here is a first start: on KWin it waits for KWin to
    // read the application entry it has just written (about 5 s, near 10 s under the sanitizers).
    bool waitUntilWatching()
    {
        if (!waitForLog(QStringLiteral("监听已开始"), TestEnv::neverMs))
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
    QProcess key;
    key.setProcessEnvironment(compositor.clientEnvironment());
    key.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("alt+super+3")});
    ASSERT_TRUE(key.waitForFinished(TestEnv::neverMs));
    // The path is on the clipboard once the X terminal is handed it (the press is handled on
    // the program's time, which a busy machine stretches).
    const auto handed = [&](const TestWindowProcess& window) {
        const QStringList lines = window.lines();
        return std::any_of(lines.cbegin(), lines.cend(), [&](const QString& line) {
            return line.startsWith(QStringLiteral("CLIP ")) && line.contains(QLatin1Char('/') + name);
        });
    };
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return handed(terminal); }, TestEnv::neverMs))
        << terminal.lines().join(QLatin1Char('\n')).toStdString() << "\n" << program.log().toStdString();

    // The next native window to take focus pastes the path.
    TestWindowProcess other;
    ASSERT_TRUE(other.start(compositor.clientEnvironment(), QStringLiteral("wayland"), QStringLiteral("NATIVE2"),
                            QStringLiteral("foot")));
    EXPECT_TRUE(TestEnv::runEventsUntil([&] { return other.lines().contains(QStringLiteral("ACTIVE 1")) && handed(other); },
                                        TestEnv::neverMs))
        << other.lines().join(QLatin1Char('\n')).toStdString() << "\n" << program.log().toStdString();
    EXPECT_TRUE(program.stop());
}

} // namespace CompositorChecks
