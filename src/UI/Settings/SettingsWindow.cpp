/*
 * Builds the three-page settings window once, then reuses it: present() shows it and a close
 * request only hides it. Showing it from hidden, or switching to the behaviour page, reloads that
 * page's buffers. Leaving the hotkey page or hiding the window stops a recording, so none goes on
 * unseen.
 */
#include "UI/Settings/SettingsWindow.h"

#include "UI/Settings/AboutPage.h"
#include "UI/Settings/BehaviorPage.h"
#include "UI/Settings/HotkeyPage.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

SettingsWindow::SettingsWindow(SettingsHost& host, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint)
{
    setWindowTitle(QStringLiteral("Yendar 设置"));
    setFixedSize(width, height);
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("tabs"));
    behavior_ = new BehaviorPage(host, tabs_);
    behavior_->setObjectName(QStringLiteral("behaviorPage"));
    hotkeys_ = new HotkeyPage(host, tabs_);
    hotkeys_->setObjectName(QStringLiteral("hotkeyPage"));
    about_ = new AboutPage(host, tabs_);
    about_->setObjectName(QStringLiteral("aboutPage"));
    tabs_->addTab(behavior_, QStringLiteral("行为"));
    tabs_->addTab(hotkeys_, QStringLiteral("快捷键"));
    tabs_->addTab(about_, QStringLiteral("关于"));
    layout->addWidget(tabs_);
    // Connected after the pages are added, so the currentChanged that QTabWidget emits for its
    // first tab does not run this.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        if (tabs_->widget(index) != hotkeys_)
            hotkeys_->stopRecording();
        if (tabs_->widget(index) == behavior_)
            behavior_->loadBuffers();
    });
    centre();
}

void SettingsWindow::centre()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The frame includes the title bar, and move() places the frame's corner, so the whole window
    // is centred.
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

void SettingsWindow::present()
{
    if (!isVisible()) {
        centre();
        if (tabs_->currentWidget() == behavior_)
            behavior_->loadBuffers();
    }
    show();
    raise();
    activateWindow();
}

void SettingsWindow::closeEvent(QCloseEvent* event)
{
    // Refusing the event keeps Qt from completing the close; hide() then leads to hideEvent(),
    // which ends a recording.
    event->ignore();
    hide();
}

void SettingsWindow::hideEvent(QHideEvent* event)
{
    hotkeys_->stopRecording();
    QWidget::hideEvent(event);
}
