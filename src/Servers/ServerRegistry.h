#pragma once

#include "Servers/ConnectOutcome.h"
#include "Servers/ConnectStage.h"
#include "Transfer/PasswordLoginSecret.h"
#include "Servers/RegistryFlow.h"
#include "Servers/RemoveResult.h"
#include "Core/ServerAddress.h"
#include "Storage/Server.h"
#include "Core/CancelToken.h"

#include <QtGlobal>

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class Clock;
class StateStore;

// The one live list of servers: the records in display order (kept in step with state.json)
// and the live connection state of each. Main thread only; the
// signals tell views that a published field changed. Readers get copies of the records.
class ServerRegistry : public QObject {
    Q_OBJECT
public:
    // A server's live connection state. Never stored.
    class Status {
    public:
        struct Unknown {
            bool operator==(const Unknown&) const = default;
        };
        struct Connecting {
            qint64 since = 0; // Clock::elapsedMs() when the connect started
            ConnectFlow::Stage stage = ConnectFlow::Stage::probing;
            bool operator==(const Connecting&) const = default;
        };
        struct Connected {
            QString user;
            std::optional<QString> hostname; // the server's own name from the last probe
            // The last upload to it failed, with this reason; cleared by the next success or
            // connect.
            std::optional<QString> uploadFailure;
            bool operator==(const Connected&) const = default;
        };
        struct Failed {
            QString message;
            bool needsCredentials = false; // the card offers the login-name and password form
            bool operator==(const Failed&) const = default;
        };
        using Value = std::variant<Connecting, Connected, Failed, Unknown>;

        Status() : value_(Unknown{}) {}
        Status(Value value) : value_(std::move(value)) {}

        static Status connecting(qint64 since, ConnectFlow::Stage stage)
        {
            return Status(Connecting{since, stage});
        }
        static Status connected(QString user, std::optional<QString> hostname = std::nullopt)
        {
            return Status(Connected{std::move(user), std::move(hostname), std::nullopt});
        }
        static Status failed(QString message, bool needsCredentials)
        {
            return Status(Failed{std::move(message), needsCredentials});
        }
        static Status unknown() { return Status(Unknown{}); }

        const Value& value() const { return value_; }
        template <typename Case>
        bool is() const { return std::holds_alternative<Case>(value_); }
        template <typename Case>
        const Case* as() const { return std::get_if<Case>(&value_); }
        // Connected, and its last upload did not fail: what the counts of connected servers
        // count.
        bool isWorking() const
        {
            const Connected* connected = as<Connected>();
            return connected && !connected->uploadFailure;
        }
        // The reason the last upload to a connected server failed.
        std::optional<QString> uploadFailure() const
        {
            const Connected* connected = as<Connected>();
            return connected ? connected->uploadFailure : std::nullopt;
        }

        // Equal when the case and all its data are equal.
        bool operator==(const Status&) const = default;

    private:
        Value value_;
    };

    using RemoveResult = ::RemoveResult;

    // Loads the list from the state store; every server starts unknown. Writes, logs and
    // connects nothing. Server work goes through `flow`; `clock` times the connects and
    // outlives the registry.
    ServerRegistry(StateStore& stateStore, const Clock& clock, std::shared_ptr<RegistryFlow> flow,
                   QObject* parent = nullptr);
    // Cancels the running connects. Tasks still running end on their own; what they hand back
    // afterwards is dropped and no completion is called.
    ~ServerRegistry() override;

    const QList<Server>& servers() const { return servers_; }
    const QHash<QUuid, Status>& status() const { return status_; }
    // unknown for a server that is not listed.
    Status status(const QUuid& id) const { return status_.value(id); }

    // Enabled servers with the key installed, in list order: where shots go and what the
    // remote clean-up reaches.
    QList<Server> activeServers() const;
    // The first server with that identifier.
    std::optional<Server> server(const QUuid& id) const;

    // The uploader's word on its last transfer to a server: the failure's reason, or nothing
    // for a success. Shown while the server stays connected; a new connect starts clean.
    void noteUpload(const QUuid& id, const std::optional<QString>& failure);

    // Turns uploads to one server on or off; writes state.json and logs even when the value
    // does not change. An unknown identifier does nothing at all.
    void setEnabled(const QUuid& id, bool enabled);

    // The remote base folder for servers added from now on; listed ones keep their own.
    const QString& defaultRemoteDir() const { return defaultRemoteDir_; }
    void setDefaultRemoteDir(const QString& directory) { defaultRemoteDir_ = directory; }

