/*
 * Draws one shot as a card and turns clicks on it into signals that carry the shot's name. build()
 * creates the fixed widgets once; after that setState() stores a record with its ready-made model,
 * and apply() copies the model into the widgets. Colours are set apart from the texts in
 * applyColours(), because a palette change must redo them without a new state. The card changes no
 * selection or shot itself: it emits a signal and shows the outcome when the next setState()
 * arrives.
 */
#include "UI/Shots/ShotCard.h"

#include "UI/Common/ElidedLabel.h"
#include "UI/Common/ThumbnailCache.h"
#include "UI/Common/ThumbnailView.h"
#include "UI/Common/ViewStyle.h"

#include <QEvent>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr qreal restingOpacity = 0.65;

// The secondary tone leaves the switch and shares the final return, so a value outside the listed
// cases gets the secondary text colour too.
QColor toneColour(ShotsTabModel::Tone tone, const QPalette& palette)
{
    switch (tone) {
    case ShotsTabModel::Tone::orange: return ViewStyle::orangeText(palette);
    case ShotsTabModel::Tone::green: return ViewStyle::toneTextColor(StatusTone::connected, palette);
    case ShotsTabModel::Tone::red: return ViewStyle::toneTextColor(StatusTone::failed, palette);
    case ShotsTabModel::Tone::secondary: break;
    }
    return ViewStyle::secondaryText(palette);
}

} // namespace

ShotCard::ShotCard(const QString& name, QWidget* parent) : QFrame(parent), name_(name)
{
    build();
}

void ShotCard::build()
{
    setAttribute(Qt::WA_Hover);
    // The grid gives both columns the same width, whatever a card's content asks for.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(this);
    // Inset by the outline's width, so the picture never covers the selection outline.
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(0);

    image_ = new ThumbnailView(ThumbnailCache::shared(), this);
    image_->setObjectName(QStringLiteral("thumbnail"));
    image_->setFixedHeight(imageHeight);
    // The picture lies 2 px inside the card, so its radius is 12 - 2 = 10, which keeps its top
    // corners concentric with the card's own. Change the margin above and this together.
    image_->setCorners(cornerRadius - 2, ThumbnailView::Corners::top);
    image_->setCursor(Qt::PointingHandCursor);
    // The picture's clicks reach the card through this filter; see eventFilter().
    image_->installEventFilter(this);
    column->addWidget(image_);

    // A child of the picture and in no layout, so it floats over the image at a fixed spot.
    // Nothing resizes it automatically, which is why each change of its text or font is followed
    // by adjustSize().
    badge_ = ViewStyle::plainLabel(image_);
    badge_->setObjectName(QStringLiteral("badge"));
    badge_->move(8, 8);
    badge_->hide();

    auto* text = new QVBoxLayout;
    text->setContentsMargins(11, 9, 11, 9);
    text->setSpacing(5);
    column->addLayout(text);

    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(ViewStyle::caption(font()).pointSizeF());
    mono.setWeight(QFont::DemiBold);
    auto* pathRow = new QHBoxLayout;
    pathRow->setSpacing(0);
    number_ = ViewStyle::plainLabel(this);
    number_->setObjectName(QStringLiteral("number"));
    QFont bold = mono;
    bold.setBold(true);
    number_->setFont(bold);
    path_ = new ElidedLabel(this);
    path_->setObjectName(QStringLiteral("path"));
    path_->setElideMode(Qt::ElideMiddle);
    path_->setFont(mono);
    pathRow->addWidget(number_);
    pathRow->addWidget(path_, 1);
    text->addLayout(pathRow);

    statusRow_ = new QHBoxLayout;
    statusRow_->setSpacing(8);
    time_ = ViewStyle::plainLabel(this);
    size_ = ViewStyle::plainLabel(this);
    pasted_ = ViewStyle::plainLabel(this);
    updated_ = ViewStyle::plainLabel(this);
    for (QLabel* label : {time_, size_, pasted_, updated_})
        label->setFont(ViewStyle::caption(font()));
    statusRow_->addWidget(time_);
    statusRow_->addWidget(size_);
    statusRow_->addWidget(pasted_);
    statusRow_->addWidget(updated_);
    statusRow_->addStretch(1);
    text->addLayout(statusRow_);

    actions_ = new QWidget(this);
    auto* actionRow = new QHBoxLayout(actions_);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(6);
    const auto button = [this, actionRow](const QString& label) {
        // Tool buttons: as wide as their label, so five fit a card of the two-column grid.
        auto* b = new QToolButton(actions_);
        b->setText(label);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        ViewStyle::makeSmall(b);
        b->setFocusPolicy(Qt::NoFocus);
        actionRow->addWidget(b);
        return b;
    };
    select_ = button(QString());
    select_->setObjectName(QStringLiteral("select"));
    view_ = button(ShotsTabModel::viewLabel());
    view_->setObjectName(QStringLiteral("view"));
    copy_ = button(ShotsTabModel::copyLabel());
    copy_->setObjectName(QStringLiteral("copy"));
    reupload_ = button(ShotsTabModel::reuploadLabel());
    reupload_->setObjectName(QStringLiteral("reupload"));
    reupload_->setToolTip(ViewStyle::plainToolTip(ShotsTabModel::reuploadToolTip()));
    delete_ = button(ShotsTabModel::deleteLabel());
    delete_->setObjectName(QStringLiteral("delete"));
    actionRow->addStretch(1);
    // setGraphicsEffect() hands the effect to actions_, which deletes it; actionFade_ is kept only
    // to change the opacity.
    actionFade_ = new QGraphicsOpacityEffect(actions_);
    actionFade_->setOpacity(restingOpacity);
    actions_->setGraphicsEffect(actionFade_);
    text->addWidget(actions_);

    // Every action names the file this card shows now.
    connect(select_, &QToolButton::clicked, this, [this] { Q_EMIT toggleSelection(name_); });
    connect(view_, &QToolButton::clicked, this, [this] { Q_EMIT viewRequested(name_); });
    connect(copy_, &QToolButton::clicked, this, [this] { Q_EMIT copyRequested(name_); });
    connect(reupload_, &QToolButton::clicked, this, [this] { Q_EMIT reuploadRequested(name_); });
    connect(delete_, &QToolButton::clicked, this, [this] { Q_EMIT deleteRequested(name_); });
    applyColours();
}

