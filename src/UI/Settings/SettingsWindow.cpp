#include "UI/Settings/SettingsWindow.h"

#include "App/AppState.h"
#include "Capture/ShotStore.h"
#include "Platform/AppInfo.h"
#include "UI/Settings/AboutPage.h"
#include "UI/Settings/BehaviorPage.h"
#include "UI/Settings/HotkeyPage.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QScreen>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

SettingsHooks SettingsWindow::completed(AppState& state, SettingsHooks hooks)
{
    AppState* s = &state;
    if (!hooks.checkUpdates)
        hooks.checkUpdates = [s] { s->checkUpdates(); };
    if (!hooks.showFeedback)
        hooks.showFeedback = [s] { s->showFeedbackWindow(); };
    if (!hooks.openFolder)
        hooks.openFolder = [](const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };
    if (!hooks.unshiftedKeysym)
        hooks.unshiftedKeysym = [](quint32, quint32 keysym) {
            // Upper-case Latin letters as delivered with Shift held name the same key.
            return keysym >= 'A' && keysym <= 'Z' ? keysym - 'A' + 'a' : keysym;
        };
    if (!hooks.version)
        hooks.version = [] { return AppInfo::version(); };
    if (!hooks.build)
        hooks.build = [] { return AppInfo::build(); };
    if (!hooks.dataLayout)
        hooks.dataLayout = [s] { return s->store().layout(); };
    return hooks;
}

SettingsWindow::SettingsWindow(AppState& state, SettingsHooks hooks, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint)
{
    hooks = completed(state, std::move(hooks));
    setWindowTitle(QStringLiteral("Yendar 设置"));
    setFixedSize(width, height);
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("tabs"));
    behavior_ = new BehaviorPage(state, tabs_);
    behavior_->setObjectName(QStringLiteral("behaviorPage"));
    hotkeys_ = new HotkeyPage(state, hooks.unshiftedKeysym, tabs_);
    hotkeys_->setObjectName(QStringLiteral("hotkeyPage"));
    about_ = new AboutPage(state, hooks, tabs_);
    about_->setObjectName(QStringLiteral("aboutPage"));
    tabs_->addTab(behavior_, QStringLiteral("行为"));
    tabs_->addTab(hotkeys_, QStringLiteral("快捷键"));
    tabs_->addTab(about_, QStringLiteral("关于"));
    layout->addWidget(tabs_);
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
    event->ignore();
    hide();
}

void SettingsWindow::hideEvent(QHideEvent* event)
{
    hotkeys_->stopRecording();
    QWidget::hideEvent(event);
}
