#include "UI/Toast/ToastWindow.h"

#include "UI/Toast/ToastCard.h"
#include "Platform/CompositorProbe.h"
#include "Core/TimeOfDay.h"
#include "Core/WhenFinished.h"
#include "Capture/ImageDecoder.h"
#include "Storage/Shot.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

ToastWindow::ToastWindow(const CompositorProbe& compositor, QObject* parent) : QObject(parent), compositor_(compositor)
{
    hideTimer_.setSingleShot(true);
    hideTimer_.setTimerType(Qt::PreciseTimer);
    connect(&hideTimer_, &QTimer::timeout, this, [this] {
        if (panel_)
            panel_->hide();
    });
}

ToastWindow::~ToastWindow()
{
    delete panel_.data();
}

QWidget* ToastWindow::panel() const
{
    return panel_.data();
}

bool ToastWindow::isShowing() const
{
    return panel_ && panel_->isVisible();
}

void ToastWindow::show(const QImage& image, const QString& line)
{
    ++shows_;
    present(image, line);
}

void ToastWindow::present(const QImage& image, const QString& line)
{
    // A window's visual is chosen when it is made: a compositing manager that came or went
    // since then takes a new one.
    const bool translucent = compositor_.compositing();
    if (panel_ && panel_->testAttribute(Qt::WA_TranslucentBackground) != translucent) {
        delete panel_.data();
        card_ = nullptr;
    }
    if (!panel_) {
        // A tooltip-type window: no decoration, above other windows, never activated or
        // focused, and transparent to input so clicks reach the window below.
        auto* panel = new QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                                               | Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput);
        panel->setAttribute(Qt::WA_ShowWithoutActivating);
        panel->setAttribute(Qt::WA_TransparentForMouseEvents);
        panel->setAttribute(Qt::WA_TranslucentBackground, translucent);
        panel->setFocusPolicy(Qt::NoFocus);
        panel->setFixedSize(ToastCard::width, ToastCard::height);
        card_ = new ToastCard(panel);
        card_->setObjectName(QStringLiteral("toastCard"));
        card_->setRounded(translucent);
        panel_ = panel;
    }
    card_->setContent(image, line);
    // What a screen reader or a window list reads of it.
    panel_->setWindowTitle(line);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        panel_->move(area.x() + area.width() - ToastCard::width - rightInset, area.y() + topInset);
    }
    panel_->show();
    panel_->raise();
    hideTimer_.start(static_cast<int>(duration * 1000.0));
}

void ToastWindow::show(const Shot& shot, const QString& line)
{
    showFile(shot.localPath, line);
}

void ToastWindow::showFile(const QString& path, const QString& line)
{
    if (path.isEmpty()) {
        show(QImage(), line);
        return;
    }
    const quint64 show = ++shows_;
    // Decoding a large shot takes milliseconds: Qt's pool does it (computing, not waiting). A
    // result that arrives after the overlay is gone is dropped.
    whenFinished(QtConcurrent::run([path] {
                     // At most twice the card's size, for a high-density screen: the toast keeps its picture.
                     return ImageDecoder::decodeFile(path, {.fitInto = QSize(2 * ToastCard::width, 2 * ToastCard::height)});
                 }),
                 this, [this, show, line](const QImage& image) {
                     if (show == shows_)
                         present(image, line);
                 });
}

QString ToastWindow::time(const QDateTime& at)
{
    return TimeOfDay::text(at);
}
