// The server card as a person meets it: the login form keeps what is typed while the list
// refreshes, "登录" hands the password on once and empties the field first, the menu and the
// removal answer, the dot and the one shared ticker.
#include "ServerViewsKit.h"
#include "ServerViewsWidgets.h"

#include "UI/Servers/PasswordPromptSheet.h"
#include "UI/Common/SecondTicker.h"
#include "UI/Servers/ServerCard.h"
#include "UI/Servers/ServersTab.h"
#include "UI/Common/StatusDot.h"

#include "fixtures/QtPrinters.h"
#include "fixtures/TestEnv.h"
#include "fixtures/ChildNamed.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace ServerViewsKit;
using namespace ServerViewsWidgets;
using Status = ServerRegistry::Status;

namespace {

// A shown tab over a host with these servers.
struct Page {
    // Declared before the tab, which is built from it and its clock and must be destroyed first.
    Host host;
    ServersTab tab;

    explicit Page(const QList<Server>& servers) : host(servers), tab(host, host.clock)
    {
        tab.resize(480, 700);
        tab.show();
    }
    // The position is the one in the registry's list now. A removal shifts the later servers, so
    // tests keep the id if they need it afterwards.
    QUuid id(int i) { return host.registry().servers().at(i).id; }
    // Connects server i and waits for the scripted answer.
    void connectAndWait(int i, const ConnectFlow::Outcome& outcome)
    {
        // Set before connecting, since the connect takes its answer from here.
        host.flow->outcomes = {outcome};
        const QUuid server = id(i);
        host.registry().connect(server);
        // A failed ASSERT leaves just this helper and not the test that called it; the test goes
        // on and reports its own failures after it.
        ASSERT_TRUE(waitFor([&] { return !host.registry().status(server).is<Status::Connecting>(); }));
    }
};

// Matches the whole text exactly and returns null if there is no such entry. The callers use the
// result directly, so a renamed entry has to be renamed in the test too.
QAction* action(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions()) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

} // namespace

// Each update makes the tab refresh its cards. The card and its fields must be the same objects
// afterwards with the typed text in them, because a card built anew would lose the text and the
// focus.
TEST(ServerCard, ATypedLoginFormSurvivesFiveStatusUpdates)
{
    Page page({makeServer(q("a.example"), 22, std::nullopt), makeServer(q("b.example"))});
    // The true asks for credentials, which is what makes the card show its login form.
    page.connectAndWait(0, failedOutcome(q("这台要用户名或密码"), true));
    const QUuid id = page.id(0);
    ServerCard* card = page.tab.card(id);
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(childNamed<QLineEdit>(card, "formUser")->isVisible());
    // Kept as plain pointers on purpose: comparing them later shows whether the widgets were
    // replaced.
    QLineEdit* user = childNamed<QLineEdit>(card, "formUser");
    QLineEdit* password = childNamed<QLineEdit>(card, "formPassword");
    type(user, q("deploy"));
    type(password, q("s3cret"));
    password->setFocus();

    // Compares the identity first and the text after it. The step's name goes into each message,
    // so a failure tells which update broke the form.
    const auto same = [&](const char* step) {
        EXPECT_EQ(page.tab.card(id), card) << step;
        EXPECT_EQ(childNamed<QLineEdit>(card, "formUser"), user) << step;
        EXPECT_EQ(user->text(), q("deploy")) << step;
        EXPECT_EQ(password->text(), q("s3cret")) << step;
        EXPECT_TRUE(user->isVisible()) << step;
    };
    page.host.registry().setEnabled(id, false); // 1: the list
    same("switch off");
    // This answer is for the other server. It asks for no credentials, so that card gets no form
    // of its own.
    page.host.flow->outcomes = {failedOutcome(q("连不上"))};
    page.host.registry().connect(page.id(1)); // 2: another card connects
    same("another connects");
    ASSERT_TRUE(waitFor([&] { return page.host.registry().status(page.id(1)).is<Status::Failed>(); })); // 3
    same("another fails");
    page.host.submitAddress(q("c.example")); // 4: a new server and its status
    same("a server added");
    page.host.registry().setEnabled(id, true); // 5
    same("switch on");
    // Lets work still queued from the five updates run, in case one of them rebuilds the card
    // late.
    settle();
    same("settled");

    // Going through a reconnect hides the form; it comes back with the typed name.
    page.connectAndWait(0, failedOutcome(q("还是要密码"), true));
    // same() asks for the password as well, so the reconnect must leave both fields filled.
    same("after a reconnect");
}

