#pragma once

#include <QString>

#include <optional>

class QProcessEnvironment;

// The data folder and the name of everything in it. The one place that spells those names:
// whoever reads or writes a file of the data folder gets its path from here. A plain value,
// made once at start from the environment and handed to whoever needs it.
class DataLayout {
public:
    // `overridden`: the folder was chosen by YENDAR_DATA (a test or development folder).
    // `controlDirectory`: where ssh keeps the sockets of the program's shared connections
    // (Paths::controlPathPrefix); none: ssh shares no connection.
    explicit DataLayout(QString directory, bool overridden = false, QString controlDirectory = QString());

    // From the environment main read: YENDAR_DATA when set and not empty ("~" expanded), else
    // $XDG_DATA_HOME/Yendar, else ~/.local/share/Yendar. The home folder is $HOME, else
    // `accountHome` (the account's, which ssh uses for ~/.ssh). The control sockets go to
    // $XDG_RUNTIME_DIR/yendar, else /tmp/yendar-<uid>. Nothing is created here.
    static DataLayout fromEnvironment(const QProcessEnvironment& environment, const QString& accountHome);

    const QString& directory() const { return directory_; }
    bool overridden() const { return overridden_; }
    const QString& controlDirectory() const { return controlDirectory_; }

    QString settingsFile() const;
    QString stateFile() const;
    QString dayCounterFile() const;
    // The ssh client configuration the program writes, and the host keys its connections keep.
    QString sshConfig() const;
    QString knownHosts() const;
    // The program key's private half; its public half is this path and ".pub".
    QString programKey() const;
    QString shotsFolder() const;
    QString logsFolder() const;
    QString logFile() const;
    QString updatesFolder() const;
    QString updaterLog() const;
    QString handoffScript() const;
    QString installLog() const;
    QString relaunchFlag() const;

    bool operator==(const DataLayout&) const = default;

    // The pure rules behind fromEnvironment().
    static std::optional<QString> overrideFromValue(const QString& value);
    static QString resolveDirectory(const std::optional<QString>& override, const QString& home,
                                    const QString& xdgDataHome);

private:
    QString file(const QString& name) const;

    QString directory_;
    bool overridden_ = false;
    QString controlDirectory_;
};
