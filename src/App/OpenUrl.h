#pragma once

#include <QUrl>

#include <functional>

// How a local file or folder is opened for the user: the desktop's opener in the program, a
// recorder in tests.
using OpenUrl = std::function<void(const QUrl&)>;

// The desktop's own opener (QDesktopServices).
void openWithDesktop(const QUrl& url);
