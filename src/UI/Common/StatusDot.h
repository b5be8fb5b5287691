#pragma once

#include "UI/Servers/ServerCardModel.h"

#include <QVariantAnimation>
#include <QWidget>

// A server's state as a 10 px dot: orange while connecting (fading in and out), green with a
// soft glow when connected, red when failed, grey before the first check. Paints itself; its
// one animation runs only while connecting and on screen.
class StatusDot : public QWidget {
    Q_OBJECT
public:
    static constexpr int diameter = 10;
    static constexpr int glowRadius = 3;
    // One direction of the fade.
    static constexpr int fadeMs = 700;
    static constexpr double dimOpacity = 0.35;

    explicit StatusDot(QWidget* parent = nullptr);

    void setDot(const ServerCardModel::Dot& dot);
    const ServerCardModel::Dot& dot() const { return dot_; }
    bool isPulsing() const { return pulse_.state() == QAbstractAnimation::Running; }
    double opacity() const { return opacity_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updatePulse();

    ServerCardModel::Dot dot_;
    QVariantAnimation pulse_;
    double opacity_ = 1.0;
};
