/*
 * Works out where the data folder is and builds the paths of the files in it. fromEnvironment()
 * gathers the variables and passes them to the static rules, which take their input as arguments
 * apart from the current folder that a relative override is based on. The path methods then join
 * names to the stored folder; they neither create nor check anything on disk.
 */
#include "Storage/DataLayout.h"

#include "Storage/Paths.h"

#include <QDir>
#include <QProcessEnvironment>

#include <unistd.h>

DataLayout::DataLayout(QString directory, bool overridden, QString controlDirectory)
    : directory_(QDir::cleanPath(std::move(directory))), overridden_(overridden),
      controlDirectory_(std::move(controlDirectory))
{
}

DataLayout DataLayout::fromEnvironment(const QProcessEnvironment& environment, const QString& accountHome)
{
    const QString variable = environment.value(QStringLiteral("HOME"));
    // A HOME that is unset, empty or relative is passed over, since the default data folder and
    // "~" are built on it.
    const QString home = variable.startsWith(QLatin1Char('/')) ? variable : accountHome;
    const std::optional<QString> override = overrideFromValue(environment.value(QStringLiteral("YENDAR_DATA")));
    return DataLayout(resolveDirectory(override, home, environment.value(QStringLiteral("XDG_DATA_HOME"))),
                      override.has_value(),
                      Paths::resolveControlDirectory(environment.value(QStringLiteral("XDG_RUNTIME_DIR")),
                                                     static_cast<unsigned>(::getuid())));
}

// A variable set to the empty string counts as not set, so it neither selects a folder nor marks
// the layout as overridden.
std::optional<QString> DataLayout::overrideFromValue(const QString& value)
{
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

QString DataLayout::resolveDirectory(const std::optional<QString>& override, const QString& home,
                                     const QString& xdgDataHome)
{
    if (override) {
        QString path = *override;
        // With home /home/u, "~" gives /home/u and "~/dev" gives /home/u/dev, as mid(1) keeps the
        // slash. Other forms, such as "~name", are taken as ordinary relative paths.
        if (path == QLatin1String("~"))
            path = home;
        else if (path.startsWith(QLatin1String("~/")))
            path = home + path.mid(1);
        // A relative override is fixed to the current folder now, so a later change of folder
        // cannot move the data: "dev" started in /work gives /work/dev.
        return QDir::cleanPath(QDir::current().absoluteFilePath(path));
    }
    // XDG says a relative XDG_DATA_HOME is invalid and must be ignored.
    if (!xdgDataHome.isEmpty() && xdgDataHome.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(xdgDataHome + QLatin1String("/Yendar"));
    return QDir::cleanPath(home + QLatin1String("/.local/share/Yendar"));
}

QString DataLayout::file(const QString& name) const
{
    return directory_ + QLatin1Char('/') + name;
}

QString DataLayout::settingsFile() const { return file(QStringLiteral("settings.json")); }
QString DataLayout::stateFile() const { return file(QStringLiteral("state.json")); }
QString DataLayout::dayCounterFile() const { return file(QStringLiteral("seq.json")); }
QString DataLayout::sshConfig() const { return file(QStringLiteral("ssh_config")); }
QString DataLayout::knownHosts() const { return file(QStringLiteral("known_hosts")); }
QString DataLayout::programKey() const { return file(QStringLiteral("id_ed25519")); }
QString DataLayout::shotsFolder() const { return file(QStringLiteral("shots")); }
QString DataLayout::logsFolder() const { return file(QStringLiteral("logs")); }
// Built on logsFolder(), so the log follows when that folder's name changes; the files under
// updatesFolder() do the same.
QString DataLayout::logFile() const { return logsFolder() + QStringLiteral("/yendar.log"); }
QString DataLayout::updatesFolder() const { return file(QStringLiteral("updates")); }
QString DataLayout::updaterLog() const { return updatesFolder() + QStringLiteral("/updater.log"); }
QString DataLayout::handoffScript() const { return updatesFolder() + QStringLiteral("/install-update.sh"); }
QString DataLayout::installLog() const { return updatesFolder() + QStringLiteral("/install.log"); }
QString DataLayout::relaunchFlag() const { return file(QStringLiteral("relaunch.flag")); }
