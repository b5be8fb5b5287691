// The advanced sheet over a card: each opening starts from the stored record, save() keeps the
// sheet open with its note or stores and closes, rule blocks and revocation ask for the password
// once, the script viewer, and Escape closing only the sheet that has it.
#include "ServerViewsKit.h"
#include "ServerViewsWidgets.h"

#include "Servers/RuleBlock.h"
#include "UI/Servers/AddServerBoxView.h"
#include "UI/Servers/PasswordPromptSheet.h"
#include "UI/Servers/ScriptViewerSheet.h"
#include "UI/Servers/ServerAdvancedSheet.h"
#include "UI/Servers/ServerCard.h"
#include "UI/Servers/ServersTab.h"

#include "fixtures/QtPrinters.h"
#include "fixtures/ChildNamed.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace ServerViewsKit;
using namespace ServerViewsWidgets;
using Status = ServerRegistry::Status;

namespace {

// The servers tab inside a dialog, like the onboarding window that shows the same cards:
// Escape reaching the dialog would close it.
struct Window {
    // Declared before the window, so it is destroyed after it: the tab keeps working on this host
    // until the window deletes it.
    Host host;
    QDialog window;
    // Owned by the window through its parent, so it is not deleted here.
    ServersTab* tab;

    explicit Window(const QList<Server>& servers) : host(servers)
    {
        auto* layout = new QVBoxLayout(&window);
        tab = new ServersTab(host, host.clock, &window);
        // An empty list of sessions, so the tab does not depend on what a real source would
        // report.
        childNamed<AddServerBoxView>(tab, "addServerBox")->setSessionSource([] { return QList<SSHSession>(); });
        layout->addWidget(tab);
        window.resize(480, 700);
        window.show();
    }
    // Needs at least one server in the tab, since first() on an empty list is not allowed.
    ServerCard* card() { return tab->cards().first(); }
    // Opens the sheet the way the card does and looks it up by object name under the card's
    // window. The result is a plain pointer that dangles once the sheet is closed and deleted, so
    // tests look it up again or call open() anew instead of keeping it.
    ServerAdvancedSheet* open()
    {
        card()->openAdvanced();
        return card()->window()->findChild<ServerAdvancedSheet*>("advancedSheet");
    }
};

// A server with its key installed, no stored login name, one rule block and two keywords. The
// missing name matters to the save test, where typing one counts as a change of login, and the
// absolute directory to the preview, whose script is built from it.
Server keyed()
{
    Server s = makeServer(q("203.0.113.7"), 22, std::nullopt, true);
    s.setup.remoteDirAbsolute = q("/home/ubuntu/yendar");
    s.setup.ruleBlocks = {q("codex")};
    s.matchKeywords = {q("ubuntu"), q("root")};
    return s;
}

} // namespace

// Compares the fields with the record from keyed(), then types a name, cancels and opens again.
// The name must be the stored one, so neither the old sheet nor its unsaved text may be reused.
TEST(ServerAdvancedSheet, EachOpeningShowsTheStoredValues)
{
    Window w({keyed()});
    ServerAdvancedSheet* sheet = w.open();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(visibleTexts(*sheet).contains(q("高级 · 203.0.113.7")));
    EXPECT_EQ(childNamed<QLineEdit>(sheet, "port")->text(), q("22"));
    // No login name is stored, and the field shows that as empty text.
    EXPECT_EQ(childNamed<QLineEdit>(sheet, "user")->text(), q(""));
    EXPECT_EQ(childNamed<QLineEdit>(sheet, "proxyJump")->text(), q(""));
    EXPECT_EQ(childNamed<QLineEdit>(sheet, "keywords")->text(), q("ubuntu, root"));
    EXPECT_FALSE(sheet->findChild<QCheckBox*>(q("rule-claude"))->isChecked());
    EXPECT_TRUE(sheet->findChild<QCheckBox*>(q("rule-codex"))->isChecked());
    EXPECT_FALSE(sheet->findChild<QCheckBox*>(q("rule-gemini"))->isChecked());

    childNamed<QLineEdit>(sheet, "name")->setText(q("typed and dropped"));
    childNamed<QPushButton>(sheet, "cancel")->click();
    // The closed sheet is deleted through the event loop; without this turn the lookup below could
    // still find it.
    settle();
    EXPECT_EQ(w.card()->window()->findChild<ServerAdvancedSheet*>("advancedSheet"), nullptr);
    sheet = w.open();
    EXPECT_EQ(childNamed<QLineEdit>(sheet, "name")->text(), q("203.0.113.7"));
}

