// The server-side scripts run here in a local bash with HOME in a temporary folder, the way
// a server runs them: the rendered text on bash's standard input.
#include "Servers/EmbeddedScripts.h"
#include "Servers/InstallScript.h"
#include "Servers/RuleBlock.h"
#include "Servers/RulesScript.h"
#include "Servers/ScriptTemplate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Decodes UTF-8, as run() does with the scripts' output, so the Chinese messages compare equal.
QString q(const char* text)
{
    return QString::fromUtf8(text);
}

// The key type and this blob identify our key. The comment behind them may differ, as the
// uninstall test shows with a renamed machine.
const QString blob = q("AAAAC3NzaC1lZDI1NTE5AAAAIHq7m0e+Lr4kq/3Qb2h1cWZ8b6m8k9GJmH1C2d3E4f5G");
const QString key = q("ssh-ed25519 ") + blob + q(" yendar@mac-1");
const QString comment = q("yendar@mac-1");

// Answers ping the way the receiver does; every other command is refused.
const QString standInReceiver = q("#!/bin/bash\n"
                                  "case ${SSH_ORIGINAL_COMMAND:-} in\n"
                                  "ping) echo \"ok 1 $1 0 0\" ;;\n"
                                  "*) echo 'err bad-request'; exit 2 ;;\n"
                                  "esac\n");

QString receiverText()
{
    // The real receiver once it ships with the program; a stand-in until then.
    return EmbeddedScripts::load(q("yendar-receiver")).value_or(standInReceiver);
}

// Uses lstat, so a link reports itself and not its target. A path that cannot be read gives 0,
// which matches none of the modes the tests expect.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    // The mask keeps the sticky bit along with the permission bits, so 01777 and 0777 stay
    // distinct.
    return st.st_mode & 07777;
}

// The marker text keeps a missing file from passing as an empty one and shows up in the failure
// message.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Makes the parent folders first. The file is closed on return, so a script started afterwards
// sees all the bytes. A failed ASSERT in here marks the test as failed but leaves only this
// helper; the test goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

struct ScriptRun {
    // -1 also stands for a bash that crashed, since a normal exit code is between 0 and 255.
    int exitCode = -1;
    QString out;
    QString err;
};

// GoogleTest makes a new object for each test, so each starts with its own temporary folder and an
// empty home in it. install(), uninstall() and rules() merely render a script's text; nothing
// happens on disk until that text goes through run().
class ServerScriptsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        home = tmp.filePath(q("home"));
        ASSERT_TRUE(QDir().mkpath(home));
    }

    ScriptRun run(const QString& script) const
    {
        QProcess bash;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // This sends every ~ in a script to the test's folder. The rest of the environment is
        // inherited, so PATH still finds the usual tools.
        env.insert(q("HOME"), home);
        env.insert(q("TMPDIR"), tmp.path());
        bash.setProcessEnvironment(env);
        bash.setWorkingDirectory(tmp.path());
        // Started without arguments, bash reads its commands from standard input.
        bash.start(q("/bin/bash"), {});
        bash.write(script.toUtf8());
        // Bash ends when its input does. With the channel left open it would wait for more
        // commands until the timeout.
        bash.closeWriteChannel();
        bash.waitForFinished(30000);
        return {bash.exitStatus() == QProcess::NormalExit ? bash.exitCode() : -1,
                QString::fromUtf8(bash.readAllStandardOutput()), QString::fromUtf8(bash.readAllStandardError())};
    }

    // The checks in the three render helpers are EXPECT because ASSERT cannot be used in a
    // function that returns a value. A base may be given as ~/name or as an absolute path; the
    // tests use both.
    QString install(const QString& base = q("~/yendar"), const QString& receiver = receiverText()) const
    {
        const auto rendered =
            InstallScript::render({base, key, comment}, EmbeddedScripts::load(q("install.sh")), receiver);
        EXPECT_TRUE(rendered.ok());
        return rendered.text;
    }

    QString uninstall(bool purge, const QString& base = q("~/yendar"), const QString& publicLine = key) const
    {
        const auto rendered =
            InstallScript::renderUninstall(base, publicLine, purge, EmbeddedScripts::load(q("uninstall.sh")));
        EXPECT_TRUE(rendered.ok());
        return rendered.text;
    }

    // The shots path is always the one under ~/yendar and is already absolute, so the rule tests
    // need no install before them.
    QString rules(const QString& action, const QStringList& tools) const
    {
        const auto rendered = RulesScript::render(action, tools, home + q("/yendar/shots"),
                                                  EmbeddedScripts::load(q("rules.sh")));
        EXPECT_TRUE(rendered.ok());
        return rendered.text;
    }

    QString ourLine() const
    {
        // sshd runs the forced command whatever the client asks for, and restrict turns off
        // forwarding and terminals. %1 is used twice: as the receiver's folder and as its
        // argument.
        return q("restrict,command=\"%1/yendar/yendar-receiver %1/yendar\" %2").arg(home, key);
    }

    QString authPath() const { return home + q("/.ssh/authorized_keys"); }

    QTemporaryDir tmp;
    QString home;
};

} // namespace

