#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QLabel;
class QPushButton;
class QWidget;

// Text styles and colours by role, derived from the widget's font and palette, so that light
// and dark themes and the user's font size carry through.
namespace ViewStyle {

// Sizes relative to the body font.
QFont title2(const QFont& body);   // large, bold
QFont callout(const QFont& body);  // a little below the body
QFont caption(const QFont& body);  // small notes
QFont caption2(const QFont& body); // tile labels

bool isDark(const QPalette& palette);
QColor secondary(const QPalette& palette);
QColor tertiary(const QPalette& palette);
QColor accent(const QPalette& palette);
QColor green(const QPalette& palette);
QColor red(const QPalette& palette);
// The primary text colour at the given opacity (hairlines, faint fills).
QColor primary(const QPalette& palette, qreal opacity);

// The text for a wrapped label that may break only at the separators: within each part,
// blanks become no-break spaces and the characters are joined by word joiners.
QString breakOnlyAt(const QString& text, const QString& separator);

// A plain-text label (data never reads as markup).
QLabel* plainLabel(QWidget* parent, bool wrap = false);
void setTextColour(QWidget* widget, const QColor& colour);
// The accent-filled look of a window's main button, as tall as a standard one. A disabled
// button draws its label in `disabledInk`.
void makeProminent(QPushButton* button, const QColor& disabledInk, int height);

} // namespace ViewStyle
