#pragma once

#include <functional>

class QWidget;

// The application-wide keys: Ctrl+, the settings, Ctrl+W closes the panel, Ctrl+Q quits. Qt's
// text fields bring the edit keys themselves.
namespace MainMenu {

void install(QWidget* holder, std::function<void()> showSettings, std::function<void()> closePanel);

} // namespace MainMenu
