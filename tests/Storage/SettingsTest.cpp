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

using namespace StorageTestUtil;

namespace {

Settings read(const char* json)
{
    const auto object = Json::decodeObject(json);
    EXPECT_TRUE(object) << json;
    return Settings::fromJson(object.value_or(QJsonObject()));
}

} // namespace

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
    EXPECT_FALSE(s.defaultServerID);
    EXPECT_EQ(s.defaultRemoteDir, QStringLiteral("~/yendar"));
    EXPECT_FALSE(s.onboardingDone);
    EXPECT_FALSE(s.launchDecided);
    EXPECT_EQ(s.keepAliveStamp, QString());
}

TEST(SettingsTest, LocalTitlePatternsNameThisMachineAndUser)
{
    const QStringList patterns = Settings().localTitlePatterns;
    ASSERT_EQ(patterns.size(), 3);
    EXPECT_EQ(patterns[0], QStringLiteral("^✳"));
    EXPECT_TRUE(patterns[2].endsWith('@'));
    EXPECT_GT(patterns[2].size(), 1);
    const QString host = QSysInfo::machineHostName().section('.', 0, 0);
    if (!host.isEmpty()) {
        EXPECT_TRUE(QRegularExpression(patterns[1]).match("me@" + host + ": ~").hasMatch());
    }

    struct Case {
        QString host, login;
        QStringList expected;
    };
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
    EXPECT_EQ(a.mid(0, 2), b.mid(0, 2));
    EXPECT_NE(a[2], b[2]);
}

TEST(SettingsTest, DefaultLocalTitlePatternsMatchOnlyTitlesThatNameThisMachine)
{
    // Matched as the paste target choice matches them: case-insensitive, anywhere in the title.
    const auto isLocal = [](const QStringList& patterns, const QString& title) {
        return std::any_of(patterns.begin(), patterns.end(), [&](const QString& pattern) {
            return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption).match(title).hasMatch();
        });
    };
    struct Case {
        QString host, login, title;
        bool local;
    };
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
    for (const Case& c : cases)
        EXPECT_EQ(isLocal(Settings::localTitlePatternsFor(c.host, c.login), c.title), c.local)
            << c.host.toStdString() << " / " << c.login.toStdString() << " / " << c.title.toStdString();
}

TEST(SettingsTest, ReadingIsTolerant)
{
    const Settings defaults;
    struct Case {
        const char* json;
        std::function<bool(const Settings&)> check;
    };
    const QUuid lower = QUuid::fromString(QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));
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

