#pragma once

#include "Core/HotkeySpec.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <set>

class GlobalHotkeys;

// The owner of the program's two global hotkeys. A press is handed to the handler of its key
// on a later turn of the main event loop, never inside the system's event delivery; the
// handler run is the one installed when that turn comes. Main thread only.
class HotkeyCenter : public QObject {
    Q_OBJECT
public:
    enum class Key : quint32 {
        paste = 1,
        panel = 2,
    };

    explicit HotkeyCenter(GlobalHotkeys& backend, QObject* parent = nullptr);

    // Replaces the handlers and registers both keys, paste first.
    void install(const HotkeySpec& pasteSpec, const HotkeySpec& panelSpec, std::function<void()> paste,
                 std::function<void()> panel);
    // (Re)binds one key. The old combination is let go first, so a refused new one leaves the
    // key without any hotkey; a refusal is logged, nothing else.
    void registerKey(Key key, const HotkeySpec& spec);
    // Lets go of both keys; handlers stay, so registerKey() works again at once.
    void uninstallAll();

    bool installed() const { return installed_; }
    bool isRegistered(Key key) const { return registered_.contains(key); }

    // "paste" or "panel", as log lines write a key.
    static QString keyName(Key key);

private:
    void onPressed(quint32 id);

    GlobalHotkeys& backend_;
    std::set<Key> registered_;
    std::map<Key, std::function<void()>> handlers_;
    bool installed_ = false;
};
