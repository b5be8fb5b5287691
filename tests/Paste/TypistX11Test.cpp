// Typing and pasting into a real xterm on Xvfb, byte for byte.
#include "Core/Clock.h"
#include "Paste/HotkeyCenter.h"
#include "Storage/Settings.h"
#include "Paste/Typist.h"
#include "Platform/Linux/X11/QtClipboard.h"
#include "Platform/Linux/X11/X11Hotkeys.h"
#include "Platform/Linux/X11/X11KeyInjector.h"
#include "Platform/Linux/X11/XConnection.h"
#include "fixtures/TestEnv.h"
#include "fixtures/X11Tools.h"
#include "fixtures/XtermWindow.h"

#include "fixtures/QtPrinters.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <vector>

namespace {

// The default token ("截图%d: %s ") with a remote path of 45 UTF-16 units.
const QString path45 = QStringLiteral("/home/dev/yendar/shots/20250301-101010-17.png");
const QString token = QStringLiteral("截图17: ") + path45 + QStringLiteral(" ");
// The same, then more: an emoji across the third chunk boundary (units 59 and 60).
const QString tokenWithEmoji = token + QStringLiteral("ab·cdéf😀 7");

QString display()
{
    return QString::fromLocal8Bit(qgetenv("DISPLAY"));
}

bool xdotool(const QStringList& arguments)
{
    return X11Tools::run(display(), QStringLiteral("xdotool"), arguments);
}

std::vector<unsigned long> keymap(Display* display)
{
    int minCode = 0, maxCode = 0, per = 0;
    XDisplayKeycodes(display, &minCode, &maxCode);
    KeySym* map = XGetKeyboardMapping(display, KeyCode(minCode), maxCode - minCode + 1, &per);
    std::vector<unsigned long> result(map, map + (maxCode - minCode + 1) * per);
    XFree(map);
    return result;
}

struct XkbLocks {
    bool capsLocked = false;
    int group = 0;
};

XkbLocks locks(Display* display)
{
    XkbStateRec state{};
    XkbGetState(display, XkbUseCoreKbd, &state);
    return {bool(state.locked_mods & LockMask), state.locked_group};
}

// A second layout whose keys give other characters, locked, and Caps Lock on: what a user
// with two layouts may have when pressing the hotkey.
bool lockRussianWithCapsLock(Display* x)
{
    if (!X11Tools::run(display(), "setxkbmap", {"-layout", "us,ru"}))
        return false;
    XkbLockGroup(x, XkbUseCoreKbd, 1);
    XkbLockModifiers(x, XkbUseCoreKbd, LockMask, LockMask);
    XSync(x, False);
    const XkbLocks now = locks(x);
    return now.capsLocked && now.group == 1;
}

// The server's key repeat off while it lives.
struct KeyRepeatOff {
    Display* display;
    explicit KeyRepeatOff(Display* d) : display(d)
    {
        XAutoRepeatOff(display);
        XSync(display, False);
    }
    ~KeyRepeatOff()
    {
        XAutoRepeatOn(display);
        XSync(display, False);
    }
    KeyRepeatOff(const KeyRepeatOff&) = delete;
    KeyRepeatOff& operator=(const KeyRepeatOff&) = delete;
};

struct Fixture {
    XConnection connection;
    X11KeyInjector injector{connection};
    QtClipboard clipboard;
    Typist typist{injector, clipboard, Clock::system()};
    XtermWindow xterm;
    int deliveries = 0;

    Fixture() { QObject::connect(&typist, &Typist::delivered, [this] { ++deliveries; }); }

    bool start(const QString& script = XtermWindow::lineScript(), const QStringList& args = {})
    {
        return connection.isOpen() && xterm.start(display(), QStringLiteral("远程"), script, args) &&
               X11Tools::focus(display(), xterm.window());
    }
    // Types text and runs the event loop until it is out.
    bool type(const QString& text)
    {
        const int before = deliveries;
        typist.type(text);
        return TestEnv::runEventsUntil([&] { return deliveries > before; }, TestEnv::neverMs);
    }
    // Ends the line the script reads and answers what it got.
    std::optional<QByteArray> line()
    {
        if (!xdotool({"key", "Return"}))
            return std::nullopt;
        return xterm.waitOutput(10000);
    }
};

} // namespace

TEST(TypistX11, TheTokenArrivesByteForByte)
{
    ASSERT_EQ(tokenWithEmoji.mid(59, 2), QStringLiteral("😀"));
    for (const QString& text : {token, tokenWithEmoji}) {
        Fixture f;
        ASSERT_TRUE(f.start());
        ASSERT_TRUE(f.type(text));
        const std::optional<QByteArray> got = f.line();
        ASSERT_TRUE(got);
        EXPECT_EQ(QString::fromUtf8(*got), text);
        EXPECT_EQ(*got, text.toUtf8());
    }
}

