// The web-service client: reading replies into records or one Failure, the request's address
// and User-Agent, and real requests against the tests' own HTTP server.
#include "WebService/WebServiceClient.h"
#include "WebService/WebServiceSession.h"

#include "Platform/AppInfo.h"
#include "Feedback/FeedbackReply.h"
#include "Updates/UpdateInfo.h"
#include "Updates/UpdateRules.h"
#include "fixtures/ServiceTestKit.h"
#include "fixtures/TestEnv.h"

#include <QNetworkRequest>

#include <gtest/gtest.h>

namespace WebServiceClient {

// Readable gtest messages.
inline void PrintTo(const Failure& failure, std::ostream* os)
{
    *os << "{\"" << failure.message.toStdString() << "\", " << failure.status << ", "
        << (failure.offline ? "offline" : "online") << '}';
}

} // namespace WebServiceClient

namespace {

// The expected texts are written out here, so a changed wording in the client fails these tests
// until it is changed here too. This one stands for a request without a usable reply, the next for
// a 2xx reply whose body does not yield the wanted record.
const QString unreachableText = QStringLiteral("连不上 Yendar 服务器，请检查本机网络后再试");
const QString unreadableText = QStringLiteral("服务器返回的内容看不懂，请更新 Yendar 后再试");

// The record a reply is read as. The choice matters for thin bodies: "{}" fails as an UpdateInfo
// but passes as a FeedbackReply.
enum class Target { update, ok };

// One reply and what must come of it. The message, failureStatus and offline fields are compared
// just for rows with succeeds false; successful rows fill them with {}, 0 and false.
struct ReplyCase {
    const char* name;
    bool delivered;
    int status;
    QByteArray body;
    Target target;
    bool succeeds;
    QString message;
    int failureStatus;
    bool offline;
};

// Reads the reply as the target type; the failure, or nothing on success.
std::optional<WebServiceClient::Failure> readAs(Target target, const ServiceReply& reply)
{
    // The record type is a template argument, so a target known at run time needs a branch of its
    // own for each type, and the two results are different variant types.
    if (target == Target::update) {
        const auto r = WebServiceClient::read<UpdateInfo>(reply);
        if (const auto* f = std::get_if<WebServiceClient::Failure>(&r))
            return *f;
        return std::nullopt;
    }
    const auto r = WebServiceClient::read<FeedbackReply>(reply);
    if (const auto* f = std::get_if<WebServiceClient::Failure>(&r))
        return *f;
    return std::nullopt;
}

TEST(WebServiceClientRead, EveryReplyEndsAsARecordOrExactlyOneFailure)
{
    // The rows fix an order of decisions. An undelivered reply is out of reach with status 0, even
    // if a body came. Next, a status outside 2xx fails with the body's "error" when that is a
    // string, otherwise with the general text: 400 with {"error":42} gives the text with 400 in
    // it. Last, a 2xx body must parse as the target. Failures count as offline for status 0 and
    // from 500 up, not for 4xx.
    const QList<ReplyCase> cases = {
        {"404 with an error text", true, 404, R"({"error":"没有这个版本"})", Target::update, false,
         QStringLiteral("没有这个版本"), 404, false},
        {"503 with an empty body", true, 503, "", Target::update, false, QStringLiteral("服务器出错（503），请稍后再试"),
         503, true},
        {"500 whose error is empty", true, 500, R"({"error":""})", Target::update, false, QString(""), 500, true},
        {"400 whose error is a number", true, 400, R"({"error":42})", Target::update, false,
         QStringLiteral("服务器出错（400），请稍后再试"), 400, false},
        {"502 with an HTML page", true, 502, "<html>bad gateway</html>", Target::ok, false,
         QStringLiteral("服务器出错（502），请稍后再试"), 502, true},
        {"404 whose body is an array", true, 404, R"([{"error":"x"}])", Target::update, false,
         QStringLiteral("服务器出错（404），请稍后再试"), 404, false},
        {"429 with an error text", true, 429, R"({"error":"太频繁了"})", Target::ok, false, QStringLiteral("太频繁了"),
         429, false},
        {"200 with only available false", true, 200, R"({"available":false})", Target::update, true, {}, 0, false},
        {"200 empty object as update", true, 200, "{}", Target::update, false, unreadableText, 200, false},
        {"200 empty object as feedback reply", true, 200, "{}", Target::ok, true, {}, 0, false},
        {"200 build as text", true, 200, R"({"available":true,"build":"58"})", Target::update, false, unreadableText,
         200, false},
        {"200 not JSON", true, 200, "ok", Target::ok, false, unreadableText, 200, false},
        {"204 with an empty body", true, 204, "", Target::update, false, unreadableText, 204, false},
        {"201 with a feedback reply", true, 201, R"({"ok":true,"id":7})", Target::ok, true, {}, 0, false},
        {"no reply at all", false, 0, "", Target::update, false, unreachableText, 0, true},
        {"no reply though a body came", false, 0, R"({"error":"x"})", Target::ok, false, unreachableText, 0, true},
        {"a reply that is not HTTP", true, 0, R"({"error":"奇怪"})", Target::update, false, QStringLiteral("奇怪"), 0,
         true},
        {"a non-HTTP reply without body", true, 0, "", Target::ok, false, QStringLiteral("服务器出错（0），请稍后再试"),
         0, true},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<WebServiceClient::Failure> failure = readAs(c.target, ServiceReply{c.delivered, c.status, c.body});
        // Checks both directions at once: an unexpected failure and an unexpected success each end
        // the test here. Past this line, a missing failure means the row was meant to succeed, so
        // the loop can skip the field checks.
        ASSERT_EQ(!failure.has_value(), c.succeeds);
        if (!failure)
            continue;
        EXPECT_EQ(failure->message, c.message);
        EXPECT_EQ(failure->errorDescription(), c.message);
        EXPECT_EQ(failure->status, c.failureStatus);
        EXPECT_EQ(failure->offline, c.offline);
    }
}

TEST(WebServiceClientRead, AnErrorTextIsTakenEvenWhenItIsEmpty)
{
    const auto r = WebServiceClient::read<UpdateInfo>(ServiceReply{true, 500, R"({"error":""})"});
    ASSERT_TRUE(std::holds_alternative<WebServiceClient::Failure>(r));
    EXPECT_TRUE(std::get<WebServiceClient::Failure>(r).message.isEmpty());
    // QString compares null and empty as equal, so the table above cannot tell them apart. This
    // check can: the server's empty text must arrive as an empty string, not as a null one.
    EXPECT_FALSE(std::get<WebServiceClient::Failure>(r).message.isNull());
}

TEST(WebServiceClientAddress, PathsAreAppendedWithExactlyOneSlash)
{
    // The base keeps its own path, with or without a final slash, while its query and fragment are
    // dropped: "/service/?old=1#top" leads to "/service/api/update".
    const QList<std::pair<const char*, const char*>> cases = {
        {"https://yendar.invalid", "https://yendar.invalid/api/update"},
        {"https://yendar.invalid/", "https://yendar.invalid/api/update"},
        {"https://h.example/service", "https://h.example/service/api/update"},
        {"https://h.example/service/", "https://h.example/service/api/update"},
        {"https://h.example/service/?old=1#top", "https://h.example/service/api/update"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/api/update"},
    };
    for (const auto& [base, expected] : cases) {
        SCOPED_TRACE(base);
        EXPECT_EQ(WebServiceClient::endpoint(QUrl(QString::fromUtf8(base)), QStringLiteral("api/update")).toString(),
                  QString::fromUtf8(expected));
        // A leading slash must make no difference. By the ordinary rules for resolving a relative
        // URL, "/api/update" would replace the base path and lose "/service".
        EXPECT_EQ(WebServiceClient::endpoint(QUrl(QString::fromUtf8(base)), QStringLiteral("/api/update")).toString(),
                  QString::fromUtf8(expected));
    }
}

TEST(WebServiceClientAddress, TheCheckAsksForTheStableChannelAndTheRunningBuild)
{
    // The whole address is compared as text, so the order of the parameters counts too: channel
    // first, then build.
    EXPECT_EQ(UpdateRules::checkAddress(QUrl(QStringLiteral("https://h.example/svc")), 57).toString(),
              QStringLiteral("https://h.example/svc/api/update?channel=stable&build=57"));
    // Build 0 is still sent as a number, not left out.
    EXPECT_EQ(UpdateRules::checkAddress(QUrl(QStringLiteral("https://h.example/")), 0).toString(),
              QStringLiteral("https://h.example/api/update?channel=stable&build=0"));
}

TEST(WebServiceClientAddress, TheBuiltInAddressIsTheInvalidPlaceholder)
{
    // The .invalid top-level domain is reserved, so no real host can be registered under this
    // name.
    EXPECT_EQ(WebServiceClient::defaultURL().toString(), QStringLiteral("https://yendar.invalid/"));
}

TEST(WebServiceClientAddress, TheUserAgentNamesVersionAndBuild)
{
    EXPECT_EQ(WebServiceClient::userAgentFor(QStringLiteral("1.4.2"), QStringLiteral("57")), QStringLiteral("Yendar/1.4.2 (57)"));
}

// Requests against the tests' own server.
class WebServiceClientHttp : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test goes on against a server
    // that did not start.
    void SetUp() override { ASSERT_TRUE(http.start()); }
    // A new session with these time-outs for the requests that follow.
    void setTimeouts(int idleMs, int wholeMs)
    {
        // The previous session is destroyed by this assignment, so call it between requests and
        // not while one is under way.
        session = std::make_unique<WebServiceSession>(WebServiceTimeouts{idleMs, wholeMs});
    }

    // Turns the asynchronous send into a blocking call: it starts the request, then runs the event
    // loop until the callback has stored an answer or timeoutMs has passed.
    std::variant<UpdateInfo, WebServiceClient::Failure> get(const QUrl& url, int timeoutMs = TestEnv::neverMs)
    {
        // Empty means that no answer has come yet, which is what the wait below looks at.
        std::optional<std::variant<UpdateInfo, WebServiceClient::Failure>> answer;
        session->send<UpdateInfo>(QNetworkRequest(url), "GET", {}, &context,
                                   std::function<void(std::variant<UpdateInfo, WebServiceClient::Failure>)>(
                                       [&](std::variant<UpdateInfo, WebServiceClient::Failure> r) { answer = r; }));
        EXPECT_TRUE(TestEnv::runEventsUntil([&] { return answer.has_value(); }, timeoutMs));
        // On a time-out the stand-by failure has status -1 and offline false. No expected failure
        // here has that status, and tests that look just at offline expect true, so either kind of
        // check fails as well.
        return answer.value_or(WebServiceClient::Failure{QStringLiteral("test timed out"), -1, false});
    }

    // Lets a test compare a result with an expected Failure without unpacking it first. A success
    // becomes a failure with status -1 and offline false, which matches none of the expected ones.
    static WebServiceClient::Failure failureOf(const std::variant<UpdateInfo, WebServiceClient::Failure>& r)
    {
        return std::holds_alternative<WebServiceClient::Failure>(r) ? std::get<WebServiceClient::Failure>(r)
                                                            : WebServiceClient::Failure{QStringLiteral("succeeded"), -1, false};
    }

    // Members are destroyed in reverse order: the context, then the session, then the server, so
    // the server outlasts the session that talks to it. gtest builds a new fixture for each test,
    // so the recorded requests start afresh.
    HttpServer http;
    std::unique_ptr<WebServiceSession> session = std::make_unique<WebServiceSession>();
    QObject context;
};

TEST_F(WebServiceClientHttp, EveryRequestCarriesTheProgramsUserAgentAndNothingElseOfOurs)
{
    // The reply names build 12 and the request build 57, so the two cannot be mistaken for each
    // other in the checks below.
    http.route(QStringLiteral("/api/update"), HttpServer::json(200, R"({"available":false,"build":12})"));
    const auto r = get(UpdateRules::checkAddress(http.url(), 57));
    ASSERT_TRUE(std::holds_alternative<UpdateInfo>(r));
    EXPECT_EQ(std::get<UpdateInfo>(r).build, 12);
    // Must hold before first() is called, and shows that one check makes one request.
    ASSERT_EQ(http.requests().size(), 1);
    const HttpServer::Request request = http.requests().first();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path(), QStringLiteral("/api/update"));
    EXPECT_EQ(request.query().queryItemValue(QStringLiteral("channel")), QStringLiteral("stable"));
    EXPECT_EQ(request.query().queryItemValue(QStringLiteral("build")), QStringLiteral("57"));
    // Compares with the text built from the running program's version and build; the format itself
    // is fixed by TheUserAgentNamesVersionAndBuild.
    EXPECT_EQ(QString::fromUtf8(request.header("User-Agent")), WebServiceClient::userAgentFor(AppInfo::version(), AppInfo::build()));
    EXPECT_FALSE(request.headers.contains("cookie"));
}

