/*
 * Builds the panel's widgets once in the constructor and fills them from a single host snapshot in
 * refresh(). The tab and upload commands go to the host, and its changed signal leads back to
 * refresh(), which ends in fitHint() because new texts change the widths. The shots page starts as
 * a placeholder that setShotsContent() swaps for the real one. Only the tray flag and the corner
 * shape are kept here; changing the first re-renders the texts, changing the second only repaints.
 */
#include "UI/Panel/PanelView.h"

#include "App/PanelHost.h"
#include "Core/HotkeySpec.h"
#include "Servers/ServerRegistry.h"
#include "UI/Common/ElidedLabel.h"
#include "UI/Panel/PanelPlacement.h"
#include "UI/Panel/PanelViewModel.h"
#include "App/ServerViewsHost.h"
#include "UI/Servers/ServersTab.h"
#include "UI/Common/SymbolIcon.h"
#include "UI/Common/SymbolIcons.h"
#include "UI/Common/TintedBar.h"
#include "UI/Common/ViewStyle.h"

#include <QApplication>
#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Takes no focus, so clicking a header button leaves the keyboard focus where it was. The name
// becomes the object name and must be Latin-1.
QPushButton* small(QWidget* parent, const QString& text, const char* name)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    ViewStyle::makeSmall(button);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// As wide as its text: the style's minimum button width would crowd the header's status line.
void fitWidth(QPushButton* button)
{
    // Measures the font and text of this moment, so it has to run after both are set and again
    // whenever the text changes, as refresh() does for the pause button.
    button->setFixedWidth(QFontMetrics(button->font()).horizontalAdvance(button->text()) + 10);
}

// The header's symbol buttons, narrow for the same reason.
constexpr int symbolButtonWidth = 26;

} // namespace

