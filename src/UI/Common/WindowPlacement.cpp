/*
 * Computes top-left corners only; besidePanel() picks the wider strip next to the panel and lets
 * centred() place the window in it.
 */
#include "UI/Common/WindowPlacement.h"

#include <algorithm>

namespace WindowPlacement {

QPoint centred(const QSize& window, const QRect& area)
{
    const int x = area.left() + (area.width() - window.width()) / 2;
    const int y = area.top() + (area.height() - window.height()) / 2;
    return {std::max(area.left(), x), std::max(area.top(), y)};
}

std::optional<QPoint> besidePanel(const QSize& window, const QRect& panel, const QRect& area)
{
    if (window.height() > area.height())
        return std::nullopt;
    // The wider of the two strips the panel leaves, left or right of it.
    const QRect left(area.left(), area.top(), panel.left() - gap - area.left(), area.height());
    // QRect::right() is the last column inside, hence the + 1: panel right 1199 and area right
    // 1919 give a strip from 1216, 704 wide.
    const QRect right(panel.right() + 1 + gap, area.top(), area.right() - panel.right() - gap, area.height());
    const QRect& room = left.width() >= right.width() ? left : right;
    if (window.width() > room.width())
        return std::nullopt;
    return centred(window, room);
}

} // namespace WindowPlacement
