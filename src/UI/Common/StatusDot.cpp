/*
 * Paints a dot in the colour of its tone, with an optional glow and a fade. setDot() and the show
 * and hide events all lead to updatePulse(), the one place that starts or stops the animation. The
 * animation writes opacity_ and asks for a repaint, and paintEvent() reads it.
 */
#include "UI/Common/StatusDot.h"

#include "UI/Common/ViewStyle.h"

#include <QEasingCurve>
#include <QPainter>
#include <QRadialGradient>

StatusDot::StatusDot(QWidget* parent) : QWidget(parent)
{
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TranslucentBackground);
    // One cycle is out and back; each half eases in and out.
    pulse_.setStartValue(0.0);
    pulse_.setEndValue(1.0);
    pulse_.setDuration(2 * fadeMs);
    pulse_.setLoopCount(-1);
    connect(&pulse_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double t = value.toDouble();
        // Folds the cycle into a rise and a fall. At t = 0.25 and again at t = 0.75 half is 0.5,
        // the eased value 0.5 and the opacity 1 - 0.65 * 0.5 = 0.675.
        const double half = t < 0.5 ? t * 2 : (1 - t) * 2;
        const double eased = QEasingCurve(QEasingCurve::InOutSine).valueForProgress(half);
        opacity_ = 1.0 - (1.0 - dimOpacity) * eased;
        update();
    });
}

QSize StatusDot::sizeHint() const
{
    // The glow needs room on both sides: 10 + 2 * 3 = 16 pixels square.
    return {diameter + 2 * glowRadius, diameter + 2 * glowRadius};
}

void StatusDot::setDot(const ServerCardModel::Dot& dot)
{
    if (dot == dot_)
        return;
    dot_ = dot;
    updatePulse();
    update();
}

void StatusDot::updatePulse()
{
    if (dot_.pulse && isVisible()) {
        // A fade already running keeps its phase when another pulsing dot is set.
        if (pulse_.state() != QAbstractAnimation::Running)
            pulse_.start();
        return;
    }
    pulse_.stop();
    // A fade stopped halfway would otherwise leave the dot dim.
    opacity_ = 1.0;
}

void StatusDot::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updatePulse();
}

void StatusDot::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updatePulse();
}

void StatusDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = ViewStyle::toneColor(dot_.tone, palette());
    const QPointF centre = QRectF(rect()).center();
    if (dot_.glow) {
        QColor glow = color;
        glow.setAlphaF(0.5f);
        QColor clear = color;
        clear.setAlphaF(0.0f);
        QRadialGradient gradient(centre, diameter / 2.0 + glowRadius);
        // The glow starts at the dot's edge, 5 / 8 = 0.625 of the way out, and is clear at the
        // rim.
        gradient.setColorAt(diameter / 2.0 / (diameter / 2.0 + glowRadius), glow);
        gradient.setColorAt(1.0, clear);
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawEllipse(centre, diameter / 2.0 + glowRadius, diameter / 2.0 + glowRadius);
    }
    // Set after the glow is painted, so the fade touches the dot alone.
    painter.setOpacity(opacity_);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(centre, diameter / 2.0, diameter / 2.0);
}
