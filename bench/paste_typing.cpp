// From the paste hotkey's press to the last character of the token in a real xterm: the hotkey
// is pressed through XTest, the program's hotkey centre runs the typist, and the time ends when
// the terminal has written the token's last byte. Reference in the same run: `xdotool type`
// (its default 12 ms delay) of the same text into the same terminal. Runs take turns; medians.
// Goal: at most 50 ms plus 3 ms a chunk, and faster than xdotool.
//
//   build/bench_paste_typing [runs]
#include "Core/Clock.h"
#include "Core/HotkeySpec.h"
#include "Paste/HotkeyCenter.h"
#include "Paste/Typist.h"
#include "Platform/Linux/X11/QtClipboard.h"
#include "Platform/Linux/X11/X11Hotkeys.h"
#include "Platform/Linux/X11/X11KeyInjector.h"
#include "Platform/Linux/X11/XConnection.h"
#include "fixtures/TestEnv.h"
#include "fixtures/X11Tools.h"
#include "fixtures/XtermWindow.h"
#include "fixtures/XvfbServer.h"
#include "Storage/Log.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <unistd.h>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using Steady = std::chrono::steady_clock;

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    const size_t n = times.size();
    return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

double msSince(Steady::time_point start)
{
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

qint64 sizeOf(const QString& path)
{
    return QFileInfo(path).size();
}

// Runs the event loop in fine steps until done() holds (true) or giveUp() does (false).
bool waitUntil(const std::function<bool()>& done, const std::function<bool()>& giveUp)
{
    while (!done()) {
        if (giveUp())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        ::usleep(200);
    }
    return true;
}

// The user's keyboard: Alt+Super+3 down and up again through XTest, on a connection of its own.
void pressHotkey(Display* user)
{
    const KeyCode keys[] = {XKeysymToKeycode(user, XK_Alt_L), XKeysymToKeycode(user, XK_Super_L),
                            XKeysymToKeycode(user, XK_3)};
    for (const KeyCode key : keys)
        XTestFakeKeyEvent(user, key, True, CurrentTime);
    for (int i = 2; i >= 0; --i)
        XTestFakeKeyEvent(user, keys[i], False, CurrentTime);
    XFlush(user);
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    QTemporaryDir data;
    ::setenv("YENDAR_DATA", QFile::encodeName(data.path()).constData(), 1);
    Log::open(TestEnv::layout().logFile());

    XvfbServer xvfb;
    const QString display = xvfb.start();
    if (display.isEmpty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    ::setenv("DISPLAY", display.toLocal8Bit().constData(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    {
        QApplication app(argc, argv);

        const QString path45 = QStringLiteral("/home/dev/yendar/shots/20250301-101010-17.png");
        const QString token = QStringLiteral("截图17: ") + path45 + QStringLiteral(" ");
        const qint64 bytes = token.toUtf8().size();
        const int chunks = int(Typist::chunkLengths(token).size());

        XtermWindow xterm;
        if (!xterm.start(display, QStringLiteral("远程"), QStringLiteral(R"(stty raw -echo; exec cat > "$OUT")")) ||
            !X11Tools::focus(display, xterm.window())) {
            std::fprintf(stderr, "xterm did not start\n");
            return 1;
        }
        TestEnv::runEventsUntil([&] { return QFileInfo::exists(xterm.outPath()); }, 5000);

        XConnection connection;
        X11Hotkeys hotkeys(connection);
        X11KeyInjector injector(connection);
        QtClipboard clipboard;
        Typist typist(injector, clipboard, Clock::system());
        HotkeyCenter center(hotkeys);
        center.install(HotkeySpec::effectivePaste("⌥⌘3"), HotkeySpec::effectivePanel("⌥⌘4"),
                       [&] { typist.type(token); }, [] {});
        Display* user = XOpenDisplay(display.toLocal8Bit().constData());

        std::vector<double> ours, reference;
        int referenceShort = 0;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (int run = 0; run < runs; ++run) {
            // Ours: a fresh keymap change every run (the last one is restored first).
            TestEnv::runEventsUntil([&] { return !injector.keymapChanged(); }, 3000);
            TestEnv::runEventsUntil([] { return false; }, 50);
            qint64 target = sizeOf(xterm.outPath()) + bytes;
            auto start = Steady::now();
            pressHotkey(user);
            if (!waitUntil([&] { return sizeOf(xterm.outPath()) >= target; }, [&] { return msSince(start) > 10000; })) {
                std::fprintf(stderr, "run %d: the token did not arrive\n", run);
                return 1;
            }
            ours.push_back(msSince(start));

            // xdotool type: it binds each character it lacks just before typing it.
            TestEnv::runEventsUntil([&] { return !injector.keymapChanged(); }, 3000);
            TestEnv::runEventsUntil([] { return false; }, 50);
            target = sizeOf(xterm.outPath()) + bytes;
            QProcess xdotool;
            environment.insert(QStringLiteral("DISPLAY"), display);
            xdotool.setProcessEnvironment(environment);
            start = Steady::now();
            xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("type"), token});
            // A character it lost never comes: give up a second after it has finished.
            std::optional<Steady::time_point> finished;
            const bool arrived = waitUntil(
                [&] {
                    if (!finished && xdotool.state() == QProcess::NotRunning)
                        finished = Steady::now();
                    return sizeOf(xterm.outPath()) >= target;
                },
                [&] { return finished && msSince(*finished) > 1000; });
            const double elapsed = msSince(start);
            xdotool.waitForFinished(10000);
            if (!arrived) {
                // Characters were lost: count the run, and fill the line up for the next one.
                ++referenceShort;
                const qint64 missing = target - sizeOf(xterm.outPath());
                X11Tools::run(display, QStringLiteral("xdotool"),
                              {QStringLiteral("type"), QString(int(missing), QLatin1Char('x'))});
                TestEnv::runEventsUntil([&] { return sizeOf(xterm.outPath()) >= target; }, 5000);
                continue;
            }
            reference.push_back(elapsed);
        }
        XCloseDisplay(user);

        const double goal = 50 + 3.0 * chunks;
        const double oursMs = median(ours);
        std::printf("token: %lld UTF-16 units, %lld UTF-8 bytes, %d chunks; %d runs each, medians in ms\n",
                    qlonglong(token.size()), qlonglong(bytes), chunks, runs);
        std::printf("hotkey to last character (ours): %8.1f   goal <= %.0f: %s\n", oursMs, goal,
                    oursMs <= goal ? "met" : "MISSED");
        if (reference.empty()) {
            std::printf("xdotool type: never delivered the whole token (%d runs short)\n", referenceShort);
        } else {
            const double referenceMs = median(reference);
            std::printf("xdotool type (default delay):      %8.1f   ours/xdotool %.3f%s\n", referenceMs,
                        oursMs / referenceMs, oursMs < referenceMs ? "" : "   NOT FASTER");
            if (referenceShort > 0)
                std::printf("xdotool lost characters in %d of %d runs (left out of its median)\n", referenceShort,
                            runs);
        }
    }
    return 0;
}
