// From the paste hotkey to the token's last character under sway, against today's X11 road in
// the same run.
// - sway, the nop road (what the hotkey page shows): the user's config binds Ctrl+Alt+U to
//   `nop yendar-paste`; sway runs nothing and sends the binding event on its IPC socket, where
//   our subscription turns it into the paste key's press, which starts the typist, which types
//   through a virtual keyboard of its own; the time ends when the native window in front shows
//   the token's last character. The chord comes from a virtual keyboard with the full standard
//   keymap (the user's keyboard).
// - sway, the gapplication road (any desktop's): Ctrl+Alt+Y runs `gapplication action
//   com.yendar.app paste`, which reaches our org.freedesktop.Application object on the session
//   bus, whose paste starts the typist.
// - X11: Alt+Super+3 through XTest, XGrabKey, the typist through XTest, into xterm (the road of
//   bench_paste_typing).
// The nop road is timed twice: as a paste comes in use, after the user typed in the terminal, so
// that the user's keyboard is the one the window knows; and right after the previous paste,
// when the window first compiles the user's keymap again (hotkey, hotkey). Runs take turns;
// medians. Goal: both nop figures within 1.5 times X11. Each sway figure is also split at the
// moment the press arrives: the desktop's part and ours. As root it runs in a private
// namespace as the compositor tests do (sway refuses root).
//
//   build/bench_hotkey_sway [runs]
#include "Core/Clock.h"
#include "Paste/Typist.h"
#include "Platform/Linux/ApplicationActions.h"
#include "Platform/Linux/SessionBusInstances.h"
#include "Platform/HotkeyTriggers.h"
#include "Platform/Linux/Wayland/SwayBindingListener.h"
#include "Platform/Linux/Wayland/SwayIpcFrontWindow.h"
#include "Platform/Linux/Wayland/VirtualKeyboardKeyInjector.h"
#include "Storage/Log.h"
#include "fixtures/MemoryClipboard.h"
#include "fixtures/PrivateNamespace.h"
#include "fixtures/TestEnv.h"
#include "fixtures/TestWindowProcess.h"
#include "fixtures/WaylandCompositor.h"
#include "fixtures/XvfbServer.h"

#include <QApplication>
#include <QTemporaryDir>

#include <xkbcommon/xkbcommon-keysyms.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

// Last: Xlib's macros.
#include "X11PasteRoad.h"

using namespace BenchTiming;

