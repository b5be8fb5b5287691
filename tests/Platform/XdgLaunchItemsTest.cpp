// The login item and the keep-alive agent as files in a temporary XDG_CONFIG_HOME, with a
// runner that records the systemctl commands (CI has no user manager). The texts are checked
// by the real readers: GLib launches the autostart entry, systemd verifies the unit.
#include "Platform/Linux/XdgLaunchItems.h"
#include "Platform/LaunchItemTexts.h"
#include "fixtures/RecordingCommandRunner.h"
#include "fixtures/SshdServer.h"

#include "fixtures/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using State = LaunchItems::State;

namespace {

// A missing file and an empty one both come back as empty bytes, so tests that care whether a file
// is there ask QFile::exists as well.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the parent folders first, since a fresh temporary config has neither autostart nor
// systemd/user in it. Old content is cut away, and a short write counts as failure.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A program in `folder` that writes `marker` when it runs.
bool makeProgram(const QString& folder, const QString& marker)
{
    const QString path = folder + "/yendar";
    // The marker stands between single quotes in the script, so its path must hold no apostrophe.
    // The folder never enters the script and may be as awkward as a test likes. Without the
    // owner's execute bit neither GLib nor systemd would take the file as a program.
    return QDir().mkpath(folder) && writeFile(path, "#!/bin/sh\necho ran > '" + QFile::encodeName(marker) + "'\n")
           && QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Blank, double quote and percent in one path. A desktop entry can carry it and a unit cannot, so
// the tests below use it both as an accepted path and as a refused one.
const QString spacedPercentQuoted = QStringLiteral("/opt/My \"Apps\"/50%/yendar");

} // namespace

// The file has two backslashes before each inner quote because it is read in two passes: the
// desktop file's string escapes turn \\" into \", then Exec's own quoting turns \" into ". The
// doubled percent comes back as one, since a single % would start a field code.
TEST(LaunchItemTexts, TheDesktopEntryQuotesAPathWithABlankAPercentAndAQuote)
{
    // A path with % starts through env: GLib looks for the first word before it undoubles it.
    EXPECT_EQ(LaunchItemTexts::desktopEntry(spacedPercentQuoted),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Yendar\n"
              "Comment=截图中转\n"
              "Exec=/usr/bin/env \"/opt/My \\\\\"Apps\\\\\"/50%%/yendar\"\n"
              "Terminal=false\n"
              "X-GNOME-Autostart-enabled=true\n");
    // Without a percent there is no env in front: Exec begins with the program itself.
    EXPECT_TRUE(LaunchItemTexts::desktopEntry("/opt/My \"Apps\"/yendar")->contains("\nExec=\"/opt/My \\\\\"Apps\\\\\"/yendar\"\n"));
    const struct {
        QString argument;
        QString quoted;
    } cases[] = {
        {"/usr/bin/yendar", R"("/usr/bin/yendar")"},
        {"/a b/c", R"("/a b/c")"},
        {"/a%b/%f", R"("/a%%b/%%f")"},
        {"/a\"b", R"("/a\\"b")"},
        {"/a$HOME/`x`", R"("/a\\$HOME/\\`x\\`")"},
        {"/a\\b", R"("/a\\\\b")"},
        {"/日本/程序", R"("/日本/程序")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LaunchItemTexts::desktopExecArgument(c.argument), c.quoted) << c.argument.toStdString();
    // Written out, the line break would begin a second Exec line, so there is no entry at all. An
    // empty path has nothing to start and gets none either.
    EXPECT_EQ(LaunchItemTexts::desktopEntry("/a\nExec=/bin/evil"), std::nullopt);
    EXPECT_EQ(LaunchItemTexts::desktopEntry(QString()), std::nullopt);
}

TEST(LaunchItemTexts, TheApplicationEntryNamesTheProgramAndAsksForKWinsFakeInput)
{
    EXPECT_EQ(LaunchItemTexts::applicationEntry("/opt/Yendar/yendar"),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Yendar\n"
              "Comment=截图中转\n"
              "Exec=\"/opt/Yendar/yendar\"\n"
              "Terminal=false\n"
              "NoDisplay=true\n"
              "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input,org_kde_kwin_keystate\n");
    // Quoted as the login item's Exec; refused where a line break or tab could add a key.
    const struct {
        QString program;
        // No value means that the program must be refused. The first case also shows that this
        // entry puts no env before a path with a percent, unlike the login item's.
        std::optional<QString> execLine;
    } cases[] = {
        {spacedPercentQuoted, "Exec=\"/opt/My \\\\\"Apps\\\\\"/50%%/yendar\"\n"},
        {"/日本/程序", "Exec=\"/日本/程序\"\n"},
        {"/a\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input", std::nullopt},
        {"/a\tb", std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<QString> entry = LaunchItemTexts::applicationEntry(c.program);
        // Stops the test on a mismatch, so that the execLine read below surely has a value
        // whenever there is an entry.
        ASSERT_EQ(entry.has_value(), c.execLine.has_value()) << c.program.toStdString();
        if (entry) {
            // The line break in front pins Exec to the start of a line, and the one closing the
            // expected text pins its end, so an env prefix or trailing words would fail.
            EXPECT_TRUE(entry->contains("\n" + *c.execLine)) << entry->toStdString();
        }
    }
}

// The returned optional is the error, so nullopt is success. Whether the file was touched comes
// back only through the flag, and each call has to set it.
TEST(XdgLaunchItems, TheApplicationEntryIsWrittenOnceUntilTheProgramMoves)
{
    QTemporaryDir data;
    const QString path = data.path() + "/applications/com.yendar.app.desktop";
    EXPECT_EQ(XdgLaunchItems::applicationEntryPath(data.path()), path);
    bool written = false;
    EXPECT_EQ(XdgLaunchItems::installApplicationEntry(data.path(), "/opt/Yendar/yendar", &written), std::nullopt);
    EXPECT_TRUE(written);
    EXPECT_EQ(QString::fromUtf8(readFile(path)), *LaunchItemTexts::applicationEntry("/opt/Yendar/yendar"));
    // The masked permissions must be empty: neither the group nor others may read the entry.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    // Unchanged it is left as it is: KWin reads the entries again when one changes.
    EXPECT_EQ(XdgLaunchItems::installApplicationEntry(data.path(), "/opt/Yendar/yendar", &written), std::nullopt);
    // The flag was still true from the first call, so this also shows that a call with nothing to
    // write resets it.
    EXPECT_FALSE(written);
    EXPECT_EQ(XdgLaunchItems::installApplicationEntry(data.path(), "/home/u/Yendar/yendar", &written), std::nullopt);
    EXPECT_TRUE(written);
    EXPECT_EQ(QString::fromUtf8(readFile(path)), *LaunchItemTexts::applicationEntry("/home/u/Yendar/yendar"));

    // A path the entry cannot carry leaves the last entry.
    EXPECT_TRUE(XdgLaunchItems::installApplicationEntry(data.path(), "/a\nb", &written).has_value());
    // True from the move before, the flag must be cleared on the failing road too.
    EXPECT_FALSE(written);
    EXPECT_EQ(QString::fromUtf8(readFile(path)), *LaunchItemTexts::applicationEntry("/home/u/Yendar/yendar"));
}

TEST(LaunchItemTexts, TheUnitQuotesAPathWithABlankAndAPercentAndRefusesAQuote)
{
    // Percent is doubled here because systemd expands % specifiers in ExecStart. on-failure leaves
    // a clean exit alone, so quitting the program does not bring it back. KillMode=process lets a
    // stop end only the main process. YENDAR_LAUNCHD_AGENT is 1 here and 0 for the instance
    // started through systemd-run in the last test.
    EXPECT_EQ(LaunchItemTexts::unit("/opt/My Apps/50%/yendar"),
              "[Unit]\n"
              "Description=Yendar 截图中转（崩溃后自动重启）\n"
              "PartOf=graphical-session.target\n"
              "After=graphical-session.target\n"
              "\n"
              "[Service]\n"
              "ExecStart=\"/opt/My Apps/50%%/yendar\"\n"
              "Environment=YENDAR_LAUNCHD_AGENT=1\n"
              "Restart=on-failure\n"
              "RestartSec=2\n"
              "KillMode=process\n"
              "\n"
              "[Install]\n"
              "WantedBy=graphical-session.target\n");
    // systemd takes no quote, apostrophe, backslash or control character in a command's name,
    // however it is quoted: no unit rather than one that runs something else.
    for (const QString& refused : {spacedPercentQuoted, QStringLiteral("/opt/it's/yendar"), QStringLiteral("/opt/a\\b/yendar"),
                                   QStringLiteral("/opt/a\nb/yendar"), QStringLiteral("yendar"), QString()})
        EXPECT_EQ(LaunchItemTexts::unit(refused), std::nullopt) << refused.toStdString();
    // A dollar stays single and unescaped, unlike in the desktop entry's Exec.
    EXPECT_EQ(LaunchItemTexts::unitCommand("/opt/$HOME/yendar"), "\"/opt/$HOME/yendar\"");
}

// The expected texts above only fix the spelling; this shows that GLib reads the quoting back to
// the very path on disk.
TEST(LaunchItemTexts, GLibLaunchesTheAutostartEntryOfAnAwkwardPath)
{
    if (QStandardPaths::findExecutable("gio").isEmpty())
        GTEST_SKIP() << "gio (libglib2.0-bin) is missing";
    QTemporaryDir dir;
    const QString marker = dir.path() + "/ran";
    // GLib looks for the program before it expands field codes: a doubled % once made it
    // refuse the whole entry.
    const QString folder = dir.path() + "/My \"Apps\" 50% $HOME `x` \\z";
    // The program has to exist under the awkward name, while the marker lies outside that folder,
    // where the script's single quotes can hold its path.
    ASSERT_TRUE(makeProgram(folder, marker));
    const auto entry = LaunchItemTexts::desktopEntry(folder + "/yendar");
    ASSERT_TRUE(entry);
    const QString file = dir.path() + "/" + LaunchItemTexts::autostartFileName;
    ASSERT_TRUE(writeFile(file, entry->toUtf8()));
    const SshdServer::Result launched = SshdServer::run("gio", {"launch", file});
    ASSERT_EQ(launched.exitCode, 0) << launched.err.toStdString();
    // gio does not wait for the program it launched, so the marker is polled for, 100 times 20 ms
    // or about two seconds. If it never comes, the read below gives empty bytes and the comparison
    // fails.
    for (int i = 0; i < 100 && !QFile::exists(marker); ++i)
        QThread::msleep(20);
    EXPECT_EQ(readFile(marker), "ran\n");
}

TEST(LaunchItemTexts, SystemdVerifiesTheUnitOfAPathWithABlankAndAPercent)
{
    if (QStandardPaths::findExecutable("systemd-analyze").isEmpty())
        GTEST_SKIP() << "systemd-analyze is missing";
    QTemporaryDir dir;
    const QString folder = dir.path() + "/My Apps/50%";
    // verify also checks that the command exists and is executable, so a unit text alone would not
    // pass.
    ASSERT_TRUE(makeProgram(folder, dir.path() + "/ran"));
    const auto unit = LaunchItemTexts::unit(folder + "/yendar");
    ASSERT_TRUE(unit);
    // The file keeps the real unit name because systemd tells a unit's type from its suffix.
    const QString file = dir.path() + "/" + LaunchItemTexts::unitName;
    ASSERT_TRUE(writeFile(file, unit->toUtf8()));
    const SshdServer::Result verified = SshdServer::run("systemd-analyze", {"verify", file});
    EXPECT_EQ(verified.exitCode, 0) << verified.err.toStdString();
    // verify may print warnings and still exit with 0, so silence is asked for as well.
    EXPECT_EQ(verified.err, QByteArray()) << verified.err.toStdString();

    // The same check sees a wrong path: the unit of a program that is not there.
    QFile::remove(folder + "/yendar");
    EXPECT_NE(SshdServer::run("systemd-analyze", {"verify", file}).exitCode, 0);
}

TEST(LaunchItemTexts, StatesFromTheFileAndFromSystemctl)
{
    const struct {
        // nullopt is no file and an empty array is a file without content: the first is not
        // registered, the second enabled.
        std::optional<QByteArray> file;
        State state;
    } entries[] = {
        {std::nullopt, State::notRegistered},
        {QByteArray(), State::enabled},
        {"[Desktop Entry]\nExec=yendar\n", State::enabled},
        {"[Desktop Entry]\nHidden=true\n", State::other},
        {"[Desktop Entry]\r\nHidden = true\r\n", State::other},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", State::other},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=true\nHidden=false\n", State::enabled},
        {"[Desktop Entry]\n# Hidden=true\n", State::enabled},
        {"[Desktop Action x]\nHidden=true\n[Desktop Entry]\nExec=y\n", State::enabled},
        {"[Desktop Entry]\nHidden=True\n", State::enabled},
    };
    // Only the [Desktop Entry] group counts, so Hidden in an action's group changes nothing.
    // Blanks around = and a CR at the line end are accepted, a commented key is ignored, and the
    // value must be lower-case true: Hidden=True leaves the item enabled.
    for (const auto& e : entries)
        EXPECT_EQ(LaunchItemTexts::autostartState(e.file), e.state) << e.file.value_or("(none)").toStdString();

    // The arguments are whether the unit file exists, what is-enabled printed and its exit code.
    // Without the file the answer is settled, even against "enabled".
    EXPECT_EQ(LaunchItemTexts::agentState(false, "enabled\n", 0), State::notRegistered);
    EXPECT_EQ(LaunchItemTexts::agentState(true, "enabled\n", 0), State::enabled);
    EXPECT_EQ(LaunchItemTexts::agentState(true, "disabled\n", 1), State::other);
    // Exit code 0 is not enough by itself; the printed word decides here.
    EXPECT_EQ(LaunchItemTexts::agentState(true, "linked\n", 0), State::other);
    EXPECT_EQ(LaunchItemTexts::agentState(true, "", 1), State::other);
}

TEST(XdgLaunchItems, TheLoginItemIsTheAutostartFile)
{
    QTemporaryDir config;
    RecordingCommandRunner runner;
    XdgLaunchItems items(runner, {.config = config.path(), .program = spacedPercentQuoted});
    EXPECT_EQ(items.autostartPath(), config.path() + "/autostart/com.yendar.app.desktop");
    EXPECT_EQ(items.loginItemState(), State::notRegistered);
    EXPECT_EQ(items.registerLoginItem(), std::nullopt);
    EXPECT_EQ(items.loginItemState(), State::enabled);
    EXPECT_EQ(QString::fromUtf8(readFile(items.autostartPath())), *LaunchItemTexts::desktopEntry(spacedPercentQuoted));
    EXPECT_EQ(QFileInfo(items.autostartPath()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    // The user turns it off in the desktop's settings; registering again turns it back on.
    ASSERT_TRUE(writeFile(items.autostartPath(), readFile(items.autostartPath()) + "Hidden=true\n"));
    // The file is still there, so a switched-off item is told apart from one that was never
    // registered.
    EXPECT_EQ(items.loginItemState(), State::other);
    EXPECT_EQ(items.registerLoginItem(), std::nullopt);
    EXPECT_EQ(items.loginItemState(), State::enabled);

    EXPECT_EQ(items.unregisterLoginItem(), std::nullopt);
    EXPECT_FALSE(QFile::exists(items.autostartPath()));
    // Removing an item that is already gone is a success, so callers need not ask for the state
    // first.
    EXPECT_EQ(items.unregisterLoginItem(), std::nullopt);
    // The login item is nothing but a file: the whole cycle ran no command.
    EXPECT_TRUE(runner.commands.isEmpty());

    // Shares the config folder with items, so both have the same autostart path and the check
    // below looks where this one would have written.
    XdgLaunchItems broken(runner, {.config = config.path(), .program = "/opt/a\nb"});
    EXPECT_TRUE(broken.registerLoginItem().has_value());
    EXPECT_FALSE(QFile::exists(items.autostartPath()));
}

TEST(XdgLaunchItems, TheAgentIsAUserUnitDrivenThroughSystemctl)
{
    QTemporaryDir config;
    RecordingCommandRunner runner;
    const QString program = "/opt/My Apps/50%/yendar";
    XdgLaunchItems items(runner, {.config = config.path(), .program = program});
    EXPECT_EQ(items.unitPath(), config.path() + "/systemd/user/com.yendar.app.keepalive.service");
    EXPECT_EQ(items.agentState(), State::notRegistered);
    EXPECT_TRUE(runner.commands.isEmpty()) << "no file, no question";

    EXPECT_EQ(items.registerAgent(), std::nullopt);
    EXPECT_EQ(QString::fromUtf8(readFile(items.unitPath())), *LaunchItemTexts::unit(program));
    // The reload comes first so that the manager knows the new file before enable names it. --now
    // starts the unit at once as well as at later logins.
    EXPECT_EQ(runner.commands, QStringList({"/usr/bin/systemctl --user daemon-reload",
                                            "/usr/bin/systemctl --user enable --now com.yendar.app.keepalive.service"}));

    // The recorder keeps adding commands, so it is emptied to compare the next call's alone.
    runner.commands.clear();
    // The answer is given for the beginning of a command; the real one goes on with the unit's
    // name.
    runner.answer("/usr/bin/systemctl --user is-enabled", RecordingCommandRunner::reply(0, "enabled\n"));
    EXPECT_EQ(items.agentState(), State::enabled);
    EXPECT_EQ(runner.commands, QStringList({"/usr/bin/systemctl --user is-enabled com.yendar.app.keepalive.service"}));

    // Unregistering never stops the unit: the caller may be its instance.
    runner.commands.clear();
    EXPECT_EQ(items.unregisterAgent(), std::nullopt);
    EXPECT_FALSE(QFile::exists(items.unitPath()));
    // disable comes before the reload, and without --now, which would stop the unit too.
    EXPECT_EQ(runner.commands, QStringList({"/usr/bin/systemctl --user disable com.yendar.app.keepalive.service",
                                            "/usr/bin/systemctl --user daemon-reload"}));
    // The runner still has "enabled" ready for is-enabled, yet the missing file decides.
    EXPECT_EQ(items.agentState(), State::notRegistered);
}

TEST(XdgLaunchItems, WithoutAUserManagerTheErrorIsSystemctlsOwn)
{
    QTemporaryDir config;
    RecordingCommandRunner runner;
    // With only the program's path as the beginning, this fails every systemctl call, whichever
    // subcommand it runs.
    runner.answer("/usr/bin/systemctl", RecordingCommandRunner::reply(1, {}, "Failed to connect to bus: No medium found\n"));
    XdgLaunchItems items(runner, {.config = config.path(), .program = "/opt/yendar/yendar"});
    // The message is made of the command without its folder, a full-width colon and the error
    // output without its line end.
    EXPECT_EQ(items.registerAgent(), "systemctl --user daemon-reload：Failed to connect to bus: No medium found");
    // Not registered: no unit file stays behind.
    EXPECT_FALSE(QFile::exists(items.unitPath()));
    EXPECT_EQ(items.agentState(), State::notRegistered);
    // One from an earlier session.
    ASSERT_TRUE(writeFile(items.unitPath(), LaunchItemTexts::unit("/opt/yendar/yendar")->toUtf8()));
    // The file is there but is-enabled fails and prints nothing, which gives other and not
    // notRegistered.
    EXPECT_EQ(items.agentState(), State::other);
    // The failure is reported, but it does not keep the file: it is removed all the same, so the
    // unit cannot come back at the next login.
    EXPECT_EQ(items.unregisterAgent(), "systemctl --user disable：Failed to connect to bus: No medium found");
    EXPECT_FALSE(QFile::exists(items.unitPath()));

    RecordingCommandRunner slow;
    // The last argument marks the command as timed out. There is no error output to quote then, so
    // the message ends in 超时 instead.
    slow.answer("/usr/bin/systemctl", RecordingCommandRunner::reply(-1, {}, {}, true));
    XdgLaunchItems stalled(slow, {.config = config.path(), .program = "/opt/yendar/yendar"});
    EXPECT_EQ(stalled.registerAgent(), "systemctl --user daemon-reload：超时");

    // Refused at the last step: the unit file goes, and the manager forgets it.
    RecordingCommandRunner refusing;
    // Only enable fails; the reload before it succeeds, so registering gets as far as its second
    // step and has a written file to take back.
    refusing.answer("/usr/bin/systemctl --user enable", RecordingCommandRunner::reply(1, {}, "Unit file is masked.\n"));
    XdgLaunchItems masked(refusing, {.config = config.path(), .program = "/opt/yendar/yendar"});
    EXPECT_EQ(masked.registerAgent(), "systemctl --user enable：Unit file is masked.");
    EXPECT_FALSE(QFile::exists(masked.unitPath()));
    // The last command is a reload after the failed enable, not the one from the start: the
    // manager has already read the file and must be told that it is gone.
    EXPECT_EQ(refusing.commands.last(), "/usr/bin/systemctl --user daemon-reload");
}

TEST(XdgLaunchItems, APathSystemdCannotRunRegistersNothing)
{
    QTemporaryDir config;
    RecordingCommandRunner runner;
    XdgLaunchItems items(runner, {.config = config.path(), .program = spacedPercentQuoted});
    const std::optional<QString> error = items.registerAgent();
    ASSERT_TRUE(error);
    // The error names the path as given, so the user can see which folder has to be renamed.
    EXPECT_TRUE(error->contains(spacedPercentQuoted));
    EXPECT_FALSE(QFile::exists(items.unitPath()));
    // The path is refused before systemctl is asked for anything, so there is nothing to undo.
    EXPECT_TRUE(runner.commands.isEmpty());
}

TEST(XdgLaunchItems, TheOrdinaryInstanceStartsAsATransientUnitWithoutAShell)
{
    QTemporaryDir config;
    RecordingCommandRunner runner;
    // LaunchItemTexts::unit refuses such a path for its quotes. systemd-run gets it as an argument
    // of its own, so it can start here and goes over unchanged, the percent not doubled.
    const QString program = "/opt/My Apps/50%/it's \"yendar\"";
    // The display main read goes along; XAUTHORITY was not set.
    XdgLaunchItems items(runner, {.config = config.path(), .program = program, .display = ":7"});
    EXPECT_EQ(items.startOrdinaryInstance(), std::nullopt);
    // argv keeps the words apart, which a joined command line could not show for a program with
    // blanks in its path.
    ASSERT_EQ(runner.argv.size(), 1);
    const QStringList argv = runner.argv.first();
    // The unset XAUTHORITY is left out and not passed as empty. -- ends systemd-run's own options,
    // so what follows is taken as the program.
    EXPECT_EQ(argv, QStringList({"/usr/bin/systemd-run", "--user", "--collect", "--quiet",
                                 "--setenv=YENDAR_LAUNCHD_AGENT=0", "--setenv=DISPLAY=:7", "--", program}));

    runner.answer("/usr/bin/systemd-run", RecordingCommandRunner::reply(1, {}, "Failed to start transient service unit\n"));
    // Here the message begins with the tool's name alone, without the options that were passed.
    EXPECT_EQ(items.startOrdinaryInstance(), "systemd-run：Failed to start transient service unit");
}
