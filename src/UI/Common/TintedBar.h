#pragma once

#include <QColor>
#include <QWidget>

// A full-width strip on a light wash of one colour: the notice bars of the servers tab.
class TintedBar : public QWidget {
    Q_OBJECT
public:
    explicit TintedBar(QWidget* parent = nullptr);

    void setTint(const QColor& color, double opacity);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor tint_;
};
