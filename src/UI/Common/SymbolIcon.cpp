/*
 * Draws each symbol with painter calls in fixed grid coordinates and leaves the size to the
 * painter's scale. pixmap() prepares a transparent surface, scales it and calls draw(); icon()
 * calls pixmap() once per ratio and collects the results. A new symbol needs a case in draw(), as
 * one without a case comes out blank.
 */
#include "UI/Common/SymbolIcon.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace SymbolIcon {
namespace {

// Every symbol is drawn on a 16 x 16 grid.
void draw(QPainter& p, Symbol symbol, const QColor& color)
{
    // The width is in grid units and scales with the symbol: at size 32 the line is 2.8 pixels
    // wide.
    const QPen line(color, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (symbol) {
    case Symbol::exclamationCircle:
        p.setPen(line);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 4.6), QPointF(8, 9));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(8, 11.4), 0.95, 0.95);
        break;
    case Symbol::terminal:
        p.setPen(line);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 2, 2);
        p.drawPolyline(QPolygonF{QPointF(4.5, 6), QPointF(6.8, 8), QPointF(4.5, 10)});
        p.drawLine(QPointF(8, 10.5), QPointF(11.5, 10.5));
        break;
    case Symbol::plusCircleFill:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(1, 1, 14, 14));
        // The plus is cut out of the disc.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        // Clear mode wipes pixels to transparent whatever the colour given, so this relies on a
        // target with an alpha channel. The two bars are 2 by 8 and both centred on (8, 8).
        p.fillRect(QRectF(7, 4, 2, 8), Qt::transparent);
        p.fillRect(QRectF(4, 7, 8, 2), Qt::transparent);
        // Put back, or later drawing with this painter would erase too.
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        break;
    case Symbol::flag: {
        p.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(3, 1.8), QPointF(3, 14.5));
        QPainterPath cloth;
        cloth.moveTo(3.6, 2.4);
        // The lower edge is this same wave moved down by 7 and drawn backwards, which keeps the
        // cloth equally high along its length. Change the control points of both together.
        cloth.cubicTo(6.5, 0.9, 8.5, 3.9, 13.5, 2.4);
        cloth.lineTo(13.5, 9.4);
        cloth.cubicTo(8.5, 10.9, 6.5, 7.9, 3.6, 9.4);
        cloth.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(cloth);
        break;
    }
    case Symbol::handRaised: {
        QPainterPath hand;
        // Each row is left, top and width; the length of 9 is common to all. The steps of 2.3
        // leave gaps of 0.3 between fingers, and every finger reaches below y = 7, where the palm
        // starts.
        const qreal fingers[4][3] = {{3.6, 4.2, 2.0}, {5.9, 2.2, 2.0}, {8.2, 1.8, 2.0}, {10.5, 3.2, 2.0}};
        for (const auto& f : fingers)
            hand.addRoundedRect(QRectF(f[0], f[1], f[2], 9), 1.0, 1.0);
        // The palm runs from 3.6 to 12.5, exactly from the first finger's left side to the last
        // one's right.
        hand.addRoundedRect(QRectF(3.6, 7.0, 8.9, 7.6), 3.2, 3.2);
        QPainterPath thumb;
        thumb.moveTo(11.2, 10.4);
        thumb.lineTo(13.0, 7.6);
        thumb.cubicTo(13.6, 6.7, 15.1, 7.3, 14.6, 8.4);
        thumb.lineTo(12.4, 12.6);
        thumb.closeSubpath();
        hand.addPath(thumb);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(hand.simplified());
        break;
    }
    case Symbol::serverRack:
        for (int i = 0; i < 3; ++i) {
            // The units start at 1.5, 6.1 and 10.7. Each is 3.6 high, so 1 unit lies between two
            // outlines, and the last ends at 14.3, inside the grid with its stroke.
            const qreal y = 1.5 + i * 4.6;
            p.setPen(line);
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(1.5, y, 13, 3.6), 1.2, 1.2);
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawEllipse(QPointF(4.2, y + 1.8), 0.7, 0.7);
            p.drawEllipse(QPointF(6.2, y + 1.8), 0.7, 0.7);
        }
        break;
    case Symbol::flask: {
        QPainterPath glass;
        // The outline is left open at the neck; the wider line drawn after it forms the rim.
        glass.moveTo(6, 1.8);
        glass.lineTo(6, 6.2);
        glass.lineTo(2.2, 12.6);
        glass.quadTo(1.6, 14.4, 3.6, 14.4);
        glass.lineTo(12.4, 14.4);
        glass.quadTo(14.4, 14.4, 13.8, 12.6);
        glass.lineTo(10, 6.2);
        glass.lineTo(10, 1.8);
        p.setPen(line);
        p.setBrush(Qt::NoBrush);
        p.drawPath(glass);
        p.drawLine(QPointF(4.8, 1.8), QPointF(11.2, 1.8));
        QPainterPath liquid;
        // At this height the glass wall is at about x = 3.7, so the liquid starts just inside it
        // and the wall's stroke covers the seam.
        liquid.moveTo(4.3, 10);
        liquid.lineTo(11.7, 10);
        liquid.lineTo(13.0, 12.6);
        liquid.quadTo(13.4, 13.6, 12.2, 13.6);
        liquid.lineTo(3.8, 13.6);
        liquid.quadTo(2.6, 13.6, 3.0, 12.6);
        liquid.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(liquid);
        break;
    }
    case Symbol::ellipsisCircle:
        p.setPen(line);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(1.2, 1.2, 13.6, 13.6));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        // Spaced 3.1 apart around the centre at 8.
        for (qreal x : {4.9, 8.0, 11.1})
            p.drawEllipse(QPointF(x, 8), 1.05, 1.05);
        break;
    }
}

} // namespace

QPixmap pixmap(Symbol symbol, const QColor& color, int size, qreal devicePixelRatio)
{
    // Rounded up so that the symbol is not cut at a fractional ratio: size 15 at 1.25 is 18.75 and
    // gets 19 device pixels.
    const int device = int(std::ceil(size * devicePixelRatio));
    QPixmap pixmap(device, device);
    // Set before the painter is opened, so that the painter counts in device-independent pixels
    // and the scale below needs only the size.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap has undefined content, and the transparent fill also gives it the alpha channel
    // that the cut-out plus needs.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Maps the grid to the size: at 20 the factor is 1.25 and grid point 8 lands on 10.
    painter.scale(size / 16.0, size / 16.0);
    draw(painter, symbol, color);
    return pixmap;
}

QIcon icon(Symbol symbol, const QColor& color, int size)
{
    QIcon icon;
    // Two renderings let QIcon pick a sharp one for ordinary and for double-density screens.
    for (qreal ratio : {1.0, 2.0})
        icon.addPixmap(pixmap(symbol, color, size, ratio));
    return icon;
}

} // namespace SymbolIcon