// Goes through three logins on one card: with a password, without one, and with a bad name. The
// connect count tells each time whether something was sent, starting from 1 for the connect that
// brought up the form.
TEST(ServerCard, LoginHandsThePasswordOnOnceAndEmptiesTheFieldFirst)
{
    Page page({makeServer(q("a.example"), 22, std::nullopt)});
    page.connectAndWait(0, failedOutcome(q("要密码"), true));
    ServerCard* card = page.tab.card(page.id(0));
    ASSERT_NE(card, nullptr);
    EXPECT_FALSE(childNamed<QPushButton>(card, "login")->isEnabled());
    // Blanks and a tab count as no name, so the button stays off.
    type(childNamed<QLineEdit>(card, "formUser"), q(" \t"));
    EXPECT_FALSE(childNamed<QPushButton>(card, "login")->isEnabled());

    // Return in either field does nothing.
    childNamed<QLineEdit>(card, "formUser")->setText(q(" deploy "));
    type(childNamed<QLineEdit>(card, "formPassword"), q("pw 1"));
    press(childNamed<QLineEdit>(card, "formPassword"), Qt::Key_Return);
    press(childNamed<QLineEdit>(card, "formUser"), Qt::Key_Return);
    // Still the first connect: the form is sent by its button and not by a key.
    EXPECT_EQ(page.host.flow->connectCount(), 1);

    // Stays nullopt if no status change arrives, which would fail the comparison below instead of
    // passing by accident.
    std::optional<QString> fieldWhenCalled;
    // The first status change comes while the login click is still being handled, so it shows the
    // field as it was when the registry was called. Later changes are ignored, as they would find
    // the field empty in any case.
    QObject::connect(&page.host.registry(), &ServerRegistry::statusChanged, card, [&] {
        if (!fieldWhenCalled)
            fieldWhenCalled = childNamed<QLineEdit>(card, "formPassword")->text();
    });
    // Asks for credentials again, so that the form is back for the next login.
    page.host.flow->outcomes = {failedOutcome(q("再来"), true)};
    childNamed<QPushButton>(card, "login")->click();
    EXPECT_EQ(fieldWhenCalled, q(""));
    settle();
    ASSERT_EQ(page.host.flow->connectCount(), 2);
    // The name is trimmed for the connect, while the field keeps the blanks as typed.
    EXPECT_EQ(page.host.flow->connects.last().knownUser, q("deploy"));
    EXPECT_EQ(page.host.flow->connects.last().password, QByteArray("pw 1"));
    EXPECT_EQ(childNamed<QLineEdit>(card, "formUser")->text(), q(" deploy "));

    // Without a password: none is handed on.
    childNamed<QPushButton>(card, "login")->click();
    settle();
    ASSERT_EQ(page.host.flow->connectCount(), 3);
    // The password of the earlier login is not kept and sent again.
    EXPECT_EQ(page.host.flow->connects.last().password, QByteArray());

    // A bad name: the orange note, nothing sent, both fields as typed.
    childNamed<QLineEdit>(card, "formUser")->setText(q("-root"));
    childNamed<QLineEdit>(card, "formPassword")->setText(q("pw"));
    childNamed<QPushButton>(card, "login")->click();
    EXPECT_TRUE(childNamed<QLabel>(card, "formNote")->isVisible());
    EXPECT_EQ(childNamed<QLabel>(card, "formNote")->text(), q("用户名不对：不能以 - 开头"));
    // The name is checked before the field is emptied, so a refused name does not cost the typed
    // password.
    EXPECT_EQ(childNamed<QLineEdit>(card, "formPassword")->text(), q("pw"));
    EXPECT_EQ(childNamed<QLineEdit>(card, "formUser")->text(), q("-root"));
    settle();
    // Settled first, so that a connect started late would be counted.
    EXPECT_EQ(page.host.flow->connectCount(), 3);
    EXPECT_EQ(childNamed<QLineEdit>(card, "formPassword")->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(childNamed<QLineEdit>(card, "formPassword")->inputMethodHints().testFlag(Qt::ImhSensitiveData));
}

// The same stored name is used in two ways: it fills the form when credentials are asked for, and
// goes along with a retry when they are not. Form and retry button take turns and are not shown
// together.
TEST(ServerCard, StoredLoginNameFillsAnEmptyFormAndRetryReconnectsWithIt)
{
    Page page({makeServer(q("a.example"), 2222, q("ubuntu"))});
    page.connectAndWait(0, failedOutcome(q("Permission denied"), true));
    ServerCard* card = page.tab.card(page.id(0));
    EXPECT_EQ(childNamed<QLineEdit>(card, "formUser")->text(), q("ubuntu"));
    EXPECT_FALSE(childNamed<QPushButton>(card, "retry")->isVisible());

    // Without the request for credentials the same failed status brings up the retry button.
    page.connectAndWait(0, failedOutcome(q("连接超时")));
    EXPECT_FALSE(childNamed<QLineEdit>(card, "formUser")->isVisible());
    EXPECT_TRUE(childNamed<QPushButton>(card, "retry")->isVisible());
    page.host.flow->outcomes = {okOutcome(q("ubuntu"), q("ip-10-0-0-1"))};
    // Held before the click, or the answer could replace the connecting state before it is
    // checked.
    page.host.flow->hold = true;
    childNamed<QPushButton>(card, "retry")->click();
    EXPECT_TRUE(page.host.registry().status(page.id(0)).is<Status::Connecting>());
    EXPECT_FALSE(childNamed<QPushButton>(card, "retry")->isVisible());
    page.host.flow->hold = false;
    ASSERT_TRUE(waitFor([&] { return page.host.registry().status(page.id(0)).is<Status::Connected>(); }));
    // The retry has no form to read from, so the name comes from the record and there is no
    // password.
    EXPECT_EQ(page.host.flow->connects.last().knownUser, q("ubuntu"));
    EXPECT_EQ(page.host.flow->connects.last().password, QByteArray());
    // The port is not 22 and the reported name differs from the host, so the title shows both.
    const QStringList texts = visibleTexts(*card);
    EXPECT_TRUE(texts.contains(q(":2222")));
    EXPECT_TRUE(texts.contains(q("ip-10-0-0-1")));
    EXPECT_TRUE(texts.contains(q("已连接 · ubuntu@a.example · 同步开 · 今天 0 张")));

    // The switch calls the registry at once; the caption and line follow.
    childNamed<QCheckBox>(card, "sync")->click();
    // Read straight after the click, with no turn of the event loop between.
    EXPECT_FALSE(page.host.registry().server(page.id(0))->enabled);
    EXPECT_TRUE(visibleTexts(*card).contains(q("同步关")));
    EXPECT_TRUE(visibleTexts(*card).contains(q("已连接 · ubuntu@a.example · 同步关 · 今天 0 张")));
}

// A QLabel guesses by default whether its text is rich text, and a server's message could look
// like markup. Each label of the card therefore has to be set to plain text, so that tags appear
// as characters and nothing is loaded or linked.
TEST(ServerCard, ServerTextIsShownAsPlainText)
{
    Page page({makeServer(q("a.example"))});
    const QString banner = q("<b>Welcome</b><img src=x>\n<a href='http://evil'>点这里</a>");
    page.connectAndWait(0, failedOutcome(banner));
    ServerCard* card = page.tab.card(page.id(0));
    // The whole message, tags and line break included, must be in the label.
    EXPECT_EQ(shown(childNamed<QLabel>(card, "statusLine")), banner);
    for (const QLabel* label : card->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    EXPECT_TRUE(childNamed<QLabel>(card, "statusLine")->wordWrap());
}

// Uses the menus of two cards, one without and one with the key. The first server is removed on
// the way, so the second becomes number 0 in the registry; the checks after that go by card and
// not by position.
TEST(ServerCard, MenuEnablingAndItsActions)
{
    Server keyed = makeServer(q("k.example"), 22, q("root"), true);
    Page page({makeServer(q("a.example")), keyed});
    ServerCard* plain = page.tab.card(page.id(0));
    ServerCard* withKey = page.tab.card(page.id(1));
    QStringList texts;
    // A separator is an action with empty text, which is the QString() in the expected list.
    for (QAction* a : childNamed<QMenu>(plain, "actionsMenu")->actions())
        texts << a->text();
    EXPECT_EQ(texts, (QStringList{q("重新连接"), q("补传今天的截图到这台"), q("重新初始化服务器端（重装接收器和钥匙）"), q("高级…"),
                                  QString(), q("移除（服务器上保留截图目录）"), q("移除并清掉服务器上的 Yendar")}));
    EXPECT_FALSE(action(childNamed<QMenu>(plain, "actionsMenu"), q("补传今天的截图到这台"))->isEnabled());
    EXPECT_TRUE(action(childNamed<QMenu>(withKey, "actionsMenu"), q("补传今天的截图到这台"))->isEnabled());
    action(childNamed<QMenu>(withKey, "actionsMenu"), q("补传今天的截图到这台"))->trigger();
    // Just the one id: the entry acts on its own card's server.
    EXPECT_EQ(page.host.filled, QList<QUuid>{page.id(1)});

    page.host.flow->outcomes = {failedOutcome(q("x"))};
    // Keeps the reconnect in progress, so that the status can be checked right after the entry is
    // triggered.
    page.host.flow->hold = true;
    action(childNamed<QMenu>(plain, "actionsMenu"), q("重新连接"))->trigger();
    EXPECT_TRUE(page.host.registry().status(page.id(0)).is<Status::Connecting>());
    page.host.flow->hold = false;
    settle();

    // A removal without the key: the toast at once, the card leaves with the server.
    const QUuid gone = page.id(0);
    action(childNamed<QMenu>(plain, "actionsMenu"), q("移除（服务器上保留截图目录）"))->trigger();
    // Checked before the event loop turns: toast and missing card must both be there at once. The
    // list of cards follows after settle().
    EXPECT_EQ(page.host.toasts, QStringList{q("已移除")});
    EXPECT_EQ(page.tab.card(gone), nullptr);
    settle();
    EXPECT_EQ(page.tab.cards(), QList<ServerCard*>{withKey});
    // Keeping the directory on the server means that no uninstall runs at all.
    EXPECT_EQ(page.host.flow->uninstallCount(), 0);

    // One that only lets the uninstall in with the password: no toast, the removal is parked.
    page.host.flow->uninstallResults = {FlowResult<InstallScript::UninstallResult>(
        FlowError{q("这台是用密码登录的，再输一次密码"), FlowError::Kind::needsPassword})};
    action(childNamed<QMenu>(withKey, "actionsMenu"), q("移除并清掉服务器上的 Yendar"))->trigger();
    ASSERT_TRUE(waitFor([&] { return page.host.pendingRemoval().has_value(); }));
    // The one toast is from the first removal; the parked one adds none, because nothing is
    // removed yet.
    EXPECT_EQ(page.host.toasts, QStringList{q("已移除")});
    // The parked request carries the server itself, and the purge flag that came with the menu
    // entry.
    EXPECT_EQ(page.host.pendingRemoval()->server.host, q("k.example"));
    EXPECT_TRUE(page.host.pendingRemoval()->purge);
    // The prompt is looked up from the window, not from the card.
    ASSERT_NE(page.tab.window()->findChild<PasswordPromptSheet*>("removalPrompt"), nullptr);
    EXPECT_TRUE(page.tab.window()->findChild<PasswordPromptSheet*>("removalPrompt")->isVisible());
}

// Two servers connect at the same time, so the ticker has two holders and still is one object.
// Both lines must move on a single tick, and the ticker must stop when the last connecting line is
// gone. The end checks that the dot's animation also depends on being visible.
TEST(ServerCard, TheDotPulsesOnlyWhileConnectingAndOneTickerServesAllLines)
{
    Page page({makeServer(q("a.example")), makeServer(q("b.example"))});
    ServerCard* a = page.tab.card(page.id(0));
    ServerCard* b = page.tab.card(page.id(1));
    EXPECT_FALSE(childNamed<StatusDot>(a, "statusDot")->isPulsing());
    EXPECT_FALSE(SecondTicker::shared().isRunning());

    page.host.flow->outcomes = {okOutcome(q("root"))};
    // Holds both connects, so the state can be checked for as long as needed.
    page.host.flow->hold = true;
    page.host.registry().connect(page.id(0));
    page.host.registry().connect(page.id(1));
    EXPECT_TRUE(childNamed<StatusDot>(a, "statusDot")->isPulsing());
    EXPECT_FALSE(childNamed<StatusDot>(a, "statusDot")->dot().glow);
    EXPECT_TRUE(SecondTicker::shared().isRunning());
    // One holder for each connecting card.
    EXPECT_EQ(SecondTicker::shared().holders(), 2);
    EXPECT_EQ(shown(childNamed<QLabel>(a, "statusLine")), q("正在找能登录的用户名… 0 秒"));
    // Moving the test's clock does not make the ticker fire, so the tick is sent by hand: 65'000
    // ms later both lines read 65 seconds without a real wait.
    page.host.clock.advance(65'000);
    Q_EMIT SecondTicker::shared().tick();
    EXPECT_EQ(shown(childNamed<QLabel>(a, "statusLine")), q("正在找能登录的用户名… 65 秒"));
    EXPECT_EQ(shown(childNamed<QLabel>(b, "statusLine")), q("正在找能登录的用户名… 65 秒"));

    page.host.flow->hold = false;
    ASSERT_TRUE(waitFor([&] { return !page.host.registry().status(page.id(1)).is<Status::Connecting>(); }));
    // The wait above looks at the second server alone; this lets the first card catch up as well.
    settle();
    EXPECT_FALSE(childNamed<StatusDot>(a, "statusDot")->isPulsing());
    EXPECT_TRUE(childNamed<StatusDot>(a, "statusDot")->dot().glow);
    // A dot stopped in the middle of a pulse must not stay half faded.
    EXPECT_EQ(childNamed<StatusDot>(a, "statusDot")->opacity(), 1.0);
    EXPECT_FALSE(SecondTicker::shared().isRunning());
    // With no holder left the shared ticker is idle again, which also leaves it clean for other
    // tests in the same process.
    EXPECT_EQ(SecondTicker::shared().holders(), 0);

    // A hidden dot does not animate.
    page.host.flow->hold = true;
    page.host.registry().connect(page.id(0));
    EXPECT_TRUE(childNamed<StatusDot>(a, "statusDot")->isPulsing());
    // Hiding the tab stops the animation although the status is still connecting; showing it again
    // must resume it without a new status change.
    page.tab.hide();
    EXPECT_FALSE(childNamed<StatusDot>(a, "statusDot")->isPulsing());
    page.tab.show();
    EXPECT_TRUE(childNamed<StatusDot>(a, "statusDot")->isPulsing());
}

// Moves wall clock and elapsed time separately. The line must follow the elapsed time, otherwise
// setting the clock back an hour would push it to 0 and a day forward would add 86'400 seconds.
TEST(ServerCard, TheConnectingLineCountsTimePassedNotWallClockChanges)
{
    Page page({makeServer(q("a.example"))});
    ServerCard* card = page.tab.card(page.id(0));
    page.host.flow->hold = true;
    page.host.registry().connect(page.id(0));
    // Starts from 5 seconds and not from 0, since a count pushed below zero shows as 0 and would
    // go unnoticed.
    page.host.clock.advance(5'000);
    Q_EMIT SecondTicker::shared().tick();
    ASSERT_EQ(shown(childNamed<QLabel>(card, "statusLine")), q("正在找能登录的用户名… 5 秒"));

    struct Step {
        const char* what;
        qint64 wallJumpMs;
        qint64 passedMs;
        const char* line;
    };
    // The steps build on each other with one clock: 5 seconds stay 5 through both jumps, and the
    // last step adds one to make 6.
    const Step steps[] = {
        {"wall clock set back an hour", -3'600'000, 0, "正在找能登录的用户名… 5 秒"},
        {"wall clock set forward a day", 86'400'000, 0, "正在找能登录的用户名… 5 秒"},
        {"then a second passes", 0, 1'000, "正在找能登录的用户名… 6 秒"},
    };
    for (const Step& step : steps) {
        page.host.clock.jumpWall(step.wallJumpMs);
        page.host.clock.advance(step.passedMs);
        // Each step needs a tick, because the line is redrawn on it and would otherwise show the
        // old text and pass unchecked.
        Q_EMIT SecondTicker::shared().tick();
        EXPECT_EQ(shown(childNamed<QLabel>(card, "statusLine")), q(step.line)) << step.what;
    }
}
