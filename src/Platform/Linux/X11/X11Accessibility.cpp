/*
 * Checks the connection first, then XTEST, and reports the first of them missing.
 */
#include "Platform/Linux/X11/X11Accessibility.h"

#include "Platform/Linux/X11/XConnection.h"

AccessibilityProbe::Lack X11Accessibility::lack() const
{
    if (!connection_.isOpen())
        return Lack::display;
    if (!connection_.hasXTest())
        return Lack::typingExtension;
    return Lack::nothing;
}