// QNetworkReply reports an error for 404 and 503 even when the reply arrived whole. The client
// must still build its failure from the status and the body, not report the service as
// unreachable.
TEST_F(WebServiceClientHttp, TheStatusDecidesBeforeQtsError)
{
    http.route(QStringLiteral("/missing"), HttpServer::json(404, R"({"error":"没有这个"})"));
    http.route(QStringLiteral("/down"), HttpServer::json(503, ""));
    const WebServiceClient::Failure missing = failureOf(get(http.url(QStringLiteral("/missing"))));
    EXPECT_EQ(missing, (WebServiceClient::Failure{QStringLiteral("没有这个"), 404, false}));
    const WebServiceClient::Failure down = failureOf(get(http.url(QStringLiteral("/down"))));
    EXPECT_EQ(down, (WebServiceClient::Failure{QStringLiteral("服务器出错（503），请稍后再试"), 503, true}));
}

// Qt gives some statuses an error code of its own (400 and 418 the one it also uses for a broken
// exchange, 401 and 407 authentication ones); each is a reply all the same.
TEST_F(WebServiceClientHttp, EveryStatusWithItsBodyIsAReply)
{
    // There is no field for the failure's status, because it must equal the status the server
    // sent.
    struct Case {
        int status;
        QByteArray body;
        bool succeeds;
        QString message;
        bool offline;
    };
    const QString serverError = QStringLiteral("服务器出错（%1），请稍后再试");
    // Success needs both a 2xx status and a readable record: "{}" with 200 and an empty 204 fail.
    // The 3xx rows fail like the 4xx ones, and offline changes between 499 (false) and 500 (true).
    const QList<Case> cases = {
        {200, R"({"available":false})", true, {}, false},
        {201, R"({"available":true})", true, {}, false},
        {200, "{}", false, unreadableText, false},
        {204, "", false, unreadableText, false},
        {300, R"({"error":"选一个"})", false, QStringLiteral("选一个"), false},
        {304, "", false, serverError.arg(304), false},
        {400, R"({"error":"请求不对"})", false, QStringLiteral("请求不对"), false},
        {400, R"({"error":42})", false, serverError.arg(400), false},
        {400, "", false, serverError.arg(400), false},
        {401, R"({"error":"要登录"})", false, QStringLiteral("要登录"), false},
        {403, R"({"error":"不许"})", false, QStringLiteral("不许"), false},
        {404, R"({"error":"没有这个版本"})", false, QStringLiteral("没有这个版本"), false},
        {404, R"([{"error":"x"}])", false, serverError.arg(404), false},
        {405, "", false, serverError.arg(405), false},
        {407, R"({"error":"代理要登录"})", false, QStringLiteral("代理要登录"), false},
        {409, R"({"error":"冲突"})", false, QStringLiteral("冲突"), false},
        {410, "", false, serverError.arg(410), false},
        {413, R"({"error":"太大了"})", false, QStringLiteral("太大了"), false},
        {418, R"({"error":"我是茶壶"})", false, QStringLiteral("我是茶壶"), false},
        {418, "", false, serverError.arg(418), false},
        {422, R"({"error":"看不懂"})", false, QStringLiteral("看不懂"), false},
        {429, R"({"error":"太频繁了"})", false, QStringLiteral("太频繁了"), false},
        {451, "", false, serverError.arg(451), false},
        {499, "", false, serverError.arg(499), false},
        {500, R"({"error":""})", false, QString(""), true},
        {501, "", false, serverError.arg(501), true},
        {502, "<html>bad gateway</html>", false, serverError.arg(502), true},
        {503, "", false, serverError.arg(503), true},
        {504, R"({"error":"网关超时"})", false, QStringLiteral("网关超时"), true},
        {599, "", false, serverError.arg(599), true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(c.status).arg(QString::fromUtf8(c.body)).toStdString());
        // Statuses repeat in the table (400 has three rows), so each row gets a path of its own.
        // That keeps its scripted reply apart and lets count(path) count this row's requests
        // alone.
        const QString path = QStringLiteral("/status/%1").arg(++n);
        http.route(path, HttpServer::json(c.status, c.body));
        const auto r = get(http.url(path));
        ASSERT_EQ(std::holds_alternative<UpdateInfo>(r), c.succeeds) << failureOf(r).message.toStdString();
        if (c.succeeds)
            continue;
        EXPECT_EQ(failureOf(r), (WebServiceClient::Failure{c.message, c.status, c.offline}));
        // A failing status must not make the client or Qt send the request again; a second try
        // would give 2 here.
        EXPECT_EQ(http.count(path), 1) << "asked again";
    }
}

