#include "Capture/ClipboardWatcher.h"

#include "Capture/ImageStore.h"
#include "Platform/Clipboard.h"

ClipboardWatcher::ClipboardWatcher(Clipboard& clipboard, ImageHandler onImage, Clock clock, QObject* parent)
    : QObject(parent),
      clipboard_(clipboard),
      onImage_(std::move(onImage)),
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
    QImage image = imageData(clipboard_);
    if (!image.isNull())
        onImage_(std::move(image));
}

QImage ClipboardWatcher::imageData(const Clipboard& clipboard)
{
    const auto encoded = clipboard.image();
    if (!encoded)
        return {};
    return ImageStore::decode(encoded->bytes, encoded->format);
}
