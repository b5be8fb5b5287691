#pragma once

#include "Platform/FrontWindow.h"

#include <QString>

// What a compositor source says of the front window (a class or app id, a title, a process
// id), read as untrusted text into FrontWindow::Info: control characters dropped, lengths
// capped, and the class spelled as the terminal list spells it.
namespace FrontWindowReport {

constexpr qsizetype maxClassLength = 256;
constexpr qsizetype maxTitleLength = 1024;

FrontWindow::Info read(const QString& windowClass, const QString& title, qint64 pid);

// The terminal list holds X11 classes ("XTerm", "Gnome-terminal", "konsole"). Wayland app ids
// ("org.gnome.Terminal", "org.kde.konsole") and KWin's lower-cased classes ("xterm") of those
// terminals are given in that spelling; any other class is kept as it is.
QString terminalClass(const QString& windowClass);

} // namespace FrontWindowReport
