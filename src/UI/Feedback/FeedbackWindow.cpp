/*
 * Builds the feedback form once and keeps it in step with the draft. User input goes to model_,
 * queue_ or sender_; the model's changed signal then leads to refresh, which takes a snapshot,
 * derives a FeedbackViewModel, stores it in view_ and writes it to the widgets. Key handling,
 * focus and the send button's look read view_, so they match what was last shown. The height is
 * refitted after each refresh and layout request, because wrapped texts and hidden rows change it.
 * A timer turns the spinner while a send runs.
 */
#include "UI/Feedback/FeedbackWindow.h"

#include "Capture/ImageDecoder.h"
#include "Platform/AppInfo.h"
#include "WebService/MachineInfo.h"
#include "UI/Feedback/AttachmentStrip.h"
#include "UI/Feedback/FeedbackEditor.h"
#include "UI/Common/RoundedFrame.h"
#include "UI/Common/SymbolIcons.h"
#include "UI/Common/ViewStyle.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QCursor>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QMimeData>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QStyle>
#include <QVBoxLayout>

namespace {

constexpr int headerIconSize = 28;
constexpr int spinnerSize = 14;
// The send button's label is at least this wide.
constexpr int sendLabelWidth = 70;

// Builds the file dialog's name filter. With jpeg and png readable by Qt and known to
// ImageDecoder, it gives "图片 (*.jpeg *.png)".
QString imageFilter()
{
    QStringList patterns;
    // Only what an attachment is decoded from; the other formats would be dropped.
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        if (ImageDecoder::named(format))
            patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    return QStringLiteral("图片 (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

} // namespace

// queue_ and sender_ are handed model_, so model_ must stay declared before them in the class.
// facts_ is kept as a reference and read again on each refresh, so the facts must outlive the
// window.
FeedbackWindow::FeedbackWindow(const FeedbackFacts& facts, const DataLayout& layout, WebServiceSession& session,
                               const QUrl& serviceBase, const MachineInfoSource& machine, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      facts_(facts),
      queue_(model_, layout.shotsFolder()),
      sender_(model_, facts, session, serviceBase, layout.logFile()),
      version_(AppInfo::version()),
      system_(MachineInfo::system(machine)),
      machineModel_(MachineInfo::model(machine)),
      memoryBytes_(MachineInfo::memoryBytes(machine))
{
    // The widgets have to exist before the first refresh, which writes to them without null
    // checks.
    build();
    connect(&model_, &FeedbackModel::changed, this, &FeedbackWindow::refresh);
    spin_.setInterval(80);
    connect(&spin_, &QTimer::timeout, this, [this] {
        ++spinStep_;
        updateSendIcon();
    });
    refresh();
}

void FeedbackWindow::build()
{
    setFixedWidth(FeedbackViewModel::windowWidth);
    auto* column = new QVBoxLayout(this);
    // Keeps the layout from imposing its own minimum size on the window; fitHeight alone sets the
    // height.
    column->setSizeConstraint(QLayout::SetNoConstraint);
    const int m = FeedbackViewModel::margin;
    column->setContentsMargins(m, m, m, m);
    column->setSpacing(FeedbackViewModel::rowSpacing);

    // Header: the symbol beside the title and the subtitle.
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    headerIcon_ = new QLabel(this);
    headerIcon_->setFixedSize(headerIconSize, headerIconSize);
    header->addWidget(headerIcon_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    title_ = ViewStyle::plainLabel(this);
    title_->setFont(ViewStyle::title2(font()));
    subtitle_ = ViewStyle::plainLabel(this, {}, true);
    subtitle_->setFont(ViewStyle::callout(font()));
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    header->addLayout(texts, 1);
    column->addLayout(header);

    // The form.
    form_ = new QWidget(this);
    auto* form = new QVBoxLayout(form_);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(FeedbackViewModel::rowSpacing);

    auto* editorBox = new RoundedFrame(form_, 8, QPalette::Base, 0.12);
    editorBox->setFixedHeight(FeedbackViewModel::editorHeight);
    auto* editorLayout = new QVBoxLayout(editorBox);
    // With the document's own margin the text starts 8 pixels in; the scroll bar stays clear of
    // the rounded corners.
    editorLayout->setContentsMargins(4, 4, 4, 4);
    editor_ = new FeedbackEditor(queue_, editorBox);
    editor_->setObjectName(QStringLiteral("editor"));
    editor_->setFrameShape(QFrame::NoFrame);
    // Neither the viewport nor the editor paints a background, so the frame's fill and rounded
    // corners show through.
    editor_->viewport()->setAutoFillBackground(false);
    editor_->setAutoFillBackground(false);
    editor_->document()->setDocumentMargin(4);
    // Tab moves on to the next control instead of putting a tab character into the text.
    editor_->setTabChangesFocus(true);
    editorLayout->addWidget(editor_);
    form->addWidget(editorBox);
    // Typing comes back through refresh, which finds the editor and the model equal and leaves the
    // editor's text alone.
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] { model_.setText(editor_->toPlainText()); });

    strip_ = new AttachmentStrip(form_);
    strip_->setObjectName(QStringLiteral("strip"));
    // 540 less two margins of 22 leaves 496 pixels for the row.
    strip_->setRowWidth(FeedbackViewModel::windowWidth - 2 * m);
    form->addWidget(strip_);
    connect(strip_, &AttachmentStrip::pickRequested, this, &FeedbackWindow::pickFiles);
    connect(strip_, &AttachmentStrip::latestShotRequested, this, &FeedbackWindow::addLatestShot);
    connect(strip_, &AttachmentStrip::removeRequested, &model_, &FeedbackModel::remove);
    // The content is valid only during the signal, so it has to be used inside this direct call
    // and not queued for later.
    connect(strip_, &AttachmentStrip::dropped, this, [this](const QMimeData* mime) { queue_.addMime(*mime); });

    summary_ = ViewStyle::plainLabel(form_, {}, true);
    summary_->setFont(ViewStyle::caption(font()));
    form->addWidget(summary_);

    auto* logBox = new QVBoxLayout;
    logBox->setSpacing(2);
    logCheck_ = new QCheckBox(form_);
    logBox->addWidget(logCheck_);
    logNote_ = ViewStyle::plainLabel(form_, {}, true);
    logNote_->setFont(ViewStyle::caption(font()));
    // Under the checkbox's text, not under its box; a click on it toggles the box too.
    const int indent = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, logCheck_) +
                       style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, logCheck_);
    logNote_->setContentsMargins(indent, 0, 0, 0);
    // A label has no click signal; eventFilter catches the mouse release instead.
    logNote_->installEventFilter(this);
    logBox->addWidget(logNote_);
    form->addLayout(logBox);
    // clicked comes from the user or from click(), not from setChecked, so refresh can set the box
    // without writing to the model.
    connect(logCheck_, &QCheckBox::clicked, &model_, &FeedbackModel::setIncludeLog);

