/*
 * Builds the prompt's widgets once and refreshes them from a model value whenever one is set.
 * Bound to an updater, a phase change becomes a fresh model that goes through setModel(), while
 * clicks and Return travel the other way as signals. Only the note rows are rebuilt later on, and
 * their container moves between the box's own layout and a scroll area as the model asks.
 */
#include "UI/Update/UpdatePromptView.h"

#include "Updates/Updater.h"
#include "UI/Common/SymbolIcons.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QKeyEvent>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Full width with the margins included. build() fixes the widget at it and sizeHint() measures at
// it, so the two must use the same value.
constexpr int viewWidth = 440;
constexpr int margin = 20;

// The fixed plain format keeps release notes and failure messages from being read as markup.
QLabel* plainLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The accent-coloured dot in front of a note.
QPixmap noteDot(const QColor& colour)
{
    QPixmap dot(5, 5);
    // A new pixmap holds undefined pixels; without this fill the corners around the dot could show
    // them.
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(0, 0, 5, 5));
    return dot;
}

} // namespace

// Starts from the idle phase, so the labels are filled and the notes and the failure row are
// hidden even when no updater is bound.
UpdatePromptView::UpdatePromptView(QWidget* parent) : QWidget(parent)
{
    build();
    setModel(UpdatePromptModel::forPhase(UpdatePhase::idle()));
}

// The delegated constructor runs first, so the widgets exist before refresh() writes to them. The
// updater must not be null. It is borrowed: its connection ends when either object is destroyed,
// so the captured pointers are not used after that.
UpdatePromptView::UpdatePromptView(Updater* updater, QWidget* parent) : UpdatePromptView(parent)
{
    const auto refresh = [this, updater] { setModel(UpdatePromptModel::forPhase(updater->phase())); };
    connect(updater, &Updater::phaseChanged, this, refresh);
    connect(this, &UpdatePromptView::laterRequested, updater, &Updater::later);
    connect(this, &UpdatePromptView::installRequested, updater, &Updater::installNow);
    // Picks up a phase that was reached before the connection was made.
    refresh();
}

// Has to run before setModel(), which uses the widget pointers assigned here without checking
// them.
void UpdatePromptView::build()
{
    setFixedWidth(viewWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* icon = new QLabel(this);
    // The program's icon; without one its paperclip mark, never a small stock glyph.
    const QIcon appIcon = QApplication::windowIcon();
    icon->setPixmap(appIcon.isNull() ? SymbolIcons::appMark(48, devicePixelRatioF()) : appIcon.pixmap(48, 48));
    icon->setFixedSize(48, 48);
    header->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    title_ = plainLabel(this);
    QFont headline = title_->font();
    headline.setBold(true);
    headline.setPointSizeF(headline.pointSizeF() * 1.1);
    title_->setFont(headline);
    title_->setWordWrap(true);
    explanation_ = plainLabel(this);
    explanation_->setWordWrap(true);
    explanation_->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(title_);
    texts->addWidget(explanation_);
    header->addLayout(texts, 1);
    column->addLayout(header);

    notesBox_ = new QFrame(this);
    // The style sheet selects by this name. Labels are QFrames too, so a bare QFrame rule would
    // also paint the heading and the notes inside the box.
    notesBox_->setObjectName(QStringLiteral("updateNotes"));
    // The text colour at 4.5 % opacity darkens a light window a little and lightens a dark one.
    const QColor text = palette().color(QPalette::WindowText);
    notesBox_->setStyleSheet(QStringLiteral("QFrame#updateNotes { background: rgba(%1, %2, %3, 0.045); border-radius: 9px; }")
                                 .arg(text.red())
                                 .arg(text.green())
                                 .arg(text.blue()));
    notesBoxLayout_ = new QVBoxLayout(notesBox_);
    auto* box = notesBoxLayout_;
    box->setContentsMargins(12, 12, 12, 12);
    box->setSpacing(6);
    notesHeading_ = plainLabel(notesBox_);
    QFont semibold = notesHeading_->font();
    semibold.setWeight(QFont::DemiBold);
    notesHeading_->setFont(semibold);
    box->addWidget(notesHeading_);
    // Has no parent yet because it changes hands: the box layout adopts it below, and fillNotes()
    // may pass it to the scroll area.
    notesList_ = new QWidget;
    notesLayout_ = new QVBoxLayout(notesList_);
    notesLayout_->setContentsMargins(0, 0, 0, 0);
    notesLayout_->setSpacing(4);
    notesScroll_ = new QScrollArea(notesBox_);
    notesScroll_->setFrameShape(QFrame::NoFrame);
    // The list follows the viewport's width, so long notes wrap instead of running past an edge
    // that has no scroll bar.
    notesScroll_->setWidgetResizable(true);
    notesScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    notesScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    notesScroll_->setFixedHeight(UpdatePromptModel::notesHeight);
    notesScroll_->viewport()->setAutoFillBackground(false);
    // Begins hidden with the list directly in the box, which matches the model's default of
    // notesScroll being false.
    notesScroll_->hide();
    box->addWidget(notesScroll_);
    box->addWidget(notesList_);
    column->addWidget(notesBox_);

    failureRow_ = new QWidget(this);
    auto* failureLayout = new QHBoxLayout(failureRow_);
    failureLayout->setContentsMargins(0, 0, 0, 0);
    auto* warning = new QLabel(failureRow_);
    warning->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16));
    failureLayout->addWidget(warning, 0, Qt::AlignTop);
    failure_ = plainLabel(failureRow_);
    failure_->setWordWrap(true);
    QPalette orange = failure_->palette();
    orange.setColor(QPalette::WindowText, QColor(0xff, 0x95, 0x00));
    failure_->setPalette(orange);
    failureLayout->addWidget(failure_, 1);
    column->addWidget(failureRow_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    later_ = new QPushButton(this);
    install_ = new QPushButton(this);
    // Qt lets a default button answer Return only inside a QDialog; elsewhere keyPressEvent() does
    // that work.
    install_->setDefault(true);
    buttons->addWidget(later_);
    buttons->addWidget(install_);
    column->addLayout(buttons);

    connect(later_, &QPushButton::clicked, this, &UpdatePromptView::laterRequested);
    connect(install_, &QPushButton::clicked, this, &UpdatePromptView::installRequested);
}

