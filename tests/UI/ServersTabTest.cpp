// The servers tab: the notice bars and their buttons, the cards kept by server, the empty state,
// the footer, and the parked removal: cancel gives the toast and no uninstall and keeps a way to
// revoke, continue gives exactly one uninstall with the password as typed.
#include "ServerViewsKit.h"
#include "ServerViewsWidgets.h"

#include "UI/Servers/AddServerBoxView.h"
#include "UI/Common/ElidedLabel.h"
#include "UI/Servers/PasswordPromptSheet.h"
#include "UI/Servers/ServerCard.h"
#include "UI/Servers/ServersTab.h"

#include "fixtures/QtPrinters.h"
#include "fixtures/TestEnv.h"
#include "fixtures/ChildNamed.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

#include <gtest/gtest.h>

using namespace ServerViewsKit;
using namespace ServerViewsWidgets;
using Status = ServerRegistry::Status;
using NoticeBar = ServersTabModel::NoticeBar;

namespace {

// One servers tab on a fake host. The host is declared first because the tab is built on a
// reference to it; members are destroyed in reverse, so the tab also goes before the host.
struct Page {
    Host host;
    ServersTab tab;

    explicit Page(const QList<Server>& servers = {}) : host(servers), tab(host, host.clock)
    {
        // An empty session list keeps the box's suggestions independent of the machine the test
        // runs on.
        childNamed<AddServerBoxView>(&tab, "addServerBox")->setSessionSource([] { return QList<SSHSession>(); });
        tab.resize(480, 700);
        // isVisible() is true only when the parents are shown too, so the tab must be on screen
        // before any visibility check.
        tab.show();
    }
    // Looks the child up anew on each call and gives null when there is none, so a caller never
    // holds on to a button that has been replaced.
    QPushButton* button(const char* name) { return tab.findChild<QPushButton*>(q(name)); }
    QWidget* widget(const char* name) { return tab.findChild<QWidget*>(q(name)); }
    // The prompt for a removal's password opens on the window; none when it is closed.
    PasswordPromptSheet* removalPrompt() { return tab.window()->findChild<PasswordPromptSheet*>(q("removalPrompt")); }
};

// Removes the keyed server whose uninstall needs the password; the prompt opens.
void parkRemoval(Page& page, bool purge)
{
    // The fake flow answers uninstalls from this list in order: the first try, without a password,
    // is told that one is needed, and the second succeeds with one key line revoked. The first
    // answer is what parks the removal and opens the prompt.
    page.host.flow->uninstallResults = {
        FlowResult<InstallScript::UninstallResult>(FlowError{q("这台是用密码登录的，再输一次密码"), FlowError::Kind::needsPassword}),
        FlowResult<InstallScript::UninstallResult>(InstallScript::UninstallResult{1, purge})};
    page.tab.cards().first()->remove(purge);
    // The prompt does not open within remove() itself, so it is waited for. ASSERT_TRUE needs a
    // function returning void, which is why the helper hands nothing back and callers fetch the
    // prompt themselves.
    ASSERT_TRUE(waitFor([&] { return page.removalPrompt() != nullptr; }));
}

} // namespace

