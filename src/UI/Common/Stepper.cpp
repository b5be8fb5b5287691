/*
 * Builds a row of a label and two buttons and turns each click into stepClicked() with a
 * direction. Nothing changes here on a click: the receiver has to answer with setText() and
 * setCanStep().
 */
#include "UI/Common/Stepper.h"

#include "UI/Common/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

Stepper::Stepper(QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    label_ = ViewStyle::plainLabel(this);
    // The stretch of 1 gives the label all spare width, which keeps the buttons at the right end.
    row->addWidget(label_, 1);
    down_ = new QToolButton(this);
    down_->setText(QStringLiteral("−"));
    down_->setObjectName(QStringLiteral("stepDown"));
    up_ = new QToolButton(this);
    up_->setText(QStringLiteral("+"));
    up_->setObjectName(QStringLiteral("stepUp"));
    // The order of this list is the order on screen: minus before plus.
    for (QToolButton* button : {down_, up_}) {
        button->setFixedSize(26, 22);
        row->addWidget(button);
    }
    connect(down_, &QToolButton::clicked, this, [this] { Q_EMIT stepClicked(-1); });
    connect(up_, &QToolButton::clicked, this, [this] { Q_EMIT stepClicked(+1); });
}

void Stepper::setText(const QString& text)
{
    label_->setText(text);
}

QString Stepper::text() const
{
    return label_->text();
}

void Stepper::setCanStep(bool down, bool up)
{
    down_->setEnabled(down);
    up_->setEnabled(up);
}
