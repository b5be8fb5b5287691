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

// A login name goes into the user's own ssh command lines, the remote directory into remote
// paths, the log and the typed text: a stored value that fails the rules is dropped, the rest
// of the record stays, and the loss is told.
TEST(ServerTest, LoginNameAndRemoteDirectoryAreCheckedWhenRead)
{
    struct Case {
        const char* user;      // JSON value
        const char* directory; // JSON value of setup.remoteDirAbsolute
        std::optional<QString> expectedUser;
        std::optional<QString> expectedDirectory;
        int losses;
    };
    const Case cases[] = {
        {R"("ubuntu")", R"("/home/ubuntu/yendar")", "ubuntu", "/home/ubuntu/yendar", 0},
        {R"("deploy.bot_2-x")", R"("/srv/Y_1.d/shots-x")", "deploy.bot_2-x", "/srv/Y_1.d/shots-x", 0},
        {"null", "null", std::nullopt, std::nullopt, 0},
        {R"("-oProxyCommand=touch /tmp/x")", R"("/home/u/yendar")", std::nullopt, "/home/u/yendar", 1},
        {R"("")", R"("/home/u/yendar")", std::nullopt, "/home/u/yendar", 1},
        {R"("u x")", R"("/home/u/yendar")", std::nullopt, "/home/u/yendar", 1},
        {R"("u;id")", R"("/home/u/yendar")", std::nullopt, "/home/u/yendar", 1},
        {R"("a@b")", R"("/home/u/yendar")", std::nullopt, "/home/u/yendar", 1},
        {"\"u\\nHost *\"", R"("/home/u/yendar")", std::nullopt, "/home/u/yendar", 1},
        {R"("u%h")", R"("/home/u/yendar")", std::nullopt, "/home/u/yendar", 1},
        {R"("ubuntu")", R"("~/yendar")", "ubuntu", std::nullopt, 1},
        {R"("ubuntu")", R"("/")", "ubuntu", std::nullopt, 1},
        {R"("ubuntu")", R"("")", "ubuntu", std::nullopt, 1},
        {R"("ubuntu")", R"("/home/u/../../etc")", "ubuntu", std::nullopt, 1},
        {R"("ubuntu")", R"("/home/u/yendar; rm -rf ~")", "ubuntu", std::nullopt, 1},
        {R"("ubuntu")", R"x("/home/u/$(id)")x", "ubuntu", std::nullopt, 1},
        {R"("ubuntu")", "\"/home/u/yendar\\n\"", "ubuntu", std::nullopt, 1},
        {R"("ubuntu")", R"("/home//yendar")", "ubuntu", std::nullopt, 1},
        {R"("ubuntu")", R"("/home/u/yendar/")", "ubuntu", std::nullopt, 1},
        {R"("-l")", R"("relative/dir")", std::nullopt, std::nullopt, 2},
    };
    for (const Case& c : cases) {
        const QByteArray json = QByteArray(R"({"id": ")") + kId + R"(", "addedAt": "2025-03-01T08:05:09Z", "host": "203.0.113.7", "port": 2222, "user": )"
                                + c.user + R"(, "setup": {"keyInstalled": true, "receiverVersion": 1, "remoteDirAbsolute": )"
                                + c.directory + "}}";
        SCOPED_TRACE(json.constData());
        QStringList losses;
        const Server s = Server::fromJson(object(json.constData()), &losses);
        EXPECT_EQ(s.user, c.expectedUser);
        EXPECT_EQ(s.setup.remoteDirAbsolute, c.expectedDirectory);
        // The record stays with everything else.
        EXPECT_EQ(s.idText(), QLatin1String(kId));
        EXPECT_EQ(s.host, "203.0.113.7");
        EXPECT_EQ(s.port, 2222);
        EXPECT_TRUE(s.setup.keyInstalled);
        EXPECT_EQ(s.setup.receiverVersion, 1);
        EXPECT_EQ(s.matchKeywords, Server::defaultKeywords(s.host, s.user));
        ASSERT_EQ(losses.size(), c.losses) << losses.join(' ').toStdString();
        for (const QString& loss : losses)
            EXPECT_TRUE(loss.startsWith(QStringLiteral("服务器 ") + kId)) << loss.toStdString();
        // What is read back is written and read unchanged.
        EXPECT_EQ(Server::fromJson(s.toJson()), s);
    }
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
