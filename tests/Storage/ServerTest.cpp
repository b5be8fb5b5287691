#include "Storage/Server.h"

#include "Storage/Json.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

QJsonObject object(const char* json)
{
    const auto o = Json::decodeObject(json);
    EXPECT_TRUE(o) << json;
    return o.value_or(QJsonObject());
}

Server read(const char* json)
{
    return Server::fromJson(object(json));
}

const char* const kId = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";

} // namespace

TEST(ServerTest, DefaultKeywords)
{
    struct Case {
        QString host;
        std::optional<QString> user, hostname;
        QStringList expected;
    };
    const Case cases[] = {
        {"203.0.113.7", "ubuntu", "web-1", {"203.0.113.7", "ubuntu@", "web-1"}},
        {"203.0.113.7", QString(), "web-1", {"203.0.113.7", "web-1"}},
        {"203.0.113.7", std::nullopt, std::nullopt, {"203.0.113.7"}},
        {"web-1", "root", "web-1", {"web-1", "root@"}},
        {"web-1", std::nullopt, "Web-1", {"web-1", "Web-1"}},
        {"web-1", std::nullopt, QString(), {"web-1"}},
        {"", std::nullopt, std::nullopt, {""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Server::defaultKeywords(c.host, c.user, c.hostname), c.expected) << c.host.toStdString();
}

TEST(ServerTest, ReadingIsTolerant)
{
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const Server empty = read("{}");
    EXPECT_FALSE(empty.id.isNull());
    EXPECT_EQ(empty.host, QString());
    EXPECT_EQ(empty.name, QString());
    EXPECT_EQ(empty.port, 22);
    EXPECT_FALSE(empty.user);
    EXPECT_FALSE(empty.proxyJump);
    EXPECT_TRUE(empty.enabled);
    EXPECT_EQ(empty.matchKeywords, QStringList{""});
    EXPECT_FALSE(empty.smartOnly);
    EXPECT_EQ(empty.remoteDir, QStringLiteral("~/yendar"));
    EXPECT_EQ(empty.setup, SetupState());
    EXPECT_GE(empty.addedAt, before);
    EXPECT_LE(empty.addedAt, QDateTime::currentDateTimeUtc());

    struct Case {
        const char* json;
        std::function<bool(const Server&)> check;
    };
    const Case cases[] = {
        {R"({"host": "203.0.113.7", "user": "ubuntu"})",
         [](const Server& s) {
             return s.name == "203.0.113.7" && s.matchKeywords == QStringList{"203.0.113.7", "ubuntu@"};
         }},
        {R"({"host": "h", "name": "Box"})", [](const Server& s) { return s.name == "Box"; }},
        {R"({"host": "h", "name": 3})", [](const Server& s) { return s.name == "h"; }},
        {R"({"port": "2222"})", [](const Server& s) { return s.port == 22; }},
        {R"({"port": 0})", [](const Server& s) { return s.port == 0; }},
        {R"({"user": null, "proxyJump": 5})", [](const Server& s) { return !s.user && !s.proxyJump; }},
        {R"({"host": "h", "matchKeywords": ["a", 1]})", [](const Server& s) { return s.matchKeywords == QStringList{"h"}; }},
        {R"({"matchKeywords": []})", [](const Server& s) { return s.matchKeywords.isEmpty(); }},
        {R"({"setup": "x"})", [](const Server& s) { return s.setup == SetupState(); }},
        {R"({"id": "abc"})", [](const Server& s) { return !s.id.isNull(); }},
        {R"({"id": "3f2504e0-4f89-11d3-9a0c-0305e82c3301"})",
         [](const Server& s) { return s.idText() == QLatin1String(kId); }},
        {R"({"addedAt": "2025-03-01T08:05:09Z"})",
         [](const Server& s) { return Json::formatDate(s.addedAt) == "2025-03-01T08:05:09Z"; }},
        {R"({"addedAt": "2025-03-01"})", [&](const Server& s) { return s.addedAt >= before; }},
        {R"({"setup": {"keyInstalled": true, "receiverVersion": 1.5, "ruleBlocks": ["claude"],
                       "lastPing": "2025-03-01T08:05:09+08:00", "remoteDirAbsolute": "/home/u/yendar"}})",
         [](const Server& s) {
             return s.setup.keyInstalled && !s.setup.receiverVersion && s.setup.ruleBlocks == QStringList{"claude"}
                 && s.setup.lastPing && Json::formatDate(*s.setup.lastPing) == "2025-03-01T00:05:09Z"
                 && s.setup.remoteDirAbsolute == "/home/u/yendar";
         }},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(c.check(read(c.json))) << c.json;

    // Without an id, every load makes a new one until it is written back.
    EXPECT_NE(read("{}").id, read("{}").id);
}

