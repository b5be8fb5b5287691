// The panel's own closing under a real window manager (openbox on the test's Xvfb): another
// window taking the activation closes it, but not right after it opened, not while a dialog of
// it is open and not while a screenshot tool is in front; Escape closes it.
#include "App/AppStateKit.h"
#include "App/AppServerViewsHost.h"
#include "UI/Panel/PanelWindow.h"
#include "fixtures/FakeCompositor.h"
#include "fixtures/TestEnv.h"
#include "fixtures/X11Tools.h"
#include "fixtures/XvfbServer.h"

#include <QDialog>
#include <QWindow>
#include <QThread>

#include <gtest/gtest.h>

namespace {

QString display()
{
    return QString::fromLocal8Bit(qgetenv("DISPLAY"));
}

bool exposed(QWidget* widget)
{
    return TestEnv::runEventsUntil([widget] { return widget->windowHandle() && widget->windowHandle()->isExposed(); }, TestEnv::neverMs);
}

void wait(int ms)
{
    TestEnv::runEventsUntil([] { return false; }, ms);
}

struct PanelWorld {
    XvfbServer windowManager;
    AppStateKit::World world{{}};
    AppServerViewsHost& host = world.core->serverViews;
    std::optional<QString> front;
    FakeCompositor compositor;
    PanelWindow panel{world.core->panelHost, host, compositor, world.clock, [this] { return front; }};
    QWidget other;

    bool setUp()
    {
        if (!windowManager.startWindowManager(display()))
            return false;
        other.setWindowTitle(QStringLiteral("another program"));
        other.resize(300, 200);
        other.show();
        return exposed(&other);
    }
    bool showPanel()
    {
        panel.show(std::nullopt, PanelTab::servers);
        return exposed(&panel) && X11Tools::activate(display(), panel.winId());
    }
    bool activateOther() { return X11Tools::activate(display(), other.winId()); }
    // The window manager's moves after showing are over, and the panel's clock has gone past
    // the time it gives them.
    void settle()
    {
        wait(400);
        world.clock.advance(400);
    }
};

} // namespace

TEST(PanelWindowX11, ClosesWhenAnotherWindowIsActivatedAfterItSettled)
{
    PanelWorld w;
    ASSERT_TRUE(w.setUp());
    ASSERT_TRUE(w.showPanel());
    w.settle();
    ASSERT_TRUE(w.activateOther());
    EXPECT_TRUE(TestEnv::runEventsUntil([&] { return !w.panel.isVisible(); }, TestEnv::neverMs));
}

TEST(PanelWindowX11, StaysWhenActivationLeavesRightAfterShowing)
{
    PanelWorld w;
    ASSERT_TRUE(w.setUp());
    w.panel.show(std::nullopt, PanelTab::servers);
    ASSERT_TRUE(exposed(&w.panel));
    // Straight away (the panel's clock stands still): the window manager settling, not the user.
    ASSERT_TRUE(w.activateOther());
    wait(300);
    EXPECT_TRUE(w.panel.isVisible());
}

TEST(PanelWindowX11, StaysWhileADialogIsOpenOrAScreenshotToolIsInFront)
{
    PanelWorld w;
    ASSERT_TRUE(w.setUp());
    ASSERT_TRUE(w.showPanel());
    w.settle();
    auto* dialog = new QDialog(&w.panel);
    dialog->resize(200, 100);
    dialog->open();
    ASSERT_TRUE(exposed(dialog));
    X11Tools::activate(display(), dialog->winId());
    wait(300);
    EXPECT_TRUE(w.panel.isVisible());
    ASSERT_TRUE(w.activateOther());
    wait(300);
    EXPECT_TRUE(w.panel.isVisible());
    delete dialog;

    ASSERT_TRUE(w.showPanel());
    w.settle();
    w.front = QStringLiteral("flameshot");
    ASSERT_TRUE(w.activateOther());
    wait(300);
    EXPECT_TRUE(w.panel.isVisible());
}

TEST(PanelWindowX11, EscapeClosesIt)
{
    PanelWorld w;
    ASSERT_TRUE(w.setUp());
    ASSERT_TRUE(w.showPanel());
    ASSERT_TRUE(X11Tools::run(display(), QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")}));
    EXPECT_TRUE(TestEnv::runEventsUntil([&] { return !w.panel.isVisible(); }, TestEnv::neverMs));
}
