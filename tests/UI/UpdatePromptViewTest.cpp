// The update prompt's widgets bind their model and report the two choices.
#include "UI/Update/UpdatePromptView.h"
#include "fixtures/OfflineUpdater.h"
#include "fixtures/TestEnv.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QKeyEvent>

#include <gtest/gtest.h>

namespace {

// Collects the label texts a user would see. isVisibleTo asks whether a label would show if the
// view itself were shown, so a label inside a hidden container, such as the scroll area, is left
// out while the view's own state does not matter. Empty labels are skipped.
QStringList visibleTexts(const QWidget& view)
{
    QStringList texts;
    for (const QLabel* label : view.findChildren<QLabel*>()) {
        if (label->isVisibleTo(&view) && !label->text().isEmpty())
            texts << label->text();
    }
    return texts;
}

QStringList notes(int n)
{
    QStringList list;
    for (int i = 1; i <= n; ++i)
        list << QStringLiteral("第 %1 条").arg(i);
    return list;
}

// One view goes through all the models in turn, so each setModel also has to undo what the one
// before it left on screen.
TEST(UpdatePromptView, ShowsTheRowsOfItsPhase)
{
    UpdatePromptView view;
    view.setModel(UpdatePromptModel::forPhase(UpdatePhase::ready(QStringLiteral("1.5.0"), notes(3))));
    view.show();
    QStringList texts = visibleTexts(view);
    EXPECT_TRUE(texts.contains(QStringLiteral("新版本 1.5.0 已下载好")));
    EXPECT_TRUE(texts.contains(QStringLiteral("这次更新了")));
    EXPECT_TRUE(texts.contains(QStringLiteral("第 3 条")));
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Yendar 有新版本"));
    EXPECT_EQ(view.width(), 440);
    // The scroll area exists even when three notes need none; it is only hidden. The pointer is
    // taken once and used after later setModel calls, so the view must keep this widget instead of
    // building a new one.
    auto* scroll = view.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_FALSE(scroll->isVisibleTo(&view));

    // Eight notes is the first count that scrolls. The area then has a fixed height, and its bar
    // stays on.
    view.setModel(UpdatePromptModel::forPhase(UpdatePhase::ready(QStringLiteral("1.5.0"), notes(8))));
    EXPECT_TRUE(scroll->isVisibleTo(&view));
    EXPECT_EQ(scroll->height(), 180);
    EXPECT_EQ(scroll->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_TRUE(visibleTexts(view).contains(QStringLiteral("第 8 条")));

    // Going back to seven must hide the area and still show the last note, which therefore has to
    // sit in a label outside the hidden area.
    view.setModel(UpdatePromptModel::forPhase(UpdatePhase::ready(QStringLiteral("1.5.0"), notes(7))));
    EXPECT_FALSE(scroll->isVisibleTo(&view));
    EXPECT_TRUE(visibleTexts(view).contains(QStringLiteral("第 7 条")));

    // Without notes the heading has to go as well, or it would stand over nothing.
    view.setModel(UpdatePromptModel::forPhase(UpdatePhase::ready(QStringLiteral("1.5.0"), {})));
    texts = visibleTexts(view);
    EXPECT_FALSE(texts.contains(QStringLiteral("这次更新了")));

    // The failed phase brings no version, hence the two adjacent spaces in the title.
    view.setModel(UpdatePromptModel::forPhase(UpdatePhase::failed(QStringLiteral("没能开始更新：磁盘满了"))));
    texts = visibleTexts(view);
    EXPECT_TRUE(texts.contains(QStringLiteral("没能开始更新：磁盘满了")));
    EXPECT_TRUE(texts.contains(QStringLiteral("新版本  已下载好")));
}

TEST(UpdatePromptView, ReturnPressesInstallAndTheButtonsReport)
{
    UpdatePromptView view;
    view.show();
    view.activateWindow();
    int later = 0;
    int install = 0;
    QObject::connect(&view, &UpdatePromptView::laterRequested, [&] { ++later; });
    QObject::connect(&view, &UpdatePromptView::installRequested, [&] { ++install; });
    QPushButton* laterButton = nullptr;
    QPushButton* installButton = nullptr;
    // The buttons are found by their label, so a changed wording ends the test at the assertions
    // below instead of dereferencing null.
    for (QPushButton* button : view.findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("稍后"))
            laterButton = button;
        if (button->text() == QStringLiteral("立即更新"))
            installButton = button;
    }
    ASSERT_NE(laterButton, nullptr);
    ASSERT_NE(installButton, nullptr);
    laterButton->click();
    EXPECT_EQ(later, 1);
    EXPECT_EQ(install, 0);
    // Return reaches the view through whichever button has the focus.
    laterButton->setFocus();
    // The event goes straight to the "稍后" button, which has just been given the focus. Return must
    // still count as install: install goes from 0 to 1 while later stays at 1 from the click
    // before.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(laterButton, &press);
    EXPECT_EQ(install, 1);
    EXPECT_EQ(later, 1);
    // Escape must trigger neither choice. The final counts show it: install reaches 2 through the
    // click alone, and later is still 1.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&view, &escape);
    installButton->click();
    EXPECT_EQ(install, 2);
    EXPECT_EQ(later, 1);
}

TEST(UpdatePromptView, BoundToAnUpdaterItFollowsThePhase)
{
    OfflineUpdater offline;
    Updater& updater = offline.updater;
    UpdatePromptView view(&updater);
    view.show();
    // A check against a closed port fails; the view shows the failure.
    bool done = false;
    // The check ends through its callback, so the event loop has to run until done is set before
    // the view's texts are read.
    updater.check(false, [&] { done = true; });
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return done; }, TestEnv::neverMs));
    EXPECT_TRUE(visibleTexts(view).contains(QStringLiteral("连不上 Yendar 服务器，请检查本机网络后再试")));
    // "稍后" without a staged build only hides the prompt.
    Q_EMIT view.laterRequested();
    EXPECT_FALSE(updater.showPrompt());
    // An install request with nothing staged must leave the phase at failed.
    Q_EMIT view.installRequested();
    EXPECT_TRUE(updater.phase().is(UpdatePhase::Kind::failed));
}

} // namespace
