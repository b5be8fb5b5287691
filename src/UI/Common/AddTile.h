#pragma once

#include <QAbstractButton>

// The dashed "加截图" tile at the end of the attachment strip: a picture symbol over its label,
// tinted while a drag hovers over the strip.
class AddTile : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr QSize tileSize{64, 48};

    explicit AddTile(QWidget* parent = nullptr);

    void setTargeted(bool targeted);
    bool targeted() const { return targeted_; }

    QSize sizeHint() const override { return tileSize; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool targeted_ = false;
    bool hovered_ = false;
};
