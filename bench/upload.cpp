// Upload timings against a private sshd on 127.0.0.1 with the receiver installed behind the
// program key: our put of 200 KB, 2 MB and 10 MB, warm (shared connection up) and cold (a
// new connection each time), 20 runs each, medians. References in the same run: the warm
// floor `ssh -S <socket> host 'cat > f'` and a cold `scp`. Goals: warm put at most 1.3x the
// warm cat floor; cold put no slower than scp. Needs root (the fixture makes an account).
// A put and its reference take turns run by run, and each writes a new file, so that both
// meet the same load and the same file-system work.
//
//   build/bench_upload [runs] [detail]
//
// "detail" adds a breakdown of the cold case per size.
#include "Storage/Paths.h"
#include "Transfer/ReceiverClient.h"
#include "Transfer/ReceiverProtocol.h"
#include "Transfer/ReceiverSessions.h"
#include "Transfer/SSHConfig.h"
#include "Transfer/SSHKey.h"
#include "Transfer/ChildProcess.h"
#include "fixtures/SshdServer.h"
#include "Storage/Log.h"
#include "fixtures/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

QByteArray randomPng(int size)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator generator(11);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    bytes.replace(0, 8, QByteArray("\x89PNG\r\n\x1a\n", 8));
    return bytes;
}

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    const size_t n = times.size();
    return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

struct Step {
    std::function<bool(int)> run;
    std::function<void(int)> before; // untimed
};

