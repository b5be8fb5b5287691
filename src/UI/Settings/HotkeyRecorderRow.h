#pragma once

#include "Paste/HotkeyCenter.h"
#include "Storage/Settings.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QKeyEvent;
class SettingsHost;

// One hotkey with its key recorder. While it records, both global hotkeys are let go and an
// application-wide event filter eats every key press and shortcut; every way of stopping
// (Escape, the button, a stored combination, the page or window going away) binds both
// again from the stored settings, so the program is never left without its hotkeys. A
// combination the other hotkey has is refused; one the system refused is shown under the row.
class HotkeyRecorderRow : public QWidget {
    Q_OBJECT
public:
    HotkeyRecorderRow(SettingsHost& host, HotkeyCenter::Key key, const QString& title, QWidget* parent = nullptr);
    ~HotkeyRecorderRow() override;

    bool isRecording() const { return recording_; }
    QString hint() const;
    // The line about a combination the system refused, as shown; empty when none is shown.
    QString failure() const;
    void start();
    void stop();
    // The stored value changed.
    void refresh();

Q_SIGNALS:
    void recordingStarted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void handleKey(const QKeyEvent& event);
    // This row's hotkey, and the other one, in a settings record.
    QString& stored(Settings& settings) const;
    QString otherStored(const Settings& settings) const;

    SettingsHost& host_;
    HotkeyCenter::Key key_;
    bool recording_ = false;
    QLabel* keycap_;
    QPushButton* button_;
    QLabel* hint_;
    QLabel* failure_;
};
