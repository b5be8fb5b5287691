// Return from the keyboard (xdotool on the test's Xvfb) presses the default button of the
// onboarding window and of the panel's notice bars, which are plain windows, not dialogs: with
// the focus on a widget that does not take Return itself, and not with a modifier held.
#include "App/AppStateKit.h"
#include "App/OnboardingHost.h"
#include "CountingViewsHost.h"

#include "UI/Onboarding/OnboardingWindow.h"
#include "UI/Panel/PanelView.h"
#include "UI/Panel/PanelWindow.h"
#include "UI/Servers/ServersTab.h"

#include "fixtures/FakeCompositor.h"
#include "fixtures/TestEnv.h"
#include "fixtures/X11Tools.h"
#include "fixtures/ChildNamed.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QWindow>

#include <gtest/gtest.h>

using namespace AppStateKit;

namespace {

QString display()
{
    return QString::fromLocal8Bit(qgetenv("DISPLAY"));
}

// Sees the application's key releases of Shift.
class ShiftReleases : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Shift)
            ++count;
        return false;
    }
};

// Shows the window, gives it the X input focus and the widget Qt's focus, then presses the keys,
// and Shift after them: once Shift's release has reached the application, so have the keys (or
// they closed the window, which then takes no Shift).
bool pressIn(QWidget* window, QWidget* focus, const QString& keys)
{
    window->show();
    if (!TestEnv::runEventsUntil([window] { return window->windowHandle() && window->windowHandle()->isExposed(); }, TestEnv::neverMs)
        || !X11Tools::focus(display(), window->winId()))
        return false;
    focus->setFocus();
    if (!TestEnv::runEventsUntil([focus] { return focus->hasFocus(); }, TestEnv::neverMs))
        return false;
    ShiftReleases releases;
    QCoreApplication::instance()->installEventFilter(&releases);
    const bool sent = X11Tools::run(display(), QStringLiteral("xdotool"), {QStringLiteral("key"), keys, QStringLiteral("shift")});
    const bool seen = sent && TestEnv::runEventsUntil([&] { return releases.count > 0 || !window->isVisible(); }, TestEnv::neverMs);
    QCoreApplication::instance()->removeEventFilter(&releases);
    return seen;
}

void settle(World& w)
{
    w.core->registry.recheckAll();
    ASSERT_TRUE(waitUntil([&] { return w.core->onboardingHost.snapshot().connected; }));
}

} // namespace

TEST(DefaultButtonKeysX11, ReturnPressesTheOnboardingsDefaultButton)
{
    // Step 2 waits for Accessibility: "去开启" is the default.
    {
        World w;
        w.accessibility.granted = false;
        w.core->accessibility.poll();
        settle(w);
        CountingViewsHost host(w.serverViewsParts());
        OnboardingHost& onboarding = w.core->onboardingHost;
        OnboardingWindow window(onboarding, host);
        ASSERT_TRUE(childNamed<QPushButton>(&window, "grant")->isDefault());
        ASSERT_TRUE(pressIn(&window, childNamed<QPushButton>(&window, "reset"), QStringLiteral("ctrl+Return")));
        EXPECT_EQ(host.requests, 0) << "a modifier held: not the default action";
        ASSERT_TRUE(pressIn(&window, childNamed<QPushButton>(&window, "reset"), QStringLiteral("Return")));
        EXPECT_EQ(host.requests, 1);
        EXPECT_EQ(w.router.count("hidePanel"), 0) << "nothing opens elsewhere, so the panel stays";
        EXPECT_EQ(host.resets, 0) << "the focused button is not the one pressed";
    }
    // Every step done: "知道了，开始用" finishes.
    {
        World w;
        settle(w);
        ASSERT_TRUE(w.capture(World::distinct(1)));
        CountingViewsHost host(w.serverViewsParts());
        OnboardingHost& onboarding = w.core->onboardingHost;
        OnboardingWindow window(onboarding, host);
        ASSERT_EQ(childNamed<QPushButton>(&window, "footerButton")->text(), QStringLiteral("知道了，开始用"));
        ASSERT_TRUE(pressIn(&window, childNamed<QScrollArea>(&window, "list"), QStringLiteral("KP_Enter")));
        EXPECT_TRUE(w.core->settings.settings().onboardingDone);
        EXPECT_TRUE(window.isHidden());
    }
}

TEST(DefaultButtonKeysX11, ReturnPressesTheDefaultButtonOfThePanelsNoticeBar)
{
    const struct {
        const char* bar;
        bool onboardingDone;
        int opened;   // the onboarding window asked for
        int requests; // Accessibility asked for
    } rows[] = {
        {"onboarding", false, 1, 0},
        {"accessibility", true, 0, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bar);
        World w;
        w.accessibility.granted = false;
        w.core->accessibility.poll();
        Settings settings = w.core->settings.settings();
        settings.onboardingDone = row.onboardingDone;
        w.core->settings.set(settings);
        CountingViewsHost host(w.serverViewsParts());
        const FakeCompositor compositor;
        PanelWindow panel(w.core->panelHost, host, compositor, w.clock, [] { return std::optional<QString>(); });
        panel.show(std::nullopt, PanelTab::servers);
        ASSERT_TRUE(pressIn(&panel, childNamed<QScrollArea>(childNamed<ServersTab>(panel.view(), "serversTab"), "list"), QStringLiteral("Return")));
        EXPECT_EQ(w.router.count("openOnboarding"), row.opened);
        EXPECT_EQ(host.requests, row.requests);
    }
}
