/*
 * Names the first thing missing for typing; XTest matters only with an open display.
 */
#include "Platform/Linux/X11Accessibility.h"

#include "Platform/Linux/XConnection.h"

AccessibilityProbe::Lack X11Accessibility::lack() const
{
    if (!connection_.isOpen())
        return Lack::display;
    if (!connection_.hasXTest())
        return Lack::typingExtension;
    return Lack::nothing;
}
