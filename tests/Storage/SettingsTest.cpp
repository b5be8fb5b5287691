/*
 * Exercises how a settings value is built and written back, from three sources: built-in defaults,
 * defaults that carry a machine's names, and JSON text. The early tests call the default and
 * fromJson functions directly, while the later ones put a settings.json into a temporary directory
 * and load it through a Store. Reading lays the file's values over a given set of defaults, so the
 * expected result of a row is those defaults with a few fields changed. The log is part of what is
 * checked: it is marked before a load, then searched for the keys that were refused.
 */
#include "Storage/Settings.h"

#include "Storage/Json.h"
#include "Storage/StorageTestUtil.h"
#include "Storage/DataLayout.h"
#include "Storage/Store.h"
#include "fixtures/TestEnv.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace StorageTestUtil;

namespace {

// A machine of the tests' own: its names give the default title patterns.
const LocalSystem machine{QStringLiteral("alice"), QStringLiteral("/home/alice"),
                          [] { return QStringLiteral("dev-box.example.org"); }};

// Reads the text over the fixed machine's defaults. Text that does not decode fails the
// expectation but does not stop the test: value_or then supplies an empty object, so the caller
// gets plain defaults and no empty optional is dereferenced.
Settings read(const char* json)
{
    const auto object = Json::decodeObject(json);
    EXPECT_TRUE(object) << json;
    return Settings::fromJson(object.value_or(QJsonObject()), Settings::defaultsFor(machine));
}

} // namespace

// A plain Settings() is checked here, so these are the values that hold before any machine's names
// or a file come in. Later tests repeat several of them as literals, such as 500 for dailyLimit
// and 24 for keepHours, so a changed default has to be changed there too.
TEST(SettingsTest, Defaults)
{
    const Settings s;
    EXPECT_EQ(s.hotkeyPaste, QStringLiteral("⌥⌘3"));
    EXPECT_EQ(s.hotkeyPanel, QStringLiteral("⌥⌘4"));
    EXPECT_EQ(s.maxLongSide, 2560);
    EXPECT_EQ(s.maxShotBytes, 5000000);
    EXPECT_EQ(s.dailyLimit, 500);
    EXPECT_EQ(s.keepHours, 24);
    EXPECT_EQ(s.maxDirBytes, 200000000);
    EXPECT_EQ(s.pasteMode, PasteMode::type);
    EXPECT_EQ(s.tokenFormat, QStringLiteral("截图%d: %s "));
    // The exact count makes an added or removed terminal show up even if it is not among the
    // eleven that are checked by name below.
    EXPECT_EQ(s.terminalClasses.size(), 21);
    EXPECT_TRUE(s.terminalClasses.contains("XTerm"));
    // The cross-platform terminals of the list, by the WM_CLASS class each reports on Linux.
    for (const char* windowClass : {"kitty", "com.mitchellh.ghostty", "dev.warp.Warp", "org.wezfurlong.wezterm",
                                    "Alacritty", "Code", "Cursor"})
        EXPECT_TRUE(s.terminalClasses.contains(windowClass)) << windowClass;
    // The Wayland app ids of the terminals that report no X11 class there.
    for (const char* appId : {"foot", "org.gnome.Terminal", "org.kde.konsole"})
        EXPECT_TRUE(s.terminalClasses.contains(appId)) << appId;
    EXPECT_FALSE(s.resetSeqOnClear);
    EXPECT_TRUE(s.saveWhenNoServer);
    EXPECT_TRUE(s.launchAtLogin);
    EXPECT_FALSE(s.keepAliveAgent);
    // The field is an optional without a value, which is also why a default object is written
    // without this key.
    EXPECT_FALSE(s.defaultServerID);
    EXPECT_EQ(s.defaultRemoteDir, QStringLiteral("~/yendar"));
    EXPECT_FALSE(s.onboardingDone);
    EXPECT_FALSE(s.launchDecided);
    EXPECT_EQ(s.keepAliveStamp, QString());
}

