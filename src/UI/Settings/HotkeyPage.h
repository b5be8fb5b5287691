#pragma once

#include "UI/Settings/HotkeyRecorderRow.h"

#include <QWidget>

class SettingsHost;

// The "快捷键" page: the paste and panel hotkeys, each with its recorder, and the rules.
class HotkeyPage : public QWidget {
    Q_OBJECT
public:
    explicit HotkeyPage(SettingsHost& host, QWidget* parent = nullptr);

    // Leaving the page or closing the window ends a recording.
    void stopRecording();

private:
    HotkeyRecorderRow* paste_;
    HotkeyRecorderRow* panel_;
};
