// The tray item follows the desktop's tray over a real application state: no icon while there
// is none, the icon once one comes (also after the start) and again when it comes back; the
// panel's quit button stands while there is no icon.
#include "App/AppStateKit.h"
#include "App/PanelHost.h"
#include "App/TrayHost.h"
#include "CountingViewsHost.h"

#include "Main/AppCore.h"
#include "UI/Panel/PanelView.h"
#include "UI/Tray/TrayIcon.h"
#include "fixtures/ChildNamed.h"
#include "fixtures/FakeTrayPresence.h"

#include <QPushButton>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

using namespace AppStateKit;

TEST(TrayIconTest, TheIconFollowsATrayThatComesAfterTheStartGoesAndComesBack)
{
    World w;
    FakeTrayPresence tray;
    TrayIcon icon(w.core->trayHost, tray, [] {}, [](std::optional<QRect>) {});
    QList<bool> shown;
    QObject::connect(&icon, &TrayIcon::shownChanged, [&](bool now) { shown << now; });
    // No tray at the start: no icon is even made, since Qt would look for a tray only then.
    EXPECT_FALSE(icon.shown());
    EXPECT_EQ(icon.findChild<QSystemTrayIcon*>(), nullptr);
    EXPECT_EQ(icon.anchorFrame(), std::nullopt);

    for (const bool present : {true, false, true}) {
        SCOPED_TRACE(present ? "the tray comes" : "the tray goes");
        tray.set(present);
        EXPECT_EQ(icon.shown(), present);
        EXPECT_EQ(shown, QList<bool>{present});
        shown.clear();
        auto* item = childNamed<QSystemTrayIcon>(&icon, "tray");
        EXPECT_EQ(item->isVisible(), present);
        EXPECT_EQ(item->toolTip(), QStringLiteral("Yendar · 截图中转"));
        EXPECT_NE(item->contextMenu(), nullptr);
        EXPECT_FALSE(item->icon().isNull());
    }
}

TEST(TrayIconTest, ATrayThereAtTheStartShowsTheIconAtOnce)
{
    World w;
    FakeTrayPresence tray(true);
    TrayIcon icon(w.core->trayHost, tray, [] {}, [](std::optional<QRect>) {});
    EXPECT_TRUE(icon.shown());
    auto* item = childNamed<QSystemTrayIcon>(&icon, "tray");
    EXPECT_TRUE(item->isVisible());
}

// Wired as the program wires them: the quit button is the panel's while no icon is in a tray.
TEST(TrayIconTest, ThePanelsQuitButtonStandsWhileNoIconIsInATray)
{
    World w;
    FakeTrayPresence tray;
    TrayIcon icon(w.core->trayHost, tray, [] {}, [](std::optional<QRect>) {});
    PanelHost& panelHost = w.core->panelHost;
    CountingViewsHost host(w.serverViewsParts());
    PanelView view(panelHost, host, [] {});
    view.setTrayShown(icon.shown());
    QObject::connect(&icon, &TrayIcon::shownChanged, &view, &PanelView::setTrayShown);
    auto* quit = childNamed<QPushButton>(&view, "quit");

    EXPECT_FALSE(quit->isHidden());
    tray.set(true);
    EXPECT_TRUE(quit->isHidden());
    // A refresh of the panel keeps it so.
    w.core->shots.setPaused(true);
    EXPECT_TRUE(quit->isHidden());
    tray.set(false);
    EXPECT_FALSE(quit->isHidden());
}
