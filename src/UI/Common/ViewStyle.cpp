/*
 * Derives fonts and colours from the font or palette passed in and keeps no state, so a caller
 * must ask again after either changes. The font styles go through scaled() or semibold(); the
 * colours are fixed light and dark pairs chosen by isDark(), or blends and fades of palette roles.
 * The widget helpers at the end apply these to labels, lines and buttons.
 */
#include "UI/Common/ViewStyle.h"

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QPalette>
#include <QTextDocument>

#include <algorithm>

namespace ViewStyle {
namespace {

// A QFont has its size in points or in pixels, and the unused getter returns -1, so the positive
// one picks the branch. `minimum` is in points and counts 4/3 in pixels. With caption's 0.9 and
// 8.0, 10 pt gives 9 pt and 8 pt stays at 8; 13 px gives int(12.2) = 12 px, never under int(10.67)
// = 10.
QFont scaled(const QFont& base, double factor, double minimum)
{
    QFont font = base;
    if (base.pointSizeF() > 0)
        font.setPointSizeF(std::max(minimum, base.pointSizeF() * factor));
    else if (base.pixelSize() > 0)
        font.setPixelSize(std::max(int(minimum * 4 / 3), int(base.pixelSize() * factor + 0.5)));
    return font;
}

// `t` is the share of `b`: 0 gives `a`, 1 gives `b`. Alpha is not blended; the result is opaque.
QColor mix(const QColor& a, const QColor& b, double t)
{
    return QColor::fromRgbF(float(a.redF() * (1 - t) + b.redF() * t), float(a.greenF() * (1 - t) + b.greenF() * t),
                            float(a.blueF() * (1 - t) + b.blueF() * t));
}

// Multiplies the alpha already there, so a translucent colour gets fainter still instead of being
// reset to `opacity`.
QColor withOpacity(const QColor& colour, qreal opacity)
{
    QColor c = colour;
    c.setAlphaF(c.alphaF() * opacity);
    return c;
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

QFont title2(const QFont& base)
{
    QFont font = scaled(base, 1.35, 12.0);
    font.setBold(true);
    return font;
}

bool isDark(const QPalette& palette)
{
    // Lightness runs from 0 to 255, so 128 splits it in the middle; the window background alone
    // decides.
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
        break;
    }
    // Reached by the unknown state, whose grey is the same in light and dark palettes.
    return QColor(0x8e, 0x8e, 0x93);
}

QColor toneTextColor(StatusTone tone, const QPalette& palette)
{
    // On a dark window the bright dot colours read well as text too; a light one needs the deeper
    // shades below. Unknown follows the palette's text colour in both.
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
    // 58 percent text and 42 percent window: black on white gives a grey of about 107.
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

QColor tertiary(const QPalette& palette)
{
    return withOpacity(palette.color(QPalette::Text), isDark(palette) ? 0.4 : 0.38);
}

QColor green(const QPalette& palette)
{
    return isDark(palette) ? QColor(0x30, 0xd1, 0x58) : QColor(0x28, 0xa7, 0x45);
}

QColor red(const QPalette& palette)
{
    return isDark(palette) ? QColor(0xff, 0x45, 0x3a) : QColor(0xd7, 0x26, 0x1e);
}

QColor primary(const QPalette& palette, qreal opacity)
{
    return withOpacity(palette.color(QPalette::WindowText), opacity);
}

QColor cardFill(const QPalette& palette)
{
    // Moves the window colour 5 percent towards the text: a window grey of 32 with white text
    // gives about 43.
    if (isDark(palette))
        return mix(palette.color(QPalette::Window), palette.color(QPalette::WindowText), 0.05);
    return palette.color(QPalette::Base);
}

QLabel* plainLabel(QWidget* parent, const QString& text, bool wrap)
{
    auto* label = new QLabel(parent);
    // The default format guesses from the content and would render data that looks like markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(wrap);
    return label;
}

// Splitting takes the separators out and joining puts them back untouched, so only they can still
// break. With ", " as separator, "a b, c" keeps the blank after the comma, while "a b" becomes a,
// joiner, no-break space, joiner, b. The result holds extra characters, so use it for display and
// not for comparing.
QString breakOnlyAt(const QString& text, const QString& separator)
{
    QStringList parts = text.split(separator);
    for (QString& part : parts) {
        QString joined;
        for (qsizetype i = 0; i < part.size(); ++i) {
            const QChar c = part.at(i);
            joined += c == QLatin1Char(' ') ? QChar(0x00A0) : c;
            // Not inside a surrogate pair.
            if (i + 1 < part.size() && !c.isHighSurrogate())
                joined += QChar(0x2060);
        }
        part = joined;
    }
    return parts.join(separator);
}

// WhiteSpaceNormal keeps the blanks breakable, so a long tip can still wrap.
QString plainToolTip(const QString& text)
{
    // Qt reads a tool-tip as rich text when it looks like markup; escaped, it never does.
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

void setTextColor(QWidget* widget, const QColor& color)
{
    // Starts from the widget's own palette, so its other roles survive. setColor() without a group
    // also covers the disabled and inactive states.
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
    // A plain frame is drawn in its foreground role, which would otherwise be the text colour.
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// Scales the button's current font, so a second call shrinks it again: 10 pt, 9 pt, then 8.1 pt.
void makeSmall(QAbstractButton* button)
{
    button->setFont(caption(button->font()));
}

// The palette's colours are written into the style sheet as they are now; after a palette change
// this must be called again.
void makeProminent(QPushButton* button, const QColor& disabledInk, int height)
{
    // A style sheet, because the platform style pales a button's own colour.
    const QPalette& pal = button->palette();
    const QColor fill = accent(pal);
    // The form with alpha, because primary() returns translucent colours.
    const auto css = [](const QColor& c) { return c.name(QColor::HexArgb); };
    // The nine values must stay in the order of %1 to %9. The disabled rule comes last so that it
    // wins over the equally specific rules before it.
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background-color: %2; border: 1px solid %3;"
                                         " border-radius: 5px; padding: 0 14px; }"
                                         "QPushButton:hover { background-color: %4; }"
                                         "QPushButton:pressed { background-color: %5; }"
                                         "QPushButton:focus { border-color: %6; }"
                                         "QPushButton:disabled { color: %7; background-color: %8; border-color: %9; }")
                              .arg(css(pal.color(QPalette::Active, QPalette::HighlightedText)), css(fill),
                                   css(fill.darker(115)), css(fill.lighter(110)), css(fill.darker(112)),
                                   css(primary(pal, 0.55)), css(disabledInk), css(pal.color(QPalette::Button)),
                                   css(primary(pal, 0.18))));
    button->setFixedHeight(height);
}

} // namespace ViewStyle
