/*
 * Follows the ownership of one X selection and reports when it starts or stops having an owner.
 * The constructor makes the atoms, listens on the root window and then calls refresh() for the
 * starting state. After that, events passed on by the XConnection lead back to refresh(), which
 * asks the server again instead of trusting the event.
 */
#include "Platform/Linux/X11/X11TrayPresence.h"

#include "Platform/Linux/X11/XConnection.h"
#include "Platform/Linux/X11/XErrorTrap.h"

#include <QByteArray>

#include <X11/Xlib.h>

X11TrayPresence::X11TrayPresence(XConnection& connection, QObject* parent)
    : TrayPresence(parent), connection_(connection)
{
    Display* display = connection_.display();
    if (display == nullptr)
        return;
    const QByteArray name = QByteArrayLiteral("_NET_SYSTEM_TRAY_S") + QByteArray::number(DefaultScreen(display));
    selection_ = XInternAtom(display, name.constData(), False);
    manager_ = XInternAtom(display, "MANAGER", False);
    // A new manager's message goes to the root window with the structure mask.
    XWindowAttributes root;
    XGetWindowAttributes(display, connection_.root(), &root);
    // XSelectInput replaces this client's whole mask on the window, so the bits already selected
    // are or-ed in to keep them.
    XSelectInput(display, connection_.root(), root.your_event_mask | StructureNotifyMask);
    connection_.addHandler(this, [this](XEvent& event) {
        if (event.type == ClientMessage && event.xclient.message_type == manager_
            && static_cast<unsigned long>(event.xclient.data.l[1]) == selection_)
            refresh();
        else if (event.type == DestroyNotify && owner_ != 0 && event.xdestroywindow.window == owner_)
            refresh();
    });
    refresh();
}

X11TrayPresence::~X11TrayPresence()
{
    connection_.removeHandlers(this);
}

void X11TrayPresence::refresh()
{
    Display* display = connection_.display();
    if (display == nullptr)
        return;
    const bool was = present();
    // Told when the owner goes; an owner gone before its mask was set is looked up again.
    Window owner = None;
    for (int tries = 0; tries < 3; ++tries) {
        owner = XGetSelectionOwner(display, selection_);
        if (owner == None)
            break;
        XErrorTrap trap(display);
        XSelectInput(display, owner, StructureNotifyMask);
        // An error means the owner window was already destroyed; a different owner means it
        // changed before the mask was set. Either way the next try starts afresh, and after three
        // the owner counts as none.
        if (trap.sync() == 0 && XGetSelectionOwner(display, selection_) == owner)
            break;
        owner = None;
    }
    owner_ = owner;
    // One owner directly replaced by another changes owner_ but emits nothing.
    if (present() != was)
        Q_EMIT changed();
}
