#pragma once

// The application's server-views host, counting the accessibility requests instead of making
// them.
#include "App/AppServerViewsHost.h"

class CountingViewsHost : public AppServerViewsHost {
public:
    explicit CountingViewsHost(Parts parts) : AppServerViewsHost(std::move(parts)) {}

    AccessibilityProbe::Lack requestAccessibility() override
    {
        ++requests;
        return AccessibilityProbe::Lack::nothing;
    }
    void resetAccessibility() override { ++resets; }

    int requests = 0;
    int resets = 0;
};
