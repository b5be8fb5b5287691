// From the paste hotkey to the token's last character under sway, against today's X11 road in
// the same run.
// - sway: the user's config binds Ctrl+Alt+Y to `gapplication action com.yendar.app paste`; the
//   chord comes from a virtual keyboard with the full standard keymap (the user's keyboard); the
//   action reaches our org.freedesktop.Application object on the session bus, whose paste starts
//   the typist, which types through a virtual keyboard of its own; the time ends when the native
//   window in front shows the token's last character.
// - X11: Alt+Super+3 through XTest, XGrabKey, the typist through XTest, into xterm (the road of
//   bench_paste_typing).
// Runs take turns; medians. Goal: sway within 1.5 times X11. The sway figure is also split at the
// moment the action arrives: the desktop's part (binding, exec of gapplication, the bus) and ours. As root it runs in a private
// namespace as the compositor tests do (sway refuses root).
//
//   build/bench_hotkey_sway [runs]
#include "Core/Clock.h"
#include "Paste/Typist.h"
#include "Platform/Linux/ApplicationActions.h"
#include "Platform/Linux/SessionBusInstances.h"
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
        QObject::connect(&actions, &ApplicationActions::pasteRequested, [&] {
            arrived = Steady::now();
            typist.type(token);
        });
        TestWindowProcess terminal;
        if (!terminal.start(sway.clientEnvironment(), QStringLiteral("wayland"), QStringLiteral("ops@srv-beta: ~"),
                            QStringLiteral("foot")) ||
            !terminal.waitForLine(QStringLiteral("ACTIVE 1"), 5000)) {
            std::fprintf(stderr, "the native window did not come up\n");
            return 1;
        }
        const auto bound = SwayIpcFrontWindow::request(
            sway.swaySocket(), 0, QByteArrayLiteral("bindsym Ctrl+Mod1+y exec gapplication action com.yendar.app paste"));
        if (!bound || !bound->contains("\"success\": true")) {
            std::fprintf(stderr, "sway took no binding\n");
            return 1;
        }

        std::vector<double> onX11, onSway, actionToLast;
        for (int run = 0; run < runs; ++run) {
            if (!x11.measure(onX11, run))
                return 1;

            settle(*keys);
            // An empty line each time: a long text costs the window more a key.
            qsizetype before = terminal.lines().size();
            if (run > 0) {
                terminal.clearText();
                if (!TestEnv::runEventsUntil([&] { return terminal.lines().mid(before).contains(QStringLiteral("TEXT ")); }, 5000)) {
                    std::fprintf(stderr, "run %d: the native window was not cleared\n", run);
                    return 1;
                }
                before = terminal.lines().size();
            }
            const QString line = QStringLiteral("TEXT ") + token;
            arrived.reset();
            const auto start = Steady::now();
            user->pressChord({VirtualKeyboardKeyInjector::Modifier::control, VirtualKeyboardKeyInjector::Modifier::alt},
                             XKB_KEY_y);
            if (!waitUntil([&] { return terminal.lines().mid(before).contains(line); }, [&] { return msSince(start) > 10000; })) {
                std::fprintf(stderr, "run %d: the token did not reach the native window\n", run);
                return 1;
            }
            onSway.push_back(msSince(start));
            actionToLast.push_back(arrived ? msSince(*arrived) : onSway.back());
        }

        const double x11Median = median(onX11);
        const double swayMedian = median(onSway);
        std::printf("token: %lld UTF-16 units; %d runs each, medians in ms\n", qlonglong(token.size()), runs);
        std::printf("X11, hotkey to last character in xterm:                %8.1f\n", x11Median);
        std::printf("sway, binding to last character in the native window:  %8.1f   sway/X11 %.2f   goal <= 1.5: %s\n",
                    swayMedian, swayMedian / x11Median, swayMedian <= 1.5 * x11Median ? "met" : "MISSED");
        const double oursMedian = median(actionToLast);
        std::printf("  of which the action's arrival to the last character:  %8.1f   sway/X11 %.2f\n", oursMedian,
                    oursMedian / x11Median);
        QDBusConnection::disconnectFromBus(QStringLiteral("bench"));
    }
    return 0;
}
