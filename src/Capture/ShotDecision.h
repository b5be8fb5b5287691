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
// shot files (a record read from state.json may point anywhere); `lastAgeMs`: how long ago it
// was taken or overwritten, nothing when that is not known (it is then never overwritten).
Placement placement(const StoredImage& image, const std::optional<QString>& lastHash, const Shot* last,
                    bool lastIsOwnFile, std::optional<qint64> lastAgeMs);

} // namespace ShotDecision
