/*
 * Pins the text contracts around the bash scripts: filling the install, uninstall and rules
 * templates, reading back the marker lines the scripts print, and loading script text by name. The
 * render calls take the template, and for install the receiver too, as optionals, so text that
 * could not be loaded gives its own error kind instead of an empty script. The parsers work the
 * other way, turning captured output into an optional value that is empty when no usable line was
 * found. The tests share the constants below and no mutable state; those that need files on disk
 * write them to their own temporary directory.
 */
#include "Servers/EmbeddedScripts.h"
#include "Servers/InstallScript.h"
#include "Servers/RulesScript.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using InstallScript::RenderError;

// Decodes as UTF-8 because many expected messages hold Chinese text.
QString q(const char* text)
{
    return QString::fromUtf8(text);
}

// The last field of this line has to equal `comment` below. Change one without the other and the
// accepted install renders turn into 钥匙注释 errors. The + / = in the middle field keep those
// characters covered as legal.
const QString key = q("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIB+/x= yendar@mac-1");
const QString comment = q("yendar@mac-1");
// The bar after each placeholder marks where a value ends, so a stray newline or blank at the end
// of an inserted value shows up in an exact comparison.
const QString templ = q("B=__YENDAR_BASE__|K=__YENDAR_PUBKEY__|C=__YENDAR_COMMENT__|R=__YENDAR_RECEIVER__|");

// The detail ends up behind 安装参数不对： in description(), so it names the faulty parameter and not a
// whole sentence.
RenderError bad(const char* detail)
{
    return {RenderError::Kind::badParams, q(detail)};
}

} // namespace

// Rows start from the accepted "plain" set and change one argument, so the expected error points
// at the check for that argument. The row with a second key line also ends in a different comment,
// yet must be reported as 公钥格式: the shape of the key is judged before its comment is compared.
TEST(InstallScriptTest, RenderChecksEveryValue)
{
    struct Case {
        const char* name;
        QString base;
        QString publicLine;
        QString comment;
        QString receiver;
        // Empty means the render must succeed.
        std::optional<RenderError> expected;
    };
    // Install spells out the accepted form here, while renderUninstall reports a bad directory
    // with the shorter 远程目录, so the two expectations cannot be swapped.
    const RenderError dir = bad("远程目录只能是 ~/xxx 这种简单路径");
    // A base needs "~/" or "/" plus at least one name, so "~/" and "/" alone fail. Blanks, quotes,
    // "$", ";" and newlines are refused because the value becomes part of a shell script. The
    // receiver row has the end word behind "# ", where bash would not yet end the heredoc:
    // containing the word at all is enough to be refused.
    const Case cases[] = {
        {"plain", q("~/yendar"), key, comment, q("r"), std::nullopt},
        {"absolute", q("/srv/yendar"), key, comment, q("r"), std::nullopt},
        {"blank", q("~/my dir"), key, comment, q("r"), dir},
        {"no prefix", q("yendar"), key, comment, q("r"), dir},
        {"pipe", q("~/a|b"), key, comment, q("r"), dir},
        {"dollar", q("~/$HOME"), key, comment, q("r"), dir},
        {"dot dot", q("~/../etc"), key, comment, q("r"), dir},
        {"semicolon", q("~/a;reboot"), key, comment, q("r"), dir},
        {"backquote", q("~/`id`"), key, comment, q("r"), dir},
        {"newline", q("~/a\nrm -rf ~"), key, comment, q("r"), dir},
        {"single quote", q("~/a'b"), key, comment, q("r"), dir},
        {"home itself", q("~/"), key, comment, q("r"), dir},
        {"root", q("/"), key, comment, q("r"), dir},
        {"key with trailing newline", q("~/yendar"), key + q("\n"), comment, q("r"), bad("公钥格式")},
        {"key of another type", q("~/yendar"), q("ssh-rsa AAAA yendar@mac-1"), comment, q("r"), bad("公钥格式")},
        {"key with injected option", q("~/yendar"), q("ssh-ed25519 AAAA yendar@a\nssh-ed25519 BBBB x@y"), comment,
         q("r"), bad("公钥格式")},
        {"comment differs", q("~/yendar"), key, q("yendar@other"), q("r"), bad("钥匙注释")},
        {"comment with newline", q("~/yendar"), key, comment + q("\n"), q("r"), bad("钥匙注释")},
        {"receiver holds the end word", q("~/yendar"), key, comment, q("# YENDAR_RECEIVER_EOF\necho"),
         bad("接收器里不能出现 heredoc 结束符")},
    };
    for (const Case& c : cases) {
        const auto rendered = InstallScript::render({c.base, c.publicLine, c.comment}, templ, c.receiver);
        EXPECT_EQ(rendered.error, c.expected) << c.name;
    }
    // Only one optional is empty in each of these two calls and the parameters are valid, so the
    // error must come from the missing text itself.
    EXPECT_EQ(InstallScript::render({q("~/y"), key, comment}, std::nullopt, q("r")).error,
              (RenderError{RenderError::Kind::missingTemplate, {}}));
    EXPECT_EQ(InstallScript::render({q("~/y"), key, comment}, templ, std::nullopt).error,
              (RenderError{RenderError::Kind::missingReceiver, {}}));
    EXPECT_EQ(bad("公钥格式").description(), q("安装参数不对：公钥格式"));
    EXPECT_EQ((RenderError{RenderError::Kind::missingTemplate, {}}).description(), q("找不到内嵌的安装脚本"));
    EXPECT_EQ((RenderError{RenderError::Kind::missingReceiver, {}}).description(), q("找不到内嵌的接收器"));
}

