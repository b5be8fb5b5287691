#pragma once

#include <QColor>
#include <QPixmap>

// Small symbols drawn in code, so that they look the same on every desktop and need no icon
// theme. Each is square, `size` device-independent pixels, at the given device pixel ratio.
namespace SymbolIcons {

// Two speech bubbles, the front one with an exclamation mark.
QPixmap feedbackBubbles(int size, const QColor& colour, qreal dpr);
// The power symbol: an open ring with a bar through its gap.
QPixmap power(int size, const QColor& colour, qreal dpr);
// A filled circle with a check mark cut out.
QPixmap checkmarkCircle(int size, const QColor& colour, qreal dpr);
// A filled circle with an exclamation mark cut out.
QPixmap exclamationCircle(int size, const QColor& colour, qreal dpr);
// A picture frame with a plus badge.
QPixmap photoPlus(int size, const QColor& colour, qreal dpr);
// A circle in `fill` with a cross in `mark`.
QPixmap crossCircle(int size, const QColor& mark, const QColor& fill, qreal dpr);
// The program's own mark, the paperclip of its tray icon, for windows that show it large.
QPixmap appMark(int size, qreal dpr);
// One frame of an indeterminate progress spinner; `step` turns it by a twelfth.
QPixmap spinner(int size, const QColor& colour, int step, qreal dpr);

} // namespace SymbolIcons
