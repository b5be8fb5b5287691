/*
 * Builds the box's widgets once, after which setNote() only changes their texts and what is
 * visible. Neither button does any work itself: a click becomes a signal, and the owner acts on it
 * and hands in the next note. No setting or desktop state is read here, so what the box shows is
 * as fresh as the last note given to it.
 */
#include "UI/Settings/DesktopHotkeyBox.h"

#include "UI/Common/ViewStyle.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

DesktopHotkeyBox::DesktopHotkeyBox(QWidget* parent) : QGroupBox(DesktopHotkeyNote::heading(), parent)
{
    setObjectName(QStringLiteral("desktopHotkeys"));
    auto* column = new QVBoxLayout(this);
    column->setSpacing(8);
    text_ = ViewStyle::plainLabel(this, QString(), true);
    text_->setObjectName(QStringLiteral("desktopText"));
    column->addWidget(text_);
    // A container for the line and its copy button, so one setVisible() in setNote() hides both
    // together.
    lineRow_ = new QWidget(this);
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
    column->addWidget(lineRow_);
    add_ = new QPushButton(DesktopHotkeyNote::addLabel(), this);
    add_->setObjectName(QStringLiteral("addKeybinding"));
    column->addWidget(add_, 0, Qt::AlignLeft);
    typing_ = ViewStyle::plainLabel(this, QString(), true);
    typing_->setObjectName(QStringLiteral("desktopTyping"));
    column->addWidget(typing_);
    // The label is read at click time, so the signal carries the line of the latest note rather
    // than the empty text it was built with.
    connect(copy, &QPushButton::clicked, this, [this] { Q_EMIT copyRequested(line_->text()); });
    connect(add_, &QPushButton::clicked, this, &DesktopHotkeyBox::addRequested);
}

void DesktopHotkeyBox::setNote(const DesktopHotkeyNote& note)
{
    setVisible(note.shown);
    text_->setText(note.text);
    // Hidden labels take up no room in the column, so a note that fills only one of the texts
    // leaves no gap.
    text_->setVisible(!note.text.isEmpty());
    lineRow_->setVisible(!note.line.isEmpty());
    line_->setText(note.line);
    add_->setVisible(note.addButton);
    add_->setEnabled(note.addEnabled);
    typing_->setText(note.typing);
    typing_->setVisible(!note.typing.isEmpty());
}