// Goes through three saves on one sheet: a bad port, a bad jump host, then values that are
// accepted but need tidying. The first two must leave the sheet open with a note, the third must
// store the record, close the sheet and start a connect.
TEST(ServerAdvancedSheet, SaveKeepsTheSheetOpenWithTheNoteOrStoresAndCloses)
{
    Window w({keyed()});
    ServerAdvancedSheet* sheet = w.open();
    // Port and login name are both bad, yet the note below speaks of the port: one complaint at a
    // time, the port's first.
    childNamed<QLineEdit>(sheet, "port")->setText(q("0"));
    childNamed<QLineEdit>(sheet, "user")->setText(q("-x"));
    press(childNamed<QLineEdit>(sheet, "port"), Qt::Key_Return); // Return is "保存"
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->note(), q("端口要在 1～65535"));
    // The refused text stays in the field to be corrected, while the record still has 22.
    EXPECT_EQ(childNamed<QLineEdit>(sheet, "port")->text(), q("0"));
    EXPECT_EQ(w.host.registry().server(w.card()->serverID())->port, 22);

    // Port and name are acceptable now, +022 as 22 and the name once its blanks are cut, so that
    // the note can come from the jump host alone.
    childNamed<QLineEdit>(sheet, "port")->setText(q("+022"));
    childNamed<QLineEdit>(sheet, "user")->setText(q(" ubuntu "));
    // A line break followed by more text: the whole entry is refused instead of being cut at the
    // break, which would leave a valid host.
    childNamed<QLineEdit>(sheet, "proxyJump")->setText(q("jump.example\nProxyCommand touch /tmp/owned"));
    childNamed<QPushButton>(sheet, "save")->click();
    EXPECT_EQ(sheet->note(), q("跳板写法：user@host 或 user@host:端口"));

    // Scripted before saving, because the accepted save starts a connect that takes this answer.
    w.host.flow->outcomes = {failedOutcome(q("x"))};
    childNamed<QLineEdit>(sheet, "proxyJump")->setText(q(" ssh://ops@jump.example/x "));
    // The line break inside the name turns into one blank.
    childNamed<QLineEdit>(sheet, "name")->setText(q("生产\n机"));
    // The full-width comma and the line break both separate keywords, so this gives three.
    childNamed<QLineEdit>(sheet, "keywords")->setText(q("prod，ip-1\nweb"));
    sheet->findChild<QCheckBox*>(q("smartOnly"))->setChecked(true);
    childNamed<QPushButton>(sheet, "save")->click();
    settle();
    EXPECT_EQ(w.card()->window()->findChild<ServerAdvancedSheet*>("advancedSheet"), nullptr);
    const Server stored = *w.host.registry().server(w.card()->serverID());
    EXPECT_EQ(stored.name, q("生产 机"));
    EXPECT_EQ(stored.user, q("ubuntu"));
    EXPECT_EQ(stored.port, 22);
    EXPECT_EQ(stored.proxyJump, q("ops@jump.example"));
    EXPECT_EQ(stored.matchKeywords, (QStringList{q("prod"), q("ip-1"), q("web")}));
    EXPECT_TRUE(stored.smartOnly);
    // save() leaves the rule blocks alone; they change through their own button, as the next test
    // shows.
    EXPECT_EQ(stored.setup.ruleBlocks, QStringList{q("codex")});
    // The login name changed: the key must go on again, and a connect started.
    EXPECT_FALSE(stored.setup.keyInstalled);
    // Counted after settle(), so a second connect queued by the same save would show up here.
    EXPECT_EQ(w.host.flow->connectCount(), 1);
}

