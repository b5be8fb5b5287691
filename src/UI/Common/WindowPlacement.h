#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

// Where the program's ordinary windows open on a screen's free area (without panels and docks).
// Screen coordinates are X's: y grows downwards.
namespace WindowPlacement {

// Between the onboarding and the panel when both open at once.
inline constexpr int gap = 16;

// The top-left corner that centres a window of this size on the area; a window larger than the
// area keeps its top-left corner inside it.
QPoint centred(const QSize& window, const QRect& area);

// The top-left corner of a window that opens together with the panel (at `panel`): centred in
// the room beside the panel, so that neither covers the other; none when the room is too small.
std::optional<QPoint> besidePanel(const QSize& window, const QRect& panel, const QRect& area);

} // namespace WindowPlacement
