// The feedback upload: the multipart body byte for byte, as built and as it reaches the tests'
// own HTTP server; the reading of the service's reply; the program-log line.
#include "Feedback/FeedbackMultipart.h"
#include "WebService/WebServiceSession.h"
#include "Feedback/FeedbackSender.h"
#include "Feedback/FeedbackUpload.h"
#include "WebService/WebServiceClient.h"
#include "FeedbackTestKit.h"
#include "fixtures/FixedFeedbackFacts.h"
#include "fixtures/TestEnv.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using FeedbackTestKit::fakeAttachment;

// Every byte of a literal but the final NUL.
template <size_t N>
QByteArray bytes(const char (&literal)[N])
{
    // The length is given because the constructor taking a bare pointer stops at the first NUL.
    // For the literal "ab", N is 3 and two bytes are kept.
    return QByteArray(literal, N - 1);
}

// Stand-ins for JPEG files, with a line break, dashes and NUL bytes inside.
const QByteArray jpegA = bytes("\xFF\xD8\xFF\xE0 first \r\n--not-a-boundary\r\n\xFF\xD9");
// The NUL sits in the middle, so code that handles the image as a C string would lose the bytes
// from there on and the body comparison would fail.
const QByteArray jpegB = bytes("\xFF\xD8 second\x00\x01\xFF\xD9");
const QByteArray jpegC = bytes("\xFF\xD8 third\xFF\xD9");

// The body as the service reads it, written out by hand.
QByteArray expectedBody(const QByteArray& boundary, const QByteArray& text, const QByteArray& env,
                        const QList<QByteArray>& images, const QByteArray& log)
{
    // The order of the parts is fixed: text, env, log, then the images. Each part ends with its
    // own CRLF, which the next boundary line relies on.
    QByteArray b;
    b += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"text\"\r\n\r\n" + text + "\r\n";
    b += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"env\"\r\n\r\n" + env + "\r\n";
    // An empty log leaves the whole part out, rather than sending a part with no content.
    if (!log.isEmpty())
        b += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"log\"\r\n\r\n" + log + "\r\n";
    // All images share the field name "images" and are told apart by file name, counted from 1:
    // index 0 becomes screenshot-1.jpg.
    for (int i = 0; i < images.size(); ++i)
        b += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"images\"; filename=\"screenshot-" +
             QByteArray::number(i + 1) + ".jpg\"\r\nContent-Type: image/jpeg\r\n\r\n" + images[i] + "\r\n";
    // The two dashes after the boundary close the body. With no images this line directly follows
    // the log or env part.
    b += "--" + boundary + "--\r\n";
    return b;
}

TEST(FeedbackMultipart, TheBodyByteForByte)
{
    const QString boundary = QStringLiteral("yendar-0F8E5A41-7B2C-4D4E-9A51-3C2B1A0F9E8D");
    const QByteArray env = R"j({"app":"1.4.2 (57)"})j";
    const QString text = QStringLiteral("按了没反应\n第二行");
    const QString log = QStringLiteral("[2025-03-01 09:00:00] 启动\n[2025-03-01 09:00:01] 截图1\n");

    const QByteArray whole = FeedbackMultipart::body(boundary, text, env, {jpegA, jpegB, jpegC}, log);
    // Spelled out in full instead of calling expectedBody(), so that the helper's loop and
    // conditions have no say in this check. The log ends with its own line break, which stays in
    // front of the CRLF that closes the part.
    const QByteArray literal =
        "--yendar-0F8E5A41-7B2C-4D4E-9A51-3C2B1A0F9E8D\r\n"
        "Content-Disposition: form-data; name=\"text\"\r\n"
        "\r\n" +
        text.toUtf8() +
        "\r\n"
        "--yendar-0F8E5A41-7B2C-4D4E-9A51-3C2B1A0F9E8D\r\n"
        "Content-Disposition: form-data; name=\"env\"\r\n"
        "\r\n"
        "{\"app\":\"1.4.2 (57)\"}\r\n"
        "--yendar-0F8E5A41-7B2C-4D4E-9A51-3C2B1A0F9E8D\r\n"
        "Content-Disposition: form-data; name=\"log\"\r\n"
        "\r\n" +
        log.toUtf8() +
        "\r\n"
        "--yendar-0F8E5A41-7B2C-4D4E-9A51-3C2B1A0F9E8D\r\n"
        "Content-Disposition: form-data; name=\"images\"; filename=\"screenshot-1.jpg\"\r\n"
        "Content-Type: image/jpeg\r\n"
        "\r\n" +
        jpegA +
        "\r\n"
        "--yendar-0F8E5A41-7B2C-4D4E-9A51-3C2B1A0F9E8D\r\n"
        "Content-Disposition: form-data; name=\"images\"; filename=\"screenshot-2.jpg\"\r\n"
        "Content-Type: image/jpeg\r\n"
        "\r\n" +
        jpegB +
        "\r\n"
        "--yendar-0F8E5A41-7B2C-4D4E-9A51-3C2B1A0F9E8D\r\n"
        "Content-Disposition: form-data; name=\"images\"; filename=\"screenshot-3.jpg\"\r\n"
        "Content-Type: image/jpeg\r\n"
        "\r\n" +
        jpegC +
        "\r\n"
        "--yendar-0F8E5A41-7B2C-4D4E-9A51-3C2B1A0F9E8D--\r\n";
    EXPECT_EQ(whole, literal);
}