TEST(TypistX11, CapsLockAndAnotherLayoutDoNotChangeTheText)
{
    Fixture f;
    ASSERT_TRUE(f.start());
    ASSERT_TRUE(lockRussianWithCapsLock(f.connection.display()));
    ASSERT_TRUE(f.type(tokenWithEmoji));
    // The user's locks are as they were.
    const XkbLocks after = locks(f.connection.display());
    EXPECT_TRUE(after.capsLocked);
    EXPECT_EQ(after.group, 1);
    XkbLockGroup(f.connection.display(), XkbUseCoreKbd, 0);
    XkbLockModifiers(f.connection.display(), XkbUseCoreKbd, LockMask, 0);
    XSync(f.connection.display(), False);
    const std::optional<QByteArray> got = f.line();
    ASSERT_TRUE(got);
    EXPECT_EQ(QString::fromUtf8(*got), tokenWithEmoji);
}

TEST(TypistX11, TheKeymapIsBackAsItWasAfterwards)
{
    Fixture f;
    const std::vector<unsigned long> before = keymap(f.connection.display());
    ASSERT_TRUE(f.start());
    ASSERT_TRUE(f.type(tokenWithEmoji));
    EXPECT_NE(keymap(f.connection.display()), before);
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return !f.injector.keymapChanged(); }, TestEnv::neverMs));
    EXPECT_EQ(keymap(f.connection.display()), before);
    ASSERT_TRUE(f.line());
}

TEST(TypistX11, ModifiersStillHeldFromTheHotkeyAreWaitedForOrLetGo)
{
    // Released while the typist waits, as a user lets go of the hotkey.
    {
        Fixture f;
        ASSERT_TRUE(f.start());
        ASSERT_TRUE(xdotool({"keydown", "alt+super"}));
        // The server may not have read all of xdotool's requests yet.
        ASSERT_TRUE(TestEnv::runEventsUntil([&] { return (f.injector.heldKeys() == KeySender::HeldKeys::some); }, TestEnv::neverMs));
        QProcess release;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        release.setProcessEnvironment(environment);
        release.start("sh", {"-c", "sleep 0.3; xdotool keyup super alt"});
        ASSERT_TRUE(f.type(tokenWithEmoji));
        release.waitForFinished(5000);
        const std::optional<QByteArray> got = f.line();
        ASSERT_TRUE(got);
        EXPECT_EQ(QString::fromUtf8(*got), tokenWithEmoji);
    }
    // Never released: let go after a second.
    {
        Fixture f;
        ASSERT_TRUE(f.start());
        ASSERT_TRUE(xdotool({"keydown", "alt+super"}));
        ASSERT_TRUE(TestEnv::runEventsUntil([&] { return (f.injector.heldKeys() == KeySender::HeldKeys::some); }, TestEnv::neverMs));
        ASSERT_TRUE(f.type(tokenWithEmoji));
        EXPECT_FALSE((f.injector.heldKeys() == KeySender::HeldKeys::some));
        const std::optional<QByteArray> got = f.line();
        ASSERT_TRUE(got);
        EXPECT_EQ(QString::fromUtf8(*got), tokenWithEmoji);
        xdotool({"keyup", "super", "alt"});
    }
}

TEST(TypistX11, TheHotkeyTypesIntoTheFrontTerminalWhileItIsStillHeld)
{
    // How the user lets go: all at once, or the modifiers first while the key stays down (the
    // key's grab would then take the typed keys, were it not given back at once). The server's
    // key repeat is off, as a busy machine may stretch the user's script past its delay. The
    // second key types no character of the token, which it would otherwise repeat.
    const std::pair<QString, QString> users[] = {
        {"⌥⌘3", "xdotool keydown alt+super+3; sleep 0.4; xdotool keyup 3 super alt"},
        {"⌥⌘F9", "xdotool keydown alt+super+F9; sleep 0.2; xdotool keyup super alt; sleep 0.3; xdotool keyup F9"},
    };
    for (const auto& [hotkey, release] : users) {
        Fixture f;
        ASSERT_TRUE(f.start());
        const KeyRepeatOff repeatOff(f.connection.display());
        X11Hotkeys hotkeys(f.connection);
        int pressed = 0;
        HotkeyCenter center(hotkeys, [&](HotkeyCenter::Key key) {
            if (key != HotkeyCenter::Key::paste)
                return;
            ++pressed;
            f.typist.type(tokenWithEmoji);
        });
        Settings keys;
        keys.hotkeyPaste = hotkey;
        keys.hotkeyPanel = QStringLiteral("⌥⌘4");
        center.install(keys);
        QProcess user;
        user.start("sh", {"-c", release});
        ASSERT_TRUE(TestEnv::runEventsUntil([&] { return user.state() == QProcess::NotRunning; }, TestEnv::neverMs));
        ASSERT_TRUE(TestEnv::runEventsUntil([&] { return pressed == 1 && f.deliveries == 1; }, TestEnv::neverMs));
        const std::optional<QByteArray> got = f.line();
        ASSERT_TRUE(got) << release.toStdString();
        EXPECT_EQ(QString::fromUtf8(*got), tokenWithEmoji) << release.toStdString();
        EXPECT_EQ(pressed, 1);
    }
}

