#pragma once

#include <QFrame>

class QGraphicsOpacityEffect;
class QLabel;
class QVBoxLayout;

// One numbered step of the onboarding: the badge (green tick when done, accent number when
// active, grey otherwise), the title and, only while done or active, the step's content.
class OnboardingStepBox : public QFrame {
    Q_OBJECT
public:
    OnboardingStepBox(int number, const QString& title, QWidget* parent = nullptr);

    void setMarks(bool done, bool active);
    // The step's body; the box owns it.
    QVBoxLayout* content() const { return content_; }
    QWidget* contentArea() const { return contentArea_; }
    int number() const { return number_; }
    bool done() const { return done_; }
    bool active() const { return active_; }
    qreal opacity() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void apply();

    int number_;
    bool done_ = false;
    bool active_ = false;
    QLabel* badge_ = nullptr;
    QLabel* title_ = nullptr;
    QWidget* contentArea_ = nullptr;
    QVBoxLayout* content_ = nullptr;
    QGraphicsOpacityEffect* fade_ = nullptr;
};
