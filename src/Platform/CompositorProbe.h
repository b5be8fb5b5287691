#pragma once

// Whether the screen has a compositing manager, which blends a translucent window with what
// lies under it. Without one the clear parts of such a window show black, so the program's
// frameless windows draw themselves opaque and square instead. Asking is cheap and shows
// nothing; the answer can change while the program runs.
class CompositorProbe {
public:
    virtual ~CompositorProbe() = default;
    virtual bool compositing() const = 0;
};
