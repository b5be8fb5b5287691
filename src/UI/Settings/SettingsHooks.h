#pragma once

#include "Storage/DataLayout.h"

#include <QString>

#include <functional>

// What the settings window asks of the program beyond the application state. Each has a
// working default, so the window can be built with the state alone.
struct SettingsHooks {
    // "检查更新": the state's own check unless replaced.
    std::function<void()> checkUpdates;
    // "反馈问题…": the state's feedback hook unless replaced.
    std::function<void()> showFeedback;
    // Opens a folder in the file manager (QDesktopServices by default).
    std::function<void(const QString& folder)> openFolder;
    // The keysym of a pressed key without Shift, from the event's X key code and its keysym
    // as delivered; by default the delivered keysym, letters folded to lower case.
    std::function<quint32(quint32 scanCode, quint32 keysym)> unshiftedKeysym;
    // Version, build and data folder shown on the about page (AppInfo and the state's store by
    // default); the data folder's logs folder is opened from there too.
    std::function<QString()> version;
    std::function<QString()> build;
    std::function<DataLayout()> dataLayout;
};
