#include "UI/Settings/HotkeyPage.h"

#include "App/SettingsHost.h"
#include "UI/Settings/DesktopHotkeyNote.h"
#include "UI/Settings/HotkeyRecorderModel.h"
#include "UI/Common/ViewStyle.h"

#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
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

    desktop_ = new QGroupBox(DesktopHotkeyNote::heading(), this);
    desktop_->setObjectName(QStringLiteral("desktopHotkeys"));
    auto* desktopColumn = new QVBoxLayout(desktop_);
    desktopColumn->setSpacing(8);
    desktopText_ = ViewStyle::plainLabel(desktop_, QString(), true);
    desktopText_->setObjectName(QStringLiteral("desktopText"));
    desktopColumn->addWidget(desktopText_);
    lineRow_ = new QWidget(desktop_);
    auto* lineLayout = new QHBoxLayout(lineRow_);
    lineLayout->setContentsMargins(0, 0, 0, 0);
    line_ = ViewStyle::plainLabel(lineRow_, QString(), true);
    line_->setObjectName(QStringLiteral("configLine"));
    line_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    line_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lineLayout->addWidget(line_, 1);
    auto* copy = new QPushButton(DesktopHotkeyNote::copyLabel(), lineRow_);
    copy->setObjectName(QStringLiteral("copyLine"));
    lineLayout->addWidget(copy);
    desktopColumn->addWidget(lineRow_);
    add_ = new QPushButton(DesktopHotkeyNote::addLabel(), desktop_);
    add_->setObjectName(QStringLiteral("addKeybinding"));
    desktopColumn->addWidget(add_, 0, Qt::AlignLeft);
    outer->addWidget(desktop_);
    outer->addStretch(1);
    connect(copy, &QPushButton::clicked, this, [this] { host_.copyConfigLine(line_->text()); });
    connect(add_, &QPushButton::clicked, this, [this] { host_.addDesktopKeybinding(); });
    connect(&host_, &SettingsHost::changed, this, &HotkeyPage::refreshDesktop);
    refreshDesktop();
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

HotkeyPage::~HotkeyPage()
{
    // A row recording when the window goes binds the hotkeys again as it dies, and the host's
    // change must not reach this page, half gone by then.
    disconnect(&host_, nullptr, this, nullptr);
}

void HotkeyPage::refreshDesktop()
{
    const SettingsHost::Snapshot snapshot = host_.snapshot();
    const DesktopHotkeyNote note = DesktopHotkeyNote::of(snapshot.desktopHotkeys, snapshot.settings);
    desktop_->setVisible(note.shown);
    desktopText_->setText(note.text);
    lineRow_->setVisible(!note.line.isEmpty());
    line_->setText(note.line);
    add_->setVisible(note.addButton);
    add_->setEnabled(note.addEnabled);
}

void HotkeyPage::stopRecording()
{
    for (HotkeyRecorderRow* row : {paste_, panel_})
        if (row->isRecording())
            row->stop();
}
