#pragma once

#include <QObject>

class QPushButton;
class QWidget;

// Return and Enter press a plain window's default button as they do in a dialog: a
// QPushButton's default flag acts only inside a QDialog. A key that the focused widget keeps
// (a field that submits itself, the card's login form) never arrives here.
class DefaultButtonKeys : public QObject {
    Q_OBJECT
public:
    // Watches the window for the rest of its life.
    static void install(QWidget* window);
    // The window's shown and enabled default button; not one of a dialog above it.
    static QPushButton* shownDefault(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};
