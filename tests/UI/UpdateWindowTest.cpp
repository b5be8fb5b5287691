#include "UI/Update/UpdateWindow.h"

#include "fixtures/OfflineUpdater.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

// The window's place is not remembered: it is centred each time it comes up, and closing only
// hides it, with nothing written beside the updater's own files.
TEST(UpdateWindowTest, CentredWhenShownHiddenWhenClosedNothingKept)
{
    OfflineUpdater offline;
    Updater& updater = offline.updater;
    UpdateWindow window(updater);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Yendar 有新版本"));
    EXPECT_EQ(window.size(), QSize(440, 360));
    QRect centred(QPoint(), QSize(440, 360));
    centred.moveCenter(QGuiApplication::primaryScreen()->availableGeometry().center());

    for (int round = 0; round < 2; ++round) {
        window.present();
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(window.pos(), centred.topLeft());
        window.move(5, 5); // the user drags it away
        EXPECT_FALSE(window.close());
        EXPECT_FALSE(window.isVisible());
        EXPECT_FALSE(updater.showPrompt());
    }
    EXPECT_TRUE(QDir(offline.data.path()).entryList(QDir::Files).isEmpty());
}
