/*
 * Lets Return or Enter click the default button of a window through an event filter on that
 * window. The filter looks the button up at each key press, so buttons may come, go or change
 * their default flag after install().
 */
#include "UI/Common/DefaultButtonKeys.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>

void DefaultButtonKeys::install(QWidget* window)
{
    // The window is the filter's parent too, so the filter is deleted with it.
    window->installEventFilter(new DefaultButtonKeys(window));
}

QPushButton* DefaultButtonKeys::shownDefault(QWidget* window)
{
    // The search is recursive and also finds buttons of dialogs parented to this window; the
    // window() test below drops those.
    const QList<QPushButton*> buttons = window->findChildren<QPushButton*>();
    for (QPushButton* button : buttons)
        if (button->isDefault() && button->window() == window && button->isVisible() && button->isEnabled())
            return button;
    return nullptr;
}

bool DefaultButtonKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // As a dialog takes it: plain Return, or Enter of the keypad.
    const bool plain = key->modifiers() == Qt::NoModifier
                       || (key->key() == Qt::Key_Enter && key->modifiers() == Qt::KeypadModifier);
    // Auto-repeat is left out so that holding the key down clicks once.
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || !plain || key->isAutoRepeat())
        return false;
    QPushButton* button = shownDefault(static_cast<QWidget*>(watched));
    if (!button)
        return false;
    button->click();
    return true;
}
