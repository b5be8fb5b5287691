#pragma once

#include "Platform/AccessibilityProbe.h"
#include "Presence/SSHSession.h"
#include "Servers/RemoveResult.h"
#include "Servers/ServerRegistry.h"
#include "Storage/DataLayout.h"
#include "Storage/Server.h"
#include "Storage/Settings.h"
#include "Transfer/PasswordLoginSecret.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class AddServerBox;
class Clock;
class ShotStore;

// What the server views show and do. The servers, their status, today's counts and the
// add-server box come from the registry and the shot store it is built over, and their actions
// go there; what belongs to the whole application (settings, Accessibility, the parked removal,
// the toast, the clipboard, the program key, the onboarding window) is left to the subclass:
// AppServerViewsHost over the application's objects, tests and the gallery with their own.
// Main thread only. Signals say that a value changed.
class ServerViewsHost : public QObject {
    Q_OBJECT
public:
    using Status = ServerRegistry::Status;
    // A removal that waits for the login password: the removed record and the purge flag.
    using ParkedRemoval = RemoveResult::NeedsPassword;
    // A rule-block or key operation's answer: the text to show, and whether the server needs
    // the login password (ask, then call again with it).
    using Answer = std::function<void(QString message, bool needsPassword)>;

    // `clock` tells which day is today; all three outlive the host.
    ServerViewsHost(ServerRegistry& registry, ShotStore& shots, const Clock& clock, QObject* parent = nullptr);
    ~ServerViewsHost() override;

    // --- the servers, as the registry and the shot store have them now
    QList<Server> servers() const;
    std::optional<Server> server(const QUuid& id) const;
    QHash<QUuid, Status> status() const;
    int todayCount() const;
    // Today's shots that reached this server.
    int doneToday(const QUuid& id) const;
    // The error of the add-server box's last text that was no address.
    std::optional<QString> inputError() const;
    // The listed server that the box's last good text found.
    std::optional<QUuid> highlighted() const;

    // --- what the server views do with them
    // The box's text: false, with the input error set, when it is no address.
    bool submitAddress(const QString& text);
    void clearInputError();
    // `user`: the login name to try, else the stored one; the password is typed once.
    void connectServer(const QUuid& id, const std::optional<QString>& user, PasswordLogin::Secret password = {});
    void reinitialize(const QUuid& id);
    void setServerEnabled(const QUuid& id, bool enabled);
    void saveServer(const Server& edited);
    // Drops the server and settles what its clean-up came to.
    void remove(const QUuid& id, bool purge);
    // The clean-up of a parked removal, with the login password.
    void uninstallWithPassword(const ParkedRemoval& parked, PasswordLogin::Secret password);
    void revokeKey(const QUuid& id, PasswordLogin::Secret password, Answer answer);
    void applyRules(const QUuid& id, const QStringList& wanted, PasswordLogin::Secret password, Answer answer);

    // --- the application
    virtual Settings settings() const = 0;
    // One whole assignment: written to settings.json, its side effects applied.
    virtual void setSettings(const Settings& settings) = 0;

    virtual bool accessibilityTrusted() const = 0;
    // "去开启": checks again; what this desktop lacks for typing.
    virtual AccessibilityProbe::Lack requestAccessibility() = 0;
    // "重置授权记录": logs, and checks again a moment later.
    virtual void resetAccessibility() = 0;

    virtual std::optional<ParkedRemoval> pendingRemoval() const = 0;
    virtual void setPendingRemoval(std::optional<ParkedRemoval> removal) = 0;

    // The uploader's fill-up of today's shots to one server.
    virtual void fillServer(const Server& server) = 0;
    // The toast without a picture.
    virtual void showToast(const QString& line) = 0;
    // Puts the text on the clipboard (the watcher ignores it) and shows "📋 已复制 <name>".
    virtual void copyText(const QString& text, const QString& name) = 0;

    // The program key's public line; nothing before the key exists.
    virtual std::optional<QString> programPublicLine() const = 0;
    // This machine's name as it is now, for the key's comment in the install script.
    virtual QString hostName() const = 0;
    // The data folder the footer names.
    virtual DataLayout dataLayout() const = 0;
    // Reads the user's own ssh sessions from the process table; blocking, and safe to call on
    // a worker thread.
    virtual std::function<QList<SSHSession>()> sessionReader() const = 0;

    virtual void openOnboarding() = 0;

Q_SIGNALS:
    void serversChanged();
    void statusChanged();
    // Today's counts may have changed.
    void shotsChanged();
    void inputErrorChanged();
    void highlightedChanged();
    void settingsChanged();
    void accessibilityTrustedChanged();
    void pendingRemovalChanged();
    // A removed server whose key line may still be on it; the servers tab offers to revoke it.
    void removalLeftOver(const ServerViewsHost::ParkedRemoval& removal);

private:
    // What a removal came to: "done" shows its text, a needed password parks the removal, an
    // unconfirmed clean-up shows its text and leaves the removal within reach
    // (removalLeftOver).
    void settleRemoval(const RemoveResult& result);
    // A removal's completion: settled while the host lives.
    std::function<void(RemoveResult)> settler();

    ServerRegistry& registry_;
    ShotStore& shots_;
    const Clock& clock_;
    std::unique_ptr<AddServerBox> box_;
};
