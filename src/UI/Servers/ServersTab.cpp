/*
 * Builds the servers page once and then keeps it in step with the host: notice bars on top, the
 * add box with its leftover removals, the cards or an empty state, and a footer. Host signals lead
 * to the refresh methods, which read the host's values afresh instead of taking them from the
 * signal. Clicks go the other way, into host calls whose change signals bring the page up to date.
 * A removal that needs a password travels from the host's parked value to the prompt, then to
 * answerRemoval(), and on cancelling into the leftover rows, from where it can be parked again.
 */
#include "UI/Servers/ServersTab.h"

#include "Platform/AppInfo.h"
#include "Storage/Log.h"
#include "UI/Servers/AddServerBoxView.h"
#include "UI/Common/ElidedLabel.h"
#include "UI/Servers/PasswordPromptSheet.h"
#include "UI/Servers/ServerCard.h"
#include "UI/Common/SymbolIcon.h"
#include "UI/Common/TintedBar.h"
#include "UI/Common/ViewStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Makes a button owned by its parent. Auto-default is off because inside a QDialog the Enter key
// could otherwise press whichever button Qt picks; the two main bar buttons ask for the default
// role themselves.
QPushButton* button(QWidget* parent, const QString& text, const char* name, bool small = false)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    if (small)
        ViewStyle::makeSmall(b);
    return b;
}

} // namespace

ServersTab::ServersTab(ServerViewsHost& host, const Clock& clock, QWidget* parent)
    : QWidget(parent), host_(host), clock_(clock)
{
    // Must come first: each refresh method writes to widgets that build() creates.
    build();
    connect(&host_, &ServerViewsHost::serversChanged, this, &ServersTab::refresh);
    connect(&host_, &ServerViewsHost::statusChanged, this, &ServersTab::refresh);
    // The highlight touches the cards alone; the footer does not depend on it.
    connect(&host_, &ServerViewsHost::highlightedChanged, this, &ServersTab::refreshCards);
    connect(&host_, &ServerViewsHost::shotsChanged, this, &ServersTab::refresh);
    // Settings decide which bar shows and also feed the footer, but they are not an input of the
    // cards.
    connect(&host_, &ServerViewsHost::settingsChanged, this, [this] {
        refreshBars();
        refreshFooter();
    });
    connect(&host_, &ServerViewsHost::accessibilityTrustedChanged, this, &ServersTab::refreshBars);
    connect(&host_, &ServerViewsHost::pendingRemovalChanged, this, &ServersTab::refreshPendingRemoval);
    connect(&host_, &ServerViewsHost::removalLeftOver, this, &ServersTab::addLeftover);
    // Signals report later changes only, so the present state is read once by hand. That includes
    // a removal that was parked before this page existed, whose prompt opens right away.
    refresh();
    refreshBars();
    refreshPendingRemoval();
}

