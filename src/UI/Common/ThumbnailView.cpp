/*
 * Shows one shot's picture, fetched through the cache without blocking the window. setShot() notes
 * the shot and opens a new generation; load(), called from there or from a paint, sends one
 * request per generation. The answer enters image_ only while its generation is still current, and
 * then causes the repaint that draws it.
 */
#include "UI/Common/ThumbnailView.h"

#include "Core/WhenFinished.h"
#include "UI/Common/ThumbnailCache.h"

#include <QFuture>
#include <QPainter>
#include <QPainterPath>

ThumbnailView::ThumbnailView(ThumbnailCache& cache, QWidget* parent) : QWidget(parent), cache_(cache)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void ThumbnailView::setShot(const QString& localPath, const QString& hash)
{
    // The generation_ test lets the first call through even for an empty path and hash, which
    // equal the initial members.
    if (localPath == path_ && hash == hash_ && generation_ > 0)
        return;
    path_ = localPath;
    hash_ = hash;
    ++generation_;
    // image_ is left alone, so the previous picture stays up until the new answer replaces or
    // clears it.
    asked_ = false;
    // On screen now: the paint that follows would ask a moment later.
    if (isVisible() && !visibleRegion().isEmpty())
        load();
    update();
}

void ThumbnailView::load()
{
    if (asked_)
        return;
    asked_ = true;
    const quint64 generation = generation_;
    whenFinished(cache_.request(path_, hash_), this, [this, generation](std::optional<QImage> result) {
        if (generation != generation_)
            return; // the view shows another shot by now
        image_ = result ? *result : QImage();
        update();
        Q_EMIT loaded();
    });
}

void ThumbnailView::setCorners(qreal radius, Corners which)
{
    radius_ = radius;
    corners_ = which;
    update();
}

void ThumbnailView::setGroundOpacity(qreal opacity)
{
    groundOpacity_ = opacity;
    update();
}

void ThumbnailView::paintEvent(QPaintEvent*)
{
    if (generation_ > 0)
        load();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF area = rect();
    QPainterPath shape;
    if (radius_ > 0 && corners_ == Corners::all) {
        shape.addRoundedRect(area, radius_, radius_);
    } else if (radius_ > 0) {
        // Rounded on top only: the card's text part continues below.
        shape.addRoundedRect(area.adjusted(0, 0, 0, radius_), radius_, radius_);
        // The rounded box reaches radius_ below the view: at height 100 and radius 8 its lower
        // curves span 100 to 108, and this cut drops them.
        shape = shape.intersected([&] {
            QPainterPath box;
            box.addRect(area);
            return box;
        }());
    } else {
        shape.addRect(area);
    }
    painter.setClipPath(shape);
    painter.fillRect(area, QColor(0, 0, 0, qRound(255 * groundOpacity_)));
    if (image_.isNull())
        return;
    QSizeF size = image_.deviceIndependentSize();
    // A 420 by 210 image in a 210 by 210 view becomes 210 by 105, leaving 52.5 above and below.
    size.scale(area.size(), Qt::KeepAspectRatio);
    const QRectF target(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2, size.width(),
                        size.height());
    painter.drawImage(target, image_, image_.rect());
}
