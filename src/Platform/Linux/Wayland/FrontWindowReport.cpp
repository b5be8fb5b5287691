/*
 * Builds a FrontWindow::Info from raw window data. read() passes class and title through clean(),
 * then gives a non-empty class to terminalClass() for its spelling. A class with nothing left
 * after cleaning stays unset.
 */
#include "Platform/Linux/Wayland/FrontWindowReport.h"

#include "Storage/Settings.h"

#include <QHash>
#include <limits>

namespace FrontWindowReport {

namespace {

QString clean(const QString& text, qsizetype maxLength)
{
    QString out;
    out.reserve(std::min(text.size(), maxLength));
    for (const QChar c : text) {
        if (out.size() >= maxLength)
            break;
        // Dropped characters do not count towards the cap: "a\nb" with a cap of 2 gives "ab".
        if (c.category() == QChar::Other_Control || c.isNonCharacter())
            continue;
        out += c;
    }
    // A pair cut in half by the cap is no character.
    if (!out.isEmpty() && out.back().isHighSurrogate())
        out.chop(1);
    return out.trimmed();
}

} // namespace

QString terminalClass(const QString& windowClass)
{
    static const QHash<QString, QString> aliases{
        {QStringLiteral("org.gnome.terminal"), QStringLiteral("Gnome-terminal")},
        {QStringLiteral("gnome-terminal-server"), QStringLiteral("Gnome-terminal")},
        {QStringLiteral("org.kde.konsole"), QStringLiteral("konsole")},
        {QStringLiteral("org.xfce.terminal"), QStringLiteral("Xfce4-terminal")},
        {QStringLiteral("com.gexperts.tilix"), QStringLiteral("Tilix")},
        {QStringLiteral("rxvt-unicode"), QStringLiteral("URxvt")},
    };
    // The alias keys are lower case, so "org.gnome.Terminal" is found as "org.gnome.terminal".
    // Aliases win over the settings list, which is compared without regard to case.
    const QString lower = windowClass.toLower();
    if (const auto it = aliases.constFind(lower); it != aliases.cend())
        return *it;
    for (const QString& known : Settings::defaultTerminalClasses()) {
        if (known.toLower() == lower)
            return known;
    }
    return windowClass;
}

FrontWindow::Info read(const QString& windowClass, const QString& title, qint64 pid)
{
    FrontWindow::Info info;
    const QString cls = clean(windowClass, maxClassLength);
    if (!cls.isEmpty())
        info.windowClass = terminalClass(cls);
    info.title = clean(title, maxTitleLength);
    // A value outside 1 to 2147483647 becomes 0 rather than being cut to another process's id.
    info.pid = pid > 0 && pid <= std::numeric_limits<qint32>::max() ? qint32(pid) : 0;
    return info;
}

} // namespace FrontWindowReport
