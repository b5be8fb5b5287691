/*
 * Drives Uploader against a scripted transport: first its static text and rule functions with
 * tables, then whole runs in an Env that joins a shot store, a settable clock and the transport. A
 * run captures a shot, starts an upload or a fill-up, waits for idle, and compares what the
 * transport saw with the stored records, the toast and the log. Scripted failures, holds, record
 * trails and save counters have to be in place before the call that starts the transfer, or they
 * miss its first steps. Tests that hold the transport first wait for the expected number of puts,
 * so that what they do next really happens in mid-transfer.
 */
#include "Uploads/UploaderTestKit.h"

#include "Transfer/ReceiverProtocol.h"
#include "Uploads/UploaderReceiverTransport.h"
#include "fixtures/TestEnv.h"

#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace UploaderTestKit;
using Failure = UploaderTransport::Failure;

namespace {

// Leaves the file name and the records unset, since the texts tested with it use the number, the
// local time and the size. For example 7, 14, 3, 22 gives "截图7  14:03:22  1280x800", with the
// minute padded to two digits.
Shot sampleShot(int n, int hour, int minute, int second)
{
    Shot shot;
    shot.n = n;
    shot.ts = QDateTime(QDate(2025, 3, 1), QTime(hour, minute, second)); // local time
    shot.w = 1280;
    shot.h = 800;
    return shot;
}

// Unreadable and empty files both give an empty array, so two failed reads would compare as equal.
// A test that relies on two images being different has to assert that first.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// --- texts and pure rules -------------------------------------------------------------------

TEST(UploaderTexts, ToastLines)
{
    const Shot s = sampleShot(7, 14, 3, 22);
    using Finished = QList<std::pair<QString, bool>>;
    struct Case {
        QString got;
        const char* expected;
    };
    // The rows fix the less obvious rules. Names keep the order of the finished list, but failures
    // go before successes: B failed, C done, A failed gives "❌ B、A 失败 · ✅ C". One failure is
    // enough to drop the 已传 or 已更新 wording. In a server's fill-up line a zero count of successes
    // stays and a zero count of failures goes, while a shot's line with no success keeps a space
    // before ❌.
    const Case cases[] = {
        {Uploader::head(s), "截图7  14:03:22  1280x800"},
        {Uploader::noTargetLine(s), "截图7  14:03:22  1280x800  已存本地（没有开着的服务器）"},
        {Uploader::resultLine(s, false, Finished{{"A", true}}), "截图7  14:03:22  1280x800  已传 ✅ A"},
        {Uploader::resultLine(s, true, Finished{{"B", true}, {"A", true}}), "截图7  14:03:22  1280x800  已更新 ✅ B、A"},
        {Uploader::resultLine(s, true, Finished{{"B", true}, {"A", false}}),
         "截图7  14:03:22  1280x800  ❌ A 失败 · ✅ B"},
        {Uploader::resultLine(s, false, Finished{{"B", false}, {"C", true}, {"A", false}}),
         "截图7  14:03:22  1280x800  ❌ B、A 失败 · ✅ C"},
        {Uploader::resultLine(s, true, Finished{{"A", false}}), "截图7  14:03:22  1280x800  ❌ A 失败"},
        {Uploader::allThereLine("办公室"), "今天的截图都已经在 办公室 上了"},
        {Uploader::fillServerLine("A", 3, 0), "补传到 A：✅ 3 张"},
        {Uploader::fillServerLine("A", 1, 2), "补传到 A：✅ 1 张 ❌ 2 张"},
        {Uploader::fillServerLine("A", 0, 2), "补传到 A：✅ 0 张 ❌ 2 张"},
        {Uploader::everyServerLine(12), "截图12 已经在每台服务器上了"},
        {Uploader::fillMissingLine(4, {"A", "B"}, {}), "截图4 补传：✅ A、B"},
        {Uploader::fillMissingLine(4, {"A"}, {"B", "C"}), "截图4 补传：✅ A ❌ B、C"},
        {Uploader::fillMissingLine(4, {}, {"B"}), "截图4 补传： ❌ B"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, QString::fromUtf8(c.expected));
    // A name that looks like a placeholder stays as it is.
    EXPECT_EQ(Uploader::fillServerLine("%1%2", 1, 0), QStringLiteral("补传到 %1%2：✅ 1 张"));
}

// The first part is the whole file name with its extension, not just the shot's number. The id
// goes in without braces and in upper case, so code that looks up such a key has to build it the
// same way.
TEST(UploaderRules, KeyIsNumberColonUpperCaseUuid)
{
    const QUuid id = QUuid::fromString(QStringLiteral("{3f2504e0-4f89-11d3-9a0c-0305e82c3301}"));
    EXPECT_EQ(Uploader::key(QStringLiteral("20250302-090503-7.png"), id),
              QStringLiteral("20250302-090503-7.png:3F2504E0-4F89-11D3-9A0C-0305E82C3301"));
}

TEST(UploaderRules, SmartModeTargetsFollowTheOpenSessions)
{
    Server plain = makeServer("Plain");
    Server smart = makeServer("Smart");
    smart.smartOnly = true;
    smart.host = QStringLiteral("203.0.113.7");
    smart.matchKeywords = {QStringLiteral("203.0.113.7"), QStringLiteral("MyBox")};
    // Matches neither the host nor a keyword of the smart server. Placed before the matching alias
    // in a later row, it shows that the whole list is searched and not just the first session.
    const SSHSession any{std::nullopt, QStringLiteral("other.example"), std::nullopt};
    struct Case {
        const char* what;
        QList<SSHSession> sessions;
        bool smartIsTarget;
    };
    // User and port play no part in a match: the third row has a user and port 2222 and still hits
    // by its host. Keywords ignore case, so "mybox" finds "MyBox", but they have to match in full,
    // so "MyBo" finds nothing.
    const Case cases[] = {
        {"no session", {}, false},
        {"session to another host", {any}, false},
        {"session to its host", {SSHSession{QStringLiteral("u"), QStringLiteral("203.0.113.7"), 2222}}, true},
        {"session to a keyword alias, other case", {any, SSHSession{std::nullopt, QStringLiteral("mybox"), std::nullopt}},
         true},
        {"session to a prefix of the keyword", {SSHSession{std::nullopt, QStringLiteral("MyBo"), std::nullopt}}, false},
    };
    for (const Case& c : cases) {
        const QList<Server> targets = Uploader::smartTargets({plain, smart}, c.sessions);
        ASSERT_GE(targets.size(), 1) << c.what;
        EXPECT_EQ(targets[0].id, plain.id) << c.what;
        // The plain server is a target in every row and comes first, as checked above, so a second
        // entry can only be the smart one.
        EXPECT_EQ(targets.size() == 2, c.smartIsTarget) << c.what;
    }
    EXPECT_TRUE(Uploader::anySmart({plain, smart}));
    EXPECT_FALSE(Uploader::anySmart({plain}));
}

TEST(UploaderRules, OnlyATransportTimeOutCountsAsTimedOut)
{
    using RF = ReceiverClient::Failure;
    // The same text goes into three rows with different kinds, so a rule that looked at the
    // message would fail two of them. The flag matters because a timed-out attempt makes the
    // uploader close the shared connection before it tries again.
    const QString timeout = ReceiverProtocol::timeoutMessage();
    struct Case {
        RF failure;
        bool timedOut;
    };
    const Case cases[] = {
        {RF::of(RF::Kind::timeOut, timeout), true},
        {RF::receiver(QStringLiteral("quota"), timeout), false}, // the receiver answered
        {RF::of(RF::Kind::other, timeout), false},                // the kind decides, not the text
        {RF::of(RF::Kind::other, QStringLiteral("ssh 退出码 255")), false},
        {RF::of(RF::Kind::keyRefused, ReceiverProtocol::keyRejectedMessage()), false},
    };
    for (const Case& c : cases) {
        const UploaderTransport::Failure f = UploaderReceiverTransport::failureOf(c.failure);
        EXPECT_EQ(f.message, c.failure.message);
        EXPECT_EQ(f.timedOut, c.timedOut) << c.failure.message.toStdString();
    }
}

// --- records and targets --------------------------------------------------------------------

// Which servers get a record when a capture is sent: one table for the skipped and
// no-record rules, with and without a target.
TEST(Uploader, SkippedAndNoRecordRules)
{
    // One server with its starting state and the two outcomes expected for it. A state of nullopt
    // means no record at all, which is different from a skipped one.
    struct Row {
        const char* name;
        bool enabled;
        bool keyInstalled;
        bool smartOnly;
        std::optional<Upload::State> before;
        std::optional<Upload::State> withTarget;    // after a capture that has a target
        std::optional<Upload::State> withoutTarget; // after one that has none
    };
    using S = Upload::State;
    // A server that is off but has the key gets a skipped record, and so does a smart one without
    // a session, but only when the capture goes to some other server. Without the key there is no
    // record. A record that is already there is left alone, as OffWithRecord shows with its failed
    // state in both columns.
    const Row rows[] = {
        {"Target", true, true, false, std::nullopt, S::done, std::nullopt},
        {"Off", false, true, false, std::nullopt, S::skipped, std::nullopt},
        {"NoKey", true, false, false, std::nullopt, std::nullopt, std::nullopt},
        {"OffNoKey", false, false, false, std::nullopt, std::nullopt, std::nullopt},
        {"OffWithRecord", false, true, false, S::failed, S::failed, S::failed},
        {"SmartNoSession", true, true, true, std::nullopt, S::skipped, std::nullopt},
    };
    for (bool withTarget : {true, false}) {
        SCOPED_TRACE(withTarget ? "with a target" : "without a target");
        QList<Server> servers;
        for (const Row& row : rows) {
            Server server = makeServer(row.name, row.enabled, row.keyInstalled);
            server.smartOnly = row.smartOnly;
            // The other rows are off, without a key or smart with no session, so disabling this
            // one leaves the capture with no target at all.
            if (!withTarget && QByteArray(row.name) == "Target") {
                server.enabled = false;
                server.setup.keyInstalled = false;
            }
            servers.append(server);
        }
        Env env(servers);
        const int n = env.captureNew();
        ASSERT_GT(n, 0);
        // The servers were appended in row order, so one index serves both lists here and in the
        // check below.
        for (int i = 0; i < int(std::size(rows)); ++i) {
            if (rows[i].before)
                env.shots->setUpload(env.name(n), servers[i].id, Upload{*rows[i].before, std::nullopt, QStringLiteral("old"), {}});
        }
        env.uploader->upload(env.name(n), false);
        ASSERT_TRUE(env.idle());
        for (int i = 0; i < int(std::size(rows)); ++i) {
            const std::optional<Upload> got = env.record(n, servers[i]);
            const std::optional<S> expected = withTarget ? rows[i].withTarget : rows[i].withoutTarget;
            EXPECT_EQ(got.has_value(), expected.has_value()) << rows[i].name;
            if (got && expected) {
                EXPECT_EQ(got->state, *expected) << rows[i].name;
                // The state alone could also come from a rewrite with the same value. The old
                // error text proves that the earlier record was not touched.
                if (rows[i].before) {
                    EXPECT_EQ(got->error, QStringLiteral("old")) << rows[i].name;
                }
            }
        }
        const QString head = Uploader::head(env.shot(n));
        EXPECT_EQ(env.toast(), withTarget ? head + QStringLiteral("  已传 ✅ Target")
                                          : head + QStringLiteral("  已存本地（没有开着的服务器）"));
        EXPECT_EQ(env.transport->putCount(), withTarget ? 1 : 0);
    }
}

TEST(Uploader, SmartModeAsksForSessionsOnlyWhenATargetIsSmart)
{
    Server smart = makeServer("Smart");
    smart.smartOnly = true;
    smart.host = QStringLiteral("203.0.113.7");
    // The host is not among the keywords here, so the first case below shows that a session to the
    // server's own host matches without being listed.
    smart.matchKeywords = {QStringLiteral("MyBox")};
    Server plain = makeServer("Plain");
    {
        Env env({plain});
        const int n = env.captureNew();
        env.uploader->upload(env.name(n), false);
        ASSERT_TRUE(env.idle());
        // With no smart server around, the open sessions can't change the targets, so the uploader
        // must not spend time reading them.
        EXPECT_EQ(env.sessionReads, 0);
    }
    struct Case {
        const char* what;
        QList<SSHSession> sessions;
        QStringList putsTo;
    };
    const Case cases[] = {
        {"session to its host", {SSHSession{QStringLiteral("root"), QStringLiteral("203.0.113.7"), std::nullopt}},
         {"Smart"}},
        {"session to a keyword", {SSHSession{std::nullopt, QStringLiteral("MYBOX"), 22}}, {"Smart"}},
        {"no session", {}, {}},
    };
    for (const Case& c : cases) {
        Env env({smart});
        env.sessions = c.sessions;
        const int n = env.captureNew();
        env.uploader->upload(env.name(n), false);
        ASSERT_TRUE(env.idle()) << c.what;
        // One read per capture, also when it finds no session and nothing is sent.
        EXPECT_EQ(env.sessionReads, 1) << c.what;
        QStringList putsTo;
        for (const auto& put : env.transport->puts())
            putsTo.append(put.server);
        EXPECT_EQ(putsTo, c.putsTo) << c.what;
        // A smart server that is the only candidate and has no session gets no record, not even a
        // skipped one, because the capture then has no target.
        EXPECT_EQ(env.record(n, smart).has_value(), !c.putsTo.isEmpty()) << c.what;
    }
}

// --- attempts ---------------------------------------------------------------------------------

TEST(Uploader, RetryAfterOneFailureRecordsEveryStepAndSucceeds)
{
    const Server a = makeServer("A");
    Env env({a});
    // Each scripted failure is used up by one attempt. With a single one queued, the first attempt
    // fails and the second goes through.
    env.transport->script("A", {Failure{QStringLiteral("ssh 退出码 255"), false}});
    const int n = env.captureNew();
    RecordTrail trail(env, n, a);
    TestEnv::markLog();
    env.uploader->upload(env.name(n), false);
    ASSERT_TRUE(env.idle());

    // Every attempt writes two records, one when it starts and one with its outcome, so one retry
    // makes four. The trail keeps them all, while the store holds just the latest.
    EXPECT_EQ(trail.states(), (QStringList{"uploading", "failed", "uploading", "done"}));
    const QString path = QStringLiteral("/home/u/yendar/shots/") + env.shot(n).name;
    ASSERT_EQ(trail.records.size(), 4);
    EXPECT_EQ(trail.records[0].remotePath, path);
    // A record that is still uploading knows its remote path but has no time yet. The time comes
    // with the outcome, as the failed record below shows.
    EXPECT_FALSE(trail.records[0].at);
    EXPECT_EQ(trail.records[1].error, QStringLiteral("ssh 退出码 255"));
    EXPECT_TRUE(trail.records[1].at);
    EXPECT_EQ(trail.records[3].remotePath, path);
    // The message of the first attempt must not survive in the record of the successful retry.
    EXPECT_FALSE(trail.records[3].error);
    EXPECT_EQ(env.transport->putCount(), 2);
    // No time-out, so the shared connection is left alone.
    EXPECT_FALSE(env.transport->events().join('\n').contains(QStringLiteral("close")));

    const QString log = TestEnv::logSinceMark();
    EXPECT_EQ(log.count(QStringLiteral("截图%1 → A 失败：ssh 退出码 255").arg(n)), 1) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("截图%1 → A 已传 %2").arg(n).arg(path)), 1) << log.toStdString();
    EXPECT_EQ(env.toast(), Uploader::head(env.shot(n)) + QStringLiteral("  已传 ✅ A"));
}

