/*
 * Runs a GlobalShortcuts session as a chain of asynchronous requests: grab() queues sync(), which
 * creates the session, then bind() sends the keys and list() asks which of them the desktop took.
 * applyTriggers() then divides the active keys between the desktop and the fallback. Answers come
 * back through onResponse() and deliver(), which find the waiting callback in pending_ by object
 * path. active_ holds what the program wants, sent_ what the desktop was last asked for, and
 * fallbackHeld_ what the fallback serves; sync() compares the first two to decide on another bind.
 */
#include "Platform/Linux/Wayland/PortalGlobalHotkeys.h"

#include "Platform/HotkeyTriggers.h"
#include "Platform/Linux/Wayland/PortalBus.h"
#include "Platform/Linux/Wayland/SessionFacts.h"
#include "Storage/Log.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>

namespace {

const QString portalService = PortalBus::service();
const QString portalPath = PortalBus::desktopPath();
const QString shortcutsInterface = QLatin1String(SessionFacts::globalShortcutsPortal);
const QString requestInterface = PortalBus::requestInterface();
// The session's token is fixed, so that the desktop files our keys under the same name each run.
const QString sessionToken = QStringLiteral("yendar");
// X's answer for a combination that is taken, which the hotkey centre reads as a refusal.
constexpr int takenHere = 10;

// One shortcut on the bus: its name and its properties (a(sa{sv})).
struct PortalShortcut {
    QString name;
    QVariantMap properties;
};

// The order of writing gives the signature (sa{sv}); the reading operator below must keep the same
// order.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.name << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.name >> shortcut.properties;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(PortalShortcut)

namespace {

// The static local makes this run once however many objects are built. It has to come before a
// shortcut list is sent or read, so the constructor calls it.
void registerTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<QList<PortalShortcut>>();
        return true;
    }();
    Q_UNUSED(registered);
}

// The portal's list of shortcuts (a(sa{sv})) as name → trigger description; nothing from a
// value of another type.
QMap<QString, QString> triggersOf(const QVariant& value)
{
    QMap<QString, QString> triggers;
    if (!value.canConvert<QDBusArgument>())
        return triggers;
    const QDBusArgument argument = value.value<QDBusArgument>();
    // The cast below reads exactly this layout, so another signature ends here with an empty map.
    if (argument.currentSignature() != QLatin1String("a(sa{sv})"))
        return triggers;
    // A shortcut without a trigger description is kept with an empty string, which applyTriggers()
    // treats as a key the desktop does not hold.
    for (const PortalShortcut& shortcut : qdbus_cast<QList<PortalShortcut>>(argument))
        triggers.insert(shortcut.name, shortcut.properties.value(QStringLiteral("trigger_description")).toString());
    return triggers;
}

