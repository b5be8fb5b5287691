#pragma once

// Small helpers of the server views' widget tests: typing and pressing keys the way the
// application delivers them (through QApplication, so an ignored key travels to the parent).
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QWidget>

namespace ServerViewsWidgets {

inline void press(QWidget* widget, int key, const QString& text = QString())
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &up);
}

inline void type(QWidget* widget, const QString& text)
{
    for (const QChar c : text)
        press(widget, 0, QString(c));
}

// A label's text as a person reads it: the no-break spaces and word joiners that keep parts of
// a line together read as blanks and nothing.
inline QString shown(const QLabel* label)
{
    QString text = label->text();
    return text.replace(QChar(0x00A0), u' ').remove(QChar(0x2060));
}

inline QStringList visibleTexts(const QWidget& root)
{
    QStringList texts;
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        if (label->isVisibleTo(&root) && !label->text().isEmpty())
            texts << shown(label);
    }
    return texts;
}

} // namespace ServerViewsWidgets
