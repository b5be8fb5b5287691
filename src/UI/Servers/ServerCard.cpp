/*
 * Draws one server's card and turns clicks on it into calls to the host. The constructor builds
 * the widgets once. After that, setState stores the host's latest record and status, and apply
 * derives a ServerCardModel from them and copies it into the widgets, leaving what is being typed
 * alone. While a connection is under way, the shared second ticker rewrites just the status line
 * between two setState calls. Actions change nothing in server_ or status_ themselves; their
 * outcome shows once the host calls setState again.
 */
#include "UI/Servers/ServerCard.h"

#include "Core/Clock.h"
#include "UI/Servers/ServerAdvancedSheet.h"
#include "UI/Common/SecondTicker.h"
#include "UI/Common/StatusDot.h"
#include "UI/Common/SymbolIcon.h"
#include "UI/Common/ViewStyle.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Pixels between the card's edge and its contents, the same on all four sides.
constexpr int margin = 12;
constexpr qreal cornerRadius = 10;

// A line of ours wraps only between its " · " parts, never inside "今天 3 张" or "65 秒". A
// message from a server wraps as it comes.
QString shownLine(const ServerCardModel::Line& line)
{
    // The failed tone marks both a refused connection and a failed upload, so either text stays
    // untouched, even if it happens to contain " · ".
    if (line.tone == StatusTone::failed)
        return line.text;
    QStringList parts = line.text.split(QStringLiteral(" · "));
    for (QString& part : parts) {
        // No-break spaces, and word joiners between the characters: Chinese text may break
        // between any two of its characters otherwise.
        QString kept;
        // "3 张" becomes 3, joiner, no-break space, joiner, 张. No joiner goes before a low
        // surrogate, since that would tear a two-unit character apart. The label's text therefore
        // differs from the model's line and should not be compared with it.
        for (qsizetype i = 0; i < part.size(); ++i) {
            const QChar c = part.at(i);
            if (i > 0 && !c.isLowSurrogate())
                kept += QChar(0x2060);
            kept += c == u' ' ? QChar(0x00A0) : c;
        }
        part = kept;
    }
    // The separators are put back with their ordinary spaces, which are the places left for a line
    // break.
    return parts.join(QStringLiteral(" · "));
}

} // namespace

// build must come first, because setState writes into the widgets it makes. Until the host reports
// a status, the card shows the unknown one, with no highlight and a count of zero.
ServerCard::ServerCard(ServerViewsHost& host, const Clock& clock, const Server& server, QWidget* parent)
    : QFrame(parent), host_(host), server_(server), clock_(clock)
{
    build();
    connect(&SecondTicker::shared(), &SecondTicker::tick, this, &ServerCard::refreshStatusLine);
    setState(server, Status::unknown(), false, 0);
}

