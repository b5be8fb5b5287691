#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

// Where the panel opens: under the tray icon when the icon sits near the top of a screen,
// above it when it sits near the bottom, else the top right of the primary screen. Screen
// coordinates are X's: y grows downwards.
namespace PanelPlacement {

inline constexpr int width = 900;
inline constexpr int height = 640;
// The icon counts as being in a top or bottom bar within this distance of the screen's edge.
inline constexpr int barReach = 60;
inline constexpr int sideInset = 8;
inline constexpr int gap = 6;

struct Screen {
    QRect geometry;
    QRect available; // without panels and docks
};

// anchor: the tray icon's geometry (none or empty: unknown); primary: index into screens.
QPoint place(const std::optional<QRect>& anchor, const QList<Screen>& screens, int primary);

} // namespace PanelPlacement
