/*
 * Types text and presses chords through a Wayland virtual keyboard. VirtualKeyboardKeymap binds
 * characters to keycodes, upload gives the compositor that keymap, and Session sends the strokes
 * that refer to it. Keycodes mean something only under the keymap last uploaded, so typeChunk and
 * pressChord each upload the one they need before sending. uploaded_ remembers it, which makes a
 * repeated upload free. prepare comes before typeChunk, and restoreKeymap ends the typing.
 */
#include "Platform/Linux/Wayland/VirtualKeyboardKeyInjector.h"

#include "Core/TypedCharacter.h"

#include "Platform/Linux/Wayland/VirtualKeyboardKeymap.h"
#include "Platform/Linux/Wayland/WaylandConnection.h"

#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// Key presses, releases and modifier changes, sent in order in one go.
struct Stroke {
    enum class Kind { press, release, modifiers } kind;
    quint32 value; // evdev code, or the depressed modifier mask
};

quint32 nowMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Widened before multiplying so the product cannot overflow: 5 s and 250000000 ns give 5250.
    // The 32-bit result wraps after about 49.7 days.
    return quint32(quint64(now.tv_sec) * 1000 + quint64(now.tv_nsec) / 1000000);
}

void tap(std::vector<Stroke>& strokes, quint32 keycode)
{
    // XKB keycodes are the evdev codes plus 8, and the protocol wants the evdev code: XKB 38 is
    // sent as 30.
    strokes.push_back({Stroke::Kind::press, keycode - 8});
    strokes.push_back({Stroke::Kind::release, keycode - 8});
}

// The left key of a modifier and the modifier's name in the keymap.
std::pair<quint32, const char*> modifierKey(VirtualKeyboardKeyInjector::Modifier modifier)
{
    // A chord needs both: the keysym finds the key to press, the name finds the bit in the
    // modifier mask that is sent with it.
    switch (modifier) {
    case VirtualKeyboardKeyInjector::Modifier::shift:
        return {XKB_KEY_Shift_L, XKB_MOD_NAME_SHIFT};
    case VirtualKeyboardKeyInjector::Modifier::control:
        return {XKB_KEY_Control_L, XKB_MOD_NAME_CTRL};
    case VirtualKeyboardKeyInjector::Modifier::alt:
        return {XKB_KEY_Alt_L, XKB_MOD_NAME_ALT};
    case VirtualKeyboardKeyInjector::Modifier::super:
        return {XKB_KEY_Super_L, XKB_MOD_NAME_LOGO};
    }
    return {0, ""};
}

} // namespace

// The Wayland side of the injector: the connection, the globals bound from its registry and the
// keyboard made from them. Requests are handed to connection_ as closures that carry their own
// copy of the data, so the caller's buffers need not outlive the call.
class VirtualKeyboardKeyInjector::Session {
public:
    ~Session()
    {
        connection_.close([this] {
            // The pointers may be null when open stopped early. The keyboard goes first, then the
            // manager and seat it was made from.
            if (keyboard_ != nullptr)
                zwp_virtual_keyboard_v1_destroy(keyboard_);
            if (manager_ != nullptr)
                zwp_virtual_keyboard_manager_v1_destroy(manager_);
            if (seat_ != nullptr)
                wl_seat_destroy(seat_);
            // The standard keymap put back at the end goes out before the connection closes.
            if (display_ != nullptr)
                wl_display_flush(display_);
        });
    }

