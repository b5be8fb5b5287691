/*
 * Keeps a two-column grid of shot cards in step with the host. Each change signal leads to
 * refresh(), which takes one snapshot and uses it for both the empty state and the cards. Cards
 * live in a hash by file name and are reused, while order_ remembers the layout last built so that
 * it is redone only when the sequence differs. User actions run the other way: a card's signal
 * calls a method here, which passes the name to the host and does not touch the cards.
 */
#include "UI/Shots/ShotsTab.h"

#include "UI/Shots/ShotCard.h"
#include "UI/Shots/ShotsTabModel.h"
#include "UI/Common/ViewStyle.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
constexpr int columns = 2;
}

namespace {

// Returns a copy of the first shot with this name, or nothing when it is no longer listed.
std::optional<Shot> named(const QList<Shot>& shots, const QString& name)
{
    for (const Shot& shot : shots)
        if (shot.name == name)
            return shot;
    return std::nullopt;
}

} // namespace

ShotsTab::ShotsTab(ShotsHost& host, QWidget* parent) : QWidget(parent), host_(host)
{
    build();
    // Every change of the shots, the servers and the settings, once.
    connect(&host_, &ShotsHost::changed, this, &ShotsTab::refresh);
    // The signal tells only of later changes, so the first fill is done by hand, after build() has
    // made the widgets.
    refresh();
}

