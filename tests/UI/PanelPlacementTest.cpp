/*
 * Checks where the panel opens, as pure geometry: each row gives a tray anchor, the screens and a
 * primary index, and expects the panel's top-left corner for a 900 by 640 panel.
 */
#include "UI/Panel/PanelPlacement.h"

#include <gtest/gtest.h>

using PanelPlacement::Screen;

TEST(PanelPlacementTest, Table)
{
    // A 1920x1080 screen with a 30 px top bar, and a second one to its right with a bottom bar.
    const Screen left{{0, 0, 1920, 1080}, {0, 30, 1920, 1050}};
    const Screen right{{1920, 0, 2560, 1440}, {1920, 0, 2560, 1400}};
    // Only 576 px are usable here, less than the panel's 640, so its top and bottom cannot both
    // fit.
    const Screen shortScreen{{0, 0, 1280, 600}, {0, 24, 1280, 576}};
    struct Case {
        const char* name;
        std::optional<QRect> anchor;
        QList<Screen> screens;
        int primary;
        QPoint at;
    };
    // Under a top bar the panel sits 6 px below the anchor: 2 + 24 + 6 = 32. Right edges line up,
    // 1800 + 24 - 900 = 924, unless that breaks the 8 px side margin.
    const Case cases[] = {
        {"far left: 8 px from the left edge", QRect(10, 2, 24, 24), {left, right}, 0, {8, 32}},
        {"far right: right edges line up", QRect(1800, 2, 24, 24), {left, right}, 0, {1824 - 900, 32}},
        {"at the very edge: 8 px inside", QRect(1900, 2, 20, 24), {left, right}, 0, {1920 - 900 - 8, 32}},
        {"second screen, tray at the bottom: above it", QRect(4400, 1410, 24, 24), {left, right}, 0,
         {4424 - 900, 1400 - 640}}, // ends on the bar, not over it
        {"mid-screen anchor: top right of the primary", QRect(900, 500, 24, 24), {left, right}, 0,
         {1920 - 900 - 8, 36}},
        {"no anchor", std::nullopt, {left, right}, 1, {1920 + 2560 - 900 - 8, 6}},
        {"empty anchor", QRect(), {left}, 0, {1920 - 900 - 8, 36}},
        {"no screen at all", QRect(10, 2, 24, 24), {}, 0, {1440 - 900 - 8, 6}},
        {"short screen: top edge stays visible", QRect(1200, 0, 24, 24), {shortScreen}, 0, {1224 - 900, 24}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PanelPlacement::place(c.anchor, c.screens, c.primary), c.at) << c.name;
}
