#pragma once

// Whether the program may send key presses to other applications, and what it lacks when it
// may not. Asking never shows anything.
class AccessibilityProbe {
public:
    enum class Lack {
        nothing,
        display,         // no connection to the display server
        typingExtension, // the display server cannot take key presses from a client
    };

    virtual ~AccessibilityProbe() = default;
    virtual Lack lack() const = 0;
    bool trusted() const { return lack() == Lack::nothing; }
};
