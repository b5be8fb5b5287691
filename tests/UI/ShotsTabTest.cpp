// The shots tab over a real application state: the cards act on the shot they show (by file
// name, also when yesterday's shot carries the same number), keep their hover state through an
// upload update, open only our own shot files after the panel has closed, copy the path they
// show and show the empty state.
#include "App/AppStateKit.h"
#include "App/ShotsHost.h"

#include "UI/Common/ElidedLabel.h"
#include "UI/Shots/ShotCard.h"
#include "UI/Shots/ShotsTab.h"
#include "UI/Common/ThumbnailView.h"
#include "UI/Common/ViewStyle.h"

#include "fixtures/QtPrinters.h"
#include "fixtures/ChildNamed.h"

#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QScrollArea>

#include <gtest/gtest.h>

using namespace AppStateKit;

namespace {

// Yesterday's shot 1 at 23:00 and today's shot 1 at 08:00, the tab shown.
struct TwoDays {
    // Declared before the tab, which works on this world's host, so that the world is built first
    // and outlives it.
    World w;
    Shot yesterday;
    Shot today;
    std::unique_ptr<ShotsTab> tab;
    // The window calls so far and the file, when "👁 查看" opened one.
    QStringList opened;

    // One server "A" unless the test brings its own list. The tab is built last, after both
    // captures, so its cards exist as soon as the constructor is done.
    explicit TwoDays(const QList<Server>& servers = {makeServer("A")}) : w(servers)
    {
        // The clock has to move before each capture, since the day it shows is what makes one shot
        // yesterday's and the other today's.
        w.clock.advanceTo(QDateTime(QDate(2025, 3, 2), QTime(23, 0)));
        EXPECT_TRUE(w.capture(World::distinct(1), 0));
        w.clock.advanceTo(QDateTime(QDate(2025, 3, 3), QTime(8, 0)));
        EXPECT_TRUE(w.capture(World::distinct(2), 0));
        // The store lists the oldest shot first, so index 0 is the capture made at 23:00.
        yesterday = w.core->shots.shots().at(0);
        today = w.core->shots.shots().at(1);
        // The precondition for the tests on duplicate numbers: numbering starts again on the new
        // day, and both shots carry the same number.
        EXPECT_EQ(yesterday.n, today.n);
        // Copies the window calls made up to this moment and adds the file last, so the list shows
        // what happened before the opening. The lambda keeps a pointer to this object, which
        // therefore must not be moved or copied.
        w.opener = [this](const QUrl& url) {
            opened = w.router.calls;
            opened.append(QStringLiteral("open ") + url.toLocalFile());
        };
        tab = std::make_unique<ShotsTab>(w.core->shotsHost);
        tab->resize(900, 600);
        tab->show();
    }
    // Ends the tab while the world is still whole, whatever order the members are declared in.
    ~TwoDays() { tab.reset(); }
};

// Sends a full left click straight to the thumbnail. sendEvent delivers at once, so callers can
// check the result without running the event loop.
void clickImage(ShotCard* card)
{
    ThumbnailView* image = childNamed<ThumbnailView>(card, "thumbnail");
    const QPointF at(10, 10);
    QMouseEvent press(QEvent::MouseButtonPress, at, image->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // The button that changed is the left one, but no button is held any more, hence NoButton for
    // the held state. In the press above both are the left button.
    QMouseEvent release(QEvent::MouseButtonRelease, at, image->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(image, &press);
    QCoreApplication::sendEvent(image, &release);
}

} // namespace

TEST(ShotsTabTest, DeleteOnADuplicatedNumberDeletesTheShotShown)
{
    TwoDays d;
    ASSERT_EQ(d.tab->cards().size(), 2);
    // Both pointers are taken before the deletion. Afterwards just todayCard may be used, as the
    // other card leaves the tab.
    ShotCard* todayCard = d.tab->cards().at(0); // newest first
    ShotCard* yesterdayCard = d.tab->cards().at(1);
    EXPECT_EQ(todayCard->name(), d.today.name);
    EXPECT_EQ(yesterdayCard->name(), d.yesterday.name);

    childNamed<QToolButton>(yesterdayCard, "delete")->click();
    // The click only starts the work; files, cards and transport events are checked once it has
    // settled.
    ASSERT_TRUE(d.w.settle());
    EXPECT_FALSE(QFile::exists(d.yesterday.localPath));
    EXPECT_TRUE(QFile::exists(d.today.localPath));
    ASSERT_EQ(d.tab->cards().size(), 1);
    EXPECT_EQ(d.tab->cards().at(0), todayCard); // the same card, not a new one
    // Deleting a shot also removes its copy on the server, and that request too must name
    // yesterday's file.
    EXPECT_TRUE(d.w.transport->events().contains("remove A " + d.yesterday.name));
}

TEST(ShotsTabTest, SelectionAndBadgeGoByFileNameOnOneCardEach)
{
    TwoDays d;
    // Cards are fetched by file name, because the number 1 would fit both.
    ShotCard* todayCard = d.tab->card(d.today.name);
    ShotCard* yesterdayCard = d.tab->card(d.yesterday.name);
    EXPECT_EQ(childNamed<QLabel>(todayCard, "badge")->text(), QStringLiteral("最新"));
    // isHidden asks whether the label itself was hidden, so the answer doesn't depend on whether
    // its parents are on screen.
    EXPECT_TRUE(childNamed<QLabel>(yesterdayCard, "badge")->isHidden());

    // The picture and the "select" button drive the same selection. This test uses both in turn,
    // so a click on one card has to undo a choice made on the other.
    clickImage(yesterdayCard); // A
    EXPECT_EQ(d.w.core->shots.selectedName(), d.yesterday.name);
    EXPECT_TRUE(yesterdayCard->model().selected);
    EXPECT_FALSE(todayCard->model().selected);
    EXPECT_EQ(childNamed<QLabel>(yesterdayCard, "badge")->text(), QStringLiteral("✔ 下次粘这张"));
    EXPECT_EQ(childNamed<QToolButton>(yesterdayCard, "select")->text(), QStringLiteral("✔ 取消选中"));
    EXPECT_EQ(childNamed<QLabel>(todayCard, "badge")->text(), QStringLiteral("最新"));

    // Selects today's shot without first clearing yesterday's. Its badge changes from "最新" to the
    // selected text, as selection takes precedence over being the newest.
    childNamed<QToolButton>(todayCard, "select")->click(); // B
    EXPECT_EQ(d.w.core->shots.selectedName(), d.today.name);
    EXPECT_FALSE(yesterdayCard->model().selected);
    EXPECT_TRUE(childNamed<QLabel>(yesterdayCard, "badge")->isHidden());
    EXPECT_EQ(childNamed<QLabel>(todayCard, "badge")->text(), QStringLiteral("✔ 下次粘这张"));

    // A second click on the selected shot clears the selection, and the "最新" badge comes back.
    clickImage(todayCard); // B again
    EXPECT_EQ(d.w.core->shots.selectedName(), std::nullopt);
    EXPECT_EQ(childNamed<QLabel>(todayCard, "badge")->text(), QStringLiteral("最新"));
    EXPECT_EQ(d.tab->card(d.today.name), todayCard);
}

TEST(ShotsTabTest, ACardKeepsItsHoverStateThroughAnUploadUpdate)
{
    TwoDays d;
    ShotCard* card = d.tab->card(d.yesterday.name);
    ShotCard* other = d.tab->card(d.today.name);
    // The buttons rest at 0.65 opacity and go to 1.0 while the card is hovered.
    EXPECT_DOUBLE_EQ(card->actionOpacity(), 0.65);
    // A hand-made enter event, so the test doesn't depend on where the real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), card->mapToGlobal(QPointF(5, 5)));
    QCoreApplication::sendEvent(card, &enter);
    EXPECT_TRUE(card->hovering());
    EXPECT_DOUBLE_EQ(card->actionOpacity(), 1.0);
    EXPECT_DOUBLE_EQ(other->actionOpacity(), 0.65);

    // Writes a failed upload straight into the store, without any transfer. The card follows at
    // once, as the checks below don't wait.
    d.w.core->shots.setUpload(d.yesterday.name, d.w.server("A").id,
                                 Upload{Upload::State::failed, {}, QStringLiteral("连接断了"), {}});
    // The same widget must still be there: the hover state would be lost if an update replaced the
    // card with a new one.
    EXPECT_EQ(d.tab->card(d.yesterday.name), card);
    EXPECT_TRUE(card->hovering());
    EXPECT_DOUBLE_EQ(card->actionOpacity(), 1.0);
    const QList<QLabel*> labels = card->statusLabels();
    // Two labels come before the server entries, so index 2 is server A. The size check keeps that
    // access in range.
    ASSERT_GE(labels.size(), 3);
    EXPECT_EQ(labels[2]->text(), QStringLiteral("A ❌"));
    EXPECT_EQ(labels[2]->toolTip(), ViewStyle::plainToolTip(QStringLiteral("连接断了")));

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(card, &leave);
    EXPECT_DOUBLE_EQ(card->actionOpacity(), 0.65);
}

TEST(ShotsTabTest, ReuploadAndCopyGoToTheShotShown)
{
    TwoDays d;
    d.w.transport->script("A", {});
    // The count so far is the baseline, so uploads from the two captures don't disturb the check
    // for exactly one more.
    const int puts = d.w.transport->putCount();
    // Makes yesterday's shot one that has not reached A, which gives the "reupload" button
    // something to send.
    d.w.core->shots.setUpload(d.yesterday.name, d.w.server("A").id, Upload{Upload::State::failed, {}, "断了", {}});
    childNamed<QToolButton>(d.tab->card(d.yesterday.name), "reupload")->click();
    ASSERT_TRUE(d.w.settle());
    ASSERT_EQ(d.w.transport->putCount(), puts + 1);
    // The count alone would also fit today's shot, so the name shows which file was sent.
    EXPECT_EQ(d.w.transport->puts().last().name, d.yesterday.name);
    EXPECT_EQ(childNamed<QToolButton>(d.tab->card(d.yesterday.name), "reupload")->toolTip(),
              ViewStyle::plainToolTip(QStringLiteral("把这张传到还没传到的服务器")));

    // The path the card shows is the server's, and that is what is copied.
    ShotCard* card = d.tab->card(d.yesterday.name);
    const QString remote = QStringLiteral("/home/u/yendar/shots/") + d.yesterday.name;
    EXPECT_EQ(childNamed<ElidedLabel>(card, "path")->fullText(), remote);
    EXPECT_EQ(childNamed<QLabel>(card, "number")->text(), QStringLiteral("截图1: "));
    childNamed<QAbstractButton>(card, "copy")->click();
    // An empty clipboard becomes an empty string, which makes the comparison fail normally instead
    // of reading a missing value.
    EXPECT_EQ(d.w.clipboard.text().value_or(QString()), remote);
    // The message names the file, while the clipboard holds the full remote path.
    EXPECT_EQ(d.w.toasts.last().line, QStringLiteral("📋 已复制 ") + d.yesterday.name);
}

TEST(ShotsTabTest, ViewClosesThePanelFirstAndOpensOnlyOurShotFile)
{
    TwoDays d;
    childNamed<QToolButton>(d.tab->card(d.yesterday.name), "view")->click();
    // The whole list is compared, so the order counts: the panel is hidden before the file opens,
    // and any further window call before the opening would fail too.
    EXPECT_EQ(d.opened, (QStringList{QStringLiteral("hidePanel"), QStringLiteral("open ") + d.yesterday.localPath}));
}

TEST(ShotsTabTest, ServerNamesAndPathsAreShownAsWritten)
{
    // Rich text would swallow the tags and turn "&amp;" into "&". The name has to come out
    // character for character.
    Server odd = makeServer("<b>粗</b>&amp;");
    odd.host = "odd.example"; // a host must pass the address rules to be loaded; the name is free
    TwoDays d({odd});
    ShotCard* card = d.tab->card(d.today.name);
    const QList<QLabel*> labels = card->statusLabels();
    ASSERT_GE(labels.size(), 3);
    EXPECT_EQ(labels[2]->textFormat(), Qt::PlainText);
    // Just the start is compared, because the sign after the name depends on how far the upload
    // has got.
    EXPECT_TRUE(labels[2]->text().startsWith(QStringLiteral("<b>粗</b>&amp; "))) << labels[2]->text().toStdString();
    EXPECT_EQ(childNamed<QLabel>(card, "number")->textFormat(), Qt::PlainText);
    EXPECT_EQ(childNamed<QLabel>(card, "badge")->textFormat(), Qt::PlainText);
}

TEST(ShotsTabTest, TheEmptyTabLeadsToTheServersTabOrNamesTheHotkey)
{
    // An explicit empty list, since the default world comes with a server.
    World w(QList<Server>{});
    ShotsTab tab(w.core->shotsHost);
    tab.resize(900, 600);
    tab.show();
    EXPECT_FALSE(childNamed<QWidget>(&tab, "emptyState")->isHidden());
    EXPECT_TRUE(childNamed<QScrollArea>(&tab, "list")->isHidden());
    EXPECT_EQ(childNamed<QLabel>(&tab, "emptyTitle")->text(), QStringLiteral("还没有截图"));
    EXPECT_EQ(childNamed<QLabel>(&tab, "emptyHint")->text(), QStringLiteral("截图 → Ctrl+C 后会自动出现在这里，右上角也会闪一下"));
    EXPECT_TRUE(childNamed<QLabel>(&tab, "emptyConnectedLine")->isHidden());
    // No server is connected, so the button takes the place of the connected line. It must be
    // showing before the test clicks it.
    ASSERT_FALSE(childNamed<QPushButton>(&tab, "serversButton")->isHidden());
    EXPECT_EQ(childNamed<QPushButton>(&tab, "serversButton")->text(), QStringLiteral("先去「服务器」页连一台"));
    childNamed<QPushButton>(&tab, "serversButton")->click();
    // The click changes the panel's tab in the shared view state, which is where the result is
    // read.
    EXPECT_EQ(w.core->views.panelTab(), PanelTab::servers);
}

TEST(ShotsTabTest, WithAConnectedServerTheEmptyTabNamesThePasteHotkey)
{
    World w;
    w.core->registry.recheckAll();
    // The recheck runs on after the call returns, so the test waits until a connection is
    // reported. The tab is built afterwards and finds the server connected from the start.
    ASSERT_TRUE(waitUntil([&] { return w.core->onboardingHost.snapshot().connected; }));
    ShotsTab tab(w.core->shotsHost);
    tab.show();
    // The reverse of the test before: with a connected server the button goes away and the hotkey
    // line stands in its place.
    EXPECT_TRUE(childNamed<QPushButton>(&tab, "serversButton")->isHidden());
    EXPECT_EQ(childNamed<QLabel>(&tab, "emptyConnectedLine")->text(), QStringLiteral("已连着 1 台服务器，截完到终端里按 Alt+Super+3 粘路径"));
}
