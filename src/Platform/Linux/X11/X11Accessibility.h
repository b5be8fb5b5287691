#pragma once

#include "Platform/AccessibilityProbe.h"

class XConnection;

// On X11 any client may send key presses: the program can type when its X connection is
// open and the server has the XTEST extension. There is no permission to ask for.
class X11Accessibility : public AccessibilityProbe {
public:
    explicit X11Accessibility(const XConnection& connection) : connection_(connection) {}
    Lack lack() const override;

private:
    const XConnection& connection_;
};
