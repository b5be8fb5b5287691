// One 2 MB shot through the uploader to one server and to four at once, against raw receiver
// puts (the same bytes from plain threads: no records, no toast, no event loop) in the same
// run: four private sshd servers on 127.0.0.1, each with the receiver behind the program key,
// shared connections warm. An uploader run goes from upload() to its idle signal (every
// record on disk, the announcement made); the toast's picture is decoded off the main thread
// and its time on screen is given apart. Then the same over links with a delay: each server's
// connection goes through a relay of ours (ssh's ProxyCommand, this program started with
// --relay) that holds every chunk 15 ms each way.
//
// Goals: the uploader at most 1.1x raw puts for one server and for four; four servers at most
// 1.3x one server; over the delayed links four servers at most 1.1x one. Also shows where the
// uploader's own time goes: the main thread's busy time per upload, state.json writes per
// upload (inotify), and what one write, one read of the shot's file, one decode of the toast's
// picture and one lookup by number cost. Raw puts are also timed followed by one synced
// state.json write: the least any uploader pays that tells nobody of a done record before it
// is on disk. Needs root (the fixture makes accounts).
//
//   build/bench_upload_fanout [runs] [delay ms] [folder for the data directory]
//
// The data directory lies in the temporary folder unless a folder is given; the servers'
// folders (where the receivers write) always do. With both on one disk, each state.json write
// (synced) also waits for the shots the receivers have just written, which real servers do
// not share with us: TMPDIR=/dev/shm with the data folder on the disk is the usual case, and
// both on /dev/shm shows the uploader's own cost apart from any disk.
#include "Capture/ImageStore.h"
#include "Core/Clock.h"
#include "Capture/Sequencer.h"
#include "Capture/ShotStore.h"
#include "Servers/ServerRegistry.h"
#include "Servers/SystemRegistryFlow.h"
#include "Storage/Settings.h"
#include "Storage/StateStore.h"
#include "UI/Toast/ToastCard.h"
#include "UI/Toast/ToastWindow.h"
#include "Uploads/Uploader.h"
#include "Uploads/UploaderReceiverTransport.h"
#include "Uploads/UploaderSshdKit.h"
#include "Uploads/UploaderTestKit.h"
#include "fixtures/FakeCompositor.h"
#include "fixtures/TestImages.h"
#include "fixtures/ChildNamed.h"
#include "Storage/Log.h"
#include "fixtures/TestEnv.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Steady = std::chrono::steady_clock;

double ms(Steady::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

QString loadAverage()
{
    double load[3] = {0, 0, 0};
    if (::getloadavg(load, 3) != 3)
        return QStringLiteral("?");
    return QStringLiteral("%1 %2 %3").arg(load[0], 0, 'f', 2).arg(load[1], 0, 'f', 2).arg(load[2], 0, 'f', 2);
}

// --- the relay --------------------------------------------------------------------------------

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Moves bytes from `in` to `out`, each chunk `delay` after it was read; chunks keep streaming
// meanwhile, so the link has latency, not a lower rate.
void pump(int in, int out, std::chrono::milliseconds delay)
{
    struct Chunk {
        Steady::time_point due;
        std::string bytes;
    };
    std::deque<Chunk> queue;
    bool ended = false;
    std::vector<char> buffer(256 * 1024);
    while (!ended || !queue.empty()) {
        if (ended) {
            std::this_thread::sleep_until(queue.front().due);
        } else {
            int timeout = -1;
            if (!queue.empty()) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(queue.front().due - Steady::now());
                timeout = int(std::max<std::chrono::milliseconds::rep>(0, left.count()));
            }
            pollfd p{in, POLLIN, 0};
            if (::poll(&p, 1, timeout) > 0) {
                const ssize_t n = ::read(in, buffer.data(), buffer.size());
                if (n > 0)
                    queue.push_back({Steady::now() + delay, std::string(buffer.data(), size_t(n))});
                else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                    ended = true;
            }
        }
        while (!queue.empty() && queue.front().due <= Steady::now()) {
            if (!writeAll(out, queue.front().bytes.data(), queue.front().bytes.size()))
                return;
            queue.pop_front();
        }
    }
}