// The three patterns have a fixed order that the index checks below rely on: the leading marker,
// the host entry, the login entry.
TEST(SettingsTest, LocalTitlePatternsNameThisMachineAndUser)
{
    // The host is cut at its first dot and escaped for use in a pattern: dev-box.example.org
    // becomes dev\-box. The lookahead after it refuses a following word character or hyphen, so a
    // longer host name with the same beginning does not match.
    EXPECT_EQ(Settings::defaultsFor(machine).localTitlePatterns,
              (QStringList{"^✳", "@dev\\-box(?![\\w-])", "alice@"}));
    EXPECT_TRUE(Settings().localTitlePatterns.isEmpty()) << "only the machine's defaults name it";
    const QStringList patterns = Settings::defaultsFor(TestEnv::localSystem()).localTitlePatterns;
    // An assertion, not an expectation, because the lines below index into the list and must not
    // run on a shorter one.
    ASSERT_EQ(patterns.size(), 3);
    EXPECT_EQ(patterns[0], QStringLiteral("^✳"));
    EXPECT_TRUE(patterns[2].endsWith('@'));
    // The login part must not be empty: a bare @ would match every title that holds one.
    EXPECT_GT(patterns[2].size(), 1);
    // Keeps only the text before the first dot, the same cut the host pattern gets. The host goes
    // into the title as plain text, so the check also shows that the escaping in the pattern
    // matches the real name again.
    const QString host = QSysInfo::machineHostName().section('.', 0, 0);
    if (!host.isEmpty()) {
        EXPECT_TRUE(QRegularExpression(patterns[1]).match("me@" + host + ": ~").hasMatch());
    }

    struct Case {
        QString host, login;
        QStringList expected;
    };
    // In the second row the plus signs and the dot are escaped, since unescaped they would act as
    // a quantifier and a wildcard. An empty host is replaced by localhost; without that the entry
    // would be a bare @ with the lookahead, which says nothing about a machine.
    const Case cases[] = {
        {"dev-box.example.org", "alice", {"^✳", "@dev\\-box(?![\\w-])", "alice@"}},
        {"a+b", "b.o+b", {"^✳", "@a\\+b(?![\\w-])", "b\\.o\\+b@"}},
        // never an empty pattern that matches every title
        {"", "carol", {"^✳", "@localhost(?![\\w-])", "carol@"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Settings::localTitlePatternsFor(c.host, c.login), c.expected) << c.host.toStdString();
    // Users differ only in the third entry.
    const QStringList a = Settings::localTitlePatternsFor("m", "a");
    const QStringList b = Settings::localTitlePatternsFor("m", "b");
    // The first two entries come from the marker and the host, so two logins on the same host must
    // agree on them.
    EXPECT_EQ(a.mid(0, 2), b.mid(0, 2));
    EXPECT_NE(a[2], b[2]);
}

TEST(SettingsTest, DefaultLocalTitlePatternsMatchOnlyTitlesThatNameThisMachine)
{
    // Matched as the paste target choice matches them: case-insensitive, anywhere in the title.
    const auto isLocal = [](const QStringList& patterns, const QString& title) {
        // One matching pattern is enough to make a title local, and an empty list makes none
        // local.
        return std::any_of(patterns.begin(), patterns.end(), [&](const QString& pattern) {
            return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption).match(title).hasMatch();
        });
    };
    // The first two fields produce the patterns, the third is the title they are tried on, and the
    // last says whether at least one pattern should hit.
    struct Case {
        QString host, login, title;
        bool local;
    };
    // Host ubuntu gives @ubuntu followed by the lookahead. In "bob@ubuntu: ~/src" the next
    // character is a colon, so it matches; in ubuntu2 and ubuntu-build it is a digit or a hyphen,
    // so it does not. A dot is let through, which is how both dev-box and its full name count as
    // local. In the rows for bob the login entry cannot match, so the host entry alone decides.
    const Case cases[] = {
        {"ubuntu", "alice", "bob@ubuntu: ~/src", true},
        {"ubuntu", "alice", "bob@Ubuntu: ~", true},
        {"ubuntu", "alice", "ubuntu@ip-10-0-0-5: ~", false}, // a remote login named like this host
        {"ubuntu", "alice", "vim ~/notes/ubuntu.txt", false},
        {"ubuntu", "alice", "bob@ubuntu2: ~", false},
        {"ubuntu", "alice", "bob@ubuntu-build: ~", false},
        {"ip", "alice", "bob@ip-10-0-0-5: ~", false},
        {"dev-box.example.org", "alice", "bob@dev-box: ~", true},
        {"dev-box.example.org", "alice", "bob@dev-box.example.org: ~", true},
        {"", "alice", "bob@localhost: ~", true},
        {"", "alice", "less localhost.log", false},
        {"box", "a.b", "a.b@db1: ~", true}, // the login's own entry
        {"box", "a.b", "axb@db1: ~", false}, // its dot is no wildcard
        {"box", "a+", "aa@db1: ~", false},
        {"box", "alice", "✳ Claude Code", true},
    };
    // The message prints host, login and title together, because several rows share a host and a
    // login and only the title tells them apart.
    for (const Case& c : cases)
        EXPECT_EQ(isLocal(Settings::localTitlePatternsFor(c.host, c.login), c.title), c.local)
            << c.host.toStdString() << " / " << c.login.toStdString() << " / " << c.title.toStdString();
}

// Each row is read on its own, and a value of the wrong type costs only its own field: the last
// rows pair a bad or unknown key with a good one that must still arrive.
TEST(SettingsTest, ReadingIsTolerant)
{
    const Settings defaults = Settings::defaultsFor(machine);
    // The check is a std::function so that some rows can capture the defaults or the expected id.
    // Both are locals declared before the table and outlive the calls.
    struct Case {
        const char* json;
        std::function<bool(const Settings&)> check;
    };
    // A QUuid compares by value, so the letter case of the text it was read from plays no part in
    // the comparison.
    const QUuid lower = QUuid::fromString(QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));
    // No value is converted: the text "300" and the fraction 300.5 both leave dailyLimit at 500,
    // and a 0 does not turn launchAtLogin off. A list with one element of the wrong type is
    // refused whole, while an empty list is a real value and clears the defaults. An id in braces
    // is refused although QUuid itself would parse it. resetSeqOnClear stays false even when the
    // file says true.
    const Case cases[] = {
        {"{}", [&](const Settings& s) { return s == defaults; }},
        {R"({"dailyLimit": "300"})", [](const Settings& s) { return s.dailyLimit == 500; }},
        {R"({"dailyLimit": 300.5})", [](const Settings& s) { return s.dailyLimit == 500; }},
        {R"({"dailyLimit": 300})", [](const Settings& s) { return s.dailyLimit == 300; }},
        {R"({"dailyLimit": null})", [](const Settings& s) { return s.dailyLimit == 500; }},
        {R"({"maxLongSide": 0})", [](const Settings& s) { return s.maxLongSide == 0; }},
        {R"({"pasteMode": "paste"})", [](const Settings& s) { return s.pasteMode == PasteMode::type; }},
        {R"({"pasteMode": "zeroPermission"})", [](const Settings& s) { return s.pasteMode == PasteMode::zeroPermission; }},
        {R"({"pasteMode": "clipboard"})", [](const Settings& s) { return s.pasteMode == PasteMode::clipboard; }},
        {R"({"terminalBundleIDs": ["com.apple.Terminal", 7]})",
         [&](const Settings& s) { return s.terminalClasses == defaults.terminalClasses; }},
        {R"({"terminalBundleIDs": []})", [](const Settings& s) { return s.terminalClasses.isEmpty(); }},
        {R"({"localTitlePatterns": ["x"]})", [](const Settings& s) { return s.localTitlePatterns == QStringList{"x"}; }},
        {R"({"defaultServerID": "abc"})", [](const Settings& s) { return !s.defaultServerID; }},
        {R"({"defaultServerID": "{3F2504E0-4F89-11D3-9A0C-0305E82C3301}"})",
         [](const Settings& s) { return !s.defaultServerID; }},
        {R"({"defaultServerID": "3f2504e0-4f89-11d3-9a0c-0305e82c3301"})",
         [&](const Settings& s) { return s.defaultServerID == lower; }},
        {R"({"resetSeqOnClear": true})", [](const Settings& s) { return !s.resetSeqOnClear; }},
        {R"({"launchAtLogin": 0})", [](const Settings& s) { return s.launchAtLogin; }},
        {R"({"tokenFormat": 5, "hotkeyPaste": "⌃⇧1"})",
         [&](const Settings& s) { return s.tokenFormat == defaults.tokenFormat && s.hotkeyPaste == "⌃⇧1"; }},
        {R"({"maxShotBytes": 8000000})", [](const Settings& s) { return s.maxShotBytes == 8000000; }},
        {R"({"unknown": 1, "onboardingDone": true})", [](const Settings& s) { return s.onboardingDone; }},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(c.check(read(c.json))) << c.json;
}

// settings.json edited by hand, read as the program reads it at start: every value of the
// right type is taken, also one the settings window does not offer; only a value that would do
// harm keeps its default, with one log line naming its key.
TEST(SettingsTest, HandEditedValuesAreTakenUnlessTheyWouldDoHarm)
{
    const Settings defaults = Settings::defaultsFor(machine);
    // Used for one row near the top of the range. Doubles just below 2^63 lie 1024 apart, and
    // 9223372036854774784 is 2^63 - 1024, so the check asks for a value within 2048 of the maximum
    // instead of an exact one.
    const qint64 int64Max = std::numeric_limits<qint64>::max();
    // The refused keys stand in the order in which fromJson reports them, not in the order of the
    // JSON text: the row that names dailyLimit before maxLongSide expects maxLongSide first.
    struct Case {
        const char* json;
        QStringList refused;
        std::function<bool(const Settings&)> check;
    };
    // The limits are tested on both sides: keepHours takes 999999999 and refuses 1000000000, and
    // maxDirBytes takes eighteen nines and refuses 10^18. A number counts as whole by its value,
    // so 1e3 is read as 1000. The same 3000000000 is taken for maxShotBytes and refused for
    // dailyLimit. The texts are raw literals, so a \n in them is a JSON escape that becomes a line
    // feed only on decoding; it is refused in tokenFormat but taken in localTitlePatterns.
    const Case cases[] = {
        // Limits the page does not offer.
        {R"({"dailyLimit": 1})", {}, [](const Settings& s) { return s.dailyLimit == 1; }},
        {R"({"dailyLimit": 0})", {}, [](const Settings& s) { return s.dailyLimit == 0; }},
        {R"({"dailyLimit": -1, "maxShotBytes": -1})", {},
         [](const Settings& s) { return s.dailyLimit == -1 && s.maxShotBytes == -1; }},
        {R"({"dailyLimit": 100000, "maxShotBytes": 3000000000})", {},
         [](const Settings& s) { return s.dailyLimit == 100000 && s.maxShotBytes == 3000000000; }},
        {R"({"maxShotBytes": 999999})", {}, [](const Settings& s) { return s.maxShotBytes == 999999; }},
        {R"({"maxShotBytes": 0})", {}, [](const Settings& s) { return s.maxShotBytes == 0; }},
        {R"({"maxLongSide": 2000})", {}, [](const Settings& s) { return s.maxLongSide == 2000; }},
        {R"({"maxLongSide": 1})", {}, [](const Settings& s) { return s.maxLongSide == 1; }},
        {R"({"maxLongSide": -1})", {}, [](const Settings& s) { return s.maxLongSide == -1; }},
        {R"({"maxLongSide": 3200})", {}, [](const Settings& s) { return s.maxLongSide == 3200; }},
        {R"({"keepHours": 1, "maxDirBytes": 1})", {}, [](const Settings& s) { return s.keepHours == 1 && s.maxDirBytes == 1; }},
        {R"({"keepHours": 721, "maxDirBytes": 2000000001})", {},
         [](const Settings& s) { return s.keepHours == 721 && s.maxDirBytes == 2000000001; }},
        {R"({"keepHours": 999999999, "maxDirBytes": 999999999999999999})", {},
         [](const Settings& s) { return s.keepHours == 999999999 && s.maxDirBytes == 999999999999999999; }},
        // Texts and lists the page would not store.
        {R"({"tokenFormat": "截图%d"})", {}, [](const Settings& s) { return s.tokenFormat == "截图%d"; }},
        {R"({"tokenFormat": ""})", {}, [](const Settings& s) { return s.tokenFormat.isEmpty(); }},
        {R"({"tokenFormat": "%s 是 %d"})", {}, [](const Settings& s) { return s.tokenFormat == "%s 是 %d"; }},
        {R"({"localTitlePatterns": ["^✳", ""]})", {}, [](const Settings& s) { return s.localTitlePatterns == QStringList{"^✳", ""}; }},
        {R"({"terminalBundleIDs": [" XTerm"], "localTitlePatterns": ["a\nb"]})", {},
         [](const Settings& s) { return s.terminalClasses == QStringList{" XTerm"} && s.localTitlePatterns == QStringList{"a\nb"}; }},
        {R"({"defaultRemoteDir": "~"})", {}, [](const Settings& s) { return s.defaultRemoteDir == "~"; }},
        {R"({"defaultRemoteDir": "~/a b"})", {}, [](const Settings& s) { return s.defaultRemoteDir == "~/a b"; }},
        {R"({"defaultRemoteDir": "/srv/shots"})", {}, [](const Settings& s) { return s.defaultRemoteDir == "/srv/shots"; }},
        // A hotkey that does not parse is kept; the paste and panel keys fall back to theirs.
        {R"({"hotkeyPaste": "3", "hotkeyPanel": "⌘"})", {}, [](const Settings& s) { return s.hotkeyPaste == "3" && s.hotkeyPanel == "⌘"; }},
        {R"({"hotkeyPaste": "⌃⇧1", "hotkeyPanel": "⇧⌃1"})", {},
         [](const Settings& s) { return s.hotkeyPaste == "⌃⇧1" && s.hotkeyPanel == "⇧⌃1"; }},
        {R"({"hotkeyPaste": "⌥⌘4", "hotkeyPanel": "⌥⌘3"})", {},
         [](const Settings& s) { return s.hotkeyPaste == "⌥⌘4" && s.hotkeyPanel == "⌥⌘3"; }},

        // A control character in the token is a key in the terminal it is typed into (a line
        // feed is Enter).
        {R"({"tokenFormat": "截图%d: %s\nwhoami\n"})", {"tokenFormat"}, [&](const Settings& s) { return s.tokenFormat == defaults.tokenFormat; }},
        {R"({"tokenFormat": "%d\t%s"})", {"tokenFormat"}, [&](const Settings& s) { return s.tokenFormat == defaults.tokenFormat; }},
        {R"({"tokenFormat": "%d \u001b[2J %s"})", {"tokenFormat"}, [&](const Settings& s) { return s.tokenFormat == defaults.tokenFormat; }},
        {R"({"tokenFormat": "%d %s\r"})", {"tokenFormat"}, [&](const Settings& s) { return s.tokenFormat == defaults.tokenFormat; }},
        // Ages and sizes of zero or less would delete every shot here and on the servers.
        {R"({"keepHours": 0, "maxDirBytes": 0})", {"keepHours", "maxDirBytes"},
         [](const Settings& s) { return s.keepHours == 24 && s.maxDirBytes == 200000000; }},
        {R"({"keepHours": -5, "maxDirBytes": -1})", {"keepHours", "maxDirBytes"},
         [](const Settings& s) { return s.keepHours == 24 && s.maxDirBytes == 200000000; }},
        // More than a server's receiver takes would stop its clean-up altogether.
        {R"({"keepHours": 1000000000, "maxDirBytes": 1000000000000000000})", {"keepHours", "maxDirBytes"},
         [](const Settings& s) { return s.keepHours == 24 && s.maxDirBytes == 200000000; }},
        // Not numbers, not whole, or too large for their field.
        {R"({"dailyLimit": "300", "maxLongSide": true})", {"maxLongSide", "dailyLimit"},
         [](const Settings& s) { return s.dailyLimit == 500 && s.maxLongSide == 2560; }},
        {R"({"keepHours": "0", "maxDirBytes": "0"})", {"keepHours", "maxDirBytes"},
         [](const Settings& s) { return s.keepHours == 24 && s.maxDirBytes == 200000000; }},
        {R"({"maxDirBytes": 1e3})", {}, [](const Settings& s) { return s.maxDirBytes == 1000; }},
        {R"({"keepHours": 0.5, "maxShotBytes": 1.5})", {"maxShotBytes", "keepHours"},
         [](const Settings& s) { return s.keepHours == 24 && s.maxShotBytes == 5000000; }},
        {R"({"keepHours": 99999999999, "maxDirBytes": 1e30, "dailyLimit": 3000000000})", {"dailyLimit", "keepHours", "maxDirBytes"},
         [](const Settings& s) { return s.keepHours == 24 && s.maxDirBytes == 200000000 && s.dailyLimit == 500; }},
        {R"({"maxShotBytes": 1e19})", {"maxShotBytes"}, [](const Settings& s) { return s.maxShotBytes == 5000000; }},
        {R"({"maxShotBytes": 9223372036854774784})", {}, [&](const Settings& s) { return s.maxShotBytes > int64Max - 2048; }},
        // Values of another type.
        {R"({"pasteMode": "paste", "launchAtLogin": 0})", {"pasteMode", "launchAtLogin"},
         [](const Settings& s) { return s.pasteMode == PasteMode::type && s.launchAtLogin; }},
        {R"({"tokenFormat": 5, "hotkeyPaste": ["⌃⇧1"]})", {"hotkeyPaste", "tokenFormat"},
         [&](const Settings& s) { return s.tokenFormat == defaults.tokenFormat && s.hotkeyPaste == "⌥⌘3"; }},
        {R"({"terminalBundleIDs": ["XTerm", 7]})", {"terminalBundleIDs"},
         [&](const Settings& s) { return s.terminalClasses == defaults.terminalClasses; }},
        {R"({"defaultServerID": "abc"})", {"defaultServerID"}, [](const Settings& s) { return !s.defaultServerID; }},
        // No value at all is nothing to refuse.
        {R"({"dailyLimit": null, "tokenFormat": null})", {}, [&](const Settings& s) { return s == defaults; }},
    };
    QTemporaryDir tmp;
    // One store serves all rows; each row overwrites the same settings.json before loading it.
    const Store store(DataLayout(tmp.path()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // If this write failed, the load would see the file of the row before, so the test stops
        // here.
        ASSERT_TRUE(writeFile(store.layout().settingsFile(), c.json));
        // Marked again in each row, otherwise the lines of earlier rows would be counted too.
        TestEnv::markLog();
        const Settings s = Settings::load(store, defaults);
        EXPECT_TRUE(c.check(s));
        const QString log = TestEnv::logSinceMark();
        // The count of the common beginning of these lines and the search for each key work
        // together: as many lines as refused keys, and each key found, leaves no room for a
        // doubled or an extra line.
        EXPECT_EQ(log.count(QStringLiteral("settings.json 里")), c.refused.size()) << log.toStdString();
        for (const QString& key : c.refused)
            EXPECT_TRUE(log.contains(QStringLiteral("settings.json 里 %1 的值不能用，用默认值").arg(key))) << log.toStdString();
        // What is taken is written back as it was read.
        const auto object = Json::decodeObject(c.json);
        // The decoded object is dereferenced further down, which needs it to hold a value.
        ASSERT_TRUE(object);
        QStringList refused;
        // What was taken must pass the same checks when it is read again, or a setting would be
        // lost on the next start. For example, dailyLimit -1 is written and read as -1, while a
        // refused keepHours of 0 has already become 24 and is written as that.
        EXPECT_EQ(Settings::fromJson(s.toJson(), defaults, &refused), s);
        EXPECT_TRUE(refused.isEmpty());
        QStringList named;
        // Only the list of names matters here, so the returned settings are dropped. This ties the
        // log lines of load to the keys that fromJson reports by itself.
        Settings::fromJson(*object, defaults, &named);
        EXPECT_EQ(named, c.refused);
    }
}

// The key count depends on one optional field: 19 keys while no default server is set, 20 once
// there is one. A new stored setting changes both numbers.
TEST(SettingsTest, WritesNineteenKeysAtDefaultsAndRoundTrips)
{
    const QJsonObject defaults = Settings().toJson();
    EXPECT_EQ(defaults.size(), 19);
    EXPECT_FALSE(defaults.contains("defaultServerID"));
    EXPECT_EQ(defaults.value("resetSeqOnClear"), QJsonValue(false));
    EXPECT_EQ(defaults.value("pasteMode"), QJsonValue("type"));

    // The fields set below differ from the defaults used for reading back, so a key that was not
    // written or not read would fall back to its default and break the final comparison.
    Settings s;
    s.hotkeyPaste = "⌃⌥P";
    s.maxShotBytes = 3000000;
    s.dailyLimit = 100;
    s.keepHours = 700;
    s.maxDirBytes = 60000000;
    s.pasteMode = PasteMode::zeroPermission;
    // An empty list has to survive the trip; treating it as missing would bring back the 21
    // default classes.
    s.terminalClasses = {};
    s.localTitlePatterns = {"a", "b"};
    s.launchAtLogin = false;
    s.defaultServerID = QUuid::fromString(QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));
    s.keepAliveStamp = "stamp";
    const QJsonObject o = s.toJson();
    EXPECT_EQ(o.size(), 20);
    // The id was parsed from lower-case text but is written in upper case and without braces.
    EXPECT_EQ(o.value("defaultServerID"), QJsonValue("3F2504E0-4F89-11D3-9A0C-0305E82C3301"));
    // Goes through encoded text, not just the object, so number and text encoding are covered as
    // well. The defaults for reading carry the machine's title patterns, which the stored pair
    // must replace.
    EXPECT_EQ(Settings::fromJson(*Json::decodeObject(Json::encode(o)), Settings::defaultsFor(machine)), s);
}

// The steps build on each other in one directory: no file, a good file, a file with two refused
// values, and a file that is not JSON.
TEST(SettingsTest, LoadFollowsTheStoreConvention)
{
    QTemporaryDir tmp;
    Store store(DataLayout(tmp.path()));
    const Settings defaults = Settings::defaultsFor(machine);
    TestEnv::markLog();
    EXPECT_EQ(Settings::load(store, defaults), defaults); // missing: silently
    EXPECT_EQ(TestEnv::logSinceMark(), QString());

    Settings s = defaults;
    // Any value other than the default 24 would do; it shows that the file was read and not just
    // the defaults returned.
    s.keepHours = 100;
    store.write(s, store.layout().settingsFile());
    EXPECT_EQ(Settings::load(store, defaults), s);

    // One line for each value that was not taken, naming its key.
    ASSERT_TRUE(writeFile(store.layout().settingsFile(), R"({"keepHours": -1, "tokenFormat": "%d %s\r"})"));
    // This mark serves all the checks down to the end of the test: logSinceMark can be called
    // repeatedly and still returns everything written after the mark.
    TestEnv::markLog();
    // Both values in the file are refused and the other keys are absent, so the result equals the
    // defaults although the file itself decoded.
    EXPECT_EQ(Settings::load(store, defaults), defaults);
    EXPECT_EQ(TestEnv::logSinceMark().count(QStringLiteral("settings.json 里")), 2) << TestEnv::logSinceMark().toStdString();
    EXPECT_TRUE(TestEnv::logSinceMark().contains(QStringLiteral("settings.json 里 keepHours 的值不能用，用默认值")));
    EXPECT_TRUE(TestEnv::logSinceMark().contains(QStringLiteral("settings.json 里 tokenFormat 的值不能用，用默认值")));

    ASSERT_TRUE(writeFile(store.layout().settingsFile(), "not json"));
    // A file that does not decode gives the defaults as a whole, with a different log line from
    // the one for single refused values.
    EXPECT_EQ(Settings::load(store, defaults), defaults);
    EXPECT_TRUE(TestEnv::logSinceMark().contains(QStringLiteral("读 settings.json 失败，按空处理：")));
    EXPECT_EQ(entries(tmp.path()).size(), 2); // the bad file was copied aside
}
