/*
 * Turns the state of the desktop's hotkey registration and the stored settings into the words and
 * button flags a settings box can show. The route decides which kind of note is built; on the
 * portal and GNOME routes the progress then picks the sentence. The functions only compute from
 * their arguments, so a caller has to ask again after the status or the settings change. The
 * combination is taken through the effective hotkey, not from the raw stored text.
 */
#include "UI/Settings/DesktopHotkeyNote.h"

#include "Platform/HotkeyTriggers.h"
#include "UI/Settings/HotkeyRecorderModel.h"

#include <QStringList>

namespace {

// "Alt+Super+3 → gapplication action com.yendar.app paste"
QString bindingLine(const HotkeySpec& paste)
{
    return paste.linuxText() + QStringLiteral(" → ") + HotkeyTriggers::pasteCommand();
}

// Triggers are listed only once the registration is done. After that the text has one line per
// hotkey, a line on where to change them and, if either one has no trigger, a last line on
// assigning it.
QString portalText(const DesktopHotkeys::Status& status)
{
    if (status.progress != DesktopHotkeys::Progress::done)
        return QStringLiteral("正在向桌面登记快捷键…");
    QStringList lines;
    bool unassigned = false;
    for (const HotkeyCenter::Key key : {HotkeyCenter::Key::paste, HotkeyCenter::Key::panel}) {
        // A key the desktop reported nothing for gives an empty string here, the same as an empty
        // trigger, and both count as unassigned.
        const QString trigger = status.triggers.value(quint32(key));
        unassigned = unassigned || trigger.isEmpty();
        lines << HotkeyRecorderModel::title(key) + QStringLiteral("：") + (trigger.isEmpty() ? QStringLiteral("桌面未分配") : trigger);
    }
    lines << QStringLiteral("组合键以桌面的快捷键设置为准，要改请到那里改。");
    if (unassigned)
        lines << QStringLiteral("未分配的请在桌面的快捷键设置里给 Yendar 设一个；在那之前它只在 X11 窗口里有效。");
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QString DesktopHotkeyNote::pasteKey(const DesktopHotkeys::Status& status, const Settings& settings)
{
    // A trigger counts only on the portal route with registration done. In the other cases, and
    // when the portal gave the paste key no trigger, the stored hotkey is shown instead.
    const QString trigger = status.route == DesktopHotkeys::Route::portal && status.progress == DesktopHotkeys::Progress::done
                                ? status.triggers.value(quint32(HotkeyCenter::Key::paste))
                                : QString();
    return trigger.isEmpty() ? HotkeySpec::effectivePaste(settings.hotkeyPaste).linuxText() : trigger;
}

DesktopHotkeyNote DesktopHotkeyNote::of(const DesktopHotkeys::Status& status, const Settings& settings,
                                        const QString& desktopConsent)
{
    using Progress = DesktopHotkeys::Progress;
    const HotkeySpec paste = HotkeySpec::effectivePaste(settings.hotkeyPaste);
    DesktopHotkeyNote note;
    note.typing = desktopConsent;
    switch (status.route) {
    case DesktopHotkeys::Route::none:
        // With no route there is nothing to say about hotkeys, so only a consent line can bring
        // the box up.
        note.shown = !note.typing.isEmpty();
        return note;
    case DesktopHotkeys::Route::portal:
        note.text = portalText(status);
        break;
    case DesktopHotkeys::Route::gnomeKeybinding:
        note.addButton = true;
        // The button stays in view but cannot be pressed while an addition is under way. After
        // success or a refusal it works again, so the user can retry or move a changed hotkey
        // over.
        note.addEnabled = status.progress != Progress::waiting;
        switch (status.progress) {
        case Progress::notYet:
            note.text = QStringLiteral("GNOME 不让程序自己注册全局快捷键，上面的组合键只在 X11 窗口里有效。点“%1”，在 GNOME 的自定义快捷键里加上 %2。")
                            .arg(addLabel(), bindingLine(paste));
            break;
        case Progress::waiting:
            note.text = QStringLiteral("正在添加桌面快捷键…");
            break;
        case Progress::done:
            // The recorded binding is compared with what the current paste hotkey would produce,
            // so changing that hotkey after adding the binding switches the note to the text that
            // offers an update.
            if (status.binding == HotkeyTriggers::gnome(paste))
                note.text = QStringLiteral("已在 GNOME 的自定义快捷键里添加 %1。改了粘贴快捷键后再点一次“%2”。")
                                .arg(bindingLine(paste), addLabel());
            else
                note.text = QStringLiteral("GNOME 的自定义快捷键里是 %1，和上面的粘贴快捷键不同：点“%2”改成 %3。")
                                .arg(status.binding, addLabel(), paste.linuxText());
            break;
        case Progress::refused:
            // Both arguments go into one arg() call, which fills the places in a single pass. With
            // two chained calls, a "%2" inside the desktop's reason would be replaced as well.
            note.text = QStringLiteral("GNOME 没有接受：%1\n请到“设置 › 键盘 › 键盘快捷键 › 自定义快捷键”手动添加 %2。")
                            .arg(status.reason, bindingLine(paste));
            break;
        }
        break;
    case DesktopHotkeys::Route::swayConfig:
        note.text = QStringLiteral("sway 的快捷键写在它的配置里：把下面两行加到 ~/.config/sway/config，再运行 swaymsg reload。");
        // Paste first, then panel, joined into one string so that the copy button takes both lines
        // at once.
        note.line = HotkeyTriggers::swayLine(paste, HotkeyTriggers::swayPasteCommand()) + QLatin1Char('\n') +
                    HotkeyTriggers::swayLine(HotkeySpec::effectivePanel(settings.hotkeyPanel), HotkeyTriggers::swayPanelCommand());
        break;
    case DesktopHotkeys::Route::nothing:
        note.text = QStringLiteral("这个桌面不让程序自己注册全局快捷键，上面的组合键只在 X11 窗口里有效。请在桌面的快捷键设置里添加 %1。")
                        .arg(bindingLine(paste));
        break;
    }
    // Reached by the routes that break out of the switch: these notes are shown even when the
    // consent line is empty.
    note.shown = true;
    return note;
}
