// Under a real headless mutter 43 (GNOME's compositor) with XWayland: no data-control, so the
// clipboard stays on XWayland, which mutter bridges. The built program, started as on GNOME
// (it keeps its UI on XWayland itself), stores a native client's copy made while a native
// window has focus. The paste road of GNOME: the XWayland clipboard set without focus and the
// paste chord of a remote-desktop session land the token in a native window; where nothing
// can send keys, the program copies the token and says to paste it.
#include "CompositorChecks.h"
#include "MutterRemoteDesktop.h"

#include "Platform/Linux/Wayland/BackendChoice.h"
#include "Platform/Linux/Wayland/ForeignToplevelFrontWindow.h"
#include "Platform/Linux/Wayland/RemoteDesktopKeyInjector.h"
#include "Platform/Linux/Wayland/SessionProbe.h"
#include "fixtures/TestEnv.h"
#include "fixtures/Xclip.h"

#include <QDBusConnection>
#include <QElapsedTimer>

#include <memory>

namespace {

// The clipboard as an X client sets it under XWayland (the program's own is one; this test
// process is not): each text is offered by xclip on mutter's X display until the next.
class XWaylandClipboard {
public:
    explicit XWaylandClipboard(const WaylandCompositor& compositor)
    {
        qputenv("DISPLAY", compositor.x11Display().toLocal8Bit());
        qputenv("XAUTHORITY", QFile::encodeName(compositor.xauthority()));
    }
    ~XWaylandClipboard()
    {
        qunsetenv("DISPLAY");
        qunsetenv("XAUTHORITY");
    }

    void writeText(const QString& text)
    {
        QFile file(dir_.filePath(QStringLiteral("text")));
        if (file.open(QIODevice::WriteOnly))
            file.write(text.toUtf8());
        file.close();
        xclip_.reset();
        xclip_ = std::make_unique<Xclip>(file.fileName());
    }

private:
    QTemporaryDir dir_;
    std::unique_ptr<Xclip> xclip_;
};

class Mutter : public CompositorTest<WaylandCompositor::Kind::mutter> {
};

TEST_F(Mutter, TheProbeFindsNoDataControlAndKeepsTheXWaylandClipboard)
{
    QDBusConnection bus = compositor->bus(QStringLiteral("probe"));
    const SessionFacts facts = SessionProbe::run(compositor->waylandDisplay().toUtf8(), QString(), bus);
    EXPECT_TRUE(facts.wayland);
    EXPECT_FALSE(facts.hasGlobal(QLatin1String(SessionFacts::extDataControl)));
    EXPECT_FALSE(facts.hasGlobal(QLatin1String(SessionFacts::wlrDataControl)));
    EXPECT_FALSE(facts.hasGlobal(QLatin1String(SessionFacts::foreignToplevel)));
    EXPECT_TRUE(facts.hasName(QLatin1String(SessionFacts::mutterName)));
    const BackendChoice choice = BackendChoice::choose(facts);
    EXPECT_EQ(choice.clipboard, BackendChoice::Clipboard::qt);
    EXPECT_EQ(BackendChoice::clipboardNotice(choice), std::nullopt);
    QDBusConnection::disconnectFromBus(QStringLiteral("probe"));

    EXPECT_EQ(DataControlClipboard::open(DataControlClipboard::Protocol::wlr), nullptr);
    EXPECT_EQ(DataControlClipboard::open(DataControlClipboard::Protocol::ext), nullptr);
    EXPECT_EQ(ForeignToplevelFrontWindow::open(), nullptr);
}

TEST_F(Mutter, TheProgramStoresANativeCopyThroughXWayland)
{
    CompositorChecks::RunningProgram program(*compositor, QStringLiteral("type"));
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitUntilWatching()) << program.log().toStdString();
    EXPECT_TRUE(program.log().contains(QStringLiteral("Wayland 会话：剪贴板 QClipboard，前台窗口 _NET_ACTIVE_WINDOW")))
        << program.log().toStdString();

    TestWindowProcess native;
    ASSERT_TRUE(native.start(compositor->clientEnvironment(), QStringLiteral("wayland"), QStringLiteral("NATIVE"),
                             QStringLiteral("foot")));
    ASSERT_TRUE(native.waitForLine(QStringLiteral("ACTIVE 1"), TestEnv::neverMs)) << native.lines().join(QLatin1Char('\n')).toStdString();

    CompositorChecks::WlCopy copy(*compositor, QStringLiteral("image/png"), TestImages::png(TestImages::uiLike(QSize(64, 48))));
    EXPECT_TRUE(program.waitForLog(QStringLiteral(" 已保存 "), TestEnv::neverMs)) << program.log().toStdString();
    EXPECT_TRUE(program.log().contains(QStringLiteral("64x48"))) << program.log().toStdString();
    EXPECT_TRUE(program.stop());
}