    // Pure rule behind activeServers().
    static QList<Server> activeOf(const QList<Server>& servers);

    // --- adding and connecting. All return at once; the remote work runs on the WaitPool and
    // its outcome comes back to the main thread as the server's status.

    // A listed server with the address's host (any letter case) and port is reconnected and
    // handed back unchanged; otherwise a new server is listed, stored, connected and handed
    // back. (AddServerBox reads the box's text and shows what came of it.)
    Server add(const ServerAddress& address);
    // Runs the connect flow for one server, cancelling its previous connect (whose outcome is
    // then dropped). `user`: the login name to try, else the stored one. `password`: typed
    // once by the flow, never stored or logged.
    void connect(const QUuid& id, const std::optional<QString>& user = std::nullopt,
                 PasswordLogin::Secret password = {});
    // Connects every listed server again, side by side.
    void recheckAll();
    // At quit: ends every listed server's shared connection, which would otherwise outlive the
    // program by its ten minutes. Blocks the calling thread (the main thread, once its event
    // loop has ended) until all are closed or `waitMs` has passed; the closes run on the
    // WaitPool.
    void closeSharedConnections(int waitMs);
    // Stores an edited record; its setup state is kept from the listed one. A changed login
    // name, port, jump host or remote directory clears the installed key and the known
    // directory; a server whose key is then not installed is reconnected.
    void update(const Server& edited);
    // Installs the server side again: key, receiver and directory are found anew.
    void reinitialize(const QUuid& id);

    // --- removing, revoking and rule blocks. Completions run on the main thread.

    // Drops the server from the list at once; when the server may hold the program's key line
    // or receiver (RegistryRules::mayHoldServerSide), then takes the key line (and with
    // `purgeRemote` the remote directory) off the server. The completion is never called for
    // an unknown identifier.
    void remove(const QUuid& id, bool purgeRemote, std::function<void(RemoveResult)> completion);
    // The server-side clean-up of a removed server, with its login password: done, or
    // unconfirmed.
    void uninstallWithPassword(const Server& removed, PasswordLogin::Secret password, bool purge,
                               std::function<void(RemoveResult)> completion);
    // Takes the key line off a server that stays listed. Completion: the text to show, and
    // whether the server needs the password (ask, then call again with it).
    void revokeKey(const QUuid& id, PasswordLogin::Secret password, std::function<void(QString, bool)> completion);
    // Writes or removes the AI tools' rule blocks so that exactly `wanted` are in place.
    void applyRules(const QUuid& id, const QStringList& wanted, PasswordLogin::Secret password,
                    std::function<void(QString, bool)> completion);

Q_SIGNALS:
    void serversChanged();
    void statusChanged();

private:
    // A server's held connect: cancelled by the next connect of that server, its removal or a
    // revocation of its key.
    struct ConnectTask {
        CancelToken cancel;
        QFuture<void> future;
    };

    // Copies the list into the shared state and writes state.json (a failure is logged there).
    void persist();
    // Rewrites the generated ssh configuration for the whole list on the WaitPool (the user's
    // ssh is asked for each server); a failure leaves the old one. One write at a time: one
    // asked for while another runs follows it with the list as it is then.
    void writeSshConfig();
    void startSshConfigWrite();
    Server* find(const QUuid& id);
    void setStatus(const QUuid& id, Status status);
    void cancelConnect(const QUuid& id);
    // Starts ending the shared connection of `record` as it stands now, on the WaitPool.
    void closeSharedConnection(const Server& record);
    void reportStage(const QUuid& id, qint64 since, ConnectFlow::Stage stage);
    // The end of a connect that was not cancelled: takes over the fields the flow owns.
    void apply(const ConnectFlow::Outcome& outcome, const QUuid& id);
    // Runs `work` with the one copy of the password on the WaitPool and hands its result to
    // `done` on the main thread, while the registry lives.
    template <typename Result>
    void runThenComplete(std::function<Result(PasswordLogin::Secret)> work, PasswordLogin::Secret password,
                         std::function<void(const Result&)> done);

    // Shared with the tasks under way, which may outlive the registry.
    std::shared_ptr<RegistryFlow> flow_;
    QHash<QUuid, ConnectTask> tasks_;

    StateStore& stateStore_;
    const Clock& clock_;
    QList<Server> servers_;
    QHash<QUuid, Status> status_;
    bool sshConfigWriting_ = false;
    bool sshConfigWriteAgain_ = false;
    QString defaultRemoteDir_ = QStringLiteral("~/yendar");
};
