// One 2 MB shot through the uploader to four servers at once against the same shot to one
// server, in the same run: four private sshd servers on 127.0.0.1, each with the receiver
// behind the program key, shared connections warm. Each run goes from upload() to the
// uploader's idle signal, records and toast included. Goal: fan-out at most 1.3x the single
// upload. The same pair of raw receiver puts from plain threads, without records and toast,
// is the reference for what the machine itself gives four parallel ssh transfers. Also counts how often state.json is replaced per uploaded shot and server (inotify)
// and what one save costs. Needs root (the fixture makes accounts).
//
//   build/bench_upload_fanout [runs]
#include "Platform/Linux/LinuxPlatform.h"
#include "UI/FlashOverlay.h"
#include "Capture/Sequencer.h"
#include "Capture/ShotStore.h"
#include "Servers/ServerRegistry.h"
#include "Storage/Settings.h"
#include "Storage/StateStore.h"
#include "Uploads/Uploader.h"
#include "Uploads/UploaderReceiverTransport.h"
#include "Uploads/UploaderSshdKit.h"
#include "fixtures/TestImages.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Counts renames onto state.json in a folder (the atomic write's last step).
class SaveCounter {
public:
    explicit SaveCounter(const QString& folder)
    {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ::inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~SaveCounter() { ::close(fd_); }
    int take()
    {
        int count = 0;
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0)
                return count;
            for (char* p = buffer; p < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                if ((event->mask & IN_MOVED_TO) && event->len && QByteArray(event->name) == "state.json")
                    ++count;
                p += sizeof(inotify_event) + event->len;
            }
        }
    }

private:
    int fd_ = -1;
};

} // namespace

