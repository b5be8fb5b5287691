/*
 * Draws a second set of symbols, each by its own function, with coordinates given as fractions of
 * the size. Each function starts from canvas(), a transparent pixmap in device-independent units,
 * and returns it painted; nothing is cached, so each call draws anew. Marks that must show the
 * background are either subtracted from a path before filling or erased with Clear mode.
 */
#include "UI/Common/SymbolIcons.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace SymbolIcons {
namespace {

QPixmap canvas(int size, qreal dpr)
{
    // Rounded up to whole device pixels, so a fractional ratio cuts nothing off: 18 at 1.25 is
    // 22.5 and becomes 23.
    QPixmap pixmap(qCeil(size * dpr), qCeil(size * dpr));
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

void antialiased(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    // Without this, drawEllipse() would add an outline in the default pen. Functions that draw
    // lines set their own pen afterwards.
    painter.setPen(Qt::NoPen);
}

// A filled circle with the mark cut out of it, so the mark shows what lies beneath.
QPixmap cutCircle(int size, const QColor& colour, qreal dpr, const QPainterPath& mark)
{
    QPixmap pixmap = canvas(size, dpr);
    QPainter painter(&pixmap);
    antialiased(painter);
    const qreal s = size;
    QPainterPath circle;
    circle.addEllipse(QRectF(0.5, 0.5, s - 1, s - 1));
    // The mark's area is never painted, so no erasing is needed and the pixmap stays transparent
    // there.
    painter.fillPath(circle.subtracted(mark), colour);
    return pixmap;
}

} // namespace

QPixmap feedbackBubbles(int size, const QColor& colour, qreal dpr)
{
    QPixmap pixmap = canvas(size, dpr);
    QPainter painter(&pixmap);
    antialiased(painter);
    const qreal s = size;
    // The back bubble, upper right and fainter.
    QColor back = colour;
    // Multiplied and not set, so a translucent colour keeps its proportion: 0.8 becomes 0.36.
    back.setAlphaF(colour.alphaF() * 0.45);
    QPainterPath rear;
    rear.addRoundedRect(QRectF(s * 0.36, s * 0.06, s * 0.6, s * 0.44), s * 0.16, s * 0.16);
    QPainterPath rearTail;
    rearTail.moveTo(s * 0.74, s * 0.46);
    rearTail.lineTo(s * 0.88, s * 0.6);
    rearTail.lineTo(s * 0.86, s * 0.44);
    // Bubble and tail are joined first, as two separate fills of a translucent colour would show a
    // darker patch where they overlap.
    painter.fillPath(rear.united(rearTail), back);
    // The front bubble with its tail at the lower left.
    QPainterPath front;
    front.addRoundedRect(QRectF(s * 0.04, s * 0.28, s * 0.64, s * 0.48), s * 0.17, s * 0.17);
    QPainterPath tail;
    tail.moveTo(s * 0.14, s * 0.7);
    tail.lineTo(s * 0.08, s * 0.94);
    tail.lineTo(s * 0.32, s * 0.74);
    front = front.united(tail);
    // The exclamation mark is cut out of it.
    QPainterPath mark;
    mark.addRoundedRect(QRectF(s * 0.32, s * 0.36, s * 0.08, s * 0.22), s * 0.04, s * 0.04);
    mark.addEllipse(QPointF(s * 0.36, s * 0.655), s * 0.05, s * 0.05);
    // Filled after the back bubble and so on top of it. Where the two overlap, the cut mark shows
    // the back bubble and not the background.
    painter.fillPath(front.subtracted(mark), colour);
    return pixmap;
}

QPixmap power(int size, const QColor& colour, qreal dpr)
{
    QPixmap pixmap = canvas(size, dpr);
    QPainter painter(&pixmap);
    antialiased(painter);
    const qreal s = size;
    // drawArc() below counts sixteenths of a degree, counterclockwise from three o'clock. Starting
    // at 120 and running 300 degrees it ends at 60, which leaves 60 to 120 open around the top at
    // 90.
    QPen pen(colour, s * 0.11, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    // The ring opens 60 degrees at the top, where the bar stands.
    painter.drawArc(QRectF(s * 0.17, s * 0.2, s * 0.66, s * 0.66), 120 * 16, 300 * 16);
    painter.drawLine(QPointF(s * 0.5, s * 0.1), QPointF(s * 0.5, s * 0.46));
    return pixmap;
}

QPixmap checkmarkCircle(int size, const QColor& colour, qreal dpr)
{
    const qreal s = size;
    QPainterPath tick;
    tick.moveTo(s * 0.28, s * 0.52);
    tick.lineTo(s * 0.44, s * 0.68);
    tick.lineTo(s * 0.73, s * 0.36);
    // Turns the open line into the outline of a thick stroke. Subtracting the bare path would cut
    // out the triangle between its three points instead.
    QPainterPathStroker stroker;
    stroker.setWidth(s * 0.1);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return cutCircle(size, colour, dpr, stroker.createStroke(tick));
}

QPixmap exclamationCircle(int size, const QColor& colour, qreal dpr)
{
    const qreal s = size;
    QPainterPath mark;
    mark.addRoundedRect(QRectF(s * 0.44, s * 0.2, s * 0.12, s * 0.38), s * 0.06, s * 0.06);
    // The dot's top edge is at 0.655 of the size and the bar ends at 0.58, so the two stay apart.
    mark.addEllipse(QPointF(s * 0.5, s * 0.73), s * 0.075, s * 0.075);
    return cutCircle(size, colour, dpr, mark);
}

QPixmap photoPlus(int size, const QColor& colour, qreal dpr)
{
    QPixmap pixmap = canvas(size, dpr);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // Never thinner than 1 pixel: size 28 gives 2, size 10 would give 0.7 and gets 1.
    const qreal line = std::max(1.0, s / 14.0);
    // The frame, with a mountain and a sun.
    QPen pen(colour, line);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Half the line width is added on the left because the pen is centred on the edge; the
    // stroke's outer side then lies at 0.02 of the size.
    const QRectF frame(line / 2 + s * 0.02, s * 0.2, s * 0.72, s * 0.6);
    painter.drawRoundedRect(frame, s * 0.1, s * 0.1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    QPainterPath hill;
    // The hill and the sun are placed from the frame's edges, so they move with it when the frame
    // is changed.
    hill.moveTo(frame.left() + s * 0.08, frame.bottom() - s * 0.08);
    hill.lineTo(frame.left() + s * 0.28, frame.top() + s * 0.28);
    hill.lineTo(frame.left() + s * 0.42, frame.top() + s * 0.42);
    hill.lineTo(frame.left() + s * 0.5, frame.top() + s * 0.34);
    hill.lineTo(frame.right() - s * 0.08, frame.bottom() - s * 0.08);
    hill.closeSubpath();
    painter.drawPath(hill);
    painter.drawEllipse(QPointF(frame.left() + s * 0.5, frame.top() + s * 0.16), s * 0.06, s * 0.06);
    // The plus badge at the lower right, cut free of the frame.
    const QPointF centre(s * 0.78, s * 0.74);
    const qreal radius = s * 0.22;
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    // Wipes a disc one line width larger than the badge, which leaves a clear ring between badge
    // and frame. At size 28 the badge radius is 6.16 and the wiped one 8.16. This has to come
    // after the frame and before the badge.
    painter.drawEllipse(centre, radius + line, radius + line);
    // Still in Clear mode, the badge's fill would erase instead of paint.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    QPainterPath badge;
    badge.addEllipse(centre, radius, radius);
    QPainterPath plus;
    plus.addRect(QRectF(centre.x() - radius * 0.55, centre.y() - line * 0.6, radius * 1.1, line * 1.2));
    plus.addRect(QRectF(centre.x() - line * 0.6, centre.y() - radius * 0.55, line * 1.2, radius * 1.1));
    painter.fillPath(badge.subtracted(plus), colour);
    return pixmap;
}

QPixmap crossCircle(int size, const QColor& mark, const QColor& fill, qreal dpr)
{
    QPixmap pixmap = canvas(size, dpr);
    QPainter painter(&pixmap);
    antialiased(painter);
    const qreal s = size;
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(0, 0, s, s));
    QPen pen(mark, s * 0.11, Qt::SolidLine, Qt::RoundCap);
    // Set only after the disc is drawn, so the disc gets no outline and the two strokes use the
    // mark's colour.
    painter.setPen(pen);
    const qreal a = s * 0.33;
    const qreal b = s * 0.67;
    painter.drawLine(QPointF(a, a), QPointF(b, b));
    painter.drawLine(QPointF(b, a), QPointF(a, b));
    return pixmap;
}

QPixmap appMark(int size, qreal dpr)
{
    QPixmap pixmap = canvas(size, dpr);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QFont font;
    // The glyph takes 80 percent of the square, which leaves a border for its overhang: size 20
    // gives a 16-pixel font. Its look depends on the fonts installed.
    font.setPixelSize(qRound(size * 0.8));
    painter.setFont(font);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("📎"));
    return pixmap;
}

QPixmap spinner(int size, const QColor& colour, int step, qreal dpr)
{
    QPixmap pixmap = canvas(size, dpr);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    const QPointF centre(s / 2, s / 2);
    for (int i = 0; i < 12; ++i) {
        // The spoke at the step's position is the darkest; the others fade behind it.
        const int age = ((step - i) % 12 + 12) % 12;
        QColor c = colour;
        // With step 0, spoke 0 has age 0 and full strength, and spoke 11 has age 1. The oldest,
        // age 11, keeps 1 - 11 / 14, about 0.21, so no spoke vanishes. The added 12 in the age
        // keeps it from going negative, and step may count on past 11: 13 draws the same as 1.
        c.setAlphaF(colour.alphaF() * (1.0 - age / 14.0));
        QPen pen(c, std::max(1.2, s / 9.0), Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        // Spokes are 30 degrees apart and the quarter turn back puts spoke 0 at the top. As y
        // grows downwards, rising steps run clockwise.
        const qreal angle = i * M_PI / 6 - M_PI / 2;
        const QPointF direction(std::cos(angle), std::sin(angle));
        // The spokes start at 0.24 of the size from the centre, which leaves the middle open.
        painter.drawLine(centre + direction * (s * 0.24), centre + direction * (s * 0.45));
    }
    return pixmap;
}

} // namespace SymbolIcons