// Inserted values must not be scanned again. Replacing one placeholder after another would turn
// the directory ~/__YENDAR_PUBKEY__ into a path holding the key, and would expand the placeholders
// inside the receiver.
TEST(InstallScriptTest, PlaceholdersAreFilledInOnePass)
{
    // A legal directory name that spells a placeholder, and a receiver full of them.
    const auto rendered = InstallScript::render({q("~/__YENDAR_PUBKEY__"), key, comment}, templ,
                                                q("\r\n\n#!/bin/bash\necho __YENDAR_BASE__ __YENDAR_RECEIVER__\n\n"));
    ASSERT_TRUE(rendered.ok());
    // The receiver loses its leading "\r\n\n" and its trailing newlines, so the shebang follows R=
    // directly and the bar follows the last word; the newline between its two lines stays.
    EXPECT_EQ(rendered.text, q("B=~/__YENDAR_PUBKEY__|K=") + key + q("|C=yendar@mac-1|R=#!/bin/bash\necho "
                                                                     "__YENDAR_BASE__ __YENDAR_RECEIVER__|"));
}

// The purge flag reaches the script as the digit 1 or 0. No comment is passed here, only the full
// key line, and the comment alone is refused as 公钥格式.
TEST(InstallScriptTest, RenderUninstall)
{
    const QString t = q("B=__YENDAR_BASE__ K=__YENDAR_PUBKEY__ P=__YENDAR_PURGE__");
    auto r = InstallScript::renderUninstall(q("~/yendar"), key, true, t);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.text, q("B=~/yendar K=") + key + q(" P=1"));
    EXPECT_EQ(InstallScript::renderUninstall(q("~/yendar"), key, false, t).text, q("B=~/yendar K=") + key + q(" P=0"));
    // One validator for every render: "|" no longer slips through the uninstall check.
    for (const char* base : {"~/a|b", "~/a b", "~", "/", "~/..", "~/a$b", "~/a\"b", "~/a'b"})
        EXPECT_EQ(InstallScript::renderUninstall(q(base), key, true, t).error, bad("远程目录")) << base;
    EXPECT_EQ(InstallScript::renderUninstall(q("~/yendar"), q("yendar@mac-1"), true, t).error, bad("公钥格式"));
    EXPECT_EQ(InstallScript::renderUninstall(q("~/yendar"), key, true, std::nullopt).error,
              (RenderError{RenderError::Kind::missingTemplate, {}}));
}

// Unknown tools are dropped silently and the rest keep the caller's order: gemini, bogus, claude
// gives "gemini claude", although tools() lists claude first. It becomes an error only when no
// known tool is left, whether the list was empty or held just unknown names.
TEST(InstallScriptTest, RenderRules)
{
    const QString t = q("A=__YENDAR_ACTION__ T=__YENDAR_TOOLS__ S=__YENDAR_SHOTS_DIR__");
    auto r = RulesScript::render(q("install"), {q("gemini"), q("bogus"), q("claude")}, q("/home/u/yendar/shots"), t);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.text, q("A=install T=gemini claude S=/home/u/yendar/shots"));
    EXPECT_EQ(RulesScript::render(q("remove"), {q("claude")}, q("/x/shots"), t).error, bad("action"));
    EXPECT_EQ(RulesScript::render(q("install"), {q("bogus")}, q("/x/shots"), t).error, bad("没有选工具"));
    EXPECT_EQ(RulesScript::render(q("install"), {}, q("/x/shots"), t).error, bad("没有选工具"));
    // Unlike the install base, the screenshot directory must already be absolute: "~/yendar/shots"
    // is refused along with the characters that are special to the shell.
    for (const char* dir : {"~/yendar/shots", "/a b", "/a$b", "/a`id`", "/a\"b", "/a'b", "/a\nb", "/", "/a/../b"})
        EXPECT_EQ(RulesScript::render(q("uninstall"), {q("codex")}, q(dir), t).error, bad("截图目录")) << dir;
    EXPECT_EQ(RulesScript::render(q("install"), {q("codex")}, q("/x"), std::nullopt).error,
              (RenderError{RenderError::Kind::missingTemplate, {}}));
    EXPECT_EQ(RulesScript::tools(), (QStringList{q("claude"), q("codex"), q("gemini")}));
    EXPECT_EQ(RulesScript::toolName(q("codex")), q("Codex（~/.codex/AGENTS.md）"));
}

