/*
 * Lays out the attached pictures, the add tile and the latest-shot button in a row, with a caption
 * below. The setters for width, images and controls store their state and call arrange(), which
 * rebuilds both layouts from it; the button moves to a second row when the first is too narrow.
 * The strip does not change the list itself: clicks and drops leave as signals, and the owner
 * answers with setImages().
 */
#include "UI/Feedback/AttachmentStrip.h"

#include "Feedback/AttachmentQueue.h"
#include "UI/Common/AddTile.h"
#include "UI/Feedback/AttachmentTile.h"
#include "UI/Common/ViewStyle.h"

#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The gap between two pictures, and between the add tile and the button.
constexpr int gap = 8;

} // namespace

AttachmentStrip::AttachmentStrip(QWidget* parent) : QWidget(parent)
{
    setAcceptDrops(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(gap);

    rowWidget_ = new QWidget(this);
    rowWidget_->setFixedHeight(rowHeight);
    row_ = new QHBoxLayout(rowWidget_);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(0);
    column->addWidget(rowWidget_);

    add_ = new AddTile(rowWidget_);
    add_->setObjectName(QStringLiteral("addTile"));
    connect(add_, &QAbstractButton::clicked, this, &AttachmentStrip::pickRequested);

    latest_ = new QPushButton(rowWidget_);
    latest_->setObjectName(QStringLiteral("latestShot"));
    latest_->setFont(ViewStyle::caption(font()));
    latest_->setAttribute(Qt::WA_MacSmallSize);
    latest_->hide();
    connect(latest_, &QPushButton::clicked, this, &AttachmentStrip::latestShotRequested);

    wrapWidget_ = new QWidget(this);
    wrap_ = new QHBoxLayout(wrapWidget_);
    wrap_->setContentsMargins(0, 0, 0, 0);
    wrap_->setSpacing(0);
    wrapWidget_->hide();
    column->addWidget(wrapWidget_);

    caption_ = ViewStyle::plainLabel(this, {}, true);
    caption_->setFont(ViewStyle::caption(font()));
    ViewStyle::setTextColor(caption_, ViewStyle::secondaryText(palette()));
    column->addWidget(caption_);

    arrange();
}

void AttachmentStrip::setRowWidth(int width)
{
    rowWidth_ = width;
    arrange();
}

QList<AttachmentTile*> AttachmentStrip::tiles() const
{
    return tiles_;
}

// Only ids are compared, and a known id keeps its tile, so a changed image under the same id would
// not show.
void AttachmentStrip::setImages(const QList<Attachment>& images)
{
    // Typing refreshes the window at every key: an unchanged list leaves the row alone.
    if (images.size() == tiles_.size() &&
        std::equal(images.begin(), images.end(), tiles_.begin(),
                   [](const Attachment& a, const AttachmentTile* tile) { return a.id == tile->id(); }))
        return;
    QMap<QUuid, AttachmentTile*> existing;
    for (AttachmentTile* tile : tiles_)
        existing.insert(tile->id(), tile);
    QList<AttachmentTile*> ordered;
    for (const Attachment& attachment : images) {
        // take() removes each match, so what remains in `existing` afterwards are the tiles whose
        // pictures are gone.
        AttachmentTile* tile = existing.take(attachment.id);
        if (tile == nullptr) {
            tile = new AttachmentTile(attachment.id, attachment.image, rowWidget_);
            tile->setRemoveToolTip(removeToolTip_);
            connect(tile, &AttachmentTile::removeRequested, this, &AttachmentStrip::removeRequested);
        }
        ordered.append(tile);
    }
    // Deferred, because this may run inside the removeRequested signal of the very tile that goes.
    for (AttachmentTile* gone : existing)
        gone->deleteLater();
    // Deletion waits for the event loop, so the tiles are hidden now to vanish at once.
    for (AttachmentTile* gone : existing)
        gone->hide();
    tiles_ = ordered;
    arrange();
}

void AttachmentStrip::setTexts(const QString& addLabel, const QString& addToolTip, const QString& removeToolTip,
                               const QString& caption)
{
    add_->setText(addLabel);
    add_->setToolTip(addToolTip);
    // Kept for the tiles that setImages() creates later.
    removeToolTip_ = removeToolTip;
    for (AttachmentTile* tile : tiles_)
        tile->setRemoveToolTip(removeToolTip);
    caption_->setText(caption);
}

void AttachmentStrip::setControls(bool showAdd, const std::optional<QString>& latestShotLabel)
{
    const bool showLatest = showAdd && latestShotLabel.has_value();
    // Without a label the button is hidden, so its old text does not count as a change.
    const bool sameText = !latestShotLabel || latest_->text() == *latestShotLabel;
    if (showAdd == showAdd_ && showLatest == showLatest_ && sameText)
        return;
    showAdd_ = showAdd;
    showLatest_ = showLatest;
    if (latestShotLabel)
        latest_->setText(*latestShotLabel);
    arrange();
}

void AttachmentStrip::arrange()
{
    // Deleting a layout item frees only the item or spacer; the tiles and buttons live on as child
    // widgets and are added again below.
    while (QLayoutItem* item = row_->takeAt(0))
        delete item;
    while (QLayoutItem* item = wrap_->takeAt(0))
        delete item;

    int used = 0;
    for (AttachmentTile* tile : tiles_) {
        row_->addWidget(tile, 0, Qt::AlignVCenter);
        // The tile's width includes its button's overhang, which reaches into the gap.
        row_->addSpacing(gap - AttachmentTile::overhang);
        used += tile->width() + gap - AttachmentTile::overhang;
        // A child created after its parent was shown stays hidden until it is shown itself.
        tile->show();
    }
    add_->setVisible(showAdd_);
    if (showAdd_) {
        row_->addWidget(add_, 0, Qt::AlignVCenter);
        used += add_->width();
    }
    // Measured against the width from setRowWidth() and the button's size hint, so it works before
    // the strip has been laid out. With 300 used and a hint of 120, 300 + 8 + 120 = 428 wraps at a
    // row width of 420 but not at 428.
    latestWrapped_ = showLatest_ && used + gap + latest_->sizeHint().width() > rowWidth_;
    if (showLatest_ && !latestWrapped_) {
        latest_->setParent(rowWidget_);
        row_->addSpacing(gap);
        row_->addWidget(latest_, 0, Qt::AlignVCenter);
    } else if (latestWrapped_) {
        latest_->setParent(wrapWidget_);
        wrap_->addWidget(latest_, 0, Qt::AlignVCenter);
        wrap_->addStretch(1);
    }
    // Must follow the setParent() calls, since moving to a new parent hides a widget.
    latest_->setVisible(showLatest_);
    wrapWidget_->setVisible(latestWrapped_);
    row_->addStretch(1);
    // The window sizes itself from these hints at once, before any layout event runs.
    rowWidget_->updateGeometry();
    wrapWidget_->updateGeometry();
    updateGeometry();
}

void AttachmentStrip::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The caption's colour was set explicitly and would not follow the new palette by itself.
    if (event->type() == QEvent::PaletteChange)
        ViewStyle::setTextColor(caption_, ViewStyle::secondaryText(palette()));
}

void AttachmentStrip::setDropTargeted(bool on)
{
    dropTargeted_ = on;
    add_->setTargeted(on);
}

void AttachmentStrip::dragEnterEvent(QDragEnterEvent* event)
{
    if (!AttachmentQueue::accepts(*event->mimeData()))
        return event->ignore();
    event->acceptProposedAction();
    setDropTargeted(true);
}

void AttachmentStrip::dragMoveEvent(QDragMoveEvent* event)
{
    // Each move is answered on its own, so the data is tested again; the highlight stays as
    // dragEnterEvent() set it.
    if (!AttachmentQueue::accepts(*event->mimeData()))
        return event->ignore();
    event->acceptProposedAction();
}

void AttachmentStrip::dragLeaveEvent(QDragLeaveEvent* event)
{
    setDropTargeted(false);
    QWidget::dragLeaveEvent(event);
}

void AttachmentStrip::dropEvent(QDropEvent* event)
{
    // No leave event follows a drop, so the highlight has to be cleared here as well.
    setDropTargeted(false);
    // Accepted whatever is admitted afterwards.
    event->acceptProposedAction();
    // The data belongs to the drag: receivers must read it during the signal and not keep the
    // pointer.
    Q_EMIT dropped(event->mimeData());
}