// The order matters at the end: refresh() touches nearly every widget made here, so it can run
// only once they all exist. onClose must hold a callable, because the feedback button calls it
// without a check.
PanelView::PanelView(PanelHost& host, ServerViewsHost& serverHost, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), host_(host), serverHost_(serverHost), onClose_(std::move(onClose))
{
    setFixedSize(PanelPlacement::width, PanelPlacement::height);
    // The corners outside the rounded shape must show what lies behind the window, so the
    // background is left to paintEvent().
    setAttribute(Qt::WA_TranslucentBackground);

    auto* outer = new QVBoxLayout(this);
    // One pixel on each side keeps the child widgets off the border that paintEvent() draws.
    outer->setContentsMargins(1, 1, 1, 1);
    outer->setSpacing(0);

    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);

    // The tab picker: two segments side by side, 200 wide together.
    auto* picker = new QWidget(header);
    auto* pickerRow = new QHBoxLayout(picker);
    pickerRow->setContentsMargins(0, 0, 0, 0);
    pickerRow->setSpacing(0);
    // Both segments start without text because their labels carry counts, which refresh() fills
    // in.
    shotsTabButton_ = small(picker, QString(), "shotsTab");
    serversTabButton_ = small(picker, QString(), "serversTab");
    for (QPushButton* b : {shotsTabButton_, serversTabButton_}) {
        b->setCheckable(true);
        b->setFixedWidth(100);
        pickerRow->addWidget(b);
    }
    auto* group = new QButtonGroup(this);
    // Exclusive, so one segment is always checked after the first refresh() and a click on the
    // checked one cannot uncheck it.
    group->setExclusive(true);
    group->addButton(shotsTabButton_);
    group->addButton(serversTabButton_);
    connect(shotsTabButton_, &QPushButton::clicked, this, [this] { host_.showTab(PanelTab::shots); });
    connect(serversTabButton_, &QPushButton::clicked, this, [this] { host_.showTab(PanelTab::servers); });
    row->addWidget(picker);

    // The shots tab's group.
    shotsGroup_ = new QWidget(header);
    auto* shotsRow = new QHBoxLayout(shotsGroup_);
    shotsRow->setContentsMargins(0, 0, 0, 0);
    shotsRow->setSpacing(10);
    dot_ = new QLabel(shotsGroup_);
    dot_->setObjectName(QStringLiteral("dot"));
    dot_->setFixedSize(9, 9);
    status_ = new ElidedLabel(shotsGroup_);
    status_->setObjectName(QStringLiteral("status"));
    // Carries a server's failure reason: never read as markup.
    status_->setTextFormat(Qt::PlainText);
    status_->setFont(ViewStyle::semibold(font()));
    hint_ = new QLabel(shotsGroup_);
    hint_->setObjectName(QStringLiteral("hint"));
    // Rich text lets one label show the hotkey in a muted colour and the target in bold. Whatever
    // goes into it from the settings must be escaped first, as refresh() does.
    hint_->setTextFormat(Qt::RichText);
    hint_->setFont(ViewStyle::caption(font()));
    // Label and width both depend on whether uploading is paused, so refresh() sets them.
    pause_ = small(shotsGroup_, QString(), "pause");
    auto* clear = small(shotsGroup_, QStringLiteral("🗑 清空全部"), "clear");
    clear->setToolTip(ViewStyle::plainToolTip(QStringLiteral("删掉本地和每台服务器上今天的截图（编号不重来）")));
    auto* folder = small(shotsGroup_, QStringLiteral("📂 目录"), "folder");
    fitWidth(clear);
    fitWidth(folder);
    // The status line is cut (with "…", whole in its tool-tip) only where even the hint's going
    // leaves no room for it (fitHint).
    status_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Fixed keeps the layout from stretching the hint beyond its size hint, so spare room goes to
    // the stretch after it. fitHint() compares against that same size hint.
    hint_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    shotsRow->addWidget(dot_);
    shotsRow->addWidget(status_);
    shotsRow->addWidget(hint_);
    shotsRow->addStretch(1);
    shotsRow->addWidget(pause_);
    shotsRow->addWidget(clear);
    shotsRow->addWidget(folder);
    connect(pause_, &QPushButton::clicked, this, [this] { host_.togglePause(); });
    connect(clear, &QPushButton::clicked, this, [this] { host_.clearAll(); });
    connect(folder, &QPushButton::clicked, this, [this] { host_.openShotsFolder(); });
    // This group and the servers group both have stretch 1, but refresh() shows only one at a
    // time. The visible one takes the free width, which keeps the picker at the left and the
    // symbol buttons at the right.
    row->addWidget(shotsGroup_, 1);

    // The servers tab's group.
    serversGroup_ = new QWidget(header);
    auto* serversRow = new QHBoxLayout(serversGroup_);
    serversRow->setContentsMargins(0, 0, 0, 0);
    serversRow->setSpacing(10);
    summary_ = new QLabel(serversGroup_);
    summary_->setObjectName(QStringLiteral("summary"));
    summary_->setFont(ViewStyle::semibold(font()));
    auto* recheck = small(serversGroup_, QStringLiteral("⟳ 重新连接全部"), "recheckAll");
    fitWidth(recheck);
    serversRow->addWidget(summary_);
    serversRow->addStretch(1);
    serversRow->addWidget(recheck);
    connect(recheck, &QPushButton::clicked, this, [this] { host_.recheckAll(); });
    row->addWidget(serversGroup_, 1);

    auto* onboarding = small(header, QStringLiteral("?"), "onboarding");
    onboarding->setToolTip(ViewStyle::plainToolTip(QStringLiteral("再看一遍引导")));
    auto* feedback = small(header, QString(), "feedback");
    feedback->setIcon(QIcon(SymbolIcons::feedbackBubbles(14, ViewStyle::secondaryText(palette()), devicePixelRatioF())));
    feedback->setToolTip(ViewStyle::plainToolTip(QStringLiteral("反馈问题")));
    auto* settings = small(header, QStringLiteral("⚙"), "settings");
    settings->setToolTip(ViewStyle::plainToolTip(QStringLiteral("设置")));
    for (QPushButton* b : {onboarding, feedback, settings}) {
        b->setFixedWidth(symbolButtonWidth);
        row->addWidget(b);
    }
    connect(onboarding, &QPushButton::clicked, this, [this] { host_.openOnboarding(); });
    connect(feedback, &QPushButton::clicked, this, [this] {
        // The panel is closed before the feedback window is asked for, so the two are not up
        // together.
        onClose_();
        host_.showFeedbackWindow();
    });
    connect(settings, &QPushButton::clicked, this, [this] { host_.openSettings(); });
    // Without a tray there is no menu to quit from, and the panel hotkey may have been refused.
    quit_ = small(header, QString(), "quit");
    quit_->setIcon(QIcon(SymbolIcons::power(14, ViewStyle::secondaryText(palette()), devicePixelRatioF())));
    quit_->setToolTip(ViewStyle::plainToolTip(QStringLiteral("退出 Yendar（Ctrl+Q）")));
    quit_->setAccessibleName(QStringLiteral("退出"));
    quit_->setFixedWidth(symbolButtonWidth);
    row->addWidget(quit_);
    // The zero timer lets the click handler return first; the exit then runs from a later turn of
    // the event loop.
    connect(quit_, &QPushButton::clicked, this, [] {
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    });

    outer->addWidget(header);
    outer->addWidget(ViewStyle::divider(this));

    // The bar holds two independent lines, the desktop's notice and the copy-only line. Either can
    // show without the other, and refresh() hides the whole bar when neither applies.
    notice_ = new TintedBar(this);
    notice_->setObjectName(QStringLiteral("desktopNotice"));
    auto* noticeRow = new QHBoxLayout(notice_);
    noticeRow->setContentsMargins(16, 8, 16, 8);
    noticeRow->setSpacing(10);
    noticeIcon_ = new QLabel(notice_);
    noticeText_ = ViewStyle::plainLabel(notice_);
    noticeText_->setObjectName(QStringLiteral("desktopNoticeText"));
    noticeText_->setFont(ViewStyle::callout(font()));
    noticeText_->setWordWrap(true);
    copyOnlyText_ = ViewStyle::plainLabel(notice_);
    copyOnlyText_->setObjectName(QStringLiteral("copyOnlyLine"));
    copyOnlyText_->setFont(ViewStyle::callout(font()));
    copyOnlyText_->setWordWrap(true);
    auto* noticeLines = new QVBoxLayout;
    noticeLines->setSpacing(4);
    noticeLines->addWidget(noticeText_);
    noticeLines->addWidget(copyOnlyText_);
    noticeRow->addWidget(noticeIcon_, 0, Qt::AlignTop);
    noticeRow->addLayout(noticeLines, 1);
    outer->addWidget(notice_);

    stack_ = new QStackedWidget(this);
    stack_->setObjectName(QStringLiteral("stack"));
    // The placeholder goes in first, which gives the shots page index 0; setShotsContent() inserts
    // its replacement at the same index.
    shots_ = buildEmptyShots();
    stack_->addWidget(shots_);
    servers_ = new ServersTab(serverHost_, host_.clock(), stack_);
    servers_->setObjectName(QStringLiteral("serversTab"));
    stack_->addWidget(servers_);
    outer->addWidget(stack_, 1);

    // The signal reports later changes only, so the first state has to be rendered by a direct
    // call.
    connect(&host_, &PanelHost::changed, this, &PanelView::refresh);
    refresh();
}

