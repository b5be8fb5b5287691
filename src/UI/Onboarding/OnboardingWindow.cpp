/*
 * Builds the onboarding window once and afterwards only updates its widgets from the host's state.
 * The constructor runs build(), then listens to the host's changed signal and calls refresh(),
 * which takes one snapshot and pushes it through OnboardingModel into the step boxes, labels and
 * footer. Button clicks go to one of the two hosts, and the display catches up at the next
 * refresh(). When the current step changes, the list scrolls to it. Finishing and closing both
 * hide the window and emit dismissed(), but only finishing can mark the onboarding as done.
 */
#include "UI/Onboarding/OnboardingWindow.h"

#include "App/OnboardingHost.h"
#include "UI/Servers/AddServerBoxView.h"
#include "UI/Common/DefaultButtonKeys.h"
#include "UI/Settings/DesktopHotkeyBox.h"
#include "UI/Settings/HotkeyRecorderModel.h"
#include "UI/Onboarding/OnboardingModel.h"
#include "UI/Onboarding/OnboardingStepBox.h"
#include "UI/Servers/ServerCard.h"
#include "UI/Servers/ServersTabModel.h"
#include "App/ServerViewsHost.h"
#include "UI/Common/ThumbnailCache.h"
#include "UI/Common/ThumbnailView.h"
#include "UI/Common/ViewStyle.h"
#include "UI/Common/WindowPlacement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

QLabel* greenLine(QWidget* parent)
{
    QLabel* label = ViewStyle::plainLabel(parent, QString(), true);
    ViewStyle::setTextColor(label, ViewStyle::green(label->palette()));
    return label;
}

// The values are positional, so their order must match the fields of Facts; swapping the first two
// would still compile.
OnboardingModel::Facts factsOf(const OnboardingHost::Snapshot& s)
{
    return {s.connected, s.accessibility, s.latest.has_value()};
}

} // namespace

// The widgets must exist before the first refresh(), which writes to them without null checks.
// That first call also supplies the texts and marks that build() leaves empty.
OnboardingWindow::OnboardingWindow(OnboardingHost& app, ServerViewsHost& host, QWidget* parent)
    : QWidget(parent, Qt::Window), app_(app), host_(host)
{
    setWindowTitle(OnboardingModel::windowTitle());
    setFixedSize(fixedWidth, fixedHeight);
    build();
    DefaultButtonKeys::install(this);
    connect(&app_, &OnboardingHost::changed, this, &OnboardingWindow::refresh);
    refresh();
}

void OnboardingWindow::build()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    header->setSpacing(12);
    auto* icon = new QLabel(this);
    icon->setFixedSize(48, 48);
    const QIcon appIcon = QApplication::windowIcon();
    if (!appIcon.isNull())
        icon->setPixmap(appIcon.pixmap(48, 48));
    // Without an application icon the header starts at the margin, not after an empty square.
    icon->setVisible(!appIcon.isNull());
    header->addWidget(icon, 0, Qt::AlignVCenter);
    auto* headerColumn = new QVBoxLayout;
    headerColumn->setSpacing(3);
    QLabel* title = ViewStyle::plainLabel(this, OnboardingModel::windowTitle());
    title->setFont(ViewStyle::title2(font()));
    headerLine_ = ViewStyle::plainLabel(this, QString(), true);
    headerLine_->setObjectName(QStringLiteral("headerLine"));
    headerLine_->setFont(ViewStyle::caption(font()));
    ViewStyle::setTextColor(headerLine_, ViewStyle::secondaryText(palette()));
    hotkeyFailures_ = ViewStyle::plainLabel(this, QString(), true);
    hotkeyFailures_->setObjectName(QStringLiteral("hotkeyFailures"));
    hotkeyFailures_->setFont(ViewStyle::caption(font()));
    ViewStyle::setTextColor(hotkeyFailures_, ViewStyle::orangeText(palette()));
    headerColumn->addWidget(title);
    headerColumn->addWidget(headerLine_);
    headerColumn->addWidget(hotkeyFailures_);
    header->addLayout(headerColumn, 1);
    layout->addLayout(header);
    layout->addWidget(ViewStyle::divider(this));

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("list"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is always there keeps the viewport width constant, so wrapped texts do not change
    // height when the content grows past the window.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* list = new QWidget(scroll_);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(18);
    // Default facts are enough here, as only the numbers and titles are used; refresh() sets the
    // real marks.
    const std::array<OnboardingModel::Step, 5> steps = OnboardingModel::steps({});
    for (const OnboardingModel::Step& step : steps) {
        auto* box = new OnboardingStepBox(step.number, step.title, list);
        // The position in steps_ matters: refresh() pairs entry i with entry i of the model's
        // array.
        steps_.append(box);
        column->addWidget(box);
    }
    column->addStretch(1);
    scroll_->setWidget(list);
    layout->addWidget(scroll_, 1);
    scrollAnimation_ = new QVariantAnimation(this);
    scrollAnimation_->setDuration(250);
    scrollAnimation_->setEasingCurve(QEasingCurve::InOutQuad);
    // The animation only produces numbers; this connection turns each one into a scroll position.
    connect(scrollAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { scroll_->verticalScrollBar()->setValue(value.toInt()); });

    // The step boxes have to exist by now, since these functions put their widgets into the boxes'
    // content areas.
    buildStep1();
    buildStep2();
    buildStep3();
    buildStep4();
    buildStep5();

    layout->addWidget(ViewStyle::divider(this));
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(20, 12, 20, 12);
    footerText_ = ViewStyle::plainLabel(this, QString(), true);
    footerText_->setObjectName(QStringLiteral("footerText"));
    footerText_->setFont(ViewStyle::caption(font()));
    ViewStyle::setTextColor(footerText_, ViewStyle::secondaryText(palette()));
    footerButton_ = new QPushButton(this);
    footerButton_->setObjectName(QStringLiteral("footerButton"));
    footer->addWidget(footerText_, 1);
    footer->addWidget(footerButton_);
    layout->addLayout(footer);
    connect(footerButton_, &QPushButton::clicked, this, &OnboardingWindow::finish);
}

