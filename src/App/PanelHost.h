#pragma once

#include "App/PanelTab.h"
#include "Servers/ServerRegistry.h"
#include "Storage/Server.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

class Clock;
class DesktopRoad;
class SettingsController;
class ShotActions;
class ShotStore;
class ViewState;
class WindowRouter;

// What the floating panel shows and does: one snapshot of the shots, the servers and the tab,
// the panel's actions, and one changed() for anything the snapshot holds. Main thread only.
class PanelHost : public QObject {
    Q_OBJECT
public:
    struct Parts {
        // The panel's tab.
        ViewState& views;
        ShotStore& shots;
        ShotActions& actions;
        ServerRegistry& registry;
        const SettingsController& settings;
        WindowRouter& router;
        // What this desktop lets the program do, whose lines the panel shows above its tabs.
        DesktopRoad& road;
        // The clock the panel's lines count time by.
        const Clock& clock;
    };

    struct Snapshot {
        PanelTab tab = PanelTab::shots;
        int todayCount = 0;
        bool paused = false;
        // The panel's selected shot, by its number.
        std::optional<int> selected;
        QString hotkeyPaste;
        QList<Server> servers;
        QHash<QUuid, ServerRegistry::Status> status;
        // What this desktop keeps from the program, in one line; empty where nothing is kept.
        QString desktopNotice;
        // No key of the program reaches a native window here: the paste hotkey only copies.
        bool copyOnly = false;
    };

    explicit PanelHost(Parts parts, QObject* parent = nullptr);

    // Virtual for tests, which count the refreshes that ask for it.
    virtual Snapshot snapshot() const;
    // The tab that suits when none is asked for: the shots once onboarding is done and a server
    // is listed.
    PanelTab preferredTab() const;

    // The tab asked for, else the one that suits.
    void showTab(std::optional<PanelTab> tab);
    void togglePause();
    void clearAll();
    const Clock& clock() const { return p_.clock; }
    void openShotsFolder();
    void recheckAll();
    void openOnboarding();
    void showFeedbackWindow();
    void openSettings();

Q_SIGNALS:
    void changed();

private:
    Parts p_;
};
