/*
 * Checks window placement as pure rectangle arithmetic, so no screen or real window is needed:
 * centring in a free area, and finding room beside a panel or reporting that there is none.
 */
#include "UI/Common/WindowPlacement.h"

#include "fixtures/QtPrinters.h"

#include <gtest/gtest.h>

TEST(WindowPlacementTest, CentredOnTheFreeArea)
{
    // Centring starts from the area's own origin: under the top bar y is 30 + (1050 - 720) / 2 =
    // 195. In the last case that sum would give 24 - 72 = -48, so y is held at the area's top, 24.
    const struct {
        const char* name;
        QSize window;
        QRect area;
        QPoint at;
    } cases[] = {
        {"a top bar", {640, 720}, {0, 30, 1920, 1050}, {640, 195}},
        {"a second screen", {440, 360}, {1920, 0, 2560, 1400}, {1920 + 1060, 520}},
        {"larger than the area: its top left stays inside", {640, 720}, {0, 24, 1024, 576}, {192, 24}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowPlacement::centred(c.window, c.area), c.at) << c.name;
}

TEST(WindowPlacementTest, BesideThePanelOrNowhere)
{
    const QSize onboarding(640, 750); // with its title bar
    // The window is centred in the room left after a 16 px gap to the panel: 1012 - 16 = 996, and
    // (996 - 640) / 2 = 178. At 1564 wide the panel starts at 656, leaving exactly 640; one pixel
    // less gives nullopt.
    const struct {
        const char* name;
        QRect panel;
        QRect area;
        std::optional<QPoint> at;
    } cases[] = {
        {"1920 x 1080, panel top right", {1012, 6, 900, 640}, {0, 0, 1920, 1080}, QPoint(178, 165)},
        {"panel top left: the room on its right", {8, 36, 900, 640}, {0, 30, 1920, 1050}, QPoint(924 + 178, 180)},
        {"1366 x 768: too narrow", {458, 6, 900, 640}, {0, 0, 1366, 768}, std::nullopt},
        {"1600 wide, too short", {692, 6, 900, 640}, {0, 0, 1600, 700}, std::nullopt},
        {"just wide enough", {1564 - 8 - 900, 6, 900, 640}, {0, 0, 1564, 900}, QPoint(0, 75)},
        {"one pixel short", {1563 - 8 - 900, 6, 900, 640}, {0, 0, 1563, 900}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowPlacement::besidePanel(onboarding, c.panel, c.area), c.at) << c.name;
}