TEST_F(WebServiceClientHttp, WithoutAWholeReplyTheServiceIsOutOfReach)
{
    // The status is 0 in all three cases below, even for the stalled reply, whose status line said
    // 200.
    const WebServiceClient::Failure expected{unreachableText, 0, true};

    HttpServer::Response closed;
    closed.closeWithoutReply = true;
    http.route(QStringLiteral("/closed"), closed);
    EXPECT_EQ(failureOf(get(http.url(QStringLiteral("/closed")))), expected);

    // A body cut short after its status counts as no reply: the record never arrived.
    HttpServer::Response stalled = HttpServer::json(200, R"({"available":false})");
    stalled.stallAfter = 5;
    http.route(QStringLiteral("/stalled"), stalled);
    // The idle limit of 300 ms is what ends the stalled request; the whole limit of 20 s is far
    // off. The new session also serves the last request of this test.
    setTimeouts(300, 20000);
    EXPECT_EQ(failureOf(get(http.url(QStringLiteral("/stalled")))), expected);

    // The port is noted while the server still runs. After stop() the server no longer listens
    // there, so the last request finds nobody to connect to.
    const quint16 port = http.port();
    http.stop();
    EXPECT_EQ(failureOf(get(QUrl(QStringLiteral("http://127.0.0.1:%1/api/update").arg(port)))), expected);
}

