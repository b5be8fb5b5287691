/*
 * Turns clipboard changes into handler calls. The timer and the clipboard's own signal both end in
 * tick(), where the remembered change count makes the second trigger for the same change do
 * nothing. The image bytes are fetched only once every check has passed, and a change that a check
 * turns down is not looked at again, since its count is already recorded.
 */
#include "Capture/ClipboardWatcher.h"

#include "Capture/ImageStore.h"
#include "Platform/Clipboard.h"

// Wraps the image handler in an encoded one, so both forms share the same tick().
ClipboardWatcher::ClipboardWatcher(Clipboard& clipboard, CaptureGate& gate, ImageHandler onImage, const Clock& clock,
                                   QObject* parent)
    : ClipboardWatcher(
          clipboard, gate,
          EncodedHandler([onImage = std::move(onImage)](Clipboard::EncodedImage encoded, Moment) {
              QImage image = ImageStore::decode(encoded.bytes, encoded.format);
              if (!image.isNull())
                  onImage(std::move(image));
          }),
          clock, parent)
{
}

ClipboardWatcher::ClipboardWatcher(Clipboard& clipboard, CaptureGate& gate, EncodedHandler onEncoded,
                                   const Clock& clock, QObject* parent)
    : QObject(parent), clipboard_(clipboard), gate_(gate), onEncoded_(std::move(onEncoded)), clock_(clock)
{
    startedAtMs_ = clock_.elapsedMs();
    // The baseline is taken here and not in start(): a change made between the two is still judged
    // at the first tick.
    lastChangeCount_ = clipboard_.changeCount();
}

void ClipboardWatcher::start(int intervalMs)
{
    if (timer_ != nullptr)
        return;
    timer_ = new QTimer(this);
    timer_->setInterval(intervalMs);
    connect(timer_, &QTimer::timeout, this, &ClipboardWatcher::tick);
    timer_->start();
    // Queued: the clipboard is read after its owner's notification has been handled.
    connect(&clipboard_, &Clipboard::changed, this, &ClipboardWatcher::tick, Qt::QueuedConnection);
}

void ClipboardWatcher::suppressFor(qint64 ms)
{
    // Replaces the earlier deadline, even by a sooner one.
    suppressUntilMs_ = clock_.elapsedMs() + ms;
}

bool ClipboardWatcher::suppressed() const
{
    return clock_.elapsedMs() < suppressUntilMs_;
}

void ClipboardWatcher::tick()
{
    const int count = clipboard_.changeCount();
    if (count == lastChangeCount_)
        return;
    // Consumed from here on, whatever follows decides.
    lastChangeCount_ = count;
    if (gate_.paused())
        return;
    // One reading serves both windows and goes on to the handler. Created at 10000, the watcher
    // drops a change at 11999 and lets one at 12000 through.
    const Moment now = clock_.moment();
    if (now.elapsedMs < suppressUntilMs_)
        return;
    if (now.elapsedMs - startedAtMs_ < graceMs)
        return;
    // Text, files and everything else pass here unseen: only an image is a screenshot to judge.
    if (!clipboard_.offersImage())
        return;
    if (!gate_.wantsImage())
        return;
    if (auto encoded = clipboard_.image())
        onEncoded_(std::move(*encoded), now);
}

QImage ClipboardWatcher::imageData(const Clipboard& clipboard)
{
    const auto encoded = clipboard.image();
    if (!encoded)
        return {};
    return ImageStore::decode(encoded->bytes, encoded->format);
}
