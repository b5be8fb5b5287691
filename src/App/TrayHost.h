#pragma once

#include <QObject>

class ShotActions;
class ShotStore;
class Updater;
class WindowRouter;

// What the tray item shows and does: whether capture is paused and how many shots went up,
// the menu's actions, and one changed() for either. Main thread only.
class TrayHost : public QObject {
    Q_OBJECT
public:
    struct Parts {
        ShotStore& shots;
        ShotActions& actions;
        Updater& updater;
        WindowRouter& router;
        // The data folder was chosen by YENDAR_DATA: the menu says so.
        bool onTestFolder = false;
    };

    struct Snapshot {
        bool paused = false;
        // Shots uploaded to at least one server.
        int uploaded = 0;
    };

    explicit TrayHost(Parts parts, QObject* parent = nullptr);

    Snapshot snapshot() const;
    bool onTestFolder() const { return p_.onTestFolder; }
    void togglePause();
    void clearAll();
    void openShotsFolder();
    void openSettings();
    void showFeedbackWindow();
    void checkUpdates();

Q_SIGNALS:
    void changed();

private:
    Parts p_;
};
