/*
 * Prepares the hand-off from the running program to a shell script: render fills the limits and
 * the administrator program into the built-in text, and launchArguments builds the command that
 * runs the saved script. isReplaceableBundle tells whether a folder qualifies as the target.
 */
#include "Updates/HandoffScript.h"

#include "Platform/AppInfo.h"
#include "Servers/EmbeddedScripts.h"
#include "Servers/ScriptTemplate.h"

#include <QFileInfo>

std::optional<QString> HandoffScript::render() const
{
    const std::optional<QString> handoff = EmbeddedScripts::load(QStringLiteral("install-update.sh"));
    if (!handoff)
        return std::nullopt;
    // The administrator program goes into shell text, so it is quoted as one word; the limits are
    // plain digits.
    return ScriptTemplate::fill(*handoff, {
                                              {QStringLiteral("__YENDAR_WAIT_TRIES__"), QString::number(waitTries)},
                                              {QStringLiteral("__YENDAR_OTHERS_TRIES__"), QString::number(othersTries)},
                                              {QStringLiteral("__YENDAR_ADMIN__"), shellQuote(adminProgram)},
                                          });
}

QStringList HandoffScript::launchArguments(const QString& script, qint64 pid, const QString& source,
                                           const QString& target, const QString& log)
{
    // The script sees the process id as $1, then source, target and log as $2 to $4. They are
    // separate arguments, so spaces in paths need no quoting.
    return {QStringLiteral("/usr/bin/setsid"), QStringLiteral("/bin/bash"), script, QString::number(pid), source,
            target, log};
}

bool HandoffScript::isReplaceableBundle(const QString& folder)
{
    const QFileInfo info(folder);
    return info.fileName() == QLatin1String("Yendar") && info.isDir()
        && AppInfo::runsAsBundleFrom(AppInfo::readBundle(folder));
}

QString HandoffScript::shellQuote(const QString& text)
{
    QString quoted = text;
    // Nothing can be escaped inside single quotes, so each quote closes the word, adds an escaped
    // quote and reopens it: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}