// Each value is read through the rule the settings window keeps; one that breaks it (or has
// the wrong type) leaves the default and is named, once.
TEST(SettingsTest, AValueThatBreaksItsRuleKeepsTheDefaultAndIsNamed)
{
    const Settings defaults;
    struct Case {
        const char* json;
        QStringList named;
        std::function<bool(const Settings&)> check;
    };
    const Case cases[] = {
        // A line feed in the token is Enter in the terminal it is typed into.
        {R"({"tokenFormat": "截图%d: %s\nwhoami\n"})", {"tokenFormat"},
         [&](const Settings& s) { return s.tokenFormat == defaults.tokenFormat; }},
        {R"({"tokenFormat": "%d\t%s"})", {"tokenFormat"}, [&](const Settings& s) { return s.tokenFormat == defaults.tokenFormat; }},
        {R"({"tokenFormat": "%d \u001b[2J %s"})", {"tokenFormat"}, [&](const Settings& s) { return s.tokenFormat == defaults.tokenFormat; }},
        {R"({"tokenFormat": "截图%d"})", {"tokenFormat"}, [&](const Settings& s) { return s.tokenFormat == defaults.tokenFormat; }},
        {R"({"tokenFormat": "%s 是 %d"})", {}, [](const Settings& s) { return s.tokenFormat == "%s 是 %d"; }},
        {R"({"dailyLimit": -1, "maxShotBytes": -1})", {"maxShotBytes", "dailyLimit"},
         [](const Settings& s) { return s.dailyLimit == 500 && s.maxShotBytes == 5000000; }},
        {R"({"dailyLimit": 0, "maxShotBytes": 3000000000})", {"maxShotBytes", "dailyLimit"},
         [](const Settings& s) { return s.dailyLimit == 500 && s.maxShotBytes == 5000000; }},
        {R"({"dailyLimit": 49, "maxShotBytes": 999999})", {"maxShotBytes", "dailyLimit"},
         [](const Settings& s) { return s.dailyLimit == 500 && s.maxShotBytes == 5000000; }},
        {R"({"dailyLimit": 2000, "maxShotBytes": 1000000})", {},
         [](const Settings& s) { return s.dailyLimit == 2000 && s.maxShotBytes == 1000000; }},
        {R"({"dailyLimit": "300"})", {"dailyLimit"}, [](const Settings& s) { return s.dailyLimit == 500; }},
        {R"({"maxLongSide": -1})", {"maxLongSide"}, [](const Settings& s) { return s.maxLongSide == 2560; }},
        {R"({"maxLongSide": 2000})", {"maxLongSide"}, [](const Settings& s) { return s.maxLongSide == 2560; }},
        {R"({"maxLongSide": 3200})", {}, [](const Settings& s) { return s.maxLongSide == 3200; }},
        {R"({"pasteMode": "paste", "launchAtLogin": 0})", {"pasteMode", "launchAtLogin"},
         [](const Settings& s) { return s.pasteMode == PasteMode::type && s.launchAtLogin; }},
        {R"({"hotkeyPaste": "3", "hotkeyPanel": "⌘"})", {"hotkeyPaste", "hotkeyPanel"},
         [](const Settings& s) { return s.hotkeyPaste == "⌥⌘3" && s.hotkeyPanel == "⌥⌘4"; }},
        // One combination for both: the panel gives way.
        {R"({"hotkeyPaste": "⌃⇧1", "hotkeyPanel": "⇧⌃1"})", {"hotkeyPanel"},
         [](const Settings& s) { return s.hotkeyPaste == "⌃⇧1" && s.hotkeyPanel == "⌥⌘4"; }},
        // ... and when its default is the paste hotkey's, the paste hotkey too.
        {R"({"hotkeyPaste": "⌘⌥4", "hotkeyPanel": "⌥⌘4"})", {"hotkeyPanel", "hotkeyPaste"},
         [](const Settings& s) { return s.hotkeyPaste == "⌥⌘3" && s.hotkeyPanel == "⌥⌘4"; }},
        {R"({"hotkeyPaste": "⌥⌘4", "hotkeyPanel": "x"})", {"hotkeyPanel", "hotkeyPaste"},
         [](const Settings& s) { return s.hotkeyPaste == "⌥⌘3" && s.hotkeyPanel == "⌥⌘4"; }},
        {R"({"hotkeyPaste": "⌥⌘4", "hotkeyPanel": "⌥⌘3"})", {}, [](const Settings& s) { return s.hotkeyPaste == "⌥⌘4"; }},
        // An empty pattern matches every title and would make every terminal local.
        {R"({"localTitlePatterns": ["^✳", ""]})", {"localTitlePatterns"},
         [&](const Settings& s) { return s.localTitlePatterns == defaults.localTitlePatterns; }},
        {R"({"terminalBundleIDs": [" XTerm"], "localTitlePatterns": ["a\nb"]})", {"terminalBundleIDs", "localTitlePatterns"},
         [&](const Settings& s) { return s.terminalClasses == defaults.terminalClasses; }},
        {R"({"defaultRemoteDir": "~"})", {"defaultRemoteDir"}, [](const Settings& s) { return s.defaultRemoteDir == "~/yendar"; }},
        {R"({"defaultRemoteDir": "~/a b"})", {"defaultRemoteDir"}, [](const Settings& s) { return s.defaultRemoteDir == "~/yendar"; }},
        {R"({"defaultRemoteDir": "/srv/shots"})", {}, [](const Settings& s) { return s.defaultRemoteDir == "/srv/shots"; }},
        {R"({"defaultServerID": "abc"})", {"defaultServerID"}, [](const Settings& s) { return !s.defaultServerID; }},
        {R"({"dailyLimit": null, "tokenFormat": null})", {}, [&](const Settings& s) { return s == defaults; }},
    };
    for (const Case& c : cases) {
        const auto object = Json::decodeObject(c.json);
        ASSERT_TRUE(object) << c.json;
        QStringList named;
        const Settings s = Settings::fromJson(*object, &named);
        EXPECT_TRUE(c.check(s)) << c.json;
        EXPECT_EQ(named, c.named) << c.json;
    }
}

TEST(SettingsTest, RetentionValuesOutsideTheSettingsPageRangesKeepTheirDefaults)
{
    struct Case {
        const char* json;
        int keepHours;
        qint64 maxDirBytes;
    };
    const Case cases[] = {
        {R"({"keepHours": 0, "maxDirBytes": 0})", 24, 200000000},
        {R"({"keepHours": -5, "maxDirBytes": -1})", 24, 200000000},
        {R"({"keepHours": 1, "maxDirBytes": 50000000})", 1, 50000000},
        {R"({"keepHours": 720, "maxDirBytes": 2000000000})", 720, 2000000000},
        {R"({"keepHours": 721, "maxDirBytes": 2000000001})", 24, 200000000},
        {R"({"keepHours": 48, "maxDirBytes": 49999999})", 48, 200000000},
        {R"({"keepHours": "0", "maxDirBytes": "0"})", 24, 200000000},
        {R"({"keepHours": 0.5, "maxDirBytes": 1e3})", 24, 200000000},
        {R"({"keepHours": 99999999999, "maxDirBytes": 1e30})", 24, 200000000},
    };
    for (const Case& c : cases) {
        const Settings s = read(c.json);
        EXPECT_EQ(s.keepHours, c.keepHours) << c.json;
        EXPECT_EQ(s.maxDirBytes, c.maxDirBytes) << c.json;
    }
}

TEST(SettingsTest, WritesNineteenKeysAtDefaultsAndRoundTrips)
{
    const QJsonObject defaults = Settings().toJson();
    EXPECT_EQ(defaults.size(), 19);
    EXPECT_FALSE(defaults.contains("defaultServerID"));
    EXPECT_EQ(defaults.value("resetSeqOnClear"), QJsonValue(false));
    EXPECT_EQ(defaults.value("pasteMode"), QJsonValue("type"));

    Settings s;
    s.hotkeyPaste = "⌃⌥P";
    s.maxShotBytes = 3000000;
    s.dailyLimit = 100;
    s.keepHours = 700;
    s.maxDirBytes = 60000000;
    s.pasteMode = PasteMode::zeroPermission;
    s.terminalClasses = {};
    s.localTitlePatterns = {"a", "b"};
    s.launchAtLogin = false;
    s.defaultServerID = QUuid::fromString(QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));
    s.keepAliveStamp = "stamp";
    const QJsonObject o = s.toJson();
    EXPECT_EQ(o.size(), 20);
    EXPECT_EQ(o.value("defaultServerID"), QJsonValue("3F2504E0-4F89-11D3-9A0C-0305E82C3301"));
    EXPECT_EQ(Settings::fromJson(*Json::decodeObject(Json::encode(o))), s);
}