TEST(Uploader, TwoFailuresLeaveTheSecondMessageAndATimeOutClosesTheSharedConnection)
{
    const Server a = makeServer("A");
    Env env({a});
    // Just the first failure is marked as timed out. The event list below therefore has one close,
    // between the attempts, and none after the second failure. The two messages differ so that the
    // record shows which attempt it kept.
    env.transport->script("A", {Failure{QStringLiteral("连接超时"), true}, Failure{QStringLiteral("服务器端目录满了"), false}});
    const int n = env.captureNew();
    RecordTrail trail(env, n, a);
    env.uploader->upload(env.name(n), false);
    ASSERT_TRUE(env.idle());
    EXPECT_EQ(trail.states(), (QStringList{"uploading", "failed", "uploading", "failed"}));
    EXPECT_EQ(env.record(n, a)->error, QStringLiteral("服务器端目录满了"));
    // The stalled connection is closed before the second attempt starts.
    EXPECT_EQ(env.transport->events(), (QStringList{"put A", "put-end A", "close A", "put A", "put-end A"}));
    EXPECT_EQ(env.toast(), Uploader::head(env.shot(n)) + QStringLiteral("  ❌ A 失败"));
}

TEST(Uploader, AnUpdateWithOneFailedServerShowsTheFailureForm)
{
    const Server a = makeServer("A");
    const Server b = makeServer("B");
    Env env({a, b});
    // Two failures are needed to make B fail for good, since a single one would be made up for by
    // the retry. A has no script and succeeds.
    env.transport->script("B", {Failure{QStringLiteral("x"), false}, Failure{QStringLiteral("x"), false}});
    const int n = env.captureNew();
    env.uploader->upload(env.name(n), true);
    ASSERT_TRUE(env.idle());
    EXPECT_EQ(env.toast(), Uploader::head(env.shot(n)) + QStringLiteral("  ❌ B 失败 · ✅ A"));
}

