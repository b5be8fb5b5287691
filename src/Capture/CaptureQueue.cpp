#include "Capture/CaptureQueue.h"

#include "Capture/ImageStore.h"
#include "Core/WhenFinished.h"

#include <QtConcurrent/QtConcurrentRun>

#ifdef __GLIBC__
#include <malloc.h>
#endif

CaptureQueue::CaptureQueue(ShotStore& shots, ConditionSource conditions, QObject* parent)
    : QObject(parent), shots_(shots), conditions_(std::move(conditions))
{
    // One image at a time; the PNG encoder spreads its bands over Qt's pool from there.
    worker_.setMaxThreadCount(1);
    worker_.setExpiryTimeout(30000);
    releaseTimer_.setSingleShot(true);
    releaseTimer_.setInterval(releaseDelayMs);
    connect(&releaseTimer_, &QTimer::timeout, this, &CaptureQueue::releaseMemory);
}

CaptureQueue::~CaptureQueue()
{
    waiting_.clear();
    worker_.waitForDone();
}

void CaptureQueue::submit(Clipboard::EncodedImage image, const Moment& now)
{
    waiting_.append({std::move(image), now});
    releaseTimer_.stop();
    if (!working_)
        next();
}

CaptureQueue::Prepared CaptureQueue::prepare(const Clipboard::EncodedImage& image, const Settings& settings)
{
    // A failure of any kind ends like an image that does not decode, and the queue goes on.
    try {
        // Scaled as it is decoded: a 5K screenshot is never held at full size.
        QImage decoded = ImageStore::decode(image.bytes, image.format, settings.maxLongSide);
        if (decoded.isNull())
            return {};
        return {true, ShotStore::encode(std::move(decoded), settings)};
    } catch (...) {
        return {};
    }
}

void CaptureQueue::next()
{
    // A result's receiver may submit again; the loop below takes that image in turn.
    if (draining_)
        return;
    draining_ = true;
    while (!waiting_.isEmpty()) {
        Pending pending = waiting_.takeFirst();
        const Conditions conditions = conditions_();
        // A refused image costs no decode.
        if (const auto refused = shots_.refusal(conditions.settings, conditions.hasEnabledServer, pending.now)) {
            Q_EMIT handled(*refused);
            continue;
        }
        working_ = true;
        holdsMemory_ = true;
        const Moment now = pending.now;
        whenFinished(QtConcurrent::run(&worker_, [image = std::move(pending.image), settings = conditions.settings] {
                         return prepare(image, settings);
                     }),
                     this, [this, now](const Prepared& prepared) { finish(prepared, now); });
        draining_ = false;
        return;
    }
    draining_ = false;
    if (holdsMemory_)
        releaseTimer_.start();
    Q_EMIT idle();
}

void CaptureQueue::releaseMemory()
{
    holdsMemory_ = false;
    whenFinished(QtConcurrent::run(&worker_,
                                   [] {
#ifdef __GLIBC__
                                       // Freed buffers of a few MB stay in the allocator's arena
                                       // (the worker's, the encoder's pool threads', the toast's and
                                       // the thumbnails' decoders'); a tray program lives all day,
                                       // so the pages go back.
                                       malloc_trim(0);
#endif
                                   }),
                 this, [this] { Q_EMIT memoryGivenBack(); });
}

void CaptureQueue::finish(const Prepared& prepared, const Moment& now)
{
    working_ = false;
    if (prepared.decoded) {
        const Conditions conditions = conditions_();
        Q_EMIT handled(shots_.place(prepared.stored, conditions.settings, conditions.hasEnabledServer, now));
    }
    next();
}
