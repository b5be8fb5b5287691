// What the hotkey page says where the desktop holds the paste hotkey, from the host's status
// and the stored hotkey.
#include "UI/Settings/DesktopHotkeyNote.h"

#include <gtest/gtest.h>

namespace {

using Route = DesktopHotkeys::Route;
using Progress = DesktopHotkeys::Progress;

// The braces fill Status in this order, so a row names only what its route uses: triggers for the
// portal, a binding or a refusal's reason for GNOME. What is left out stays empty.
DesktopHotkeys::Status status(Route route, Progress progress, QMap<quint32, QString> triggers = {}, QString binding = {},
                              QString reason = {})
{
    return {route, progress, std::move(triggers), std::move(binding), std::move(reason)};
}

} // namespace

// A shown note: its text, GNOME's button and whether it can be pressed, sway's line.
DesktopHotkeyNote shown(QString text, bool addButton = false, bool addEnabled = false, QString line = {})
{
    // The last value is left empty because the table built with this helper does not compare
    // typing, which has a test of its own below.
    return {true, std::move(text), addButton, addEnabled, std::move(line), {}};
}

// Each row pairs a desktop's status with the whole note expected for it, under the same two stored
// hotkeys. The X11 row expects a default note, since there is nothing to tell the user.
TEST(DesktopHotkeyNoteTest, SaysWhatTheDesktopHoldsOrWhatToDo)
{
    Settings settings;
    // Stored in symbols but expected in words: ⌃⌥3 has to come out as Ctrl+Alt+3 in the GNOME,
    // sway and fallback texts.
    settings.hotkeyPaste = QStringLiteral("⌃⌥3");
    settings.hotkeyPanel = QStringLiteral("⌃⌥4");
    // Sway gets one line of configuration per hotkey, paste first and then panel, joined by a line
    // break; it is expected in the note's line field, apart from the explaining text.
    const QString sway = QStringLiteral("bindsym Ctrl+Alt+3 nop yendar-paste\nbindsym Ctrl+Alt+4 nop yendar-panel");
    // In the portal rows trigger 1 is paste and 2 is the panel. The second is Meta+Alt+4 although
    // ⌃⌥4 is stored, so the text must quote the desktop's answer and not the settings. An empty
    // trigger reads as unassigned and adds a closing hint. For GNOME, <Control><Alt>3 matches the
    // stored ⌃⌥3 and counts as added, while <Alt><Super>3 differs and asks for the button to be
    // pressed again.
    const struct {
        const char* state;
        DesktopHotkeys::Status status;
        DesktopHotkeyNote note;
    } cases[] = {
        {"an X11 session", status(Route::none, Progress::done), {}},
        {"the portal asked", status(Route::portal, Progress::waiting), shown(QStringLiteral("正在向桌面登记快捷键…"))},
        {"the portal holds both",
         status(Route::portal, Progress::done, {{1, QStringLiteral("Ctrl+Alt+3")}, {2, QStringLiteral("Meta+Alt+4")}}),
         shown(QStringLiteral("粘贴截图路径：Ctrl+Alt+3\n打开 / 关闭面板：Meta+Alt+4\n组合键以桌面的快捷键设置为准，要改请到那里改。"))},
        {"the portal left one unassigned", status(Route::portal, Progress::done, {{1, QStringLiteral("Ctrl+Alt+3")}, {2, QString()}}),
         shown(QStringLiteral("粘贴截图路径：Ctrl+Alt+3\n打开 / 关闭面板：桌面未分配\n组合键以桌面的快捷键设置为准，要改请到那里改。\n"
                               "未分配的请在桌面的快捷键设置里给 Yendar 设一个；在那之前它只在 X11 窗口里有效。"))},
        {"GNOME, nothing added",
         status(Route::gnomeKeybinding, Progress::notYet),
         shown(QStringLiteral("GNOME 不让程序自己注册全局快捷键，上面的组合键只在 X11 窗口里有效。点“添加桌面快捷键”，在 GNOME 的自定义快捷键里加上 "
                         "Ctrl+Alt+3 → gapplication action com.yendar.app paste。"),
          true, true)},
        {"GNOME, adding", status(Route::gnomeKeybinding, Progress::waiting), shown(QStringLiteral("正在添加桌面快捷键…"), true, false)},
        {"GNOME, added",
         status(Route::gnomeKeybinding, Progress::done, {}, QStringLiteral("<Control><Alt>3")),
         shown(QStringLiteral("已在 GNOME 的自定义快捷键里添加 Ctrl+Alt+3 → gapplication action com.yendar.app paste。改了粘贴快捷键后再点一次“添加桌面快捷键”。"),
          true, true)},
        {"GNOME, added for another hotkey",
         status(Route::gnomeKeybinding, Progress::done, {}, QStringLiteral("<Alt><Super>3")),
         shown(QStringLiteral("GNOME 的自定义快捷键里是 <Alt><Super>3，和上面的粘贴快捷键不同：点“添加桌面快捷键”改成 Ctrl+Alt+3。"), true, true)},
        {"GNOME refused",
         status(Route::gnomeKeybinding, Progress::refused, {}, {}, QStringLiteral("No such schema")),
         shown(QStringLiteral("GNOME 没有接受：No such schema\n请到“设置 › 键盘 › 键盘快捷键 › 自定义快捷键”手动添加 Ctrl+Alt+3 → gapplication action "
                         "com.yendar.app paste。"),
          true, true)},
        {"sway",
         status(Route::swayConfig, Progress::notYet),
         shown(QStringLiteral("sway 的快捷键写在它的配置里：把下面两行加到 ~/.config/sway/config，再运行 swaymsg reload。"), false, false, sway)},
        {"no way known",
         status(Route::nothing, Progress::notYet),
         shown(QStringLiteral("这个桌面不让程序自己注册全局快捷键，上面的组合键只在 X11 窗口里有效。请在桌面的快捷键设置里添加 Ctrl+Alt+3 → gapplication "
                         "action com.yendar.app paste。"))},
    };
    for (const auto& c : cases) {
        const DesktopHotkeyNote note = DesktopHotkeyNote::of(c.status, settings);
        EXPECT_EQ(note.shown, c.note.shown) << c.state;
        EXPECT_EQ(note.text, c.note.text) << c.state;
        // The button has two flags: while GNOME is adding the shortcut it stays in view but cannot
        // be pressed, and after a refusal it can be pressed again.
        EXPECT_EQ(note.addButton, c.note.addButton) << c.state;
        EXPECT_EQ(note.addEnabled, c.note.addEnabled) << c.state;
        EXPECT_EQ(note.line, c.note.line) << c.state;
    }
}

