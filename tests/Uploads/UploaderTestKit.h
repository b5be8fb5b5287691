#pragma once

// What the uploader tests share: a scripted receiver and a data directory with the real
// shot store and registry around an uploader, and what it announced to the toast.
#include "Capture/Sequencer.h"
#include "Capture/ShotStore.h"
#include "Servers/ServerRegistry.h"
#include "Servers/SystemRegistryFlow.h"
#include "Storage/Settings.h"
#include "Storage/StateStore.h"
#include "Uploads/Uploader.h"
#include "fixtures/ManualClock.h"
#include "fixtures/TestImages.h"

#include "fixtures/TestEnv.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QHash>
#include <QTemporaryDir>
#include <QUrl>
#include <QThread>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include <sys/inotify.h>
#include <unistd.h>

namespace UploaderTestKit {

// Runs the event loop until done() or the time limit; false on time-out.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = TestEnv::neverMs)
{
    return TestEnv::runEventsUntil(done, timeoutMs);
}

// A receiver whose answers are scripted per server name. Puts can be held at a gate, so a
// test can act while a transfer is under way. Every call is noted in `events`.
class ScriptedTransport : public UploaderTransport {
public:
    struct Put {
        QString server;
        QString name;
        QByteArray data;
    };

    // The next puts to `server` answer these, in order; after them, success.
    void script(const QString& server, QList<std::optional<Failure>> outcomes)
    {
        std::lock_guard lock(mutex_);
        outcomes_[server] += outcomes;
    }
    void scriptPurge(const QString& server, std::optional<Purged> answer)
    {
        std::lock_guard lock(mutex_);
        purges_[server] = answer;
    }
    // Puts wait at the gate until release().
    void hold()
    {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release()
    {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        gate_.notify_all();
    }
    QStringList events() const
    {
        std::lock_guard lock(mutex_);
        return events_;
    }
    QList<Put> puts() const
    {
        std::lock_guard lock(mutex_);
        return puts_;
    }
    int putCount() const { return int(puts().size()); }

    std::optional<QString> remotePath(const Server& server, const QString& name) const override
    {
        if (!server.setup.remoteDirAbsolute)
            return std::nullopt;
        return *server.setup.remoteDirAbsolute + QStringLiteral("/shots/") + name;
    }

    std::optional<Failure> put(const Server& server, const QString& name, const QByteArray& data, double) override
    {
        std::unique_lock lock(mutex_);
        events_.append(QStringLiteral("put ") + server.name);
        puts_.append({server.name, name, data});
        gate_.wait(lock, [this] { return !held_; });
        events_.append(QStringLiteral("put-end ") + server.name);
        QList<std::optional<Failure>>& queue = outcomes_[server.name];
        return queue.isEmpty() ? std::nullopt : queue.takeFirst();
    }
    std::optional<Failure> remove(const Server& server, const QString& name, double) override
    {
        std::lock_guard lock(mutex_);
        events_.append(QStringLiteral("remove ") + server.name + QLatin1Char(' ') + name);
        return std::nullopt;
    }
    std::optional<Purged> purge(const Server& server, int hours, qint64 maxBytes, double) override
    {
        std::lock_guard lock(mutex_);
        events_.append(QStringLiteral("purge %1 %2 %3").arg(server.name).arg(hours).arg(maxBytes));
        return purges_.value(server.name, std::nullopt);
    }
    void closeSharedConnection(const Server& server) override
    {
        std::lock_guard lock(mutex_);
        events_.append(QStringLiteral("close ") + server.name);
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable gate_;
    bool held_ = false;
    QHash<QString, QList<std::optional<Failure>>> outcomes_;
    QHash<QString, std::optional<Purged>> purges_;
    QStringList events_;
    QList<Put> puts_;
};

inline Server makeServer(const QString& name, bool enabled = true, bool keyInstalled = true)
{
    Server server;
    server.name = name;
    // A name outside the host rules (Chinese, say) gets its ACE form, as a loadable record must.
    server.host = QString::fromLatin1(QUrl::toAce(name.toLower() + QStringLiteral(".example")));
    server.matchKeywords = {server.host};
    server.enabled = enabled;
    server.setup.keyInstalled = keyInstalled;
    server.setup.remoteDirAbsolute = QStringLiteral("/home/u/yendar");
    return server;
}

// A data directory with the servers, the real stores, the toast and an uploader.
struct Env {
    QTemporaryDir dir;
    QString data = dir.path() + QStringLiteral("/data");
    std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
    QList<SSHSession> sessions;
    int sessionReads = 0;
    ManualClock clock{QDateTime::currentDateTimeUtc()};
    std::unique_ptr<StateStore> state;
    std::unique_ptr<Sequencer> sequencer;
    std::unique_ptr<ShotStore> shots;
    std::unique_ptr<ServerRegistry> registry;
    std::unique_ptr<Uploader> uploader;
    // The last announcement, as the toast would show it, and how many there were.
    QString announcedLine;
    int announcements = 0;

    explicit Env(const QList<Server>& servers, std::shared_ptr<UploaderTransport> channel = {})
    {
        {
            StateStore seed{Store(DataLayout(data))};
            seed.save(servers);
        }
        state = std::make_unique<StateStore>(Store(DataLayout(data)));
        sequencer = std::make_unique<Sequencer>(Store(DataLayout(data)), clock.now());
        shots = std::make_unique<ShotStore>(*state, *sequencer, clock.now());
        registry = std::make_unique<ServerRegistry>(
            *state, clock, SystemRegistryFlow::forAccount(TestEnv::localSystem(), state->store().layout()));
        uploader = std::make_unique<Uploader>(*shots, *registry, clock,
                                              channel ? channel : std::shared_ptr<UploaderTransport>(transport),
                                              [this] {
                                                  ++sessionReads;
                                                  return sessions;
                                              });
        QObject::connect(uploader.get(), &Uploader::announced, uploader.get(),
                         [this](const QString&, const QString& line) {
                             announcedLine = line;
                             ++announcements;
                         });
    }
    ~Env()
    {
        transport->release();
        if (uploader)
            waitUntil([this] { return uploader->isIdle(); });
    }

    // Captures an image as the clipboard watcher would hand it over; the number, or 0.
    ShotStore::Handled capture(const QImage& image, qint64 secondsLater = 2)
    {
        clock.advance(secondsLater * 1000);
        return shots->handle(image, Settings(), true, clock.moment());
    }
    int captureNew(int variant = 0)
    {
        const ShotStore::Handled handled = capture(TestImages::uiLike(QSize(320, 200), variant));
        return handled.kind == ShotStore::Handled::Kind::saved ? handled.n : 0;
    }
    // The newest shot with the number (the tests' shots are all of one day).
    Shot shot(int n) const
    {
        const QList<Shot>& all = shots->shots();
        for (qsizetype i = all.size() - 1; i >= 0; --i)
            if (all[i].n == n)
                return all[i];
        return Shot();
    }
    // The file name of the newest shot with the number, by which the store and the uploader act.
    QString name(int n) const { return shot(n).name; }
    std::optional<Upload> record(int n, const Server& server) const
    {
        const Shot s = shot(n);
        const auto it = s.uploads.constFind(server.idText());
        return it == s.uploads.constEnd() ? std::nullopt : std::optional<Upload>(*it);
    }
    QString toast() const { return announcedLine; }
    // The record as state.json on disk holds it (the newest shot with the number).
    std::optional<Upload> recordOnDisk(int n, const Server& server) const
    {
        const std::optional<QJsonObject> object = Store(DataLayout(data)).readObject(DataLayout(data).stateFile());
        if (!object)
            return std::nullopt;
        const StateFile file = StateFile::fromJson(*object);
        for (qsizetype i = file.shots.size() - 1; i >= 0; --i) {
            if (file.shots[i].n != n)
                continue;
            const auto it = file.shots[i].uploads.constFind(server.idText());
            return it == file.shots[i].uploads.constEnd() ? std::nullopt : std::optional<Upload>(*it);
        }
        return std::nullopt;
    }
    bool idle() { return waitUntil([this] { return uploader->isIdle(); }); }
};

// Counts the times state.json was replaced in a folder (the atomic write's rename).
class StateWrites {
public:
    explicit StateWrites(const QString& folder)
    {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // The temporary file's close comes between two renames: the kernel would merge two
        // renames in a row into one event.
        ::inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_CLOSE_WRITE | IN_MOVED_TO);
    }
    ~StateWrites() { ::close(fd_); }
    StateWrites(const StateWrites&) = delete;
    StateWrites& operator=(const StateWrites&) = delete;
    // The writes since the last call.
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

// The states one shot's record for one server passes through, as the shot store publishes them.
class RecordTrail {
public:
    RecordTrail(const Env& env, int n, const Server& server)
    {
        QObject::connect(env.shots.get(), &ShotStore::shotsChanged, &context_, [this, &env, n, server] {
            const std::optional<Upload> now = env.record(n, server);
            if (now && (records.isEmpty() || records.last() != *now))
                records.append(*now);
        });
    }
    QStringList states() const
    {
        QStringList out;
        for (const Upload& u : records)
            out.append(Upload::stateText(u.state));
        return out;
    }
    QList<Upload> records;

private:
    QObject context_; // ends the connection with the trail
};

} // namespace UploaderTestKit
