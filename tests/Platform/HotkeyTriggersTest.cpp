/*
 * Parses hotkeys written in glyphs and checks how each is spelled for the portal, GNOME and Sway,
 * along with the commands tied to them.
 */
#include "Platform/HotkeyTriggers.h"

#include <gtest/gtest.h>

TEST(HotkeyTriggersTest, WritesAHotkeyTheWayEachDesktopTakesIt)
{
    // The same modifier has a different word on each desktop: ⌘ is LOGO to the portal but Super to
    // GNOME and Sway, and ⌃ is CTRL, Control and Ctrl in turn.
    const struct {
        const char* written;
        const char* portal;
        const char* gnome;
        const char* sway;
    } cases[] = {
        {"⌥⌘3", "ALT+LOGO+3", "<Alt><Super>3", "bindsym Alt+Super+3 nop yendar-paste"},
        {"⌃⌥3", "CTRL+ALT+3", "<Control><Alt>3", "bindsym Ctrl+Alt+3 nop yendar-paste"},
        // Glyphs in any order come out in one order; a letter is its unshifted keysym.
        {"⌘⇧⌃U", "CTRL+SHIFT+LOGO+u", "<Control><Shift><Super>u",
         "bindsym Ctrl+Shift+Super+u nop yendar-paste"},
        {"⌥F12", "ALT+F12", "<Alt>F12", "bindsym Alt+F12 nop yendar-paste"},
        {"⌃⌥⇧⌘0", "CTRL+ALT+SHIFT+LOGO+0", "<Control><Alt><Shift><Super>0",
         "bindsym Ctrl+Alt+Shift+Super+0 nop yendar-paste"},
    };
    for (const auto& c : cases) {
        // Asserted before use, since the lines after it dereference the spec.
        const std::optional<HotkeySpec> spec = HotkeySpec::parse(QString::fromUtf8(c.written));
        ASSERT_TRUE(spec) << c.written;
        EXPECT_EQ(HotkeyTriggers::portal(*spec), QLatin1String(c.portal)) << c.written;
        EXPECT_EQ(HotkeyTriggers::gnome(*spec), QLatin1String(c.gnome)) << c.written;
        EXPECT_EQ(HotkeyTriggers::swayLine(*spec, HotkeyTriggers::swayPasteCommand()), QLatin1String(c.sway)) << c.written;
    }
    EXPECT_EQ(HotkeyTriggers::pasteCommand(), QStringLiteral("gapplication action com.yendar.app paste"));
    // The panel's line has the form of a paste line and differs in the command at its end.
    EXPECT_EQ(HotkeyTriggers::swayLine(*HotkeySpec::parse(QStringLiteral("⌥⌘4")), HotkeyTriggers::swayPanelCommand()),
              QStringLiteral("bindsym Alt+Super+4 nop yendar-panel"));
}