// ssh's ProxyCommand: standard input and output to host:port, both ways delayed.
int relay(int delayMs, const char* host, const char* port)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host, port, &hints, &found) != 0 || !found)
        return 1;
    const int sock = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    if (sock < 0 || ::connect(sock, found->ai_addr, found->ai_addrlen) != 0)
        return 1;
    ::freeaddrinfo(found);
    // The relay's own delay is the only one: no waiting for small writes to grow.
    const int on = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const std::chrono::milliseconds delay(delayMs);
    std::thread up([&] {
        pump(STDIN_FILENO, sock, delay);
        ::shutdown(sock, SHUT_WR);
    });
    pump(sock, STDOUT_FILENO, delay);
    ::close(STDOUT_FILENO);
    up.join();
    ::close(sock);
    return 0;
}

// --- the main thread's busy time ------------------------------------------------------------

// Adds up the time the main thread spends handling events (outermost deliveries only) while
// `counting` is set.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool counting = false;
    Steady::duration busy{};

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!counting || QThread::currentThread() != thread() || depth_ > 0) {
            ++depth_;
            const bool handled = QApplication::notify(receiver, event);
            --depth_;
            return handled;
        }
        ++depth_;
        const auto start = Steady::now();
        const bool handled = QApplication::notify(receiver, event);
        busy += Steady::now() - start;
        --depth_;
        return handled;
    }

private:
    static thread_local int depth_;
};

thread_local int TimedApplication::depth_ = 0;

