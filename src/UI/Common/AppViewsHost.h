/*
 * Declares the host that answers the server views out of the application state, with one owned
 * object beside it for adding servers.
 */
#pragma once

#include "UI/Servers/ServerViewsHost.h"

#include <memory>

class AppState;

// The server views' window onto the application state.
class AppViewsHost : public ServerViewsHost {
    Q_OBJECT
public:
    explicit AppViewsHost(AppState& state, QObject* parent = nullptr);
    ~AppViewsHost() override;

    ServerRegistry& registry() override;
    AddServerBox& addServerBox() override { return *box_; }
    ShotStore& shots() override;
    Settings settings() const override;
    void setSettings(const Settings& settings) override;
    bool accessibilityTrusted() const override;
    void requestAccessibility() override;
    void resetAccessibility() override;
    std::optional<ParkedRemoval> pendingRemoval() const override;
    void setPendingRemoval(std::optional<ParkedRemoval> removal) override;
    void fillServer(const Server& server) override;
    void showToast(const QString& line) override;
    void copyText(const QString& text, const QString& name) override;
    std::optional<QString> programPublicLine() const override;
    QString machineName() const override;
    DataLayout dataLayout() const override;
    std::function<QList<SSHSession>()> sessionReader() const override;
    void openOnboarding() override;

private:
    // Held by reference and not owned: the state must outlive this host, whose methods nearly all
    // go through it.
    AppState& state_;
    // Made in the constructor and never replaced, so the reference from addServerBox() holds for
    // as long as the host lives.
    std::unique_ptr<AddServerBox> box_;
};