TEST(TypistX11, PasteDeliversTheTokenAndTheImageComesBack)
{
    for (const bool russian : {false, true}) {
        Fixture f;
        const QByteArray bytes = token.toUtf8();
        ASSERT_TRUE(f.start(XtermWindow::bytesScript(bytes.size()), XtermWindow::pasteFromClipboard()));
        if (russian) {
            ASSERT_TRUE(lockRussianWithCapsLock(f.connection.display()));
        }
        QImage shot(64, 48, QImage::Format_RGB32);
        shot.fill(Qt::darkCyan);
        QList<double> suppressed;
        f.typist.pasteViaClipboard(token, shot, [&](double seconds) { suppressed << seconds; });
        ASSERT_TRUE(TestEnv::runEventsUntil([&] { return f.deliveries == 1; }, TestEnv::neverMs));
        EXPECT_EQ(suppressed, QList<double>({1.2}));
        const std::optional<QByteArray> got = f.xterm.waitOutput(10000);
        ASSERT_TRUE(got) << russian;
        EXPECT_EQ(*got, bytes);

        // Half a second after the paste the clipboard offers the image again, to every client.
        TestEnv::runEventsUntil([] { return false; }, 700);
        QByteArray targets;
        ASSERT_TRUE(X11Tools::run(display(), "xclip", {"-o", "-selection", "clipboard", "-t", "TARGETS"}, &targets));
        EXPECT_TRUE(targets.contains("image/png")) << targets.toStdString();
        EXPECT_FALSE(f.clipboard.text().has_value());
    }
}

TEST(TypistX11, CopyOnlyPutsTheImageBackOnlyOverItsOwnToken)
{
    Typist::Timing timing;
    timing.copyRestoreMs = 600;
    QImage shot(32, 24, QImage::Format_RGB32);
    shot.fill(Qt::darkRed);
    for (const bool otherCopy : {false, true}) {
        XConnection connection;
        X11KeyInjector injector(connection);
        QtClipboard clipboard;
        Typist typist(injector, clipboard, Clock::system(), timing);
        typist.copyOnly(token, shot, [](double) {});
        EXPECT_EQ(clipboard.text(), token);
        // Another program takes the clipboard with its own text, served until stopped by pid.
        QProcess xclip;
        if (otherCopy) {
            xclip.start("xclip", {"-quiet", "-selection", "clipboard", "-i"});
            ASSERT_TRUE(xclip.waitForStarted(5000));
            xclip.write("别的文字");
            xclip.closeWriteChannel();
            ASSERT_TRUE(TestEnv::runEventsUntil([&] { return clipboard.text() == QStringLiteral("别的文字"); }, TestEnv::neverMs));
        }
        TestEnv::runEventsUntil([] { return false; }, 900);
        QByteArray targets;
        ASSERT_TRUE(X11Tools::run(display(), "xclip", {"-o", "-selection", "clipboard", "-t", "TARGETS"}, &targets));
        EXPECT_EQ(targets.contains("image/png"), !otherCopy) << targets.toStdString();
        if (otherCopy) {
            EXPECT_EQ(clipboard.text(), QStringLiteral("别的文字"));
            xclip.kill();
            xclip.waitForFinished(3000);
        }
    }
}

TEST(TypistX11, TheEventLoopKeepsRunningWhileALongTokenIsTyped)
{
    // A long path and characters the keymap lacks: a few dozen chunks with a pause after each.
    QString text = QStringLiteral("截图99: ") + QStringLiteral("/home/dev/yendar/shots").repeated(20) + QLatin1Char(' ');
    for (char16_t c = 0x4e00; c < 0x4e00 + 30; ++c)
        text += QChar(c);
    Fixture f;
    ASSERT_TRUE(f.start());
    int ticks = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start();

    f.typist.type(text);
    // type() hands back before the text is out, and timers go on firing while it is typed.
    EXPECT_EQ(f.deliveries, 0);
    const int before = ticks;
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return f.deliveries == 1; }, TestEnv::neverMs));
    EXPECT_GE(ticks - before, 5);
    tick.stop();
    const std::optional<QByteArray> got = f.line();
    ASSERT_TRUE(got);
    EXPECT_EQ(QString::fromUtf8(*got), text);
}