void ServerCard::build()
{
    // paintEvent fills the rounded background itself, so the style sheet machinery is not asked
    // for one.
    setAttribute(Qt::WA_StyledBackground, false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(10);

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    dot_ = new StatusDot(this);
    dot_->setObjectName(QStringLiteral("statusDot"));
    dotBox_ = new QVBoxLayout;
    dotBox_->addWidget(dot_);
    // The stretch keeps the dot at the top when the status line wraps and the card grows;
    // applyColours later sets this box's top margin.
    dotBox_->addStretch(1);
    top->addLayout(dotBox_);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    name_ = ViewStyle::plainLabel(this);
    name_->setObjectName(QStringLiteral("name"));
    name_->setFont(ViewStyle::semibold(font()));
    port_ = ViewStyle::plainLabel(this);
    port_->setObjectName(QStringLiteral("port"));
    hostname_ = ViewStyle::plainLabel(this);
    hostname_->setObjectName(QStringLiteral("hostname"));
    hostname_->setFont(ViewStyle::caption(font()));
    titleRow->addWidget(name_);
    titleRow->addWidget(port_);
    titleRow->addWidget(hostname_);
    titleRow->addStretch(1);
    texts->addLayout(titleRow);
    statusLine_ = ViewStyle::plainLabel(this);
    statusLine_->setObjectName(QStringLiteral("statusLine"));
    statusLine_->setFont(ViewStyle::caption(font()));
    statusLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Every line may wrap, so a long host or a narrow panel never pushes the card wider.
    statusLine_->setWordWrap(true);
    texts->addWidget(statusLine_);
    texts->addStretch(1);
    top->addLayout(texts, 1);
    top->addSpacing(8 - top->spacing() > 0 ? 8 - top->spacing() : 0);

    syncColumn_ = new QWidget(this);
    auto* sync = new QVBoxLayout(syncColumn_);
    sync->setContentsMargins(0, 0, 0, 0);
    sync->setSpacing(2);
    sync_ = new QCheckBox(syncColumn_);
    sync_->setObjectName(QStringLiteral("sync"));
    sync_->setAccessibleName(QStringLiteral("同步"));
    syncCaption_ = ViewStyle::plainLabel(syncColumn_);
    syncCaption_->setFont(ViewStyle::caption2(font()));
    sync->addWidget(sync_, 0, Qt::AlignRight);
    sync->addWidget(syncCaption_, 0, Qt::AlignRight);
    top->addWidget(syncColumn_, 0, Qt::AlignTop);

    menuButton_ = new QToolButton(this);
    menuButton_->setObjectName(QStringLiteral("actions"));
    menuButton_->setAutoRaise(true);
    // A plain click opens the menu at once; the button has no action of its own.
    menuButton_->setPopupMode(QToolButton::InstantPopup);
    menuButton_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    menuButton_->setAccessibleName(QStringLiteral("操作"));
    menuButton_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    menuButton_->setFixedWidth(26);
    // setMenu does not take ownership, so the button is made the menu's parent here and deletes
    // it.
    menu_ = new QMenu(menuButton_);
    menu_->setObjectName(QStringLiteral("actionsMenu"));
    menu_->addAction(ServerCardModel::reconnectText(), this, &ServerCard::reconnect);
    // The lambdas read server_ when the entry is chosen, not now, so they act on the record from
    // the latest setState.
    fillAction_ = menu_->addAction(ServerCardModel::fillTodayText(), this, [this] { host_.fillServer(server_); });
    menu_->addAction(ServerCardModel::reinitializeText(), this, [this] { host_.reinitialize(server_.id); });
    menu_->addAction(ServerCardModel::advancedText(), this, &ServerCard::openAdvanced);
    menu_->addSeparator();
    const QIcon removeIcon = QIcon::fromTheme(QStringLiteral("edit-delete"));
    menu_->addAction(removeIcon, ServerCardModel::removeText(), this, [this] { remove(false); });
    menu_->addAction(removeIcon, ServerCardModel::removeAndPurgeText(), this, [this] { remove(true); });
    menuButton_->setMenu(menu_);
    top->addWidget(menuButton_, 0, Qt::AlignTop);
    column->addLayout(top);

    form_ = new QWidget(this);
    auto* formColumn = new QVBoxLayout(form_);
    formColumn->setContentsMargins(22, 0, 0, 0);
    formColumn->setSpacing(6);
    auto* formRow = new QHBoxLayout;
    formRow->setSpacing(8);
    user_ = new QLineEdit(form_);
    user_->setObjectName(QStringLiteral("formUser"));
    user_->setPlaceholderText(QStringLiteral("用户名"));
    user_->setFixedWidth(120);
    password_ = new QLineEdit(form_);
    password_->setObjectName(QStringLiteral("formPassword"));
    password_->setEchoMode(QLineEdit::Password);
    // Asks input methods not to remember, predict or capitalise what is typed here.
    password_->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhHiddenText | Qt::ImhNoPredictiveText
                                   | Qt::ImhNoAutoUppercase);
    password_->setPlaceholderText(QStringLiteral("密码（用钥匙登录的可不填）"));
    login_ = new QPushButton(QStringLiteral("登录"), form_);
    login_->setObjectName(QStringLiteral("login"));
    // Inside a dialog a push button is auto-default, and Return could then press it; switched off
    // here and on the retry button.
    login_->setAutoDefault(false);
    // Matches the empty name field. The textChanged connection below takes over from the first
    // edit, including the one apply makes when it fills in the stored name.
    login_->setEnabled(false);
    // As wide as its word needs, leaving the room to the password field and its hint.
    login_->setFixedWidth(std::max(56, login_->fontMetrics().horizontalAdvance(login_->text()) + 28));
    // Shows the whole hint where the field is too narrow for it.
    password_->setToolTip(ViewStyle::plainToolTip(password_->placeholderText()));
    formRow->addWidget(user_);
    formRow->addWidget(password_, 1);
    formRow->addWidget(login_);
    formColumn->addLayout(formRow);
    formNote_ = ViewStyle::plainLabel(form_);
    formNote_->setObjectName(QStringLiteral("formNote"));
    formNote_->setFont(ViewStyle::caption(font()));
    formNote_->setWordWrap(true);
    formNote_->hide();
    formColumn->addWidget(formNote_);
    column->addWidget(form_);
    // Return in the form does nothing; only "登录" submits.
    user_->installEventFilter(this);
    password_->installEventFilter(this);

    // The form and this row share the place under the status line; the model's single secondRow
    // value lets apply show one of them or neither.
    retryRow_ = new QWidget(this);
    auto* retryLayout = new QHBoxLayout(retryRow_);
    retryLayout->setContentsMargins(0, 0, 0, 0);
    retry_ = new QPushButton(QStringLiteral("重试"), retryRow_);
    retry_->setObjectName(QStringLiteral("retry"));
    retry_->setAutoDefault(false);
    ViewStyle::makeSmall(retry_);
    retryLayout->addWidget(retry_);
    retryLayout->addStretch(1);
    column->addWidget(retryRow_);

    connect(user_, &QLineEdit::textChanged, this,
            [this](const QString& text) { login_->setEnabled(ServerCardModel::loginEnabled(text)); });
    connect(login_, &QPushButton::clicked, this, &ServerCard::submitCredentials);
    connect(retry_, &QPushButton::clicked, this, &ServerCard::reconnect);
    // clicked comes from the user alone, while toggled would also fire on apply's setChecked and
    // send the host's own value back to it as a new request.
    connect(sync_, &QCheckBox::clicked, this, [this](bool on) { host_.setServerEnabled(server_.id, on); });

    applyColours();
    // Set last: from here on changeEvent may call applyColours, which uses nearly all the widgets
    // made above.
    built_ = true;
}

