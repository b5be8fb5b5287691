// Upload timings against a private sshd on 127.0.0.1 with the receiver installed behind the
// program key: our put of 200 KB, 2 MB and 10 MB, warm (shared connection up) and cold (a
// new connection each time), 20 runs each, medians. References in the same run: the warm
// floor `ssh -S <socket> host 'cat > f'` and a cold `scp`. Goals: warm put at most 1.3x the
// warm cat floor; cold put no slower than scp. Needs root (the fixture makes an account).
//
//   build/bench_upload [runs]
#include "Storage/Paths.h"
#include "Transfer/ReceiverClient.h"
#include "Transfer/SSHConfig.h"
#include "Transfer/SSHKey.h"
#include "Transfer/SSHRunner.h"
#include "fixtures/SshdServer.h"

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
#include <pwd.h>
#include <sys/stat.h>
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

// Median milliseconds of `runs` calls of `step`, each preceded by the untimed `before`.
double medianMs(int runs, const std::function<bool(int)>& step, const std::function<void()>& before = {})
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        if (before)
            before();
        const auto start = Clock::now();
        if (!step(i)) {
            std::fprintf(stderr, "run %d failed\n", i);
            std::exit(1);
        }
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return runs % 2 ? times[runs / 2] : (times[runs / 2 - 1] + times[runs / 2]) / 2;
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
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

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
    const QString base = sshd.home() + QStringLiteral("/yendar");
    const QString receiver = base + QStringLiteral("/yendar-receiver");
    const passwd* account = ::getpwnam(sshd.user().toLocal8Bit().constData());
    QDir().mkpath(base + QStringLiteral("/shots"));
    QFile::copy(QStringLiteral(YENDAR_SOURCE_DIR "/resources/yendar-receiver"), receiver);
    for (const QString& path : {base, base + QStringLiteral("/shots"), receiver}) {
        if (::chown(QFile::encodeName(path).constData(), account->pw_uid, account->pw_gid) != 0)
            return fail("chown") ? 0 : 1;
        ::chmod(QFile::encodeName(path).constData(), 0700);
    }
    sshd.writeAuthorizedKeys("restrict,command=\"" + QFile::encodeName(receiver) + ' ' + QFile::encodeName(base) + "\" "
                             + key.publicLine.toUtf8() + '\n' + sshd.ownPublicLine().toUtf8() + '\n');

    Server server;
    server.host = sshd.host();
    server.port = sshd.port();
    server.user = sshd.user();
    const QString config = data + QStringLiteral("/ssh_config");
    if (const auto error = SSHConfig::write({server}, config))
        return fail("ssh_config", *error) ? 0 : 1;
    if (!Paths::controlDirectoryIsSafe())
        return fail("control folder not private: no warm runs possible") ? 0 : 1;

    const ReceiverClient client(config);
    const SSHRunner ssh;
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
            const auto failure = client.put(server, name(i), image, 90);
            return !failure || fail("put", failure->message);
        };
        auto cat = [&](int) {
            const CommandResult r = ssh.run(floorArgs + QStringList{QStringLiteral("cat > bench.bin")}, image, 90);
            return r.status == 0 || fail("cat", r.stdErr);
        };
        auto scp = [&](int) {
            const CommandResult r = SSHRunner(QStringLiteral("/usr/bin/scp"))
                                        .run(scpBase + QStringList{file, sshd.user() + QStringLiteral("@127.0.0.1:bench.bin")},
                                             std::nullopt, 90);
            return r.status == 0 || fail("scp", r.stdErr);
        };
        auto closeShared = [&] { client.closeSharedConnection(server); };

        put(0); // the shared connection is up from here on
        cat(0);
        const double putWarm = medianMs(runs, put);
        const double catWarm = medianMs(runs, cat);
        const double putCold = medianMs(runs, put, closeShared);
        const double scpCold = medianMs(runs, scp);
        closeShared();
        const double warmRatio = putWarm / catWarm;
        const double coldRatio = putCold / scpCold;
        goalsMet = goalsMet && warmRatio <= 1.3 && coldRatio <= 1.0;
        std::printf("%-8s %10.1f %10.1f %6.2fx %10.1f %10.1f %6.2fx\n",
                    qPrintable(size >= 1024 * 1024 ? QStringLiteral("%1 MB").arg(size / (1024 * 1024))
                                                   : QStringLiteral("%1 KB").arg(size / 1024)),
                    putWarm, catWarm, warmRatio, putCold, scpCold, coldRatio);
    }
    SSHRunner().run({QStringLiteral("-S"), socket, QStringLiteral("-O"), QStringLiteral("exit"), QStringLiteral("x")},
                    std::nullopt, 10);
    std::printf("goals (warm <= 1.3x cat, cold <= 1.0x scp): %s\n", goalsMet ? "met" : "NOT met");
    return 0;
}