// The last line starting with the marker decides, even when it is malformed: a good line followed
// by one with a field too few gives no result, not the earlier one.
TEST(InstallScriptTest, ParsesResultLines)
{
    using R = InstallScript::Result;
    struct Case {
        const char* name;
        const char* output;
        std::optional<R> expected;
    };
    // A result line is the marker plus exactly four fields. Runs of blanks count as one separator,
    // so "2  /b  y  3 " reads as 2, /b, y, 3. A tab does not separate: in the tab row the first
    // field is "1\t/a", which is no number. The base is checked again on the way in, and
    // "~/yendar" fails because the script has to report an absolute path.
    const Case cases[] = {
        {"plain", "YENDAR_INSTALL_OK 1 /home/u/yendar fresh 1\n", R{1, q("/home/u/yendar"), q("fresh"), 1}},
        {"later line wins", "YENDAR_INSTALL_OK 1 /a x 1\nnoise\r\nYENDAR_INSTALL_OK  2  /b  y  3 \n",
         R{2, q("/b"), q("y"), 3}},
        {"malformed later line", "YENDAR_INSTALL_OK 1 /a x 1\nYENDAR_INSTALL_OK 1 /a x\n", std::nullopt},
        {"tilde base", "YENDAR_INSTALL_OK 1 ~/yendar fresh 1\n", std::nullopt},
        {"six fields", "YENDAR_INSTALL_OK 1 /a fresh 1 extra\n", std::nullopt},
        {"not a number", "YENDAR_INSTALL_OK one /a fresh 1\n", std::nullopt},
        {"sign accepted", "YENDAR_INSTALL_OK +1 /a fresh -1\n", R{1, q("/a"), q("fresh"), -1}},
        {"number too big", "YENDAR_INSTALL_OK 99999999999999999999 /a fresh 1\n", std::nullopt},
        {"marker alone", "YENDAR_INSTALL_OK\n", std::nullopt},
        {"marker not at line start", " YENDAR_INSTALL_OK 1 /a fresh 1\n", std::nullopt},
        {"tab is not a separator", "YENDAR_INSTALL_OK 1\t/a fresh 1 2\n", std::nullopt},
        {"base a server should never send", "YENDAR_INSTALL_OK 1 /a;rm fresh 1\n", std::nullopt},
        {"base with dot dot", "YENDAR_INSTALL_OK 1 /a/../b fresh 1\n", std::nullopt},
        {"line separator breaks lines", "x\u2028YENDAR_INSTALL_OK 1 /a m 1\u2029", R{1, q("/a"), q("m"), 1}},
        {"nothing", "", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InstallScript::parseResult(q(c.output)), c.expected) << c.name;
}

TEST(InstallScriptTest, ParsesFailuresAndUninstall)
{
    // Blank runs inside the message shrink to one, and a later uninstall failure does not replace
    // the install failure before it.
    EXPECT_EQ(InstallScript::parseFailure(q("a\nYENDAR_INSTALL_FAIL  no   space  left \nYENDAR_UNINSTALL_FAIL later\n")),
              q("no space left"));
    EXPECT_EQ(InstallScript::parseFailure(q("YENDAR_UNINSTALL_FAIL 删不掉\n")), q("删不掉"));
    // A marker followed by blanks is a failure without a reason, so the result is present but
    // empty; a bare marker is no failure line at all. Callers must test whether a value is
    // present, not whether the text is empty.
    EXPECT_EQ(InstallScript::parseFailure(q("YENDAR_INSTALL_FAIL    \n")), QString());
    EXPECT_EQ(InstallScript::parseFailure(q("YENDAR_INSTALL_FAIL\nok\n")), std::nullopt);
    EXPECT_EQ(InstallScript::parseFailure(q("Permission denied\n")), std::nullopt);

    using U = InstallScript::UninstallResult;
    // The second number is true for 1 and not for every non-zero value: "0 2" gives false. A word
    // such as "yes" voids the line.
    EXPECT_EQ(InstallScript::parseUninstall(q("YENDAR_UNINSTALL_OK 2 1\n")), (U{2, true}));
    EXPECT_EQ(InstallScript::parseUninstall(q("YENDAR_UNINSTALL_OK 0 2\n")), (U{0, false}));
    EXPECT_EQ(InstallScript::parseUninstall(q("YENDAR_UNINSTALL_OK 2 yes\n")), std::nullopt);
    EXPECT_EQ(InstallScript::parseUninstall(q("YENDAR_UNINSTALL_OK 2 1 3\n")), std::nullopt);
    EXPECT_EQ(InstallScript::parseUninstall(q("YENDAR_UNINSTALL_OK 1 0\nYENDAR_UNINSTALL_OK 2\n")), std::nullopt);
}

TEST(InstallScriptTest, ParsesRulesLines)
{
    using M = QMap<QString, bool>;
    // A value of 0 means false, while 1 and even "x" mean true. A token without "=" is skipped and
    // does not spoil the line.
    EXPECT_EQ(RulesScript::parse(q("YENDAR_RULES_OK install claude=1 codex=0 gemini=x bare\n")),
              (M{{q("claude"), true}, {q("codex"), false}, {q("gemini"), true}}));
    // A marker line without pairs gives an empty map, which is different from nullopt, the answer
    // when there is no marker line.
    EXPECT_EQ(RulesScript::parse(q("YENDAR_RULES_OK install\n")), M{});
    // A repeated tool takes its last value. "a==1" still counts as a pair but "b=1=2" is dropped,
    // just as splitting at "=" and skipping empty parts gives two parts and three.
    EXPECT_EQ(RulesScript::parse(q("YENDAR_RULES_OK install claude=1 claude=0 a==1 b=1=2\n")),
              (M{{q("claude"), false}, {q("a"), true}}));
    // The last line replaces the earlier one; the two are not merged.
    EXPECT_EQ(RulesScript::parse(q("YENDAR_RULES_OK x claude=1\nYENDAR_RULES_OK y codex=1\n")), (M{{q("codex"), true}}));
    EXPECT_EQ(RulesScript::parse(q("YENDAR_INSTALL_FAIL x\n")), std::nullopt);
}

TEST(InstallScriptTest, ScriptsAreCompiledIn)
{
    for (const char* name : {"install.sh", "uninstall.sh", "rules.sh"}) {
        const auto text = EmbeddedScripts::load(q(name));
        ASSERT_TRUE(text.has_value()) << name;
        EXPECT_TRUE(text->startsWith(q("#!/bin/bash\n"))) << name;
    }
    EXPECT_EQ(EmbeddedScripts::load(q("no-such-script")), std::nullopt);
    EXPECT_EQ(EmbeddedScripts::load(q("../CMakeLists.txt")), std::nullopt);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile f(dir.filePath(q("install.sh")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("override\n");
    // Closing flushes the buffered bytes, so the read below sees the whole text.
    f.close();
    const EmbeddedScripts own(dir.path());
    EXPECT_EQ(own.text(q("install.sh")), q("override\n"));
    // A directory replaces the compiled-in set without falling back to it: rules.sh is compiled
    // in, yet is missing here.
    EXPECT_EQ(own.text(q("rules.sh")), std::nullopt);
    EXPECT_NE(EmbeddedScripts().text(q("install.sh")), q("override\n"));
    EXPECT_NE(EmbeddedScripts::load(q("install.sh")), q("override\n"));
}

// Shared code goes out in place of its include line; a script whose part is missing is
// missing itself, and only whole lines include.
TEST(InstallScriptTest, AnIncludeLineStandsForTheNamedScript)
{
    for (const char* name : {"install.sh", "uninstall.sh"}) {
        const QString text = EmbeddedScripts::load(q(name)).value_or(QString());
        EXPECT_FALSE(text.contains(q("# include"))) << name;
        // Exactly one definition shows that the shared part went in, and went in once. It also
        // catches a failed load, whose empty text would pass the check above.
        EXPECT_EQ(text.count(q("\nsecure_dirs() {\n")), 1) << name;
    }

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A failed ASSERT_TRUE leaves only this lambda, not the test. The file is closed by the
    // destructor of f, so its content is complete when put returns.
    const auto put = [&](const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(q(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    put("part.sh", "p1\np2\n");
    put("inner.sh", "# include part.sh\n");
    // Two lines here are replaced, the second and the sixth. The indented line and the one with an
    // extra word stay as they are. The text of inner.sh is itself an include line and goes out
    // unexpanded, so includes work one level deep.
    put("a.sh", "a\n# include part.sh\nb\n  # include part.sh\n# include part.sh x\n# include inner.sh\nc");
    put("b.sh", "a\n# include gone.sh\n");
    const EmbeddedScripts own(dir.path());
    EXPECT_EQ(own.text(q("a.sh")),
              q("a\np1\np2\nb\n  # include part.sh\n# include part.sh x\n# include part.sh\nc"));
    EXPECT_EQ(own.text(q("b.sh")), std::nullopt);
}
