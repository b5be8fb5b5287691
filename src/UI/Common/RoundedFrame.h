#pragma once

#include <QPalette>
#include <QWidget>

// A plain container drawn as a rounded rectangle filled with a palette role and outlined by a
// 1-pixel hairline in the text colour at low opacity. Colours are read when painting, so a
// theme change carries through.
class RoundedFrame : public QWidget {
    Q_OBJECT
public:
    explicit RoundedFrame(QWidget* parent = nullptr, qreal radius = 8, QPalette::ColorRole fill = QPalette::Base,
                          qreal borderOpacity = 0.12);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal radius_;
    QPalette::ColorRole fill_;
    qreal borderOpacity_;
};
