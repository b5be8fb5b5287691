/*
 * Builds three shortcut actions and adds each to every window in the list, so one QAction serves
 * them all; the first window owns them, and they go away with it.
 */
#include "Main/MainMenu.h"

#include <QAction>
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

namespace MainMenu {

void install(const QList<QWidget*>& windows, std::function<void()> showSettings, std::function<void()> closePanel)
{
    // Without a window there is no owner for the actions, and first() needs a non-empty list.
    if (windows.isEmpty())
        return;
    QWidget* owner = windows.first();
    const auto add = [&](const QString& title, const QKeySequence& keys, std::function<void()> run) {
        auto* action = new QAction(title, owner);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::ApplicationShortcut);
        QObject::connect(action, &QAction::triggered, owner, std::move(run));
        for (QWidget* window : windows)
            window->addAction(action);
    };
    add(QStringLiteral("设置…"), QKeySequence(QStringLiteral("Ctrl+,")), std::move(showSettings));
    add(QStringLiteral("关闭面板"), QKeySequence(QStringLiteral("Ctrl+W")), std::move(closePanel));
    // The zero timer lets the action's own handling finish before the event loop is told to end.
    add(QStringLiteral("退出 Yendar"), QKeySequence(QStringLiteral("Ctrl+Q")),
        [] { QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); }); });
}

} // namespace MainMenu
