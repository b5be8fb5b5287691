#pragma once

#include <QChar>
#include <QString>

// Blanks as text the user typed has them at its ends: the Unicode space separators and the
// tab. Line breaks are not blanks.
namespace Blanks {

bool isBlank(QChar c);
QString trim(const QString& text);

} // namespace Blanks
