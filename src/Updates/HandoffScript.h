#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The script that replaces the install folder after the program has quit, rendered from
// resources/install-update.sh. It takes PID SRC DST LOG as its arguments: it waits for the
// program to exit and for other processes of DST/yendar, has the install folder's own helper
// (DST/resources/swap-update.sh) swap DST for a checked copy of SRC, a second time through the
// administrator program when the user's rights do not suffice and root alone can change that
// helper, and starts DST/yendar again. The limits are members so tests can shorten them.
class HandoffScript {
public:
    // Checks, 0.2 s apart, for the program to exit (3000: ten minutes).
    int waitTries = 3000;
    // Checks, 0.2 s apart, for other processes of the install folder (50: ten seconds).
    int othersTries = 50;
    // Runs "<helper> SRC DST" as root after asking for an administrator's password; found
    // on PATH, as pkexec lives outside /usr/bin on some systems.
    QString adminProgram = QStringLiteral("pkexec");

    // The text of install-update.sh; nothing when a built-in script is missing.
    std::optional<QString> render() const;

    // The argument vector that starts the hand-off in a session of its own.
    static QStringList launchArguments(const QString& script, qint64 pid, const QString& source,
                                       const QString& target, const QString& log);

    // True for a folder that an update may replace: named "Yendar", with a bundle.json that
    // names "com.yendar.app".
    static bool isReplaceableBundle(const QString& folder);

    // One single-quoted shell word.
    static QString shellQuote(const QString& text);
};
