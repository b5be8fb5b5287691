#include "Capture/ShotDecision.h"

#include "Capture/Fingerprint.h"
#include "Core/ShotName.h"

namespace ShotDecision {

std::optional<ShotRefusal> refusal(const Gate& gate)
{
    if (gate.paused)
        return ShotRefusal::paused;
    if (!gate.hasEnabledServer && !gate.saveWhenNoServer)
        return ShotRefusal::noServer;
    if (gate.sinceLastAcceptedMs && *gate.sinceLastAcceptedMs < tooFastMs)
        return ShotRefusal::tooFast;
    if (gate.todayCount >= gate.dailyLimit)
        return ShotRefusal::dailyLimit;
    // Names carry at most four digits: a higher number would make a shot no server accepts.
    if (gate.numbersUsedUp)
        return ShotRefusal::numberLimit;
    return std::nullopt;
}

Placement placement(const StoredImage& image, const std::optional<QString>& lastHash, const Shot* last,
                    bool lastIsOwnFile, const RowSignature* lastRows, std::optional<qint64> lastAgeMs)
{
    if (lastHash && *lastHash == image.hash)
        return Placement::duplicate;
    if (!last || !lastIsOwnFile || !lastRows)
        return Placement::newShot;
    // An overwrite keeps the file name; when the new bytes are of the other format the name
    // would lie about them, so that image becomes a new shot.
    const auto lastParts = ShotName::parse(last->name);
    const bool sameFormat = lastParts && lastParts->ext == image.ext;
    QList<float> lastFingerprint;
    lastFingerprint.reserve(last->fingerprint.size());
    for (double value : last->fingerprint)
        lastFingerprint.append(static_cast<float>(value));
    if (sameFormat && last->w == image.width && last->h == image.height
        && lastAgeMs && *lastAgeMs <= overwriteWindowMs
        && Fingerprint::similar(image.fingerprint, lastFingerprint, nearDuplicateThreshold)
        && !image.rows.isEmpty() && !lastRows->isEmpty() && image.rows.mismatch(*lastRows) < retakeMismatch)
        return Placement::overwrite;
    return Placement::newShot;
}

} // namespace ShotDecision