TEST(ServerTest, ProbeRecordIsStrictAndABadOneOnlyClearsLastProbe)
{
    struct Case {
        const char* json;
        bool valid;
    };
    const Case cases[] = {
        {R"({"at": "2025-03-01T08:05:09Z", "ok": true, "elapsed": 1.5})", true},
        {R"({"at": "2025-03-01T08:05:09Z", "ok": false, "elapsed": 2, "user": null, "error": "x"})", true},
        {R"({"at": "2025-03-01T08:05:09Z", "ok": true})", false},
        {R"({"ok": true, "elapsed": 1})", false},
        {R"({"at": "2025-03-01", "ok": true, "elapsed": 1})", false},
        {R"({"at": "2025-03-01T08:05:09Z", "ok": "yes", "elapsed": 1})", false},
        {R"({"at": "2025-03-01T08:05:09Z", "ok": true, "elapsed": "1"})", false},
        {R"({"at": "2025-03-01T08:05:09Z", "ok": true, "elapsed": 1, "hostname": 4})", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProbeRecord::fromJson(object(c.json)).has_value(), c.valid) << c.json;
        QJsonObject setup{{"keyInstalled", true}, {"lastProbe", object(c.json)}};
        const SetupState s = SetupState::fromJson(setup);
        EXPECT_EQ(s.lastProbe.has_value(), c.valid) << c.json;
        EXPECT_TRUE(s.keyInstalled);
    }
    EXPECT_FALSE(ProbeRecord::fromJson(QJsonValue("x")));
}

TEST(ServerTest, WritesOptionalKeysOnlyWhenPresentAndRoundTrips)
{
    Server bare;
    bare.host = "h";
    const QJsonObject o = bare.toJson();
    EXPECT_FALSE(o.contains("user"));
    EXPECT_FALSE(o.contains("proxyJump"));
    EXPECT_EQ(o.size(), 10);
    EXPECT_EQ(o.value("setup").toObject().keys(), (QStringList{"keyInstalled", "ruleBlocks"}));
    EXPECT_EQ(o.value("id").toString(), bare.id.toString(QUuid::WithoutBraces).toUpper());

    Server full;
    full.id = QUuid::fromString(QLatin1String(kId));
    full.name = "名字";
    full.host = "example.org";
    full.port = 2222;
    full.user = "u";
    full.proxyJump = "jump";
    full.enabled = false;
    full.matchKeywords = {"a", "b"};
    full.smartOnly = true;
    full.remoteDir = "/srv/x";
    full.addedAt = QDateTime(QDate(2025, 3, 1), QTime(8, 5, 9), Qt::UTC);
    full.setup.receiverVersion = 1;
    full.setup.keyInstalled = true;
    full.setup.remoteDirAbsolute = "/srv/x";
    full.setup.ruleBlocks = {"claude", "codex"};
    full.setup.lastPing = QDateTime(QDate(2025, 3, 2), QTime(0, 0, 1), Qt::UTC);
    full.setup.lastProbe = ProbeRecord{QDateTime(QDate(2025, 3, 1), QTime(1, 2, 3), Qt::UTC), true, "u", "web-1",
                                       std::nullopt, 0.25};
    const QJsonObject f = full.toJson();
    EXPECT_EQ(f.value("id"), QJsonValue(kId));
    EXPECT_EQ(f.value("addedAt"), QJsonValue("2025-03-01T08:05:09Z"));
    EXPECT_FALSE(f.value("setup").toObject().value("lastProbe").toObject().contains("error"));
    EXPECT_EQ(Server::fromJson(*Json::decodeObject(Json::encode(f))), full);

    // A date with a fraction comes back to the second.
    Server fraction = full;
    fraction.addedAt = fraction.addedAt.addMSecs(870);
    EXPECT_EQ(Server::fromJson(fraction.toJson()).addedAt, full.addedAt);
}
