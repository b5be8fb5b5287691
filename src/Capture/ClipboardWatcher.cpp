#include "Capture/ClipboardWatcher.h"

#include "Capture/ImageStore.h"
#include "Platform/Clipboard.h"

ClipboardWatcher::ClipboardWatcher(Clipboard& clipboard, ImageHandler onImage, Clock clock, QObject* parent)
    : ClipboardWatcher(
          clipboard,
          EncodedHandler([onImage = std::move(onImage)](Clipboard::EncodedImage encoded, QDateTime) {
              QImage image = ImageStore::decode(encoded.bytes, encoded.format);
              if (!image.isNull())
                  onImage(std::move(image));
          }),
          std::move(clock), parent)
{
}

ClipboardWatcher::ClipboardWatcher(Clipboard& clipboard, EncodedHandler onEncoded, Clock clock, QObject* parent)
    : QObject(parent),
      clipboard_(clipboard),
      onEncoded_(std::move(onEncoded)),
      clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
{
    startedAt_ = clock_();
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

void ClipboardWatcher::tick()
{
    const int count = clipboard_.changeCount();
    if (count == lastChangeCount_)
        return;
    // Consumed from here on, whatever follows decides.
    lastChangeCount_ = count;
    if (isPaused && isPaused())
        return;
    const QDateTime now = clock_();
    if (now < suppressUntil)
        return;
    if (startedAt_.msecsTo(now) < graceMs)
        return;
    if (wantsImage && !wantsImage())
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
