/*
 * Keeps the whole text in full_ and works out the shortened form at each paint from the current
 * width, so a resize needs no bookkeeping. The base label holds the same text, but the painting
 * here replaces its own.
 */
#include "UI/Common/ElidedLabel.h"

#include "UI/Common/ViewStyle.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>

#include <cmath>

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    // With the Ignored policy a layout may give the label less width than its hint, so a long text
    // cannot push the window wider.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString& text)
{
    full_ = text;
    setText(text);
    setToolTip(ViewStyle::plainToolTip(text));
    // The size hint is measured from full_, so the layout has to ask again.
    updateGeometry();
    update();
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode)
{
    mode_ = mode;
    update();
}

QString ElidedLabel::shownText() const
{
    return fontMetrics().elidedText(full_, mode_, contentsRect().width());
}

QSize ElidedLabel::minimumSizeHint() const
{
    // Room for two ellipses, whatever the length of the text.
    return {fontMetrics().horizontalAdvance(QStringLiteral("……")), fontMetrics().height()};
}

QSize ElidedLabel::sizeHint() const
{
    // Whole pixels up: a width rounded down would cut the text it was taken from.
    return {int(std::ceil(QFontMetricsF(font()).horizontalAdvance(full_))), fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.setFont(font());
    painter.drawText(contentsRect(), int(alignment() | Qt::TextSingleLine), shownText());
}
