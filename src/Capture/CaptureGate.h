#pragma once

// What the clipboard watcher asks before it takes a change: whether capture is paused, and
// whether an offered image is wanted at all. The application's capture road answers with the
// shot store's state and refusals.
class CaptureGate {
public:
    virtual ~CaptureGate() = default;

    // Asked at each poll that sees a change.
    virtual bool paused() const = 0;
    // Asked after the watcher's own checks, and only for a change that offers an image, before
    // the image is read and decoded; false consumes the change. A large screenshot takes
    // seconds and hundreds of MB to decode.
    virtual bool wantsImage() = 0;
};
