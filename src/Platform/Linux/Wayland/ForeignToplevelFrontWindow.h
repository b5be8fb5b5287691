#pragma once

#include "Platform/FrontWindow.h"

#include <QByteArray>

#include <memory>

// The front window on wlroots compositors: the toplevel that zwlr_foreign_toplevel_manager_v1
// says is activated, with its app id (the class) and title, followed on a Wayland connection
// and thread of our own. The protocol gives no process id.
class ForeignToplevelFrontWindow : public FrontWindow {
public:
    // Nothing when the display does not open or does not offer the protocol. An empty display
    // means WAYLAND_DISPLAY.
    static std::unique_ptr<ForeignToplevelFrontWindow> open(const QByteArray& display = {});
    ~ForeignToplevelFrontWindow() override;

    std::optional<Info> current() override;

    class Session;

private:
    explicit ForeignToplevelFrontWindow(std::unique_ptr<Session> session);

    std::unique_ptr<Session> session_;
};
