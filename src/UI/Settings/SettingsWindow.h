#pragma once

#include <QWidget>

class AboutPage;
class BehaviorPage;
class HotkeyPage;
class QTabWidget;
class SettingsHost;

// "Yendar 设置": a fixed-size window with the behaviour, hotkey and about pages. Built once
// and kept for the whole run; closing it only hides it, and it is centred when it is shown
// while hidden. Everything it shows and does goes through its host.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 560;
    static constexpr int height = 620;

    explicit SettingsWindow(SettingsHost& host, QWidget* parent = nullptr);

    // Centred when hidden, then raised and activated; a visible window keeps its place.
    void present();

protected:
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void centre();

    QTabWidget* tabs_;
    BehaviorPage* behavior_;
    HotkeyPage* hotkeys_;
    AboutPage* about_;
};
