#include "Platform/Linux/X11Accessibility.h"

#include "Platform/Linux/XConnection.h"

bool X11Accessibility::trusted() const
{
    return connection_.isOpen() && connection_.hasXTest();
}