void OnboardingWindow::buildStep1()
{
    QVBoxLayout* content = step(1)->content();
    QWidget* area = step(1)->contentArea();
    connectedLine_ = greenLine(area);
    connectedLine_->setObjectName(QStringLiteral("connectedLine"));
    content->addWidget(connectedLine_);
    // Starts from the same condition that refresh() later passes to setAutoFocus(): true while no
    // server is connected.
    addBox_ = new AddServerBoxView(host_, !app_.snapshot().connected, area);
    addBox_->setObjectName(QStringLiteral("addServerBox"));
    content->addWidget(addBox_);
    // The server cards get a container of their own, so refreshServers() can reorder them without
    // touching the rest of the step and hide the whole group when there are none.
    cardColumn_ = new QWidget(area);
    cardLayout_ = new QVBoxLayout(cardColumn_);
    cardLayout_->setContentsMargins(0, 0, 0, 0);
    cardLayout_->setSpacing(8);
    content->addWidget(cardColumn_);
}

// Builds two alternatives, the green line and the block with explanation and buttons. refresh()
// shows exactly one of them, depending on whether accessibilityDoneLine() returns a text.
void OnboardingWindow::buildStep2()
{
    QWidget* area = step(2)->contentArea();
    accessibilityDone_ = greenLine(area);
    accessibilityDone_->setObjectName(QStringLiteral("accessibilityDone"));
    step(2)->content()->addWidget(accessibilityDone_);
    accessibilityAsk_ = new QWidget(area);
    accessibilityAsk_->setObjectName(QStringLiteral("accessibilityAsk"));
    auto* ask = new QVBoxLayout(accessibilityAsk_);
    ask->setContentsMargins(0, 0, 0, 0);
    ask->setSpacing(8);
    accessibilityText_ = ViewStyle::plainLabel(accessibilityAsk_, QString(), true);
    accessibilityText_->setFont(ViewStyle::callout(font()));
    ask->addWidget(accessibilityText_);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    grant_ = new QPushButton(QStringLiteral("去开启"), accessibilityAsk_);
    grant_->setObjectName(QStringLiteral("grant"));
    reset_ = new QPushButton(QStringLiteral("重置授权记录"), accessibilityAsk_);
    reset_->setObjectName(QStringLiteral("reset"));
    zeroPermission_ = new QPushButton(QStringLiteral("不想授权？用零权限模式"), accessibilityAsk_);
    zeroPermission_->setObjectName(QStringLiteral("zeroPermission"));
    buttons->addWidget(grant_);
    buttons->addWidget(reset_);
    buttons->addWidget(zeroPermission_);
    buttons->addStretch(1);
    ask->addLayout(buttons);
    QLabel* hint = ViewStyle::plainLabel(accessibilityAsk_, OnboardingModel::accessibilityResetHint(), true);
    hint->setFont(ViewStyle::caption(font()));
    ViewStyle::setTextColor(hint, ViewStyle::secondaryText(palette()));
    ask->addWidget(hint);
    step(2)->content()->addWidget(accessibilityAsk_);

    // The request's result is turned into a toast, so a click gives an answer even when the step's
    // state stays the same.
    connect(grant_, &QPushButton::clicked, this,
            [this] { host_.showToast(ServersTabModel::accessibilityNeed(host_.requestAccessibility())); });
    connect(reset_, &QPushButton::clicked, this, [this] { host_.resetAccessibility(); });
    connect(zeroPermission_, &QPushButton::clicked, &app_, &OnboardingHost::useZeroPermission);
}