// --- shared transfers -----------------------------------------------------------------------

TEST(Uploader, APasteDuringTheCaptureUploadSharesIt)
{
    const Server a = makeServer("A");
    Env env({a});
    const int n = env.captureNew();
    // While held, a put starts and is counted but does not end until release. That gives the test
    // a stable moment in which the transfer is under way.
    env.transport->hold();
    env.uploader->upload(env.name(n), false);
    ASSERT_TRUE(waitUntil([&] { return env.transport->putCount() == 1; }));
    QFuture<bool> paste = env.uploader->ensureUploaded(env.name(n), a, Uploader::Send::ifMissing);
    // Even a caller that asks to send always joins the running transfer, because the image has not
    // changed since it started. Compare the update test further down, where a changed image does
    // lead to a second put.
    QFuture<bool> fill = env.uploader->ensureUploaded(env.name(n), a, Uploader::Send::always);
    EXPECT_FALSE(paste.isFinished());
    env.transport->release();
    ASSERT_TRUE(waitUntil([&] { return paste.isFinished() && fill.isFinished(); }));
    EXPECT_TRUE(paste.result());
    EXPECT_TRUE(fill.result());
    ASSERT_TRUE(env.idle());
    EXPECT_EQ(env.transport->putCount(), 1);
}

TEST(Uploader, SendIfMissingWithADoneRecordRunsNothing)
{
    const Server a = makeServer("A");
    Env env({a});
    const int n = env.captureNew();
    env.shots->setUpload(env.name(n), a.id, Upload{Upload::State::done, QStringLiteral("/p"), std::nullopt, QDateTime()});
    QFuture<bool> paste = env.uploader->ensureUploaded(env.name(n), a, Uploader::Send::ifMissing);
    // There is nothing to wait for: a done record answers the call at once, and the future is
    // already finished when it is returned.
    ASSERT_TRUE(paste.isFinished());
    EXPECT_TRUE(paste.result());
    EXPECT_TRUE(env.uploader->isIdle());
    EXPECT_EQ(env.transport->putCount(), 0);

    // Any other state is sent.
    env.shots->setUpload(env.name(n), a.id, Upload{Upload::State::skipped, std::nullopt, std::nullopt, QDateTime()});
    QFuture<bool> again = env.uploader->ensureUploaded(env.name(n), a, Uploader::Send::ifMissing);
    ASSERT_TRUE(waitUntil([&] { return again.isFinished(); }));
    EXPECT_TRUE(again.result());
    EXPECT_EQ(env.transport->putCount(), 1);
}