void UpdatePromptView::keyPressEvent(QKeyEvent* event)
{
    // Return presses "立即更新" wherever the focus is; there is no key for "稍后".
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        // The event stays accepted, so no parent handles the same key press again.
        Q_EMIT installRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

void UpdatePromptView::setModel(const UpdatePromptModel& model)
{
    // Compared before model_ is overwritten. A change of notesScroll counts as well, since
    // fillNotes() also moves the list in or out of the scroll area.
    const bool notesChanged = model.notes != model_.notes || model.notesScroll != model_.notesScroll;
    model_ = model;
    setWindowTitle(model.windowTitle);
    title_->setText(model.title);
    explanation_->setText(model.explanation);
    notesHeading_->setText(model.notesHeading);
    if (notesChanged || notesLayout_->count() == 0)
        fillNotes();
    notesBox_->setVisible(model.showNotes);
    failureRow_->setVisible(model.failure.has_value());
    failure_->setText(model.failure.value_or(QString()));
    later_->setText(model.laterLabel);
    install_->setText(model.installLabel);
    // The wrapped texts and the visible rows decide the height, so the surrounding layout is told
    // to ask sizeHint() again.
    updateGeometry();
}

QSize UpdatePromptView::sizeHint() const
{
    // The texts wrap at the fixed width: the height is what they need there.
    QLayout* column = layout();
    // The layout takes off its own margins: 440 - 2 * 20 leaves 400 for a row, and beside the 48
    // pixel icon and its gap of 12 the title wraps at 340.
    const int height = column->hasHeightForWidth() ? column->totalHeightForWidth(viewWidth) : column->totalSizeHint().height();
    return QSize(viewWidth, height);
}

// Reads the notes from model_, so setModel() must have stored the new model before calling this.
void UpdatePromptView::fillNotes()
{
    // takeAt() only detaches an item. The row would remain a child of the list and stay on screen,
    // so the widget and its item are both deleted; the loop ends at the null returned by an empty
    // layout.
    while (QLayoutItem* item = notesLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QPixmap dot = noteDot(palette().color(QPalette::Highlight));
    for (const QString& note : model_.notes) {
        auto* row = new QWidget(notesList_);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        auto* bullet = new QLabel(row);
        bullet->setPixmap(dot);
        // Beside the first line of the note, whatever its length.
        bullet->setContentsMargins(0, row->fontMetrics().ascent() / 2, 0, 0);
        layout->addWidget(bullet, 0, Qt::AlignTop);
        auto* text = plainLabel(row);
        text->setWordWrap(true);
        text->setText(note);
        layout->addWidget(text, 1);
        notesLayout_->addWidget(row);
        row->show();
    }
    // Seven notes or fewer stand in full; more scroll in the fixed box.
    if (model_.notesScroll && notesScroll_->widget() != notesList_) {
        // Taken out of the box layout first, as setWidget() makes the scroll area the owner of the
        // list.
        notesBoxLayout_->removeWidget(notesList_);
        notesScroll_->setWidget(notesList_);
        notesScroll_->show();
    } else if (!model_.notesScroll && notesScroll_->widget() == notesList_) {
        // Releases the list without deleting it; it has no parent until the box layout adopts it
        // again.
        notesScroll_->takeWidget();
        notesScroll_->hide();
        notesBoxLayout_->addWidget(notesList_);
        // A widget is hidden when its parent changes, so it has to be shown explicitly.
        notesList_->show();
    }
}
