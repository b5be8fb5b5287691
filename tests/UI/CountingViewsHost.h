#pragma once

// The application's server-views host, counting the accessibility requests instead of making
// them.
#include "UI/Common/AppViewsHost.h"

class CountingViewsHost : public AppViewsHost {
public:
    using AppViewsHost::AppViewsHost;

    void requestAccessibility() override { ++requests; }
    void resetAccessibility() override { ++resets; }

    int requests = 0;
    int resets = 0;
};
