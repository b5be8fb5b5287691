#include "UI/Update/UpdateWindow.h"

#include "Updates/Updater.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The window's place is not remembered: it is centred each time it comes up, and closing only
// hides it, with nothing written beside the updater's own files.
TEST(UpdateWindowTest, CentredWhenShownHiddenWhenClosedNothingKept)
{
    QTemporaryDir tmp;
    UpdaterEnvironment env;
    env.layout = DataLayout(tmp.path());
    env.serviceBase = QUrl(QStringLiteral("http://127.0.0.1:1/"));
    env.version = QStringLiteral("1.4.2");
    env.buildNumber = 57;
    Updater updater(env);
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
    EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::Files).isEmpty());
}
