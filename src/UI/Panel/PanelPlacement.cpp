/*
 * Computes the panel's top-left corner from the tray icon's rectangle and the screens. It first
 * looks for a screen with the icon near its top or bottom edge, then picks a visible area, and
 * finally clamps the position into it.
 */
#include "UI/Panel/PanelPlacement.h"

#include <algorithm>

namespace PanelPlacement {

QPoint place(const std::optional<QRect>& anchor, const QList<Screen>& screens, int primary)
{
    const Screen* onScreen = nullptr;
    bool below = true;
    if (anchor && anchor->width() > 0 && anchor->height() > 0) {
        for (const Screen& screen : screens) {
            if (!screen.geometry.contains(anchor->center()))
                continue;
            if (anchor->top() < screen.geometry.top() + barReach) {
                onScreen = &screen;
            } else if (anchor->bottom() > screen.geometry.bottom() - barReach) {
                onScreen = &screen;
                below = false;
            }
            // The first screen holding the icon's centre settles the search; an icon far from both
            // edges leaves onScreen null.
            break;
        }
    }
    // Used only when there are no screens: x becomes 1440 - 900 - 8 = 532 and y becomes 6.
    QRect vis(0, 0, 1440, 900);
    if (onScreen)
        vis = onScreen->available;
    else if (primary >= 0 && primary < screens.size())
        vis = screens[primary].available;
    else if (!screens.isEmpty())
        vis = screens.first().available;

    int x = 0;
    int y = 0;
    if (onScreen) {
        // QRect::right() is left + width - 1, hence each + 1 when aligning right edges.
        x = std::max(vis.left() + sideInset, std::min(vis.right() + 1 - width - sideInset, anchor->right() + 1 - width));
        y = below ? anchor->bottom() + 1 + gap : anchor->top() - gap - height;
    } else {
        x = vis.right() + 1 - width - sideInset;
        y = vis.top() + gap;
    }
    // Into the visible area; on a screen shorter than the panel its top edge stays visible.
    x = std::max(vis.left(), std::min(x, vis.right() + 1 - width));
    y = std::max(vis.top(), std::min(y, vis.bottom() + 1 - height));
    return {x, y};
}

} // namespace PanelPlacement
