#include "UI/Settings/HotkeyPage.h"

#include "UI/Settings/HotkeyRecorderModel.h"
#include "UI/Common/ViewStyle.h"

#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

HotkeyPage::HotkeyPage(SettingsHost& host, QWidget* parent)
    : QWidget(parent)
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
    outer->addStretch(1);
    // One recording at a time: starting a row ends the other's.
    connect(paste_, &HotkeyRecorderRow::recordingStarted, this, [this] {
        if (panel_->isRecording())
            panel_->stop();
    });
    connect(panel_, &HotkeyRecorderRow::recordingStarted, this, [this] {
        if (paste_->isRecording())
            paste_->stop();
    });
}

void HotkeyPage::stopRecording()
{
    for (HotkeyRecorderRow* row : {paste_, panel_})
        if (row->isRecording())
            row->stop();
}
