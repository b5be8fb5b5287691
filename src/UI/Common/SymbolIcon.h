#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

// The small symbols of the server views, drawn as vectors in the colour the view asks for, so
// they stay sharp at any scale and take the state colours a theme icon cannot.
namespace SymbolIcon {

enum class Symbol {
    exclamationCircle, // an error line
    terminal,          // the local sessions label
    plusCircleFill,    // a suggestion
    flag,              // the onboarding bar
    handRaised,        // the Accessibility bar
    serverRack,        // the empty list
    flask,             // the test data directory
    ellipsisCircle,    // the actions menu
};

// `size` in device-independent pixels; sharp at the given device pixel ratio.
QPixmap pixmap(Symbol symbol, const QColor& color, int size, qreal devicePixelRatio = 1.0);
QIcon icon(Symbol symbol, const QColor& color, int size);

} // namespace SymbolIcon
