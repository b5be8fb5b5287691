#include "Platform/Linux/X11/X11Hotkeys.h"

#include "Platform/Linux/X11/XConnection.h"
#include "Platform/Linux/X11/XErrorTrap.h"
#include "Platform/Linux/X11/XModifiers.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

// The keysym of a key name without Shift: "3" is XK_3, "A" XK_a, "F5" XK_F5.
KeySym unshiftedKeysym(QStringView name)
{
    if (name.size() == 1) {
        const char16_t c = name.at(0).unicode();
        if (c >= u'0' && c <= u'9')
            return XK_0 + (c - u'0');
        if (c >= u'A' && c <= u'Z')
            return XK_a + (c - u'A');
        return NoSymbol;
    }
    if (name.startsWith(u'F')) {
        bool ok = false;
        const int n = name.mid(1).toInt(&ok);
        if (ok && n >= 1 && n <= 12)
            return XK_F1 + (n - 1);
    }
    return NoSymbol;
}

bool keyDown(const char keys[32], unsigned keycode)
{
    return (keys[keycode / 8] >> (keycode % 8)) & 1;
}

} // namespace

X11Hotkeys::X11Hotkeys(XConnection& connection, QObject* parent)
    : GlobalHotkeys(parent), connection_(connection)
{
    connection_.addHandler(this, [this](XEvent& event) { onEvent(event); });
    heldPoll_.setInterval(25);
    connect(&heldPoll_, &QTimer::timeout, this, &X11Hotkeys::pollHeld);
}

X11Hotkeys::~X11Hotkeys()
{
    connection_.removeHandlers(this);
    for (const quint32 id : grabs_.keys())
        release(id);
}

int X11Hotkeys::grab(quint32 id, const HotkeySpec& spec)
{
    Display* display = connection_.display();
    if (display == nullptr)
        return notOnKeyboard;
    release(id);

    const XModifiers mods = XModifiers::read(display);
    unsigned modifiers = 0;
    const std::pair<quint32, unsigned> bits[] = {
        {HotkeySpec::controlMask, mods.control},
        {HotkeySpec::optionMask, mods.alt},
        {HotkeySpec::shiftMask, mods.shift},
        {HotkeySpec::commandMask, mods.super},
    };
    for (const auto& [mask, bit] : bits) {
        if (!(spec.modifiers & mask))
            continue;
        if (bit == 0)
            return notOnKeyboard;
        modifiers |= bit;
    }
    const std::optional<QStringView> name = HotkeySpec::keyName(spec.keyCode);
    const KeySym sym = name ? unshiftedKeysym(*name) : NoSymbol;
    const unsigned keycode = sym != NoSymbol ? XKeysymToKeycode(display, sym) : 0;
    if (keycode == 0)
        return notOnKeyboard;

    for (auto it = grabs_.cbegin(); it != grabs_.cend(); ++it) {
        if (it->keycode == keycode && it->modifiers == modifiers)
            return badAccess;
    }

    lockMasks_ = mods.lock | mods.numLock;
    QList<unsigned> variants{0, mods.lock};
    if (mods.numLock != 0)
        variants << mods.numLock << (mods.lock | mods.numLock);

    Grab grab{keycode, modifiers, {}, false};
    XErrorTrap trap(display);
    for (const unsigned variant : variants) {
        XGrabKey(display, int(keycode), modifiers | variant, connection_.root(), False, GrabModeAsync,
                 GrabModeAsync);
        if (const int error = trap.sync()) {
            ungrabVariants(keycode, grab.variants);
            XFlush(display);
            return error;
        }
        grab.variants << (modifiers | variant);
    }
    grabs_.insert(id, grab);
    return 0;
}

void X11Hotkeys::release(quint32 id)
{
    const auto it = grabs_.constFind(id);
    if (it == grabs_.cend())
        return;
    ungrabVariants(it->keycode, it->variants);
    XFlush(connection_.display());
    grabs_.erase(it);
}

void X11Hotkeys::ungrabVariants(unsigned keycode, const QList<unsigned>& variants)
{
    for (const unsigned modifiers : variants)
        XUngrabKey(connection_.display(), int(keycode), modifiers, connection_.root());
}

void X11Hotkeys::onEvent(XEvent& event)
{
    if (event.type != KeyPress || event.xkey.window != connection_.root())
        return;
    // The passive grab made the keyboard ours until the key goes up; give it back at once,
    // or the text typed for this press would come to us instead of the front window.
    XUngrabKeyboard(connection_.display(), CurrentTime);
    XFlush(connection_.display());

    const unsigned state = event.xkey.state & 0xff & ~lockMasks_;
    for (auto it = grabs_.begin(); it != grabs_.end(); ++it) {
        if (it->keycode != event.xkey.keycode || it->modifiers != state)
            continue;
        // Key repeat sends more presses while the key is held; they are not new presses.
        if (it->held)
            return;
        it->held = true;
        heldPoll_.start();
        Q_EMIT pressed(it.key());
        return;
    }
}

// After the grab is given back the key's release goes to the front window, not to us, so
// the key's state is polled until it is up.
void X11Hotkeys::pollHeld()
{
    char keys[32] = {};
    XQueryKeymap(connection_.display(), keys);
    bool anyHeld = false;
    for (Grab& grab : grabs_) {
        if (grab.held && !keyDown(keys, grab.keycode))
            grab.held = false;
        anyHeld = anyHeld || grab.held;
    }
    if (!anyHeld)
        heldPoll_.stop();
}
