#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

class ThumbnailCache;

// A shot's image, scaled to fit with its aspect ratio kept on a dark ground. The image is asked
// of the thumbnail cache when the view comes on screen (its first paint) and again whenever the
// shown file or its content changes while it is there: a card scrolled out of sight or in a
// hidden panel holds no picture it never showed. An answer that arrives after the view moved on
// to another shot is dropped.
class ThumbnailView : public QWidget {
    Q_OBJECT
public:
    // `cache`: where the pictures are read (ThumbnailCache::shared() in the windows); it
    // outlives the view.
    explicit ThumbnailView(ThumbnailCache& cache, QWidget* parent = nullptr);

    // The shot to show; its load starts once the view is on screen, when path or hash differ
    // from the shown ones.
    void setShot(const QString& localPath, const QString& hash);
    enum class Corners { all, top };
    // Rounded clip: the top corners only where the view sits on top of a card's outline.
    void setCorners(qreal radius, Corners which);
    // Opacity of the black ground behind the image.
    void setGroundOpacity(qreal opacity);

    QString identity() const { return hash_ + path_; }
    bool hasImage() const { return !image_.isNull(); }
    const QImage& image() const { return image_; }

Q_SIGNALS:
    // A load finished for the shot still shown (with or without an image).
    void loaded();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Asks the cache for the shot set last, unless that was asked already.
    void load();

    ThumbnailCache& cache_;
    QString path_;
    QString hash_;
    QImage image_;
    quint64 generation_ = 0;
    // The shot set last was asked of the cache.
    bool asked_ = false;
    qreal radius_ = 0;
    Corners corners_ = Corners::all;
    qreal groundOpacity_ = 0.92;
};