// An overwrite that arrives while the earlier image is on its way must reach the server: it
// waits for the running transfer and sends again, and later callers share the resend.
TEST(Uploader, AnUpdateDuringAnUploadSendsTheNewImageAfterIt)
{
    const Server a = makeServer("A");
    Env env({a});
    const int n = env.captureNew();
    // The update overwrites the shot's own file, so these bytes have to be read before the second
    // capture.
    const QByteArray first = fileBytes(env.shot(n).localPath);
    env.transport->hold();
    env.uploader->upload(env.name(n), false);
    ASSERT_TRUE(waitUntil([&] { return env.transport->putCount() == 1; }));

    const ShotStore::Handled update = env.capture(TestImages::uiLikeEdited(QSize(320, 200)));
    ASSERT_EQ(update.kind, ShotStore::Handled::Kind::saved);
    // The edited image has to be taken as an update of the same shot. Under a new number the two
    // uploads would be independent and the test would prove nothing about their order.
    ASSERT_EQ(update.n, n);
    ASSERT_TRUE(update.isUpdate);
    const QByteArray second = fileBytes(env.shot(n).localPath);
    // Also catches a failed read on both sides, which would make the two arrays equal and the
    // comparisons of the sent data below meaningless.
    ASSERT_NE(first, second);
    env.uploader->upload(env.name(n), true);
    // Asked for after the update, this call must not be satisfied by the old image still on its
    // way. It joins the waiting resend, so the total stays at two puts.
    QFuture<bool> paste = env.uploader->ensureUploaded(env.name(n), a, Uploader::Send::ifMissing);
    EXPECT_EQ(env.transport->putCount(), 1); // nothing overlaps the running transfer

    env.transport->release();
    ASSERT_TRUE(env.idle());
    ASSERT_EQ(env.transport->putCount(), 2);
    EXPECT_EQ(env.transport->puts()[0].data, first);
    EXPECT_EQ(env.transport->puts()[1].data, second);
    // Each put ends before the next begins, so the older image can't arrive last and replace the
    // newer one.
    EXPECT_EQ(env.transport->events(), (QStringList{"put A", "put-end A", "put A", "put-end A"}));
    ASSERT_TRUE(paste.isFinished());
    EXPECT_TRUE(paste.result());
    EXPECT_EQ(env.record(n, a)->state, Upload::State::done);
    EXPECT_EQ(env.toast(), Uploader::head(env.shot(n)) + QStringLiteral("  已更新 ✅ A"));
}

