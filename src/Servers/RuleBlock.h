#pragma once

#include "Storage/Server.h"

#include <QString>

#include <optional>

// The rule block that rules.sh puts into the AI tools' global rule files on a server and that
// the advanced sheet previews: a begin marker, one rule line naming the server's shots folder,
// an end marker, no final line feed. rules.sh writes the same bytes (a test holds them equal).
namespace RuleBlock {

QString beginMarker();
QString endMarker();
QString text(const QString& shotsDirectory);
// The server's absolute remote directory + "/shots", else "~/yendar/shots".
QString shotsDirectory(const std::optional<Server>& server);

} // namespace RuleBlock
