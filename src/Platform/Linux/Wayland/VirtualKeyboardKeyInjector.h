#pragma once

#include "Platform/KeyInjector.h"
#include "Platform/KeySender.h"
#include "Platform/TextKeys.h"

#include <QByteArray>
#include <QList>

#include <memory>

class VirtualKeyboardKeymap;

// Typing on wlroots compositors through zwp_virtual_keyboard_v1, a keyboard of our own on a
// Wayland connection and thread of our own. It types a text with a small keymap of the text's
// characters alone, uploaded before the first key press (the compositor hands it to the focused
// client ahead of the keys); chords use the standard keymap. XWayland adopts the keymap of the
// keyboard that typed last, so restoreKeymap() uploads the standard one again, or XTest typing
// and X grabs would go through our short-lived keys. The keyboard holds no key of the user's: its
// keys reach the window with its own modifiers, so held keys of the hotkey change nothing, and
// it has no modifier of the user's to let go of.
class VirtualKeyboardKeyInjector : public KeyInjector, public KeySender, public TextKeys {
public:
    // Nothing when the display does not open, does not offer the protocol or refuses us a
    // keyboard, or when no standard keymap compiles. An empty display means WAYLAND_DISPLAY.
    static std::unique_ptr<VirtualKeyboardKeyInjector> open(const QByteArray& display = {});
    ~VirtualKeyboardKeyInjector() override;

    void open(std::function<void(bool ready)> ready) override { ready(true); }
    KeySender* sender() override { return this; }
    TextKeys* textKeys() override { return this; }
    ModifierRelease* modifierRelease() override { return nullptr; }

    HeldKeys heldKeys() override { return HeldKeys::none; }
    void pressPasteChord() override;

    // Every character gets a key of the text's own keymap.
    bool canType(QStringView) const override { return true; }
    qsizetype prepare(QStringView text) override;
    void typeChunk(QStringView chunk) override;
    bool keymapChanged() const override;
    void restoreKeymap() override;

    enum class Modifier { shift, control, alt, super };
    // Presses the key that gives the keysym with the modifiers held, as a keyboard does: each
    // modifier's key goes down with its state, then the key, then all are let go. False when
    // the standard keymap has no such key.
    bool pressChord(const QList<Modifier>& modifiers, quint32 keysym);

    class Session;

private:
    VirtualKeyboardKeyInjector(std::unique_ptr<Session> session, std::unique_ptr<VirtualKeyboardKeymap> keymap);
    // Sends the keymap when the compositor does not have this one yet.
    void upload(const QByteArray& keymap);

    std::unique_ptr<Session> session_;
    std::unique_ptr<VirtualKeyboardKeymap> keymap_;
    QByteArray uploaded_;
};
