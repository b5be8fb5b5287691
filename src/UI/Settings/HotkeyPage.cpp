/*
 * Lays out the two recorder rows, the rules caption and the desktop box, and wires them to the
 * host. Changes in the host flow into the box as a new note, while the box's copy and add requests
 * flow back to the host. The page also keeps the rows from recording at the same time, by stopping
 * one when the other announces its start.
 */
#include "UI/Settings/HotkeyPage.h"

#include "App/SettingsHost.h"
#include "UI/Settings/DesktopHotkeyBox.h"
#include "UI/Settings/HotkeyRecorderModel.h"
#include "UI/Common/ViewStyle.h"

#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

HotkeyPage::HotkeyPage(SettingsHost& host, QWidget* parent)
    : QWidget(parent), host_(host)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    auto* box = new QGroupBox(this);
    auto* column = new QVBoxLayout(box);
    column->setSpacing(10);
    paste_ = new HotkeyRecorderRow(host, HotkeyCenter::Key::paste, HotkeyRecorderModel::title(HotkeyCenter::Key::paste), box);
    paste_->setObjectName(QStringLiteral("pasteRow"));
    panel_ = new HotkeyRecorderRow(host, HotkeyCenter::Key::panel, HotkeyRecorderModel::title(HotkeyCenter::Key::panel), box);
    panel_->setObjectName(QStringLiteral("panelRow"));
    column->addWidget(paste_);
    column->addWidget(panel_);
    QLabel* rules = ViewStyle::plainLabel(box, HotkeyRecorderModel::rules(), true);
    rules->setFont(ViewStyle::caption2(font()));
    ViewStyle::setTextColor(rules, ViewStyle::secondaryText(palette()));
    column->addWidget(rules);
    outer->addWidget(box);

    desktop_ = new DesktopHotkeyBox(this);
    outer->addWidget(desktop_);
    outer->addStretch(1);
    connect(desktop_, &DesktopHotkeyBox::copyRequested, this, [this](const QString& line) { host_.copyConfigLine(line); });
    connect(desktop_, &DesktopHotkeyBox::addRequested, this, [this] { host_.addDesktopKeybinding(); });
    connect(&host_, &SettingsHost::changed, this, &HotkeyPage::refreshDesktop);
    // The changed signal reports later changes only, so the first note is set by hand.
    refreshDesktop();
    // One recording at a time: starting a row ends the other's.
    connect(paste_, &HotkeyRecorderRow::recordingStarted, this, [this] {
        // The check matters because stop() binds the hotkeys even on an idle row. The signal
        // arrives before the starting row releases them, so the order is bind, then release; the
        // other way round the new recording would run with the hotkeys bound.
        if (panel_->isRecording())
            panel_->stop();
    });
    connect(panel_, &HotkeyRecorderRow::recordingStarted, this, [this] {
        if (paste_->isRecording())
            paste_->stop();
    });
}

// The rows are child widgets, deleted by the QWidget base destructor after this body has run.
HotkeyPage::~HotkeyPage()
{
    // A row recording when the window goes binds the hotkeys again as it dies, and the host's
    // change must not reach this page, half gone by then.
    disconnect(&host_, nullptr, this, nullptr);
}

void HotkeyPage::refreshDesktop()
{
    // One snapshot serves all three arguments, so the status, the settings and the consent line
    // belong to the same moment.
    const SettingsHost::Snapshot snapshot = host_.snapshot();
    desktop_->setNote(DesktopHotkeyNote::of(snapshot.desktopHotkeys, snapshot.settings, snapshot.desktopConsent));
}

void HotkeyPage::stopRecording()
{
    // Idle rows are skipped, since stop() on them would bind the hotkeys for nothing.
    for (HotkeyRecorderRow* row : {paste_, panel_})
        if (row->isRecording())
            row->stop();
}
