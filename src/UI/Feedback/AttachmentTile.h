#pragma once

#include <QImage>
#include <QUuid>
#include <QWidget>

// One attached screenshot in the strip: its picture cropped into a 64 x 48 rounded tile, and a
// small round remove button that sits over the tile's top-right corner.
class AttachmentTile : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize tileSize{64, 48};
    // How far the remove button reaches past the tile's top and right edges.
    static constexpr int overhang = 5;
    static constexpr int buttonSize = 15;

    AttachmentTile(const QUuid& id, const QImage& image, QWidget* parent = nullptr);

    QUuid id() const { return id_; }
    void setRemoveToolTip(const QString& text) { removeToolTip_ = text; }
    // The picture's place inside the widget, and the remove button's.
    QRect tileRect() const;
    QRect buttonRect() const;

Q_SIGNALS:
    void removeRequested(const QUuid& id);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool onButton(const QPointF& position) const;

    QUuid id_;
    QImage image_;
    QString removeToolTip_;
    bool pressed_ = false;
};
