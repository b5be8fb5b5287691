#pragma once

#include "Presence/SSHSession.h"
#include "Servers/RemoveResult.h"
#include "Storage/DataLayout.h"
#include "Storage/Server.h"
#include "Storage/Settings.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class AddServerBox;
class ServerRegistry;
class ShotStore;

// What the server views need of the application: the shared registry and shot store, the
// settings, the Accessibility state, the parked removal, the toast, the clipboard and the
// window hooks. The application state implements it with a thin adapter; tests and the
// gallery with their own. Main thread only. Signals say that a value changed.
class ServerViewsHost : public QObject {
    Q_OBJECT
public:
    // A removal that waits for the login password: the removed record and the purge flag.
    using ParkedRemoval = RemoveResult::NeedsPassword;

    using QObject::QObject;

    virtual ServerRegistry& registry() = 0;
    // The add-server box's error line and the server it pointed out last.
    virtual AddServerBox& addServerBox() = 0;
    virtual ShotStore& shots() = 0;

    virtual Settings settings() const = 0;
    // One whole assignment: written to settings.json, its side effects applied.
    virtual void setSettings(const Settings& settings) = 0;

    virtual bool accessibilityTrusted() const = 0;
    // "去开启": checks again and says in one line what this desktop needs for typing.
    virtual void requestAccessibility() = 0;
    // "重置授权记录": logs, and checks again a moment later.
    virtual void resetAccessibility() = 0;

    virtual std::optional<ParkedRemoval> pendingRemoval() const = 0;
    virtual void setPendingRemoval(std::optional<ParkedRemoval> removal) = 0;
    // What a removal came to: "done" shows its text, a needed password parks the removal, an
    // unconfirmed clean-up shows its text and leaves the removal within reach
    // (removalLeftOver).
    void settleRemoval(const RemoveResult& result);

    // The uploader's fill-up of today's shots to one server.
    virtual void fillServer(const Server& server) = 0;
    // The toast without a picture.
    virtual void showToast(const QString& line) = 0;
    // Puts the text on the clipboard (the watcher ignores it) and shows "📋 已复制 <name>".
    virtual void copyText(const QString& text, const QString& name) = 0;

    // The program key's public line; nothing before the key exists.
    virtual std::optional<QString> programPublicLine() const = 0;
    // This machine's name as the key comment carries it.
    virtual QString machineName() const = 0;
    // The data folder the footer names.
    virtual DataLayout dataLayout() const = 0;
    // Reads the user's own ssh sessions from the process table; blocking, and safe to call on
    // a worker thread.
    virtual std::function<QList<SSHSession>()> sessionReader() const = 0;

    // Window hooks.
    virtual void openOnboarding() = 0;

Q_SIGNALS:
    void settingsChanged();
    void accessibilityTrustedChanged();
    void pendingRemovalChanged();
    // A removed server whose key line may still be on it; the servers tab offers to revoke it.
    void removalLeftOver(const ServerViewsHost::ParkedRemoval& removal);
};
