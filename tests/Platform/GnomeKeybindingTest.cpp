// GNOME's custom keybinding for the paste action, written and read with the real gsettings on
// its key-file backend in a folder of the test's own; the parser of gsettings' lists by a table.
#include "Platform/Linux/Wayland/GnomeKeybinding.h"

#include "Transfer/ChildProcessRunner.h"
#include "fixtures/RecordingCommandRunner.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

const QString list = QLatin1String(GnomeKeybinding::listSchema);
const QString entry = QLatin1String(GnomeKeybinding::entrySchema) + QLatin1Char(':') + QLatin1String(GnomeKeybinding::entryPath);
const QString custom0 = QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/");
const QString custom1 = QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom1/");

// gsettings on a key file under a folder of its own, for this process and its children.
class GnomeKeybindingGsettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFile::exists(QLatin1String(GnomeKeybinding::program)));
        saved_ = qgetenv("XDG_CONFIG_HOME");
        hadConfig_ = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
        qputenv("GSETTINGS_BACKEND", "keyfile");
    }
    void TearDown() override
    {
        if (hadConfig_)
            qputenv("XDG_CONFIG_HOME", saved_);
        else
            qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("GSETTINGS_BACKEND");
    }
    // As the user's own tools see them: in a UTF-8 locale.
    QString get(const QString& schema, const QString& key)
    {
        return gsettings({QStringLiteral("get"), schema, key}).stdOut.trimmed();
    }
    void set(const QString& schema, const QString& key, const QString& value)
    {
        ASSERT_EQ(gsettings({QStringLiteral("set"), schema, key, value}).status, 0);
    }
    CommandResult gsettings(const QStringList& arguments)
    {
        return runner.run(QLatin1String(GnomeKeybinding::launcher),
                          QStringList{QLatin1String(GnomeKeybinding::locale), QLatin1String(GnomeKeybinding::program)} + arguments, 10);
    }

    ChildProcessRunner runner;

private:
    QTemporaryDir config_;
    QByteArray saved_;
    bool hadConfig_ = false;
};

TEST_F(GnomeKeybindingGsettings, AddsTheBindingOnceAndKeepsTheUsersOwn)
{
    set(list, QStringLiteral("custom-keybindings"), GnomeKeybinding::printStrings({custom0, custom1}));
    const QString mine = QLatin1String(GnomeKeybinding::entrySchema) + QLatin1Char(':') + custom0;
    set(mine, QStringLiteral("command"), QStringLiteral("'terminal'"));

    GnomeKeybinding keybinding(runner);
    EXPECT_EQ(keybinding.read().binding, QString()) << "none of ours yet";
    const GnomeKeybinding::Outcome added = keybinding.write(*HotkeySpec::parse(QStringLiteral("⌥⌘3")));
    ASSERT_TRUE(added.ok) << added.reason.toStdString();
    EXPECT_EQ(added.binding, QStringLiteral("<Alt><Super>3"));
    EXPECT_EQ(get(list, QStringLiteral("custom-keybindings")),
              QStringLiteral("['%1', '%2', '%3']").arg(custom0, custom1, QLatin1String(GnomeKeybinding::entryPath)));
    EXPECT_EQ(get(entry, QStringLiteral("command")), QStringLiteral("'gapplication action com.yendar.app paste'"));
    EXPECT_EQ(get(entry, QStringLiteral("binding")), QStringLiteral("'<Alt><Super>3'"));
    EXPECT_FALSE(get(entry, QStringLiteral("name")).isEmpty());
    EXPECT_EQ(get(mine, QStringLiteral("command")), QStringLiteral("'terminal'"));

    // Again with another hotkey: the same entry, listed once, bound anew.
    const GnomeKeybinding::Outcome updated = keybinding.write(*HotkeySpec::parse(QStringLiteral("⌃⌥U")));
    ASSERT_TRUE(updated.ok) << updated.reason.toStdString();
    EXPECT_EQ(get(list, QStringLiteral("custom-keybindings")),
              QStringLiteral("['%1', '%2', '%3']").arg(custom0, custom1, QLatin1String(GnomeKeybinding::entryPath)));
    EXPECT_EQ(get(entry, QStringLiteral("binding")), QStringLiteral("'<Control><Alt>u'"));
    EXPECT_EQ(keybinding.read().binding, QStringLiteral("<Control><Alt>u"));
}

