#pragma once

#include <QString>
#include <utility>
#include <vector>

// Fills the placeholders of a server script in one pass: text that a value brings in is
// never searched again, so a value holding a placeholder name stays as it is.
namespace ScriptTemplate {

QString fill(const QString& templateText, const std::vector<std::pair<QString, QString>>& values);

} // namespace ScriptTemplate