// Like step 2, this holds two alternatives: the thumbnail with its lines, and the instruction to
// take a shot. The thumbnail's fixed size keeps the row's layout independent of the picture's
// dimensions.
void OnboardingWindow::buildStep3()
{
    QWidget* area = step(3)->contentArea();
    shotShown_ = new QWidget(area);
    auto* row = new QHBoxLayout(shotShown_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    thumbnail_ = new ThumbnailView(ThumbnailCache::shared(), shotShown_);
    thumbnail_->setFixedSize(180, 110);
    thumbnail_->setCorners(8, ThumbnailView::Corners::all);
    thumbnail_->setGroundOpacity(0.9);
    row->addWidget(thumbnail_, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    shotLine_ = greenLine(shotShown_);
    shotLine_->setObjectName(QStringLiteral("shotLine"));
    shotServers_ = ViewStyle::plainLabel(shotShown_, QString(), true);
    shotServers_->setFont(ViewStyle::caption(font()));
    ViewStyle::setTextColor(shotServers_, ViewStyle::secondaryText(palette()));
    QLabel* where = ViewStyle::plainLabel(shotShown_, OnboardingModel::shotWhereToFind(), true);
    where->setFont(ViewStyle::caption(font()));
    ViewStyle::setTextColor(where, ViewStyle::secondaryText(palette()));
    column->addWidget(shotLine_);
    column->addWidget(shotServers_);
    column->addWidget(where);
    column->addStretch(1);
    row->addLayout(column, 1);
    step(3)->content()->addWidget(shotShown_);
    shotInstruction_ = ViewStyle::plainLabel(area, OnboardingModel::shotInstruction(), true);
    shotInstruction_->setFont(ViewStyle::callout(font()));
    step(3)->content()->addWidget(shotInstruction_);
}

void OnboardingWindow::buildStep4()
{
    QWidget* area = step(4)->contentArea();
    step(4)->content()->setSpacing(6);
    // The one rich text here: a fixed bold span around the escaped hotkey.
    useLine_ = new QLabel(area);
    useLine_->setObjectName(QStringLiteral("useLine"));
    useLine_->setTextFormat(Qt::RichText);
    useLine_->setWordWrap(true);
    step(4)->content()->addWidget(useLine_);
    token_ = ViewStyle::plainLabel(area);
    token_->setObjectName(QStringLiteral("sampleToken"));
    token_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    token_->setMargin(8);
    token_->setAutoFillBackground(true);
    // The automatic background is painted with the palette's Window colour, so that role is
    // changed on the label's own copy of the palette.
    QPalette pal = token_->palette();
    pal.setColor(QPalette::Window, ViewStyle::cardFill(palette()));
    token_->setPalette(pal);
    step(4)->content()->addWidget(token_);
    QLabel* hint = ViewStyle::plainLabel(area, OnboardingModel::useHint(), true);
    hint->setFont(ViewStyle::caption(font()));
    ViewStyle::setTextColor(hint, ViewStyle::secondaryText(palette()));
    step(4)->content()->addWidget(hint);
    // Where the desktop tells no one the front window (GNOME without our extension).
    frontWindowNote_ = ViewStyle::plainLabel(area, QString(), true);
    frontWindowNote_->setObjectName(QStringLiteral("frontWindowNote"));
    frontWindowNote_->setFont(ViewStyle::caption(font()));
    step(4)->content()->addWidget(frontWindowNote_);
    // Where the desktop holds the paste key, or no key reaches its windows: what works here.
    desktop_ = new DesktopHotkeyBox(area);
    step(4)->content()->addWidget(desktop_);
    // The box only reports what was asked for; the host does the copying and the adding.
    connect(desktop_, &DesktopHotkeyBox::copyRequested, &app_, &OnboardingHost::copyConfigLine);
    connect(desktop_, &DesktopHotkeyBox::addRequested, &app_, &OnboardingHost::addDesktopKeybinding);
}

void OnboardingWindow::buildStep5()
{
    QWidget* area = step(5)->contentArea();
    step(5)->content()->setSpacing(6);
    menuLine_ = ViewStyle::plainLabel(area, OnboardingModel::menuLine(), true);
    menuText_ = ViewStyle::plainLabel(area, QString(), true);
    menuText_->setFont(ViewStyle::callout(font()));
    step(5)->content()->addWidget(menuLine_);
    step(5)->content()->addWidget(menuText_);
}

// Runs at construction and at each change of the host. It must cope with going backwards too, such
// as a server that disconnects, so every visibility is set in both directions rather than only
// switched on.
void OnboardingWindow::refresh()
{
    // One snapshot serves the whole run, so the marks, lines and footer all describe the same
    // moment.
    const OnboardingHost::Snapshot s = app_.snapshot();
    const Settings& settings = s.settings;
    const OnboardingModel::Facts facts = factsOf(s);
    const std::array<OnboardingModel::Step, 5> marks = OnboardingModel::steps(facts);
    for (int i = 0; i < 5; ++i)
        steps_[i]->setMarks(marks[i].done, marks[i].active);
    headerLine_->setText(OnboardingModel::headerLine(settings));
    QStringList failures;
    for (const auto& [key, failure] : s.hotkeyFailures)
        failures << HotkeyRecorderModel::failureLine(key, failure, settings);
    hotkeyFailures_->setText(failures.join(QLatin1Char('\n')));
    hotkeyFailures_->setVisible(!failures.isEmpty());

    const std::optional<Server> connected = OnboardingModel::connectedServer(s.servers, s.status);
    addBox_->setAutoFocus(!facts.connected);
    // Both conditions are needed: the flag comes from the snapshot, the server from searching the
    // status map, and without a server there is nothing to name in the line.
    connectedLine_->setVisible(facts.connected && connected.has_value());
    connectedLine_->setText(connected ? QStringLiteral("✔ ") + OnboardingModel::connectedLine(*connected) : QString());
    refreshServers(s.servers, s.status);

    const std::optional<QString> typing = OnboardingModel::accessibilityDoneLine(settings, s.trusted, s.desktopConsent);
    accessibilityDone_->setVisible(typing.has_value());
    accessibilityDone_->setText(typing ? QStringLiteral("✔ ") + *typing : QString());
    accessibilityAsk_->setVisible(!typing);
    // Becomes the default button only when step 2 is the one to do: a server is connected and no
    // done line exists yet.
    grant_->setDefault(!typing && facts.connected);
    accessibilityText_->setText(OnboardingModel::accessibilityExplanation(settings, s.desktopConsent));

    const std::optional<Shot>& latest = s.latest;
    // The same condition as step3(), so the picture appears exactly when step 3 is ticked. An
    // existing shot without a connected server still leaves the instruction in place.
    const bool showShot = latest && facts.connected && facts.accessibility;
    shotShown_->setVisible(showShot);
    shotInstruction_->setVisible(!showShot);
    // Guards the dereferences of `latest`. Otherwise the old texts stay in the widgets, which are
    // hidden at that point.
    if (showShot) {
        thumbnail_->setShot(latest->localPath, latest->hash);
        shotLine_->setText(QStringLiteral("✔ ") + OnboardingModel::shotLine(*latest));
        shotServers_->setText(OnboardingModel::shotServerLines(*latest, s.servers).join(QLatin1Char('\n')));
    }
    useLine_->setText(OnboardingModel::useLineRichText(settings, s.desktopHotkeys, s.copyOnly));
    frontWindowNote_->setText(s.frontWindowNote);
    frontWindowNote_->setVisible(!s.frontWindowNote.isEmpty());
    // The desktop's consent for keys is step 2's line; copy-only is in the line above.
    desktop_->setNote(DesktopHotkeyNote::of(s.desktopHotkeys, settings));
    token_->setText(OnboardingModel::sampleToken(latest, connected));
    menuText_->setText(OnboardingModel::menuText(settings));

    const OnboardingModel::Footer footer = OnboardingModel::footer(facts);
    footerText_->setText(footer.text);
    footerButton_->setText(footer.button);
    // Only the finishing button becomes the default; the one that postpones has to be chosen
    // deliberately.
    footerButton_->setDefault(footer.finishes);
    footerButton_->setAutoDefault(footer.finishes);

    // Comes after all texts and visibilities are set, because they determine the list's height,
    // and before scrollTo(), which reads positions in that list.
    fitList();
    const int current = OnboardingModel::currentStep(facts);
    // currentStep() returns 1 to 4, so 0 means that no refresh has recorded a step yet, and the
    // first one does not scroll. Later a shot that moves the step from 3 to 4 scrolls once;
    // further refreshes at 4 leave the user's scroll position alone.
    if (current_ != 0 && current != current_)
        scrollTo(current);
    current_ = current;
}

// Matches the cards to the server list by id, reusing existing cards instead of rebuilding them at
// each refresh. Going from A, B, C to A, C, D creates D, removes B and then lays out A, C, D
// again.
void OnboardingWindow::refreshServers(const QList<Server>& servers, const QHash<QUuid, ServerRegistry::Status>& status)
{
    QList<QUuid> order;
    for (const Server& server : servers) {
        order.append(server.id);
        ServerCard* card = cards_.value(server.id);
        // A new card is not in the layout yet. Its id also makes `order` differ from cardOrder_,
        // so the last pass adds it.
        if (!card) {
            card = new ServerCard(host_, app_.clock(), server, cardColumn_);
            cards_.insert(server.id, card);
        }
        // A server without a status entry is shown as unknown.
        card->setState(server, status.value(server.id, ServerRegistry::Status::unknown()), false, 0);
    }
    for (auto it = cards_.begin(); it != cards_.end();) {
        if (order.contains(it.key())) {
            ++it;
            continue;
        }
        cardLayout_->removeWidget(it.value());
        // Deletion waits for the event loop, so a card whose own call led to this refresh is not
        // destroyed while still running.
        it.value()->deleteLater();
        // erase() returns the next entry, which is why this path does not advance the iterator
        // itself.
        it = cards_.erase(it);
    }
    // With an unchanged order the layout is left alone. Otherwise all cards are taken out first,
    // since adding appends at the end and would not move those already placed.
    if (order != cardOrder_) {
        for (const QUuid& id : order)
            cardLayout_->removeWidget(cards_.value(id));
        for (const QUuid& id : order)
            cardLayout_->addWidget(cards_.value(id));
        cardOrder_ = order;
    }
    cardColumn_->setVisible(!order.isEmpty());
}

// Follows cardOrder_ because cards_ is keyed by id and does not record the order on screen.
QList<ServerCard*> OnboardingWindow::serverCards() const
{
    QList<ServerCard*> list;
    for (const QUuid& id : cardOrder_)
        list.append(cards_.value(id));
    return list;
}

void OnboardingWindow::scrollTo(int number)
{
    scrolledTo_ = number;
    // Brings pending layout changes into effect, as y() would otherwise give the box's position
    // from before the latest texts.
    scroll_->widget()->layout()->activate();
    // A box near the end cannot reach the top: at y 900 with a maximum of 640, the scroll ends at
    // 640. Without the limit the animation would spend its last part not moving.
    const int target = std::min(step(number)->y(), scroll_->verticalScrollBar()->maximum());
    // A scroll still under way is dropped, and the new one starts from wherever the bar stands, so
    // there is no jump.
    scrollAnimation_->stop();
    scrollAnimation_->setStartValue(scroll_->verticalScrollBar()->value());
    scrollAnimation_->setEndValue(target);
    scrollAnimation_->start();
}

// Has to run again whenever texts or visibilities change. The minimum is overwritten each time, so
// the list can shrink as well as grow.
void OnboardingWindow::fitList()
{
    // The scroll area sizes its widget by its size hint, which does not know how tall the
    // wrapped texts get at the list's width.
    QWidget* list = scroll_->widget();
    list->layout()->activate();
    // -1 while no text in the list wraps: then its size hint is already right.
    list->setMinimumHeight(std::max(0, list->layout()->totalHeightForWidth(scroll_->viewport()->width())));
}

void OnboardingWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Measured again here because an earlier refresh() may have run while the window was hidden
    // and the viewport did not yet have its final width.
    fitList();
}

// Positions the window only while it is hidden, so calling this for an open window brings it
// forward without moving it. An explicit point wins over centring; with neither a point nor a
// screen the position stays as it is.
void OnboardingWindow::present(std::optional<QPoint> at)
{
    if (!isVisible()) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (at)
            move(*at);
        else if (screen)
            move(WindowPlacement::centred(frameGeometry().size(), screen->availableGeometry()));
    }
    show();
    raise();
    activateWindow();
}

void OnboardingWindow::finish()
{
    // The facts are read afresh at the click, so what counts is the present state and not the
    // label last drawn. If it does not finish, nothing is recorded and the window just hides.
    if (OnboardingModel::footer(factsOf(app_.snapshot())).finishes)
        app_.markDone();
    hide();
    Q_EMIT dismissed();
}

// Closing never marks the onboarding as done, even with all steps complete. The ignored event
// keeps the widget alive for a later present(), and hide() does not send another close event, so
// dismissed() is emitted once.
void OnboardingWindow::closeEvent(QCloseEvent* event)
{
    // The window lives for the whole run: closing only hides it.
    event->ignore();
    hide();
    Q_EMIT dismissed();
}