TEST(Uploader, AShotDeletedMidUploadGivesNoToast)
{
    const Server a = makeServer("A");
    Env env({a});
    const QString name = env.name(env.captureNew());
    env.transport->hold();
    env.uploader->upload(name, false);
    ASSERT_TRUE(waitUntil([&] { return env.transport->putCount() == 1; }));
    // The shot goes while its put is held, so the outcome arrives for a name that the store no
    // longer knows. The run still has to reach idle, without a toast and without bringing the shot
    // back.
    env.shots->remove(name);
    env.transport->release();
    ASSERT_TRUE(env.idle());
    EXPECT_EQ(env.announcements, 0);
    EXPECT_EQ(env.toast(), QString());
    EXPECT_FALSE(env.shots->shotNamed(name));
}

TEST(Uploader, AMissingShotFailsWithoutARecordAfterTheRetry)
{
    const Server a = makeServer("A");
    Env env({a});
    TestEnv::markLog();
    // No shot of this name was captured, so there is no file to send and the transport is not
    // asked once. The wait below gets the long limit because the answer comes after the retry.
    QFuture<bool> result = env.uploader->ensureUploaded(QStringLiteral("20250302-100000-42.png"), a, Uploader::Send::always);
    ASSERT_TRUE(waitUntil([&] { return result.isFinished(); }, TestEnv::neverMs));
    EXPECT_FALSE(result.result());
    EXPECT_EQ(env.transport->putCount(), 0);
    // The name ends in 42, which is the number that a log line about this shot would carry.
    EXPECT_FALSE(TestEnv::logSinceMark().contains(QStringLiteral("截图42")));
}

TEST(Uploader, WaitingCallersGetFalseWhenTheUploaderGoesAway)
{
    const Server a = makeServer("A");
    Env env({a});
    const int n = env.captureNew();
    env.transport->hold();
    QFuture<bool> paste = env.uploader->ensureUploaded(env.name(n), a, Uploader::Send::always);
    ASSERT_TRUE(waitUntil([&] { return env.transport->putCount() == 1; }));
    env.uploader.reset();
    // No waiting here: destroying the uploader has to finish the open futures itself, or a paste
    // that depends on one would hang for good.
    ASSERT_TRUE(paste.isFinished());
    EXPECT_FALSE(paste.result());
    // The running request ends on its own; its outcome has nowhere to go.
    env.transport->release();
    // The two events are the start and the end of the one put, so the request is over by now.
    ASSERT_TRUE(waitUntil([&] { return env.transport->events().size() == 2; }));
    waitUntil([] { return false; }, 100);
    // The record stays at its starting state because the uploader that would have written the
    // outcome is gone. The pause before gives a stray callback time to show itself.
    EXPECT_EQ(env.record(n, a)->state, Upload::State::uploading);
}

