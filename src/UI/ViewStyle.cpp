/*
 * Derives fonts and colours from a base font and a palette that the caller passes in. Sizes go
 * through scaled(), blended colours through mix(), and status colours are picked from light or
 * dark values by isDark(). A few helpers create or adjust widgets directly. Nothing is cached, so
 * callers ask again after a theme change.
 */
#include "UI/ViewStyle.h"

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QTextDocument>

#include <algorithm>

namespace ViewStyle {
namespace {

// Scales in the unit the font was set in, since pointSizeF() is -1 for a font sized in pixels. The
// minimum is in points: 8 pt times 0.9 would be 7.2 and becomes 8. For pixels it is converted at
// 4/3 per point, so 8 gives 10, and 13 px times 0.9 rounds to 12.
QFont scaled(const QFont& base, double factor, double minimum)
{
    QFont font = base;
    if (base.pointSizeF() > 0)
        font.setPointSizeF(std::max(minimum, base.pointSizeF() * factor));
    else if (base.pixelSize() > 0)
        font.setPixelSize(std::max(int(minimum * 4 / 3), int(base.pixelSize() * factor + 0.5)));
    return font;
}

// Blends each channel linearly: t = 0 gives a, t = 1 gives b. Alpha is not carried over, so the
// result is opaque.
QColor mix(const QColor& a, const QColor& b, double t)
{
    return QColor::fromRgbF(float(a.redF() * (1 - t) + b.redF() * t), float(a.greenF() * (1 - t) + b.greenF() * t),
                            float(a.blueF() * (1 - t) + b.blueF() * t));
}

} // namespace

QFont caption(const QFont& base)
{
    return scaled(base, 0.9, 8.0);
}

QFont caption2(const QFont& base)
{
    return scaled(base, 0.82, 7.5);
}

QFont callout(const QFont& base)
{
    return scaled(base, 0.95, 8.5);
}

QFont headline(const QFont& base)
{
    QFont font = semibold(base);
    return font;
}

QFont semibold(const QFont& base)
{
    QFont font = base;
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont title3(const QFont& base)
{
    return scaled(base, 1.2, 10.0);
}

bool isDark(const QPalette& palette)
{
    // Lightness runs from 0 to 255; a mid grey window of exactly 128 counts as light.
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor toneColor(StatusTone tone, const QPalette& palette)
{
    const bool dark = isDark(palette);
    switch (tone) {
    case StatusTone::connecting:
        return dark ? QColor(0xff, 0xa9, 0x4d) : QColor(0xf5, 0x9f, 0x00);
    case StatusTone::connected:
        return dark ? QColor(0x51, 0xcf, 0x66) : QColor(0x2f, 0xb3, 0x44);
    case StatusTone::failed:
        return dark ? QColor(0xff, 0x6b, 0x6b) : QColor(0xe0, 0x31, 0x31);
    case StatusTone::unknown:
        // Without a default label the compiler can warn about a tone that has no case. The grey
        // below serves both themes.
        break;
    }
    return QColor(0x8e, 0x8e, 0x93);
}

// A dark palette uses the tone colours for text unchanged, a light one takes darker shades. The
// unknown tone follows the palette here, unlike the fixed grey of toneColor().
QColor toneTextColor(StatusTone tone, const QPalette& palette)
{
    if (isDark(palette))
        return tone == StatusTone::unknown ? secondaryText(palette) : toneColor(tone, palette);
    switch (tone) {
    case StatusTone::connecting:
        return QColor(0xc2, 0x5e, 0x00);
    case StatusTone::connected:
        return QColor(0x2b, 0x8a, 0x3e);
    case StatusTone::failed:
        return QColor(0xc9, 0x2a, 0x2a);
    case StatusTone::unknown:
        break;
    }
    return secondaryText(palette);
}

QColor orangeText(const QPalette& palette)
{
    return toneTextColor(StatusTone::connecting, palette);
}

QColor orange(const QPalette& palette)
{
    return toneColor(StatusTone::connecting, palette);
}

QColor yellow(const QPalette& palette)
{
    return isDark(palette) ? QColor(0xff, 0xd4, 0x3b) : QColor(0xfc, 0xc4, 0x19);
}

QColor secondaryText(const QPalette& palette)
{
    // Black text on a white window gives a grey of 107 (0.42 * 255).
    return mix(palette.color(QPalette::WindowText), palette.color(QPalette::Window), 0.42);
}

QColor separator(const QPalette& palette)
{
    return mix(palette.color(QPalette::WindowText), palette.color(QPalette::Window), 0.8);
}

QColor accent(const QPalette& palette)
{
    return palette.color(QPalette::Highlight);
}

QColor cardFill(const QPalette& palette)
{
    // Lifts the card slightly off a dark window: grey 32 with white text becomes 32 * 0.95 + 255 *
    // 0.05, about 43.
    if (isDark(palette))
        return mix(palette.color(QPalette::Window), palette.color(QPalette::WindowText), 0.05);
    return palette.color(QPalette::Base);
}

QLabel* plainLabel(QWidget* parent, const QString& text)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QString plainToolTip(const QString& text)
{
    // Qt reads a tool-tip as rich text when it looks like markup; escaped, it never does.
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

void setTextColor(QWidget* widget, const QColor& color)
{
    // Starts from the widget's own palette to keep its other roles. Labels draw with WindowText,
    // entry fields with Text, so both are set.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    // A plain frame line is drawn in the foreground role, which makes this the line's colour.
    line->setForegroundRole(QPalette::Mid);
    return line;
}

void makeSmall(QAbstractButton* button)
{
    // Works from the current font, so a second call shrinks it again: 10 pt, 9, then 8.1.
    button->setFont(caption(button->font()));
}

} // namespace ViewStyle