// The runner's children run in the C locale, where gsettings prints "?" for every character
// beyond ASCII: the user's keybinding under such a path once came back corrupted.
TEST_F(GnomeKeybindingGsettings, KeepsTheUsersKeybindingsUnderPathsBeyondAscii)
{
    const QString mine = QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/截图-ü/");
    set(list, QStringLiteral("custom-keybindings"), GnomeKeybinding::printStrings({custom0, mine}));
    set(QLatin1String(GnomeKeybinding::entrySchema) + QLatin1Char(':') + mine, QStringLiteral("command"), QStringLiteral("'flameshot gui'"));

    GnomeKeybinding keybinding(runner);
    const GnomeKeybinding::Outcome added = keybinding.write(*HotkeySpec::parse(QStringLiteral("⌥⌘3")));
    ASSERT_TRUE(added.ok) << added.reason.toStdString();
    EXPECT_EQ(get(list, QStringLiteral("custom-keybindings")),
              QStringLiteral("['%1', '%2', '%3']").arg(custom0, mine, QLatin1String(GnomeKeybinding::entryPath)));
    EXPECT_EQ(get(QLatin1String(GnomeKeybinding::entrySchema) + QLatin1Char(':') + mine, QStringLiteral("command")),
              QStringLiteral("'flameshot gui'"));
}

TEST_F(GnomeKeybindingGsettings, AddsToAnEmptyList)
{
    GnomeKeybinding keybinding(runner);
    ASSERT_TRUE(keybinding.write(*HotkeySpec::parse(QStringLiteral("⌥⌘3"))).ok);
    EXPECT_EQ(get(list, QStringLiteral("custom-keybindings")), QStringLiteral("['%1']").arg(QLatin1String(GnomeKeybinding::entryPath)));
}

} // namespace

TEST(GnomeKeybindingTest, ChangesNothingWhenTheListDoesNotReadOrGsettingsFails)
{
    const struct {
        const char* why;
        CommandResult answer;
        const char* reason;
    } cases[] = {
        {"a list it does not read", RecordingCommandRunner::reply(0, QStringLiteral("['/a/', 7]\n")),
         "读不懂 GNOME 的自定义快捷键列表，没有改动"},
        {"no GNOME schema", RecordingCommandRunner::reply(1, {}, QStringLiteral("No such schema “org.gnome.settings-daemon.plugins.media-keys”\n")),
         "No such schema “org.gnome.settings-daemon.plugins.media-keys”"},
        // What a locale without those characters, or bytes that are no UTF-8, leave of a path.
        {"a path printed with a question mark", RecordingCommandRunner::reply(0, QStringLiteral("['/k/custom0/', '/k/??-?/']\n")),
         "GNOME 的自定义快捷键列表没有原样读出来（/k/??-?/），没有改动，以免改坏别的快捷键"},
        {"a path that was no UTF-8", RecordingCommandRunner::reply(0, QStringLiteral("['/k/\uFFFD/']\n")),
         "GNOME 的自定义快捷键列表没有原样读出来（/k/\uFFFD/），没有改动，以免改坏别的快捷键"},
    };
    for (const auto& c : cases) {
        RecordingCommandRunner runner;
        runner.answer(GnomeKeybinding::commandLine() + QStringLiteral(" get"), c.answer);
        const GnomeKeybinding::Outcome outcome = GnomeKeybinding(runner).write(*HotkeySpec::parse(QStringLiteral("⌥⌘3")));
        EXPECT_FALSE(outcome.ok) << c.why;
        EXPECT_EQ(outcome.reason, QString::fromUtf8(c.reason)) << c.why;
        EXPECT_EQ(runner.commands.size(), 1) << c.why << ": only the list was read";
    }
}

TEST(GnomeKeybindingTest, ReadsGsettingsStringArrays)
{
    const struct {
        const char* text;
        std::optional<QStringList> items;
    } cases[] = {
        {"@as []\n", QStringList()},
        {"[]", QStringList()},
        {"['/a/']\n", QStringList{QStringLiteral("/a/")}},
        {"['/a/', '/b/']", QStringList{QStringLiteral("/a/"), QStringLiteral("/b/")}},
        {"[\"/it's/\", '/back\\\\slash/', '/q\\'/']", QStringList{QStringLiteral("/it's/"), QStringLiteral("/back\\slash/"), QStringLiteral("/q'/")}},
        {"['/a/',]", std::nullopt},
        {"['/a/' '/b/']", std::nullopt},
        {"['/a/'", std::nullopt},
        {"['/a/'] x", std::nullopt},
        {"['/a\\x/']", std::nullopt},
        {"", std::nullopt},
        {"@as", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GnomeKeybinding::parseStrings(QString::fromUtf8(c.text)), c.items) << c.text;
        if (c.items) {
            EXPECT_EQ(GnomeKeybinding::parseStrings(GnomeKeybinding::printStrings(*c.items)), c.items) << c.text;
        }
    }
    EXPECT_EQ(GnomeKeybinding::parseString(QStringLiteral("'<Alt><Super>3'\n")), QStringLiteral("<Alt><Super>3"));
    EXPECT_EQ(GnomeKeybinding::parseString(QStringLiteral("3")), std::nullopt);
}
