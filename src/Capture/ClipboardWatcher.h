#pragma once

#include "Capture/CaptureGate.h"
#include "Core/Clock.h"
#include "Platform/Clipboard.h"

#include <QImage>
#include <QObject>
#include <QTimer>

#include <functional>
#include <limits>

// The start of the screenshot road: polls the clipboard's change count and hands each new
// PNG or TIFF image to a callback, unless capture is paused or suppressed. Also polls at once
// when the clipboard reports a change, so a screenshot is not kept waiting for the timer.
// Main thread only. The program takes the image's encoded bytes, read here as Qt requires, and
// decodes them elsewhere: a 5K screenshot takes a large part of a second to decode.
class ClipboardWatcher : public QObject {
    Q_OBJECT
public:
    // Takes the image by value: a sole owner lets the encoder convert it in place.
    using ImageHandler = std::function<void(QImage)>;
    // The bytes as the clipboard offers them, and the moment the change was taken.
    using EncodedHandler = std::function<void(Clipboard::EncodedImage, Moment)>;

    // The content already on the clipboard is never taken; the gate is asked before a change
    // is taken. The first form decodes here, on the main thread; an image that does not decode
    // is dropped. The clock's monotonic time measures the grace and suppression windows, so
    // setting the wall clock changes neither.
    ClipboardWatcher(Clipboard& clipboard, CaptureGate& gate, ImageHandler onImage, const Clock& clock,
                     QObject* parent = nullptr);
    ClipboardWatcher(Clipboard& clipboard, CaptureGate& gate, EncodedHandler onEncoded, const Clock& clock,
                     QObject* parent = nullptr);

    // Starts polling every intervalMs; a second call changes nothing.
    void start(int intervalMs);
    bool isStarted() const { return timer_ != nullptr; }

    // Changes seen during the next `ms` are consumed without capture (the program's own
    // writes); called by the capture road, never by the watcher.
    void suppressFor(qint64 ms);
    bool suppressed() const;

    // One poll.
    void tick();

    // The decoded image on the clipboard, or a null image.
    static QImage imageData(const Clipboard& clipboard);

    // Changes within this time after creation are ignored: what a clipboard manager puts back
    // at login is no new screenshot.
    static constexpr qint64 graceMs = 2000;

private:
    Clipboard& clipboard_;
    CaptureGate& gate_;
    EncodedHandler onEncoded_;
    const Clock& clock_;
    QTimer* timer_ = nullptr;
    int lastChangeCount_ = 0;
    qint64 startedAtMs_ = 0;
    qint64 suppressUntilMs_ = std::numeric_limits<qint64>::min();
};
