/*
 * Draws one onboarding step and dims or hides its parts according to two flags. The constructor
 * builds the widgets once, and setMarks() stores the flags and calls apply(), which derives the
 * badge, title colour, content visibility and opacity from them. A palette change runs apply()
 * again with the stored flags, while paintEvent() adds the tint behind an active step.
 */
#include "UI/Onboarding/OnboardingStepBox.h"

#include "UI/Common/ViewStyle.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {
constexpr int badgeSize = 26;
}

OnboardingStepBox::OnboardingStepBox(int number, const QString& title, QWidget* parent)
    : QFrame(parent), number_(number)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    badge_ = ViewStyle::plainLabel(this);
    badge_->setFixedSize(badgeSize, badgeSize);
    badge_->setAlignment(Qt::AlignCenter);
    QFont badgeFont = font();
    badgeFont.setBold(true);
    badge_->setFont(badgeFont);
    row->addWidget(badge_, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    title_ = ViewStyle::plainLabel(this, title);
    title_->setObjectName(QStringLiteral("stepTitle"));
    title_->setFont(ViewStyle::semibold(ViewStyle::title3(font())));
    column->addWidget(title_);
    contentArea_ = new QWidget(this);
    content_ = new QVBoxLayout(contentArea_);
    content_->setContentsMargins(0, 0, 0, 0);
    content_->setSpacing(8);
    column->addWidget(contentArea_);
    row->addLayout(column, 1);

    fade_ = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(fade_);
    // Comes last because apply() uses the badge, title, content area and opacity effect made
    // above.
    apply();
}

void OnboardingStepBox::setMarks(bool done, bool active)
{
    done_ = done;
    active_ = active;
    apply();
}

qreal OnboardingStepBox::opacity() const
{
    return fade_->opacity();
}

// Done takes precedence over active for the badge. With neither flag the content is hidden and the
// whole box drops to half opacity.
void OnboardingStepBox::apply()
{
    const QPalette& pal = palette();
    const QColor fill = done_ ? ViewStyle::green(pal) : active_ ? ViewStyle::accent(pal) : ViewStyle::tertiary(pal);
    badge_->setText(done_ ? QStringLiteral("✓") : QString::number(number_));
    // Half of the 26 pixel side, 13, as radius turns the square badge into a circle.
    badge_->setStyleSheet(QStringLiteral("QLabel { color: white; background-color: %1; border-radius: %2px; }")
                              .arg(fill.name(QColor::HexArgb))
                              .arg(badgeSize / 2));
    ViewStyle::setTextColor(title_, done_ || active_ ? pal.color(QPalette::WindowText) : ViewStyle::secondaryText(pal));
    contentArea_->setVisible(done_ || active_);
    fade_->setOpacity(done_ || active_ ? 1.0 : 0.5);
    update();
}

void OnboardingStepBox::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    // The null check covers a palette event that arrives before the constructor has made the
    // badge.
    if (event->type() == QEvent::PaletteChange && badge_)
        apply();
}

// Only the tint is painted here; the child widgets paint themselves on top of it.
void OnboardingStepBox::paintEvent(QPaintEvent*)
{
    if (!active_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor tint = ViewStyle::accent(palette());
    tint.setAlphaF(0.07f);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(path, tint);
}