// Follows the password question through three runs: refused, refused again after the prompt was
// cancelled, and accepted with the password typed. The scripted results are used in that order, so
// an extra or a missing run would shift the answers and fail the final count.
TEST(ServerAdvancedSheet, RuleBlocksAskForThePasswordOnceAndRunAgainWithIt)
{
    Window w({keyed()});
    ServerAdvancedSheet* sheet = w.open();
    const FlowResult<QMap<QString, bool>> refused(FlowError{q("这台是用密码登录的，再输一次密码"), FlowError::Kind::needsPassword});
    // One result per run: the first click, the click after Escape, and the run that carries the
    // password.
    w.host.flow->rulesResults = {refused, refused,
                                 FlowResult<QMap<QString, bool>>(QMap<QString, bool>{{q("claude"), true}, {q("codex"), true}})};
    // codex is already ticked from the record, so both names are wanted from here on.
    sheet->findChild<QCheckBox*>(q("rule-claude"))->setChecked(true);
    // Holding the answer back keeps the note about the running work in place long enough to be
    // checked; releasing it lets the refusal through.
    w.host.flow->holdScripts = true;
    childNamed<QPushButton>(sheet, "applyRules")->click();
    EXPECT_EQ(sheet->note(), q("正在写规则块…"));
    w.host.flow->holdScripts = false;
    ASSERT_TRUE(waitFor([&] { return sheet->findChild<PasswordPromptSheet*>("passwordPrompt") != nullptr; }));
    EXPECT_EQ(sheet->note(), q("这台是用密码登录的，再输一次密码"));
    EXPECT_EQ(sheet->passwordFor(), ServerSheetModel::PasswordAction::rules);
    EXPECT_TRUE(visibleTexts(*sheet->findChild<PasswordPromptSheet*>("passwordPrompt")).contains(q("写规则块要用你的登录，再输一次密码")));
    EXPECT_EQ(w.host.flow->rules.first().wanted, (QStringList{q("claude"), q("codex")}));

    // Escape closes only the prompt; the note keeps asking.
    press(childNamed<QLineEdit>(sheet->findChild<PasswordPromptSheet*>("passwordPrompt"), "password"), Qt::Key_Escape);
    // Lets the closed prompt be deleted before it is looked up again.
    settle();
    EXPECT_EQ(sheet->findChild<PasswordPromptSheet*>("passwordPrompt"), nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(w.window.isVisible());
    EXPECT_EQ(sheet->note(), q("这台是用密码登录的，再输一次密码"));
    // Cancelling the prompt did not start another run.
    EXPECT_EQ(w.host.flow->rulesCount(), 1);

    // Starts afresh without a password, takes the second refusal and so brings the prompt up
    // again.
    childNamed<QPushButton>(sheet, "applyRules")->click();
    ASSERT_TRUE(waitFor([&] { return sheet->findChild<PasswordPromptSheet*>("passwordPrompt") != nullptr; }));
    type(childNamed<QLineEdit>(sheet->findChild<PasswordPromptSheet*>("passwordPrompt"), "password"), q("hunter2"));
    // Set before Return is pressed, because the run starts from that key press and its answer
    // would otherwise replace the note.
    w.host.flow->holdScripts = true;
    press(childNamed<QLineEdit>(sheet->findChild<PasswordPromptSheet*>("passwordPrompt"), "password"), Qt::Key_Return);
    EXPECT_EQ(sheet->note(), q("正在写规则块…"));
    w.host.flow->holdScripts = false;
    ASSERT_TRUE(waitFor([&] { return sheet->note() == q("规则块已写入：claude、codex"); }));
    // Two clicks and one run from the prompt make 3.
    ASSERT_EQ(w.host.flow->rulesCount(), 3);
    EXPECT_EQ(w.host.flow->rules.last().password, QByteArray("hunter2"));
    // The second click carried no password, so the prompt's answer belongs to the one run it was
    // asked for.
    EXPECT_EQ(w.host.flow->rules.at(1).password, QByteArray());
    // The record takes over the blocks that the answer reports as written, here codex from before
    // and claude as new.
    EXPECT_EQ(w.host.registry().server(w.card()->serverID())->setup.ruleBlocks, (QStringList{q("claude"), q("codex")}));
}

// Two parts: revoking switches off what needs the key and leaves the rest, then a run is still
// under way when the sheet closes. The late answer must neither bring the sheet back nor touch it.
TEST(ServerAdvancedSheet, RevokeDisablesTheKeyButtonsAndAnswersLandNowhereOnceClosed)
{
    Window w({keyed()});
    ServerAdvancedSheet* sheet = w.open();
    EXPECT_TRUE(childNamed<QPushButton>(sheet, "revoke")->isEnabled());
    EXPECT_TRUE(childNamed<QPushButton>(sheet, "applyRules")->isEnabled());
    EXPECT_EQ(childNamed<QPushButton>(sheet, "revoke")->toolTip(),
              q("<p>删掉服务器 authorized_keys 里这台电脑的那一行；条目保留，再点「连接」会重新装</p>"));
    w.host.flow->holdScripts = true;
    childNamed<QPushButton>(sheet, "revoke")->click();
    EXPECT_EQ(sheet->note(), q("正在吊销…"));
    w.host.flow->holdScripts = false;
    ASSERT_TRUE(waitFor([&] { return sheet->note() == q("已吊销 1 行钥匙"); }));
    // Without the key there is nothing to revoke or to write with; the two buttons below show a
    // script and stay usable.
    EXPECT_FALSE(childNamed<QPushButton>(sheet, "revoke")->isEnabled());
    EXPECT_FALSE(childNamed<QPushButton>(sheet, "applyRules")->isEnabled());
    EXPECT_TRUE(childNamed<QPushButton>(sheet, "preview")->isEnabled());
    EXPECT_TRUE(childNamed<QPushButton>(sheet, "installScript")->isEnabled());
    // The false means no credentials are asked for, so the card offers a retry and not the login
    // form.
    EXPECT_EQ(w.host.registry().status(w.card()->serverID()),
              Status::failed(q("钥匙已吊销，再点「连接」可重新装"), false));

    // An answer that comes after the sheet closed finds it gone.
    w.host.flow->rulesResults = {FlowResult<QMap<QString, bool>>(QMap<QString, bool>())};
    // Revoking disabled the button. It is enabled by hand, since the test needs a run in progress
    // when the sheet closes.
    childNamed<QPushButton>(sheet, "applyRules")->setEnabled(true);
    w.host.flow->holdScripts = true;
    // The order counts: the run starts while held, the sheet closes, and then the answer is
    // released, so that it arrives with no sheet to show it.
    childNamed<QPushButton>(sheet, "applyRules")->click();
    childNamed<QPushButton>(sheet, "cancel")->click();
    w.host.flow->holdScripts = false;
    settle();
    EXPECT_EQ(w.card()->window()->findChild<ServerAdvancedSheet*>("advancedSheet"), nullptr);
    // The run itself was made; only its answer had no place to go.
    EXPECT_EQ(w.host.flow->rulesCount(), 1);
}

// Opens the viewer from both buttons and closes it in different ways. Escape has to stop at the
// innermost window each time: viewer, then sheet, with the window behind staying open.
TEST(ServerAdvancedSheet, ScriptViewerShowsThePreviewOrTheInstallScriptAndEscapeClosesOnlyIt)
{
    Window w({keyed()});
    ServerAdvancedSheet* sheet = w.open();
    childNamed<QPushButton>(sheet, "preview")->click();
    ScriptViewerSheet* viewer = sheet->findChild<ScriptViewerSheet*>("scriptViewer");
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());
    // The expected script is built for the shots directory below the record's absolute remote
    // directory.
    EXPECT_EQ(childNamed<QPlainTextEdit>(viewer, "script")->toPlainText(), RuleBlock::text(q("/home/ubuntu/yendar/shots")));
    EXPECT_TRUE(childNamed<QPlainTextEdit>(viewer, "script")->isReadOnly());
    EXPECT_TRUE(visibleTexts(*viewer).contains(q("脚本全文（随 Yendar 一起签名，改一个字节签名就坏）")));
    childNamed<QAbstractButton>(viewer, "copy")->click();
    ASSERT_EQ(w.host.copies.size(), 1);
    // The copy goes through the host as text and label, so the test needs no system clipboard.
    EXPECT_EQ(w.host.copies.first(), std::make_pair(RuleBlock::text(q("/home/ubuntu/yendar/shots")), q("脚本")));

    // Sent to the text field, as that is where the key would land; the field must let it through
    // to the viewer.
    press(childNamed<QPlainTextEdit>(viewer, "script"), Qt::Key_Escape);
    settle();
    EXPECT_EQ(sheet->findChild<ScriptViewerSheet*>("scriptViewer"), nullptr);
    EXPECT_TRUE(sheet->isVisible());

    // No key in the data directory yet.
    childNamed<QPushButton>(sheet, "installScript")->click();
    ASSERT_NE(sheet->findChild<ScriptViewerSheet*>("scriptViewer"), nullptr);
    // Without a key the viewer still opens and shows this placeholder instead of a script.
    EXPECT_EQ(childNamed<QPlainTextEdit>(sheet->findChild<ScriptViewerSheet*>("scriptViewer"), "script")->toPlainText(), q("（还没生成钥匙）"));
    sheet->findChild<ScriptViewerSheet*>("scriptViewer")->close();
    settle();

    // Escape in the sheet closes the sheet and not the window behind it.
    press(childNamed<QLineEdit>(sheet, "name"), Qt::Key_Escape);
    settle();
    EXPECT_EQ(w.card()->window()->findChild<ServerAdvancedSheet*>("advancedSheet"), nullptr);
    // A key press passed on by the sheet would reach the dialog, which closes on Escape.
    EXPECT_TRUE(w.window.isVisible());
    EXPECT_TRUE(w.tab->isVisible());
}

