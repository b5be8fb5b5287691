#pragma once

#include "UI/Settings/DesktopHotkeyNote.h"

#include <QGroupBox>

class QLabel;
class QPushButton;

// The box that shows a DesktopHotkeyNote: what the desktop holds or what to do, sway's lines
// with their copy button, GNOME's add button, and how the path reaches the window there. The
// hotkey page and the onboarding's paste step each hold one; their host acts on its requests.
class DesktopHotkeyBox : public QGroupBox {
    Q_OBJECT
public:
    explicit DesktopHotkeyBox(QWidget* parent = nullptr);

    // Hidden when the note is not shown.
    void setNote(const DesktopHotkeyNote& note);

Q_SIGNALS:
    void copyRequested(const QString& line);
    void addRequested();

private:
    QLabel* text_;
    QWidget* lineRow_;
    QLabel* line_;
    QPushButton* add_;
    QLabel* typing_;
};