TEST(FeedbackMultipart, WithoutLogOrImagesOnlyTextAndEnvRemain)
{
    const QString boundary = QStringLiteral("yendar-AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");
    // An empty log string and an empty image list add nothing, not even a header. The env part
    // remains although its object is empty.
    EXPECT_EQ(FeedbackMultipart::body(boundary, QStringLiteral("x"), "{}", {}, {}),
              QByteArray("--yendar-AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE\r\n"
                         "Content-Disposition: form-data; name=\"text\"\r\n\r\nx\r\n"
                         "--yendar-AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE\r\n"
                         "Content-Disposition: form-data; name=\"env\"\r\n\r\n{}\r\n"
                         "--yendar-AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE--\r\n"));
}

TEST(FeedbackMultipart, EachUploadHasItsOwnBoundaryOfTheFixedForm)
{
    const QRegularExpression form(QStringLiteral("^yendar-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const QString first = FeedbackMultipart::newBoundary();
    const QString second = FeedbackMultipart::newBoundary();
    // "yendar-" has 7 characters and the UUID 36, that is 32 hex digits and 4 dashes, which makes
    // 43. Braces around the UUID or lower-case digits would fail the pattern.
    EXPECT_EQ(first.size(), 43);
    EXPECT_TRUE(form.match(first).hasMatch()) << first.toStdString();
    EXPECT_NE(first, second);
    EXPECT_EQ(FeedbackMultipart::contentType(first), "multipart/form-data; boundary=" + first.toLatin1());
}

TEST(FeedbackUpload, TheLogLineNamesNumberImagesAndLog)
{
    // The image count is written even when it is 0, while the log is named just when the flag is
    // true. A report number of 0 is printed like any other.
    EXPECT_EQ(FeedbackUpload::logLine(1042, 2, true), QStringLiteral("反馈：已发送 #1042（2 张图 + 日志）"));
    EXPECT_EQ(FeedbackUpload::logLine(1043, 0, false), QStringLiteral("反馈：已发送 #1043（0 张图）"));
    EXPECT_EQ(FeedbackUpload::logLine(0, 6, false), QStringLiteral("反馈：已发送 #0（6 张图）"));
}

TEST(FeedbackUpload, TheEnvironmentIsCompactJson)
{
    const QJsonObject env{{QStringLiteral("app"), QStringLiteral("1.4.2 (57)")},
                          {QStringLiteral("servers"), QStringLiteral("2 台服务器（1 台已连）· 今天 3 张")}};
    const QByteArray json = FeedbackUpload::envJson(env);
    // The sample values hold neither a line break nor a colon followed by a space, so finding one
    // would mean that the JSON was written in its indented form.
    EXPECT_FALSE(json.contains('\n'));
    EXPECT_FALSE(json.contains(": "));
    // Parsing the bytes back shows that the Chinese text survives the way to JSON and back.
    EXPECT_EQ(QJsonDocument::fromJson(json).object(), env);
    EXPECT_EQ(FeedbackUpload::envJson({}), "{}");
}

// Every reply ends as the report's number or one failure; "ok": false is a failure.
TEST(FeedbackUpload, RepliesBecomeANumberOrAFailure)
{
    // A set id means that the reply counts as sent, and the message is then not compared. Without
    // an id the outcome must be a failure with exactly this message.
    struct Case {
        const char* name;
        ServiceReply reply;
        std::optional<qint64> id;
        QString message;
    };
    // A missing "ok" is no failure and a missing "id" reads as 0, so "{}" is a sent report with
    // number 0. An "ok" of false outweighs a number beside it: id 7 is dropped. The service's
    // reason is shown if it is text that isn't blank; " " and 3 both fall back to refusedText().
    // An "ok" that is no boolean makes the whole reply unreadable instead of being taken as true.
    const QList<Case> cases = {
        {"ok with a number", {true, 200, R"({"ok":true,"id":1042})"}, 1042, {}},
        {"an empty object", {true, 200, "{}"}, 0, {}},
        {"a number without ok", {true, 200, R"({"id":9})"}, 9, {}},
        {"a number of 0", {true, 201, R"({"ok":true,"id":0})"}, 0, {}},
        {"ok false with a number", {true, 200, R"({"ok":false,"id":7})"}, std::nullopt, FeedbackUpload::refusedText()},
        {"ok false with the service's reason", {true, 200, R"({"ok":false,"error":"内容太长"})"}, std::nullopt,
         QStringLiteral("内容太长")},
        {"ok false with an empty reason", {true, 200, R"({"ok":false,"error":" "})"}, std::nullopt,
         FeedbackUpload::refusedText()},
        {"ok false with a reason that is no text", {true, 200, R"({"ok":false,"error":3})"}, std::nullopt,
         FeedbackUpload::refusedText()},
        {"an error status with a reason", {true, 500, R"({"error":"维护中"})"}, std::nullopt, QStringLiteral("维护中")},
        {"no reply", {false, 0, ""}, std::nullopt, QStringLiteral("连不上 Yendar 服务器，请检查本机网络后再试")},
        {"not JSON", {true, 200, "ok"}, std::nullopt, QStringLiteral("服务器返回的内容看不懂，请更新 Yendar 后再试")},
        {"ok as text", {true, 200, R"({"ok":"yes","id":1})"}, std::nullopt,
         QStringLiteral("服务器返回的内容看不懂，请更新 Yendar 后再试")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = FeedbackUpload::outcome(c.reply);
        // The outcome holds either a number or a failure. The ASSERT comes before std::get, which
        // would throw on the wrong alternative.
        if (c.id) {
            ASSERT_TRUE(std::holds_alternative<qint64>(outcome));
            EXPECT_EQ(std::get<qint64>(outcome), *c.id);
        } else {
            ASSERT_TRUE(std::holds_alternative<WebServiceClient::Failure>(outcome));
            EXPECT_EQ(std::get<WebServiceClient::Failure>(outcome).message, c.message);
        }
    }
}

// A whole upload against the tests' own server.
class FeedbackSend : public ::testing::Test {
protected:
    // The server must be running before a test asks it for a URL. The log gets a path but no file:
    // a test that wants a log sent writes it first. The reply routed here is the default, and a
    // test can set another for the same path.
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        ASSERT_TRUE(http.start());
        logFile = tmp.filePath(QStringLiteral("yendar.log"));
        http.route(QStringLiteral("/api/feedback"), HttpServer::json(200, R"({"ok":true,"id":1042})"));
    }

    // The facts are fixed so that the env part can be compared as exact bytes. QJsonObject keeps
    // its keys sorted, so "app" comes before "paste" in the body.
    FixedFeedbackFacts facts = [] {
        FixedFeedbackFacts f;
        f.summary = QJsonObject{{QStringLiteral("app"), QStringLiteral("1.4.2 (57)")},
                                {QStringLiteral("paste"), QStringLiteral("粘贴方式：模拟打字")}};
        return f;
    }();

    // Sends the model's draft and waits for its outcome.
    bool send(FeedbackModel& model)
    {
        // The sender lives for this one call, so it has to stay in scope until the event loop has
        // delivered the outcome. It gets the server's root and adds the path of the feedback
        // service itself.
        FeedbackSender sender(model, facts, session, http.url(QStringLiteral("/")), logFile);
        bool done = false;
        // Connected before send(), so that an outcome reported at once would not be missed. The
        // signal comes for a failed upload as well as for a sent one, so true from this helper
        // means finished, not succeeded; the model tells which.
        QObject::connect(&sender, &FeedbackSender::finished, [&] { done = true; });
        sender.send();
        return TestEnv::runEventsUntil([&] { return done; }, TestEnv::neverMs);
    }

    // The boundary is new for each upload, so a test can't know it beforehand. It is read from the
    // request's header and handed to expectedBody(), which also proves that header and body agree.
    QByteArray boundaryOf(const HttpServer::Request& request)
    {
        const QByteArray type = request.header("content-type");
        const QByteArray prefix = "multipart/form-data; boundary=";
        EXPECT_TRUE(type.startsWith(prefix)) << type.toStdString();
        return type.mid(prefix.size());
    }

    QTemporaryDir tmp;
    HttpServer http;
    WebServiceSession session;
    QString logFile;
};

TEST_F(FeedbackSend, TheServerReceivesTheBodyByteForByte)
{
    ASSERT_TRUE(FeedbackTestKit::writeFile(logFile, "[2025-03-01 09:00:00] 启动\n[2025-03-01 09:00:01] 截图1 已保存\n"));
    FeedbackModel model;
    // Blanks stand at both ends and inside. The body below must lack the leading U+3000 and the
    // trailing tab and line breaks, but keep the empty line and the indent of the second
    // paragraph.
    model.setText(QStringLiteral("\u3000 按 Alt+Super+3 没反应\n\n  第二段\t\n \n"));
    model.admit(fakeAttachment(jpegA));
    model.admit(fakeAttachment(jpegB));
    model.admit(fakeAttachment(jpegC));
    // The mark is set before sending, so the later search sees what was logged from here on and
    // not lines of earlier tests.
    TestEnv::markLog();

    ASSERT_TRUE(send(model));
    ASSERT_EQ(http.requests().size(), 1);
    const HttpServer::Request request = http.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path(), QStringLiteral("/api/feedback"));
    EXPECT_EQ(request.header("user-agent"), WebServiceClient::userAgent().toUtf8());
    const QByteArray boundary = boundaryOf(request);
    EXPECT_EQ(boundary.size(), 43);
    const QByteArray env = R"j({"app":"1.4.2 (57)","paste":"粘贴方式：模拟打字"})j";
    EXPECT_EQ(request.body,
              expectedBody(boundary, QStringLiteral("按 Alt+Super+3 没反应\n\n  第二段").toUtf8(), env,
                           {jpegA, jpegB, jpegC},
                           "[2025-03-01 09:00:00] 启动\n[2025-03-01 09:00:01] 截图1 已保存\n"));

    EXPECT_EQ(model.sentID(), 1042);
    EXPECT_FALSE(model.sending());
    EXPECT_FALSE(model.error());
    // The counts come from this upload: three attachments and a log file that was there to read.
    EXPECT_TRUE(TestEnv::logSinceMark().contains(QStringLiteral("反馈：已发送 #1042（3 张图 + 日志）\n")));
    // The upload does not change the draft.
    EXPECT_EQ(model.images().size(), 3);
    // Trimming is done on what is sent. The model keeps the text as typed, with its leading
    // U+3000.
    EXPECT_TRUE(model.text().startsWith(QStringLiteral("\u3000")));
}

TEST_F(FeedbackSend, WithoutALogFileOnlyTextAndEnvAreSent)
{
    FeedbackModel model;
    model.setText(QStringLiteral("没有日志"));
    // Makes sure that the log is missing from the body because there is no file, not because the
    // choice is off.
    ASSERT_TRUE(model.includeLog());
    TestEnv::markLog();
    ASSERT_TRUE(send(model));
    const HttpServer::Request request = http.requests().first();
    const QByteArray env = R"j({"app":"1.4.2 (57)","paste":"粘贴方式：模拟打字"})j";
    EXPECT_EQ(request.body, expectedBody(boundaryOf(request), "没有日志", env, {}, {}));
    // The line reports what was sent, not what was chosen: the log is switched on, yet it isn't
    // named since no part for it went out.
    EXPECT_TRUE(TestEnv::logSinceMark().contains(QStringLiteral("反馈：已发送 #1042（0 张图）\n")));
}

TEST_F(FeedbackSend, TheLogCheckboxOffSendsNoLog)
{
    ASSERT_TRUE(FeedbackTestKit::writeFile(logFile, "[2025-03-01 09:00:00] 启动\n"));
    FeedbackModel model;
    model.setText(QStringLiteral("不带日志"));
    model.setIncludeLog(false);
    ASSERT_TRUE(send(model));
    // The log file exists and has content, so the choice alone keeps the part out.
    EXPECT_FALSE(http.requests().first().body.contains("name=\"log\""));
}

TEST_F(FeedbackSend, ALogHalfWrittenAtItsEndIsStillSent)
{
    // The log is appended to while it is read: the last character is cut in two.
    const QByteArray whole = QStringLiteral("[2025-03-01 09:00:00] 启动\n[2025-03-01 09:00:01] 截图").toUtf8();
    // The last character takes three bytes in UTF-8, and cutting one leaves two that can't be
    // decoded.
    ASSERT_TRUE(FeedbackTestKit::writeFile(logFile, whole.left(whole.size() - 1)));
    FeedbackModel model;
    model.setText(QStringLiteral("带日志"));
    ASSERT_TRUE(send(model));
    // The CRLF right after the last whole character is part of the match: it shows that the two
    // leftover bytes are dropped, and neither sent raw nor turned into a replacement character.
    // The rest of the log arrives unchanged.
    EXPECT_TRUE(http.requests().first().body.contains(
        "name=\"log\"\r\n\r\n" + QStringLiteral("[2025-03-01 09:00:00] 启动\n[2025-03-01 09:00:01] 截").toUtf8() + "\r\n"));
}

TEST_F(FeedbackSend, WhatIsSentWasTakenWhenTheButtonWasPressed)
{
    auto slow = HttpServer::json(200, R"({"ok":true,"id":5})");
    // The late reply keeps the upload open while the draft is changed below.
    slow.delayMs = 300;
    http.route(QStringLiteral("/api/feedback"), slow);
    FeedbackModel model;
    model.setText(QStringLiteral("原来的话"));
    model.admit(fakeAttachment(jpegA));
    FeedbackSender sender(model, facts, session, http.url(QStringLiteral("/")), logFile);
    bool done = false;
    QObject::connect(&sender, &FeedbackSender::finished, [&] { done = true; });
    sender.send();
    // The state changes inside send() itself, before the event loop runs, so a second press is
    // blocked at once.
    EXPECT_TRUE(model.sending());
    // The model still takes changes during an upload. They belong to the draft, while the request
    // goes on with the text and images it was given.
    model.setText(QStringLiteral("后来改的"));
    model.admit(fakeAttachment(jpegB));
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return done; }, TestEnv::neverMs));
    const QByteArray body = http.requests().first().body;
    EXPECT_TRUE(body.contains("原来的话"));
    EXPECT_FALSE(body.contains("后来改的"));
    // A second image in the request would carry this name, so its absence shows that the late
    // attachment stayed out.
    EXPECT_FALSE(body.contains("screenshot-2.jpg"));
    EXPECT_EQ(model.sentID(), 5);
}

