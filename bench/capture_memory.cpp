// The running program's resident memory across a burst of large screenshots, as a tray program
// that lives all day goes through it: the built program under a private 5K Xvfb and session bus,
// on a data folder of its own, takes 40 different 5K screen grabs that xclip offers one after
// another. Its RSS (VmRSS of /proc/<pid>/status) after start, right after the last capture and
// 10 s later; the reference is the RSS after start in the same run.
// Goal: 10 s later at most 1.2 x the start, with a tray on the screen (trayer), so that the panel
// stays closed as on a desktop with a panel: the capture's own buffers must go back. The same
// burst with no tray, where the panel stays open and every new card comes on screen, is shown
// beside it: the thumbnail cache then holds the new cards' pictures (about 0.4 MiB each, at most
// 65), which stay by design.
//
//   build/bench_capture_memory [captures]
#include "RunningProgram.h"
#include "ScreenGrab.h"
#include "fixtures/TestEnv.h"
#include "fixtures/Xclip.h"

#include <QGuiApplication>

namespace {

struct Resident {
    double start = 0;
    double after = 0;
    double later = 0;
};

// The burst through a program started on a data folder of its own; nothing when it failed.
std::optional<Resident> burst(const ScreenGrab::GrabbedScreen& screen, const QStringList& files, bool tray)
{
    using namespace RunningProgram;
    QProcess trayer;
    if (tray) {
        trayer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        trayer.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("bottom")});
        if (!trayer.waitForStarted(10000)) {
            std::fprintf(stderr, "trayer did not start\n");
            return std::nullopt;
        }
        TestEnv::runEventsUntil([] { return false; }, 1000);
    }
    const QString dir = screen.dir.path() + (tray ? QStringLiteral("/tray") : QStringLiteral("/no-tray"));
    QDir().mkpath(dir);
    Program program;
    if (!program.start(dir))
        return std::nullopt;
    Resident resident;
    resident.start = statusMiB(program.pid(), "VmRSS");
    for (int i = 0; i < files.size(); ++i) {
        Xclip xclip(files[i], QStringLiteral("image/png"));
        xclip.started();
        if (!TestEnv::runEventsUntil([&] { return capturesLogged(program.log).size() > i; }, 60000)) {
            std::fprintf(stderr, "capture %d was not stored\n", i + 1);
            return std::nullopt;
        }
        // The next one after the one-second rule between captures.
        TestEnv::runEventsUntil([] { return false; }, 1100);
    }
    resident.after = statusMiB(program.pid(), "VmRSS");
    TestEnv::runEventsUntil([] { return false; }, 10000);
    resident.later = statusMiB(program.pid(), "VmRSS");
    if (tray) {
        trayer.kill();
        trayer.waitForFinished(3000);
    }
    return resident;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace RunningProgram;
    const int captures = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    ScreenGrab::GrabbedScreen screen;
    if (!screen.open(argc, argv))
        return 1;
    const QStringList files = variants(screen.dir.path(), screen.grab, captures);
    const std::optional<Resident> tray = burst(screen, files, true);
    const std::optional<Resident> open = burst(screen, files, false);
    if (!tray || !open)
        return 1;

    std::printf("resident memory of the program with a tray (panel closed): %.0f MiB after start, %.0f MiB after %d 5K "
                "captures, %.0f MiB 10 s later\n",
                tray->start, tray->after, captures, tray->later);
    std::printf("10 s later / after start: %.2f (goal <= 1.2): %s; growth kept 10 s later: %.0f %%\n",
                tray->later / tray->start, tray->later / tray->start <= 1.2 ? "met" : "MISSED",
                tray->after > tray->start ? 100.0 * (tray->later - tray->start) / (tray->after - tray->start) : 0.0);
    std::printf("without a tray (the panel open, each new card's thumbnail kept by the cache): %.0f MiB after start, "
                "%.0f MiB after, %.0f MiB 10 s later (%.2f x the start)\n",
                open->start, open->after, open->later, open->later / open->start);
    return 0;
}