int main(int argc, char** argv)
{
    PrivateNamespace::enter(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    QTemporaryDir data;
    XvfbServer xvfb;
    const QString display = startBenchDisplay(data, xvfb);
    if (display.isEmpty())
        return 1;
    WaylandCompositor sway(WaylandCompositor::Kind::sway);
    if (!sway.start()) {
        std::fprintf(stderr, "sway did not start: %s\n", qPrintable(sway.error()));
        return 1;
    }
    sway.exportToProcess();
    {
        QApplication app(argc, argv);
        const QString token = QStringLiteral("截图17: /home/dev/yendar/shots/20250301-101010-17.png ");

        X11PasteRoad x11(display, token);
        if (!x11.start()) {
            std::fprintf(stderr, "xterm did not start\n");
            return 1;
        }

        QDBusConnection bus = sway.bus(QStringLiteral("bench"));
        SessionBusInstances instances(bus, -1, QString());
        ApplicationActions actions(instances, uint(::getuid()));
        auto keys = VirtualKeyboardKeyInjector::open();
        auto user = VirtualKeyboardKeyInjector::open();
        if (!instances.claimApplicationName() || !keys || !user) {
            std::fprintf(stderr, "no application name or virtual keyboard under sway\n");
            return 1;
        }
        MemoryClipboard clipboard;
        Typist typist(*keys, clipboard, Clock::system());
        std::optional<Steady::time_point> arrived;
        const auto paste = [&] {
            arrived = Steady::now();
            typist.type(token);
        };
        QObject::connect(&actions, &ApplicationActions::pasteRequested, paste);
        // The program's X grab for XWayland windows beside it, here of nothing.
        XConnection fallbackConnection(display.toUtf8());
        X11Hotkeys fallback(fallbackConnection);
        constexpr quint32 pasteId = 1;
        SwayBindingListener bindings(sway.swaySocket(), {{HotkeyTriggers::swayPasteCommand(), pasteId}});
        QObject::connect(&bindings, &SwayBindingListener::pressed, [&](quint32 id) {
            if (id == pasteId)
                paste();
        });
        if (!waitUntil([&] { return bindings.subscribed(); }, [start = Steady::now()] { return msSince(start) > 5000; })) {
            std::fprintf(stderr, "no subscription to sway's binding events\n");
            return 1;
        }
        TestWindowProcess terminal;
        if (!terminal.start(sway.clientEnvironment(), QStringLiteral("wayland"), QStringLiteral("ops@srv-beta: ~"),
                            QStringLiteral("foot")) ||
            !terminal.waitForLine(QStringLiteral("ACTIVE 1"), 5000)) {
            std::fprintf(stderr, "the native window did not come up\n");
            return 1;
        }
        for (const QString& line : {QStringLiteral("bindsym Ctrl+Mod1+y exec gapplication action com.yendar.app paste"),
                                    QStringLiteral("bindsym Ctrl+Mod1+u ") + HotkeyTriggers::swayPasteCommand()}) {
            const auto bound = SwayIpcFrontWindow::request(sway.swaySocket(), 0, line.toUtf8());
            if (!bound || !bound->contains("\"success\": true")) {
                std::fprintf(stderr, "sway took no binding\n");
                return 1;
            }
        }

        // One press of the chord with `key`, timed until the token's last character shows; false
        // when it does not. `last` is what came before the press.
        bool cleared = false;
        enum class Before { paste, typing };
        const auto measureSway = [&](quint32 key, Before last, std::vector<double>& total, std::vector<double>& ours,
                                     int run) {
            // Neither typist's keymap is put back during the press: the X11 typist's comes back
            // 300 ms after its text, and this process, a client of that X server, then compiles
            // it on the thread that takes sway's event.
            x11.settle();
            settle(*keys);
            if (last == Before::typing) {
                // A key that types nothing, then time for the window to take the keymap.
                user->pressChord({}, XKB_KEY_Shift_L);
                TestEnv::runEventsUntil([] { return false; }, 50);
            }
            // An empty line each time: a long text costs the window more a key.
            qsizetype before = terminal.lines().size();
            if (cleared) {
                terminal.clearText();
                if (!TestEnv::runEventsUntil([&] { return terminal.lines().mid(before).contains(QStringLiteral("TEXT ")); }, 5000)) {
                    std::fprintf(stderr, "run %d: the native window was not cleared\n", run);
                    return false;
                }
                before = terminal.lines().size();
            }
            cleared = true;
            const QString line = QStringLiteral("TEXT ") + token;
            arrived.reset();
            const auto start = Steady::now();
            user->pressChord({VirtualKeyboardKeyInjector::Modifier::control, VirtualKeyboardKeyInjector::Modifier::alt}, key);
            if (!waitUntil([&] { return terminal.lines().mid(before).contains(line); }, [&] { return msSince(start) > 10000; })) {
                std::fprintf(stderr, "run %d: the token did not reach the native window\n", run);
                return false;
            }
            total.push_back(msSince(start));
            ours.push_back(arrived ? msSince(*arrived) : total.back());
            return true;
        };

        std::vector<double> onX11, onNop, nopOurs, onNopAgain, nopAgainOurs, onAction, actionOurs;
        for (int run = 0; run < runs; ++run) {
            if (!x11.measure(onX11, run) || !measureSway(XKB_KEY_u, Before::typing, onNop, nopOurs, run) ||
                !measureSway(XKB_KEY_u, Before::paste, onNopAgain, nopAgainOurs, run) ||
                !measureSway(XKB_KEY_y, Before::paste, onAction, actionOurs, run))
                return 1;
        }

        const double x11Median = median(onX11);
        std::printf("token: %lld UTF-16 units; %d runs each, medians in ms\n", qlonglong(token.size()), runs);
        std::printf("X11, hotkey to last character in xterm:                     %8.1f\n", x11Median);
        const double nopMedian = median(onNop);
        std::printf("sway nop binding after typing, key to last character:        %5.1f   sway/X11 %.2f   goal <= 1.5: %s\n",
                    nopMedian, nopMedian / x11Median, nopMedian <= 1.5 * x11Median ? "met" : "MISSED");
        std::printf("  of which the binding event's arrival to the last character: %5.1f\n", median(nopOurs));
        const double againMedian = median(onNopAgain);
        std::printf("sway nop binding right after a paste, key to last character: %5.1f   sway/X11 %.2f   goal <= 1.5: %s\n",
                    againMedian, againMedian / x11Median, againMedian <= 1.5 * x11Median ? "met" : "MISSED");
        std::printf("  of which the binding event's arrival to the last character: %5.1f\n", median(nopAgainOurs));
        const double actionMedian = median(onAction);
        std::printf("sway gapplication binding, key to last character:            %5.1f   sway/X11 %.2f\n", actionMedian,
                    actionMedian / x11Median);
        std::printf("  of which the action's arrival to the last character:       %5.1f\n", median(actionOurs));
        QDBusConnection::disconnectFromBus(QStringLiteral("bench"));
    }
    return 0;
}