TEST(SettingsTest, LoadFollowsTheStoreConvention)
{
    QTemporaryDir tmp;
    Store store(DataLayout(tmp.path()));
    TestEnv::markLog();
    EXPECT_EQ(Settings::load(store), Settings()); // missing: silently
    EXPECT_EQ(TestEnv::logSinceMark(), QString());

    Settings s;
    s.keepHours = 100;
    store.write(s, store.layout().settingsFile());
    EXPECT_EQ(Settings::load(store), s);

    // One line for each value that was not taken, naming its key.
    ASSERT_TRUE(writeFile(store.layout().settingsFile(), R"({"dailyLimit": -1, "tokenFormat": "%d %s\r"})"));
    TestEnv::markLog();
    EXPECT_EQ(Settings::load(store), Settings());
    EXPECT_EQ(TestEnv::logSinceMark().count(QStringLiteral("settings.json 里")), 2) << TestEnv::logSinceMark().toStdString();
    EXPECT_TRUE(TestEnv::logSinceMark().contains(QStringLiteral("settings.json 里 dailyLimit 的值不能用，用默认值")));
    EXPECT_TRUE(TestEnv::logSinceMark().contains(QStringLiteral("settings.json 里 tokenFormat 的值不能用，用默认值")));

    ASSERT_TRUE(writeFile(store.layout().settingsFile(), "not json"));
    EXPECT_EQ(Settings::load(store), Settings());
    EXPECT_TRUE(TestEnv::logSinceMark().contains(QStringLiteral("读 settings.json 失败，按空处理：")));
    EXPECT_EQ(entries(tmp.path()).size(), 2); // the bad file was copied aside
}
