/*
 * Binds two keys at a shared source of presses and keeps, for each, either the combination it
 * holds or the reason it was refused. Registration runs from install() through rebind() to
 * registerKey(); a press comes back as the number used for the grab and is queued for the handler.
 */
#include "Paste/HotkeyCenter.h"

#include "Platform/GlobalHotkeys.h"
#include "Storage/Log.h"
#include "Storage/Settings.h"

#include <QMetaObject>

HotkeyCenter::HotkeyCenter(GlobalHotkeys& source, Pressed pressed, QObject* parent)
    : QObject(parent), source_(source), pressed_(std::move(pressed))
{
    connect(&source_, &GlobalHotkeys::pressed, this, &HotkeyCenter::onPressed);
}

void HotkeyCenter::install(const Settings& settings)
{
    if (installed_)
        return;
    // Set before the call, because rebind() does nothing while it is false.
    installed_ = true;
    rebind(settings);
}

void HotkeyCenter::rebind(const Settings& settings)
{
    if (!installed_)
        return;
    registerKey(Key::paste, HotkeySpec::effectivePaste(settings.hotkeyPaste));
    registerKey(Key::panel, HotkeySpec::effectivePanel(settings.hotkeyPanel));
}

void HotkeyCenter::registerKey(Key key, const HotkeySpec& spec)
{
    // Only a key that was really grabbed is released; erase() returns 0 for one that was refused
    // or never bound.
    if (registered_.erase(key) > 0)
        source_.release(quint32(key));
    failures_.erase(key);
    const int status = source_.grab(quint32(key), spec);
    if (status == 0) {
        registered_.emplace(key, spec);
    } else {
        Log::write(QStringLiteral("注册热键 %1 失败（%2）").arg(keyName(key)).arg(status));
        // Our own other key is checked before the status: if paste holds a combination and panel
        // asks for the same one, a refusal is reported as usedByOtherKey, not as takenElsewhere.
        const Key other = key == Key::paste ? Key::panel : Key::paste;
        const auto held = registered_.find(other);
        if (held != registered_.end() && held->second.sameKeys(spec))
            failures_[key] = Failure::usedByOtherKey;
        else if (status == GlobalHotkeys::notOnKeyboard)
            failures_[key] = Failure::notOnKeyboard;
        else
            failures_[key] = Failure::takenElsewhere;
    }
    Q_EMIT registrationChanged();
}

void HotkeyCenter::uninstallAll()
{
    for (const auto& [key, spec] : registered_)
        source_.release(quint32(key));
    registered_.clear();
    failures_.clear();
    Q_EMIT registrationChanged();
}

std::optional<HotkeyCenter::Failure> HotkeyCenter::failure(Key key) const
{
    const auto it = failures_.find(key);
    if (it == failures_.end())
        return std::nullopt;
    return it->second;
}

QString HotkeyCenter::keyName(Key key)
{
    return key == Key::paste ? QStringLiteral("paste") : QStringLiteral("panel");
}

void HotkeyCenter::onPressed(quint32 id)
{
    // Numbers other than 1 and 2 are not ours and must not be cast to a Key.
    if (!installed_ || (id != quint32(Key::paste) && id != quint32(Key::panel)))
        return;
    const Key key = Key(id);
    QMetaObject::invokeMethod(this, [this, key] { pressed_(key); }, Qt::QueuedConnection);
}
