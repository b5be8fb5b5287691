/*
 * Builds the phases that carry data. Each factory fills just the fields its kind uses and leaves
 * the rest at their defaults, so unused fields never make two phases of one kind unequal.
 */
#include "Updates/UpdatePhase.h"

UpdatePhase UpdatePhase::downloading(const QString& version, double fraction)
{
    UpdatePhase phase(Kind::downloading);
    phase.version_ = version;
    phase.fraction_ = fraction;
    return phase;
}

UpdatePhase UpdatePhase::ready(const QString& version, const QStringList& notes)
{
    UpdatePhase phase(Kind::ready);
    phase.version_ = version;
    phase.notes_ = notes;
    return phase;
}

UpdatePhase UpdatePhase::failed(const QString& message)
{
    UpdatePhase phase(Kind::failed);
    phase.message_ = message;
    return phase;
}