TEST_F(WebServiceClientHttp, TheIdleAndTheWholeRequestTimeOutsEachEndARequest)
{
    HttpServer::Response stalled = HttpServer::json(200, R"({"available":false})");
    stalled.stallAfter = 3;
    http.route(QStringLiteral("/stalled"), stalled);
    HttpServer::Response late = HttpServer::json(200, R"({"available":true})");
    late.delayMs = 150;
    http.route(QStringLiteral("/late"), late);

    // Each short limit ends the stalled request while the other one is far beyond the wait
    // (an hour), so only the short one can have ended it.
    const int hourMs = 3'600'000;

    // Idle limit short, whole limit long.
    setTimeouts(300, hourMs);
    // Checking offline is enough: failureOf gives false for a success, and get gives false when
    // its own wait runs out, so true must come from the client's failure.
    EXPECT_TRUE(failureOf(get(http.url(QStringLiteral("/stalled")))).offline);

    // Whole limit short, idle limit long: the timer aborts the request.
    setTimeouts(hourMs, 300);
    EXPECT_TRUE(failureOf(get(http.url(QStringLiteral("/stalled")))).offline);

    // A reply that comes within both limits is read.
    setTimeouts(TestEnv::neverMs, TestEnv::neverMs);
    const auto r = get(http.url(QStringLiteral("/late")));
    ASSERT_TRUE(std::holds_alternative<UpdateInfo>(r));
    EXPECT_TRUE(std::get<UpdateInfo>(r).available);
}

