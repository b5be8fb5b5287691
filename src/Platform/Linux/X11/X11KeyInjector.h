#pragma once

#include "Platform/KeyInjector.h"
#include "Platform/KeySender.h"
#include "Platform/ModifierRelease.h"
#include "Platform/TextKeys.h"

#include <QHash>
#include <QList>

class XConnection;

// Typing through XTest on the program's own X connection. A character is typed with the key
// that gives it, with Shift when it is on the second level; characters no key gives are
// bound to free keycodes by prepare(), all before the first key press, because a client
// reads the keymap again only some time after it changed (remapping between characters
// loses characters in xterm). The free keycodes go back to empty with restoreKeymap(). Keys
// are those of the first layout; a locked Caps Lock or other layout is lifted while keys are
// sent, so that the text arrives as it is. It sees every key that is down, and lets go of
// the modifiers among them.
class X11KeyInjector : public KeyInjector, public KeySender, public TextKeys, public ModifierRelease {
public:
    explicit X11KeyInjector(XConnection& connection);
    ~X11KeyInjector() override;

    void open(std::function<void(bool ready)> ready) override { ready(true); }
    KeySender* sender() override { return this; }
    TextKeys* textKeys() override { return this; }
    ModifierRelease* modifierRelease() override { return this; }

    HeldKeys heldKeys() override;
    void pressPasteChord() override;

    // A character no key gives is bound to a free key.
    bool canType(QStringView) const override { return true; }
    qsizetype prepare(QStringView text) override;
    void typeChunk(QStringView chunk) override;
    bool keymapChanged() const override { return !bound_.isEmpty(); }
    void restoreKeymap() override;

    void releaseModifiers() override;

private:
    struct Key {
        unsigned keycode = 0;
        bool shift = false;
    };

    QList<unsigned> heldModifiers();
    void tap(const Key& key);

    XConnection& connection_;
    QHash<unsigned long, Key> keys_; // keysym -> key, as of the last prepare
    QList<unsigned> bound_;          // keycodes we bound, ascending
    unsigned shiftKeycode_ = 0;
};
