#pragma once

#include <QChar>
#include <QString>

// The one reading of "blanks" for values people type or paste: tabs and the space separators
// (U+0020, U+00A0, U+3000 and the others of that category), never line breaks.
namespace Blanks {

bool isBlank(QChar c);
// The text with blanks cut from both ends.
QString trim(const QString& text);

} // namespace Blanks
