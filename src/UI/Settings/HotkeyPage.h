#pragma once

#include "UI/Settings/HotkeyRecorderRow.h"

#include <QWidget>

class DesktopHotkeyBox;
class SettingsHost;

// The "快捷键" page: the paste and panel hotkeys, each with its recorder, and the rules; where
// the desktop holds the paste hotkey instead, what was set up there or what to do.
class HotkeyPage : public QWidget {
    Q_OBJECT
public:
    explicit HotkeyPage(SettingsHost& host, QWidget* parent = nullptr);
    ~HotkeyPage() override;

    // Leaving the page or closing the window ends a recording.
    void stopRecording();

private:
    void refreshDesktop();

    SettingsHost& host_;
    HotkeyRecorderRow* paste_;
    HotkeyRecorderRow* panel_;
    DesktopHotkeyBox* desktop_;
};
