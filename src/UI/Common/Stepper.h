#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

// A label with a − and a + button. It holds no value: the page works out the next value and
// shows it with setText(), so nothing is clamped or written back behind the user's back.
class Stepper : public QWidget {
    Q_OBJECT
public:
    explicit Stepper(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    // Which buttons can step (false at the range's ends).
    void setCanStep(bool down, bool up);

Q_SIGNALS:
    // The user pressed − (-1) or + (+1).
    void stepClicked(int direction);

private:
    QLabel* label_;
    QToolButton* down_;
    QToolButton* up_;
};
