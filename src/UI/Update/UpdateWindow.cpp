/*
 * Holds the prompt in one reusable fixed-size window: present() shows or raises it, and closing it
 * hides it and tells the updater to postpone.
 */
#include "UI/Update/UpdateWindow.h"

#include "Updates/Updater.h"
#include "UI/Update/UpdatePromptView.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

UpdateWindow::UpdateWindow(Updater& updater, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), updater_(updater)
{
    setWindowTitle(QStringLiteral("Yendar 有新版本"));
    setFixedSize(440, 360);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new UpdatePromptView(&updater_, this);
    view_->setObjectName(QStringLiteral("updatePrompt"));
    layout->addWidget(view_);
}

void UpdateWindow::present()
{
    if (!isVisible()) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            // Centres within the area left free by panels and docks. On a free area of 1920 x 1040
            // starting at 0,0 the window's top left corner lands at 740,340.
            QRect frame(QPoint(), size());
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
        show();
    }
    raise();
    activateWindow();
}

void UpdateWindow::closeEvent(QCloseEvent* event)
{
    // Hidden, never destroyed; the prompt comes back after its snooze.
    event->ignore();
    hide();
    updater_.later();
}