// Takes an object path or a string, so that a session handle in either form can be compared with
// session_.
QString pathOf(const QVariant& value)
{
    if (value.canConvert<QDBusObjectPath>() && value.userType() == qMetaTypeId<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

} // namespace

PortalGlobalHotkeys::PortalGlobalHotkeys(QDBusConnection bus, GlobalHotkeys& fallback, QList<Shortcut> shortcuts,
                                         int openLimitMs, QObject* parent)
    : GlobalHotkeys(parent), bus_(std::move(bus)), fallback_(fallback), shortcuts_(std::move(shortcuts)),
      openLimitMs_(openLimitMs)
{
    registerTypes();
    openLimit_.setSingleShot(true);
    connect(&openLimit_, &QTimer::timeout, this, [this] {
        if (state_ == State::opening) {
            // A portal slow to start may still answer: that answer is taken then.
            waitingLate_ = true;
            Log::write(QStringLiteral("GlobalShortcuts 门户：%1 秒内没有答复，热键先用 XGrabKey，答复到了再换").arg(openLimitMs_ / 1000.0));
            // waitingLate_ is set by now, so a listener to stateChanged finds refusedForGood()
            // false and can keep the portal.
            refuse(QStringLiteral("没有及时答复"));
        }
    });
    // The fallback's signal carries just an id; one that was not grabbed through this object is
    // not passed on.
    connect(&fallback_, &GlobalHotkeys::pressed, this, [this](quint32 id) {
        if (fallbackHeld_.contains(id))
            Q_EMIT pressed(id);
    });
    // Only the portal's owner is heard; the session is checked in the slot.
    bus_.connect(portalService, portalPath, shortcutsInterface, QStringLiteral("Activated"), this,
                 SLOT(onActivated(QDBusMessage)));
    bus_.connect(portalService, portalPath, shortcutsInterface, QStringLiteral("ShortcutsChanged"), this,
                 SLOT(onShortcutsChanged(QDBusMessage)));
}

// The fallback is a reference and may outlive this object, so the grabs made for it are given back
// here.
PortalGlobalHotkeys::~PortalGlobalHotkeys()
{
    close();
    for (const quint32 id : std::as_const(fallbackHeld_))
        fallback_.release(id);
}

// Returns 0 when the key is held and otherwise a status that is not 0. The same combination under
// another id gives 10 and leaves active_ unchanged; the same id again replaces its combination.
// When the fallback cannot grab the key, it stays in active_ all the same, so the desktop is still
// asked for it.
int PortalGlobalHotkeys::grab(quint32 id, const HotkeySpec& spec)
{
    for (auto it = active_.cbegin(); it != active_.cend(); ++it)
        if (it.key() != id && it.value().sameKeys(spec))
            return takenHere;
    active_.insert(id, spec);
    if (!syncQueued_) {
        // Both keys are bound in one turn; the desktop is asked once for them.
        syncQueued_ = true;
        // A zero timer fires once control is back in the event loop, after the grabs made in this
        // turn.
        QTimer::singleShot(0, this, [this] {
            syncQueued_ = false;
            sync();
        });
    }
    // The desktop already delivers this key; an X grab on top could report one press twice.
    if (state_ == State::open && !triggers_.value(id).isEmpty())
        return 0;
    const int status = fallback_.grab(id, spec);
    if (status == 0)
        fallbackHeld_.insert(id);
    return status;
}

void PortalGlobalHotkeys::release(quint32 id)
{
    // The portal has no way to let a key go: its presses are dropped instead.
    active_.remove(id);
    if (fallbackHeld_.remove(id))
        fallback_.release(id);
}

// Opens the session from idle, or binds again when open and the wanted keys differ from sent_.
// While opening or binding it does nothing, because list() calls it again once the state is open.
// When refused it does nothing either, so later grabs do not start a new session.
void PortalGlobalHotkeys::sync()
{
    if (active_.isEmpty())
        return;
    if (state_ == State::idle) {
        setState(State::opening);
        openLimit_.start(openLimitMs_);
        QVariantMap options{{QStringLiteral("session_handle_token"), sessionToken},
                            {QStringLiteral("shortcuts"), shortcutList()}};
        sent_ = active_;
        // Code 0 with a session handle is a success. The branches take a late success, a late
        // refusal, an answer nobody waits for any more and, last, the answer within the limit.
        request(QStringLiteral("CreateSession"), {}, options, [this](uint code, const QVariantMap& results) {
            const QString session = pathOf(results.value(QStringLiteral("session_handle")));
            if (state_ == State::refused && waitingLate_ && code == 0 && !session.isEmpty()) {
                // Late, but an answer: the desktop takes the keys from now on.
                waitingLate_ = false;
                session_ = session;
                refusal_.clear();
                Log::write(QStringLiteral("GlobalShortcuts 门户：会话迟到了，现已打开"));
                // The fallback goes on holding its keys until applyTriggers() learns which ones
                // the desktop took.
                bind();
                return;
            }
            if (state_ == State::refused && waitingLate_) {
                // The late answer is a refusal after all.
                waitingLate_ = false;
                refusal_ = QStringLiteral("会话没有打开：答复 %1").arg(code);
                // The state was refused already, so setState() would stay silent, yet
                // refusedForGood() has just become true and listeners must hear of it.
                Q_EMIT stateChanged();
                return;
            }
            if (state_ != State::opening) {
                // Gone meanwhile: a session opened now is closed at once.
                if (code == 0 && !session.isEmpty()) {
                    session_ = session;
                    close();
                }
                return;
            }
            openLimit_.stop();
            waitingLate_ = false;
            if (code != 0 || session.isEmpty()) {
                refuse(QStringLiteral("答复 %1").arg(code));
                return;
            }
            // Must be set before bind(), which puts it into the request.
            session_ = session;
            Log::write(QStringLiteral("GlobalShortcuts 门户：会话已打开"));
            bind();
        });
        return;
    }
    if (state_ != State::open)
        return;
    // Looks for added or changed keys. A released key is still in sent_ but causes no new bind,
    // since its presses are dropped in onActivated().
    for (auto it = active_.cbegin(); it != active_.cend(); ++it) {
        if (!sent_.contains(it.key()) || !sent_.value(it.key()).sameKeys(it.value())) {
            bind();
            return;
        }
    }
}

void PortalGlobalHotkeys::bind()
{
    setState(State::binding);
    // Records this request's keys, so that the sync() after the list does not bind the same set
    // again.
    sent_ = active_;
    request(QStringLiteral("BindShortcuts"), {QVariant::fromValue(QDBusObjectPath(session_)), shortcutList(), QString()}, {},
            [this](uint code, const QVariantMap&) {
                // A failed bind is logged and the list is asked for anyway: the desktop may have
                // taken the keys from CreateSession's options.
                if (code != 0)
                    Log::write(QStringLiteral("GlobalShortcuts 门户：BindShortcuts 答复 %1").arg(code));
                list();
            });
}

void PortalGlobalHotkeys::list()
{
    request(QStringLiteral("ListShortcuts"), {QVariant::fromValue(QDBusObjectPath(session_))}, {},
            [this](uint code, const QVariantMap& results) {
                if (state_ != State::binding)
                    return;
                // A failed list counts as an empty one, which hands the active keys to the
                // fallback.
                applyTriggers(code == 0 ? triggersOf(results.value(QStringLiteral("shortcuts"))) : QMap<QString, QString>());
                // Set after the triggers, so that listeners to stateChanged read the new ones.
                setState(State::open);
                // Picks up keys grabbed while the session was opening or binding.
                sync();
            });
}

void PortalGlobalHotkeys::refuse(const QString& why)
{
    // The owner says what serves instead, once.
    refusal_ = QStringLiteral("会话没有打开：%1").arg(why);
    triggers_.clear();
    // The reason and the empty triggers are in place before listeners are told.
    setState(State::refused);
    for (auto it = active_.cbegin(); it != active_.cend(); ++it)
        holdByFallback(it.key());
}

// Rebuilds triggers_ from the desktop's names, leaving out names that are not in shortcuts_. If
// ids 1 and 2 are active and the desktop lists a trigger for 1 alone, the fallback lets go of 1
// and grabs 2.
void PortalGlobalHotkeys::applyTriggers(const QMap<QString, QString>& byName)
{
    triggers_.clear();
    QStringList held;
    for (const Shortcut& shortcut : std::as_const(shortcuts_)) {
        if (!byName.contains(shortcut.name))
            continue;
        triggers_.insert(shortcut.id, byName.value(shortcut.name));
        held << QStringLiteral("%1=%2").arg(shortcut.name, byName.value(shortcut.name));
    }
    Log::write(QStringLiteral("GlobalShortcuts 门户：桌面登记了 ") + (held.isEmpty() ? QStringLiteral("无") : held.join(QStringLiteral(", "))));
    // A key the desktop holds is its alone, so that no press arrives twice.
    for (auto it = active_.cbegin(); it != active_.cend(); ++it) {
        // Empty covers both a key missing from the list and one listed without a trigger.
        if (triggers_.value(it.key()).isEmpty())
            holdByFallback(it.key());
        else if (fallbackHeld_.remove(it.key()))
            fallback_.release(it.key());
    }
}

// Does nothing for a key already held or no longer wanted, so it can be called again after each
// change of triggers.
void PortalGlobalHotkeys::holdByFallback(quint32 id)
{
    if (fallbackHeld_.contains(id) || !active_.contains(id))
        return;
    const int status = fallback_.grab(id, active_.value(id));
    if (status == 0)
        fallbackHeld_.insert(id);
    else
        Log::write(QStringLiteral("桌面没有接管的热键 %1 用 XGrabKey 也注册不了（%2）").arg(active_.value(id).display).arg(status));
}

// Lists the shortcuts whose id is active. An id grabbed without an entry in shortcuts_ is not sent
// to the desktop and stays with the fallback.
QVariant PortalGlobalHotkeys::shortcutList() const
{
    QList<PortalShortcut> list;
    for (const Shortcut& shortcut : shortcuts_) {
        if (!active_.contains(shortcut.id))
            continue;
        list << PortalShortcut{shortcut.name,
                               {{QStringLiteral("description"), shortcut.description},
                                {QStringLiteral("preferred_trigger"), HotkeyTriggers::portal(active_.value(shortcut.id))}}};
    }
    return QVariant::fromValue(list);
}

// The pointer leads into shortcuts_ and is good as long as that list is not changed.
const PortalGlobalHotkeys::Shortcut* PortalGlobalHotkeys::byName(const QString& name) const
{
    for (const Shortcut& shortcut : shortcuts_)
        if (shortcut.name == name)
            return &shortcut;
    return nullptr;
}

// Sends one portal call and arranges for answer to run when its Response arrives. The method's own
// arguments go first and the options map last, with the handle token added.
void PortalGlobalHotkeys::request(const QString& method, const QVariantList& leading, QVariantMap options, Answer answer)
{
    // The counter gives each request its own token, "yendar1", then "yendar2", and so its own
    // answer path.
    const QString token = QStringLiteral("yendar%1").arg(++requests_);
    options.insert(QStringLiteral("handle_token"), token);
    const QString expected = PortalBus::requestPath(bus_, token);
    // Listening before the call, so that a quick answer is not missed.
    listen(expected, answer);

    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, shortcutsInterface, method);
    QVariantList arguments = leading;
    arguments << options;
    call.setArguments(arguments);
    auto* watch = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watch, &QDBusPendingCallWatcher::finished, this, [this, expected, answer](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *done;
        if (reply.isError()) {
            Log::write(QStringLiteral("GlobalShortcuts 门户：") + reply.error().message());
            // The call itself failed, so no Response is awaited; a code other than 0 sends the
            // callback down its refusal branch.
            deliver(expected, 2, {});
            return;
        }
        const QString handle = reply.value().path();
        // If the answer has already come on the expected path, the entry is gone and there is
        // nothing to move.
        if (handle != expected && pending_.contains(expected)) {
            // An older portal names the request its own way.
            bus_.disconnect(portalService, expected, requestInterface, QStringLiteral("Response"), this,
                            SLOT(onResponse(QDBusMessage)));
            pending_.remove(expected);
            listen(handle, answer);
        }
    });
}