// An empty stored name marks a card that has had no state yet, so the first call fills the widgets
// even if the model equals a default one. Later calls with an equal model skip the relabelling but
// still pass on the path and hash: ShotsTabModel::card() puts no hash in the model, so equal
// models do not prove that the picture is the same.
void ShotCard::setState(const Shot& shot, const ShotsTabModel::Card& model)
{
    const bool first = shot_.name.isEmpty();
    shot_ = shot;
    if (!first && model == model_) {
        image_->setShot(shot.localPath, shot.hash);
        return;
    }
    model_ = model;
    apply();
}

// Reads only shot_ and model_, so setState() must assign both before calling it.
void ShotCard::apply()
{
    image_->setShot(shot_.localPath, shot_.hash);
    image_->setToolTip(ViewStyle::plainToolTip(model_.imageToolTip));
    const QString badge = ShotsTabModel::badgeText(model_.badge);
    badge_->setVisible(!badge.isEmpty());
    badge_->setText(badge);
    badge_->adjustSize();

    number_->setText(model_.numberText);
    path_->setFullText(model_.displayPath);
    time_->setText(model_.time);
    size_->setText(model_.size);

    // Server entries: the labels are kept and only their number follows the list.
    while (servers_.size() > model_.servers.size())
        delete servers_.takeLast();
    while (servers_.size() < model_.servers.size()) {
        QLabel* label = ViewStyle::plainLabel(this);
        label->setFont(ViewStyle::caption(font()));
        // Positions 0 and 1 hold the time and the size. With one server label present the next
        // goes in at 2 + 1 = 3, after its siblings and before the two counts.
        statusRow_->insertWidget(2 + int(servers_.size()), label);
        servers_.append(label);
    }
    // Both loops above have run, so there are as many labels as entries and the index is valid in
    // both lists.
    for (qsizetype i = 0; i < servers_.size(); ++i) {
        servers_[i]->setText(model_.servers[i].text);
        servers_[i]->setToolTip(ViewStyle::plainToolTip(model_.servers[i].toolTip));
    }
    pasted_->setVisible(model_.pasted.has_value());
    pasted_->setText(model_.pasted.value_or(QString()));
    updated_->setVisible(model_.updated.has_value());
    updated_->setText(model_.updated.value_or(QString()));

    select_->setText(model_.selectLabel);
    // Needed after the texts: new server labels have no tone yet, and the badge's fill depends on
    // the new model.
    applyColours();
    // The selection outline is painted in paintEvent(), not by a child widget, so the card itself
    // must be repainted.
    update();
}