// Follows one removal through both ends: cancelled first, then taken up again from the leftover
// row and finished with the password. The uninstall count is checked at each stage, since a cancel
// must never reach the server.
TEST(ServersTab, ACancelledPasswordGivesTheToastNoUninstallAndKeepsAWayToRevoke)
{
    Page page({makeServer(q("pw.example"), 22, q("root"), true)});
    // Marks the log so that the check further down sees only what this removal wrote.
    TestEnv::markLog();
    parkRemoval(page, false);
    EXPECT_EQ(page.host.flow->uninstallCount(), 1); // the try with the user's own access
    PasswordPromptSheet* prompt = page.removalPrompt();
    EXPECT_TRUE(visibleTexts(*prompt).contains(q("这台是用密码登录的，吊销钥匙要再输一次密码")));
    // The server leaves the list as soon as the removal starts, before the password question is
    // answered.
    EXPECT_TRUE(page.tab.cards().isEmpty());

    childNamed<QPushButton>(prompt, "promptCancel")->click();
    settle();
    EXPECT_FALSE(page.host.pendingRemoval().has_value());
    EXPECT_EQ(page.host.toasts, QStringList{q("已从列表移除；服务器上那一行钥匙没清（它只能放图）")});
    // Still the one try from before the prompt: cancelling added none.
    EXPECT_EQ(page.host.flow->uninstallCount(), 1);
    EXPECT_TRUE(TestEnv::logSinceMark().contains(q("pw.example")));

    // The removed server stays within reach for the rest of the run.
    ASSERT_EQ(page.tab.leftovers().size(), 1);
    EXPECT_TRUE(page.widget("leftovers")->isVisible());
    EXPECT_TRUE(visibleTexts(page.tab).contains(q("pw.example 已从列表移除，服务器上还留着 Yendar 的那一行钥匙（它只能放图）")));
    // Revoking takes the server out of the leftovers and parks it again, so the row is gone while
    // the prompt is open; were this one cancelled too, the row would have to be put back.
    page.button("revokeLeftover")->click();
    ASSERT_TRUE(waitFor([&] { return page.removalPrompt() != nullptr; }));
    EXPECT_TRUE(page.tab.leftovers().isEmpty());
    type(childNamed<QLineEdit>(page.removalPrompt(), "password"), q("pw"));
    childNamed<QPushButton>(page.removalPrompt(), "promptContinue")->click();
    // The cancel's toast is still in the list, so the answer to this uninstall is the second.
    ASSERT_TRUE(waitFor([&] { return page.host.toasts.size() == 2; }));
    EXPECT_EQ(page.host.toasts.last(), q("已吊销 1 行钥匙"));
    ASSERT_EQ(page.host.flow->uninstallCount(), 2);
    EXPECT_EQ(page.host.flow->uninstalls.last().server.host, q("pw.example"));
    // The password reaches the flow as bytes, exactly the two characters typed.
    EXPECT_EQ(page.host.flow->uninstalls.last().password, QByteArray("pw"));
    settle();
    EXPECT_FALSE(page.widget("leftovers")->isVisible());

    // "不管了" lets it go.
    page.host.setPendingRemoval(ServerViewsHost::ParkedRemoval{makeServer(q("other.example")), false});
    // Parked straight through the host, so no uninstall was tried for this server; that is why the
    // count at the end is still 2.
    ASSERT_TRUE(waitFor([&] { return page.removalPrompt() != nullptr; }));
    // Escape in the password field is a cancel like the button: it closes the prompt and leaves a
    // leftover.
    press(childNamed<QLineEdit>(page.removalPrompt(), "password"), Qt::Key_Escape);
    settle();
    ASSERT_EQ(page.tab.leftovers().size(), 1);
    // Forgetting only drops the row. No prompt and no uninstall follow.
    page.button("forgetLeftover")->click();
    settle();
    EXPECT_TRUE(page.tab.leftovers().isEmpty());
    EXPECT_EQ(page.host.flow->uninstallCount(), 2);
}

// A clean-up the server did not confirm is never "removed": the toast says what failed and the
// row that offers to revoke stays, for the card's removal and for one with the password.
TEST(ServersTab, AnUnconfirmedCleanUpKeepsAWayToRevoke)
{
    Page page({makeServer(q("flaky.example"), 22, q("root"), true)});
    // Three answers for three uninstalls: the card's own removal times out, the first password is
    // wrong, the second is right. The timeout is not of the needsPassword kind, so it opens no
    // prompt and goes straight to the leftovers.
    page.host.flow->uninstallResults = {FlowResult<InstallScript::UninstallResult>(FlowError{q("连接超时")}),
                                        FlowResult<InstallScript::UninstallResult>(FlowError{q("密码不对"), FlowError::Kind::wrongPassword}),
                                        FlowResult<InstallScript::UninstallResult>(InstallScript::UninstallResult{1, false})};
    TestEnv::markLog();
    page.tab.cards().first()->remove(false);
    ASSERT_TRUE(waitFor([&] { return page.tab.leftovers().size() == 1; }));
    EXPECT_EQ(page.host.toasts, QStringList{q("已从列表移除，但服务器端没清干净：连接超时")});
    EXPECT_TRUE(page.tab.cards().isEmpty());
    EXPECT_TRUE(page.widget("leftovers")->isVisible());
    EXPECT_TRUE(visibleTexts(page.tab).contains(q("flaky.example 已从列表移除，服务器上还留着 Yendar 的那一行钥匙（它只能放图）")));
    // The log carries the toast's text behind the server's name, so the reason can still be found
    // once the toast is gone.
    EXPECT_TRUE(TestEnv::logSinceMark().contains(q("移除 flaky.example：已从列表移除，但服务器端没清干净：连接超时")));

    // "输密码吊销…" with a password: the answer's toast.
    const auto revokeWith = [&](const QString& password) {
        // Counts the toasts beforehand so that the wait below ends on the new one, not on one left
        // by an earlier step.
        const qsizetype toasts = page.host.toasts.size();
        page.button("revokeLeftover")->click();
        // EXPECT_TRUE and not ASSERT_TRUE, because the lambda returns a string and a fatal
        // assertion may only stand in a void function.
        EXPECT_TRUE(waitFor([&] { return page.removalPrompt() != nullptr; }));
        type(childNamed<QLineEdit>(page.removalPrompt(), "password"), password);
        childNamed<QPushButton>(page.removalPrompt(), "promptContinue")->click();
        EXPECT_TRUE(waitFor([&] { return page.host.toasts.size() > toasts; }));
        settle();
        return page.host.toasts.last();
    };
    // A wrong password: the row comes back.
    EXPECT_EQ(revokeWith(q("nope")), q("服务器端没清干净：密码不对"));
    ASSERT_EQ(page.tab.leftovers().size(), 1);
    // The right one: revoked, and the row is gone.
    EXPECT_EQ(revokeWith(q("pw")), q("已吊销 1 行钥匙"));
    EXPECT_TRUE(page.tab.leftovers().isEmpty());
    // One uninstall from the card and one for each password; opening the prompt again costs none.
    EXPECT_EQ(page.host.flow->uninstallCount(), 3);
}

