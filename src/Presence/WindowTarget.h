#pragma once

#include "Presence/PasteTarget.h"
#include "Presence/TargetServer.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// The choice of the paste target from the front window: pure, over plain values.
namespace WindowTarget {

// In this order: not a listed terminal (exact, case-sensitive) gives notTerminal; the
// server with the longest title keyword found in the title (case-insensitive substring,
// length in user-perceived characters of the keyword as stored, the earlier server on a
// tie, disabled servers included); the first local pattern that finds a match (a
// case-insensitive regular expression, or the plain text when it is not a valid one) gives
// local; the only enabled server; the default server when listed; the first server;
// noServer.
PasteTarget resolve(const std::optional<QString>& windowClass, const QString& title, const QList<TargetServer>& servers,
                    const QStringList& localPatterns, const QStringList& terminalClasses,
                    const std::optional<QUuid>& defaultServerID);

// The number of user-perceived characters (extended grapheme clusters) of text.
qsizetype characterCount(const QString& text);

} // namespace WindowTarget
