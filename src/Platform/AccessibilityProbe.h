#pragma once

// Whether the program may send key presses to other applications. Asking never shows
// anything.
class AccessibilityProbe {
public:
    virtual ~AccessibilityProbe() = default;
    virtual bool trusted() const = 0;
};