// The record vanishes under an open sheet. The sheet must outlive its card, and each button has to
// cope with a lookup that finds no server.
TEST(ServerAdvancedSheet, AServerRemovedMeanwhileLeavesAnEmptyHeaderAndASilentSave)
{
    Window w({keyed(), makeServer(q("other.example"))});
    ServerAdvancedSheet* sheet = w.open();
    const QUuid id = sheet->serverID();
    w.host.registry().remove(id, false, {});
    settle();
    ASSERT_NE(sheet, nullptr);
    // The title keeps its fixed part, with nothing where the name stood.
    EXPECT_TRUE(visibleTexts(*sheet).contains(q("高级 · ")));
    EXPECT_FALSE(childNamed<QPushButton>(sheet, "revoke")->isEnabled());
    // With no record to store into, save neither closes the sheet nor writes a note.
    childNamed<QPushButton>(sheet, "save")->click();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->note(), q(""));
    childNamed<QPushButton>(sheet, "installScript")->click();
    EXPECT_EQ(sheet->findChild<ScriptViewerSheet*>("scriptViewer"), nullptr);
    childNamed<QPushButton>(sheet, "cancel")->click();
    // Checked without settle() in between, so that the pointer is used before the event loop can
    // delete the sheet.
    EXPECT_FALSE(sheet->isVisible());
}
