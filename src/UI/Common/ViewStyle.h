#pragma once

#include "UI/Common/StatusTone.h"

#include <QColor>
#include <QFont>
#include <QString>

class QAbstractButton;
class QPushButton;
class QFrame;
class QLabel;
class QPalette;
class QWidget;

// The views' shared look: text styles derived from the application font, colours by role and
// of the live states in light and dark palettes, and plain-text labels and tool-tips for
// anything that shows data.
namespace ViewStyle {

// Text styles, relative to the widget's font so the desktop's size setting carries through.
QFont caption(const QFont& base);
QFont caption2(const QFont& base);
QFont callout(const QFont& base);
QFont headline(const QFont& base);
QFont semibold(const QFont& base);
QFont title3(const QFont& base);
QFont title2(const QFont& base); // large, bold

bool isDark(const QPalette& palette);
// The dot and outline colour of a state; unknown is the palette's grey.
QColor toneColor(StatusTone tone, const QPalette& palette);
// The same state as text, dark enough to read on the card.
QColor toneTextColor(StatusTone tone, const QPalette& palette);
QColor orangeText(const QPalette& palette);
QColor orange(const QPalette& palette);
QColor yellow(const QPalette& palette);
QColor secondaryText(const QPalette& palette);
QColor separator(const QPalette& palette);
QColor accent(const QPalette& palette);
QColor tertiary(const QPalette& palette);
QColor green(const QPalette& palette);
QColor red(const QPalette& palette);
// The primary text colour at the given opacity (hairlines, faint fills).
QColor primary(const QPalette& palette, qreal opacity);
// A card's fill: the text-field colour in a light palette; a step above the window in a dark
// one, where fields are darker wells.
QColor cardFill(const QPalette& palette);

// A label that never reads markup.
QLabel* plainLabel(QWidget* parent, const QString& text = QString(), bool wrap = false);
// The text for a wrapped label that may break only at the separators: within each part,
// blanks become no-break spaces and the characters are joined by word joiners.
QString breakOnlyAt(const QString& text, const QString& separator);
// A tool-tip that shows the text as written, whatever it contains.
QString plainToolTip(const QString& text);
void setTextColor(QWidget* widget, const QColor& color);
// A full-width separator line.
QFrame* divider(QWidget* parent);
// The small control size: caption text, tight padding.
void makeSmall(QAbstractButton* button);
// The accent-filled look of a window's main button, as tall as a standard one. A disabled
// button draws its label in `disabledInk`.
void makeProminent(QPushButton* button, const QColor& disabledInk, int height);

} // namespace ViewStyle