// Work still under way when the uploader goes away: the requests end on their own, and
// nothing of the uploader runs afterwards (no further transfer, record or toast).
TEST(Uploader, NothingOfTheUploaderRunsAfterItIsGone)
{
    const Server a = makeServer("A");
    const Server b = makeServer("B");
    enum class Start { capture, fillServer, fillMissing };
    struct Case {
        const char* what;
        Start start;
        // How many puts run at once while the transport is held. A capture goes to both servers
        // side by side, which makes 2. The fill-ups work one item at a time, so they stand at 1
        // although two items are waiting. A chain that went on after the reset would raise the
        // count.
        int runningPuts;
    };
    const Case cases[] = {
        {"a capture to two servers", Start::capture, 2},
        {"a fill-up of two shots", Start::fillServer, 1},
        {"one shot to two servers", Start::fillMissing, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Env env({a, b});
        const int first = env.captureNew(0);
        const int second = env.captureNew(1);
        ASSERT_GT(first, 0);
        ASSERT_GT(second, 0);
        env.transport->hold();
        switch (c.start) {
        case Start::capture:
            env.uploader->upload(env.name(second), false);
            break;
        case Start::fillServer:
            env.uploader->fillServer(a);
            break;
        case Start::fillMissing:
            env.uploader->fillMissing(env.name(second));
            break;
        }
        ASSERT_TRUE(waitUntil([&] { return env.transport->putCount() == c.runningPuts; }));
        env.uploader.reset();
        env.transport->release();
        // Every put adds a start and an end to the events, so twice the number of puts means that
        // all of them are over. For the capture that is 4.
        ASSERT_TRUE(waitUntil([&] { return env.transport->events().size() == 2 * c.runningPuts; }));
        waitUntil([] { return false; }, 200);
        EXPECT_EQ(env.transport->putCount(), c.runningPuts);
        EXPECT_EQ(env.announcements, 0);
    }
}

// --- state.json saves -----------------------------------------------------------------------

// The records a capture starts with (skipped ones and one uploading each target) show at once;
// on disk they go with the outcomes' save, or in one save of their own when the transfers
// still run a second later, however many servers there are. A write of their own at the
// start would only delay the transfers.
TEST(Uploader, TheFirstRecordsShowAtOnceAndShareASaveLaterOn)
{
    const QList<Server> servers{makeServer("A"), makeServer("B"), makeServer("C"), makeServer("D"),
                                makeServer("Off1", false), makeServer("Off2", false)};
    Env env(servers);
    const int n = env.captureNew();
    // Set up after the capture, so that a save made for the capture itself is not counted with
    // those of the upload.
    StateWrites writes(env.data);
    env.transport->hold();
    env.uploader->upload(env.name(n), false);
    ASSERT_TRUE(waitUntil([&] { return env.transport->putCount() == 4; }));
    for (const Server& server : servers)
        EXPECT_EQ(env.record(n, server)->state, server.enabled ? Upload::State::uploading : Upload::State::skipped)
            << server.name.toStdString();
    waitUntil([] { return false; }, 100);
    // 100 ms in, the six records show in memory but the file has not been written: the first save
    // waits about a second for outcomes it could carry along.
    EXPECT_EQ(writes.take(), 0);
    int first = 0;
    // take() hands over the writes since the last call, so the polls have to be added up. Looking
    // at the last value alone could lose a write.
    ASSERT_TRUE(waitUntil([&] { return (first += writes.take()) > 0; }, TestEnv::neverMs));
    waitUntil([] { return false; }, 100);
    // One save in total covers four uploading and two skipped records. A save per server would
    // give six.
    EXPECT_EQ(first + writes.take(), 1);
    for (const Server& server : servers) {
        const std::optional<Upload> onDisk = env.recordOnDisk(n, server);
        ASSERT_TRUE(onDisk) << server.name.toStdString();
        EXPECT_EQ(onDisk->state, server.enabled ? Upload::State::uploading : Upload::State::skipped)
            << server.name.toStdString();
    }
    env.transport->release();
    ASSERT_TRUE(env.idle());
    // The outcomes: at most one save each, fewer when they arrive together.
    const int outcomes = writes.take();
    EXPECT_GE(outcomes, 1);
    EXPECT_LE(outcomes, 4);
    // The first four servers are the enabled ones. The two that are off keep their skipped
    // records.
    for (const Server& server : servers.mid(0, 4))
        EXPECT_EQ(env.recordOnDisk(n, server)->state, Upload::State::done) << server.name.toStdString();

}

// A transfer that ends within the second: one save carries its first records and its outcome.
TEST(Uploader, AQuickTransferWritesItsRecordsInOneSave)
{
    const Server on = makeServer("A");
    const Server off = makeServer("Off", false);
    Env env({on, off});
    const int n = env.captureNew();
    StateWrites writes(env.data);
    env.uploader->upload(env.name(n), false);
    ASSERT_TRUE(env.idle());
    // The transfer ends before the delayed save is due, so the save for its outcome also takes the
    // skipped record of the server that is off. Two separate writes would give 2 here.
    EXPECT_EQ(writes.take(), 1);
    EXPECT_EQ(env.recordOnDisk(n, on)->state, Upload::State::done);
    EXPECT_EQ(env.recordOnDisk(n, off)->state, Upload::State::skipped);
}

// Whoever learns that a shot is on a server (a paste, the toast) learns it only once the done
// record is in state.json, also when it asks while that record still waits for its save.
TEST(Uploader, NobodyHearsOfADoneRecordBeforeItIsOnDisk)
{
    const Server a = makeServer("A");
    const Server b = makeServer("B");
    Env env({a, b});
    const int n = env.captureNew();
    // Reads state.json itself, not the store, since the store shows a done record before it has
    // been saved.
    auto onDisk = [&](const Server& server) {
        const std::optional<Upload> record = env.recordOnDisk(n, server);
        return record && record->state == Upload::State::done;
    };

    // A paste that asks the moment the record says done in memory.
    QFuture<bool> paste;
    bool asked = false;
    // Starts empty so that a callback that did not run can be told from one that saw no record on
    // disk. The checks against true fail in both cases.
    std::optional<bool> pasteSawDisk;
    // Both connections end with this object. It is destroyed before env, so signals sent while env
    // is torn down can't reach lambdas whose variables are gone.
    QObject context;
    QObject::connect(env.shots.get(), &ShotStore::shotsChanged, &context, [&] {
        const std::optional<Upload> now = env.record(n, a);
        if (asked || !now || now->state != Upload::State::done)
            return;
        // Set before the call below, so that a change signal sent from within it or after it can't
        // ask a second time.
        asked = true;
        paste = env.uploader->ensureUploaded(env.name(n), a, Uploader::Send::ifMissing);
        // The disk is looked at inside the continuation, at the moment the answer is delivered. A
        // check after the idle wait would pass even if the answer had come too early.
        paste.then([&](bool ok) { pasteSawDisk = ok && onDisk(a); });
    });
    std::optional<bool> toastSawDisk;
    QObject::connect(env.uploader.get(), &Uploader::announced, &context,
                     [&] { toastSawDisk = onDisk(a) && onDisk(b); });

    env.uploader->upload(env.name(n), false);
    ASSERT_TRUE(env.idle());
    ASSERT_TRUE(asked);
    ASSERT_TRUE(waitUntil([&] { return paste.isFinished(); }));
    EXPECT_TRUE(paste.result());
    EXPECT_EQ(pasteSawDisk, true);
    EXPECT_EQ(toastSawDisk, true);
    // One put for each server. The paste asked while A's record waited for its save, and it must
    // wait for that save rather than send the shot again.
    EXPECT_EQ(env.transport->putCount(), 2);
}

// --- fill-ups -------------------------------------------------------------------------------

TEST(Uploader, FillServerSendsTodaysMissingShotsOnly)
{
    const Server a = makeServer("A");
    Env env({a});
    // One day back in milliseconds: 24 × 60 × 60 × 1000 = 86,400,000. The shot taken now is dated
    // yesterday and has no record, so its date is the one thing that keeps it out of the fill-up.
    env.clock.jumpWall(-86'400'000);
    const int yesterday = env.captureNew(0);
    env.clock.setWall(QDateTime::currentDateTimeUtc());
    const int done = env.captureNew(1);
    const ShotStore::Handled third = env.capture(TestImages::solid(QSize(320, 200), Qt::red));
    ASSERT_GT(yesterday, 0);
    ASSERT_GT(done, 0);
    ASSERT_EQ(third.kind, ShotStore::Handled::Kind::saved);
    env.shots->setUpload(env.name(done), a.id, Upload{Upload::State::done, QStringLiteral("/p"), std::nullopt, QDateTime()});
    // A failed record counts as missing, unlike the done one above, so this is the one shot of
    // today that still has to be sent.
    env.shots->setUpload(env.name(third.n), a.id, Upload{Upload::State::failed, QStringLiteral("/p"), QStringLiteral("x"), {}});

    // Both failures are used up by the first fill-up, so the second one finds an empty script and
    // succeeds. The toast counts shots and not attempts, hence one failure for two puts.
    env.transport->script("A", {Failure{QStringLiteral("x"), false}, Failure{QStringLiteral("x"), false}});
    env.uploader->fillServer(a);
    ASSERT_TRUE(env.idle());
    ASSERT_EQ(env.transport->putCount(), 2); // two attempts of the third shot, nothing else
    EXPECT_EQ(env.transport->puts()[0].name, env.shot(third.n).name);
    EXPECT_EQ(env.toast(), QStringLiteral("补传到 A：✅ 0 张 ❌ 1 张"));

    env.uploader->fillServer(a);
    ASSERT_TRUE(env.idle());
    EXPECT_EQ(env.toast(), QStringLiteral("补传到 A：✅ 1 张"));
    env.uploader->fillServer(a);
    // With nothing left to send the toast is there as soon as the call returns, so this step needs
    // no wait. The puts stay at 2 + 1 = 3.
    EXPECT_EQ(env.toast(), QStringLiteral("今天的截图都已经在 A 上了"));
    EXPECT_EQ(env.transport->putCount(), 3);
}

// Today is the day of the uploader's clock, in local time: just after midnight a fill-up sends
// the new day's shots only; with the clock set back before midnight, the old day's.
TEST(Uploader, FillServerTellsTodayByItsClockAcrossMidnight)
{
    const Server a = makeServer("A");
    Env env({a});
    env.clock.setWall(QDateTime(QDate(2025, 3, 1), QTime(23, 59, 50)).toUTC());
    const ShotStore::Handled late = env.capture(TestImages::uiLike(QSize(320, 200), 0));
    // Fifteen seconds later by the clock, but already the next local day. A rule based on the
    // shot's age, or on the UTC date in most time zones, would take both shots.
    env.clock.advanceTo(QDateTime(QDate(2025, 3, 2), QTime(0, 0, 5)).toUTC());
    const ShotStore::Handled early = env.capture(TestImages::uiLike(QSize(320, 200), 1));
    ASSERT_EQ(late.kind, ShotStore::Handled::Kind::saved);
    ASSERT_EQ(early.kind, ShotStore::Handled::Kind::saved);

    env.uploader->fillServer(a);
    ASSERT_TRUE(env.idle());
    ASSERT_EQ(env.transport->putCount(), 1);
    EXPECT_EQ(env.transport->puts()[0].name, early.name);
    EXPECT_EQ(env.toast(), QStringLiteral("补传到 A：✅ 1 张"));

    // Back on 1 March, the late shot belongs to today again. It still has no record, because the
    // first fill-up passed it over, so it is the one that goes out now.
    env.clock.setWall(QDateTime(QDate(2025, 3, 1), QTime(23, 59, 55)).toUTC());
    env.uploader->fillServer(a);
    ASSERT_TRUE(env.idle());
    ASSERT_EQ(env.transport->putCount(), 2);
    EXPECT_EQ(env.transport->puts()[1].name, late.name);
    // The records carry the clock's time, not the machine's.
    ASSERT_TRUE(env.shots->shotNamed(late.name));
    // A shot's records are keyed by the text form of the server's id, not by its name.
    const auto record = env.shots->shotNamed(late.name)->uploads.value(a.idText());
    EXPECT_EQ(record.state, Upload::State::done);
    // The times are compared exactly, which works because the clock stands where setWall put it
    // while the transfer runs.
    EXPECT_EQ(record.at, std::optional<QDateTime>(env.clock.now()));
}

TEST(Uploader, FillMissingReachesDisabledServersWithTheKeyOnly)
{
    const Server a = makeServer("A");
    // Off but with the key in place, so a capture would skip it. A fill-up of one shot reaches it
    // all the same, since here the user's switch is not what decides.
    const Server off = makeServer("Off", false, true);
    // The opposite case: switched on, but without the key no transfer can reach it. It gets no
    // record and is not counted as missing either, so the last toast can still say that every
    // server has the shot.
    const Server noKey = makeServer("NoKey", true, false);
    Env env({a, off, noKey});
    const int n = env.captureNew();
    env.shots->setUpload(env.name(n), a.id, Upload{Upload::State::done, QStringLiteral("/p"), std::nullopt, QDateTime()});
    env.transport->script("Off", {Failure{QStringLiteral("x"), false}, Failure{QStringLiteral("x"), false}});
    env.uploader->fillMissing(env.name(n));
    ASSERT_TRUE(env.idle());
    // Both attempts fail and no server succeeds, so the line has no ✅ part. The space before ❌
    // stays, as in the table of texts.
    EXPECT_EQ(env.toast(), QStringLiteral("截图%1 补传： ❌ Off").arg(n));
    env.uploader->fillMissing(env.name(n));
    ASSERT_TRUE(env.idle());
    EXPECT_EQ(env.toast(), QStringLiteral("截图%1 补传：✅ Off").arg(n));
    env.uploader->fillMissing(env.name(n));
    EXPECT_EQ(env.toast(), QStringLiteral("截图%1 已经在每台服务器上了").arg(n));
    // A had a done record from the start, so all three puts, two failed and one good, went to Off.
    for (const auto& put : env.transport->puts())
        EXPECT_EQ(put.server, QStringLiteral("Off"));
    EXPECT_FALSE(env.record(n, noKey));
}

// --- remote clean-up ------------------------------------------------------------------------

TEST(Uploader, PurgeAndRemoveReachOnlyServersWithTheKey)
{
    const Server a = makeServer("A");
    const Server off = makeServer("Off", false, true);
    const Server noKey = makeServer("NoKey", true, false);
    Env env({a, off, noKey});
    // Only A reports a result. The log has a line with its 3 files and 4096 bytes, and none for
    // Off, although Off was asked as well.
    env.transport->scriptPurge("A", UploaderTransport::Purged{3, 4096});
    TestEnv::markLog();
    env.uploader->purgeRemote({a, off, noKey}, 24, 200000000);
    env.uploader->removeRemote(QStringLiteral("20250301-160509-7.png"), {a, off, noKey});
    ASSERT_TRUE(env.idle());
    QStringList events = env.transport->events();
    // The order in which the servers are reached is not part of the rule, so the events are sorted
    // before the comparison. Both limits have to arrive at the transport unchanged.
    events.sort();
    EXPECT_EQ(events, (QStringList{"purge A 24 200000000", "purge Off 24 200000000", "remove A 20250301-160509-7.png",
                                   "remove Off 20250301-160509-7.png"}));
    const QString log = TestEnv::logSinceMark();
    EXPECT_EQ(log.count(QStringLiteral("A 远程清理后 3 个 4096 字节")), 1) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Off 远程清理后")));
    // Remote clean-up works in the background and shows in the log alone, so it must not replace a
    // toast about a shot.
    EXPECT_EQ(env.toast(), QString());
}