void PortalGlobalHotkeys::listen(const QString& path, Answer answer)
{
    pending_.insert(path, std::move(answer));
    bus_.connect(portalService, path, requestInterface, QStringLiteral("Response"), this, SLOT(onResponse(QDBusMessage)));
}

// Hands an answer to its callback once; a repeated answer or an unknown path finds no entry and is
// ignored.
void PortalGlobalHotkeys::deliver(const QString& path, uint code, const QVariantMap& results)
{
    const auto it = pending_.find(path);
    if (it == pending_.end())
        return;
    // Copied and taken out of the map before the call, because the callback may send the next
    // request and so insert into pending_.
    const Answer answer = it.value();
    pending_.erase(it);
    bus_.disconnect(portalService, path, requestInterface, QStringLiteral("Response"), this, SLOT(onResponse(QDBusMessage)));
    answer(code, results);
}

void PortalGlobalHotkeys::onResponse(const QDBusMessage& message)
{
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 2)
        return;
    // The signal's object path tells which request is answered.
    deliver(message.path(), arguments.at(0).toUInt(), qdbus_cast<QVariantMap>(arguments.at(1)));
}

void PortalGlobalHotkeys::onActivated(const QDBusMessage& message)
{
    const QVariantList arguments = message.arguments();
    // A press for another session, or one arriving after close(), stops here.
    if (session_.isEmpty() || arguments.size() < 2 || pathOf(arguments.at(0)) != session_)
        return;
    const Shortcut* shortcut = byName(arguments.at(1).toString());
    // A key released here may still be bound on the desktop; its press is dropped.
    if (shortcut != nullptr && active_.contains(shortcut->id))
        Q_EMIT pressed(shortcut->id);
}

void PortalGlobalHotkeys::onShortcutsChanged(const QDBusMessage& message)
{
    const QVariantList arguments = message.arguments();
    // While binding, the change is skipped because list() is about to fetch the whole set.
    if (session_.isEmpty() || arguments.size() < 2 || pathOf(arguments.at(0)) != session_ || state_ != State::open)
        return;
    applyTriggers(triggersOf(arguments.at(1)));
    // The state is still open, so setState() would say nothing; the triggers are what changed.
    Q_EMIT stateChanged();
}

void PortalGlobalHotkeys::close()
{
    if (session_.isEmpty())
        return;
    // Sent without waiting for a reply, so the destructor does not block on the portal.
    bus_.send(QDBusMessage::createMethodCall(portalService, session_, PortalBus::sessionInterface(), QStringLiteral("Close")));
    Log::write(QStringLiteral("GlobalShortcuts 门户：会话已关闭"));
    // An empty session_ makes a second close() do nothing and shuts out further signals of the
    // session.
    session_.clear();
}

// Setting the same state again emits nothing. Listeners run inside this call, so the fields they
// read should be up to date before it.
void PortalGlobalHotkeys::setState(State state)
{
    if (state_ == state)
        return;
    state_ = state;
    Q_EMIT stateChanged();
}
