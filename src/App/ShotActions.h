#pragma once

#include "App/OpenUrl.h"
#include "Storage/DataLayout.h"

#include <QString>

class ServerRegistry;
class ShotStore;
class Uploader;

// What the views do to the shots beyond the store: a shot removed here goes from the servers
// too, a shot's file is opened only from our shots folder, and that folder is made before it
// is opened. A shot goes by its file name. Main thread only.
class ShotActions {
public:
    // `openUrl` opens a file or folder for the user.
    ShotActions(ShotStore& shots, Uploader& uploader, const ServerRegistry& registry, DataLayout layout, OpenUrl openUrl);

    // Every shot, here and on the listed servers; the numbers go on.
    void clearAll();
    // The shot, here and on the listed servers; an unknown name changes nothing.
    void remove(const QString& name);
    // The shot's file: only a shot file of ours, never a path that state.json was made to
    // point elsewhere.
    void open(const QString& name) const;
    // The shots folder in the file manager, made first when it is missing.
    void openShotsFolder() const;

private:
    ShotStore& shots_;
    Uploader& uploader_;
    const ServerRegistry& registry_;
    DataLayout layout_;
    OpenUrl openUrl_;
};
