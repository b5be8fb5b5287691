// The running program's resident memory across a burst of large screenshots, as a tray program
// that lives all day goes through it: the built program under a private 5K Xvfb and session bus,
// on a data folder of its own, takes 40 different 5K screen grabs that xclip offers one after
// another. Its RSS (VmRSS of /proc/<pid>/status) after start, right after the last capture and
// 10 s later; the reference is the RSS after start in the same run.
// Goal: 10 s later at most 1.5 x the start. What stays is mostly the panel's thumbnails of the
// new shots (420 px wide, up to 65 kept: 16 MiB for 40) and the code and fonts a capture first
// touched.
//
//   build/bench_capture_memory [captures]
#include "ScreenGrab.h"
#include "Capture/ImageStore.h"
#include "fixtures/DbusDaemon.h"
#include "fixtures/TestEnv.h"
#include "fixtures/Xclip.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>

namespace {

using namespace ScreenGrab;

double rssMiB(qint64 pid)
{
    const QByteArray status = readFile(QStringLiteral("/proc/%1/status").arg(pid));
    static const QRegularExpression line(QStringLiteral("VmRSS:\\s+(\\d+) kB"));
    const auto match = line.match(QString::fromLatin1(status));
    return match.hasMatch() ? match.captured(1).toDouble() / 1024.0 : 0.0;
}

int capturesLogged(const QString& log)
{
    static const QRegularExpression line(QStringLiteral("截图\\d+ 已(保存|更新)"));
    return int(QString::fromUtf8(readFile(log)).count(line));
}

// Screenshots of the grab, each with another quarter of the screen painted over: far apart
// enough for every one to become a shot of its own.
QStringList variants(const QString& dir, const QByteArray& grab, int count)
{
    const QImage base = ImageStore::decode(grab, "png");
    QStringList files;
    for (int i = 0; i < count; ++i) {
        QImage image = base;
        QPainter painter(&image);
        painter.fillRect((i % 2) * 2560, (i / 2 % 2) * 1440, 2560, 1440, QColor::fromHsv((i * 37) % 360, 160, 90 + i));
        painter.end();
        files << dir + QStringLiteral("/variant-%1.png").arg(i);
        writeFile(files.last(), ImageStore::encodePng(image, 1));
    }
    return files;
}

} // namespace

int main(int argc, char** argv)
{
    const int captures = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    GrabbedScreen screen;
    if (!screen.open(argc, argv))
        return 1;
    const QStringList files = variants(screen.dir.path(), screen.grab, captures);
    DbusDaemon bus;
    if (!bus.start()) {
        std::fprintf(stderr, "no session bus: %s\n", qPrintable(bus.error()));
        return 1;
    }

    const QString data = screen.dir.path() + QStringLiteral("/data");
    const QString run = screen.dir.path() + QStringLiteral("/run");
    QDir().mkpath(run);
    QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), screen.dir.path());
    env.insert(QStringLiteral("YENDAR_DATA"), data);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(YENDAR_BINARY_DIR "/Yendar/yendar"), {});
    const QString log = data + QStringLiteral("/logs/yendar.log");
    if (!program.waitForStarted(5000)
        || !TestEnv::runEventsUntil([&] { return readFile(log).contains("启动完成"); }, 30000)) {
        std::fprintf(stderr, "the program did not start\n");
        return 1;
    }
    // Past the watcher's start-up grace, with the windows of the first start drawn.
    TestEnv::runEventsUntil([] { return false; }, 4000);
    const double start = rssMiB(program.processId());

    for (int i = 0; i < captures; ++i) {
        Xclip xclip(files[i], QStringLiteral("image/png"));
        xclip.started();
        if (!TestEnv::runEventsUntil([&] { return capturesLogged(log) > i; }, 60000)) {
            std::fprintf(stderr, "capture %d was not stored\n", i + 1);
            return 1;
        }
        // The next one after the one-second rule between captures.
        TestEnv::runEventsUntil([] { return false; }, 1100);
    }
    const double after = rssMiB(program.processId());
    TestEnv::runEventsUntil([] { return false; }, 10000);
    const double later = rssMiB(program.processId());
    ::kill(pid_t(program.processId()), SIGTERM);
    program.waitForFinished(10000);

    std::printf("resident memory of the program: %.0f MiB after start, %.0f MiB after %d 5K captures, %.0f MiB "
                "10 s later\n",
                start, after, captures, later);
    std::printf("10 s later / after start: %.2f (goal <= 1.5); growth kept 10 s later: %.0f %%\n", later / start,
                after > start ? 100.0 * (later - start) / (after - start) : 0.0);
    return 0;
}
