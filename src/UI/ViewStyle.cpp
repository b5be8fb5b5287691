#include "UI/ViewStyle.h"

#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace ViewStyle {
namespace {

QFont scaled(const QFont& body, qreal factor, int minimumPoints)
{
    QFont font = body;
    if (body.pointSizeF() > 0)
        font.setPointSizeF(std::max<qreal>(minimumPoints, body.pointSizeF() * factor));
    else if (body.pixelSize() > 0)
        font.setPixelSize(std::max(minimumPoints, qRound(body.pixelSize() * factor)));
    return font;
}

QColor mixed(const QColor& colour, qreal opacity)
{
    QColor c = colour;
    c.setAlphaF(c.alphaF() * opacity);
    return c;
}

} // namespace

QFont title2(const QFont& body)
{
    QFont font = scaled(body, 1.35, 12);
    font.setBold(true);
    return font;
}

QFont callout(const QFont& body)
{
    return scaled(body, 0.95, 8);
}

QFont caption(const QFont& body)
{
    return scaled(body, 0.88, 8);
}

QFont caption2(const QFont& body)
{
    return scaled(body, 0.8, 7);
}

bool isDark(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

QColor secondary(const QPalette& palette)
{
    return mixed(palette.color(QPalette::WindowText), isDark(palette) ? 0.62 : 0.6);
}

QColor tertiary(const QPalette& palette)
{
    return mixed(palette.color(QPalette::Text), isDark(palette) ? 0.4 : 0.38);
}

QColor accent(const QPalette& palette)
{
    return palette.color(QPalette::Active, QPalette::Highlight);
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
    return mixed(palette.color(QPalette::WindowText), opacity);
}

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

QLabel* plainLabel(QWidget* parent, bool wrap)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    return label;
}

void setTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

void makeProminent(QPushButton* button, const QColor& disabledInk, int height)
{
    // A style sheet, because the platform style pales a button's own colour.
    const QPalette& pal = button->palette();
    const QColor fill = accent(pal);
    const auto css = [](const QColor& c) { return c.name(QColor::HexArgb); };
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
