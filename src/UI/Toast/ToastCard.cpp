/*
 * Paints the toast card from stored state: setContent and setRounded save what to draw and
 * schedule a repaint, and paintEvent works out the rest each time. The text is laid out before the
 * picture is placed, because its height decides how much room the picture gets. layoutText tries
 * font sizes through setPixels and wrap, then returns the font together with the lines measured in
 * it, so painting has to use that same font.
 */
#include "UI/Toast/ToastCard.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace {

// Lines the text needs at this font and width.
QStringList wrap(const QString& text, const QFont& font, qreal width)
{
    QStringList lines;
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the line's start and length are read: it decides how many
        // characters the line takes.
        line.setLineWidth(width);
        lines.append(text.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    return lines;
}

// QFont takes whole pixel sizes only: a fractional one goes in as points, at the resolution the
// text is measured with.
void setPixels(QFont& font, qreal pixels)
{
    // There are 72 points to an inch, so at 96 dpi 13 pixels become 9.75 points.
    font.setPointSizeF(pixels * 72.0 / QFontMetricsF(font).fontDpi());
}

void drawPlaceholder(QPainter& p, const QRectF& area)
{
    // A small framed landscape, like a "photo" symbol.
    const qreal side = 40.0;
    // 40 wide and 32 high, centred on the area in both directions.
    const QRectF box(area.center().x() - side / 2, area.center().y() - side * 0.4, side, side * 0.8);
    QColor ink(255, 255, 255);
    ink.setAlphaF(0.6f);
    p.setPen(QPen(ink, 2.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box, 5, 5);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(QPointF(box.left() + side * 0.3, box.top() + side * 0.25), side * 0.08, side * 0.08);
    QPainterPath hills;
    hills.moveTo(box.left() + 4, box.bottom() - 4);
    hills.lineTo(box.left() + side * 0.4, box.top() + side * 0.4);
    hills.lineTo(box.left() + side * 0.6, box.top() + side * 0.55);
    hills.lineTo(box.left() + side * 0.75, box.top() + side * 0.4);
    hills.lineTo(box.right() - 4, box.bottom() - 4);
    hills.closeSubpath();
    p.drawPath(hills);
}

} // namespace

ToastCard::ToastCard(QWidget* parent) : QWidget(parent)
{
    setFixedSize(width, height);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ToastCard::setContent(const QImage& image, const QString& line)
{
    image_ = image;
    line_ = line;
    update();
}

void ToastCard::setRounded(bool rounded)
{
    rounded_ = rounded;
    update();
}

ToastCard::TextLayout ToastCard::layoutText(const QString& text, const QFont& base, int availableWidth)
{
    TextLayout result;
    result.font = base;
    result.font.setWeight(QFont::Medium);
    // Each try overwrites the font and lines in result, so result holds the size tried last,
    // whether it fitted or not.
    const auto fitsAt = [&](qreal pixels) {
        setPixels(result.font, pixels);
        result.lines = wrap(text, result.font, availableWidth);
        return result.lines.size() <= 2;
    };
    if (fitsAt(fontPixels))
        return result;
    const qreal smallest = fontPixels * minimumScale;
    if (fitsAt(smallest)) {
        // The largest size between 70 % and 100 % that fits; a larger font never needs fewer lines.
        qreal fitting = smallest;
        qreal tooLarge = fontPixels;
        // Halves the range while keeping one end that fits and one that does not. From 9.1 and 13
        // the gap of 3.9 drops below 0.05 after seven steps.
        while (tooLarge - fitting > 0.05) {
            const qreal middle = (fitting + tooLarge) / 2;
            if (fitsAt(middle))
                fitting = middle;
            else
                tooLarge = middle;
        }
        // The last try may have been a size that was too large; this puts the fitting font and its
        // lines back into result.
        fitsAt(fitting);
        return result;
    }
    // Still too long at 70 %: keep two lines, the second cut with an ellipsis.
    const QString rest = QStringList(result.lines.mid(1)).join(QString());
    const QFontMetricsF metrics(result.font);
    result.lines = {result.lines.first(), metrics.elidedText(rest, Qt::ElideRight, availableWidth)};
    return result;
}

void ToastCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (rounded_) {
        QColor background(0, 0, 0);
        background.setAlphaF(0.78f);
        p.setPen(Qt::NoPen);
        p.setBrush(background);
        p.drawRoundedRect(rect(), 14, 14);
    } else {
        p.fillRect(rect(), opaqueFill());
    }

    const QRectF inner = QRectF(rect()).adjusted(margin, margin, -margin, -margin);
    const TextLayout text = layoutText(line_, font(), static_cast<int>(inner.width()));
    const QFontMetricsF metrics(text.font);
    const qreal textHeight = metrics.lineSpacing() * static_cast<qreal>(text.lines.size());
    // The picture gets what the text leaves: with two lines of 16 pixels, 186 - 32 - 8 = 146. The
    // lower bound of 0 keeps a tall font from giving a negative height.
    const QRectF picture(inner.left(), inner.top(), inner.width(),
                         std::max<qreal>(0.0, inner.height() - textHeight - spacing));

    if (!image_.isNull()) {
        // Fits the whole image without distortion, enlarging small ones too: 1920 x 1080 in 256 x
        // 146 becomes 256 x 144, centred.
        QSizeF size = QSizeF(image_.size()).scaled(picture.size(), Qt::KeepAspectRatio);
        const QRectF target(picture.center().x() - size.width() / 2, picture.center().y() - size.height() / 2,
                            size.width(), size.height());
        p.drawImage(target, image_);
    } else {
        drawPlaceholder(p, picture);
    }

    p.setFont(text.font);
    p.setPen(Qt::white);
    qreal y = picture.bottom() + spacing;
    for (const QString& line : text.lines) {
        // A space left at the wrap point would push the centred line sideways, hence the trim.
        p.drawText(QRectF(inner.left(), y, inner.width(), metrics.lineSpacing()), Qt::AlignCenter, line.trimmed());
        y += metrics.lineSpacing();
    }
}
