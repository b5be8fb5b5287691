#pragma once

#include "App/OpenUrl.h"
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

class AppState;

// What the panel's shots page shows and does: one snapshot of the shots, the selection, the
// servers and the settings; the actions on a shot, which go by its file name; and one
// changed() for anything the snapshot holds. Main thread only.
class ShotsHost : public QObject {
    Q_OBJECT
public:
    struct Snapshot {
        QList<Shot> shots;
        std::optional<QString> selected;
        QList<Server> servers;
        QHash<QUuid, ServerRegistry::Status> status;
        Settings settings;
    };

    // `openUrl` opens a shot file once the panel is closed.
    ShotsHost(AppState& state, OpenUrl openUrl, QObject* parent = nullptr);

    Snapshot snapshot() const;

    void showServersTab();
    void select(const std::optional<QString>& name);
    // Closes the panel, then opens the shot's file: only a shot file of ours, never a path
    // that state.json was made to point elsewhere.
    void view(const QString& name);
    // `text` to the clipboard, the toast naming `label`.
    void copyPath(const QString& text, const QString& label);
    void reupload(const QString& name);
    void remove(const QString& name);

Q_SIGNALS:
    void changed();

private:
    AppState& state_;
    OpenUrl openUrl_;
};
