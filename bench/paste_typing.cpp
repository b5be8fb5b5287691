// From the paste hotkey's press to the last character of the token in a real xterm: the hotkey
// is pressed through XTest, the program's hotkey centre runs the typist, and the time ends when
// the terminal has written the token's last byte. Reference in the same run: `xdotool type`
// (its default 12 ms delay) of the same text into the same terminal. Runs take turns; medians.
// Goal: at most 50 ms plus 3 ms a chunk, and faster than xdotool.
//
//   build/bench_paste_typing [runs]
#include "Paste/Typist.h"
#include "fixtures/TestEnv.h"
#include "fixtures/X11Tools.h"
#include "fixtures/XvfbServer.h"
#include "Storage/Log.h"

#include <QApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

// Last: Xlib's macros.
#include "X11PasteRoad.h"

#include <cstdio>
#include <cstdlib>

using namespace BenchTiming;

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    QTemporaryDir data;
    XvfbServer xvfb;
    const QString display = startBenchDisplay(data, xvfb);
    if (display.isEmpty())
        return 1;
    {
        QApplication app(argc, argv);

        const QString path45 = QStringLiteral("/home/dev/yendar/shots/20250301-101010-17.png");
        const QString token = QStringLiteral("截图17: ") + path45 + QStringLiteral(" ");
        const qint64 bytes = token.toUtf8().size();
        const int chunks = int(Typist::chunkLengths(token).size());

        X11PasteRoad road(display, token);
        if (!road.start()) {
            std::fprintf(stderr, "xterm did not start\n");
            return 1;
        }

        std::vector<double> ours, reference;
        int referenceShort = 0;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (int run = 0; run < runs; ++run) {
            // Ours: a fresh keymap change every run (the last one is restored first).
            if (!road.measure(ours, run))
                return 1;

            // xdotool type: it binds each character it lacks just before typing it.
            road.settle();
            const qint64 target = road.written() + bytes;
            QProcess xdotool;
            environment.insert(QStringLiteral("DISPLAY"), display);
            xdotool.setProcessEnvironment(environment);
            const auto start = Steady::now();
            xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("type"), token});
            // A character it lost never comes: give up a second after it has finished.
            std::optional<Steady::time_point> finished;
            const bool arrived = waitUntil(
                [&] {
                    if (!finished && xdotool.state() == QProcess::NotRunning)
                        finished = Steady::now();
                    return road.written() >= target;
                },
                [&] { return finished && msSince(*finished) > 1000; });
            const double elapsed = msSince(start);
            xdotool.waitForFinished(10000);
            if (!arrived) {
                // Characters were lost: count the run, and fill the line up for the next one.
                ++referenceShort;
                const qint64 missing = target - road.written();
                X11Tools::run(display, QStringLiteral("xdotool"),
                              {QStringLiteral("type"), QString(int(missing), QLatin1Char('x'))});
                TestEnv::runEventsUntil([&] { return road.written() >= target; }, 5000);
                continue;
            }
            reference.push_back(elapsed);
        }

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
