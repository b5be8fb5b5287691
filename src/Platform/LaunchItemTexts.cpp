#include "Platform/LaunchItemTexts.h"

#include <QStringList>

namespace LaunchItemTexts {
namespace {

bool hasControlCharacter(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    return false;
}

// Blanks around the key and the value of a desktop entry line: spaces and tabs.
QString trimmed(QStringView text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && (text[from] == u' ' || text[from] == u'\t'))
        ++from;
    while (to > from && (text[to - 1] == u' ' || text[to - 1] == u'\t'))
        --to;
    return text.mid(from, to - from).toString();
}

} // namespace

QString desktopExecArgument(const QString& argument)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += QLatin1Char('\\');
        if (c == u'%')
            quoted += QLatin1Char('%');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    // The value of a key is a string first: its reader turns "\\" back into one backslash.
    return quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
}

namespace {

// The entry's lines up to Terminal=false, then `more`. viaEnv: the program is started through
// env, for a path whose doubled % GLib would take for the program's name.
std::optional<QString> entryRunning(const QString& program, bool viaEnv, QLatin1StringView more)
{
    if (program.isEmpty() || hasControlCharacter(program))
        return std::nullopt;
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Yendar\n"
                          "Comment=截图中转\n"
                          "Exec=")
           + (viaEnv ? QStringLiteral("/usr/bin/env ") : QString()) + desktopExecArgument(program)
           + QStringLiteral("\n"
                            "Terminal=false\n")
           + more;
}

} // namespace

std::optional<QString> desktopEntry(const QString& program)
{
    // GLib looks for the Exec line's first word as a file before it expands the field codes:
    // a path with % (written %%) is not found and the whole entry refused, so the login
    // item would never start. env is found, and gets the path with % again.
    return entryRunning(program, program.contains(QLatin1Char('%')), QLatin1StringView("X-GNOME-Autostart-enabled=true\n"));
}

std::optional<QString> applicationEntry(const QString& program)
{
    return entryRunning(program, false,
                        QLatin1StringView("NoDisplay=true\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input,org_kde_kwin_keystate\n"));
}

std::optional<QString> unitCommand(const QString& program)
{
    if (!program.startsWith(QLatin1Char('/')) || hasControlCharacter(program))
        return std::nullopt;
    for (const QChar c : program)
        if (c == u'"' || c == u'\'' || c == u'\\')
            return std::nullopt;
    QString quoted = program;
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

std::optional<QString> unit(const QString& program)
{
    const std::optional<QString> command = unitCommand(program);
    if (!command)
        return std::nullopt;
    return QStringLiteral("[Unit]\n"
                          "Description=Yendar 截图中转（崩溃后自动重启）\n"
                          "PartOf=graphical-session.target\n"
                          "After=graphical-session.target\n"
                          "\n"
                          "[Service]\n"
                          "ExecStart=")
           + *command
           + QStringLiteral("\n"
                            "Environment=YENDAR_LAUNCHD_AGENT=1\n"
                            "Restart=on-failure\n"
                            "RestartSec=2\n"
                            "KillMode=process\n"
                            "\n"
                            "[Install]\n"
                            "WantedBy=graphical-session.target\n");
}

LaunchItems::State autostartState(const std::optional<QByteArray>& contents)
{
    if (!contents)
        return LaunchItems::State::notRegistered;
    bool inEntry = false;
    const QStringList lines = QString::fromUtf8(*contents).split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString key = trimmed(QStringView(line).left(equals));
        const QString value = trimmed(QStringView(line).mid(equals + 1));
        if ((key == QLatin1String("Hidden") && value == QLatin1String("true"))
            || (key == QLatin1String("X-GNOME-Autostart-enabled") && value == QLatin1String("false")))
            return LaunchItems::State::other;
    }
    return LaunchItems::State::enabled;
}

LaunchItems::State agentState(bool unitFileExists, const QString& isEnabledOutput, int status)
{
    if (!unitFileExists)
        return LaunchItems::State::notRegistered;
    const QString first = isEnabledOutput.section(QLatin1Char('\n'), 0, 0).trimmed();
    return status == 0 && first == QLatin1String("enabled") ? LaunchItems::State::enabled : LaunchItems::State::other;
}

} // namespace LaunchItemTexts
