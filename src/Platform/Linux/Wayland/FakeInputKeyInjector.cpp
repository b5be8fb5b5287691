/*
 * Types text and the paste chord through KWin's fake input, which takes key codes, by turning the
 * seat's keymap round into a table from keysym to key. Opening binds the globals and waits for a
 * keymap. A typist then calls prepare(), which lifts Caps Lock and tells how much of the text can
 * be typed, typeChunk() for the keys, and restoreKeymap() to put Caps Lock back. Lookups run on
 * the caller's thread under a mutex, while protocol calls are posted to the event thread.
 */
#include "Platform/Linux/Wayland/FakeInputKeyInjector.h"

#include "Platform/Linux/Wayland/WaylandConnection.h"
#include "Platform/Linux/Wayland/XkbKeysym.h"

#include "fake-input-client-protocol.h"
#include "keystate-client-protocol.h"

#include <QHash>
#include <QList>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The seat's keymap is a few tens of KiB; a larger one is not taken.
constexpr uint32_t maxKeymapBytes = 4 * 1024 * 1024;
// KWin keeps the requests of a fake input that did not say who it is.
constexpr const char* applicationName = "Yendar";
constexpr const char* reason = "把截图路径打进前台终端";

// The key of a character: its evdev code, and whether Shift goes with it.
struct Key {
    // Eight less than the xkb keycode: the A key is 38 in xkb and 30 here.
    uint32_t code = 0;
    bool shift = false;
    bool operator==(const Key&) const = default;
};

// What the keymap lets us type: every keysym with a key that gives it, plain or with Shift,
// in every layout; and the keys of the modifiers, to let go of.
struct Keyboard {
    // Holds a keysym when one and the same key, with the same Shift state, gives it in every
    // layout.
    QHash<xkb_keysym_t, Key> keys;
    QList<uint32_t> modifiers;
};

// Works in two steps: collect the keys for each keysym per layout, then keep a key that all
// layouts share. The active layout is thus not needed. With US and German layouts, `a` is code 30
// in both and is kept; `z` is 44 in one and 21 in the other, so it is left out.
Keyboard readKeymap(xkb_keymap* keymap)
{
    Keyboard keyboard;
    const xkb_mod_index_t shiftIndex = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_SHIFT);
    // Shift at index 0 gives mask 1. Without a Shift modifier the mask is 0, which the loop below
    // takes for a plain level first, so nothing is recorded as shifted.
    const xkb_mod_mask_t shift = shiftIndex == XKB_MOD_INVALID ? 0 : (xkb_mod_mask_t(1) << shiftIndex);
    const xkb_layout_index_t layouts = std::max<xkb_layout_index_t>(1, xkb_keymap_num_layouts(keymap));
    // Per layout: keysym -> the keys that give it, lowest keycode first.
    QList<QHash<xkb_keysym_t, QList<Key>>> perLayout(static_cast<qsizetype>(layouts));
    // Starting no lower than 8 keeps `code - 8` from wrapping round in unsigned arithmetic.
    const xkb_keycode_t first = std::max<xkb_keycode_t>(xkb_keymap_min_keycode(keymap), 8);
    const xkb_keycode_t last = xkb_keymap_max_keycode(keymap);
    for (xkb_keycode_t code = first; code <= last; ++code) {
        const xkb_layout_index_t own = xkb_keymap_num_layouts_for_key(keymap, code);
        // Also guards the modulo below, which would divide by zero for a key without layouts.
        if (own == 0)
            continue;
        for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
            // A key with fewer layouts than the keymap wraps, as xkb does by default.
            const xkb_layout_index_t used = layout % own;
            const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap, code, used);
            for (xkb_level_index_t level = 0; level < levels; ++level) {
                xkb_mod_mask_t masks[8];
                const size_t maskCount = xkb_keymap_key_get_mods_for_level(keymap, code, used, level, masks, 8);
                // Stays empty for a level reached solely by other modifiers, such as AltGr, which
                // is skipped since we send none but Shift. For a capital letter reachable by Shift
                // or by Caps Lock, the Shift mask is the one that matches.
                std::optional<bool> withShift;
                for (size_t m = 0; m < maskCount && !withShift; ++m) {
                    if (masks[m] == 0)
                        withShift = false;
                    else if (masks[m] == shift)
                        withShift = true;
                }
                if (!withShift)
                    continue;
                const xkb_keysym_t* syms = nullptr;
                const int count = xkb_keymap_key_get_syms_by_level(keymap, code, used, level, &syms);
                // A level giving no keysym, or several at once, cannot stand for one character.
                if (count != 1)
                    continue;
                const Key key{code - 8, *withShift};
                QList<Key>& list = perLayout[layout][syms[0]];
                if (!list.contains(key))
                    list.append(key);
            }
        }
        // Modifier keys are recognised by their plain keysym in the first layout. Caps Lock is not
        // among them: releasing it would not unlock it, so tapCapsLock() deals with it.
        const xkb_keysym_t* syms = nullptr;
        if (xkb_keymap_key_get_syms_by_level(keymap, code, 0, 0, &syms) == 1) {
            switch (syms[0]) {
            case XKB_KEY_Shift_L: case XKB_KEY_Shift_R: case XKB_KEY_Control_L: case XKB_KEY_Control_R:
            case XKB_KEY_Alt_L: case XKB_KEY_Alt_R: case XKB_KEY_Meta_L: case XKB_KEY_Meta_R:
            case XKB_KEY_Super_L: case XKB_KEY_Super_R: case XKB_KEY_Hyper_L: case XKB_KEY_Hyper_R:
            case XKB_KEY_ISO_Level3_Shift: case XKB_KEY_ISO_Level5_Shift:
                keyboard.modifiers.append(code - 8);
                break;
            default:
                break;
            }
        }
    }
    // Starting from the first layout is enough, as a keysym missing there cannot be common to all.
    for (auto it = perLayout[0].cbegin(); it != perLayout[0].cend(); ++it) {
        // Plain keys before shifted ones, so that a character on both goes without Shift.
        QList<Key> candidates = it.value();
        // The sort is stable, so among equally plain keys the lowest keycode still comes first.
        std::stable_sort(candidates.begin(), candidates.end(), [](const Key& a, const Key& b) { return !a.shift && b.shift; });
        for (const Key& key : candidates) {
            // With a single layout the range is empty and the test holds. A layout lacking the
            // keysym yields an empty list, which fails it.
            const bool everywhere = std::all_of(perLayout.cbegin() + 1, perLayout.cend(), [&](const auto& other) {
                return other.value(it.key()).contains(key);
            });
            if (everywhere) {
                keyboard.keys.insert(it.key(), key);
                break;
            }
        }
    }
    return keyboard;
}

} // namespace

