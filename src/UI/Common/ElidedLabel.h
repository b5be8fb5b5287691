#pragma once

#include <QLabel>

// A one-line plain-text label that shortens its text with "…" where it does not fit (at the
// end or in the middle) instead of growing its window; the whole text is its tool-tip.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    void setFullText(const QString& text);
    QString fullText() const { return full_; }
    void setElideMode(Qt::TextElideMode mode);
    QString shownText() const;

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString full_;
    Qt::TextElideMode mode_ = Qt::ElideRight;
};
