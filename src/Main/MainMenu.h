#pragma once

#include <QList>

#include <functional>

class QWidget;

// The application-wide keys: Ctrl+, the settings, Ctrl+W closes the panel, Ctrl+Q quits. Qt's
// text fields bring the edit keys themselves.
namespace MainMenu {

// The same actions go to every window, so the keys work in whichever of ours is active (an
// application shortcut fires only while a widget that carries it is visible).
void install(const QList<QWidget*>& windows, std::function<void()> showSettings, std::function<void()> closePanel);

} // namespace MainMenu