// The connection's state, touched on its event thread; the keyboard's table also on the main
// thread, under the mutex.
class FakeInputKeyInjector::Session {
public:
    // Closes explicitly because the connection is the first member declared and so the last
    // destroyed; the mutex and table would be gone before it while keymap events could still
    // arrive.
    ~Session() { close(); }

    bool open(const QByteArray& display)
    {
        // The first round trip collects the globals, the second the keymap. Fake input, a seat and
        // a keymap with at least one usable key are required; key states are optional, and without
        // them Caps Lock is taken as unlocked.
        return connection.open(display, [this](wl_display* d) {
            wl_registry* registry = wl_display_get_registry(d);
            wl_registry_add_listener(registry, &registryListener, this);
            wl_display_roundtrip(d);
            wl_registry_destroy(registry);
            if (fake_ == nullptr || seat_ == nullptr) {
                teardown();
                return false;
            }
            keyboard_ = wl_seat_get_keyboard(seat_);
            wl_keyboard_add_listener(keyboard_, &keyboardListener, this);
            if (keystate_ != nullptr) {
                org_kde_kwin_keystate_add_listener(keystate_, &keystateListener, this);
                org_kde_kwin_keystate_fetchStates(keystate_);
            }
            // Sent once here, ahead of any key: KWin takes key requests from an authenticated
            // client.
            org_kde_kwin_fake_input_authenticate(fake_, applicationName, reason);
            // The keymap comes at once with the keyboard.
            wl_display_roundtrip(d);
            if (!hasKeymap()) {
                teardown();
                return false;
            }
            return true;
        });
    }

    void close()
    {
        connection.close([this] { teardown(); });
    }

    // Returns a copy, because a keymap event may replace the table as soon as the lock is
    // released.
    std::optional<Key> key(xkb_keysym_t keysym) const
    {
        std::lock_guard lock(mutex_);
        const auto it = table_.keys.constFind(keysym);
        if (it == table_.keys.cend())
            return std::nullopt;
        return *it;
    }

    // Caps Lock is locked, as KWin last said (never known without its key states).
    bool capsLocked() const { return capsLocked_.load(); }

    QList<uint32_t> modifiers() const
    {
        std::lock_guard lock(mutex_);
        return table_.modifiers;
    }

    // Each (code, pressed) in order, sent together.
    void send(QList<std::pair<uint32_t, bool>> presses)
    {
        if (presses.isEmpty())
            return;
        // The list goes over as one task, since fake_ belongs to the event thread. Its order is
        // kept, so a Shift press stays ahead of the key it is meant for.
        connection.run([this, presses = std::move(presses)] {
            for (const auto& [code, pressed] : presses)
                org_kde_kwin_fake_input_keyboard_key(fake_, code, pressed ? WL_KEYBOARD_KEY_STATE_PRESSED
                                                                          : WL_KEYBOARD_KEY_STATE_RELEASED);
        });
    }

private:
    bool hasKeymap() const
    {
        std::lock_guard lock(mutex_);
        return !table_.keys.isEmpty();
    }

