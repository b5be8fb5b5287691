#include "UI/Shots/ShotsTab.h"

#include "App/AppState.h"
#include "Capture/ShotStore.h"
#include "Capture/ShotFiles.h"
#include "Servers/ServerRegistry.h"
#include "UI/Shots/ShotCard.h"
#include "UI/Shots/ShotsTabModel.h"
#include "UI/Common/ViewStyle.h"

#include <QDesktopServices>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
constexpr int columns = 2;
}

ShotsTab::ShotsTab(AppState& app, OpenUrl openUrl, QWidget* parent)
    : QWidget(parent), openUrl_(std::move(openUrl)), app_(app)
{
    build();
    // Every change of the shots, the servers and the settings, once.
    connect(&app_, &AppState::changed, this, &ShotsTab::refresh);
    refresh();
}

void ShotsTab::openWithDesktop(const QUrl& url)
{
    QDesktopServices::openUrl(url);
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
    connect(serversButton_, &QPushButton::clicked, this, [this] { app_.setPanelTab(PanelTab::servers); });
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
    for (int c = 0; c < columns; ++c)
        gridLayout_->setColumnStretch(c, 1);
    gridColumn->addLayout(gridLayout_);
    gridColumn->addStretch(1);
    scroll_->setWidget(grid_);
    scroll_->viewport()->setAutoFillBackground(false);
    grid_->setAutoFillBackground(false);
    layout->addWidget(scroll_);
    applyColours();
}

void ShotsTab::refresh()
{
    const bool empty = app_.shots().shots().isEmpty();
    empty_->setVisible(empty);
    scroll_->setVisible(!empty);
    refreshEmpty();
    refreshCards();
}

void ShotsTab::refreshEmpty()
{
    ServerRegistry& registry = app_.registry();
    const ShotsTabModel::EmptyState state = ShotsTabModel::emptyState(
        ShotsTabModel::connectedCount(registry.servers(), registry.status()), app_.settings());
    emptyTitle_->setText(state.title);
    emptyHint_->setText(state.hint);
    emptyLine_->setVisible(state.connectedLine.has_value());
    emptyLine_->setText(state.connectedLine.value_or(QString()));
    serversButton_->setVisible(!state.connectedLine.has_value());
}

void ShotsTab::refreshCards()
{
    const QList<Shot>& shots = app_.shots().shots();
    const QList<Server>& servers = app_.registry().servers();
    const Settings& settings = app_.settings();
    const std::optional<QString> selected = app_.shots().selectedName();
    const std::optional<QString> latest = ShotsTabModel::latestName(shots);

    QStringList order;
    for (const Shot& shot : ShotsTabModel::displayOrder(shots)) {
        order.append(shot.name);
        ShotCard* card = cards_.value(shot.name);
        if (!card) {
            card = new ShotCard(shot.name, grid_);
            connect(card, &ShotCard::toggleSelection, this, &ShotsTab::toggleSelection);
            connect(card, &ShotCard::viewRequested, this, &ShotsTab::view);
            connect(card, &ShotCard::copyRequested, this, &ShotsTab::copyPath);
            connect(card, &ShotCard::reuploadRequested, this, &ShotsTab::reupload);
            connect(card, &ShotCard::deleteRequested, this, &ShotsTab::remove);
            cards_.insert(shot.name, card);
        }
        card->setState(shot, ShotsTabModel::card(shot, servers, settings, selected, latest));
    }
    for (auto it = cards_.begin(); it != cards_.end();) {
        if (order.contains(it.key())) {
            ++it;
            continue;
        }
        gridLayout_->removeWidget(it.value());
        it.value()->hide();
        it.value()->deleteLater();
        it = cards_.erase(it);
    }
    if (order == order_)
        return;
    // Only the positions move; the cards themselves stay.
    for (const QString& name : order)
        gridLayout_->removeWidget(cards_.value(name));
    for (qsizetype i = 0; i < order.size(); ++i) {
        ShotCard* card = cards_.value(order[i]);
        gridLayout_->addWidget(card, int(i / columns), int(i % columns), Qt::AlignTop);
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

void ShotsTab::toggleSelection(const QString& name)
{
    if (!app_.shots().shotNamed(name))
        return;
    app_.selectShot(ShotsTabModel::toggled(app_.shots().selectedName(), name));
}

void ShotsTab::view(const QString& name)
{
    const std::optional<Shot> shot = app_.shots().shotNamed(name);
    app_.hidePanel();
    if (!shot)
        return;
    // Only a shot file of ours, never a path that state.json was made to point elsewhere.
    if (!ShotFiles::isShotPath(shot->localPath, app_.store().layout().shotsFolder()) || shot->localPath.section(QLatin1Char('/'), -1) != shot->name)
        return;
    openUrl_(QUrl::fromLocalFile(shot->localPath));
}

void ShotsTab::copyPath(const QString& name)
{
    const std::optional<Shot> shot = app_.shots().shotNamed(name);
    if (!shot)
        return;
    app_.copyPath(ShotsTabModel::displayPath(*shot, app_.registry().servers(), app_.settings()), shot->name);
}

void ShotsTab::reupload(const QString& name)
{
    app_.reupload(name);
}

void ShotsTab::remove(const QString& name)
{
    app_.deleteShot(name);
}

void ShotsTab::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && emptyTitle_)
        applyColours();
}

void ShotsTab::applyColours()
{
    for (QLabel* label : {emptyTitle_, emptyHint_, emptyLine_})
        ViewStyle::setTextColor(label, ViewStyle::secondaryText(palette()));
}