struct Series {
    std::vector<double> total;    // upload() to idle
    std::vector<double> busy;     // main thread, upload() to the toast on screen
    std::vector<double> toast;    // idle to the toast on screen
    std::vector<double> writes;   // state.json writes per upload
};

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--relay") == 0)
        return argc == 5 ? relay(std::atoi(argv[2]), argv[3], argv[4]) : 2;

    const QString parent = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QDir::tempPath();
    QTemporaryDir dir(parent + QStringLiteral("/yendar-bench-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a folder in %s\n", qPrintable(parent));
        return 1;
    }
    const QString data = dir.filePath(QStringLiteral("data"));
    ::setenv("YENDAR_DATA", QFile::encodeName(data).constData(), 1);
    Log::open(TestEnv::layout().logFile());
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The offscreen toast's notices ("does not support raise()") would drown the figures.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    TimedApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const int delayMs = argc > 2 ? std::max(0, std::atoi(argv[2])) : 15;
    const QString loadAtStart = loadAverage();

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
    QString error = UploaderSshdKit::writeProgramSide(TestEnv::layout(), fixtures, {}, &publicLine);
    QList<Server> servers;
    for (int i = 0; i < serverCount && error.isEmpty(); ++i) {
        Server server;
        error = UploaderSshdKit::installReceiver(*sshds[i], QStringLiteral(YENDAR_SOURCE_DIR), publicLine,
                                                 QStringLiteral("S%1").arg(i + 1), server);
        servers.append(server);
    }
    if (error.isEmpty())
        error = UploaderSshdKit::writeProgramSide(TestEnv::layout(), fixtures, servers, nullptr);
    if (error.isEmpty() && !Paths::controlPathPrefix(TestEnv::layout()))
        error = QStringLiteral("control folder not private: no shared connections");
    if (!error.isEmpty()) {
        std::fprintf(stderr, "set-up: %s\n", qPrintable(error));
        return 1;
    }

    {
        StateStore seed{Store(DataLayout(data))};
        seed.save(servers);
    }
    StateStore state{Store(DataLayout(data))};
    const QDateTime now = QDateTime::currentDateTime();
    Sequencer sequencer(Store(DataLayout(data)), now);
    ShotStore shots(state, sequencer, now);
    ServerRegistry registry(state, Clock::system(),
                            SystemRegistryFlow::forAccount(TestEnv::localSystem(), state.store().layout()));
    const FakeCompositor compositor;
    ToastWindow flash(compositor);
    Uploader uploader(shots, registry, Clock::system(),
                      std::make_shared<UploaderReceiverTransport>(DataLayout(data).sshConfig()));
    QObject::connect(&uploader, &Uploader::announced, &flash, &ToastWindow::showFile);

    // One 2 MB shot: noise does not compress, so the PNG stays about its raw size.
    const ShotStore::Handled handled = shots.handle(TestImages::noise(QSize(836, 836), 7), Settings(), true, Moment{now, 0});
    if (handled.kind != ShotStore::Handled::Kind::saved) {
        std::fprintf(stderr, "capture refused: %s\n", qPrintable(handled.reason));
        return 1;
    }
    const QString name = handled.name;
    const QString shotPath = shots.shotNamed(name)->localPath;
    const qint64 bytes = QFileInfo(shotPath).size();

    auto setTargets = [&](int count) {
        for (int i = 0; i < serverCount; ++i) {
            if (registry.servers()[i].enabled != (i < count))
                registry.setEnabled(servers[i].id, i < count);
        }
    };
    UploaderTestKit::StateWrites writes(data);
    auto uploadOnce = [&](int count, Series* series) {
        setTargets(count);
        // The last toast away, and every event of the set-up handled, before the clock starts.
        flash.show(QImage(), QString());
        app.processEvents();
        writes.take();
        QEventLoop loop;
        QObject::connect(&uploader, &Uploader::idle, &loop, &QEventLoop::quit);
        app.busy = {};
        app.counting = true;
        const auto start = Steady::now();
        uploader.upload(name, false);
        app.busy += Steady::now() - start;
        if (!uploader.isIdle())
            loop.exec();
        const auto idle = Steady::now();
        while (childNamed<ToastCard>(flash.panel(), "toastCard")->line().isEmpty())
            app.processEvents(QEventLoop::WaitForMoreEvents);
        const auto shown = Steady::now();
        app.counting = false;
        const std::optional<Shot> shot = shots.shotNamed(name);
        for (int i = 0; i < count; ++i) {
            const auto it = shot->uploads.constFind(servers[i].idText());
            if (it == shot->uploads.constEnd() || it->state != Upload::State::done) {
                std::fprintf(stderr, "upload to %s failed: %s\n", qPrintable(servers[i].name),
                             qPrintable(it == shot->uploads.constEnd() ? QString() : it->error.value_or(QString())));
                std::exit(1);
            }
        }
        if (series) {
            series->total.push_back(ms(idle - start));
            series->busy.push_back(ms(app.busy));
            series->toast.push_back(ms(shown - idle));
            series->writes.push_back(writes.take());
        }
    };

    const QByteArray image = [&] {
        QFile file(shotPath);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    UploaderReceiverTransport raw(DataLayout(data).sshConfig());
    // `thenWrite`: followed by one state.json write, as the rule that a done record is on disk
    // before anyone hears of it asks of any uploader.
    auto rawPuts = [&](int count, bool thenWrite = false) {
        const auto start = Steady::now();
        std::vector<std::thread> threads;
        std::atomic<bool> ok = true;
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
        if (thenWrite)
            state.save(state.state().servers);
        return ms(Steady::now() - start);
    };

    struct Figures {
        Series one;
        Series four;
        std::vector<double> rawOne;
        std::vector<double> rawFour;
        std::vector<double> rawOneWritten;
        std::vector<double> rawFourWritten;
    };
    // The four kinds of run take turns, so that a change in the machine's load weighs on all.
    auto measure = [&] {
        // Warm-up: every shared connection up.
        uploadOnce(serverCount, nullptr);
        uploadOnce(1, nullptr);
        rawPuts(serverCount);
        Figures f;
        for (int i = 0; i < runs; ++i) {
            uploadOnce(1, &f.one);
            uploadOnce(serverCount, &f.four);
            f.rawOne.push_back(rawPuts(1));
            f.rawFour.push_back(rawPuts(serverCount));
            f.rawOneWritten.push_back(rawPuts(1, true));
            f.rawFourWritten.push_back(rawPuts(serverCount, true));
        }
        return f;
    };
    auto closeShared = [&] {
        for (const Server& server : servers)
            raw.closeSharedConnection(server);
    };

    const Figures direct = measure();

    // The same servers behind the relay: a new ssh_config, new shared connections.
    closeShared();
    {
        const QString config = data + QStringLiteral("/ssh_config");
        QFile file(config);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read ssh_config\n");
            return 1;
        }
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        file.close();
        const QString program = QCoreApplication::applicationFilePath();
        if (program.contains(QRegularExpression(QStringLiteral("[^A-Za-z0-9/._+-]")))) {
            std::fprintf(stderr, "the program's path needs quoting: %s\n", qPrintable(program));
            return 1;
        }
        QStringList out;
        for (const QString& line : lines) {
            out.append(line);
            if (line.startsWith(QStringLiteral("Host ")))
                out.append(QStringLiteral("  ProxyCommand %1 --relay %2 %h %p").arg(program).arg(delayMs));
        }
        QFile::remove(config);
        if (!file.open(QIODevice::WriteOnly) || file.write(out.join(QLatin1Char('\n')).toUtf8()) < 0) {
            std::fprintf(stderr, "cannot write ssh_config\n");
            return 1;
        }
        file.close();
    }
    const Figures delayed = measure();
    closeShared();

    // What the uploader's own steps cost, one at a time.
    std::vector<double> saveTimes, readTimes, decodeTimes, lookupTimes;
    for (int i = 0; i < 50; ++i) {
        auto start = Steady::now();
        state.save(state.state().servers);
        saveTimes.push_back(ms(Steady::now() - start));
        start = Steady::now();
        QFile file(shotPath);
        file.open(QIODevice::ReadOnly);
        const QByteArray read = file.readAll();
        readTimes.push_back(ms(Steady::now() - start));
        start = Steady::now();
        int found = 0;
        for (int j = 0; j < 1000; ++j)
            found += shots.shotNamed(name) ? 1 : 0;
        lookupTimes.push_back(ms(Steady::now() - start) * 1000.0 / found);
        if (i < 15) {
            start = Steady::now();
            const QImage decoded = ImageStore::decode(read);
            decodeTimes.push_back(ms(Steady::now() - start));
        }
    }

    std::printf("load average at start: %s\n", qPrintable(loadAtStart));
    std::printf("data directory in %s\n", qPrintable(parent));
    std::printf("shot %.2f MB, %d runs each, medians in ms\n", bytes / 1048576.0, runs);
    bool met = true;
    auto table = [&](const char* title, const Figures& f, double fanOutGoal) {
        const double one = median(f.one.total), four = median(f.four.total);
        const double rawOne = median(f.rawOne), rawFour = median(f.rawFour);
        const double writtenOne = median(f.rawOneWritten), writtenFour = median(f.rawFourWritten);
        std::printf("\n%s\n", title);
        std::printf("  %-20s %9s %9s %7s %11s %7s\n", "", "uploader", "raw puts", "ratio", "+ 1 write", "ratio");
        std::printf("  %-20s %9.1f %9.1f %6.2fx %11.1f %6.2fx\n", "1 server", one, rawOne, one / rawOne, writtenOne,
                    one / writtenOne);
        std::printf("  %-20s %9.1f %9.1f %6.2fx %11.1f %6.2fx\n", "4 servers at once", four, rawFour, four / rawFour,
                    writtenFour, four / writtenFour);
        std::printf("  %-20s %8.2fx %8.2fx\n", "4 servers / 1", four / one, rawFour / rawOne);
        std::printf("  main thread busy per upload: %.1f ms (1 server), %.1f ms (4); toast on screen %.1f ms after"
                    " the last reply (off the main thread)\n",
                    median(f.one.busy), median(f.four.busy), median(f.four.toast));
        std::printf("  state.json writes per upload: %.1f (1 server), %.1f (4)\n", median(f.one.writes),
                    median(f.four.writes));
        const bool ok = one / rawOne <= 1.1 && four / rawFour <= 1.1 && four / one <= fanOutGoal;
        std::printf("  goals (uploader <= 1.1x raw puts, 4 servers <= %.1fx 1): %s\n", fanOutGoal, ok ? "met" : "NOT met");
        met = met && ok;
        const bool beyondWrite = one / writtenOne <= 1.1 && four / writtenFour <= 1.1;
        std::printf("  the uploader against raw puts + the one state.json write a done record needs: <= 1.1x %s\n",
                    beyondWrite ? "met" : "NOT met");
    };
    table("direct links (127.0.0.1)", direct, 1.3);
    table(qPrintable(QStringLiteral("links through the relay, %1 ms each way").arg(delayMs)), delayed, 1.1);
    std::printf("\none step at a time: state.json write %.2f ms, reading the shot's file %.2f ms, decoding the toast's"
                " picture %.2f ms, lookup by number %.2f us\n",
                median(saveTimes), median(readTimes), median(decodeTimes), median(lookupTimes));
    std::printf("load average at end: %s\n", qPrintable(loadAverage()));
    std::printf("all goals: %s\n", met ? "met" : "NOT met");
    return 0;
}
