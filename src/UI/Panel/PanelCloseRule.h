#pragma once

#include <QString>

#include <optional>

// When the panel gets out of the way by itself.
namespace PanelCloseRule {

// Activation lost this soon after showing is the window manager settling, not the user.
inline constexpr qint64 settleMs = 300;

// The front window's WM_CLASS class belongs to a screenshot tool: the user is taking a shot
// to drop in, so the panel stays.
bool isScreenshotTool(const std::optional<QString>& windowClass);

// Whether losing activation closes the panel.
bool closesOnDeactivate(bool dialogAttached, qint64 msSinceShown, bool screenshotToolInFront);

} // namespace PanelCloseRule
