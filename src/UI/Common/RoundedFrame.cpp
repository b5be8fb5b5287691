/*
 * Paints a filled, outlined rounded rectangle behind whatever child widgets it holds.
 */
#include "UI/Common/RoundedFrame.h"

#include "UI/Common/ViewStyle.h"

#include <QPainter>

RoundedFrame::RoundedFrame(QWidget* parent, qreal radius, QPalette::ColorRole fill, qreal borderOpacity)
    : QWidget(parent), radius_(radius), fill_(fill), borderOpacity_(borderOpacity)
{
}

void RoundedFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The hairline lies inside the rectangle.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A pen of width 1 is centred on its path, so the half-pixel inset makes the left edge cover
    // exactly x from 0 to 1.
    painter.setPen(QPen(ViewStyle::primary(palette(), borderOpacity_), 1));
    painter.setBrush(palette().color(fill_));
    painter.drawRoundedRect(box, radius_, radius_);
}