    bool open(const QByteArray& display)
    {
        return connection_.open(display, [this](wl_display* d) {
            display_ = d;
            // The registry listener fills manager_ and seat_ during this call; without either of
            // them no keyboard can be made.
            WaylandConnection::readGlobals(d, registryListener, this);
            if (manager_ == nullptr || seat_ == nullptr)
                return false;
            // Creating the object brings no answer of its own, so a refusal shows only as an error
            // after the roundtrip below.
            keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager_, seat_);
            // A compositor that does not trust us answers with a protocol error.
            return wl_display_roundtrip(d) >= 0 && wl_display_get_error(d) == 0;
        });
    }

    // The keymap text ends in NUL, which the compositor's size includes.
    void keymap(const QByteArray& text)
    {
        connection_.run([this, text] {
            // Sealing must be allowed at creation, or adding the seals below fails.
            const int fd = ::memfd_create("yendar-keymap", MFD_CLOEXEC | MFD_ALLOW_SEALING);
            if (fd < 0)
                return;
            qsizetype written = 0;
            // write may take only part of the text, so it goes on from where the last one ended.
            while (written < text.size()) {
                const ssize_t n = ::write(fd, text.constData() + written, size_t(text.size() - written));
                if (n <= 0)
                    break;
                written += n;
            }
            // A text cut short is not announced; the compositor then keeps the keymap it has.
            if (written == text.size()) {
                // The compositor maps it: it must not change or shrink under it.
                ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
                // libwayland duplicates the descriptor when it queues the request, so closing ours
                // right after does not take it from the compositor.
                zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, uint32_t(text.size()));
            }
            ::close(fd);
        });
    }

    void send(std::vector<Stroke> strokes)
    {
        connection_.run([this, strokes = std::move(strokes)] {
            for (const Stroke& stroke : strokes) {
                switch (stroke.kind) {
                case Stroke::Kind::press:
                    zwp_virtual_keyboard_v1_key(keyboard_, nowMs(), stroke.value, WL_KEYBOARD_KEY_STATE_PRESSED);
                    break;
                case Stroke::Kind::release:
                    zwp_virtual_keyboard_v1_key(keyboard_, nowMs(), stroke.value, WL_KEYBOARD_KEY_STATE_RELEASED);
                    break;
                case Stroke::Kind::modifiers:
                    // Only the depressed mask is used; the latched and locked masks and the layout
                    // group go out as 0.
                    zwp_virtual_keyboard_v1_modifiers(keyboard_, stroke.value, 0, 0, 0);
                    break;
                }
            }
        });
    }

private:
    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
    {
        auto* self = static_cast<Session*>(data);
        // The null tests keep the first global of each kind: with several seats, the first one
        // announced gets the keyboard.
        if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0 && self->manager_ == nullptr)
            self->manager_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
                wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
        else if (std::strcmp(interface, wl_seat_interface.name) == 0 && self->seat_ == nullptr)
            self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    }
    // Nothing to do, but the listener needs the entry because libwayland calls through it when a
    // global goes away.
    static void globalRemove(void*, wl_registry*, uint32_t) {}
    static constexpr wl_registry_listener registryListener{global, globalRemove};

    WaylandConnection connection_;
    wl_display* display_ = nullptr;
    wl_seat* seat_ = nullptr;
    zwp_virtual_keyboard_manager_v1* manager_ = nullptr;
    zwp_virtual_keyboard_v1* keyboard_ = nullptr;
};

std::unique_ptr<VirtualKeyboardKeyInjector> VirtualKeyboardKeyInjector::open(const QByteArray& display)
{
    // Built before connecting, so a failure here leaves no connection to undo.
    auto keymap = VirtualKeyboardKeymap::standard();
    if (!keymap)
        return nullptr;
    auto session = std::make_unique<Session>();
    if (!session->open(display))
        return nullptr;
    return std::unique_ptr<VirtualKeyboardKeyInjector>(new VirtualKeyboardKeyInjector(std::move(session), std::move(keymap)));
}

VirtualKeyboardKeyInjector::VirtualKeyboardKeyInjector(std::unique_ptr<Session> session,
                                                       std::unique_ptr<VirtualKeyboardKeymap> keymap)
    : session_(std::move(session)), keymap_(std::move(keymap))
{
}

VirtualKeyboardKeyInjector::~VirtualKeyboardKeyInjector()
{
    // Has to happen in the body, while session_ and keymap_ still exist; the session flushes the
    // request when it is destroyed after this.
    restoreKeymap();
}

