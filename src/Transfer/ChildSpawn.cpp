/*
 * Starts a child through posix_spawn, with its arguments, environment, descriptors, session and
 * signal state all laid down before the call. start() copies the strings into byte arrays, takes
 * pointers to them, and fills the file actions and attributes that the child applies before it
 * runs the program. ignoreSigpipe() changes this process's own handling of SIGPIPE, which start()
 * sets back to the default in the child.
 */
#include "Transfer/ChildSpawn.h"

#include <QByteArray>
#include <QFile>

#include <csignal>
#include <cstring>
#include <mutex>
#include <spawn.h>
#include <vector>

extern char** environ;

namespace {

std::vector<QByteArray> childEnvironment()
{
    std::vector<QByteArray> env;
    for (char** e = environ; e && *e; ++e) {
        const QByteArray entry(*e);
        // Inherited values are dropped, not just followed by ours: with two LC_ALL entries it
        // would be up to the child which one counts.
        if (entry.startsWith("LC_ALL=") || entry.startsWith("SSH_ASKPASS_REQUIRE="))
            continue;
        env.push_back(entry);
    }
    env.emplace_back("LC_ALL=C");
    env.emplace_back("SSH_ASKPASS_REQUIRE=never");
    return env;
}

// The pointers lead into `store`, which must stay alive and unchanged until the spawn is over. The
// closing null ends the list, as exec expects.
std::vector<char*> pointers(std::vector<QByteArray>& store)
{
    std::vector<char*> list;
    for (QByteArray& entry : store)
        list.push_back(entry.data());
    list.push_back(nullptr);
    return list;
}

} // namespace

namespace ChildSpawn {

Started start(const QString& executable, const QStringList& arguments, int in, int out, int err)
{
    const QByteArray path = QFile::encodeName(executable);
    // The path is also the child's argv[0].
    std::vector<QByteArray> argStore{path};
    for (const QString& a : arguments)
        argStore.push_back(a.toUtf8());
    std::vector<QByteArray> envStore = childEnvironment();
    const std::vector<char*> argv = pointers(argStore);
    const std::vector<char*> envp = pointers(envStore);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the order they are added: the pipe ends must be copied to 0, 1 and 2
    // before everything from 3 up is closed.
    posix_spawn_file_actions_adddup2(&actions, in, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    // Whatever else this process holds open (other runs' pipes included) stays here.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // An ignored signal stays ignored across exec, so the child would otherwise inherit our
    // SIG_IGN for SIGPIPE. The empty mask does the same for signals blocked in the calling thread.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGHUP);
    sigset_t empty;
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &empty);
    // The two signal sets above take effect only with their flags.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    Started started;
    // The error is returned, not put in errno. PATH is not searched, so a bare name is looked for
    // in the current directory.
    started.error = ::posix_spawn(&started.pid, path.constData(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (started.error != 0)
        started.pid = -1;
    return started;
}

QString launchFailure(const QString& executable, int error)
{
    return QStringLiteral("无法启动 ") + executable + QStringLiteral("：") + QString::fromLocal8Bit(std::strerror(error));
}

void ignoreSigpipe()
{
    static std::once_flag once;
    // The handling belongs to the whole process, so one call serves the runs of all threads.
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

} // namespace ChildSpawn