// How the path reaches the window stands under what the desktop holds: the remote desktop's
// consent, or that it is only copied; in an X11 session nothing.
TEST(DesktopHotkeyNoteTest, SaysHowThePathReachesTheWindowThere)
{
    // The hotkeys keep their defaults here, as no text that names them is compared.
    const Settings settings;
    const QString consent = QStringLiteral("第一次粘贴时桌面会弹出「远程桌面」请求");
    const QString copyOnly = QStringLiteral("这个桌面不让程序打字：按热键只把路径复制到剪贴板，你再 Ctrl+Shift+V。");
    // The consent column is both the input and the expected typing line, so the text must pass
    // through unchanged. Sway's row has none and its note is still shown: the route decides that,
    // not the consent.
    const struct {
        const char* road;
        DesktopHotkeys::Status status;
        QString consent;
        bool shown;
    } cases[] = {
        {"X11", status(Route::none, Progress::done), {}, false},
        {"GNOME, the remote desktop's consent", status(Route::gnomeKeybinding, Progress::notYet), consent, true},
        {"mutter alone, copy only", status(Route::nothing, Progress::notYet), copyOnly, true},
        {"sway types", status(Route::swayConfig, Progress::notYet), {}, true},
    };
    for (const auto& c : cases) {
        const DesktopHotkeyNote note = DesktopHotkeyNote::of(c.status, settings, c.consent);
        EXPECT_EQ(note.shown, c.shown) << c.road;
        EXPECT_EQ(note.typing, c.consent) << c.road;
        // Only GNOME's route offers the button; a consent line alone, as in the copy-only row,
        // does not bring it.
        EXPECT_EQ(note.addButton, c.status.route == Route::gnomeKeybinding) << c.road;
    }
}
