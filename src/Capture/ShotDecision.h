#pragma once

#include "Capture/ShotRefusal.h"
#include "Capture/StoredImage.h"
#include "Storage/Shot.h"

#include <QString>

#include <optional>

// The shot store's two decisions over plain values: whether an image is refused before it is
// encoded, and where an encoded one goes.
namespace ShotDecision {

// Mean grey difference under which two fingerprints show the same picture.
inline constexpr float nearDuplicateThreshold = 0.06f;
// Share of rows one of two near pictures lacks (RowSignature::mismatch) under which the second
// is a re-take of the first. Measured on terminal screenshots (tests/Capture/retakes): a
// cursor blink, a line added or scrolled in 0 to 0.15; other text in the same terminal
// 0.85 to 0.99.
inline constexpr double retakeMismatch = 0.5;
// Images closer together than this (on the monotonic clock) are refused: one copy often fires
// the clipboard twice.
inline constexpr qint64 tooFastMs = 1000;
// How long a near-duplicate may still overwrite the last shot instead of becoming a new one.
inline constexpr qint64 overwriteWindowMs = 120'000;

// What the first decision looks at.
struct Gate {
    bool paused = false;
    bool hasEnabledServer = false;
    bool saveWhenNoServer = false;
    // Monotonic milliseconds since the last image accepted in this run; nothing when none was.
    std::optional<qint64> sinceLastAcceptedMs;
    int todayCount = 0;
    int dailyLimit = 0;
    // Today's last number has reached the highest one a shot name carries.
    bool numbersUsedUp = false;
};

// The first refusal in order, or nothing: go on and encode.
std::optional<ShotRefusal> refusal(const Gate& gate);

enum class Placement {
    duplicate, // the same bytes as the last accepted image: dropped
    overwrite, // the last shot's file takes the new bytes, under its name and number
    newShot,   // a new number and file
};

// `last`: the newest listed shot, if any; `lastIsOwnFile`: its recorded path is one of our
// shot files (a record read from state.json may point anywhere); `lastRows`: the row
// signature of its picture, known only for a shot taken or re-taken in this run; `lastAgeMs`:
// how long ago it was taken or overwritten, nothing when that is not known (it is then never
// overwritten). A re-take overwrites, pasted or not, only when both tests, the fingerprint's
// and the rows', find the same picture, and only a file of its own format.
Placement placement(const StoredImage& image, const std::optional<QString>& lastHash, const Shot* last,
                    bool lastIsOwnFile, const RowSignature* lastRows, std::optional<qint64> lastAgeMs);

} // namespace ShotDecision
