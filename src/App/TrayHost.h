#pragma once

#include <QObject>

class AppState;

// What the tray item shows and does: whether capture is paused and how many shots went up,
// the menu's actions, and one changed() for either. Main thread only.
class TrayHost : public QObject {
    Q_OBJECT
public:
    struct Snapshot {
        bool paused = false;
        // Shots uploaded to at least one server.
        int uploaded = 0;
    };

    explicit TrayHost(AppState& state, QObject* parent = nullptr);

    Snapshot snapshot() const;
    // The data folder was chosen by YENDAR_DATA: the menu says so.
    bool onTestFolder() const;
    void togglePause();
    void clearAll();
    void openShotsFolder();
    void openSettings();
    void showFeedbackWindow();
    void checkUpdates();

Q_SIGNALS:
    void changed();

private:
    AppState& state_;
};
