#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Reading the text that a server printed: lines, blank-separated fields and numbers, the same
// way for every script result and probe.
namespace ScriptOutput {

// Splits at every line break (LF, CR, CRLF as one, VT, FF, NEL, U+2028, U+2029) and drops
// empty lines.
QStringList lines(const QString& text);
// Splits at runs of blanks (U+0020 only; a tab is part of a field); no empty fields.
QStringList fields(const QString& line);
// A decimal integer with an optional leading sign that fits in 64 bits.
std::optional<long long> integer(const QString& word);

} // namespace ScriptOutput
