#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QStringList>
#include <QWidget>

// The toast's card: a picture (the shot, or a placeholder) above one or two centred lines
// of white text on a dark rounded rectangle, always 280 x 210; on an opaque window (no
// compositing manager) a dark square instead.
class ToastCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 280;
    static constexpr int height = 210;
    static constexpr int margin = 12;
    static constexpr int spacing = 8;
    static constexpr qreal fontPixels = 13.0;
    static constexpr qreal minimumScale = 0.7;

    explicit ToastCard(QWidget* parent = nullptr);

    void setContent(const QImage& image, const QString& line);
    // Rounded and see-through (the default), or square and opaque.
    void setRounded(bool rounded);
    bool rounded() const { return rounded_; }
    // The square card's colour: the rounded one's black at 78 % over a mid grey.
    static QColor opaqueFill() { return QColor(28, 28, 28); }
    QImage image() const { return image_; }
    QString line() const { return line_; }

    struct TextLayout {
        QFont font;
        QStringList lines; // at most two; the last elided when even the smallest font overflows
    };
    // Wraps text into at most two lines of the given width, shrinking the font (by fractions of
    // a pixel) down to 70 % before the second line is cut with an ellipsis.
    static TextLayout layoutText(const QString& text, const QFont& base, int availableWidth);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
    QString line_;
    bool rounded_ = true;
};
