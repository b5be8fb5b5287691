#pragma once

#include "Servers/InstallScript.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// Renders rules.sh, which writes or removes the rule block in the AI tools' global rule
// files, and reads its result line.
namespace RulesScript {

// The tool keys, in the order they are shown and recorded.
QStringList tools();
// Key -> label for the server views.
QString toolName(const QString& key);

InstallScript::Rendered render(const QString& action, const QStringList& tools, const QString& shotsDir,
                               const std::optional<QString>& templateText);

// Tool key -> whether its block is now in place; nothing when there is no result line.
std::optional<QMap<QString, bool>> parse(const QString& output);

} // namespace RulesScript
