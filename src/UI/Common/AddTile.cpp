/*
 * Draws a fixed-size button with a dashed border, a symbol and its text below. Hover and target
 * changes only set a flag and request a repaint; paintEvent() then derives the look from these
 * flags and the button's pressed and focus state.
 */
#include "UI/Common/AddTile.h"

#include "UI/Common/SymbolIcons.h"
#include "UI/Common/ViewStyle.h"

#include <QPainter>

AddTile::AddTile(QWidget* parent) : QAbstractButton(parent)
{
    setFixedSize(tileSize);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void AddTile::setTargeted(bool targeted)
{
    // Repeated calls with the same value cause no repaint.
    if (targeted == targeted_)
        return;
    targeted_ = targeted;
    update();
}

void AddTile::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void AddTile::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void AddTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    // The half-pixel inset centres the 1-pixel pen on pixel rows, keeping straight edges sharp and
    // inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = targeted_ ? ViewStyle::accent(pal) : ViewStyle::primary(pal, 1);
    // Targeted wins over pressed, and pressed over hovered.
    fill.setAlphaF(targeted_ ? 0.15 : (isDown() ? 0.12 : hovered_ ? 0.08 : 0.05));
    QColor dash = ViewStyle::secondaryText(pal);
    dash.setAlphaF(dash.alphaF() * 0.5);
    QPen pen(dash, 1);
    pen.setDashPattern({3, 3});
    painter.setPen(pen);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, 6, 6);
    if (hasFocus()) {
        painter.setPen(QPen(ViewStyle::accent(pal), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 5, 5);
    }

    // The symbol over the label, centred together, 2 pixels apart.
    const QColor ink = ViewStyle::primary(pal, 0.8);
    const int iconSize = 16;
    const QFont font = ViewStyle::caption2(this->font());
    const QFontMetrics metrics(font);
    const int textHeight = metrics.height();
    // For a height of 64 and text 14 high, the block is 16 + 2 + 14 = 32, so top is 16.
    const int top = (height() - (iconSize + 2 + textHeight)) / 2;
    painter.drawPixmap((width() - iconSize) / 2, top, SymbolIcons::photoPlus(iconSize, ink, devicePixelRatioF()));
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(QRect(0, top + iconSize + 2, width(), textHeight), Qt::AlignHCenter | Qt::AlignTop, text());
}
