// The add-server box: Return connects and goes no further, the error line, the suggestions and
// the session poll that runs off the main thread only while the box is shown.
#include "ServerViewsKit.h"
#include "ServerViewsWidgets.h"

#include "UI/Servers/AddServerBoxView.h"

#include "fixtures/QtPrinters.h"
#include "fixtures/ChildNamed.h"
#include "fixtures/TestEnv.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace ServerViewsKit;
using namespace ServerViewsWidgets;

namespace {

// Sessions handed out by a stand-in for the process table, counting its calls and threads.
struct Sessions {
    std::mutex mutex;
    QList<SSHSession> list;
    int calls = 0;
    bool onMainThread = false;

    AddServerBoxView::SessionSource source()
    {
        return [this] {
            std::lock_guard lock(mutex);
            ++calls;
            onMainThread = onMainThread || QThread::currentThread() == QCoreApplication::instance()->thread();
            return list;
        };
    }
    int count()
    {
        std::lock_guard lock(mutex);
        return calls;
    }
    void set(QList<SSHSession> sessions)
    {
        std::lock_guard lock(mutex);
        list = std::move(sessions);
    }
};

} // namespace

TEST(AddServerBoxView, ReturnConnectsAndGoesNoFurtherAndErrorsShowUntilTheNextEdit)
{
    Host host;
    host.flow->outcomes = {failedOutcome(q("x"))};
    // Inside a dialog whose default button would take a Return that got past the field.
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* box = new AddServerBoxView(host, true, &dialog);
    box->setSessionSource([] { return QList<SSHSession>(); });
    layout->addWidget(box);
    auto* ok = new QPushButton(q("好"), &dialog);
    ok->setDefault(true);
    layout->addWidget(ok);
    int okClicks = 0;
    QObject::connect(ok, &QPushButton::clicked, [&] { ++okClicks; });
    dialog.show();

    EXPECT_FALSE(childNamed<QPushButton>(box, "connect")->isEnabled());
    type(childNamed<QLineEdit>(box, "address"), q("   "));
    EXPECT_FALSE(childNamed<QPushButton>(box, "connect")->isEnabled());
    press(childNamed<QLineEdit>(box, "address"), Qt::Key_Return);
    EXPECT_TRUE(host.registry().servers().isEmpty());
    EXPECT_EQ(okClicks, 0);
    EXPECT_FALSE(childNamed<QPushButton>(box, "connect")->autoDefault());

    childNamed<QLineEdit>(box, "address")->setText(q("root@bad host"));
    press(childNamed<QLineEdit>(box, "address"), Qt::Key_Return);
    EXPECT_EQ(okClicks, 0);
    EXPECT_TRUE(host.registry().servers().isEmpty());
    EXPECT_EQ(childNamed<QLineEdit>(box, "address")->text(), q("root@bad host"));
    EXPECT_EQ(childNamed<QLabel>(box, "line")->text(), q("地址不对：中间不能有空格，只要 IP 或 用户@IP"));
    type(childNamed<QLineEdit>(box, "address"), q("x"));
    EXPECT_EQ(childNamed<QLabel>(box, "line")->text(), q("粘上地址点「连接」就行，登录名会自动找；平时怎么 ssh 它，现在就怎么能连上。"));

    childNamed<QLineEdit>(box, "address")->setText(q(" yd@203.0.113.7 "));
    press(childNamed<QLineEdit>(box, "address"), Qt::Key_Enter);
    EXPECT_EQ(okClicks, 0);
    ASSERT_EQ(host.registry().servers().size(), 1);
    EXPECT_EQ(host.registry().servers().first().host, q("203.0.113.7"));
    EXPECT_EQ(childNamed<QLineEdit>(box, "address")->text(), q(""));

    // The same host again, in capitals, is found: the field clears, nothing is added.
    childNamed<QLineEdit>(box, "address")->setText(q("YD@203.0.113.7:22"));
    childNamed<QPushButton>(box, "connect")->click();
    EXPECT_EQ(host.registry().servers().size(), 1);
    EXPECT_EQ(childNamed<QLineEdit>(box, "address")->text(), q(""));
    EXPECT_TRUE(dialog.isVisible());
}

TEST(AddServerBoxView, PollsOffTheMainThreadWhileShownAndOffersUnlistedSessions)
{
    Host host({makeServer(q("Dev.Example"))});
    host.flow->outcomes = {failedOutcome(q("x"))};
    Sessions sessions;
    const SSHSession listed{std::nullopt, q("dev.example"), std::nullopt};
    const SSHSession alice{q("alice"), q("build.example"), std::nullopt};
    const SSHSession bob{q("bob"), q("build.example"), std::nullopt};
    sessions.set({listed, alice, bob});
    AddServerBoxView box(host, true);
    box.setSessionSource(sessions.source());
    box.setPollInterval(60);
    EXPECT_EQ(sessions.count(), 0);

    box.show();
    ASSERT_TRUE(waitFor([&] { return box.suggestionButtons().size() == 2; }));
    EXPECT_FALSE(sessions.onMainThread);
    EXPECT_TRUE(childNamed<QWidget>(&box, "suggestions")->isVisible());
    EXPECT_EQ(box.suggestionButtons().at(0)->text(), q("alice@build.example"));
    EXPECT_EQ(box.suggestionButtons().at(1)->text(), q("bob@build.example"));
    EXPECT_EQ(box.suggestionButtons().at(0)->toolTip(), q("<p>把 alice@build.example 加进来并连接</p>"));

    // Equal answers change nothing on screen.
    const QList<QToolButton*> before = box.suggestionButtons();
    const int calls = sessions.count();
    ASSERT_TRUE(waitFor([&] { return sessions.count() >= calls + 2; }));
    EXPECT_EQ(box.suggestionButtons(), before);

    // One click adds that address and leaves the field alone; both users' host is then listed.
    childNamed<QLineEdit>(&box, "address")->setText(q("half typed"));
    box.suggestionButtons().at(1)->click();
    ASSERT_EQ(host.registry().servers().size(), 2);
    EXPECT_EQ(host.registry().servers().last().user, q("bob"));
    EXPECT_EQ(childNamed<QLineEdit>(&box, "address")->text(), q("half typed"));
    ASSERT_TRUE(waitFor([&] { return !childNamed<QWidget>(&box, "suggestions")->isVisible(); }));

    // Hidden: the poll stops; shown again: it asks at once.
    box.hide();
    settle();
    const int stopped = sessions.count();
    QThread::msleep(200);
    settle();
    EXPECT_LE(sessions.count(), stopped + 1);
    const int afterHide = sessions.count();
    QThread::msleep(150);
    settle();
    EXPECT_EQ(sessions.count(), afterHide);
    box.show();
    ASSERT_TRUE(waitFor([&] { return sessions.count() > afterHide; }, TestEnv::neverMs));
    EXPECT_TRUE(box.isPolling());

    // No session at all: no row, not an empty one.
    sessions.set({});
    ASSERT_TRUE(waitFor([&] { return box.sessions().isEmpty(); }));
    EXPECT_FALSE(childNamed<QWidget>(&box, "suggestions")->isVisible());
    EXPECT_TRUE(box.suggestionButtons().isEmpty());
}