// Median milliseconds of `runs` calls of each step. The steps take turns, so that a change
// in the machine's load during the series weighs on all of them alike.
std::vector<double> interleavedMedians(int runs, const std::vector<Step>& steps)
{
    std::vector<std::vector<double>> times(steps.size());
    for (int i = 0; i < runs; ++i) {
        for (size_t s = 0; s < steps.size(); ++s) {
            if (steps[s].before)
                steps[s].before(i);
            const auto start = Clock::now();
            if (!steps[s].run(i)) {
                std::fprintf(stderr, "run %d of step %zu failed\n", i, s);
                std::exit(1);
            }
            times[s].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
    }
    std::vector<double> medians;
    for (auto& t : times)
        medians.push_back(median(std::move(t)));
    return medians;
}

bool fail(const char* what, const QString& detail = {})
{
    std::fprintf(stderr, "%s %s\n", what, qPrintable(detail));
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/yendar-bench-XXXXXX"));
    const QString data = dir.filePath(QStringLiteral("data"));
    ::setenv("YENDAR_DATA", QFile::encodeName(data).constData(), 1);
    Log::open(TestEnv::layout().logFile());
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const bool detail = argc > 2 && QByteArray(argv[2]) == "detail";

    SshdServer sshd;
    if (!sshd.start()) {
        std::fprintf(stderr, "sshd fixture: %s%s\n", qPrintable(sshd.skipReason()), qPrintable(sshd.error()));
        return 2;
    }

    // The program side: key, known hosts, configuration.
    Paths::ensure(data);
    const SSHKey::EnsureResult key = SSHKey::ensure(data + QStringLiteral("/id_ed25519"), QStringLiteral("yendar@bench"));
    QFile known(data + QStringLiteral("/known_hosts"));
    known.open(QIODevice::WriteOnly);
    known.write((sshd.knownHostsLine() + QLatin1Char('\n')).toUtf8());
    known.close();

    // The server side as the install script leaves it, plus the user's own unrestricted key
    // for the references.
    const QString base = sshd.receiverBase();
    QByteArray keyLine;
    if (const QString error = sshd.installReceiver(QStringLiteral(YENDAR_SOURCE_DIR), key.publicLine.toUtf8(), &keyLine);
        !error.isEmpty())
        return fail("receiver", error) ? 0 : 1;
    sshd.writeAuthorizedKeys(keyLine + '\n' + sshd.ownPublicLine().toUtf8() + '\n');

    Server server;
    server.host = sshd.host();
    server.port = sshd.port();
    server.user = sshd.user();
    const QString config = TestEnv::layout().sshConfig();
    if (const auto error = SSHConfig::write({server}, TestEnv::layout()))
        return fail("ssh_config", *error) ? 0 : 1;
    if (!Paths::controlPathPrefix(TestEnv::layout()))
        return fail("control folder not private: no warm runs possible") ? 0 : 1;

    const ReceiverClient client(config);
    // The uploader's puts: over the receiver's serves.
    ReceiverSessions sessions(config);
    const ChildProcess ssh = ChildProcess::ssh();
    const QString socket = dir.filePath(QStringLiteral("floor.sock"));
    QStringList floorArgs = sshd.sshArguments();
    floorArgs.replaceInStrings(QStringLiteral("ControlPath=none"), QStringLiteral("ControlPath=") + socket);
    floorArgs.prepend(QStringLiteral("ControlPersist=10m"));
    floorArgs.prepend(QStringLiteral("-o"));
    floorArgs.prepend(QStringLiteral("ControlMaster=auto"));
    floorArgs.prepend(QStringLiteral("-o"));
    const QStringList scpBase{QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("/dev/null"), QStringLiteral("-i"),
                              sshd.ownKeyFile(), QStringLiteral("-o"), QStringLiteral("IdentitiesOnly=yes"),
                              QStringLiteral("-o"), QStringLiteral("BatchMode=yes"), QStringLiteral("-o"),
                              QStringLiteral("UserKnownHostsFile=") + sshd.knownHostsFile(), QStringLiteral("-o"),
                              QStringLiteral("ControlPath=none"), QStringLiteral("-P"), QString::number(sshd.port())};

    std::printf("%d runs each, medians in ms\n", runs);
    std::printf("%-8s %10s %10s %7s %10s %10s %7s\n", "size", "put warm", "cat warm", "ratio", "put cold", "scp cold",
                "ratio");
    bool goalsMet = true;
    for (const int size : {200 * 1024, 2 * 1024 * 1024, 10 * 1024 * 1024}) {
        const QByteArray image = randomPng(size);
        const QString file = dir.filePath(QStringLiteral("payload.png"));
        QFile payload(file);
        payload.open(QIODevice::WriteOnly | QIODevice::Truncate);
        payload.write(image);
        payload.close();
        auto name = [](int i) { return QStringLiteral("20261217-101010-%1.png").arg(i + 1); };
        auto put = [&](int i) {
            const auto failure = sessions.put(server, name(i), image, 90);
            return !failure || fail("put", failure->message);
        };
        auto cat = [&](int) {
            const CommandResult r = ssh.run(floorArgs + QStringList{QStringLiteral("cat > bench.bin")}, image, 90);
            return r.status == 0 || fail("cat", r.stdErr);
        };
        auto scp = [&](int) {
            const CommandResult r = ChildProcess(QStringLiteral("/usr/bin/scp"))
                                        .run(scpBase + QStringList{file, sshd.user() + QStringLiteral("@127.0.0.1:bench.bin")},
                                             std::nullopt, 90);
            return r.status == 0 || fail("scp", r.stdErr);
        };
        auto closeShared = [&] {
            sessions.close(server);
            client.closeSharedConnection(server);
        };
        // Breakdown of the cold case: no shared connection at all.
        auto catCold = [&](int) {
            const CommandResult r = ssh.run(sshd.sshArguments() + QStringList{QStringLiteral("cat > bench.bin")}, image, 90);
            return r.status == 0 || fail("cat", r.stdErr);
        };
        auto putFresh = [&](int i) {
            QStringList arguments = SSHConfig::arguments(server, ReceiverProtocol::putCommand(name(i), size), config);
            arguments.insert(2, QStringLiteral("ControlPath=none"));
            arguments.insert(2, QStringLiteral("-o"));
            const CommandResult r = ssh.run(arguments, image, 90);
            return r.stdOut.startsWith(QStringLiteral("ok")) || fail("put", r.stdErr);
        };
        auto scpLegacy = [&](int) {
            const CommandResult r = ChildProcess(QStringLiteral("/usr/bin/scp"))
                                        .run(scpBase + QStringList{QStringLiteral("-O"), file,
                                                                   sshd.user() + QStringLiteral("@127.0.0.1:bench.bin")},
                                             std::nullopt, 90);
            return r.status == 0 || fail("scp", r.stdErr);
        };

        put(0); // the shared connection is up from here on
        cat(0);
        // Every timed step writes a new file: what was there is removed beforehand, untimed.
        const QString shots = base + QStringLiteral("/shots/");
        const QString floorFile = sshd.home() + QStringLiteral("/bench.bin");
        auto clearShot = [&](int i) { QFile::remove(shots + name(i)); };
        auto clearFloor = [&](int) { QFile::remove(floorFile); };
        auto clearShotCold = [&](int i) {
            clearShot(i);
            closeShared();
        };

        const std::vector<double> warm = interleavedMedians(runs, {{put, clearShot}, {cat, clearFloor}});
        closeShared();
        const std::vector<double> cold = interleavedMedians(runs, {{put, clearShotCold}, {scp, clearFloor}});
        closeShared();
        const double putWarm = warm[0], catWarm = warm[1], putCold = cold[0], scpCold = cold[1];
        if (detail) {
            // What the runner adds: the warm floor from our runner (bytes through a pipe)
            // against the same ssh started by a shell that reads the payload file.
            QStringList quoted;
            for (const QString& a : floorArgs + QStringList{QStringLiteral("cat > bench.bin")})
                quoted << QLatin1Char('\'') + a + QLatin1Char('\'');
            const QString line = QStringLiteral("exec /usr/bin/ssh ") + quoted.join(QLatin1Char(' ')) + QStringLiteral(" <")
                + file;
            auto catShell = [&](int) {
                const CommandResult r = ChildProcess(QStringLiteral("/bin/sh")).run({QStringLiteral("-c"), line}, std::nullopt, 90);
                return r.status == 0 || fail("cat", r.stdErr);
            };
            auto shellAlone = [&](int) {
                return ChildProcess(QStringLiteral("/bin/sh")).run({QStringLiteral("-c"), QStringLiteral(":")}, std::nullopt, 90).status == 0;
            };
            const std::vector<double> w =
                interleavedMedians(runs, {{cat, clearFloor}, {catShell, clearFloor}, {shellAlone, {}}});
            std::printf("  warm cat: runner %.1f, shell %.1f (sh alone %.1f)\n", w[0], w[1], w[2]);
            // Where the cold time goes: plain connections without a shared master, and scp
            // over its old protocol (a program started through the login shell, as sftp-server
            // is on most servers; this sshd serves sftp in-process).
            const std::vector<double> d = interleavedMedians(
                runs, {{catCold, clearFloor}, {putFresh, clearShot}, {scpLegacy, clearFloor}});
            std::printf("  cold without a shared connection: cat %.1f, put %.1f; scp -O %.1f\n", d[0], d[1], d[2]);
        }
        const double warmRatio = putWarm / catWarm;
        const double coldRatio = putCold / scpCold;
        goalsMet = goalsMet && warmRatio <= 1.3 && coldRatio <= 1.0;
        std::printf("%-8s %10.1f %10.1f %6.2fx %10.1f %10.1f %6.2fx\n",
                    qPrintable(size >= 1024 * 1024 ? QStringLiteral("%1 MB").arg(size / (1024 * 1024))
                                                   : QStringLiteral("%1 KB").arg(size / 1024)),
                    putWarm, catWarm, warmRatio, putCold, scpCold, coldRatio);
    }
    ChildProcess::ssh().run({QStringLiteral("-S"), socket, QStringLiteral("-O"), QStringLiteral("exit"), QStringLiteral("x")},
                    std::nullopt, 10);
    std::printf("goals (warm <= 1.3x cat, cold <= 1.0x scp): %s\n", goalsMet ? "met" : "NOT met");
    return 0;
}
