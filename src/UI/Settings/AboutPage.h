#pragma once

#include "UI/Settings/SettingsHooks.h"

#include <QWidget>

class AppState;
class QLabel;

// The "关于" page: version and build, the folder and onboarding buttons, the update check
// and feedback, the promises and how to uninstall.
class AboutPage : public QWidget {
    Q_OBJECT
public:
    AboutPage(AppState& state, SettingsHooks hooks, QWidget* parent = nullptr);

    // The folder is created (0700) first, then opened, whether or not that worked.
    void openDataFolder();
    void openLogFolder();

private:
    void refresh();

    AppState& state_;
    SettingsHooks hooks_;
    QLabel* title_;
    QLabel* subtitle_;
    QList<QLabel*> promises_;
    QLabel* uninstall_;
};