void ShotsTab::build()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    empty_ = new QWidget(this);
    empty_->setObjectName(QStringLiteral("emptyState"));
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->setSpacing(8);
    emptyColumn->addStretch(1);
    emptyTitle_ = ViewStyle::plainLabel(empty_);
    emptyTitle_->setObjectName(QStringLiteral("emptyTitle"));
    emptyTitle_->setFont(ViewStyle::title3(font()));
    emptyHint_ = ViewStyle::plainLabel(empty_);
    emptyHint_->setObjectName(QStringLiteral("emptyHint"));
    emptyHint_->setFont(ViewStyle::caption(font()));
    emptyLine_ = ViewStyle::plainLabel(empty_);
    emptyLine_->setObjectName(QStringLiteral("emptyConnectedLine"));
    emptyLine_->setFont(ViewStyle::caption(font()));
    serversButton_ = new QPushButton(ShotsTabModel::serversButtonLabel(), empty_);
    serversButton_->setObjectName(QStringLiteral("serversButton"));
    ViewStyle::makeSmall(serversButton_);
    for (QWidget* item : std::initializer_list<QWidget*>{emptyTitle_, emptyHint_, emptyLine_, serversButton_})
        emptyColumn->addWidget(item, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    connect(serversButton_, &QPushButton::clicked, this, [this] { host_.showServersTab(); });
    layout->addWidget(empty_);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("list"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_ = new QWidget(scroll_);
    auto* gridColumn = new QVBoxLayout(grid_);
    gridColumn->setContentsMargins(14, 12, 14, 12);
    gridLayout_ = new QGridLayout;
    gridLayout_->setHorizontalSpacing(12);
    gridLayout_->setVerticalSpacing(12);
    // Equal stretch, together with the cards' ignored width hint, is what makes the columns
    // equally wide.
    for (int c = 0; c < columns; ++c)
        gridLayout_->setColumnStretch(c, 1);
    gridColumn->addLayout(gridLayout_);
    // Takes up the spare height, so a few cards stay at the top instead of spreading out.
    gridColumn->addStretch(1);
    scroll_->setWidget(grid_);
    scroll_->viewport()->setAutoFillBackground(false);
    grid_->setAutoFillBackground(false);
    layout->addWidget(scroll_);
    applyColours();
}

void ShotsTab::refresh()
{
    const ShotsHost::Snapshot s = host_.snapshot();
    const bool empty = s.shots.isEmpty();
    empty_->setVisible(empty);
    scroll_->setVisible(!empty);
    refreshEmpty(s);
    refreshCards(s);
}

void ShotsTab::refreshEmpty(const ShotsHost::Snapshot& s)
{
    const ShotsTabModel::EmptyState state =
        ShotsTabModel::emptyState(ShotsTabModel::connectedCount(s.servers, s.status), s.settings);
    emptyTitle_->setText(state.title);
    emptyHint_->setText(state.hint);
    // The line and the button exclude each other: with a server connected the line shows,
    // otherwise the button that leads to the servers page.
    emptyLine_->setVisible(state.connectedLine.has_value());
    emptyLine_->setText(state.connectedLine.value_or(QString()));
    serversButton_->setVisible(!state.connectedLine.has_value());
}

// Works in three steps: create or update a card for each shot, drop the cards whose shot is gone,
// then lay the grid out again if the order changed.
void ShotsTab::refreshCards(const ShotsHost::Snapshot& s)
{
    const std::optional<QString> latest = ShotsTabModel::latestName(s.shots);

    QStringList order;
    for (const Shot& shot : ShotsTabModel::displayOrder(s.shots)) {
        order.append(shot.name);
        ShotCard* card = cards_.value(shot.name);
        if (!card) {
            card = new ShotCard(shot.name, grid_);
            // Connected only on creation; doing so for a reused card would run each action once
            // more per refresh.
            connect(card, &ShotCard::toggleSelection, this, &ShotsTab::toggleSelection);
            connect(card, &ShotCard::viewRequested, this, &ShotsTab::view);
            connect(card, &ShotCard::copyRequested, this, &ShotsTab::copyPath);
            connect(card, &ShotCard::reuploadRequested, this, &ShotsTab::reupload);
            connect(card, &ShotCard::deleteRequested, this, &ShotsTab::remove);
            cards_.insert(shot.name, card);
        }
        card->setState(shot, ShotsTabModel::card(shot, s.servers, s.settings, s.selected, latest));
    }
    for (auto it = cards_.begin(); it != cards_.end();) {
        if (order.contains(it.key())) {
            ++it;
            continue;
        }
        // deleteLater() because this may run inside a signal of the very card being dropped, if
        // the host reports a change at once when its delete button is clicked. Until the event
        // loop deletes it, hide() keeps it off the screen.
        gridLayout_->removeWidget(it.value());
        it.value()->hide();
        it.value()->deleteLater();
        it = cards_.erase(it);
    }
    // A plain upload update ends here. An added or dropped shot makes the lists differ, so the
    // grid closes its gaps below.
    if (order == order_)
        return;
    // Only the positions move; the cards themselves stay.
    for (const QString& name : order)
        gridLayout_->removeWidget(cards_.value(name));
    for (qsizetype i = 0; i < order.size(); ++i) {
        ShotCard* card = cards_.value(order[i]);
        // Filled row by row: index 3 goes to row 3 / 2 = 1, column 3 % 2 = 1.
        gridLayout_->addWidget(card, int(i / columns), int(i % columns), Qt::AlignTop);
        // A child created after its parent became visible stays hidden until it is shown.
        card->show();
    }
    order_ = order;
}

QList<ShotCard*> ShotsTab::cards() const
{
    QList<ShotCard*> list;
    for (const QString& name : order_)
        list.append(cards_.value(name));
    return list;
}

// Decides from a fresh snapshot, not from what the card shows, and does nothing when the shot has
// left the list, so a missing shot is never selected.
void ShotsTab::toggleSelection(const QString& name)
{
    const ShotsHost::Snapshot s = host_.snapshot();
    if (named(s.shots, name))
        host_.select(ShotsTabModel::toggled(s.selected, name));
}

void ShotsTab::view(const QString& name)
{
    host_.view(name);
}

// Works the path out again from the current servers and settings, so it may differ from the card's
// text if those have changed since the last refresh.
void ShotsTab::copyPath(const QString& name)
{
    const ShotsHost::Snapshot s = host_.snapshot();
    if (const std::optional<Shot> shot = named(s.shots, name))
        host_.copyPath(ShotsTabModel::displayPath(*shot, s.servers, s.settings), shot->name);
}

void ShotsTab::reupload(const QString& name)
{
    host_.reupload(name);
}

void ShotsTab::remove(const QString& name)
{
    host_.remove(name);
}

void ShotsTab::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // emptyTitle_ is null until build() creates it, so an earlier palette change is passed over.
    if (event->type() == QEvent::PaletteChange && emptyTitle_)
        applyColours();
}

void ShotsTab::applyColours()
{
    for (QLabel* label : {emptyTitle_, emptyHint_, emptyLine_})
        ViewStyle::setTextColor(label, ViewStyle::secondaryText(palette()));
}
