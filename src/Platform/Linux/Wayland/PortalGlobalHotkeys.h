#pragma once

#include "Platform/GlobalHotkeys.h"

#include <QDBusConnection>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>

class QDBusMessage;

// Global hotkeys held by the desktop through the GlobalShortcuts portal. The session opens when
// the first keys are bound, with the shortcuts in CreateSession's options (Plasma 5.27 and
// 6.0 read them there) and again in BindShortcuts (Plasma 6.1 and later); a press arrives as
// Activated from the portal's owner for our session. Every call is asynchronous.
// Until the desktop holds a key, and for good when the session does not open (an answer
// other than 0), the fallback's X grab serves it, which reaches XWayland windows; so it does
// while no answer comes within the limit, and a late answer still opens the session. The
// session is closed when the object goes. Main thread only.
class PortalGlobalHotkeys : public GlobalHotkeys {
    Q_OBJECT
public:
    // A key as the desktop lists it: our id, the portal's name for it, what it does.
    struct Shortcut {
        quint32 id = 0;
        QString name;
        QString description;
    };
    enum class State {
        idle,    // no key bound yet
        opening, // CreateSession asked
        binding, // the session is open, BindShortcuts or ListShortcuts asked
        open,    // the desktop answered which keys it holds
        refused, // no session: the fallback serves every key
    };

    static constexpr int defaultOpenLimitMs = 10000;

    PortalGlobalHotkeys(QDBusConnection bus, GlobalHotkeys& fallback, QList<Shortcut> shortcuts,
                        int openLimitMs = defaultOpenLimitMs, QObject* parent = nullptr);
    ~PortalGlobalHotkeys() override;

    int grab(quint32 id, const HotkeySpec& spec) override;
    void release(quint32 id) override;

    State state() const { return state_; }
    // Why the session did not open, once refused.
    QString refusal() const { return refusal_; }
    // Refused by an answer, not by a silence that may still end: the portal is no use this run.
    bool refusedForGood() const { return state_ == State::refused && !waitingLate_; }
    // The keys the desktop holds, with the trigger it shows for each (empty: not assigned).
    QMap<quint32, QString> triggers() const { return triggers_; }
    // The session's object path while it is open.
    QString sessionPath() const { return session_; }
    // Closes the session (also done when the object goes).
    void close();

Q_SIGNALS:
    void stateChanged();

private Q_SLOTS:
    void onResponse(const QDBusMessage& message);
    void onActivated(const QDBusMessage& message);
    void onShortcutsChanged(const QDBusMessage& message);

private:
    using Answer = std::function<void(uint code, const QVariantMap& results)>;

    void sync();
    void request(const QString& method, const QVariantList& leading, QVariantMap options, Answer answer);
    void listen(const QString& path, Answer answer);
    void deliver(const QString& path, uint code, const QVariantMap& results);
    void bind();
    void list();
    void refuse(const QString& why);
    void applyTriggers(const QMap<QString, QString>& byName);
    void holdByFallback(quint32 id);
    QVariant shortcutList() const;
    const Shortcut* byName(const QString& name) const;
    void setState(State state);

    QDBusConnection bus_;
    GlobalHotkeys& fallback_;
    QList<Shortcut> shortcuts_;
    int openLimitMs_;
    State state_ = State::idle;
    QString refusal_;
    // No answer within the limit: a late one still opens the session.
    bool waitingLate_ = false;
    QString session_;
    // The bound keys and the combination each was bound with.
    QMap<quint32, HotkeySpec> active_;
    // What the desktop was last asked to bind.
    QMap<quint32, HotkeySpec> sent_;
    QMap<quint32, QString> triggers_;
    // The keys the fallback holds for us.
    QSet<quint32> fallbackHeld_;
    QMap<QString, Answer> pending_;
    quint32 requests_ = 0;
    bool syncQueued_ = false;
    QTimer openLimit_;
};
