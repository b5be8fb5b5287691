#pragma once

#include "Capture/ShotStore.h"
#include "Capture/StoredImage.h"
#include "Core/Moment.h"
#include "Platform/Clipboard.h"
#include "Storage/Settings.h"


#include <QList>
#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <functional>
#include <optional>

// Turns clipboard images into shots without holding up the main thread. Images are taken in
// the order they came, one at a time: the refusals that need no image are asked on the main
// thread, the decode, scale and encode run on a thread of the queue's own, and the result is
// stored (ShotStore::place, which asks the refusals again) back on the main thread. Each image
// is thus judged after the one before it has been stored, exactly as if every capture ran at
// once. Main thread only, apart from the work it hands to its thread.
class CaptureQueue : public QObject {
    Q_OBJECT
public:
    // What a capture is judged by, read afresh for each image and again when it is stored.
    struct Conditions {
        Settings settings;
        bool hasEnabledServer = false;
    };
    using ConditionSource = std::function<Conditions()>;

    // An image in the worker's hands: whether it decoded at all, and its encoding (nothing
    // when none fits the size limit).
    struct Prepared {
        bool decoded = false;
        std::optional<StoredImage> stored;
    };

    CaptureQueue(ShotStore& shots, ConditionSource conditions, QObject* parent = nullptr);
    // Waits for the image in the worker's hands; its result is dropped.
    ~CaptureQueue() override;

    // `now` is the moment the clipboard change was taken: the shot's time and the moment the
    // refusals are judged at.
    void submit(Clipboard::EncodedImage image, const Moment& now);
    bool isIdle() const { return !working_ && waiting_.isEmpty(); }

    // Once a burst of screenshots is through (no image for this long), the memory its large
    // buffers took goes back to the system; the toast and the panel decode the new shots
    // meanwhile.
    static constexpr int releaseDelayMs = 5000;

    // The worker's part: decode the declared format, then ShotStore::encode.
    static Prepared prepare(const Clipboard::EncodedImage& image, const Settings& settings);

Q_SIGNALS:
    // One per image that decoded, in submission order. An image that does not decode ends
    // without a result, as the clipboard watcher drops it.
    void handled(const ShotStore::Handled& result);
    void idle();
    // A burst's memory went back to the system (releaseDelayMs after its last image).
    void memoryGivenBack();

private:
    struct Pending {
        Clipboard::EncodedImage image;
        Moment now;
    };

    void next();
    void finish(const Prepared& prepared, const Moment& now);
    void releaseMemory();

    ShotStore& shots_;
    ConditionSource conditions_;
    QList<Pending> waiting_;
    bool working_ = false;
    bool draining_ = false;
    bool holdsMemory_ = false;
    QTimer releaseTimer_;
    QThreadPool worker_;
};
