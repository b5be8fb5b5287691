// A burst of large screenshots on a busy machine, as a user copying one picture after another
// meets it while other programs compile: the built program under a private 5K Xvfb and session
// bus, on a data folder of its own, while one busy loop a core runs beside it, is offered 40
// different 5120 x 2880 pictures by xclip, 3 s apart. Measured: its peak resident memory
// (VmHWM of /proc/<pid>/status) and, for each copy, how many earlier copies were not yet stored
// when it was made; every copy must become its own numbered shot, in order.
// Goals: peak at most 250 MB; no copy waits behind more than one other.
//
//   build/bench_capture_burst [copies] [seconds apart]
#include "RunningProgram.h"
#include "ScreenGrab.h"
#include "fixtures/TestEnv.h"
#include "fixtures/Xclip.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>

#include <algorithm>
#include <memory>
#include <vector>

int main(int argc, char** argv)
{
    using namespace RunningProgram;
    const int copies = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    const int apartMs = argc > 2 ? std::max(1, std::atoi(argv[2])) * 1000 : 3000;
    ScreenGrab::GrabbedScreen screen;
    if (!screen.open(argc, argv))
        return 1;
    const QStringList files = variants(screen.dir.path(), screen.grab, copies);
    Program program;
    if (!program.start(screen.dir.path()))
        return 1;
    // One busy loop a core.
    ScreenGrab::Clients busy;
    for (int i = 0; i < QThread::idealThreadCount(); ++i)
        busy.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});

    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> made;   // when each copy was made
    std::vector<qint64> stored; // when the log first showed each shot
    const auto note = [&] {
        const qsizetype logged = capturesLogged(program.log).size();
        while (qsizetype(stored.size()) < logged)
            stored.push_back(clock.elapsed());
    };
    std::unique_ptr<Xclip> offered;
    for (int i = 0; i < copies; ++i) {
        made.push_back(clock.elapsed());
        // The copy before goes once this one owns the clipboard.
        auto next = std::make_unique<Xclip>(files[i], QStringLiteral("image/png"));
        next->started();
        offered = std::move(next);
        TestEnv::runEventsUntil([&] {
            note();
            return clock.elapsed() >= made.back() + apartMs;
        }, apartMs + 1000);
    }
    // The rest of the burst, with a deadline that means "never".
    TestEnv::runEventsUntil([&] {
        note();
        return int(stored.size()) >= copies;
    }, 600000);
    const double peakMiB = statusMiB(program.pid(), "VmHWM");
    offered.reset();

    const QList<int> numbers = capturesLogged(program.log);
    bool inOrder = numbers.size() == copies;
    for (int i = 0; inOrder && i < copies; ++i)
        inOrder = numbers[i] == i + 1;
    int mostAhead = 0;
    qint64 longest = 0;
    for (int k = 0; k < copies; ++k) {
        int ahead = 0;
        for (int j = 0; j < k; ++j)
            if (j >= int(stored.size()) || stored[size_t(j)] > made[size_t(k)])
                ++ahead;
        mostAhead = std::max(mostAhead, ahead);
        if (k < int(stored.size()))
            longest = std::max(longest, stored[size_t(k)] - made[size_t(k)]);
    }
    const double peakMB = peakMiB * 1024 * 1024 / 1e6;
    std::printf("%d copies of 5120x2880 pictures, %d ms apart, beside %d busy loops: %d stored as shots %s\n", copies,
                apartMs, QThread::idealThreadCount(), int(numbers.size()), inOrder ? "1 to N in order" : "NOT in order");
    std::printf("peak resident memory of the program: %.0f MB (goal <= 250): %s\n", peakMB,
                peakMB <= 250 ? "met" : "MISSED");
    std::printf("most copies not yet stored when one was made: %d (goal <= 1): %s; longest copy to stored shot: %lld ms; "
                "the last: %lld ms\n",
                mostAhead, mostAhead <= 1 && inOrder ? "met" : "MISSED", (long long)longest,
                stored.size() == size_t(copies) ? (long long)(stored.back() - made.back()) : -1LL);
    return 0;
}
