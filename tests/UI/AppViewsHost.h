/*
 * Forwards nearly everything the server views read or change to one AppState, and relays three of
 * its change signals as the host's own, so a view needs to know only the host. The add-server box
 * is the one piece it owns, built on that state's registry. The two accessibility actions only
 * count their calls in public fields, for a test to read afterwards, while filling a server and
 * showing a toast do nothing.
 */
#pragma once

// The server views' host over a real application state, for the windows that embed them.
#include "App/AppState.h"
#include "Servers/AddServerBox.h"
#include "Servers/ServerRegistry.h"
#include "UI/ServerViewsHost.h"

class AppViewsHost : public ServerViewsHost {
public:
    // The state is held by reference and must outlive the host. box_ works on the same registry
    // that registry() hands out, so both see one list of servers.
    explicit AppViewsHost(AppState& app) : app_(app), box_(app.registry())
    {
        // Signal to signal: a change made straight on the state, not through this host, still
        // reaches the views.
        connect(&app_, &AppState::settingsChanged, this, &ServerViewsHost::settingsChanged);
        connect(&app_, &AppState::accessibilityTrustedChanged, this, &ServerViewsHost::accessibilityTrustedChanged);
        connect(&app_, &AppState::pendingRemovalChanged, this, &ServerViewsHost::pendingRemovalChanged);
    }

    ServerRegistry& registry() override { return app_.registry(); }
    AddServerBox& addServerBox() override { return box_; }
    ShotStore& shots() override { return app_.shots(); }
    Settings settings() const override { return app_.settings(); }
    void setSettings(const Settings& settings) override { app_.setSettings(settings); }
    bool accessibilityTrusted() const override { return app_.accessibilityTrusted(); }
    void requestAccessibility() override { ++requests; }
    void resetAccessibility() override { ++resets; }
    std::optional<ParkedRemoval> pendingRemoval() const override
    {
        // The views' removal type and the state's are separate, so the fields are copied across
        // here and back in the setter; no pending removal stays nullopt both ways.
        if (!app_.pendingRemoval())
            return std::nullopt;
        return ParkedRemoval{app_.pendingRemoval()->server, app_.pendingRemoval()->purge};
    }
    void setPendingRemoval(std::optional<ParkedRemoval> removal) override
    {
        // The first branch is spelled as an optional because a plain PendingRemoval and nullopt
        // have no common type for the conditional. Passing nullopt clears the pending removal.
        app_.setPendingRemoval(removal ? std::optional<PendingRemoval>(PendingRemoval{removal->server, removal->purge})
                                       : std::nullopt);
    }
    void fillServer(const Server&) override {}
    void showToast(const QString&) override {}
    void copyText(const QString& text, const QString& name) override { app_.copyPath(text, name); }
    void hidePanel() override { app_.hidePanel(); }
    void openOnboarding() override { app_.openOnboarding(); }

    int requests = 0;
    int resets = 0;

private:
    AppState& app_;
    AddServerBox box_;
};
