#pragma once

#include "Platform/KeyInjector.h"

#include <QHash>
#include <QList>

class XConnection;

// Typing through XTest on the program's own X connection. A character is typed with the key
// that gives it, with Shift when it is on the second level; characters no key gives are
// bound to free keycodes by prepare(), all before the first key press, because a client
// reads the keymap again only some time after it changed (remapping between characters
// loses characters in xterm). The free keycodes go back to empty with restoreKeymap(). Keys
// are those of the first layout; a locked Caps Lock or other layout is lifted while keys are
// sent, so that the text arrives as it is.
class X11KeyInjector : public KeyInjector {
public:
    explicit X11KeyInjector(XConnection& connection);
    ~X11KeyInjector() override;

    bool modifiersHeld() override;
    void releaseModifiers() override;
    qsizetype prepare(QStringView text) override;
    void typeChunk(QStringView chunk) override;
    bool keymapChanged() const override { return !bound_.isEmpty(); }
    void restoreKeymap() override;
    void pressPasteChord() override;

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