// Builds the page shown before the real shots content arrives. It also sets emptyLine_ and
// emptyButton_, which refresh() uses as alternatives: the line when a server is connected, the
// button when none is.
QWidget* PanelView::buildEmptyShots()
{
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setSpacing(8);
    // Together with the equal stretch at the end, this centres the texts vertically.
    column->addStretch(1);
    auto* title = ViewStyle::plainLabel(page, QStringLiteral("还没有截图"));
    title->setFont(ViewStyle::title3(font()));
    ViewStyle::setTextColor(title, ViewStyle::secondaryText(palette()));
    auto* caption = ViewStyle::plainLabel(page, QStringLiteral("截图 → Ctrl+C 后会自动出现在这里，右上角也会闪一下"));
    caption->setFont(ViewStyle::caption(font()));
    ViewStyle::setTextColor(caption, ViewStyle::secondaryText(palette()));
    emptyLine_ = ViewStyle::plainLabel(page);
    emptyLine_->setObjectName(QStringLiteral("emptyLine"));
    emptyLine_->setFont(ViewStyle::caption(font()));
    ViewStyle::setTextColor(emptyLine_, ViewStyle::secondaryText(palette()));
    emptyButton_ = small(page, QStringLiteral("先去「服务器」页连一台"), "toServers");
    connect(emptyButton_, &QPushButton::clicked, this, [this] { host_.showTab(PanelTab::servers); });
    for (QWidget* w : {static_cast<QWidget*>(title), static_cast<QWidget*>(caption), static_cast<QWidget*>(emptyLine_),
                       static_cast<QWidget*>(emptyButton_)})
        column->addWidget(w, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

void PanelView::setShotsContent(QWidget* content)
{
    // The shots tab's cards arrive here.
    stack_->removeWidget(shots_);
    // removeWidget() only takes the page out of the stack without deleting it. Deferring the
    // deletion lets a handler of the old page that is still running finish first.
    shots_->deleteLater();
    // The stand-in's own labels go with it.
    emptyLine_ = nullptr;
    // refresh() tests both pointers before using them, so they must be cleared before the call
    // below or it would soon reach deleted widgets.
    emptyButton_ = nullptr;
    shots_ = content;
    stack_->insertWidget(0, shots_);
    refresh();
}

// Renders everything from one snapshot, so the counts, texts and colours of a pass agree with each
// other. It may run at any time after construction, and each run sets the full state rather than a
// difference.
void PanelView::refresh()
{
    const PanelHost::Snapshot s = host_.snapshot();
    const int connected = PanelViewModel::connectedCount(s.servers, s.status);
    const QList<PanelViewModel::UploadFailure> failures = PanelViewModel::uploadFailures(s.servers, s.status);
    const bool onShots = s.tab == PanelTab::shots;

    shotsTabButton_->setText(PanelViewModel::shotsSegment(s.todayCount));
    serversTabButton_->setText(PanelViewModel::serversSegment(int(s.servers.size())));
    // In an exclusive group, unchecking the checked button is ignored; checking the other one is
    // what switches. Setting both therefore works in either direction: going to servers, the first
    // call does nothing and the second moves the check.
    shotsTabButton_->setChecked(onShots);
    serversTabButton_->setChecked(!onShots);
    shotsGroup_->setVisible(onShots);
    serversGroup_->setVisible(!onShots);
    stack_->setCurrentWidget(onShots ? shots_ : static_cast<QWidget*>(servers_));

    QColor tone;
    switch (PanelViewModel::statusTone(s.paused, connected, int(failures.size()))) {
    case PanelViewModel::Tone::gray: tone = QColor(0x8E, 0x8E, 0x93); break;
    case PanelViewModel::Tone::green: tone = ViewStyle::green(palette()); break;
    case PanelViewModel::Tone::yellow: tone = ViewStyle::yellow(palette()); break;
    case PanelViewModel::Tone::red: tone = ViewStyle::red(palette()); break;
    }
    // The dot is a 9 by 9 label, so a radius of 4 makes it look round.
    dot_->setStyleSheet(QStringLiteral("background:%1;border-radius:4px;").arg(tone.name()));
    status_->setFullText(PanelViewModel::statusText(s.paused, connected, failures));
    // The four-argument arg() substitutes in one pass, so a percent sign inside the hotkey text is
    // not taken for a placeholder. The hotkey is escaped because it comes from the settings; the
    // target is fixed text with at most a number. The target gets the accent colour only when a
    // shot is selected.
    hint_->setText(QStringLiteral("<span style=\"color:%1\">%2</span><b style=\"color:%3\">%4</b>")
                       .arg(ViewStyle::secondaryText(palette()).name(),
                            PanelViewModel::hotkeyHint(s.hotkeyPaste).toHtmlEscaped(),
                            s.selected ? ViewStyle::accent(palette()).name() : ViewStyle::secondaryText(palette()).name(),
                            PanelViewModel::hintTarget(s.selected)));
    quit_->setVisible(!trayShown_);
    pause_->setText(s.paused ? QStringLiteral("▶\uFE0E 继续上传") : QStringLiteral("⏸ 暂停上传"));
    // The two labels differ in width, so the fixed width is measured again after each change.
    fitWidth(pause_);
    summary_->setText(PanelViewModel::serversSummary(connected, int(s.servers.size()), int(failures.size())));
    ViewStyle::setTextColor(summary_, ViewStyle::secondaryText(palette()));

    const bool anyNotice = !s.desktopNotice.isEmpty() || s.copyOnly;
    notice_->setVisible(anyNotice);
    noticeText_->setText(s.desktopNotice);
    noticeText_->setVisible(!s.desktopNotice.isEmpty());
    copyOnlyText_->setText(s.copyOnly ? PanelViewModel::copyOnlyLine(s.hotkeyPaste) : QString());
    copyOnlyText_->setVisible(s.copyOnly);
    if (anyNotice) {
        notice_->setTint(ViewStyle::yellow(palette()), 0.18);
        noticeIcon_->setPixmap(SymbolIcon::pixmap(SymbolIcon::Symbol::exclamationCircle, ViewStyle::orange(palette()),
                                                  fontMetrics().height(), devicePixelRatioF()));
    }

    // Both are null once the real shots content has replaced the placeholder.
    if (emptyLine_ && emptyButton_) {
        if (connected > 0)
            emptyLine_->setText(QStringLiteral("已连着 %1 台服务器，截完到终端里按 %2 粘路径")
                                    .arg(connected)
                                    .arg(HotkeySpec::effectivePaste(s.hotkeyPaste).linuxText()));
        emptyLine_->setVisible(connected > 0);
        emptyButton_->setVisible(connected == 0);
    }
    // Comes last because the status, the hint and the pause button's width all affect how much
    // room is left.
    fitHint();
}

// The status line says whether shots reach a server: where the header has no room for both,
// the hint gives way so that the line is whole. The hint shows only whole, and a line cut even
// without it (a long failure) keeps the hint beside it.
void PanelView::fitHint()
{
    // Laid out at once, not at the next turn of the event loop.
    const auto settle = [this] {
        // The outer row goes first, since it decides the width that the group's own layout then
        // divides.
        if (QLayout* row = shotsGroup_->parentWidget()->layout())
            row->activate();
        shotsGroup_->layout()->invalidate();
        shotsGroup_->layout()->activate();
    };
    const auto statusWhole = [this] { return status_->shownText() == status_->fullText(); };
    hint_->setVisible(true);
    settle();
    // Has to be measured while the hint is visible and laid out; the answer is needed again after
    // it has been hidden.
    const bool hintWhole = hint_->width() >= hint_->sizeHint().width();
    if (hintWhole && statusWhole())
        return;
    hint_->setVisible(false);
    settle();
    // Hiding the hint did not make the status whole, so it gained nothing and the hint returns. If
    // the hint was itself cut, it stays hidden.
    if (!statusWhole() && hintWhole) {
        hint_->setVisible(true);
        settle();
    }
}

// Earlier fits may have run while the panel was hidden, the first one inside the constructor, so
// the hint is fitted again with the sizes in force at showing.
void PanelView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    fitHint();
}

// Starts out false, so the quit button is there until the tray is reported. An unchanged value
// returns early and spares a full re-render.
void PanelView::setTrayShown(bool shown)
{
    if (shown == trayShown_)
        return;
    trayShown_ = shown;
    refresh();
}

void PanelView::setRounded(bool rounded)
{
    rounded_ = rounded;
    update();
}

void PanelView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // A pen one pixel wide is centred on its path. Moving the path in by half a pixel, to 0.5 and
    // 899.5 across the 900 wide panel, puts the line on whole pixels and keeps it inside the
    // widget.
    const QRectF edge = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (rounded_)
        shape.addRoundedRect(edge, 14, 14);
    else
        shape.addRect(edge);
    // Filled before the outline is drawn, or the fill would cover the inner half of the border.
    painter.fillPath(shape, palette().window());
    painter.setPen(QPen(ViewStyle::separator(palette()), 1));
    painter.drawPath(shape);
}

// refresh() writes palette colours into the dot's style sheet and the hint's markup, where they
// stay as fixed values. A new palette reaches them only by rendering again.
void PanelView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refresh();
}
