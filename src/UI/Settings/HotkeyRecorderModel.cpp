/*
 * Decides what a key press means to the recorder and words the texts around it, without touching
 * widgets or the settings. A press runs through react() in a fixed order: Escape, lone modifiers,
 * the key table, the modifier rule, then the clash with the other hotkey. The result is a Reaction
 * that the caller carries out.
 */
#include "UI/Settings/HotkeyRecorderModel.h"

#include "Core/HotkeySpec.h"
#include "Storage/SettingsRules.h"

namespace HotkeyRecorderModel {

namespace {

// X keysyms (X11/keysymdef.h); the view model stays free of X headers.
constexpr quint32 xkEscape = 0xff1b;
// F1 to F12 have consecutive keysyms, which keyName() relies on to work out the number: 0xffc2 -
// 0xffbe + 1 = 5 gives "F5".
constexpr quint32 xkF1 = 0xffbe;
constexpr quint32 xkF12 = 0xffc9;
constexpr quint32 xkShiftL = 0xffe1;   // Shift_L … Hyper_R
constexpr quint32 xkHyperR = 0xffee;
constexpr quint32 xkIsoLockFirst = 0xfe01; // ISO_Lock … ISO_Level5_Lock and friends
constexpr quint32 xkIsoLockLast = 0xfe13;
constexpr quint32 xkModeSwitch = 0xff7e;
constexpr quint32 xkNumLock = 0xff7f;

// Modifiers have to be told apart from unusable keys: pressing Ctrl on the way to Ctrl+Alt+3 would
// otherwise be answered with a refusal.
bool isModifierKey(quint32 keysym)
{
    return (keysym >= xkShiftL && keysym <= xkHyperR) || (keysym >= xkIsoLockFirst && keysym <= xkIsoLockLast)
        || keysym == xkModeSwitch || keysym == xkNumLock;
}

} // namespace

// Digits and Latin letters have their ASCII codes as keysyms, and lower case is raised to match
// the table. The view returned is the table's own name, since one of the local string would dangle
// after the return.
std::optional<QStringView> keyName(quint32 keysym)
{
    QString name;
    if (keysym >= '0' && keysym <= '9')
        name = QChar(char16_t(keysym));
    else if (keysym >= 'a' && keysym <= 'z')
        name = QChar(char16_t(keysym - 'a' + 'A'));
    else if (keysym >= 'A' && keysym <= 'Z')
        name = QChar(char16_t(keysym));
    else if (keysym >= xkF1 && keysym <= xkF12)
        name = QStringLiteral("F%1").arg(keysym - xkF1 + 1);
    else
        return std::nullopt;
    for (const HotkeySpec::KeyName& key : HotkeySpec::keyCodes)
        if (key.name == name)
            return key.name;
    return std::nullopt;
}

Reaction react(quint32 unshiftedKeysym, Qt::KeyboardModifiers modifiers, Key recording, const QString& otherHotkey)
{
    if (unshiftedKeysym == xkEscape)
        return {Action::stop, {}};
    if (isModifierKey(unshiftedKeysym))
        return {Action::ignore, {}};
    const std::optional<QStringView> name = keyName(unshiftedKeysym);
    if (!name)
        return {Action::refuse, {}};
    // The table is searched again because the hotkey is built from the key's code, while keyName()
    // gives only its name. If the modifiers do not make a valid hotkey, the loop ends and the
    // plain refusal below is returned.
    for (const HotkeySpec::KeyName& key : HotkeySpec::keyCodes) {
        if (key.name != *name)
            continue;
        const std::optional<QString> written = HotkeySpec::from(modifiers, key.code);
        if (!written)
            break;
        const bool paste = recording == Key::paste;
        // The rule takes the paste hotkey first and the panel hotkey second, so the new text
        // changes place with the row being recorded. A result that holds a value means the two
        // cannot stand together.
        if (SettingsRules::hotkeys(paste ? *written : otherHotkey, paste ? otherHotkey : *written))
            return {Action::refuse, {}, Refusal::usedByOtherKey};
        return {Action::store, *written};
    }
    return {Action::refuse, {}};
}

QString title(Key key)
{
    return key == Key::paste ? QStringLiteral("粘贴截图路径") : QStringLiteral("打开 / 关闭面板");
}

QString hint(Refusal refusal, Key key)
{
    // A plain refusal leaves the switch for the general sentence at the end; a clash names the
    // hotkey that is not being recorded.
    switch (refusal) {
    case Refusal::notAHotkey:
        break;
    case Refusal::usedByOtherKey:
        return QStringLiteral("「%1」已经用了这个组合，换一个").arg(title(key == Key::paste ? Key::panel : Key::paste));
    }
    return QStringLiteral("要带 Super/Ctrl/Alt，键只认数字、字母、F1～F12");
}

QString failureLine(Key key, HotkeyCenter::Failure failure, const Settings& settings)
{
    // The combination in force is named, as that is the one that failed to bind; the stored text
    // may not be a hotkey at all.
    const HotkeySpec spec = key == Key::paste ? HotkeySpec::effectivePaste(settings.hotkeyPaste)
                                              : HotkeySpec::effectivePanel(settings.hotkeyPanel);
    QString why;
    switch (failure) {
    case HotkeyCenter::Failure::takenElsewhere:
        why = QStringLiteral("别的程序占用了这个组合");
        break;
    case HotkeyCenter::Failure::usedByOtherKey:
        why = QStringLiteral("「%1」也是这个组合").arg(title(key == Key::paste ? Key::panel : Key::paste));
        break;
    case HotkeyCenter::Failure::notOnKeyboard:
        why = QStringLiteral("当前键盘布局按不出这个组合");
        break;
    }
    return QStringLiteral("「%1」的 %2 没生效：%3。到 设置 → 快捷键 点「改…」换一个。")
        .arg(title(key), spec.linuxText(), why);
}

QString rules()
{
    return QStringLiteral("只认 Ctrl Alt Shift Super 加 数字 / 字母 / F1～F12，至少带一个 Super Ctrl Alt。");
}

} // namespace HotkeyRecorderModel