// Takes a full snapshot and redraws from it without comparing it to the previous one, so repeating
// a call with the same values is harmless.
void ServerCard::setState(const Server& server, const Status& status, bool highlighted, int doneToday)
{
    server_ = server;
    status_ = status;
    highlighted_ = highlighted;
    doneToday_ = doneToday;
    apply();
}

// Recomputes the whole model at the current clock reading and pushes it to the widgets. It must
// not write to the password field or the form's note, as it runs on every refresh.
void ServerCard::apply()
{
    model_ = ServerCardModel::make(server_, status_, highlighted_, doneToday_, clock_.elapsedMs());

    name_->setText(model_.title.name);
    // A missing port or host name hides its label, so the title row leaves no gap for it.
    port_->setText(model_.title.port.value_or(QString()));
    port_->setVisible(model_.title.port.has_value());
    hostname_->setText(model_.title.hostname.value_or(QString()));
    hostname_->setVisible(model_.title.hostname.has_value());

    statusLine_->setText(shownLine(model_.statusLine));
    // The card asks for ticks only while its line counts seconds and lets go as soon as another
    // status arrives.
    if (model_.statusLine.ticking)
        SecondTicker::shared().hold(this);
    else
        SecondTicker::shared().release(this);

    dot_->setDot(model_.dot);

    syncColumn_->setVisible(model_.showSync);
    sync_->setChecked(model_.syncOn);
    syncCaption_->setText(model_.syncCaption);

    fillAction_->setEnabled(model_.menu.fillToday);

    const bool showForm = model_.secondRow == ServerCardModel::SecondRow::loginForm;
    // The stored login name fills an empty field each time the form comes up; a typed one stays.
    if (showForm && !formShown_ && user_->text().isEmpty())
        user_->setText(server_.user.value_or(QString()));
    formShown_ = showForm;
    form_->setVisible(showForm);
    retryRow_->setVisible(model_.secondRow == ServerCardModel::SecondRow::retry);

    // The status line's colour follows the tone, which may just have changed; update then repaints
    // the border, which paintEvent takes from model_.
    applyColours();
    update();
}

// Runs on every tick of the shared ticker, for idle cards too, hence the early return. Status and
// count are unchanged between ticks, so the tone stays the same and only the text needs replacing,
// not a full apply.
void ServerCard::refreshStatusLine()
{
    if (!model_.statusLine.ticking)
        return;
    const ServerCardModel::Line line = ServerCardModel::lineFor(server_, status_, doneToday_, clock_.elapsedMs());
    model_.statusLine = line;
    statusLine_->setText(shownLine(line));
}