    void teardown()
    {
        if (keyboard_ != nullptr)
            wl_keyboard_destroy(keyboard_);
        if (seat_ != nullptr)
            wl_seat_destroy(seat_);
        if (fake_ != nullptr)
            org_kde_kwin_fake_input_destroy(fake_);
        // The destroy request exists from version 4 on. For an older binding just the local proxy
        // is freed, as sending an unknown request would be a protocol error.
        if (keystate_ != nullptr && keystateVersion_ >= 4)
            org_kde_kwin_keystate_destroy(keystate_);
        else if (keystate_ != nullptr)
            wl_proxy_destroy(reinterpret_cast<wl_proxy*>(keystate_));
        keystate_ = nullptr;
        keyboard_ = nullptr;
        seat_ = nullptr;
        fake_ = nullptr;
    }

    // Binds the first global of each kind. A fake input older than version 4 is passed over,
    // leaving fake_ null, and open() then fails.
    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
    {
        auto* self = static_cast<Session*>(data);
        // Keys came with version 4.
        if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4 && self->fake_ == nullptr)
            self->fake_ = static_cast<org_kde_kwin_fake_input*>(
                wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
        else if (std::strcmp(interface, wl_seat_interface.name) == 0 && self->seat_ == nullptr)
            self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        else if (std::strcmp(interface, org_kde_kwin_keystate_interface.name) == 0 && self->keystate_ == nullptr) {
            // Binds no higher than what is announced and no higher than what is used here: an
            // announced 5 gives 4, an announced 2 gives 2. The number is kept for teardown().
            self->keystateVersion_ = std::min(version, 4u);
            self->keystate_ = static_cast<org_kde_kwin_keystate*>(
                wl_registry_bind(registry, name, &org_kde_kwin_keystate_interface, self->keystateVersion_));
        }
    }

    static void keyStateChanged(void* data, org_kde_kwin_keystate*, uint32_t key, uint32_t state)
    {
        if (key == ORG_KDE_KWIN_KEYSTATE_KEY_CAPSLOCK)
            static_cast<Session*>(data)->capsLocked_ = state == ORG_KDE_KWIN_KEYSTATE_STATE_LOCKED;
    }
    static void globalRemove(void*, wl_registry*, uint32_t) {}

    // A new keymap replaces the table; one that does not read leaves the last one.
    static void keymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size)
    {
        auto* self = static_cast<Session*>(data);
        // The descriptor is ours on every path, so it is closed even for a keymap that is refused.
        // Once mapped, the memory stays valid without it.
        if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0 || size > maxKeymapBytes) {
            ::close(fd);
            return;
        }
        void* text = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        ::close(fd);
        if (text == MAP_FAILED)
            return;
        xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
        // The size normally counts a closing zero byte, which the parser is not to see. strnlen()
        // drops it, and stops at the size if there is none.
        xkb_keymap* map = context == nullptr ? nullptr
                                             : xkb_keymap_new_from_buffer(context, static_cast<const char*>(text),
                                                                          strnlen(static_cast<const char*>(text), size),
                                                                          XKB_KEYMAP_FORMAT_TEXT_V1,
                                                                          XKB_KEYMAP_COMPILE_NO_FLAGS);
        ::munmap(text, size);
        if (map != nullptr) {
            // The table is built before the lock is taken, so lookups wait for a move and not for
            // the parsing.
            Keyboard read = readKeymap(map);
            std::lock_guard lock(self->mutex_);
            self->table_ = std::move(read);
        }
        // Both calls accept null, which covers a context or keymap that could not be made.
        xkb_keymap_unref(map);
        xkb_context_unref(context);
    }
    // Empty but needed: libwayland aborts when an event arrives whose listener entry is null.
    static void enter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
    static void leave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
    static void keyEvent(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t) {}
    static void modifiersEvent(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}

    static constexpr wl_registry_listener registryListener{global, globalRemove};
    // The last entry, repeat_info, may be null because it came with version 4 and the seat is
    // bound at version 1.
    static constexpr wl_keyboard_listener keyboardListener{keymap, enter, leave, keyEvent, modifiersEvent, nullptr};
    static constexpr org_kde_kwin_keystate_listener keystateListener{keyStateChanged};

    WaylandConnection connection;
    org_kde_kwin_fake_input* fake_ = nullptr;
    wl_seat* seat_ = nullptr;
    wl_keyboard* keyboard_ = nullptr;
    org_kde_kwin_keystate* keystate_ = nullptr;
    uint32_t keystateVersion_ = 0;
    mutable std::mutex mutex_;
    Keyboard table_;
    // Atomic because the event thread writes it while prepare() reads it on the caller's thread,
    // outside the table's mutex.
    std::atomic<bool> capsLocked_{false};
};

