// The toast and the panel on the test's Xvfb, as the X server draws them: without a
// compositing manager both windows are opaque and square (no black corners); while a client
// owns the compositing selection they are see-through and rounded. Each showing asks again.
#include "App/AppStateKit.h"
#include "CountingViewsHost.h"

#include "Platform/Linux/X11/X11CompositorProbe.h"
#include "Platform/Linux/X11/XConnection.h"
#include "UI/Toast/ToastCard.h"
#include "UI/Toast/ToastWindow.h"
#include "UI/Panel/PanelView.h"
#include "UI/Panel/PanelWindow.h"

#include "fixtures/CompositorStandIn.h"
#include "fixtures/TestEnv.h"
#include "fixtures/ChildNamed.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace {

QString display()
{
    return QString::fromLocal8Bit(qgetenv("DISPLAY"));
}

// The pixel the X server shows at that point of the screen, once the window is drawn.
QColor onScreen(QWidget* window, QPoint at)
{
    TestEnv::runEventsUntil([window] { return window->windowHandle() && window->windowHandle()->isExposed(); }, TestEnv::neverMs);
    // Painted and handed to the X server now, before the grab's request on the same connection,
    // rather than whenever the event loop gets to it.
    window->repaint();
    QCoreApplication::processEvents();
    return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage().pixelColor(0, 0);
}

} // namespace

TEST(CompositorLookX11, TheToastIsOpaqueAndSquareWithoutACompositingManager)
{
    XConnection connection;
    const X11CompositorProbe probe(connection);
    ToastWindow overlay(probe);
    overlay.show(QImage(), QStringLiteral("截图3 已保存"));
    QWidget* window = overlay.panel();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_FALSE(childNamed<ToastCard>(overlay.panel(), "toastCard")->rounded());
    // The top left corner is the card's grey, not the black of a clear pixel.
    EXPECT_EQ(onScreen(window, window->geometry().topLeft()), ToastCard::opaqueFill());

    // A compositing manager came: the next toast is see-through and rounded.
    CompositorStandIn standIn(display());
    ASSERT_TRUE(standIn.owns());
    overlay.show(QImage(), QStringLiteral("截图4 已保存"));
    ASSERT_NE(overlay.panel(), nullptr);
    EXPECT_TRUE(overlay.panel()->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(childNamed<ToastCard>(overlay.panel(), "toastCard")->rounded());
    EXPECT_EQ(childNamed<ToastCard>(overlay.panel(), "toastCard")->line(), QStringLiteral("截图4 已保存"));
}

TEST(CompositorLookX11, ThePanelIsOpaqueAndSquareWithoutACompositingManager)
{
    XConnection connection;
    const X11CompositorProbe probe(connection);
    AppStateKit::World world;
    CountingViewsHost host(world.serverViewsParts());
    PanelWindow panel(world.core->panelHost, host, probe, world.clock, [] { return std::optional<QString>(); });
    panel.show(std::nullopt, PanelTab::servers);
    EXPECT_FALSE(panel.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_FALSE(panel.view()->rounded());
    EXPECT_EQ(onScreen(&panel, panel.geometry().topLeft() + QPoint(1, 1)), panel.palette().window().color());
    panel.close();

    auto standIn = std::make_unique<CompositorStandIn>(display());
    ASSERT_TRUE(standIn->owns());
    panel.show(std::nullopt, PanelTab::servers);
    EXPECT_TRUE(panel.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(panel.view()->rounded());
    EXPECT_TRUE(TestEnv::runEventsUntil([&] { return panel.windowHandle() && panel.windowHandle()->isExposed(); }, TestEnv::neverMs));
    panel.close();

    // And back, once the compositing manager has gone.
    standIn.reset();
    panel.show(std::nullopt, PanelTab::servers);
    EXPECT_FALSE(panel.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(onScreen(&panel, panel.geometry().topLeft() + QPoint(1, 1)), panel.palette().window().color());
}
