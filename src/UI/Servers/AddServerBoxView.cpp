/*
 * Builds the add-server form and keeps it in step with the host and with the ssh sessions found on
 * this machine. Showing the box starts a loop: a query runs on a pool thread, its answer comes
 * back to the widget, a timer waits, and the next query starts; hiding the box ends the loop.
 * Typed addresses and suggestion clicks both end in the host's submitAddress, while the host's
 * signals bring errors and list changes back into the view.
 */
#include "UI/Servers/AddServerBoxView.h"

#include "App/ServerViewsHost.h"
#include "Core/WaitPool.h"
#include "Core/WhenFinished.h"
#include "UI/Servers/AddServerBoxModel.h"
#include "UI/Common/FlowLayout.h"
#include "UI/Common/SymbolIcon.h"
#include "UI/Common/ViewStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

AddServerBoxView::AddServerBoxView(ServerViewsHost& host, bool autoFocus, QWidget* parent)
    : QWidget(parent), host_(host), autoFocus_(autoFocus)
{
    // The host's reader is the default source; setSessionSource can replace it, best before the
    // box is first shown, as showing starts a query at once.
    source_ = host_.sessionReader();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    input_ = new QLineEdit(this);
    input_->setObjectName(QStringLiteral("address"));
    input_->setPlaceholderText(AddServerBoxModel::placeholder());
    input_->setClearButtonEnabled(true);
    connect_ = new QPushButton(AddServerBoxModel::connectText(), this);
    connect_->setObjectName(QStringLiteral("connect"));
    // Inside a dialog a push button is auto-default unless told otherwise, and could then be
    // pressed by a Return meant for another control.
    connect_->setAutoDefault(false);
    // The field starts empty and textChanged fires only on a change, so the disabled state has to
    // be set by hand here.
    connect_->setEnabled(false);
    row->addWidget(input_, 1);
    row->addWidget(connect_);
    column->addLayout(row);

    auto* lineRow = new QHBoxLayout;
    lineRow->setSpacing(4);
    lineIcon_ = new QLabel(this);
    lineIcon_->hide();
    line_ = ViewStyle::plainLabel(this);
    line_->setObjectName(QStringLiteral("line"));
    line_->setFont(ViewStyle::caption(font()));
    line_->setWordWrap(true);
    lineRow->addWidget(lineIcon_, 0, Qt::AlignTop);
    lineRow->addWidget(line_, 1);
    column->addLayout(lineRow);

    suggestionRow_ = new QWidget(this);
    suggestionRow_->setObjectName(QStringLiteral("suggestions"));
    suggestionLayout_ = new FlowLayout(suggestionRow_, 8, 6);
    auto* label = new QWidget(suggestionRow_);
    auto* labelRow = new QHBoxLayout(label);
    labelRow->setContentsMargins(0, 0, 0, 0);
    labelRow->setSpacing(4);
    sessionsIcon_ = new QLabel(label);
    sessionsLabel_ = ViewStyle::plainLabel(label, AddServerBoxModel::sessionsLabel());
    sessionsLabel_->setFont(ViewStyle::caption(font()));
    labelRow->addWidget(sessionsIcon_);
    labelRow->addWidget(sessionsLabel_);
    suggestionLayout_->addWidget(label);
    suggestionRow_->hide();
    column->addWidget(suggestionRow_);

    // The filter sees Return before the line edit does, which is what lets eventFilter keep it
    // from the dialog.
    input_->installEventFilter(this);
    // Any edit drops the previous error, since it spoke of text that is no longer there. Clearing
    // the field after a successful submit passes through here too and disables the button again.
    connect(input_, &QLineEdit::textChanged, this, [this](const QString& text) {
        connect_->setEnabled(AddServerBoxModel::canConnect(text));
        host_.clearInputError();
    });
    connect(connect_, &QPushButton::clicked, this, &AddServerBoxView::connectInput);
    connect(&host_, &ServerViewsHost::inputErrorChanged, this, &AddServerBoxView::refreshLine);
    connect(&host_, &ServerViewsHost::serversChanged, this, &AddServerBoxView::refreshSuggestions);

    applyColours();
    refreshLine();
}

AddServerBoxView::~AddServerBoxView() = default;

void AddServerBoxView::setSessionSource(SessionSource source)
{
    // A query already under way runs on its own copy of the former source, so the new one counts
    // from the next poll.
    source_ = std::move(source);
}

QList<QToolButton*> AddServerBoxView::suggestionButtons() const
{
    return buttons_;
}

void AddServerBoxView::connectInput()
{
    // Return arrives here even while the button is disabled, so the check is made again. The field
    // is emptied only when the host accepts the address; refused text stays for correcting.
    if (!AddServerBoxModel::canConnect(input_->text()))
        return;
    // The text goes as typed; the address reader trims it.
    if (host_.submitAddress(input_->text()))
        input_->clear();
}

bool AddServerBoxView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == input_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            connectInput();
            // Reporting the key as handled ends its delivery. This holds for blank input as well,
            // where connectInput does nothing, so Return in an empty field does not press a
            // dialog's default button.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AddServerBoxView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (autoFocus_)
        input_->setFocus();
    // A window can get a further show event without a hide event that stopped the loop; the flag
    // prevents a second loop beside the first.
    if (!polling_) {
        polling_ = true;
        // Showing, hiding and showing again gives rounds 1, 2 and 3. An answer from round 1 that
        // arrives during round 3 finds polling_ true, and only the number tells that it belongs to
        // an ended loop.
        ++round_;
        poll();
    }
}

