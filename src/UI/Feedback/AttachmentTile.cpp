/*
 * Draws one attached picture with a remove button over its corner and reports when that button is
 * clicked. tileRect and buttonRect fix the geometry that painting, tooltip and cursor share, and
 * onButton does the hit testing for the mouse. A left press on the button sets pressed_, and a
 * release there emits removeRequested with the tile's id; taking the tile away is left to the
 * receiver.
 */
#include "UI/Feedback/AttachmentTile.h"

#include "UI/Common/SymbolIcons.h"
#include "UI/Common/ViewStyle.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

AttachmentTile::AttachmentTile(const QUuid& id, const QImage& image, QWidget* parent)
    : QWidget(parent), id_(id), image_(image)
{
    // Room for the button's overhang above and, to keep the row centred, below.
    setFixedSize(tileSize.width() + overhang, tileSize.height() + 2 * overhang);
    // Without tracking, move events come only while a mouse button is held, and the cursor would
    // not change on hover.
    setMouseTracking(true);
}

QRect AttachmentTile::tileRect() const
{
    return QRect(QPoint(0, overhang), tileSize);
}

QRect AttachmentTile::buttonRect() const
{
    // Spans x 54 to 69 and y 0 to 15 of the 69 x 58 widget, so 5 pixels stick out above and to the
    // right of the tile.
    return QRect(tileSize.width() + overhang - buttonSize, 0, buttonSize, buttonSize);
}

bool AttachmentTile::onButton(const QPointF& position) const
{
    const QPointF centre = QRectF(buttonRect()).center();
    const QPointF d = position - centre;
    // A little more than the circle, so the small target is easy to hit.
    const qreal reach = buttonSize / 2.0 + 2;
    return d.x() * d.x() + d.y() * d.y() <= reach * reach;
}

bool AttachmentTile::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (onButton(help->pos()))
            QToolTip::showText(help->globalPos(), removeToolTip_, this, buttonRect());
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void AttachmentTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF tile = tileRect();
    QPainterPath clip;
    clip.addRoundedRect(tile, 6, 6);
    painter.save();
    painter.setClipPath(clip);
    painter.fillRect(tile, palette().color(QPalette::Base));
    // A null picture leaves just the Base fill. One of 1920 x 1080 is scaled to about 85 x 48 and
    // centred, so the clip cuts some 11 pixels off each side.
    if (!image_.isNull()) {
        // Fill the tile, cropping what sticks out.
        const QSizeF fitted = QSizeF(image_.size()).scaled(tile.size(), Qt::KeepAspectRatioByExpanding);
        QRectF target(QPointF(0, 0), fitted);
        target.moveCenter(tile.center());
        painter.drawImage(target, image_);
    }
    painter.restore();
    painter.setPen(QPen(ViewStyle::primary(palette(), 0.12), 1));
    painter.setBrush(Qt::NoBrush);
    // The half-pixel inset keeps the 1-pixel line inside the tile instead of across its edge.
    painter.drawRoundedRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);

    QColor fill(0, 0, 0);
    fill.setAlphaF(pressed_ ? 0.8 : 0.6);
    painter.drawPixmap(buttonRect().topLeft(), SymbolIcons::crossCircle(buttonSize, Qt::white, fill, devicePixelRatioF()));
}

void AttachmentTile::mouseMoveEvent(QMouseEvent* event)
{
    setCursor(onButton(event->position()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
}

void AttachmentTile::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && onButton(event->position())) {
        pressed_ = true;
        update();
        return;
    }
    QWidget::mousePressEvent(event);
}

void AttachmentTile::mouseReleaseEvent(QMouseEvent* event)
{
    // Letting go away from the button ends the press without a removal.
    if (event->button() == Qt::LeftButton && pressed_) {
        pressed_ = false;
        update();
        if (onButton(event->position()))
            Q_EMIT removeRequested(id_);
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
