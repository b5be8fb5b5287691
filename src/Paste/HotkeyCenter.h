#pragma once

#include "Core/HotkeySpec.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>

class GlobalHotkeys;
struct Settings;

// The owner of the program's two global hotkeys over the one source of key presses. Once
// installed, a press is handed to the handler given at construction on a later turn of the main
// event loop, never inside the system's event delivery. A key the system refused keeps the
// reason until it is bound again or let go, for the views that show the hotkey. Main thread
// only.
class HotkeyCenter : public QObject {
    Q_OBJECT
public:
    enum class Key : quint32 {
        paste = 1,
        panel = 2,
    };

    // Why a key has no hotkey.
    enum class Failure {
        takenElsewhere, // another program holds the combination
        usedByOtherKey, // our other key holds it
        notOnKeyboard,  // the keyboard has no key or modifier for it
    };

    using Pressed = std::function<void(Key key)>;

    HotkeyCenter(GlobalHotkeys& source, Pressed pressed, QObject* parent = nullptr);

    // Takes the presses from now on and binds both keys as the settings name them, paste
    // first; a second call changes nothing.
    void install(const Settings& settings);
    // Both keys bound again as the settings name them, once installed; nothing before.
    void rebind(const Settings& settings);
    // (Re)binds one key. The old combination is let go first, so a refused new one leaves the
    // key without any hotkey; a refusal is logged and kept as the key's failure.
    void registerKey(Key key, const HotkeySpec& spec);
    // Lets go of both keys, failures forgotten; the presses are still taken, so registerKey()
    // works again at once.
    void uninstallAll();

    bool installed() const { return installed_; }
    bool isRegistered(Key key) const { return registered_.contains(key); }
    // Why the last registration of the key was refused; nothing while it is bound or let go.
    std::optional<Failure> failure(Key key) const;

    // "paste" or "panel", as log lines write a key.
    static QString keyName(Key key);

Q_SIGNALS:
    // A key was bound, refused or let go.
    void registrationChanged();

private:
    void onPressed(quint32 id);

    GlobalHotkeys& source_;
    Pressed pressed_;
    std::map<Key, HotkeySpec> registered_;
    std::map<Key, Failure> failures_;
    bool installed_ = false;
};
