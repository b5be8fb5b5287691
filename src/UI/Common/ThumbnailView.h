#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>

class ThumbnailCache;

// A shot's image, scaled to fit with its aspect ratio kept on a dark ground. The image is asked
// of the thumbnail cache whenever the shown file or its content changes; an answer that
// arrives after the view moved on to another shot is dropped.
class ThumbnailView : public QWidget {
    Q_OBJECT
public:
    explicit ThumbnailView(QWidget* parent = nullptr);

    // Tests: another cache than the shared one.
    void setCache(ThumbnailCache* cache) { cache_ = cache; }
    // Starts a load when path or hash differ from the shown ones.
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
    ThumbnailCache* cache_ = nullptr;
    QString path_;
    QString hash_;
    QImage image_;
    QPixmap pixmap_;
    quint64 generation_ = 0;
    qreal radius_ = 0;
    Corners corners_ = Corners::all;
    qreal groundOpacity_ = 0.92;
};
