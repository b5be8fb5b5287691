#pragma once

#include "Servers/FailureSummary.h"
#include "Servers/ProbeOutcome.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// The three rules that turn probe children into an answer: how one child is read, how the
// outcomes so far decide the probe, and how a failure is told to the user. Pure functions.
namespace ProbeDecision {

using ::FailureSummary;

struct Decision {
    enum class Kind { success, pending, allFailed };
    Kind kind = Kind::pending;
    int index = 0; // the winning candidate, for Success

    static Decision success(int index) { return {Kind::success, index}; }
    static Decision pending() { return {Kind::pending, 0}; }
    static Decision allFailed() { return {Kind::allFailed, 0}; }

    bool operator==(const Decision& other) const
    {
        return kind == other.kind && (kind != Kind::success || index == other.index);
    }
};

// The probe's marker, the line that proves the login worked.
inline constexpr char16_t probeMarker[] = u"yendar-probe-ok";

// The marker line decides success whatever the exit status (a server without `hostname`
// exits non-zero after printing it). The host name after it is kept only when printable and
// at most 253 characters.
ProbeOutcome classify(int status, const QString& stdoutText, const QString& stderrText, bool timedOut,
                      const QString& marker);

// One entry per candidate in candidate order; nullopt while a candidate is still running.
Decision decide(const std::vector<std::optional<ProbeOutcome>>& outcomes);

FailureSummary summarize(const std::vector<ProbeOutcome>& outcomes, const QStringList& triedUsers);

// A host name as the server printed it, or nothing when it is not fit to show and log.
std::optional<QString> acceptableHostName(const QString& line);

} // namespace ProbeDecision
