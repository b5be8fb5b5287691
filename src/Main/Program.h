#pragma once

#include <QObject>

#include "App/PanelTab.h"
#include "App/WindowRouter.h"
#include "Main/AppCore.h"
#include "Storage/DataLayout.h"

#include <memory>
#include <optional>

class FeedbackWindow;
class OnboardingWindow;
class PanelWindow;
class SettingsWindow;
class ToastWindow;
class TrayIcon;
class TrayPresence;
class UpdateCheckAlert;
class UpdateWindow;
class WebServiceSession;

// The composition root: one constructor writes the start line, builds the application's
// objects over the platform services it is handed, then the toast, the windows and the tray
// item over what each shows, and starts the program; it owns them for the whole run and
// writes the end line when the event loop ends. It is the windows' router for the
// application's objects. Main thread only.
class Program : public QObject, public WindowRouter {
    Q_OBJECT
public:
    // `layout`: the data folder, made once by main; `showPanelAtStart`: the panel opens at the
    // start even with servers listed (YENDAR_SHOW_MAIN, for tests).
    Program(DataLayout layout, const PlatformServices& platform, AppCore::Outside outside, bool showPanelAtStart,
            QObject* parent = nullptr);
    ~Program() override;

    // The end line; called once after the event loop has ended.
    void terminate();

    AppCore& core() { return *core_; }

    // Opens the panel under the tray icon; without a tab the panel's host picks one.
    void openPanel(std::optional<PanelTab> tab);
    void closePanel();

    // The running instance's answers to the two messages of later starts.
    void showMainWindow();
    void handOff();

    // WindowRouter
    void togglePanel() override;
    void hidePanel() override;
    bool panelVisible() const override;
    void showFeedbackWindow() override;
    void openSettings() override;
    void openOnboarding() override;

private:
    void showFirstWindow(bool showPanel);

    const DataLayout layout_;
    // The one session with the web service, for the updater and the feedback window.
    std::unique_ptr<WebServiceSession> webService_;
    std::unique_ptr<AppCore> core_;
    std::unique_ptr<ToastWindow> toast_;
    std::unique_ptr<PanelWindow> panel_;
    std::unique_ptr<UpdateWindow> updateWindow_;
    std::unique_ptr<SettingsWindow> settings_;
    std::unique_ptr<OnboardingWindow> onboarding_;
    std::unique_ptr<FeedbackWindow> feedback_;
    // Whether the desktop has a tray, followed for the whole run.
    std::unique_ptr<TrayPresence> trayPresence_;
    std::unique_ptr<TrayIcon> trayIcon_;
    std::unique_ptr<UpdateCheckAlert> checkAlert_;
    bool handingOff_ = false;
};