// The uploader's word on a connected server: a failed upload turns its card red with the
// server's reason and the retry row; a success or a new connect turns it back.
TEST(ServersTab, ACardShowsTheReasonItsLastUploadFailed)
{
    Page page({makeServer(q("dev.example"), 22, q("root"), true)});
    // The id is taken once and used throughout, since both the status and the upload notes are
    // filed under it.
    const QUuid id = page.host.registry().servers().first().id;
    page.host.flow->outcomes = {okOutcome(q("root"))};
    page.host.registry().connect(id);
    ASSERT_TRUE(waitFor([&] { return page.host.registry().status(id).is<Status::Connected>(); }));
    // The same card pointer is read to the end of the test, so status changes must update the card
    // in place and not replace it.
    ServerCard* card = page.tab.cards().first();
    EXPECT_TRUE(shown(childNamed<QLabel>(card, "statusLine")).startsWith(q("已连接 · ")));

    // The card is checked right after this call with no wait, so the note has to reach it before
    // noteUpload() returns.
    page.host.registry().noteUpload(id, q("服务器不认这把钥匙了（被吊销？），请重新连接"));
    EXPECT_EQ(shown(childNamed<QLabel>(card, "statusLine")), q("上传失败：服务器不认这把钥匙了（被吊销？），请重新连接"));
    EXPECT_EQ(card->model().dot.tone, StatusTone::failed);
    EXPECT_TRUE(childNamed<QPushButton>(card, "retry")->isVisible());
    // The sync box stays although the card is red: a failed upload is not a failed connection, and
    // the server can still be switched off for syncing.
    EXPECT_TRUE(childNamed<QCheckBox>(card, "sync")->isVisible());

    // "重试" connects again; the new connect starts clean.
    page.host.flow->outcomes = {okOutcome(q("root"))};
    childNamed<QPushButton>(card, "retry")->click();
    ASSERT_TRUE(waitFor([&] { return page.host.registry().status(id).isWorking(); }));
    EXPECT_TRUE(shown(childNamed<QLabel>(card, "statusLine")).startsWith(q("已连接 · ")));
    EXPECT_FALSE(childNamed<QPushButton>(card, "retry")->isVisible());

    // The second failure comes after a fresh connect, which shows that the reason can be set again
    // once it was cleared.
    page.host.registry().noteUpload(id, q("连接超时"));
    EXPECT_EQ(shown(childNamed<QLabel>(card, "statusLine")), q("上传失败：连接超时"));
    // No reason means the upload worked, and that alone brings the connected line back without a
    // new connect.
    page.host.registry().noteUpload(id, std::nullopt);
    EXPECT_TRUE(shown(childNamed<QLabel>(card, "statusLine")).startsWith(q("已连接 · ")));
}