    errorRow_ = new QWidget(form_);
    auto* errorLayout = new QHBoxLayout(errorRow_);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorLayout->setSpacing(6);
    errorIcon_ = new QLabel(errorRow_);
    errorLayout->addWidget(errorIcon_, 0, Qt::AlignTop);
    errorText_ = ViewStyle::plainLabel(errorRow_, {}, true);
    errorText_->setFont(ViewStyle::callout(font()));
    errorText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    errorLayout->addWidget(errorText_, 1);
    form->addWidget(errorRow_);
    column->addWidget(form_);

    // The buttons sit at the trailing edge.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(this);
    send_ = new QPushButton(this);
    send_->setObjectName(QStringLiteral("send"));
    send_->setIconSize(QSize(spinnerSize, spinnerSize));
    another_ = new QPushButton(this);
    done_ = new QPushButton(this);
    for (QPushButton* button : {cancel_, send_, another_, done_}) {
        // An auto-default button is clicked by Return when it has the focus; switched off, Return
        // is left to keyPressEvent.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    column->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, &FeedbackWindow::hideWindow);
    connect(send_, &QPushButton::clicked, &sender_, &FeedbackSender::send);
    connect(another_, &QPushButton::clicked, &model_, &FeedbackModel::writeAnother);
    connect(done_, &QPushButton::clicked, this, &FeedbackWindow::hideWindow);

    applyColours();
}

// Sets the colours and button sizes that derive from the palette and style. Runs at the end of
// build and again from changeEvent; the header icon is not included, as refresh draws it.
void FeedbackWindow::applyColours()
{
    // While this is set, changeEvent ignores palette and style changes, so one caused by the
    // styling below cannot start another round.
    colouring_ = true;
    const QPalette& pal = palette();
    ViewStyle::setTextColor(subtitle_, ViewStyle::secondaryText(pal));
    ViewStyle::setTextColor(summary_, ViewStyle::secondaryText(pal));
    ViewStyle::setTextColor(logNote_, ViewStyle::secondaryText(pal));
    ViewStyle::setTextColor(errorText_, ViewStyle::red(pal));
    errorIcon_->setPixmap(SymbolIcons::exclamationCircle(14, ViewStyle::red(pal), devicePixelRatioF()));
    // Starts from the editor's own palette, so only the placeholder colour is replaced.
    QPalette editorPalette = editor_->palette();
    editorPalette.setColor(QPalette::PlaceholderText, ViewStyle::tertiary(pal));
    editor_->setPalette(editorPalette);
    const int height = cancel_->sizeHint().height();
    ViewStyle::makeProminent(send_, sendInk(), height);
    ViewStyle::makeProminent(done_, pal.color(QPalette::Disabled, QPalette::ButtonText), height);
    // As wide as a standard button at least; the send button's label (spinner and text) at
    // least 70 pixels plus its padding.
    const int standard = cancel_->sizeHint().width();
    // At least 70 + 28 = 98 pixels: with a standard width of 80 the send button gets 98 and the
    // done button 80.
    send_->setMinimumWidth(std::max(standard, sendLabelWidth + 28));
    done_->setMinimumWidth(standard);
    colouring_ = false;
}

// Collects the view model's input. The shot number comes from latestShot_, so refresh has to
// update that first; the server count is asked for afresh.
FeedbackViewModel::Snapshot FeedbackWindow::snapshot() const
{
    FeedbackViewModel::Snapshot s;
    s.text = model_.text();
    s.images = static_cast<int>(model_.images().size());
    s.sending = model_.sending();
    s.error = model_.error();
    s.sentID = model_.sentID();
    if (latestShot_)
        s.latestShot = latestShot_->n;
    s.version = version_;
    s.system = system_;
    s.model = machineModel_;
    s.memoryBytes = memoryBytes_;
    s.servers = facts_.serverCount();
    return s;
}

// Brings every widget in line with the model and the facts. It can be called at any time after
// build and repeated freely, since it compares with the previous view_ to find out what has just
// changed.
void FeedbackWindow::refresh()
{
    // Kept as a member so that snapshot and addLatestShot use the same shot.
    latestShot_ = facts_.latestShot();
    const FeedbackViewModel vm = FeedbackViewModel::from(snapshot());
    // An empty icon counts as a change too: that draws it on the first refresh, and again after
    // changeEvent has cleared it for new colours.
    const bool sentChanged = vm.sent != view_.sent || headerIcon_->pixmap().isNull();
    // Both comparisons need the old view_, so they come before it is replaced. view_ starts with
    // showForm true, so the first refresh is not taken for a return to the form.
    const bool formReturns = vm.showForm && !view_.showForm;
    view_ = vm;

    setWindowTitle(vm.windowTitle);
    if (sentChanged) {
        const QColor colour = vm.sent ? ViewStyle::green(palette()) : ViewStyle::accent(palette());
        headerIcon_->setPixmap(vm.sent ? SymbolIcons::checkmarkCircle(headerIconSize, colour, devicePixelRatioF())
                                       : SymbolIcons::feedbackBubbles(headerIconSize, colour, devicePixelRatioF()));
    }
    title_->setText(vm.title);
    subtitle_->setText(vm.subtitle);
    form_->setVisible(vm.showForm);

    // Only a reset or "再写一条" changes the text from outside; typing keeps its cursor.
    if (editor_->toPlainText() != model_.text()) {
        // With its signals blocked, the editor does not send the text just loaded back to the
        // model.
        const QSignalBlocker loading(editor_);
        editor_->setPlainText(model_.text());
    }
    editor_->setPlaceholderText(vm.placeholder);

    strip_->setTexts(vm.addLabel, vm.addToolTip, vm.removeToolTip, vm.caption);
    strip_->setImages(model_.images());
    strip_->setControls(vm.showAddControls, vm.latestShotLabel);
    // Broken only between its parts, never inside "2 台服务器" or a model name.
    summary_->setText(ViewStyle::breakOnlyAt(vm.summary, QStringLiteral(" · ")));
    logCheck_->setText(vm.logLabel);
    {
        const QSignalBlocker loading(logCheck_);
        logCheck_->setChecked(model_.includeLog());
    }
    logNote_->setText(vm.logNote);
    errorRow_->setVisible(vm.error.has_value());
    errorText_->setText(vm.error.value_or(QString()));

    cancel_->setText(vm.cancelLabel);
    send_->setText(vm.sendLabel);
    send_->setEnabled(vm.sendEnabled);
    another_->setText(vm.anotherLabel);
    done_->setText(vm.doneLabel);
    cancel_->setVisible(!vm.sent);
    send_->setVisible(!vm.sent);
    another_->setVisible(vm.sent);
    done_->setVisible(vm.sent);
    // Starting a running timer begins its interval anew, so frequent refreshes would hold the
    // spinner still; hence the check for an active one.
    if (vm.sendBusy && !spin_.isActive())
        spin_.start();
    else if (!vm.sendBusy)
        spin_.stop();
    // Reads view_.sendBusy, so it has to follow the assignment of view_ above.
    updateSendIcon();
    // Comes after all texts and visibilities are set, since both decide the height.
    fitHeight();
    // The keyboard follows the state: the editor for writing, "完成" once sent.
    if (isVisible() && formReturns)
        editor_->setFocus(Qt::OtherFocusReason);
    else if (isVisible() && sentChanged && vm.sent)
        done_->setFocus(Qt::OtherFocusReason);
}

QColor FeedbackWindow::sendInk() const
{
    // While sending, the disabled button still reads clearly: label and spinner in the
    // secondary colour instead of the faint disabled grey.
    return view_.sendBusy ? ViewStyle::secondaryText(palette()) : palette().color(QPalette::Disabled, QPalette::ButtonText);
}

// Sets the send button's icon: none when idle, the current spinner frame while sending. Called by
// refresh and by each tick of the timer.
void FeedbackWindow::updateSendIcon()
{
    // Restyles only when the busy state flips, not on each 80 ms tick; busyStyled_ remembers the
    // state last styled.
    if (view_.sendBusy != busyStyled_) {
        busyStyled_ = view_.sendBusy;
        colouring_ = true;
        ViewStyle::makeProminent(send_, sendInk(), cancel_->sizeHint().height());
        colouring_ = false;
    }
    if (!view_.sendBusy) {
        send_->setIcon(QIcon());
        return;
    }
    const QPixmap frame = SymbolIcons::spinner(spinnerSize, sendInk(), spinStep_, devicePixelRatioF());
    QIcon icon;
    icon.addPixmap(frame, QIcon::Normal);
    // The button is disabled while sending. Without a pixmap for that mode, QIcon would make a
    // greyed one from the normal frame.
    icon.addPixmap(frame, QIcon::Disabled);
    send_->setIcon(icon);
}

// Sets the window to its fixed width and the height its content needs at that width. Called from
// refresh and from event.
void FeedbackWindow::fitHeight()
{
    QLayout* column = layout();
    // Drops the cached size hints, so texts and rows changed a moment ago are measured anew.
    column->invalidate();
    const int width = FeedbackViewModel::windowWidth;
    // Wrapped labels make the height depend on the width; the plain size hint serves only if no
    // item in the layout does so.
    const int height = column->hasHeightForWidth() ? column->totalHeightForWidth(width) : column->totalSizeHint().height();
    // Resizing can bring another layout request, which leads back here; doing nothing at the right
    // size ends that circle.
    if (size() != QSize(width, height))
        setFixedSize(width, height);
}

void FeedbackWindow::showWindow()
{
    model_.reset();
    // Called directly so that the newest shot and the server count are read even if the reset had
    // no change to report. It also fits the height, which the centring below relies on.
    refresh();
    // A window already on screen stays where the user put it.
    if (!isVisible()) {
        QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        // No screen contains the cursor when it is outside all of them.
        if (screen == nullptr)
            screen = QGuiApplication::primaryScreen();
        if (screen != nullptr) {
            const QRect area = screen->availableGeometry();
            // On a free area of 1920 x 1040 at the origin the centre is (959, 519), so a 540 x 600
            // window goes to (689, 219).
            move(area.center() - QPoint(width() / 2, height() / 2));
        }
    }
    show();
    raise();
    activateWindow();
}

void FeedbackWindow::hideWindow()
{
    hide();
}

void FeedbackWindow::pickFiles()
{
    // The dialog opens on the desktop folder, or in the home folder if the desktop's path is empty
    // or not a directory.
    QString start = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (start.isEmpty() || !QFileInfo(start).isDir())
        start = QDir::homePath();
    const QStringList files = QFileDialog::getOpenFileNames(this, QStringLiteral("选图片"), start, imageFilter());
    // Cancelling the dialog gives an empty list.
    queue_.addFiles(files);
}

// Takes the copy kept by the last refresh instead of asking facts_ again, so a shot that arrived
// since then is not added under the old number.
void FeedbackWindow::addLatestShot()
{
    // The shot whose number the button shows.
    if (latestShot_)
        queue_.addShot(*latestShot_);
}

void FeedbackWindow::closeEvent(QCloseEvent* event)
{
    // Built once for the whole run: closing only hides it, the draft stays.
    event->ignore();
    hideWindow();
}

// Sees only the keys the focused child has not used up, so Return while typing stays with the
// editor.
void FeedbackWindow::keyPressEvent(QKeyEvent* event)
{
    // Enter on the number pad carries KeypadModifier and counts as unmodified.
    const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    if (event->key() == Qt::Key_Escape && plain && view_.showForm) {
        hideWindow();
        return;
    }
    // Return is "完成" once sent; in the form it never sends.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && plain && view_.sent) {
        hideWindow();
        return;
    }
    // A paste outside the editor still reaches the attachments.
    if (event->matches(QKeySequence::Paste) && view_.showForm) {
        // The clipboard may give no content at all. Content the queue does not accept is left
        // alone, and the key counts as handled either way.
        if (const QMimeData* mime = QGuiApplication::clipboard()->mimeData(); mime && AttachmentQueue::accepts(*mime))
            queue_.addMime(*mime);
        return;
    }
    QWidget::keyPressEvent(event);
}

// Puts the focus where the current state needs it. refresh moves the focus only while the window
// is visible, so a state set while it was hidden is caught up with here.
void FeedbackWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (view_.showForm)
        editor_->setFocus(Qt::ActiveWindowFocusReason);
    else
        done_->setFocus(Qt::ActiveWindowFocusReason);
}

void FeedbackWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Skips the changes that arrive while applyColours or updateSendIcon is styling.
    if (!colouring_ && (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)) {
        applyColours();
        // Emptying the icon makes refresh draw it again in the new colours, though the sent state
        // is the same.
        headerIcon_->clear();
        refresh();
    }
}

bool FeedbackWindow::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // Wrapped texts change their height with their content: the window follows.
    if (event->type() == QEvent::LayoutRequest)
        fitHeight();
    return handled;
}

bool FeedbackWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == logNote_ && event->type() == QEvent::MouseButtonRelease) {
        // click() also emits clicked, which carries the new state to the model; setChecked would
        // change only the box.
        logCheck_->click();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