// The fault mended: a reply that says "ok": false is not a sent report.
TEST_F(FeedbackSend, AReplyWithOkFalseIsAFailureWithTheServicesText)
{
    struct Case {
        const char* name;
        HttpServer::Response response;
        QString message;
    };
    // The first three cases carry a reply and the last has its connection closed without one. All
    // must end in the same state of the model and differ in the message alone.
    const QList<Case> cases = {
        {"ok false with a number", HttpServer::json(200, R"({"ok":false,"id":7})"), FeedbackUpload::refusedText()},
        {"ok false with a reason", HttpServer::json(200, R"({"ok":false,"id":7,"error":"今天的反馈太多了"})"),
         QStringLiteral("今天的反馈太多了")},
        {"an error status", HttpServer::json(500, R"({"error":"服务器维护中"})"), QStringLiteral("服务器维护中")},
        {"no reply", [] {
             HttpServer::Response r;
             r.closeWithoutReply = true;
             return r;
         }(),
         QStringLiteral("连不上 Yendar 服务器，请检查本机网络后再试")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets the answer for the path that SetUp() already routed, so each case gets its own
        // reply from the one server.
        http.route(QStringLiteral("/api/feedback"), c.response);
        FeedbackModel model;
        model.setText(QStringLiteral("草稿"));
        model.admit(fakeAttachment(jpegA));
        // Off, unlike a new model, so the check after the failure shows that the choice was kept.
        model.setIncludeLog(false);
        TestEnv::markLog();
        ASSERT_TRUE(send(model));
        EXPECT_FALSE(model.sentID());
        EXPECT_EQ(model.error(), c.message);
        EXPECT_FALSE(model.sending());
        // Follows from the two checks it rests on: the text isn't blank and no upload is running,
        // so the user can press the button again.
        EXPECT_TRUE(model.canSend());
        // The draft stays for another try, and nothing is logged.
        EXPECT_EQ(model.text(), QStringLiteral("草稿"));
        EXPECT_EQ(model.images().size(), 1);
        EXPECT_FALSE(model.includeLog());
        // The mark is set anew for each case, so a line from an earlier case can't hide or cause a
        // failure here.
        EXPECT_FALSE(TestEnv::logSinceMark().contains(QStringLiteral("反馈")));
    }
}

TEST_F(FeedbackSend, ShowingTheWindowAgainDuringAnUploadAllowsASecondOneAndBothRecordTheirResult)
{
    int served = 0;
    // The route from SetUp() would give both uploads the number 1042, and the test could not tell
    // whose answer was recorded last. The handler gives them 1 and 2.
    http.setHandler([&](const HttpServer::Request&) {
        // The first upload is answered late, the second at once.
        auto r = HttpServer::json(200, ++served == 1 ? R"({"ok":true,"id":1})" : R"({"ok":true,"id":2})");
        // The counter was already raised while the reply was built, so it is 1 for the first
        // request and 2 for the second.
        r.delayMs = served == 1 ? 400 : 0;
        return r;
    });
    // An address without a canned route: the handler answers.
    const QUrl handled = http.url(QStringLiteral("/svc/"));
    FeedbackModel model;
    model.setText(QStringLiteral("第一次"));
    FeedbackSender sender(model, facts, session, handled, logFile);
    int finished = 0;
    QObject::connect(&sender, &FeedbackSender::finished, [&] { ++finished; });
    sender.send();
    // This is what showing the window again does to the model: the sending state ends but the text
    // stays, since the report isn't sent yet. Without this call the second send() would be
    // refused.
    model.reset();
    EXPECT_FALSE(model.sending());
    EXPECT_TRUE(model.canSend());
    sender.send();
    // Both outcomes are awaited. The second upload is answered first and records 2; about 400 ms
    // later the first answer arrives and replaces it with 1. Stopping at the first signal would
    // see 2.
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return finished == 2; }, TestEnv::neverMs));
    // The later answer wins.
    EXPECT_EQ(model.sentID(), 1);
    EXPECT_EQ(http.requests().size(), 2);
}

TEST_F(FeedbackSend, NothingIsSentWhileTheTextIsBlankOrAnUploadRuns)
{
    FeedbackModel model;
    model.setText(QStringLiteral("\u3000\n\t "));
    // With an image attached the draft isn't empty, but an image doesn't make up for blank text.
    model.admit(fakeAttachment(jpegA));
    FeedbackSender sender(model, facts, session, http.url(QStringLiteral("/")), logFile);
    sender.send();
    EXPECT_FALSE(model.sending());
    model.setText(QStringLiteral("有字"));
    // Puts the model in the sending state without a real upload, so that any request the server
    // sees would come from the send() below.
    model.beginSending();
    sender.send();
    // The condition is never true, so the loop runs for the full 100 ms. A request sent by mistake
    // gets this time to reach the server before the count is read.
    TestEnv::runEventsUntil([] { return false; }, 100);
    EXPECT_EQ(http.requests().size(), 0);
}

} // namespace
