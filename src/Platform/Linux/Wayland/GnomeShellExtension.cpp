/*
 * Installs the bundled GNOME Shell extension under the given data directory, choosing the script
 * that suits the shell's major version.
 */
#include "Platform/Linux/Wayland/GnomeShellExtension.h"

#include "Storage/AtomicFile.h"

#include <QDir>
#include <QFile>

namespace GnomeShellExtension {

namespace {

// A resource that cannot be opened gives an empty array, which install() treats as a failure.
QByteArray resource(const QString& name)
{
    QFile file(QStringLiteral(":/resources/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

QString folder(const QString& dataHome)
{
    return dataHome + QStringLiteral("/gnome-shell/extensions/") + QLatin1String(uuid);
}

bool install(const QString& dataHome, int shellMajorVersion)
{
    const QByteArray metadata = resource(QStringLiteral("gnome-shell-extension.json"));
    // GNOME Shell loads extensions as ES modules from version 45 on, so 44 gets the older script
    // and 45 the module.
    const QByteArray code = resource(shellMajorVersion >= 45 ? QStringLiteral("gnome-shell-extension-esm.js")
                                                             : QStringLiteral("gnome-shell-extension.js"));
    const QString target = folder(dataHome);
    if (metadata.isEmpty() || code.isEmpty() || !QDir().mkpath(target))
        return false;
    // AtomicFile::write() returns a value that tests false on success. If the metadata fails, the
    // script is not written.
    return !AtomicFile::write(target + QStringLiteral("/metadata.json"), metadata) &&
           !AtomicFile::write(target + QStringLiteral("/extension.js"), code);
}

} // namespace GnomeShellExtension
