#pragma once

#include <QWidget>

class QLabel;
class SettingsHost;

// The "关于" page: version and build, the folder and onboarding buttons, the update check
// and feedback, the promises and how to uninstall.
class AboutPage : public QWidget {
    Q_OBJECT
public:
    explicit AboutPage(SettingsHost& host, QWidget* parent = nullptr);

private:
    void refresh();

    SettingsHost& host_;
    QLabel* title_;
    QLabel* subtitle_;
    QList<QLabel*> promises_;
    QLabel* uninstall_;
};
