/*
 * Pairs each change in the local shot store with a request to the uploader to remove the same file
 * from the servers, and opens shots and their folder through the given function. The local removal
 * comes first and does not wait for the servers.
 */
#include "App/ShotActions.h"

#include "Capture/ShotFiles.h"
#include "Capture/ShotStore.h"
#include "Servers/ServerRegistry.h"
#include "Storage/Log.h"
#include "Storage/Paths.h"
#include "Uploads/Uploader.h"

ShotActions::ShotActions(ShotStore& shots, Uploader& uploader, const ServerRegistry& registry, DataLayout layout,
                         OpenUrl openUrl)
    : shots_(shots), uploader_(uploader), registry_(registry), layout_(std::move(layout)), openUrl_(std::move(openUrl))
{
}

void ShotActions::clearAll()
{
    // Collected before removeAll(), after which the store could no longer tell which remote files
    // to remove.
    QStringList names;
    for (const Shot& shot : shots_.shots())
        names.append(shot.name);
    shots_.removeAll();
    for (const QString& name : std::as_const(names))
        uploader_.removeRemote(name, registry_.servers());
    Log::write(QStringLiteral("已清空 %1 张（编号不重置）").arg(names.size()));
}

void ShotActions::remove(const QString& name)
{
    // Stops here for an unknown name, so no server is asked to delete a file the store does not
    // know.
    if (!shots_.shotNamed(name))
        return;
    shots_.remove(name);
    uploader_.removeRemote(name, registry_.servers());
}

void ShotActions::open(const QString& name) const
{
    const std::optional<Shot> shot = shots_.shotNamed(name);
    if (!shot)
        return;
    // Both checks must pass: a shot named a.png whose path ends in b.png is not opened, even
    // inside the shots folder.
    if (!ShotFiles::isShotPath(shot->localPath, layout_.shotsFolder())
        || shot->localPath.section(QLatin1Char('/'), -1) != shot->name)
        return;
    openUrl_(QUrl::fromLocalFile(shot->localPath));
}

void ShotActions::openShotsFolder() const
{
    const QString folder = layout_.shotsFolder();
    Paths::ensure(folder);
    openUrl_(QUrl::fromLocalFile(folder));
}
