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
    return name.size() == 1 ? name.toLower() : name;
}

} // namespace

QString HotkeyTriggers::pasteCommand()
{
    return QStringLiteral("gapplication action %1 paste").arg(QLatin1String(AppInfo::bundleIdentifier));
}

QString HotkeyTriggers::portal(const HotkeySpec& spec)
{
    QStringList parts;
    for (const Modifier& m : modifiers)
        if (spec.modifiers & m.mask)
            parts << QLatin1String(m.portal);
    parts << keysymName(spec);
    return parts.join(QLatin1Char('+'));
}

QString HotkeyTriggers::gnome(const HotkeySpec& spec)
{
    QString text;
    for (const Modifier& m : modifiers)
        if (spec.modifiers & m.mask)
            text += QLatin1String(m.gnome);
    return text + keysymName(spec);
}

QString HotkeyTriggers::swayLine(const HotkeySpec& spec)
{
    QStringList parts;
    for (const Modifier& m : modifiers)
        if (spec.modifiers & m.mask)
            parts << QLatin1String(m.sway);
    parts << keysymName(spec);
    return QStringLiteral("bindsym %1 exec %2").arg(parts.join(QLatin1Char('+')), pasteCommand());
}
