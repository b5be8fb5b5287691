#include "UI/Panel/PanelWindow.h"

#include "App/PanelHost.h"
#include "Core/Clock.h"
#include "Platform/CompositorProbe.h"
#include "UI/Common/DefaultButtonKeys.h"
#include "UI/Panel/PanelCloseRule.h"
#include "UI/Panel/PanelPlacement.h"
#include "UI/Panel/PanelView.h"

#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

PanelWindow::PanelWindow(PanelHost& host, ServerViewsHost& serverHost, const CompositorProbe& compositor,
                         const Clock& clock, std::function<std::optional<QString>()> frontWindowClass, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), host_(host),
      compositor_(compositor), frontWindowClass_(std::move(frontWindowClass)), clock_(clock)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QStringLiteral("Yendar"));
    setFixedSize(PanelPlacement::width, PanelPlacement::height);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new PanelView(host_, serverHost, [this] { close(); }, this);
    layout->addWidget(view_);
    // The notice bars' buttons.
    DefaultButtonKeys::install(this);
    fitLook();
}

void PanelWindow::fitLook()
{
    const bool translucent = compositor_.compositing();
    if (testAttribute(Qt::WA_TranslucentBackground) == translucent && view_->rounded() == translucent)
        return;
    // The window's visual is chosen when its native window is made: a compositing manager
    // that came or went since then takes a new one, made at the next show.
    if (testAttribute(Qt::WA_WState_Created))
        destroy();
    setAttribute(Qt::WA_TranslucentBackground, translucent);
    // Set along with the translucency; an opaque window has its background drawn again.
    setAttribute(Qt::WA_NoSystemBackground, translucent);
    view_->setRounded(translucent);
}

QRect PanelWindow::placement(const std::optional<QRect>& anchor) const
{
    QList<PanelPlacement::Screen> screens;
    int primary = -1;
    const QList<QScreen*> all = QGuiApplication::screens();
    for (int i = 0; i < all.size(); ++i) {
        screens << PanelPlacement::Screen{all[i]->geometry(), all[i]->availableGeometry()};
        if (all[i] == QGuiApplication::primaryScreen())
            primary = i;
    }
    return {PanelPlacement::place(anchor, screens, primary), QSize(PanelPlacement::width, PanelPlacement::height)};
}

void PanelWindow::show(const std::optional<QRect>& anchor, std::optional<PanelTab> tab)
{
    host_.showTab(tab);
    if (!isVisible())
        fitLook();
    move(placement(anchor).topLeft());
    shownAtMs_ = clock_.elapsedMs();
    QWidget::show();
    raise();
    // X gives keys only to the focused window: the panel takes the focus for Escape and its
    // text fields; the paste hotkey hands it back before typing.
    activateWindow();
}

void PanelWindow::close()
{
    hide();
}

bool PanelWindow::dialogAttached() const
{
    const auto dialogs = findChildren<QDialog*>();
    return std::any_of(dialogs.begin(), dialogs.end(), [](const QDialog* d) { return d->isVisible(); })
        || QGuiApplication::modalWindow() != nullptr;
}

void PanelWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || isActiveWindow() || !isVisible())
        return;
    const qint64 since = shownAtMs_ ? clock_.elapsedMs() - *shownAtMs_ : 0;
    // The activation moves to a dialog of ours first; look again once it has settled.
    QTimer::singleShot(0, this, [this, since] {
        if (isActiveWindow() || !isVisible())
            return;
        const bool tool = PanelCloseRule::isScreenshotTool(frontWindowClass_ ? frontWindowClass_() : std::nullopt);
        if (PanelCloseRule::closesOnDeactivate(dialogAttached(), since, tool))
            close();
    });
}

void PanelWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && !dialogAttached()) {
        close();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
