#include "Capture/CaptureQueue.h"

#include "Capture/ImageStore.h"

#include <QtConcurrent/QtConcurrentRun>

CaptureQueue::CaptureQueue(ShotStore& shots, ConditionSource conditions, QObject* parent)
    : QObject(parent), shots_(shots), conditions_(std::move(conditions))
{
    // One image at a time; the PNG encoder spreads its bands over Qt's pool from there.
    worker_.setMaxThreadCount(1);
    worker_.setExpiryTimeout(30000);
}

CaptureQueue::~CaptureQueue()
{
    waiting_.clear();
    worker_.waitForDone();
}

void CaptureQueue::submit(Clipboard::EncodedImage image, const Moment& now)
{
    waiting_.append({std::move(image), now});
    if (!working_)
        next();
}

CaptureQueue::Prepared CaptureQueue::prepare(const Clipboard::EncodedImage& image, const Settings& settings)
{
    QImage decoded = ImageStore::decode(image.bytes, image.format);
    if (decoded.isNull())
        return {};
    return {true, ShotStore::encode(std::move(decoded), settings)};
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
        const Moment now = pending.now;
        QtConcurrent::run(&worker_, [image = std::move(pending.image), settings = conditions.settings] {
            return prepare(image, settings);
        }).then(this, [this, now](const Prepared& prepared) { finish(prepared, now); });
        draining_ = false;
        return;
    }
    draining_ = false;
    Q_EMIT idle();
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
