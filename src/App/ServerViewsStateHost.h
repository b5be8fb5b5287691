/*
 * Declares the host that answers the application-wide half of ServerViewsHost from one AppState,
 * while the server and shot half stays in the base class.
 */
#pragma once

#include "App/ServerViewsHost.h"

class AppState;

// The server views' host over the application state.
class ServerViewsStateHost : public ServerViewsHost {
    Q_OBJECT
public:
    // The base takes its registry, shot store and clock from the same `state`, so both halves
    // describe one application.
    explicit ServerViewsStateHost(AppState& state, QObject* parent = nullptr);

    Settings settings() const override;
    void setSettings(const Settings& settings) override;
    bool accessibilityTrusted() const override;
    AccessibilityProbe::Lack requestAccessibility() override;
    void resetAccessibility() override;
    std::optional<ParkedRemoval> pendingRemoval() const override;
    void setPendingRemoval(std::optional<ParkedRemoval> removal) override;
    void fillServer(const Server& server) override;
    void showToast(const QString& line) override;
    void copyText(const QString& text, const QString& name) override;
    std::optional<QString> programPublicLine() const override;
    QString hostName() const override;
    DataLayout dataLayout() const override;
    std::function<QList<SSHSession>()> sessionReader() const override;
    void openOnboarding() override;

private:
    // Not owned. The overrides reach through it without a check, so it has to live longer than the
    // host.
    AppState& state_;
};
