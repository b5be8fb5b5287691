#pragma once

#include "Platform/CompositorProbe.h"

class XConnection;

// On X11 a compositing manager owns the selection _NET_WM_CM_S<screen> of the default screen.
class X11CompositorProbe : public CompositorProbe {
public:
    explicit X11CompositorProbe(const XConnection& connection) : connection_(connection) {}
    bool compositing() const override;

private:
    const XConnection& connection_;
};