void AddServerBoxView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A query under way still stores its answer; the loop ends at its next check.
    polling_ = false;
    ++round_;
}

void AddServerBoxView::poll()
{
    // A box closed meanwhile is simply not told.
    whenFinished(QtConcurrent::run(WaitPool::instance(), source_), this,
                 [this, round = round_](const QList<SSHSession>& sessions) { answered(round, sessions); });
}

void AddServerBoxView::answered(quint64 round, const QList<SSHSession>& sessions)
{
    // The answer is stored whatever its round, because the sessions are still news. The lists are
    // compared in order, so the same sessions in another order count as a change here.
    if (sessions != sessions_) {
        sessions_ = sessions;
        refreshSuggestions();
    }
    if (round != round_ || !polling_)
        return;
    // The wait starts after the answer, so a slow query delays the next one instead of overlapping
    // it. Round and flag are tested again when the timer fires, as the box may have been hidden
    // during the wait.
    QTimer::singleShot(pollIntervalMs_, this, [this, round] {
        if (round == round_ && polling_)
            poll();
    });
}

void AddServerBoxView::refreshLine()
{
    const AddServerBoxModel::Line line = AddServerBoxModel::line(host_.inputError());
    line_->setText(line.text);
    lineIcon_->setVisible(line.error);
    applyColours();
}

void AddServerBoxView::refreshSuggestions()
{
    const QList<SSHSession> offered = AddServerBoxModel::suggestions(sessions_, host_.servers());
    // isVisibleTo(this) asks whether the row would show if the box did, so the test also works
    // while the box itself is hidden. Skipping an unchanged list keeps the buttons, and a press in
    // progress on one of them, intact.
    if (offered == shown_ && (suggestionRow_->isVisibleTo(this) == !offered.isEmpty()))
        return;
    shown_ = offered;
    for (QToolButton* button : std::as_const(buttons_)) {
        // It may be the one being clicked: gone from the row now, deleted later.
        suggestionLayout_->removeWidget(button);
        button->hide();
        button->setParent(nullptr);
        button->deleteLater();
    }
    buttons_.clear();
    const QColor accent = ViewStyle::accent(palette());
    // Each arg() fills the lowest-numbered marker left, at every place it occurs. One call each
    // for red, green and blue therefore serves all three rules, which differ in opacity: 0.12 at
    // rest, 0.2 hovered, 0.3 pressed.
    const QString style =
        QStringLiteral("QToolButton { color: %1; background: rgba(%2, %3, %4, 0.12); border: none;"
                       " border-radius: 10px; padding: 3px 8px; }"
                       "QToolButton:hover { background: rgba(%2, %3, %4, 0.2); }"
                       "QToolButton:pressed { background: rgba(%2, %3, %4, 0.3); }")
            .arg(accent.name())
            .arg(accent.red())
            .arg(accent.green())
            .arg(accent.blue());
    for (const SSHSession& session : offered) {
        auto* button = new QToolButton(suggestionRow_);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        const int iconSize = QFontMetrics(ViewStyle::caption(font())).height() - 4;
        button->setIcon(SymbolIcon::icon(SymbolIcon::Symbol::plusCircleFill, accent, iconSize));
        button->setIconSize(QSize(iconSize, iconSize));
        button->setText(session.address());
        button->setFont(ViewStyle::caption(font()));
        button->setToolTip(ViewStyle::plainToolTip(AddServerBoxModel::suggestionToolTip(session)));
        button->setStyleSheet(style);
        button->setCursor(Qt::PointingHandCursor);
        // The click handler holds its own copy of the address, as the session lists may be
        // replaced before the click.
        const QString address = session.address();
        connect(button, &QToolButton::clicked, this, [this, address] { host_.submitAddress(address); });
        suggestionLayout_->addWidget(button);
        buttons_.append(button);
    }
    suggestionRow_->setVisible(!offered.isEmpty());
}

void AddServerBoxView::applyColours()
{
    const QPalette& p = palette();
    // The error is read from the host each time, so a palette change in the middle of an error
    // keeps the line red.
    const bool error = host_.inputError().has_value();
    const QColor red = ViewStyle::toneTextColor(StatusTone::failed, p);
    ViewStyle::setTextColor(line_, error ? red : ViewStyle::secondaryText(p));
    const int iconSize = line_->fontMetrics().height() - 2;
    lineIcon_->setPixmap(SymbolIcon::pixmap(SymbolIcon::Symbol::exclamationCircle, red, iconSize, devicePixelRatioF()));
    lineIcon_->setContentsMargins(0, 1, 0, 0);
    const QColor secondary = ViewStyle::secondaryText(p);
    ViewStyle::setTextColor(sessionsLabel_, secondary);
    sessionsIcon_->setPixmap(SymbolIcon::pixmap(SymbolIcon::Symbol::terminal, secondary,
                                                sessionsLabel_->fontMetrics().height() - 2, devicePixelRatioF()));
}

void AddServerBoxView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // line_ is null until the constructor has made the label; a palette change before that needs
    // no work, since the constructor applies the colours at its end.
    if (event->type() == QEvent::PaletteChange && line_) {
        applyColours();
        // Forgetting the shown list gets past the early return in refreshSuggestions, so existing
        // buttons are rebuilt with the new accent colour. With nothing offered there is still
        // nothing to rebuild.
        shown_.clear();
        refreshSuggestions();
    }
}