void ServersTab::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The builders return QWidget*, so these casts hold only as long as both of them create a
    // TintedBar.
    onboardingBar_ = static_cast<TintedBar*>(buildOnboardingBar());
    accessibilityBar_ = static_cast<TintedBar*>(buildAccessibilityBar());
    column->addWidget(onboardingBar_);
    column->addWidget(accessibilityBar_);
    barDivider_ = ViewStyle::divider(this);
    column->addWidget(barDivider_);

    auto* add = new QWidget(this);
    auto* addColumn = new QVBoxLayout(add);
    addColumn->setContentsMargins(16, 16, 16, 16);
    addColumn->setSpacing(8);
    addHeading_ = ViewStyle::plainLabel(add, QStringLiteral("添加服务器"));
    addHeading_->setFont(ViewStyle::headline(font()));
    addColumn->addWidget(addHeading_);
    addBox_ = new AddServerBoxView(host_, true, add);
    addBox_->setObjectName(QStringLiteral("addServerBox"));
    addColumn->addWidget(addBox_);
    leftoverArea_ = new QWidget(add);
    leftoverArea_->setObjectName(QStringLiteral("leftovers"));
    leftoverLayout_ = new QVBoxLayout(leftoverArea_);
    leftoverLayout_->setContentsMargins(0, 4, 0, 0);
    leftoverLayout_->setSpacing(4);
    // Hidden until there is a row in it, so that the empty area adds no gap under the add box;
    // refreshLeftovers() shows it.
    leftoverArea_->hide();
    addColumn->addWidget(leftoverArea_);
    column->addWidget(add);

    column->addWidget(ViewStyle::divider(this));

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("list"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent because setWidget() below hands it to the scroll area, which then
    // owns it.
    cardColumn_ = new QWidget;
    cardColumn_->setObjectName(QStringLiteral("cardColumn"));
    cardLayout_ = new QVBoxLayout(cardColumn_);
    cardLayout_->setContentsMargins(16, 16, 16, 16);
    cardLayout_->setSpacing(10);
    // The stretch stays the last item and pushes a short list to the top. refreshCards() inserts
    // cards at indexes from 0, which keeps them ahead of it.
    cardLayout_->addStretch(1);
    scroll_->setWidget(cardColumn_);
    // Has to follow setWidget(), which switches the widget's background filling on; set earlier,
    // it would be undone and the column would paint over the page's background.
    scroll_->viewport()->setAutoFillBackground(false);
    cardColumn_->setAutoFillBackground(false);
    column->addWidget(scroll_, 1);

    // Shares the place of the card list: both have stretch 1, and refreshCards() shows exactly one
    // of them.
    empty_ = new QWidget(this);
    empty_->setObjectName(QStringLiteral("emptyState"));
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->setSpacing(8);
    emptyColumn->addStretch(1);
    emptyIcon_ = new QLabel(empty_);
    emptyIcon_->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyIcon_);
    auto* emptyTitle = ViewStyle::plainLabel(empty_, QStringLiteral("还没有服务器"));
    emptyTitle->setFont(ViewStyle::title3(font()));
    emptyTitle->setAlignment(Qt::AlignCenter);
    auto* emptyHint = ViewStyle::plainLabel(empty_, QStringLiteral("把你平时 ssh 的那台的地址粘到上面，点「连接」"));
    emptyHint->setFont(ViewStyle::caption(font()));
    emptyHint->setAlignment(Qt::AlignCenter);
    emptyHint->setWordWrap(true);
    // Kept in a list so that applyColours() can reach these two labels after a palette change.
    emptyTexts_ = {emptyTitle, emptyHint};
    emptyColumn->addWidget(emptyTitle);
    emptyColumn->addWidget(emptyHint);
    emptyColumn->addStretch(1);
    column->addWidget(empty_, 1);

    column->addWidget(ViewStyle::divider(this));

    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("footer"));
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(16, 8, 16, 8);
    footerIcon_ = new QLabel(footer);
    footerLeft_ = new ElidedLabel(footer);
    footerLeft_->setObjectName(QStringLiteral("footerText"));
    footerLeft_->setFont(ViewStyle::caption(font()));
    version_ = ViewStyle::plainLabel(footer);
    version_->setObjectName(QStringLiteral("version"));
    version_->setFont(ViewStyle::caption(font()));
    footerRow->addWidget(footerIcon_);
    footerRow->addWidget(footerLeft_, 1);
    footerRow->addWidget(version_);
    column->addWidget(footer);

    // Runs last because it colours widgets from every section above.
    applyColours();
}

