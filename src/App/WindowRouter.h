#pragma once

// The windows the application's objects ask for: the panel, the settings, the onboarding and
// the feedback window. The composition root implements it over its windows; tests record the
// calls. Main thread only.
class WindowRouter {
public:
    virtual ~WindowRouter() = default;

    virtual void togglePanel() = 0;
    virtual void hidePanel() = 0;
    virtual bool panelVisible() const = 0;
    virtual void showFeedbackWindow() = 0;
    virtual void openSettings() = 0;
    virtual void openOnboarding() = 0;
};
