#pragma once

#include "Servers/ServerRegistry.h"
#include "Storage/Server.h"
#include "Storage/Settings.h"
#include "Storage/Shot.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

class CaptureRoad;
class SettingsController;
class ShotActions;
class ShotStore;
class Uploader;
class ViewState;
class WindowRouter;

// What the panel's shots page shows and does: one snapshot of the shots, the selection, the
// servers and the settings; the actions on a shot, which go by its file name; and one
// changed() for anything the snapshot holds. Main thread only.
class ShotsHost : public QObject {
    Q_OBJECT
public:
    struct Parts {
        ShotStore& shots;
        ShotActions& actions;
        Uploader& uploader;
        ServerRegistry& registry;
        const SettingsController& settings;
        // The panel's tab.
        ViewState& views;
        WindowRouter& router;
        // The program's own clipboard writes.
        CaptureRoad& road;
    };

    struct Snapshot {
        QList<Shot> shots;
        std::optional<QString> selected;
        QList<Server> servers;
        QHash<QUuid, ServerRegistry::Status> status;
        Settings settings;
    };

    explicit ShotsHost(Parts parts, QObject* parent = nullptr);

    Snapshot snapshot() const;

    void showServersTab();
    void select(const std::optional<QString>& name);
    // Closes the panel, then opens the shot's file (a shot file of ours only).
    void view(const QString& name);
    // `text` to the clipboard, the toast naming `label`.
    void copyPath(const QString& text, const QString& label);
    void reupload(const QString& name);
    void remove(const QString& name);

Q_SIGNALS:
    void changed();

private:
    Parts p_;
};
