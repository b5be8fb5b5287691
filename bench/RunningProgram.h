#pragma once

// What the benchmarks that run the built program share: the program started on a data folder
// of its own under the bench's screen and session bus, its resident memory, the captures its
// log reports, and 5K screenshots different enough to become a shot each.
#include "ScreenGrab.h"
#include "Capture/ImageStore.h"
#include "fixtures/DbusDaemon.h"
#include "fixtures/TestEnv.h"

#include <QColor>
#include <QDir>
#include <QPainter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <csignal>
#include <cstdio>

namespace RunningProgram {

// A value of /proc/<pid>/status in MiB ("VmRSS", "VmHWM"); 0 when it cannot be read.
inline double statusMiB(qint64 pid, const char* key)
{
    const QByteArray status = ScreenGrab::readFile(QStringLiteral("/proc/%1/status").arg(pid));
    const QRegularExpression line(QString::fromLatin1(key) + QStringLiteral(":\\s+(\\d+) kB"));
    const auto match = line.match(QString::fromLatin1(status));
    return match.hasMatch() ? match.captured(1).toDouble() / 1024.0 : 0.0;
}

// The numbers of the shots the log reports stored or updated, in the log's order.
inline QList<int> capturesLogged(const QString& log)
{
    static const QRegularExpression line(QStringLiteral("截图(\\d+) 已(保存|更新)"));
    QList<int> numbers;
    for (auto it = line.globalMatch(QString::fromUtf8(ScreenGrab::readFile(log))); it.hasNext();)
        numbers.append(it.next().captured(1).toInt());
    return numbers;
}

// Screenshots of the grab, each with another quarter of the screen painted over: far apart
// enough for every one to become a shot of its own. Written as PNG files into dir.
inline QStringList variants(const QString& dir, const QByteArray& grab, int count)
{
    const QImage base = ImageStore::decode(grab, "png");
    QStringList files;
    for (int i = 0; i < count; ++i) {
        QImage image = base;
        QPainter painter(&image);
        painter.fillRect((i % 2) * 2560, (i / 2 % 2) * 1440, 2560, 1440, QColor::fromHsv((i * 37) % 360, 160, 90 + i));
        painter.end();
        files << dir + QStringLiteral("/variant-%1.png").arg(i);
        ScreenGrab::writeFile(files.last(), ImageStore::encodePng(image, 1));
    }
    return files;
}

// The built program on a data folder of its own in the screen's scratch folder, with its own
// session bus; stopped by its pid (SIGTERM) when it goes.
struct Program {
    DbusDaemon bus;
    QProcess process;
    QString data;
    QString log;

    // False (said on standard error) when it did not start; past its start it waits `settleMs`
    // more (the clipboard watcher's start-up grace, the first windows drawn).
    bool start(const QString& dir, int settleMs = 4000)
    {
        if (!bus.start()) {
            std::fprintf(stderr, "no session bus: %s\n", qPrintable(bus.error()));
            return false;
        }
        data = dir + QStringLiteral("/data");
        const QString run = dir + QStringLiteral("/run");
        QDir().mkpath(run);
        QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir);
        env.insert(QStringLiteral("YENDAR_DATA"), data);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(YENDAR_BINARY_DIR "/Yendar/yendar"), {});
        log = data + QStringLiteral("/logs/yendar.log");
        if (!process.waitForStarted(5000)
            || !TestEnv::runEventsUntil([&] { return ScreenGrab::readFile(log).contains("启动完成"); }, 30000)) {
            std::fprintf(stderr, "the program did not start\n");
            return false;
        }
        TestEnv::runEventsUntil([] { return false; }, settleMs);
        return true;
    }

    qint64 pid() const { return process.processId(); }

    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            ::kill(pid_t(process.processId()), SIGTERM);
            process.waitForFinished(10000);
        }
    }
};

} // namespace RunningProgram