std::unique_ptr<FakeInputKeyInjector> FakeInputKeyInjector::open(const QByteArray& display)
{
    auto session = std::make_unique<Session>();
    if (!session->open(display))
        return nullptr;
    return std::unique_ptr<FakeInputKeyInjector>(new FakeInputKeyInjector(std::move(session)));
}

FakeInputKeyInjector::FakeInputKeyInjector(std::unique_ptr<Session> session) : session_(std::move(session)) {}

// Defined here, where Session is a complete type, as the unique_ptr needs to delete it.
FakeInputKeyInjector::~FakeInputKeyInjector() = default;

// Lets go of modifiers still held from a hotkey, which would turn typed letters into shortcuts.
// Both left and right keys are released without asking which are down.
void FakeInputKeyInjector::releaseModifiers()
{
    // A release of a key that is not down changes nothing in KWin.
    QList<std::pair<uint32_t, bool>> presses;
    for (const uint32_t code : session_->modifiers())
        presses.append({code, false});
    session_->send(std::move(presses));
}

// True when the whole text can be typed, and so for an empty one. It sends nothing and leaves Caps
// Lock alone, unlike prepare().
bool FakeInputKeyInjector::canType(QStringView text) const
{
    for (qsizetype at = 0; at < text.size();) {
        const TypedCharacter c = TypedCharacter::at(text, at);
        at += c.length;
        if (!covers(c))
            return false;
    }
    return true;
}

// A character without a key counts as covered, so it does not stop the text; typeChunk() passes
// over it.
bool FakeInputKeyInjector::covers(const TypedCharacter& c) const
{
    return c.key() == TypedCharacter::Key::none || session_->key(XkbKeysym::of(c)).has_value();
}

void FakeInputKeyInjector::tapCapsLock()
{
    if (const std::optional<Key> caps = session_->key(XKB_KEY_Caps_Lock))
        session_->send({{caps->code, true}, {caps->code, false}});
}

// The keymap itself was never changed; Caps Lock is what is put back. The flag is cleared in the
// same step, so a second call does not toggle it again.
void FakeInputKeyInjector::restoreKeymap()
{
    if (std::exchange(capsLifted_, false))
        tapCapsLock();
}

qsizetype FakeInputKeyInjector::prepare(QStringView text)
{
    // A locked Caps Lock would turn the letters round: it is lifted until the typist's
    // restore, after the text.
    if (!capsLifted_ && session_->capsLocked() && session_->key(XKB_KEY_Caps_Lock)) {
        tapCapsLock();
        capsLifted_ = true;
    }
    // Counts the leading part that can be typed, in UTF-16 units. For "ab漢c" on a keymap without 漢
    // the result is 2, and the rest is left to the caller.
    qsizetype at = 0;
    while (at < text.size()) {
        const TypedCharacter c = TypedCharacter::at(text, at);
        if (!covers(c))
            break;
        at += c.length;
    }
    return at;
}

// Builds the presses for the entire chunk and sends them in one go. On a US layout "/A" becomes 53
// down, 53 up, 42 down, 30 down, 30 up, 42 up: Shift is held for its own character and never
// carried to the next.
void FakeInputKeyInjector::typeChunk(QStringView chunk)
{
    const std::optional<Key> shift = session_->key(XKB_KEY_Shift_L);
    QList<std::pair<uint32_t, bool>> presses;
    for (qsizetype at = 0; at < chunk.size();) {
        const TypedCharacter c = TypedCharacter::at(chunk, at);
        at += c.length;
        const std::optional<Key> key =
            c.key() == TypedCharacter::Key::none ? std::nullopt : session_->key(XkbKeysym::of(c));
        // Reached for characters without a key, and for any whose key is not in the current table,
        // which may have changed since prepare().
        if (!key || (key->shift && !shift))
            continue;
        if (key->shift)
            presses.append({shift->code, true});
        presses.append({key->code, true});
        presses.append({key->code, false});
        if (key->shift)
            presses.append({shift->code, false});
    }
    session_->send(std::move(presses));
}

void FakeInputKeyInjector::pressPasteChord()
{
    const std::optional<Key> control = session_->key(XKB_KEY_Control_L);
    const std::optional<Key> shift = session_->key(XKB_KEY_Shift_L);
    const std::optional<Key> v = session_->key(XKB_KEY_v);
    // All three keys must be known before any is pressed, and V must be a plain key; otherwise
    // nothing is sent, so no modifier is left down.
    if (!control || !shift || !v || v->shift)
        return;
    // Modifiers go down before V and come up after it, in reverse order, so that V is seen with
    // both held.
    session_->send({{control->code, true}, {shift->code, true}, {v->code, true}, {v->code, false},
                    {shift->code, false}, {control->code, false}});
}
