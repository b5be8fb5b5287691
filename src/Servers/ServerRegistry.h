#pragma once

#include "Servers/ConnectStage.h"
#include "Storage/Server.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

class StateStore;

// The one live list of servers: the records in display order (kept in step with state.json),
// the live connection state of each, and what the add-server box shows. Main thread only; the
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
            QDateTime since; // when the connect started
            ConnectFlow::Stage stage = ConnectFlow::Stage::probing;
            bool operator==(const Connecting&) const = default;
        };
        struct Connected {
            QString user;
            std::optional<QString> hostname; // the server's own name from the last probe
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

        static Status connecting(QDateTime since, ConnectFlow::Stage stage)
        {
            return Status(Connecting{std::move(since), stage});
        }
        static Status connected(QString user, std::optional<QString> hostname = std::nullopt)
        {
            return Status(Connected{std::move(user), std::move(hostname)});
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

        // Equal when the case and all its data are equal.
        bool operator==(const Status&) const = default;

    private:
        Value value_;
    };

    // What removing a server hands back to its caller.
    class RemoveResult {
    public:
        struct Done {
            QString text; // shown to the user
            bool operator==(const Done&) const = default;
        };
        // The server side was not cleaned with the user's own access: ask for the login
        // password and uninstall with it, this record and this flag.
        struct NeedsPassword {
            Server server;
            bool purge = false;
            bool operator==(const NeedsPassword&) const = default;
        };
        using Value = std::variant<Done, NeedsPassword>;

        RemoveResult(Value value) : value_(std::move(value)) {}
        static RemoveResult done(QString text) { return RemoveResult(Done{std::move(text)}); }
        static RemoveResult needsPassword(Server server, bool purge)
        {
            return RemoveResult(NeedsPassword{std::move(server), purge});
        }

        const Value& value() const { return value_; }
        template <typename Case>
        const Case* as() const { return std::get_if<Case>(&value_); }
        bool operator==(const RemoveResult&) const = default;

    private:
        Value value_;
    };

    // Loads the list from the state store; every server starts unknown. Writes, logs and
    // connects nothing.
    explicit ServerRegistry(StateStore& stateStore, QObject* parent = nullptr);

    const QList<Server>& servers() const { return servers_; }
    const QHash<QUuid, Status>& status() const { return status_; }
    // unknown for a server that is not listed.
    Status status(const QUuid& id) const { return status_.value(id); }

    const std::optional<QString>& inputError() const { return inputError_; }
    void setInputError(std::optional<QString> message);
    const std::optional<QUuid>& highlighted() const { return highlighted_; }

    // Enabled servers with the key installed, in list order: where shots go and what the
    // remote clean-up reaches.
    QList<Server> activeServers() const;
    // The first server with that identifier.
    std::optional<Server> server(const QUuid& id) const;

    // Turns uploads to one server on or off; writes state.json and logs even when the value
    // does not change. An unknown identifier does nothing at all.
    void setEnabled(const QUuid& id, bool enabled);

    // The remote base folder for servers added from now on; listed ones keep their own.
    const QString& defaultRemoteDir() const { return defaultRemoteDir_; }
    void setDefaultRemoteDir(const QString& directory) { defaultRemoteDir_ = directory; }

    // Pure rule behind activeServers().
    static QList<Server> activeOf(const QList<Server>& servers);

Q_SIGNALS:
    void serversChanged();
    void statusChanged();
    void inputErrorChanged();
    void highlightedChanged();

private:
    // Copies the list into the shared state and writes state.json (a failure is logged there).
    void persist();

    StateStore& stateStore_;
    QList<Server> servers_;
    QHash<QUuid, Status> status_;
    std::optional<QString> inputError_;
    std::optional<QUuid> highlighted_;
    QString defaultRemoteDir_ = QStringLiteral("~/yendar");
};