// A single blank is a valid password and must arrive untrimmed. The test also watches the moment
// of the answer, when the field must already be empty.
TEST(ServersTab, ContinueGivesExactlyOneUninstallWithThePasswordAsTyped)
{
    Page page({makeServer(q("pw.example"), 22, q("root"), true)});
    parkRemoval(page, true);
    PasswordPromptSheet* prompt = page.removalPrompt();
    type(childNamed<QLineEdit>(prompt, "password"), q(" "));
    // Stays unset until the signal fires with the prompt still there, so "never looked" and
    // "looked and found it empty" can be told apart.
    std::optional<QString> fieldWhenAnswered;
    QObject::connect(&page.host, &ServerViewsHost::pendingRemovalChanged, &page.tab, [&] {
        // Only the first change counts; a later one must not overwrite what the field held at the
        // answer.
        if (!fieldWhenAnswered && page.removalPrompt())
            fieldWhenAnswered = childNamed<QLineEdit>(page.removalPrompt(), "password")->text();
    });
    press(childNamed<QLineEdit>(prompt, "password"), Qt::Key_Return);
    // The parked removal is gone as soon as the key press returns, before the uninstall has
    // answered.
    EXPECT_FALSE(page.host.pendingRemoval().has_value());
    EXPECT_EQ(fieldWhenAnswered, q(""));
    ASSERT_TRUE(waitFor([&] { return page.host.toasts.size() == 1; }));
    EXPECT_EQ(page.host.toasts.first(), q("已吊销 1 行钥匙，服务器上的目录已清掉"));
    settle();
    // Counted after settling, so a second uninstall started by the same key press would show up:
    // one try without the password and one with it make 2.
    ASSERT_EQ(page.host.flow->uninstallCount(), 2);
    EXPECT_EQ(page.host.flow->uninstalls.last().password, QByteArray(" "));
    // The purge chosen on the card has to survive the parking, as the prompt does not ask for it
    // again.
    EXPECT_TRUE(page.host.flow->uninstalls.last().purge);
    EXPECT_TRUE(page.tab.leftovers().isEmpty());
}

// Clearing the parked removal from outside is neither a cancel nor an answer: the prompt closes,
// but no toast speaks of keys left behind and no uninstall runs.
TEST(ServersTab, AParkedRemovalWithdrawnFromOutsideClosesThePromptWithoutAToast)
{
    Page page({makeServer(q("pw.example"), 22, q("root"), true)});
    parkRemoval(page, false);
    page.host.setPendingRemoval(std::nullopt);
    settle();
    EXPECT_EQ(page.removalPrompt(), nullptr);
    EXPECT_TRUE(page.host.toasts.isEmpty());
    EXPECT_EQ(page.host.flow->uninstallCount(), 1);
    // The prompt sits on the tab's own window, so closing it must not take the tab along.
    EXPECT_TRUE(page.tab.isVisible());
}

// Walks one page through the bars: onboarding first, accessibility once that is done, none in the
// zero-permission mode, accessibility again when typing is switched back on, and none once typing
// is trusted.
TEST(ServersTab, NoticeBarsAndTheirButtons)
{
    Page page;
    page.host.settings_.onboardingDone = false;
    page.host.setTrusted(false);
    EXPECT_EQ(page.tab.noticeBar(), NoticeBar::onboarding);
    EXPECT_TRUE(page.widget("onboardingBar")->isVisible());
    EXPECT_FALSE(page.widget("accessibilityBar")->isVisible());
    page.button("openOnboarding")->click();
    EXPECT_EQ(page.host.calls, QStringList{q("openOnboarding")});

    // Changes go through a copy and setSettings(), the way the rest of the application would make
    // them, and the bar follows at once.
    Settings done = page.host.settings();
    done.onboardingDone = true;
    page.host.setSettings(done);
    EXPECT_EQ(page.tab.noticeBar(), NoticeBar::accessibility);
    EXPECT_TRUE(page.widget("accessibilityBar")->isVisible());
    const QLabel* text = page.tab.findChild<QLabel*>(q("accessibilityText"));
    EXPECT_TRUE(text->text().startsWith(q("按 Alt+Super+3 时")));
    // Plain text keeps QLabel from guessing that the explanation is rich text.
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    // Drops the earlier openOnboarding so that the list below holds just these two buttons, in
    // click order.
    page.host.calls.clear();
    // Set before the clicks, because the toast words what is lacking at that moment.
    page.host.lack = AccessibilityProbe::Lack::display;
    page.button("grantAccessibility")->click();
    page.button("resetAccessibility")->click();
    // Nothing opens elsewhere, so the panel stays; the toast says what the look found.
    EXPECT_EQ(page.host.calls, (QStringList{q("requestAccessibility"), q("resetAccessibility")}));
    EXPECT_EQ(page.host.toasts, QStringList{ServersTabModel::accessibilityNeed(AccessibilityProbe::Lack::display)});

    // Compared with the count from before the click, so the button must save exactly once.
    const int writes = page.host.settingsWrites;
    page.button("zeroPermission")->click();
    EXPECT_EQ(page.host.settingsWrites, writes + 1);
    EXPECT_EQ(page.host.settings().pasteMode, PasteMode::zeroPermission);
    // Trust is still missing here; the bar goes because this mode does not type.
    EXPECT_EQ(page.tab.noticeBar(), NoticeBar::none);
    EXPECT_FALSE(page.widget("accessibilityBar")->isVisible());
    EXPECT_FALSE(page.widget("onboardingBar")->isVisible());

    Settings typing = page.host.settings();
    typing.pasteMode = PasteMode::type;
    page.host.setSettings(typing);
    EXPECT_TRUE(page.widget("accessibilityBar")->isVisible());
    page.host.setTrusted(true);
    EXPECT_EQ(page.tab.noticeBar(), NoticeBar::none);
    EXPECT_FALSE(page.widget("accessibilityBar")->isVisible());
}

