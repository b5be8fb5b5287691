// The running program's resident memory across a burst of large screenshots, as a tray program
// that lives all day goes through it: the built program under a private 5K Xvfb and session bus,
// on a data folder of its own, takes 40 different 5K screen grabs that xclip offers one after
// another. Its RSS (VmRSS of /proc/<pid>/status) after start, right after the last capture and
// 10 s later; the reference is the RSS after start in the same run.
// Goal: 10 s later at most 1.2 x the start. What stays is mostly the panel's thumbnails of the
// new shots (the views hold one of 420 px a card: 16 MiB for 40) and the code and fonts a capture
// first touched; the capture's own buffers go back.
//
//   build/bench_capture_memory [captures]
#include "RunningProgram.h"
#include "ScreenGrab.h"
#include "fixtures/TestEnv.h"
#include "fixtures/Xclip.h"

#include <QGuiApplication>

int main(int argc, char** argv)
{
    using namespace RunningProgram;
    const int captures = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    ScreenGrab::GrabbedScreen screen;
    if (!screen.open(argc, argv))
        return 1;
    const QStringList files = variants(screen.dir.path(), screen.grab, captures);
    Program program;
    if (!program.start(screen.dir.path()))
        return 1;
    const double start = statusMiB(program.pid(), "VmRSS");

    for (int i = 0; i < captures; ++i) {
        Xclip xclip(files[i], QStringLiteral("image/png"));
        xclip.started();
        if (!TestEnv::runEventsUntil([&] { return capturesLogged(program.log).size() > i; }, 60000)) {
            std::fprintf(stderr, "capture %d was not stored\n", i + 1);
            return 1;
        }
        // The next one after the one-second rule between captures.
        TestEnv::runEventsUntil([] { return false; }, 1100);
    }
    const double after = statusMiB(program.pid(), "VmRSS");
    TestEnv::runEventsUntil([] { return false; }, 10000);
    const double later = statusMiB(program.pid(), "VmRSS");

    std::printf("resident memory of the program: %.0f MiB after start, %.0f MiB after %d 5K captures, %.0f MiB "
                "10 s later\n",
                start, after, captures, later);
    std::printf("10 s later / after start: %.2f (goal <= 1.2): %s; growth kept 10 s later: %.0f %%\n", later / start,
                later / start <= 1.2 ? "met" : "MISSED", after > start ? 100.0 * (later - start) / (after - start) : 0.0);
    return 0;
}
