// The answer of a check the user asked for comes up as an alert without a nested event loop.
#include "UI/Update/UpdateCheckAlert.h"

#include "fixtures/OfflineUpdater.h"
#include "fixtures/TestEnv.h"

#include "fixtures/QtPrinters.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

QList<QMessageBox*> openAlerts()
{
    QList<QMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            boxes << box;
    }
    return boxes;
}

} // namespace

TEST(UpdateCheckAlert, TheAnswerIsShownWhileTheCheckFinishesAndClosingItClearsTheAnswer)
{
    OfflineUpdater offline;
    UpdateCheckAlert alert(offline.updater);
    // The check's end comes while the alert is open: nothing waits for the user inside it.
    bool done = false;
    offline.updater.check(true, [&] { done = true; });
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return done; }, TestEnv::neverMs));
    const QString answer = QStringLiteral("检查更新失败：连不上 Yendar 服务器，请检查本机网络后再试");
    ASSERT_EQ(offline.updater.manualResult(), answer);
    ASSERT_EQ(openAlerts().size(), 1);
    QMessageBox* box = openAlerts().first();
    EXPECT_EQ(box->windowTitle(), QStringLiteral("检查更新"));
    EXPECT_EQ(box->text(), QStringLiteral("检查更新"));
    EXPECT_EQ(box->informativeText(), answer);

    // A second answer while it is open takes the same alert.
    done = false;
    offline.updater.check(true, [&] { done = true; });
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return done; }, TestEnv::neverMs));
    EXPECT_EQ(openAlerts().size(), 1);

    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons().first()->text(), QStringLiteral("好"));
    box->buttons().first()->click();
    EXPECT_EQ(offline.updater.manualResult(), std::nullopt);
    EXPECT_TRUE(TestEnv::runEventsUntil([] { return openAlerts().isEmpty(); }, TestEnv::neverMs));
}
