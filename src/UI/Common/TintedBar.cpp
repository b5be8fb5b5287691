/*
 * Fills the widget with one colour, its alpha replaced by the opacity given to setTint().
 */
#include "UI/Common/TintedBar.h"

#include <QPainter>

TintedBar::TintedBar(QWidget* parent) : QWidget(parent) {}

void TintedBar::setTint(const QColor& color, double opacity)
{
    tint_ = color;
    tint_.setAlphaF(float(opacity));
    update();
}

void TintedBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), tint_);
}