TEST_F(Mutter, ThePasteChordOfARemoteDesktopSessionPastesTheXWaylandClipboardIntoANativeWindow)
{
    TestWindowProcess native;
    ASSERT_TRUE(native.start(compositor->clientEnvironment(), QStringLiteral("wayland"), QStringLiteral("NATIVE"),
                             QStringLiteral("foot")));
    ASSERT_TRUE(native.waitForLine(QStringLiteral("ACTIVE 1"), TestEnv::neverMs)) << native.lines().join(QLatin1Char('\n')).toStdString();

    QDBusConnection bus = compositor->bus(QStringLiteral("remote-desktop"));
    {
        MutterRemoteDesktop session(bus);
        RemoteDesktopKeyInjector keys(session);
        XWaylandClipboard clipboard(*compositor);
        EXPECT_EQ(keys.reach(), KeyInjector::Reach::pasteChord);

        std::optional<bool> ready;
        keys.open([&](bool answer) { ready = answer; });
        EXPECT_EQ(ready, std::nullopt) << "the session is answered later, never within the call";
        ASSERT_TRUE(TestEnv::runEventsUntil([&] { return ready.has_value(); }, TestEnv::neverMs));
        ASSERT_TRUE(*ready);

        // The characters no key of the layout gives arrive too, since they go by the clipboard.
        const QString token = QStringLiteral("截图3: /srv/shots/截图3 ü.png");
        clipboard.writeText(token);
        ASSERT_TRUE(native.waitForLine(QStringLiteral("CLIP ") + token, TestEnv::neverMs))
            << native.lines().join(QLatin1Char('\n')).toStdString();
        keys.pressPasteChord();
        EXPECT_TRUE(native.waitForLine(QStringLiteral("PASTE ") + token, TestEnv::neverMs))
            << native.lines().join(QLatin1Char('\n')).toStdString();
        const QList<std::pair<quint32, bool>> chord{{0xffe3, true}, {0xffe1, true},   {0x76, true},
                                                    {0x76, false},  {0xffe1, false}, {0xffe3, false}};
        EXPECT_EQ(session.keys, chord);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("remote-desktop"));
}

// Mutter alone offers no portal, so nothing of ours sends keys to a native window: the paste
// hotkey in the typing mode copies the token, the log says why, and the user's Ctrl+Shift+V
// pastes it into the native window.
TEST_F(Mutter, WhereNoKeyReachesANativeWindowTheProgramCopiesTheTokenForTheUsersPaste)
{
    CompositorChecks::RunningProgram program(*compositor, QStringLiteral("type"));
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitUntilWatching()) << program.log().toStdString();
    EXPECT_TRUE(program.log().contains(QStringLiteral("打字 只复制"))) << program.log().toStdString();
    {
        CompositorChecks::WlCopy copy(*compositor, QStringLiteral("image/png"), TestImages::png(TestImages::uiLike(QSize(64, 48))));
        ASSERT_TRUE(program.waitForLog(QStringLiteral(" 已保存 "), TestEnv::neverMs)) << program.log().toStdString();
    }
    static const QRegularExpression saved(QStringLiteral("截图1 已保存 (\\S+\\.png) 64x48 "));
    const QRegularExpressionMatch shot = saved.match(program.log());
    ASSERT_TRUE(shot.hasMatch()) << program.log().toStdString();

    // The hotkey seen by the X grab over an XWayland terminal.
    TestWindowProcess terminal;
    ASSERT_TRUE(terminal.start(compositor->clientEnvironment(), QStringLiteral("xcb"), QStringLiteral("ops@srv-beta: ~"),
                               QStringLiteral("XTerm")));
    ASSERT_TRUE(terminal.waitForLine(QStringLiteral("ACTIVE 1"), TestEnv::neverMs)) << terminal.lines().join(QLatin1Char('\n')).toStdString();
    // On a busy machine XWayland may not have the keyboard yet when the terminal says it is
    // active, and a press then goes nowhere: pressed again until one arrives, for a minute.
    QElapsedTimer pressing;
    pressing.start();
    bool copied = false;
    while (!copied && pressing.elapsed() < TestEnv::neverMs) {
        QProcess key;
        key.setProcessEnvironment(compositor->clientEnvironment());
        key.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("alt+super+3")});
        ASSERT_TRUE(key.waitForFinished(TestEnv::neverMs));
        copied = program.waitForLog(QStringLiteral("这个桌面不让打字，只复制"), 5000);
    }
    ASSERT_TRUE(copied) << program.log().toStdString();

    TestWindowProcess native;
    ASSERT_TRUE(native.start(compositor->clientEnvironment(), QStringLiteral("wayland"), QStringLiteral("NATIVE"),
                             QStringLiteral("foot")));
    ASSERT_TRUE(native.waitForLine(QStringLiteral("ACTIVE 1"), TestEnv::neverMs)) << native.lines().join(QLatin1Char('\n')).toStdString();
    QDBusConnection bus = compositor->bus(QStringLiteral("user-keys"));
    {
        MutterRemoteDesktop session(bus);
        RemoteDesktopKeyInjector keys(session);
        std::optional<bool> ready;
        keys.open([&](bool answer) { ready = answer; });
        ASSERT_TRUE(TestEnv::runEventsUntil([&] { return ready.has_value(); }, TestEnv::neverMs));
        keys.pressPasteChord();
        const QString path = QLatin1Char('/') + shot.captured(1);
        EXPECT_TRUE(TestEnv::runEventsUntil(
            [&] {
                return std::any_of(native.lines().cbegin(), native.lines().cend(), [&](const QString& line) {
                    return line.startsWith(QStringLiteral("PASTE 截图1: ")) && line.contains(path);
                });
            },
            TestEnv::neverMs))
            << native.lines().join(QLatin1Char('\n')).toStdString() << "\n" << program.log().toStdString();
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("user-keys"));
    EXPECT_TRUE(program.stop());
}

} // namespace