int main(int argc, char** argv)
{
    LinuxPlatform::install();
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/yendar-bench-XXXXXX"));
    const QString data = dir.filePath(QStringLiteral("data"));
    ::setenv("YENDAR_DATA", QFile::encodeName(data).constData(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The offscreen toast's notices ("does not support raise()") would drown the figures.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;

    constexpr int serverCount = 4;
    std::vector<std::unique_ptr<SshdServer>> sshds;
    QList<const SshdServer*> fixtures;
    for (int i = 0; i < serverCount; ++i) {
        sshds.push_back(std::make_unique<SshdServer>());
        if (!sshds.back()->start()) {
            std::fprintf(stderr, "sshd fixture: %s%s\n", qPrintable(sshds.back()->skipReason()),
                         qPrintable(sshds.back()->error()));
            return 2;
        }
        fixtures.append(sshds.back().get());
    }
    QString publicLine;
    QString error = UploaderSshdKit::writeProgramSide(data, fixtures, {}, &publicLine);
    QList<Server> servers;
    for (int i = 0; i < serverCount && error.isEmpty(); ++i) {
        Server server;
        error = UploaderSshdKit::installReceiver(*sshds[i], QStringLiteral(YENDAR_SOURCE_DIR), publicLine,
                                                 QStringLiteral("S%1").arg(i + 1), server);
        servers.append(server);
    }
    if (error.isEmpty())
        error = UploaderSshdKit::writeProgramSide(data, fixtures, servers, nullptr);
    if (error.isEmpty() && !Paths::controlDirectoryIsSafe())
        error = QStringLiteral("control folder not private: no shared connections");
    if (!error.isEmpty()) {
        std::fprintf(stderr, "set-up: %s\n", qPrintable(error));
        return 1;
    }

    {
        StateStore seed{Store(data)};
        seed.state.servers = servers;
        seed.save();
    }
    StateStore state{Store(data)};
    const QDateTime now = QDateTime::currentDateTime();
    Sequencer sequencer(Store(data), now);
    ShotStore shots(state, sequencer, now);
    ServerRegistry registry(state);
    FlashOverlay flash;
    Uploader uploader(shots, registry, std::make_shared<UploaderReceiverTransport>());
    QObject::connect(&uploader, &Uploader::announced, &flash, &FlashOverlay::showFile);

    // One 2 MB shot: noise does not compress, so the PNG stays about its raw size.
    const ShotStore::Handled handled = shots.handle(TestImages::noise(QSize(836, 836), 7), Settings(), true, now);
    if (handled.kind != ShotStore::Handled::Kind::saved) {
        std::fprintf(stderr, "capture refused: %s\n", qPrintable(handled.reason));
        return 1;
    }
    const int n = handled.n;
    const qint64 bytes = QFileInfo(shots.shot(n)->localPath).size();

    auto setTargets = [&](int count) {
        for (int i = 0; i < serverCount; ++i) {
            if (registry.servers()[i].enabled != (i < count))
                registry.setEnabled(servers[i].id, i < count);
        }
    };
    SaveCounter saves(data);
    auto uploadOnce = [&](int count, int* saveCount) {
        setTargets(count);
        saves.take();
        QEventLoop loop;
        QObject::connect(&uploader, &Uploader::idle, &loop, &QEventLoop::quit);
        const auto start = Clock::now();
        uploader.upload(n, false);
        if (!uploader.isIdle())
            loop.exec();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        for (int i = 0; i < count; ++i) {
            const auto it = shots.shot(n)->uploads.constFind(servers[i].idText());
            if (it == shots.shot(n)->uploads.constEnd() || it->state != Upload::State::done) {
                std::fprintf(stderr, "upload to %s failed: %s\n", qPrintable(servers[i].name),
                             qPrintable(it == shots.shot(n)->uploads.constEnd() ? QString() : it->error.value_or(QString())));
                std::exit(1);
            }
        }
        if (saveCount)
            *saveCount = saves.take();
        return ms;
    };

    // Warm-up: every shared connection up.
    uploadOnce(serverCount, nullptr);
    uploadOnce(1, nullptr);

    // Raw puts, the floor under the uploader: no records, no toast, no event loop.
    const QByteArray image = [&] {
        QFile file(shots.shot(n)->localPath);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    const QString name = shots.shot(n)->name;
    UploaderReceiverTransport raw;
    auto rawPuts = [&](int count) {
        const auto start = Clock::now();
        std::vector<std::thread> threads;
        bool ok = true;
        for (int i = 0; i < count; ++i)
            threads.emplace_back([&, i] {
                if (raw.put(servers[i], name, image, 90))
                    ok = false;
            });
        for (std::thread& t : threads)
            t.join();
        if (!ok) {
            std::fprintf(stderr, "raw put failed\n");
            std::exit(1);
        }
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };

    std::vector<double> single;
    std::vector<double> fanout;
    std::vector<double> rawSingle;
    std::vector<double> rawFanout;
    int singleSaves = 0;
    int fanoutSaves = 0;
    for (int i = 0; i < runs; ++i) {
        int s = 0;
        single.push_back(uploadOnce(1, &s));
        singleSaves += s;
        fanout.push_back(uploadOnce(serverCount, &s));
        fanoutSaves += s;
        rawSingle.push_back(rawPuts(1));
        rawFanout.push_back(rawPuts(serverCount));
    }

    // The cost of one save of this state, as the uploader's record changes pay it.
    std::vector<double> saveTimes;
    for (int i = 0; i < 50; ++i) {
        const auto start = Clock::now();
        state.save();
        saveTimes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }

    const double singleMs = median(single);
    const double fanoutMs = median(fanout);
    const double ratio = fanoutMs / singleMs;
    const double saveMs = median(saveTimes);
    const double perSingle = double(singleSaves) / runs;
    const double perFanout = double(fanoutSaves) / runs;
    std::printf("shot %.2f MB, %d runs each, medians in ms\n", bytes / 1048576.0, runs);
    std::printf("%-22s %10.1f\n", "1 server", singleMs);
    std::printf("%-22s %10.1f   %.2fx\n", "4 servers at once", fanoutMs, ratio);
    const double rawSingleMs = median(rawSingle);
    const double rawFanoutMs = median(rawFanout);
    std::printf("%-22s %10.1f\n", "raw put, 1 server", rawSingleMs);
    std::printf("%-22s %10.1f   %.2fx\n", "raw puts, 4 at once", rawFanoutMs, rawFanoutMs / rawSingleMs);
    std::printf("uploader over raw puts: %.2fx for 1 server, %.2fx for 4\n", singleMs / rawSingleMs,
                fanoutMs / rawFanoutMs);
    std::printf("state.json saves: %.1f per upload to 1 server, %.1f per upload to 4 (%.1f per shot and server)\n",
                perSingle, perFanout, perFanout / serverCount);
    std::printf("one save: %.2f ms; saves per fan-out on the main thread: %.1f ms (%.0f%% of the fan-out)\n", saveMs,
                perFanout * saveMs, 100.0 * perFanout * saveMs / fanoutMs);
    std::printf("goal (fan-out <= 1.3x one server): %s\n", ratio <= 1.3 ? "met" : "NOT met");
    return 0;
}