void VirtualKeyboardKeyInjector::upload(const QByteArray& keymap)
{
    // Lets callers upload before each send at no cost: while the keymap stays the same, the
    // compositor gets it only once.
    if (keymap == uploaded_)
        return;
    uploaded_ = keymap;
    session_->keymap(uploaded_);
}

qsizetype VirtualKeyboardKeyInjector::prepare(QStringView text)
{
    // bind changes the keymap's text, so the text is fetched and uploaded after it. The caller
    // gets bind's count back.
    const qsizetype covered = keymap_->bind(text);
    upload(keymap_->text());
    return covered;
}

void VirtualKeyboardKeyInjector::typeChunk(QStringView chunk)
{
    // A chord since prepare put the standard keymap in place.
    upload(keymap_->text());
    std::vector<Stroke> strokes;
    for (qsizetype at = 0; at < chunk.size();) {
        const TypedCharacter c = TypedCharacter::at(chunk, at);
        // A step of c.length, not 1, so a character of several UTF-16 units is typed once.
        at += c.length;
        // A character without a keycode is left out and the rest is still typed; nothing reports
        // it to the caller.
        if (const auto keycode = keymap_->keycode(c))
            tap(strokes, *keycode);
    }
    session_->send(std::move(strokes));
}

bool VirtualKeyboardKeyInjector::keymapChanged() const
{
    // Asks for the text's bindings, not for what was uploaded last: after a chord the compositor
    // can have the standard keymap while a text is still bound.
    return keymap_->holdsText();
}

void VirtualKeyboardKeyInjector::restoreKeymap()
{
    if (!keymap_->holdsText())
        return;
    // Unbinding comes first so that a later typeChunk does not upload the old text's keys again.
    // If a chord already put the standard keymap in place, the upload sends nothing.
    keymap_->unbind();
    upload(keymap_->standardText());
}

void VirtualKeyboardKeyInjector::pressPasteChord()
{
    // The result is dropped: if the keymap lacks one of these keys or modifiers, nothing is
    // pressed.
    pressChord({Modifier::control, Modifier::shift}, XKB_KEY_v);
}

bool VirtualKeyboardKeyInjector::pressChord(const QList<Modifier>& modifiers, quint32 keysym)
{
    const auto key = keymap_->keycodeOfKeysym(keysym);
    if (!key)
        return false;
    struct Held {
        quint32 keycode;
        quint32 mask;
    };
    // All lookups are done before the first stroke or upload, so a chord that cannot be made whole
    // returns false with no key left held.
    std::vector<Held> held;
    for (const Modifier modifier : modifiers) {
        const auto [sym, name] = modifierKey(modifier);
        const auto down = keymap_->keycodeOfKeysym(sym);
        const quint32 mask = keymap_->mask(name);
        if (!down || mask == 0)
            return false;
        held.push_back({*down, mask});
    }
    // The chord's keys are the standard keymap's, while a text's keys stay bound for its typing.
    upload(keymap_->standardText());
    std::vector<Stroke> strokes;
    quint32 mask = 0;
    // Each modifier's key press is followed by the mask of all those held so far. If Control's
    // mask is 4 and Shift's is 1, Control then Shift sends 4, then 5.
    for (const Held& h : held) {
        strokes.push_back({Stroke::Kind::press, h.keycode - 8});
        mask |= h.mask;
        strokes.push_back({Stroke::Kind::modifiers, mask});
    }
    tap(strokes, *key);
    // Released in reverse order, each bit taken out again: in that example the masks are 4 after
    // Shift and 0 after Control, so no modifier stays down.
    for (auto h = held.rbegin(); h != held.rend(); ++h) {
        strokes.push_back({Stroke::Kind::release, h->keycode - 8});
        mask &= ~h->mask;
        strokes.push_back({Stroke::Kind::modifiers, mask});
    }
    session_->send(std::move(strokes));
    // True means the strokes were handed to the session, not that a window acted on them.
    return true;
}
