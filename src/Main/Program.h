#pragma once

#include <QObject>

#include "App/PanelTab.h"
#include "Storage/DataLayout.h"

#include <memory>
#include <optional>

class AppFeedbackFacts;
class AppState;
class AppViewsHost;
class PanelWindow;
class TrayIcon;
class UpdateWindow;
class SettingsWindow;
class OnboardingWindow;
class FeedbackWindow;
class ChildProcessRunner;
class ToastWindow;
class LinuxMachineInfoSource;
class LogindWakeSignal;
class QtClipboard;
class X11Accessibility;
class X11CompositorProbe;
class X11FrontWindow;
class X11Hotkeys;
class X11KeyInjector;
class XConnection;
class XdgLaunchItems;

// Builds the running program once the application object exists: the start line, the Linux
// services, the application state, the toast, the windows and the tray item; owns them for
// the whole run and writes the end line when the event loop ends. Main thread only.
class Program : public QObject {
    Q_OBJECT
public:
    // `layout`: the data folder, made once by main.
    explicit Program(DataLayout layout, QObject* parent = nullptr);
    ~Program() override;

    void launch();
    // The end line; called once after the event loop has ended.
    void terminate();

    AppState* state() const { return state_.get(); }
    PanelWindow* panel() const { return panel_.get(); }
    TrayIcon* statusItem() const { return statusItem_.get(); }

    // Opens the panel under the tray icon; without a tab the state picks one.
    void openPanel(std::optional<PanelTab> tab);
    void closePanel();
    void togglePanel();

    // The running instance's answers to the two messages of later starts.
    void showMainWindow();
    void handOff();

private:
    const DataLayout layout_;
    std::unique_ptr<XConnection> connection_;
    std::unique_ptr<QtClipboard> clipboard_;
    std::unique_ptr<X11Hotkeys> hotkeys_;
    std::unique_ptr<X11KeyInjector> keys_;
    std::unique_ptr<X11FrontWindow> frontWindow_;
    std::unique_ptr<X11Accessibility> accessibility_;
    std::unique_ptr<X11CompositorProbe> compositor_;
    std::unique_ptr<ChildProcessRunner> runner_;
    std::unique_ptr<XdgLaunchItems> launchItems_;
    std::unique_ptr<LinuxMachineInfoSource> machine_;
    // Outlives the state: the updater listens to it.
    std::unique_ptr<LogindWakeSignal> wake_;
    std::unique_ptr<AppState> state_;
    std::unique_ptr<ToastWindow> flash_;
    std::unique_ptr<AppViewsHost> viewsHost_;
    std::unique_ptr<PanelWindow> panel_;
    std::unique_ptr<TrayIcon> statusItem_;
    std::unique_ptr<UpdateWindow> updateWindow_;
    std::unique_ptr<SettingsWindow> settings_;
    std::unique_ptr<OnboardingWindow> onboarding_;
    std::unique_ptr<AppFeedbackFacts> feedbackFacts_;
    std::unique_ptr<FeedbackWindow> feedback_;
    bool handingOff_ = false;
};
