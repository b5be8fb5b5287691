/*
 * Looks up the owner of the compositing manager's selection, _NET_WM_CM_S0 when the default screen
 * is 0; without a display the answer is false.
 */
#include "Platform/Linux/X11/X11CompositorProbe.h"

#include "Platform/Linux/X11/XConnection.h"

#include <QByteArray>

#include <X11/Xlib.h>

bool X11CompositorProbe::compositing() const
{
    Display* display = connection_.display();
    if (display == nullptr)
        return false;
    const QByteArray name = QByteArrayLiteral("_NET_WM_CM_S") + QByteArray::number(DefaultScreen(display));
    const Atom selection = XInternAtom(display, name.constData(), False);
    return XGetSelectionOwner(display, selection) != None;
}
