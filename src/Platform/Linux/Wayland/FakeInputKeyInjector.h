#pragma once

#include "Platform/KeyInjector.h"
#include "Platform/KeySender.h"
#include "Platform/ModifierRelease.h"
#include "Platform/TextKeys.h"

#include <QByteArray>

#include <memory>

struct TypedCharacter;

// Typing through KWin's fake input (org_kde_kwin_fake_input, version 4 for keys), on a Wayland
// connection and thread of its own. KWin offers the interface only to a program its installed
// desktop entry names. The keys are evdev keycodes that KWin reads through the seat's layout,
// so a character is typed only with a key that gives it, plain or with Shift, in every layout
// of the seat's keymap (we cannot see which one is active); the keymap is the one the seat
// sends to our keyboard. Nothing is ever rebound: a text with another character is for the
// clipboard (canType). The seat's held keys cannot be seen from here: the typist waits its full
// wait, then every modifier key is let go of. A Caps Lock that KWin's key states say is locked
// is unlocked from prepare() until restoreKeymap().
class FakeInputKeyInjector : public KeyInjector, public KeySender, public TextKeys, public ModifierRelease {
public:
    // Nothing when the display does not open, does not offer the interface in version 4 to
    // us, or has no seat with a keyboard. An empty display means WAYLAND_DISPLAY.
    static std::unique_ptr<FakeInputKeyInjector> open(const QByteArray& display = {});
    ~FakeInputKeyInjector() override;

    void open(std::function<void(bool ready)> ready) override { ready(true); }
    KeySender* sender() override { return this; }
    TextKeys* textKeys() override { return this; }
    ModifierRelease* modifierRelease() override { return this; }

    HeldKeys heldKeys() override { return HeldKeys::unseen; }
    void pressPasteChord() override;

    bool canType(QStringView text) const override;
    qsizetype prepare(QStringView text) override;
    void typeChunk(QStringView chunk) override;
    // Nothing is ever rebound.
    bool keymapChanged() const override { return false; }
    void restoreKeymap() override;

    void releaseModifiers() override;

    class Session;

private:
    explicit FakeInputKeyInjector(std::unique_ptr<Session> session);
    void tapCapsLock();
    // A key of the seat's keymap types c, or no key ever can, and it is skipped.
    bool covers(const TypedCharacter& c) const;

    std::unique_ptr<Session> session_;
    // Caps Lock was locked and prepare unlocked it; restoreKeymap locks it again.
    bool capsLifted_ = false;
};