// The context object bounds the life of the callback: once it is destroyed, the answer must be
// dropped, even though the session and the request live on.
TEST_F(WebServiceClientHttp, AGoneContextGetsNoAnswer)
{
    HttpServer::Response late = HttpServer::json(200, R"({"available":false})");
    late.delayMs = 100;
    http.route(QStringLiteral("/late"), late);
    bool called = false;
    {
        // No event loop runs between send and the closing brace, so the reply cannot be handled
        // before this object is gone.
        QObject shortLived;
        session->send<UpdateInfo>(QNetworkRequest(http.url(QStringLiteral("/late"))), "GET", {}, &shortLived,
                                   std::function<void(std::variant<UpdateInfo, WebServiceClient::Failure>)>(
                                       [&](std::variant<UpdateInfo, WebServiceClient::Failure>) { called = true; }));
    }
    // The request must reach the server although its context is gone. Without this check, a
    // request that was never sent would pass the test too.
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return http.requests().size() == 1; }, TestEnv::neverMs));
    // The condition is never true, so the loop runs for the full 400 ms, well past the reply's
    // delay of 100 ms. The result is ignored because running out of time is the expected end.
    TestEnv::runEventsUntil([] { return false; }, 400);
    EXPECT_FALSE(called);
}

} // namespace