TEST_F(ServerScriptsTest, InstallCreatesFoldersModesReceiverAndOneLine)
{
    const ScriptRun r = run(install());
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    // The script was given ~/yendar and must report the expanded absolute path. The last value is
    // the number of key lines of ours now in the file.
    EXPECT_EQ(InstallScript::parseResult(r.out), (InstallScript::Result{1, home + q("/yendar"), q("fresh"), 1}))
        << r.out.toStdString();
    EXPECT_EQ(r.err, QString());

    EXPECT_EQ(modeOf(home + q("/yendar")), 0700u);
    EXPECT_EQ(modeOf(home + q("/yendar/shots")), 0700u);
    EXPECT_EQ(modeOf(home + q("/yendar/yendar-receiver")), 0700u);
    EXPECT_TRUE(QFileInfo::exists(home + q("/yendar/.yendar-installed")));
    // These modes matter to sshd: with its strict mode check on, it ignores a key file that others
    // can write to.
    EXPECT_EQ(modeOf(home + q("/.ssh")), 0700u);
    EXPECT_EQ(modeOf(authPath()), 0600u);
    EXPECT_EQ(QString::fromUtf8(readAll(authPath())), ourLine() + q("\n"));
    // Exactly one newline ends the installed receiver, whatever blank space surrounded the text
    // that was loaded.
    EXPECT_EQ(QString::fromUtf8(readAll(home + q("/yendar/yendar-receiver"))), receiverText().trimmed() + q("\n"));
    // No temporary files left behind.
    EXPECT_EQ(QDir(home + q("/.ssh")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{q("authorized_keys")});
}

TEST_F(ServerScriptsTest, InstallKeepsOtherLinesByteForByte)
{
    // Another machine with the same fallback comment, CRLF lines, options with quotes, an
    // older restricted line of ours and no final newline.
    const QByteArray before = "# managed by hand\r\n"
                              "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOtherMachineSameComment0000000000000000 yendar@mac-1\n"
                              "\n"
                              "from=\"10.0.0.1\",command=\"echo hi there\" ssh-rsa AAAAB3Nza user@laptop\r\n"
                              "command=\"/old/yendar-receiver /old\" " + key.toUtf8() + "\n"
                              "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAILast last@line";
    // Differs from the text above in two places: the older line with our key is gone from the
    // middle, and the last line has gained its newline so that ours can follow it. The other
    // machine's line stays although its comment equals ours, so lines have to be matched by key
    // and not by comment.
    const QByteArray kept = "# managed by hand\r\n"
                            "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOtherMachineSameComment0000000000000000 yendar@mac-1\n"
                            "\n"
                            "from=\"10.0.0.1\",command=\"echo hi there\" ssh-rsa AAAAB3Nza user@laptop\r\n"
                            "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAILast last@line\n";
    ASSERT_TRUE(QDir().mkpath(home + q("/.ssh")));
    ::chmod(QFile::encodeName(home + q("/.ssh")).constData(), 0755);
    writeFile(authPath(), before);

    const ScriptRun first = run(install());
    EXPECT_EQ(first.exitCode, 0) << first.out.toStdString();
    // Reported as updated although ~/yendar is new: just ~/.ssh and its key file were there
    // before.
    EXPECT_EQ(InstallScript::parseResult(first.out)->mode, q("updated"));
    // Our line goes to the end and not to where the older one stood.
    EXPECT_EQ(readAll(authPath()), kept + ourLine().toUtf8() + "\n");
    EXPECT_EQ(modeOf(home + q("/.ssh")), 0700u);
    EXPECT_EQ(modeOf(authPath()), 0600u);

    // A second run has to end with the same bytes: one line of ours, not two.
    const ScriptRun second = run(install());
    EXPECT_EQ(second.exitCode, 0) << second.out.toStdString();
    EXPECT_EQ(InstallScript::parseResult(second.out)->keyLines, 1);
    EXPECT_EQ(readAll(authPath()), kept + ourLine().toUtf8() + "\n");
}

TEST_F(ServerScriptsTest, InstallWritesThroughALinkedAuthorizedKeys)
{
    // Outside the home folder, as with a folder of settings that the home links into.
    const QString real = tmp.filePath(q("dotfiles/authorized_keys"));
    writeFile(real, "ssh-rsa AAAA me@x\n");
    ASSERT_TRUE(QDir().mkpath(home + q("/.ssh")));
    ASSERT_TRUE(QFile::link(real, authPath()));

    const ScriptRun r = run(install());
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    // Writing a new file and renaming it over the path would replace the link and leave the real
    // file as it was. The link has to survive and its target has to get the line.
    EXPECT_TRUE(QFileInfo(authPath()).isSymLink());
    EXPECT_EQ(readAll(real), "ssh-rsa AAAA me@x\n" + ourLine().toUtf8() + "\n");
}

TEST_F(ServerScriptsTest, InstallFailuresAreReportedOnStandardOutput)
{
    // ~/.ssh is a file: mkdir's own complaint and the failure line both go to standard output.
    writeFile(home + q("/.ssh"), "not a folder");
    ScriptRun r = run(install());
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(r.err, QString());
    EXPECT_TRUE(InstallScript::parseFailure(r.out).has_value()) << r.out.toStdString();
    EXPECT_EQ(InstallScript::parseResult(r.out), std::nullopt);
    // Clears the way, so that the next two cases fail for their own reasons and not for this one.
    QFile::remove(home + q("/.ssh"));

    // A receiver that does not answer ping.
    r = run(install(q("~/yendar"), q("#!/bin/bash\necho broken\nexit 3\n")));
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(InstallScript::parseFailure(r.out), q("接收器自检失败：broken"));
    // The key line may be written only after the receiver has answered. Otherwise the key would be
    // let in for a program that does not work.
    EXPECT_FALSE(QFileInfo::exists(authPath()));

    // The base is a file.
    writeFile(home + q("/taken"), "x");
    r = run(install(q("~/taken")));
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(InstallScript::parseFailure(r.out)->startsWith(q("远程目录不是文件夹"))) << r.out.toStdString();
    EXPECT_EQ(readAll(home + q("/taken")), "x");
}

TEST_F(ServerScriptsTest, ScriptsRecheckHostileValues)
{
    // Values that bypass the renderer still stop at the script's own checks, and run nothing.
    const QString templ = EmbeddedScripts::load(q("install.sh")).value();
    // Each value with a command in it would create this file if any part of it were run.
    const QString pwned = tmp.filePath(q("pwned"));
    // The first four try to break out by a separator, by both forms of command substitution and by
    // closing a quote. The others are plain paths that are too wide: one that climbs out, the home
    // folder, the root and a wildcard.
    const QString hostile[] = {
        q("~/a;touch ") + pwned,
        q("~/$(touch ") + pwned + q(")"),
        q("~/`touch ") + pwned + q("`"),
        q("~/a' ; touch ") + pwned + q(" ; '"),
        q("~/../.."),
        q("~/"),
        q("/"),
        q("~/*"),
    };
    for (const QString& base : hostile) {
        // Filled in directly, because InstallScript::render would be a check in front of the one
        // under test.
        const QString script = ScriptTemplate::fill(templ, {{q("__YENDAR_BASE__"), base},
                                                            {q("__YENDAR_PUBKEY__"), key},
                                                            {q("__YENDAR_COMMENT__"), comment},
                                                            {q("__YENDAR_RECEIVER__"), standInReceiver}});
        const ScriptRun r = run(script);
        EXPECT_NE(r.exitCode, 0) << base.toStdString();
        // The exact message shows that the script's own check stopped the value, and not some
        // later command that happened to fail.
        EXPECT_EQ(InstallScript::parseFailure(r.out), q("远程目录只能是 ~/xxx 这种简单路径")) << base.toStdString();
        EXPECT_FALSE(QFileInfo::exists(pwned)) << base.toStdString();
        EXPECT_FALSE(QFileInfo::exists(authPath())) << base.toStdString();
    }

    // A home folder whose path cannot go into a key line.
    const QString spaced = tmp.filePath(q("home dir"));
    ASSERT_TRUE(QDir().mkpath(spaced));
    const QString saved = home;
    // Both run() and the path helpers read this member, so it is swapped for one run and put back
    // at once. The base ~/yendar is fine as written; the space appears only after ~ is expanded,
    // so the script has to check the expanded path as well.
    home = spaced;
    const ScriptRun r = run(install());
    home = saved;
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(InstallScript::parseFailure(r.out)->startsWith(q("远程目录展开后含有不支持的字符"))) << r.out.toStdString();
}

TEST_F(ServerScriptsTest, UninstallRemovesOnlyOurLine)
{
    ASSERT_EQ(run(install()).exitCode, 0);
    // A CRLF line and a last line without a newline, to see that neither is tidied up by accident.
    const QByteArray others = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOtherMachineSameComment0000000000000000 yendar@mac-1\r\n"
                              "ssh-rsa AAAAB3Nza user@laptop";
    // Our key again under another comment (the machine was renamed) and with other options.
    const QByteArray renamed = "restrict " + key.section(u' ', 0, 1).toUtf8() + " yendar@renamed\n";
    // Fields 0 and 1 of the key are its type and blob, so the renamed line is still our key. The
    // file now holds four lines: the installed one, the renamed one and two of other people.
    writeFile(authPath(), readAll(authPath()) + renamed + others);

    ScriptRun r = run(uninstall(false));
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    // Both lines with our key are counted, and false says that the folder was kept.
    EXPECT_EQ(InstallScript::parseUninstall(r.out), (InstallScript::UninstallResult{2, false}));
    // Since lines were taken out, the file is written anew and its last line gains a newline. The
    // next case, with nothing to take out, must not add one.
    EXPECT_EQ(readAll(authPath()), others + "\n");
    EXPECT_EQ(modeOf(authPath()), 0600u);
    EXPECT_TRUE(QFileInfo::exists(home + q("/yendar/yendar-receiver")));

    // Nothing of ours left: the file is not touched at all, not even its final line.
    writeFile(authPath(), others);
    r = run(uninstall(false));
    EXPECT_EQ(InstallScript::parseUninstall(r.out), (InstallScript::UninstallResult{0, false}));
    EXPECT_EQ(readAll(authPath()), others);

    // No authorized_keys at all.
    QFile::remove(authPath());
    r = run(uninstall(false));
    EXPECT_EQ(InstallScript::parseUninstall(r.out), (InstallScript::UninstallResult{0, false}));
    // An uninstall must not leave an empty key file where there was none.
    EXPECT_FALSE(QFileInfo::exists(authPath()));
}

TEST_F(ServerScriptsTest, PurgeRemovesOnlyTheFolderThatInstallMade)
{
    // Made by install: removed.
    ASSERT_EQ(run(install()).exitCode, 0);
    // The folder is not empty, so the purge has to remove its content as well.
    writeFile(home + q("/yendar/shots/20260101-120000-1.png"), "png");
    ScriptRun r = run(uninstall(true));
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    EXPECT_EQ(InstallScript::parseUninstall(r.out), (InstallScript::UninstallResult{1, true}));
    EXPECT_FALSE(QFileInfo::exists(home + q("/yendar")));

    // A folder the user had before: install uses it, purge leaves it.
    writeFile(home + q("/work/notes.txt"), "mine");
    ASSERT_EQ(run(install(q("~/work"))).exitCode, 0);
    r = run(uninstall(true, q("~/work")));
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    // The key line is revoked all the same; just the folder stays. Install leaves its marker only
    // in a folder it made, and the purge goes by that marker.
    EXPECT_EQ(InstallScript::parseUninstall(r.out), (InstallScript::UninstallResult{1, false}));
    EXPECT_EQ(readAll(home + q("/work/notes.txt")), "mine");

    // A link to a marked folder is not followed.
    ASSERT_EQ(run(install(q("~/real"))).exitCode, 0);
    ASSERT_TRUE(QFile::link(home + q("/real"), home + q("/linked")));
    r = run(uninstall(true, q("~/linked")));
    // The line was installed for ~/real, yet it is removed with ~/linked as the base: lines are
    // found by key, not by the path in their command.
    EXPECT_EQ(InstallScript::parseUninstall(r.out), (InstallScript::UninstallResult{1, false}));
    EXPECT_TRUE(QFileInfo::exists(home + q("/real/.yendar-installed")));

    // The home folder itself, even when marked, and the folder above it are refused.
    writeFile(home + q("/.yendar-installed"), "");
    // The second base is the temporary folder that holds the home.
    for (const QString& base : {home, QFileInfo(home).path()}) {
        r = run(uninstall(true, base));
        EXPECT_NE(r.exitCode, 0) << base.toStdString();
        EXPECT_TRUE(InstallScript::parseFailure(r.out).has_value()) << r.out.toStdString();
        // Lies below both bases, so it would be gone if either had been deleted.
        EXPECT_TRUE(QFileInfo::exists(home + q("/real/.yendar-installed")));
    }
    // "/" and "~/" never get past the script's own check.
    const QString templ = EmbeddedScripts::load(q("uninstall.sh")).value();
    // These go in through the bare template with the purge switched on, so nothing but the
    // script's check stands between them and a deletion.
    for (const char* base : {"/", "~/", "~"}) {
        r = run(ScriptTemplate::fill(templ, {{q("__YENDAR_BASE__"), q(base)},
                                             {q("__YENDAR_PUBKEY__"), key},
                                             {q("__YENDAR_PURGE__"), q("1")}}));
        EXPECT_EQ(InstallScript::parseFailure(r.out), q("远程目录不对")) << base;
    }
    // The user's file from the second case has outlived every purge in this test.
    EXPECT_TRUE(QFileInfo::exists(home + q("/work/notes.txt")));
}

TEST_F(ServerScriptsTest, RulesWriteAndRemoveTheBlocksIdempotently)
{
    const QString claude = home + q("/.claude/CLAUDE.md");
    const QString codex = home + q("/.codex/AGENTS.md");
    const QString gemini = home + q("/.gemini/GEMINI.md");
    // CRLF and a blank line, so the byte comparison after removal would catch any change of line
    // endings.
    const QByteArray claudeBefore = "# My rules\r\n\r\nBe brief.\n";
    // An old block of ours in the middle, and an opening marker without an end further down.
    const QByteArray codexBefore = "top\n<!-- >>> Yendar 截图规则（自动生成，别手改；移除 Yendar 时会整段删掉） >>> -->\nold text\n<!-- <<< Yendar 截图规则 <<< -->\nbottom\n";
    writeFile(claude, claudeBefore);
    writeFile(codex, codexBefore);
    ::chmod(QFile::encodeName(claude).constData(), 0644);

    // Three starting points in one run: a file without a block, one with an old block and one that
    // does not exist.
    ScriptRun r = run(rules(q("install"), {q("claude"), q("codex"), q("gemini")}));
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    const QMap<QString, bool> allOn{{q("claude"), true}, {q("codex"), true}, {q("gemini"), true}};
    EXPECT_EQ(RulesScript::parse(r.out), allOn);

    const QByteArray claudeAfter = readAll(claude);
    const QByteArray codexAfter = readAll(codex);
    const QByteArray geminiAfter = readAll(gemini);
    // Without an old block the new one is added at the end, after the user's text.
    EXPECT_TRUE(claudeAfter.startsWith(claudeBefore));
    EXPECT_TRUE(claudeAfter.contains((home + q("/yendar/shots")).toUtf8()));
    // An old block is replaced where it stands: top stays in front of it and bottom behind it.
    EXPECT_TRUE(codexAfter.startsWith("top\n<!-- >>> Yendar 截图规则（自动生成，别手改；移除 Yendar 时会整段删掉） >>> -->\n"));
    EXPECT_TRUE(codexAfter.endsWith("<!-- <<< Yendar 截图规则 <<< -->\nbottom\n")) << codexAfter.toStdString();
    EXPECT_FALSE(codexAfter.contains("old text"));
    EXPECT_EQ(claudeAfter.count("<!-- >>> Yendar 截图规则（自动生成，别手改；移除 Yendar 时会整段删掉） >>> -->"), 1);
    // The 0644 set above has to survive, although the script rewrites the file.
    EXPECT_EQ(modeOf(claude), 0644u);

    // Twice is the same as once.
    r = run(rules(q("install"), {q("claude"), q("codex"), q("gemini")}));
    EXPECT_EQ(RulesScript::parse(r.out), allOn);
    EXPECT_EQ(readAll(claude), claudeAfter);
    EXPECT_EQ(readAll(codex), codexAfter);
    EXPECT_EQ(readAll(gemini), geminiAfter);

    // Removing gives back the rest of each file byte for byte.
    r = run(rules(q("uninstall"), {q("claude"), q("codex")}));
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    EXPECT_EQ(RulesScript::parse(r.out), (QMap<QString, bool>{{q("claude"), false}, {q("codex"), false}}));
    // Whatever the install put between the user's text and the block has to go too, or this
    // comparison would fail.
    EXPECT_EQ(readAll(claude), claudeBefore);
    // The old text does not come back: the install had replaced it, so what remains are the two
    // lines around the block.
    EXPECT_EQ(readAll(codex), QByteArray("top\nbottom\n"));
    // The uninstall did not name gemini, so its block stays.
    EXPECT_EQ(readAll(gemini), geminiAfter);
    r = run(rules(q("uninstall"), {q("claude"), q("codex")}));
    EXPECT_EQ(readAll(claude), claudeBefore);
}

TEST_F(ServerScriptsTest, RulesWriteTheBlockThePreviewShowsByteForByte)
{
    const QString claude = home + q("/.claude/CLAUDE.md");
    ScriptRun r = run(rules(q("install"), {q("claude")}));
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString();
    Server server;
    // Has to be the folder above the shots path that rules() passes, so that both sides describe
    // the same directory.
    server.setup.remoteDirAbsolute = home + q("/yendar");
    // The file did not exist before, so it holds the block and its final newline and nothing else.
    EXPECT_EQ(readAll(claude), (RuleBlock::text(RuleBlock::shotsDirectory(server)) + u'\n').toUtf8());
}

TEST_F(ServerScriptsTest, RulesKeepUnclosedMarkersAndLinks)
{
    const QString real = tmp.filePath(q("dotfiles/CLAUDE.md"));
    // Deleting from the opening marker to the end of the file would take the user's last line with
    // it.
    const QByteArray text = "intro\n<!-- >>> Yendar 截图规则（自动生成，别手改；移除 Yendar 时会整段删掉） >>> -->\nno end here\n";
    writeFile(real, text);
    ASSERT_TRUE(QDir().mkpath(home + q("/.claude")));
    ASSERT_TRUE(QFile::link(real, home + q("/.claude/CLAUDE.md")));

    ScriptRun r = run(rules(q("uninstall"), {q("claude")}));
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    // A marker without its end is left alone, and that does not count as a failure.
    EXPECT_EQ(readAll(real), text);

    r = run(rules(q("install"), {q("claude")}));
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    EXPECT_TRUE(QFileInfo(home + q("/.claude/CLAUDE.md")).isSymLink());
    // The complete block goes after the unclosed marker, so the file now has two opening markers
    // and one end.
    EXPECT_TRUE(readAll(real).startsWith(text));
    r = run(rules(q("uninstall"), {q("claude")}));
    // The end has to be paired with the nearer opening marker. Paired with the first one, it would
    // take the line "no end here" along.
    EXPECT_EQ(readAll(real), text);

    // Uninstalling where nothing was written creates nothing.
    r = run(rules(q("uninstall"), {q("gemini")}));
    // The tool is still reported, as having no block, even though there was no file to change.
    EXPECT_EQ(RulesScript::parse(r.out), (QMap<QString, bool>{{q("gemini"), false}}));
    EXPECT_FALSE(QFileInfo::exists(home + q("/.gemini")));
}

// Checked as they are sent: with their shared parts in place.
TEST_F(ServerScriptsTest, ScriptsPassBashAndShellcheck)
{
    const QString shellcheck = QStandardPaths::findExecutable(q("shellcheck"));
    QStringList paths;
    for (const char* name : {"install.sh", "uninstall.sh", "rules.sh"}) {
        const QString path = tmp.filePath(q("sent-") + q(name));
        writeFile(path, EmbeddedScripts::load(q(name)).value_or(QString()).toUtf8());
        paths.append(path);
    }
    // The filled-in install script is checked as well, since the values and the receiver's text
    // could break its syntax once they are in place.
    const QString rendered = tmp.filePath(q("rendered-install.sh"));
    writeFile(rendered, install().toUtf8());
    // With -n bash only parses the file and runs nothing.
    for (const QString& path : std::as_const(paths))
        ASSERT_EQ(QProcess::execute(q("/bin/bash"), {q("-n"), path}), 0) << path.toStdString();
    ASSERT_EQ(QProcess::execute(q("/bin/bash"), {q("-n"), rendered}), 0);
    // Placed after the syntax checks, so those run on machines without shellcheck too.
    if (shellcheck.isEmpty())
        GTEST_SKIP() << "shellcheck is not installed";
    for (const QString& path : std::as_const(paths)) {
        QProcess p;
        p.start(shellcheck, {q("--shell=bash"), path});
        p.waitForFinished(60000);
        EXPECT_EQ(p.exitCode(), 0) << path.toStdString() << "\n" << p.readAllStandardOutput().toStdString();
    }
}

namespace {

// An account that is not the one running the tests.
constexpr uid_t otherUid = 4242;

// chmod sets the exact mode whatever the umask is. Giving a folder away needs root, so callers
// have to leave out the cases with other set when they run as anyone else.
void setOwnerAndMode(const QString& path, mode_t mode, bool other)
{
    const QByteArray name = QFile::encodeName(path);
    ASSERT_EQ(::chmod(name.constData(), mode), 0) << name.constData();
    if (other) {
        ASSERT_EQ(::chown(name.constData(), otherUid, otherUid), 0) << name.constData();
    }
}

} // namespace

// sshd will run <base>/yendar-receiver as the user: a base that another account made first (an
// absolute directory such as /tmp/yendar), or that another account can change or swap, would
// let that account put its own program there. Install refuses it before writing anything.
TEST_F(ServerScriptsTest, InstallRefusesFoldersAnotherAccountCanChange)
{
    // Only root can make folders that belong to another account. For other users those rows are
    // left out and the rest still run.
    const bool root = ::geteuid() == 0;
    struct Dir {
        mode_t mode = 0; // 0: not there before the install
        bool other = false;
    };
    struct Case {
        const char* what;
        Dir parent;
        Dir base;
        Dir shots;
        bool ok;
    };
    // Being able to write to the parent is enough to swap the base, unless the parent is sticky:
    // then an entry can be renamed or deleted only by its owner, the parent's owner or root. Hence
    // a fresh base under 01777 passes, while the same base under 0777, or under a sticky folder of
    // another account, is refused.
    const Case cases[] = {
        {"fresh base in a folder of ours", {0755}, {}, {}, true},
        {"fresh base in a sticky folder open to all, like /tmp", {01777}, {}, {}, true},
        {"base of ours from before, readable by all", {0755}, {0755}, {0755}, true},
        {"base another account made first, open to all", {01777}, {0777, true}, {}, false},
        {"base another account made first, with shots open to all", {01777}, {0777, true}, {0777, true}, false},
        {"shots another account's", {0755}, {0700}, {0777, true}, false},
        {"base of ours, writable by the group", {0755}, {0770}, {}, false},
        {"shots of ours, writable by all", {0755}, {0700}, {0777}, false},
        {"fresh base in a folder open to all, not sticky", {0777}, {}, {}, false},
        {"fresh base in a sticky folder of another account", {01777, true}, {}, {}, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        if ((c.parent.other || c.base.other || c.shots.other) && !root)
            continue;
        // A new number for each case that runs, so no case meets the folders or modes of an
        // earlier one.
        const QString parent = tmp.filePath(q("case%1/parent").arg(++n));
        const QString base = parent + q("/yendar");
        ASSERT_TRUE(QDir().mkpath(c.base.mode != 0 ? base : parent));
        // Modes and owners are set from the inside out: shots, then the base, then the parent.
        // Each folder is thus made while those above it still have ordinary modes.
        if (c.shots.mode != 0) {
            ASSERT_TRUE(QDir().mkpath(base + q("/shots")));
            setOwnerAndMode(base + q("/shots"), c.shots.mode, c.shots.other);
        }
        if (c.base.mode != 0)
            setOwnerAndMode(base, c.base.mode, c.base.other);
        setOwnerAndMode(parent, c.parent.mode, c.parent.other);
        // The cases share one home, so the key line of a case that passed would spoil the check
        // for a missing key file in a later refusal.
        QFile::remove(authPath());

        const ScriptRun r = run(install(base));
        if (c.ok) {
            EXPECT_EQ(r.exitCode, 0) << c.what << ": " << r.out.toStdString();
            EXPECT_TRUE(InstallScript::parseResult(r.out).has_value()) << c.what << ": " << r.out.toStdString();
            // A base that was there before gets no marker, and so a later purge will not delete
            // it.
            EXPECT_EQ(QFileInfo::exists(base + q("/.yendar-installed")), c.base.mode == 0) << c.what;
            if (c.base.mode == 0) {
                EXPECT_EQ(modeOf(base), 0700u) << c.what;
            }
            continue;
        }
        EXPECT_NE(r.exitCode, 0) << c.what;
        const std::optional<QString> failure = InstallScript::parseFailure(r.out);
        // The message is checked because any other failure would also give a nonzero exit code.
        EXPECT_TRUE(failure && failure->startsWith(q("远程目录别的账号能改动："))) << c.what << ": " << r.out.toStdString();
        // Nothing of ours went into it, no key line was written, and a base the install made
        // itself is taken away again.
        EXPECT_FALSE(QFileInfo::exists(base + q("/yendar-receiver"))) << c.what;
        EXPECT_FALSE(QFileInfo::exists(base + q("/.yendar-installed"))) << c.what;
        EXPECT_FALSE(QFileInfo::exists(authPath())) << c.what;
        EXPECT_EQ(QFileInfo::exists(base), c.base.mode != 0) << c.what;
        if (c.base.mode != 0) {
            // A refused folder is not tightened either: one that was 0777 is still 0777
            // afterwards.
            EXPECT_EQ(modeOf(base), c.base.mode) << c.what;
        }
    }
}

// The real /tmp: root's, sticky and open to all. A base the user makes there is fine.
TEST_F(ServerScriptsTest, InstallUsesAFreshBaseInTmp)
{
    struct stat st {};
    // Elsewhere /tmp may be a link or have another owner or mode, and then the install might
    // rightly refuse it, so the test is skipped.
    if (::lstat("/tmp", &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != 0 || (st.st_mode & 07777) != 01777)
        GTEST_SKIP() << "/tmp is not root's sticky folder here";
    // The process number keeps test programs running at the same time apart.
    const QString base = q("/tmp/yendar-install-test-%1").arg(::getpid());
    // A folder left by an earlier process with this number would keep the install from being a
    // fresh one.
    QDir(base).removeRecursively();
    // This base lies outside the fixture's temporary folder, so it has to be removed here, also
    // when the purge below fails.
    struct Cleanup {
        QString path;
        ~Cleanup() { QDir(path).removeRecursively(); }
    } cleanup{base};
    const ScriptRun r = run(install(base));
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    EXPECT_EQ(InstallScript::parseResult(r.out), (InstallScript::Result{1, base, q("fresh"), 1})) << r.out.toStdString();
    EXPECT_EQ(modeOf(base), 0700u);
    EXPECT_EQ(modeOf(base + q("/shots")), 0700u);

    // The purge takes it away again.
    const ScriptRun u = run(uninstall(true, base));
    EXPECT_EQ(InstallScript::parseUninstall(u.out), (InstallScript::UninstallResult{1, true})) << u.out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(base));
}

// The purge removes a marked folder only while no other account can change it either.
TEST_F(ServerScriptsTest, PurgeLeavesAFolderAnotherAccountCanChange)
{
    struct Case {
        const char* what;
        mode_t mode;
        bool other;
    };
    const Case cases[] = {
        {"writable by the group", 0770, false},
        {"writable by all", 0777, false},
        {"another account's", 0700, true},
    };
    for (const Case& c : cases) {
        if (c.other && ::geteuid() != 0)
            continue;
        // Each case needs a folder that install has just made, with the marker in it, so that the
        // mode or owner alone can stop the purge.
        ASSERT_EQ(run(install()).exitCode, 0) << c.what;
        setOwnerAndMode(home + q("/yendar"), c.mode, c.other);
        const ScriptRun r = run(uninstall(true));
        // Keeping the folder is not a failure: the script exits with 0, has removed the key line
        // and says on standard output why the folder stayed.
        EXPECT_EQ(r.exitCode, 0) << c.what << ": " << r.out.toStdString();
        EXPECT_EQ(InstallScript::parseUninstall(r.out), (InstallScript::UninstallResult{1, false}))
            << c.what << ": " << r.out.toStdString();
        EXPECT_TRUE(r.out.contains(q("远程目录别的账号能改动，没有删除："))) << r.out.toStdString();
        EXPECT_TRUE(QFileInfo::exists(home + q("/yendar/.yendar-installed"))) << c.what;
        // Left in place, the folder would make the next install refuse it, as the test of refused
        // folders shows.
        ASSERT_TRUE(QDir(home + q("/yendar")).removeRecursively());
    }
    // A folder above it that others can write to.
    ASSERT_EQ(run(install(q("~/work/yendar"))).exitCode, 0);
    // The base itself keeps its 0700, but in a parent open to all without the sticky bit another
    // account could rename it and put its own folder there.
    setOwnerAndMode(home + q("/work"), 0777, false);
    const ScriptRun r = run(uninstall(true, q("~/work/yendar")));
    EXPECT_EQ(InstallScript::parseUninstall(r.out), (InstallScript::UninstallResult{1, false})) << r.out.toStdString();
    EXPECT_TRUE(QFileInfo::exists(home + q("/work/yendar/.yendar-installed")));
}
