/*
 * Writes one hotkey in the notation of each desktop, and names the commands bound to it. All three
 * notations come from one table and parts(); they differ only in the column chosen and in how the
 * pieces are joined.
 */
#include "Platform/HotkeyTriggers.h"

#include "Platform/AppInfo.h"

#include <QStringList>

namespace {

struct Modifier {
    quint32 mask;
    const char* portal;
    const char* gnome;
    const char* sway;
};

// The order of the rows is the order of modifiers in every notation.
constexpr Modifier modifiers[] = {
    {HotkeySpec::controlMask, "CTRL", "<Control>", "Ctrl"},
    {HotkeySpec::optionMask, "ALT", "<Alt>", "Alt"},
    {HotkeySpec::shiftMask, "SHIFT", "<Shift>", "Shift"},
    {HotkeySpec::commandMask, "LOGO", "<Super>", "Super"},
};

// The keysym name of the key: letters are named by their unshifted (lower-case) keysym.
QString keysymName(const HotkeySpec& spec)
{
    const QString name = HotkeySpec::keyName(spec.keyCode).value_or(QStringView()).toString();
    // Only one-character names are lowered: "U" becomes "u", while "F1" keeps its capital.
    return name.size() == 1 ? name.toLower() : name;
}

// The modifiers' names in one of the forms, then the key.
QStringList parts(const HotkeySpec& spec, const char* Modifier::*form)
{
    // `form` picks the column: Control and Option with 3 give "CTRL", "ALT", "3" for
    // Modifier::portal.
    QStringList parts;
    for (const Modifier& m : modifiers)
        if (spec.modifiers & m.mask)
            parts << QLatin1String(m.*form);
    parts << keysymName(spec);
    return parts;
}

} // namespace

QString HotkeyTriggers::pasteCommand()
{
    return QStringLiteral("gapplication action %1 paste").arg(QLatin1String(AppInfo::bundleIdentifier));
}

QString HotkeyTriggers::portal(const HotkeySpec& spec)
{
    return parts(spec, &Modifier::portal).join(QLatin1Char('+'));
}

QString HotkeyTriggers::gnome(const HotkeySpec& spec)
{
    // No separator is needed, since the angle brackets already part the names.
    return parts(spec, &Modifier::gnome).join(QString());
}

QString HotkeyTriggers::swayPasteCommand()
{
    return QStringLiteral("nop yendar-paste");
}

QString HotkeyTriggers::swayPanelCommand()
{
    return QStringLiteral("nop yendar-panel");
}

QString HotkeyTriggers::swayLine(const HotkeySpec& spec, const QString& command)
{
    return QStringLiteral("bindsym %1 %2").arg(parts(spec, &Modifier::sway).join(QLatin1Char('+')), command);
}
