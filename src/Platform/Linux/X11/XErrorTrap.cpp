/*
 * Routes X errors through one process-wide handler that picks by display: the trapped one records
 * the code, quiet ones drop it, others go to the chained handler. The trap's state is global, so a
 * trap's destructor disarms it for everyone.
 */
#include "Platform/Linux/X11/XErrorTrap.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <vector>

namespace {

XErrorHandler chained = nullptr;
std::vector<Display*> quietDisplays;
Display* trapDisplay = nullptr;
int trapCode = 0;

int onError(Display* display, XErrorEvent* error)
{
    if (display == trapDisplay) {
        if (trapCode == 0)
            trapCode = error->error_code;
        return 0;
    }
    if (std::find(quietDisplays.begin(), quietDisplays.end(), display) != quietDisplays.end())
        return 0;
    return chained != nullptr ? chained(display, error) : 0;
}

// Qt installs its own handler when it starts; ours goes on top and passes on what is not ours.
void install()
{
    const XErrorHandler previous = XSetErrorHandler(onError);
    // Installing again finds onError already in place; chaining it to itself would recurse without
    // end.
    if (previous != onError)
        chained = previous;
}

} // namespace

XErrorTrap::XErrorTrap(Display* display) : display_(display)
{
    install();
    XSync(display_, False);
    trapDisplay = display_;
    trapCode = 0;
}

XErrorTrap::~XErrorTrap()
{
    trapDisplay = nullptr;
    trapCode = 0;
}

int XErrorTrap::sync()
{
    XSync(display_, False);
    // The code is not cleared, so after one error each later sync() of this trap answers it again.
    return trapCode;
}

void XErrorTrap::quietDisplay(Display* display)
{
    install();
    quietDisplays.push_back(display);
}

void XErrorTrap::forgetDisplay(Display* display)
{
    std::erase(quietDisplays, display);
}
