#pragma once

#include "Main/StartFacts.h"

#include <QDateTime>

#include <optional>

// What a start does about other running instances of the program.
namespace EntryDecision {

enum class Action {
    start,          // no other instance matters: run the program
    showMainWindow, // an ordinary second start: wake the running one and end
    handOff,        // the keep-alive agent or a fresh hand-over marker: make the others quit, then run
};

// An instance on a test folder is woken by a second start on it, but never hands over.
Action decide(const StartFacts& facts);

// The group of running instances that a start belongs to: empty for the user's own data folder;
// on a test folder (dataDirectory: its absolute path, links resolved) "d" and 16 hex digits of
// the path's SHA-256, so that each folder has its own.
QString instanceScope(bool override, const QString& dataDirectory);

// The marker's modification time (none: missing or unreadable) against now: fresh within 20 s
// either way, so a clock set back does not make a marker from the far future count forever.
bool markerFresh(const std::optional<QDateTime>& modified, const QDateTime& now);

} // namespace EntryDecision