void ShotCard::applyColours()
{
    const QPalette& pal = palette();
    ViewStyle::setTextColor(number_, ViewStyle::accent(pal));
    for (QLabel* label : {time_, size_, pasted_, updated_})
        ViewStyle::setTextColor(label, ViewStyle::secondaryText(pal));
    // Bounded by both lists, so the indexing does not rely on labels and entries being equal in
    // number.
    for (qsizetype i = 0; i < servers_.size() && i < model_.servers.size(); ++i)
        ViewStyle::setTextColor(servers_[i], toneColour(model_.servers[i].tone, pal));
    ViewStyle::setTextColor(delete_, ViewStyle::red(pal));
    QPalette deletePalette = delete_->palette();
    deletePalette.setColor(QPalette::ButtonText, ViewStyle::red(pal));
    delete_->setPalette(deletePalette);

    // Green serves the latest badge; for a card without a badge the colour does not matter, since
    // apply() hides the label.
    const QColor fill = model_.badge == ShotsTabModel::Badge::selected ? ViewStyle::accent(pal) : ViewStyle::green(pal);
    QColor capsule = fill;
    capsule.setAlphaF(0.9f);
    QFont badgeFont = ViewStyle::caption2(font());
    badgeFont.setWeight(QFont::Medium);
    badge_->setFont(badgeFont);
    // The radius is half the label's height, which gives round ends: a font 14 px high plus 2 px
    // padding above and below makes 18, and 14 / 2 + 2 = 9.
    badge_->setStyleSheet(QStringLiteral("QLabel { color: white; background-color: %1; padding: 2px 7px;"
                                         " border-radius: %2px; }")
                              .arg(capsule.name(QColor::HexArgb))
                              .arg(QFontMetrics(badgeFont).height() / 2 + 2));
    badge_->adjustSize();
}

// The two counts are in the list even while they are hidden, so a caller that wants only what is
// on screen has to check visibility.
QList<QLabel*> ShotCard::statusLabels() const
{
    QList<QLabel*> labels{time_, size_};
    labels += servers_;
    labels << pasted_ << updated_;
    return labels;
}

qreal ShotCard::actionOpacity() const
{
    return actionFade_->opacity();
}

void ShotCard::setHovering(bool hovering)
{
    if (hovering_ == hovering)
        return;
    hovering_ = hovering;
    actionFade_->setOpacity(hovering ? 1.0 : restingOpacity);
}

void ShotCard::enterEvent(QEnterEvent* event)
{
    setHovering(true);
    QFrame::enterEvent(event);
}

void ShotCard::leaveEvent(QEvent* event)
{
    setHovering(false);
    QFrame::leaveEvent(event);
}

// Acts on the release, and only with the left button inside the picture, so a press that is
// dragged off before letting go selects nothing. Returning true ends the event here; everything
// else goes on to the picture as usual.
bool ShotCard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == image_ && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && image_->rect().contains(mouse->position().toPoint())) {
            Q_EMIT toggleSelection(name_);
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void ShotCard::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    // number_ is null until build() creates it, so a palette change that arrives earlier is passed
    // over.
    if (event->type() == QEvent::PaletteChange && number_)
        applyColours();
}

void ShotCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal line = 2;
    // A pen is centred on its path, so the box is drawn in by half the line width, 1 px on each
    // side. The 2 px outline then lies wholly inside the widget and fills just the margin that
    // build() leaves free.
    const QRectF box = QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2);
    QPainterPath path;
    path.addRoundedRect(box, cornerRadius, cornerRadius);
    painter.fillPath(path, ViewStyle::cardFill(palette()));
    if (model_.selected) {
        painter.setPen(QPen(ViewStyle::accent(palette()), line));
        painter.drawPath(path);
    }
}
