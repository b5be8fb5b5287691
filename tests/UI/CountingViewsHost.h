#pragma once

// The application's server-views host, counting the accessibility requests instead of making
// them.
#include "App/ServerViewsStateHost.h"
#include "Core/LocalSystem.h"

class CountingViewsHost : public ServerViewsStateHost {
public:
    explicit CountingViewsHost(AppState& state) : ServerViewsStateHost(state, &LocalSystem::hostName) {}

    AccessibilityProbe::Lack requestAccessibility() override
    {
        ++requests;
        return AccessibilityProbe::Lack::nothing;
    }
    void resetAccessibility() override { ++resets; }

    int requests = 0;
    int resets = 0;
};