// Called at the end of build, on each apply and on a palette change. These colours are computed
// from the palette and set explicitly, so they don't follow a switch between light and dark by
// themselves.
void ServerCard::applyColours()
{
    const QPalette& p = palette();
    // The dot's centre on the middle of the title's first line.
    const int titleLine = QFontMetrics(name_->font()).height();
    dotBox_->setContentsMargins(0, std::max(0, (titleLine - dot_->sizeHint().height()) / 2), 0, 0);
    ViewStyle::setTextColor(port_, ViewStyle::secondaryText(p));
    ViewStyle::setTextColor(hostname_, ViewStyle::secondaryText(p));
    ViewStyle::setTextColor(statusLine_, ViewStyle::toneTextColor(model_.statusLine.tone, p));
    ViewStyle::setTextColor(syncCaption_, ViewStyle::secondaryText(p));
    ViewStyle::setTextColor(formNote_, ViewStyle::orangeText(p));
    // The icon is made in a fixed colour, so it has to be made anew for each palette.
    menuButton_->setIcon(SymbolIcon::icon(SymbolIcon::Symbol::ellipsisCircle, ViewStyle::secondaryText(p), 18));
    menuButton_->setIconSize(QSize(18, 18));
}

void ServerCard::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    // Such an event can arrive while build is still running, when some widget pointers are null;
    // built_ keeps it out until then.
    if (event->type() == QEvent::PaletteChange && built_)
        applyColours();
}

void ServerCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal width = model_.border.width;
    // A pen draws half its width on either side of the path. Insetting by half, 0.75 for a 1.5
    // border, keeps the outer half from being clipped at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    QPainterPath path;
    path.addRoundedRect(box, cornerRadius, cornerRadius);
    painter.fillPath(path, ViewStyle::cardFill(palette()));
    // An unknown status gets the neutral separator colour with its own alpha; the model's opacity
    // applies to the other tones only.
    QColor border = model_.border.tone == StatusTone::unknown ? ViewStyle::separator(palette())
                                                              : ViewStyle::toneColor(model_.border.tone, palette());
    if (model_.border.tone != StatusTone::unknown)
        border.setAlphaF(float(model_.border.opacity));
    painter.setPen(QPen(border, width));
    painter.drawPath(path);
}

// Returning true swallows the key press, so neither the field nor a surrounding dialog sees Return
// or the keypad's Enter. Other keys and events pass on as usual.
bool ServerCard::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == user_ || watched == password_) && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            return true;
    }
    return QFrame::eventFilter(watched, event);
}

// Uses the stored login name and ignores what is typed in the form; no password is passed.
void ServerCard::reconnect()
{
    host_.connectServer(server_.id, server_.user);
}

// Checks the name again even though the button is disabled for a blank one, because a name that
// isn't blank can still be invalid and this method is public.
void ServerCard::submitCredentials()
{
    const ServerCardModel::Submit submit = ServerCardModel::submitCredentials(user_->text());
    // Set on every attempt, so a valid name also clears the complaint left by an earlier one.
    formNote_->setText(submit.note);
    formNote_->setVisible(!submit.note.isEmpty());
    // The password stays in its field here, so the user only has to correct the name.
    if (!submit.user)
        return;
    // Stays default-constructed when nothing was typed, as for a login by key.
    PasswordLogin::Secret password;
    if (!password_->text().isEmpty()) {
        QString typed = password_->text();
        // Emptied before the host sees the password; the buffer is its only copy.
        password_->setText(QString());
        password = PasswordLogin::Secret(std::move(typed));
    }
    host_.connectServer(server_.id, *submit.user, std::move(password));
}

void ServerCard::remove(bool purge)
{
    // The server leaves the list, and this card is on its way out, before the call returns: the
    // host settles what the removal comes to.
    const QUuid id = server_.id;
    // Nothing may touch the card's members after this call; the id was copied above so that it
    // doesn't depend on server_ staying alive.
    host_.remove(id, purge);
}

void ServerCard::openAdvanced()
{
    // advanced_ is a QPointer and becomes null when the sheet deletes itself, so a second request
    // does nothing while one is open and a later one makes a new sheet.
    if (advanced_)
        return;
    // The parent is the window, not the card, so the sheet doesn't go away with the card if the
    // server is removed.
    advanced_ = new ServerAdvancedSheet(host_, server_.id, window());
    advanced_->setObjectName(QStringLiteral("advancedSheet"));
    advanced_->open();
}