// Cards belong to servers by id. The test holds two card pointers through connects, highlights and
// removals, and at the end the empty state has to return.
TEST(ServersTab, CardsAreKeptByServerAndTheEmptyStateFillsAnEmptyList)
{
    Page page;
    EXPECT_TRUE(childNamed<QWidget>(&page.tab, "emptyState")->isVisible());
    EXPECT_FALSE(childNamed<QScrollArea>(&page.tab, "list")->isVisible());
    EXPECT_TRUE(visibleTexts(page.tab).contains(q("还没有服务器")));
    // fullText() is compared because an elided label may show a shortened text at this width.
    EXPECT_TRUE(childNamed<ElidedLabel>(&page.tab, "footerText")->fullText().startsWith(q("测试数据目录：")));
    EXPECT_TRUE(childNamed<QLabel>(&page.tab, "version")->text().startsWith(q("Yendar ")));

    page.host.flow->outcomes = {okOutcome(q("root"))};
    // Holds the connects back, so the list can be checked while both servers are still waiting for
    // an answer.
    page.host.flow->hold = true;
    childNamed<QLineEdit>(&page.tab, "address")->setText(q("a.example"));
    childNamed<QPushButton>(&page.tab, "connect")->click();
    childNamed<QLineEdit>(&page.tab, "address")->setText(q("b.example:2222"));
    childNamed<QPushButton>(&page.tab, "connect")->click();
    // Both cards are there at once; a server is listed when it is added, not when it has
    // connected.
    ASSERT_EQ(page.tab.cards().size(), 2);
    EXPECT_FALSE(childNamed<QWidget>(&page.tab, "emptyState")->isVisible());
    EXPECT_TRUE(childNamed<QScrollArea>(&page.tab, "list")->isVisible());
    ServerCard* a = page.tab.cards().at(0);
    ServerCard* b = page.tab.cards().at(1);
    EXPECT_EQ(a->server().host, q("a.example"));
    EXPECT_EQ(b->server().port, 2222);
    // The box points only at a server it found listed already, never at one it just added.
    EXPECT_EQ(a->model().border.width, 1.0);
    EXPECT_EQ(b->model().border.width, 1.0);
    // Hosts compare without case, so this finds a.example: no third card, and the border of the
    // first goes from 1.0 to 1.5.
    childNamed<QLineEdit>(&page.tab, "address")->setText(q("A.EXAMPLE"));
    childNamed<QPushButton>(&page.tab, "connect")->click();
    EXPECT_EQ(a->model().border.width, 1.5);
    EXPECT_EQ(b->model().border.width, 1.0);
    // Adding a server that was not listed takes the highlight off the first card and gives none to
    // the new one.
    childNamed<QLineEdit>(&page.tab, "address")->setText(q("c.example"));
    childNamed<QPushButton>(&page.tab, "connect")->click();
    ASSERT_EQ(page.tab.cards().size(), 3);
    EXPECT_EQ(a->model().border.width, 1.0);
    EXPECT_EQ(page.tab.cards().at(2)->model().border.width, 1.0);
    // The third server goes before the connects are let through, which leaves just the two that
    // are waited for below.
    page.host.registry().remove(page.tab.cards().at(2)->serverID(), false, {});

    page.host.flow->hold = false;
    ASSERT_TRUE(waitFor([&] {
        return page.host.registry().status(a->serverID()).is<Status::Connected>()
            && page.host.registry().status(b->serverID()).is<Status::Connected>();
    }));
    // Compares pointers, not contents: the cards that saw the connects finish are the same widgets
    // as before.
    EXPECT_EQ(page.tab.cards(), (QList<ServerCard*>{a, b}));
    page.host.registry().remove(a->serverID(), false, {});
    settle();
    // Removing one server must leave the other's card alone and not rebuild the list.
    EXPECT_EQ(page.tab.cards(), QList<ServerCard*>{b});
    page.host.registry().remove(b->serverID(), false, {});
    settle();
    EXPECT_TRUE(page.tab.cards().isEmpty());
    EXPECT_TRUE(childNamed<QWidget>(&page.tab, "emptyState")->isVisible());
}
