// End to end through the widgets against a real sshd: an address typed into the add-server box
// and "连接" turn the new card green with "已连接".
#include "ServerViewsKit.h"
#include "ServerViewsWidgets.h"

#include "Servers/ConnectFlowSshdKit.h"
#include "UI/Servers/AddServerBoxView.h"
#include "UI/Servers/ServerCard.h"
#include "UI/Servers/ServersTab.h"
#include "UI/Common/ElidedLabel.h"
#include "UI/Common/StatusDot.h"
#include "fixtures/ChildNamed.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace ServerViewsWidgets;

TEST(ServerViewsSshdTest, AnAddressTypedIntoTheBoxTurnsItsCardGreen)
{
    SshdServer sshd;
    SSHD_START_OR_SKIP(sshd);
    // The daemon has to accept the key before the click below, or the connection would have
    // nothing to log in with.
    ASSERT_TRUE(sshd.authorizeOwnKey());
    ConnectFlowSshdKit::ConnectSshd access(sshd);
    access.writeClientConfig(true);
    // Passing a real flow puts it under the registry in place of the scripted one. The host is
    // declared after the daemon and its access, so it is destroyed before them.
    ServerViewsKit::Host host({}, std::make_shared<SystemRegistryFlow>(access.context(), TestEnv::localSystem().hostName));
    ServersTab tab(host, host.clock);
    // An empty session list keeps the box independent of the SSH sessions open on the machine
    // running the test.
    childNamed<AddServerBoxView>(&tab, "addServerBox")->setSessionSource([] { return QList<SSHSession>(); });
    tab.resize(480, 700);
    tab.show();

    type(childNamed<QLineEdit>(&tab, "address"), QStringLiteral("127.0.0.1:") + QString::number(sshd.port()));
    childNamed<QPushButton>(&tab, "connect")->click();
    // The box empties and the card appears during the click itself, before the connection has
    // finished.
    EXPECT_EQ(childNamed<QLineEdit>(&tab, "address")->text(), QString());
    ASSERT_EQ(tab.cards().size(), 1);
    ServerCard* card = tab.cards().first();
    // This waits for any outcome, not just success. A failed connection ends the wait too, and the
    // next check then prints the card's status line.
    ASSERT_TRUE(ServerViewsKit::waitFor([&] { return card->model().statusLine.tone != StatusTone::connecting; }, 2 * TestEnv::neverMs));

    EXPECT_EQ(card->model().statusLine.tone, StatusTone::connected) << shown(childNamed<QLabel>(card, "statusLine")).toStdString();
    // Only the start of the line is compared, so text after the sync state may vary.
    EXPECT_TRUE(shown(childNamed<QLabel>(card, "statusLine")).startsWith(QStringLiteral("已连接 · ") + sshd.user() + QStringLiteral("@127.0.0.1 · 同步开")))
        << shown(childNamed<QLabel>(card, "statusLine")).toStdString();
    EXPECT_EQ(childNamed<StatusDot>(card, "statusDot")->dot().tone, StatusTone::connected);
    EXPECT_TRUE(childNamed<StatusDot>(card, "statusDot")->dot().glow);
    EXPECT_EQ(card->model().border.tone, StatusTone::connected);
    EXPECT_EQ(card->model().border.width, 1.0); // new, not "listed already"
    EXPECT_TRUE(childNamed<QCheckBox>(card, "sync")->isVisible());
    EXPECT_TRUE(childNamed<ElidedLabel>(&tab, "footerText")->fullText().startsWith(QStringLiteral("测试数据目录：")));
}