QWidget* ServersTab::buildOnboardingBar()
{
    auto* bar = new TintedBar(this);
    bar->setObjectName(QStringLiteral("onboardingBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(10);
    onboardingIcon_ = new QLabel(bar);
    auto* text = ViewStyle::plainLabel(bar, ServersTabModel::onboardingText());
    text->setFont(ViewStyle::callout(font()));
    text->setWordWrap(true);
    auto* open = button(bar, ServersTabModel::onboardingButton(), "openOnboarding");
    open->setDefault(true);
    row->addWidget(onboardingIcon_);
    row->addWidget(text, 1);
    row->addWidget(open);
    connect(open, &QPushButton::clicked, this, [this] { host_.openOnboarding(); });
    return bar;
}

QWidget* ServersTab::buildAccessibilityBar()
{
    auto* bar = new TintedBar(this);
    bar->setObjectName(QStringLiteral("accessibilityBar"));
    auto* outer = new QVBoxLayout(bar);
    outer->setContentsMargins(16, 10, 16, 10);
    outer->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    accessibilityIcon_ = new QLabel(bar);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = ViewStyle::plainLabel(bar, ServersTabModel::accessibilityTitle());
    title->setFont(ViewStyle::semibold(font()));
    accessibilityText_ = ViewStyle::plainLabel(bar);
    accessibilityText_->setObjectName(QStringLiteral("accessibilityText"));
    accessibilityText_->setFont(ViewStyle::caption(font()));
    accessibilityText_->setWordWrap(true);
    texts->addWidget(title);
    texts->addWidget(accessibilityText_);
    row->addWidget(accessibilityIcon_, 0, Qt::AlignTop);
    row->addLayout(texts, 1);
    outer->addLayout(row);
    // The three buttons sit under the text: side by side with it they would squeeze the
    // explanation into a narrow column in a panel-sized page.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto* grant = button(bar, QStringLiteral("去开启"), "grantAccessibility");
    grant->setDefault(true);
    auto* reset = button(bar, QStringLiteral("重置授权记录"), "resetAccessibility", true);
    auto* zero = button(bar, QStringLiteral("不想授权？用零权限模式"), "zeroPermission", true);
    buttons->addStretch(1);
    buttons->addWidget(grant);
    buttons->addWidget(reset);
    buttons->addWidget(zero);
    outer->addLayout(buttons);
    connect(grant, &QPushButton::clicked, this,
            [this] { host_.showToast(ServersTabModel::accessibilityNeed(host_.requestAccessibility())); });
    connect(reset, &QPushButton::clicked, this, [this] { host_.resetAccessibility(); });
    connect(zero, &QPushButton::clicked, this, [this] {
        // setSettings() takes the whole set, so the current one is copied and a single value
        // changed; building a fresh Settings would reset the rest.
        Settings settings = host_.settings();
        settings.pasteMode = PasteMode::zeroPermission;
        host_.setSettings(settings);
    });
    return bar;
}

// Follows the order on screen. refreshCards() keeps order_ and the keys of cards_ matched, so each
// id finds its card.
QList<ServerCard*> ServersTab::cards() const
{
    QList<ServerCard*> list;
    for (const QUuid& id : order_)
        list.append(cards_.value(id));
    return list;
}

void ServersTab::refresh()
{
    refreshCards();
    refreshFooter();
}

void ServersTab::refreshBars()
{
    // A single value picks the bar, so the two bars cannot show together, and the divider goes
    // away when neither does.
    bar_ = ServersTabModel::noticeBar(host_.settings(), host_.accessibilityTrusted());
    onboardingBar_->setVisible(bar_ == ServersTabModel::NoticeBar::onboarding);
    accessibilityBar_->setVisible(bar_ == ServersTabModel::NoticeBar::accessibility);
    barDivider_->setVisible(bar_ != ServersTabModel::NoticeBar::none);
    // Set even while the bar is hidden, so the text is already right when the bar appears.
    accessibilityText_->setText(ServersTabModel::accessibilityExplanation(host_.settings()));
}

// Brings the cards in line with the host's list in three steps: update or create, drop those that
// left, then reorder. Cards are kept by server id and reused, so a status change updates the
// existing widget instead of replacing it.
void ServersTab::refreshCards()
{
    const QList<ServersTabModel::Card> wanted =
        ServersTabModel::cards(host_.servers(), host_.status(), host_.highlighted());

    QList<QUuid> order;
    for (const ServersTabModel::Card& entry : wanted) {
        // QHash and QMap alike give a null pointer for an unknown id, which here means a server
        // without a card yet.
        ServerCard* card = cards_.value(entry.server.id);
        if (!card) {
            card = new ServerCard(host_, clock_, entry.server, cardColumn_);
            cards_.insert(entry.server.id, card);
        }
        // Runs for new and existing cards alike, so both take their state by the same path.
        card->setState(entry.server, entry.status, entry.highlighted, host_.doneToday(entry.server.id));
        order.append(entry.server.id);
    }
    // A server that left takes its card along. Later: a removal is started from the card's own
    // menu, which is still on the stack.
    for (auto it = cards_.begin(); it != cards_.end();) {
        if (!order.contains(it.key())) {
            // Hidden at once, since the deferred deletion would leave it visible until control
            // returns to the event loop. Erasing it from the map means a server that comes back
            // under the same id gets a new card.
            it.value()->hide();
            it.value()->deleteLater();
            it = cards_.erase(it);
        } else {
            ++it;
        }
    }
    // A new or departed id changes the order too, so this is also where new cards first enter the
    // layout. Going from A, B to C, A, B puts C at 0, A at 1 and B at 2, with the stretch still
    // behind them. When the order is unchanged, the layout is left alone.
    if (order != order_) {
        for (int i = 0; i < order.size(); ++i) {
            ServerCard* card = cards_.value(order.at(i));
            cardLayout_->removeWidget(card);
            cardLayout_->insertWidget(i, card);
            card->show();
        }
        order_ = order;
    }
    const bool none = order_.isEmpty();
    scroll_->setVisible(!none);
    empty_->setVisible(none);
}

void ServersTab::refreshFooter()
{
    const DataLayout layout = host_.dataLayout();
    const ServersTabModel::Footer footer = ServersTabModel::footer(
        layout.overridden() ? std::optional(layout.directory()) : std::nullopt, layout.directory(),
        ServersTabModel::connectedCount(host_.servers(), host_.status()), host_.todayCount(), host_.settings(),
        AppInfo::version());
    footerLeft_->setFullText(footer.left);
    // Cutting in the middle keeps both ends of a path readable; other footer text loses its end.
    footerLeft_->setElideMode(footer.testDirectory ? Qt::ElideMiddle : Qt::ElideRight);
    footerIcon_->setVisible(footer.testDirectory);
    version_->setText(footer.version);
}

// Matches the prompt to the host's parked removal. An open prompt is not replaced when the signal
// comes again, so one parked removal does not stack up several sheets.
void ServersTab::refreshPendingRemoval()
{
    const bool parked = host_.pendingRemoval().has_value();
    if (parked && !prompt_) {
        prompt_ = new PasswordPromptSheet(
            ServersTabModel::removalPromptTitle(),
            [tab = QPointer<ServersTab>(this)](std::optional<PasswordLogin::Secret> password) {
                if (tab)
                    tab->answerRemoval(std::move(password));
            },
            window());
        prompt_->setObjectName(QStringLiteral("removalPrompt"));
        prompt_->open();
    } else if (!parked && prompt_ && !prompt_->hasAnswered()) {
        // Withdrawn from outside: no answer, no toast.
        prompt_->dismiss();
    }
}

// Takes the prompt's answer; an empty optional means that no password was given. If the removal
// was withdrawn in the meantime, there is nothing left to answer for.
void ServersTab::answerRemoval(std::optional<PasswordLogin::Secret> password)
{
    const std::optional<ServerViewsHost::ParkedRemoval> parked = host_.pendingRemoval();
    if (!parked)
        return;
    // Cleared before acting, so the same removal cannot be answered twice. The local copy above
    // carries the record and purge flag from here on.
    host_.setPendingRemoval(std::nullopt);
    if (!password) {
        host_.showToast(ServersTabModel::removalCancelledToast());
        // The server has left the list; without this the key line could never be revoked.
        Log::write(QStringLiteral("移除 ") + parked->server.host + QStringLiteral("：没输密码，服务器上那一行钥匙还在"));
        addLeftover(*parked);
        return;
    }
    // The secret is moved, not copied, so this function hands its password over to the host.
    host_.uninstallWithPassword(*parked, std::move(*password));
}

// Reached in two ways: from the host's removalLeftOver signal and from a prompt that was
// cancelled. The list lives in this widget and so lasts no longer than the page.
void ServersTab::addLeftover(const ServerViewsHost::ParkedRemoval& removal)
{
    leftovers_.append(removal);
    refreshLeftovers();
}

// Rebuilds every row from leftovers_, which keeps the list the only state to maintain: change it
// first, then call this.
void ServersTab::refreshLeftovers()
{
    // takeAt() removes the item from the layout but frees neither the item nor its widget, so both
    // are disposed of by hand. It returns null once the layout is empty, which ends the loop.
    while (QLayoutItem* item = leftoverLayout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Its button may be the one being clicked: gone from the page now, deleted later.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    for (int i = 0; i < leftovers_.size(); ++i) {
        const ServerViewsHost::ParkedRemoval parked = leftovers_.at(i);
        auto* row = new QWidget(leftoverArea_);
        row->setObjectName(QStringLiteral("leftover"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        auto* icon = new QLabel(row);
        auto* text = ViewStyle::plainLabel(row, ServersTabModel::leftoverLine(parked.server));
        text->setFont(ViewStyle::caption(font()));
        text->setWordWrap(true);
        ViewStyle::setTextColor(text, ViewStyle::orangeText(palette()));
        // Two pixels less than the line height: a 16-pixel line gets a 14-pixel icon, so the icon
        // does not make the row taller.
        icon->setPixmap(SymbolIcon::pixmap(SymbolIcon::Symbol::exclamationCircle, ViewStyle::orange(palette()),
                                           text->fontMetrics().height() - 2, devicePixelRatioF()));
        auto* revoke = button(row, QStringLiteral("输密码吊销…"), "revokeLeftover", true);
        auto* forget = button(row, QStringLiteral("不管了"), "forgetLeftover", true);
        layout->addWidget(icon, 0, Qt::AlignTop);
        layout->addWidget(text, 1);
        layout->addWidget(revoke);
        layout->addWidget(forget);
        const QUuid id = parked.server.id;
        // Looks the entry up by id rather than by the index i, which goes stale as soon as another
        // row is taken out. The entry is copied out before the rebuild, and an id no longer in the
        // list gives an empty result.
        const auto take = [this, id] {
            for (int j = 0; j < leftovers_.size(); ++j) {
                if (leftovers_.at(j).server.id == id) {
                    const ServerViewsHost::ParkedRemoval found = leftovers_.takeAt(j);
                    refreshLeftovers();
                    return std::optional<ServerViewsHost::ParkedRemoval>(found);
                }
            }
            return std::optional<ServerViewsHost::ParkedRemoval>();
        };
        connect(revoke, &QPushButton::clicked, this, [this, take] {
            // Checked before take(), so a click while another removal is waiting leaves this row
            // where it is.
            if (host_.pendingRemoval())
                return; // one question at a time
            // The row goes away while its prompt is open. Cancelling the prompt brings it back at
            // the end of the list through answerRemoval().
            if (const auto found = take())
                host_.setPendingRemoval(*found);
        });
        connect(forget, &QPushButton::clicked, this, [take] { take(); });
        leftoverLayout_->addWidget(row);
    }
    leftoverArea_->setVisible(!leftovers_.isEmpty());
}

// The icons are pixmaps drawn in a fixed colour, so they do not follow the palette by themselves
// and have to be drawn again. build() calls this once and changeEvent() after each palette change.
void ServersTab::applyColours()
{
    const QPalette& p = palette();
    const QColor secondary = ViewStyle::secondaryText(p);
    onboardingBar_->setTint(ViewStyle::accent(p), 0.08);
    accessibilityBar_->setTint(ViewStyle::yellow(p), 0.18);
    const int icon = fontMetrics().height();
    onboardingIcon_->setPixmap(SymbolIcon::pixmap(SymbolIcon::Symbol::flag, ViewStyle::accent(p), icon, devicePixelRatioF()));
    accessibilityIcon_->setPixmap(
        SymbolIcon::pixmap(SymbolIcon::Symbol::handRaised, ViewStyle::orange(p), icon + 2, devicePixelRatioF()));
    ViewStyle::setTextColor(accessibilityText_, secondary);
    QColor faint = secondary;
    // Replaces the alpha of the secondary colour instead of scaling it, so the large icon has 60 %
    // opacity whatever the theme's own value is.
    faint.setAlphaF(0.6f);
    emptyIcon_->setPixmap(SymbolIcon::pixmap(SymbolIcon::Symbol::serverRack, faint, 34, devicePixelRatioF()));
    for (QLabel* label : std::as_const(emptyTexts_))
        ViewStyle::setTextColor(label, secondary);
    ViewStyle::setTextColor(footerLeft_, secondary);
    ViewStyle::setTextColor(version_, secondary);
    footerIcon_->setPixmap(SymbolIcon::pixmap(SymbolIcon::Symbol::flask, secondary,
                                              footerLeft_->fontMetrics().height() - 2, devicePixelRatioF()));
}

void ServersTab::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // footerLeft_ is one of the last widgets build() makes, so testing it keeps applyColours()
    // away from a page that has not been built yet.
    if (event->type() == QEvent::PaletteChange && footerLeft_)
        applyColours();
}
