#pragma once

struct _XDisplay;

// Catches the X errors of the requests made on one display while it lives, so that a
// request's outcome can be read synchronously. Main thread only; traps do not nest.
class XErrorTrap {
public:
    // Waits for the requests made so far first, so that their errors are not counted here.
    explicit XErrorTrap(_XDisplay* display);
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // Waits until the server has handled every request so far and answers the first error's
    // code, or 0. The trap stays armed for further requests.
    int sync();

    // Errors on display outside any trap are ignored instead of ending the process (the
    // Xlib default). Errors on other displays go to the handler that was there before.
    static void quietDisplay(_XDisplay* display);
    static void forgetDisplay(_XDisplay* display);

private:
    _XDisplay* display_;
};
