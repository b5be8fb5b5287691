#pragma once

#include "Core/CancelToken.h"
#include "Storage/Server.h"
#include "Transfer/ReceiverClient.h"
#include "Transfer/ReceiverSession.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// The uploader's puts over receiver serves: a put takes a serve of its server that waits
// (or opens one), and gives it back for the next put once it answered. A receiver that does
// not serve yet (installed by an older program) gets each put alone, as ReceiverClient sends
// it, and is asked again after a while. A serve that lay idle ends at the receiver's end after
// two minutes; one found ended is dropped. Thread-safe: any number of puts at once, each on
// its own serve.
class ReceiverSessions {
public:
    using Clock = ChildSession::Clock;

    // How long a receiver that refused a serve gets its puts alone before it is asked again.
    static constexpr std::chrono::minutes askAgainAfter{10};
    // Serves kept waiting per server; more are closed.
    static constexpr int idlePerServer = 2;

    // configPath: the generated ssh_config (DataLayout::sshConfig).
    explicit ReceiverSessions(QString configPath, ChildProcess runner = ChildProcess::ssh());
    ~ReceiverSessions();
    ReceiverSessions(const ReceiverSessions&) = delete;
    ReceiverSessions& operator=(const ReceiverSessions&) = delete;

    // Nothing on success.
    std::optional<ReceiverFailure> put(const Server& server, const QString& name, const QByteArray& data, double timeout,
                                       const CancelToken& cancel = {});
    // Ends the server's waiting serves (before its shared connection goes).
    void close(const Server& server);

    const ReceiverClient& client() const { return client_; }

private:
    // Serves are kept apart by everything that decides where their channel leads.
    static QString keyOf(const Server& server);

    std::unique_ptr<ReceiverSession> take(const QString& key);
    void giveBack(const QString& key, std::unique_ptr<ReceiverSession> session);

    QString configPath_;
    ChildProcess runner_;
    ReceiverClient client_;
    std::mutex mutex_;
    std::map<QString, std::vector<std::unique_ptr<ReceiverSession>>> idle_;
    std::map<QString, Clock::time_point> aloneUntil_;
};
