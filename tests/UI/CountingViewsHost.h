#pragma once

// The application's server-views host, counting the accessibility requests instead of making
// them.
#include "App/ServerViewsStateHost.h"

class CountingViewsHost : public ServerViewsStateHost {
public:
    explicit CountingViewsHost(AppState& state) : ServerViewsStateHost(state) {}

    AccessibilityProbe::Lack requestAccessibility() override
    {
        ++requests;
        return AccessibilityProbe::Lack::nothing;
    }
    void resetAccessibility() override { ++resets; }

    int requests = 0;
    int resets = 0;
};
