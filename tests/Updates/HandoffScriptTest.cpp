// The rendering of the hand-off script and the guards around it.
#include "Updates/HandoffScript.h"
#include "fixtures/ServiceTestKit.h"
#include "fixtures/SshdServer.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace ServiceTestKit;

namespace {

// These tests check the text that HandoffScript renders, the command line that starts it, and the
// static helpers that decide which folder may be replaced and how a path is quoted for the shell.
// Nearly everything is a comparison of strings or of throwaway folders, and the hand-off itself is
// not run. The one outside program started is shellcheck, which reads the rendered script from a
// temporary file together with the project's other shell scripts.
TEST(HandoffScript, RenderingFillsEveryPlaceholder)
{
    HandoffScript script;
    script.waitTries = 7;
    script.othersTries = 3;
    // The apostrophe would end a single-quoted shell word, so this path shows that render quotes
    // the program. The check below expects the quote closed, an escaped apostrophe, and the quote
    // opened again: '/opt/it'\''s admin'.
    script.adminProgram = QStringLiteral("/opt/it's admin");
    const std::optional<QString> text = script.render();
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->startsWith(QStringLiteral("#!/bin/bash\n")));
    // Looking for the common prefix also catches a placeholder that is added to the template later
    // without a value.
    EXPECT_FALSE(text->contains(QStringLiteral("__YENDAR_")));
    EXPECT_TRUE(text->contains(QStringLiteral("WAIT_TRIES=7\n")));
    EXPECT_TRUE(text->contains(QStringLiteral("OTHERS_TRIES=3\n")));
    // The administrator program runs only the install folder's own helper, with plain arguments.
    EXPECT_TRUE(text->contains(QStringLiteral("HELPER=$DST/resources/swap-update.sh\n")));
    EXPECT_TRUE(text->contains(QStringLiteral("elif '/opt/it'\\''s admin' \"$HELPER\" \"$SRC\" \"$DST\"; then")));

    // A failed render becomes an empty string here, so the checks below fail in the normal way
    // instead of reading an empty optional.
    const QString defaults = HandoffScript().render().value_or(QString());
    EXPECT_TRUE(defaults.contains(QStringLiteral("WAIT_TRIES=3000\n")));
    EXPECT_TRUE(defaults.contains(QStringLiteral("OTHERS_TRIES=50\n")));
    EXPECT_TRUE(defaults.contains(QStringLiteral("elif 'pkexec' \"$HELPER\" \"$SRC\" \"$DST\"; then")));
}

TEST(HandoffScript, TheRenderedScriptPassesShellcheck)
{
    const QString shellcheck = QStandardPaths::findExecutable(QStringLiteral("shellcheck"));
    if (shellcheck.isEmpty())
        GTEST_SKIP() << "shellcheck is not installed";
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("install-update.sh"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(HandoffScript().render()->toUtf8());
    // Closing flushes the buffered text, which shellcheck then reads by path.
    file.close();
    for (const QString& script : {path, TestEnv::sourceDir() + QStringLiteral("/resources/swap-update.sh"),
                                  TestEnv::sourceDir() + QStringLiteral("/resources/bundle-manifest.sh"),
                                  TestEnv::sourceDir() + QStringLiteral("/scripts/make-release")}) {
        const SshdServer::Result r = SshdServer::run(shellcheck, {QStringLiteral("--shell=bash"), script});
        EXPECT_EQ(r.exitCode, 0) << script.toStdString() << "\n" << r.out.toStdString();
    }
}

TEST(HandoffScript, ItStartsInASessionOfItsOwnWithItsFourArguments)
{
    // Each value is its own list element, so the blank in "/opt/a b/Yendar" needs no quoting.
    // setsid runs bash in a new session, apart from that of the program being replaced.
    EXPECT_EQ(HandoffScript::launchArguments(QStringLiteral("/d/updates/install-update.sh"), 4242,
                                             QStringLiteral("/d/updates/58/Yendar"), QStringLiteral("/opt/a b/Yendar"),
                                             QStringLiteral("/d/updates/install.log")),
              (QStringList{QStringLiteral("/usr/bin/setsid"), QStringLiteral("/bin/bash"),
                           QStringLiteral("/d/updates/install-update.sh"), QStringLiteral("4242"),
                           QStringLiteral("/d/updates/58/Yendar"), QStringLiteral("/opt/a b/Yendar"),
                           QStringLiteral("/d/updates/install.log")}));
}

TEST(HandoffScript, OnlyAYendarInstallFolderMayBeReplaced)
{
    QTemporaryDir tmp;
    const auto bundle = [&](const QString& relative, const QByteArray& identifier) {
        const QString path = tmp.filePath(relative);
        EXPECT_TRUE(UpdateBundleKit::makeBundle(path, 57, QStringLiteral("1"), "#!/bin/bash\n", identifier));
        return path;
    };
    EXPECT_TRUE(HandoffScript::isReplaceableBundle(bundle(QStringLiteral("a/Yendar"), "com.yendar.app")));
    EXPECT_FALSE(HandoffScript::isReplaceableBundle(bundle(QStringLiteral("b/Yendar"), "com.other.app")));
    // The identifier is right and only the folder's name differs, so both must match.
    EXPECT_FALSE(HandoffScript::isReplaceableBundle(bundle(QStringLiteral("c/bin"), "com.yendar.app")));
    EXPECT_FALSE(HandoffScript::isReplaceableBundle(tmp.filePath(QStringLiteral("d/Yendar"))));
    EXPECT_FALSE(HandoffScript::isReplaceableBundle(QString()));
    // An existing folder with the right name is still refused when it holds no bundle.
    QDir().mkpath(tmp.filePath(QStringLiteral("e/Yendar")));
    EXPECT_FALSE(HandoffScript::isReplaceableBundle(tmp.filePath(QStringLiteral("e/Yendar"))));
}

TEST(HandoffScript, QuotingKeepsEveryCharacter)
{
    EXPECT_EQ(HandoffScript::shellQuote(QStringLiteral("/a b/O'Neil $HOME")), QStringLiteral("'/a b/O'\\''Neil $HOME'"));
    // An empty value must still yield a word, or the arguments after it would move up by one.
    EXPECT_EQ(HandoffScript::shellQuote(QString()), QStringLiteral("''"));
}

} // namespace
