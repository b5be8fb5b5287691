// The records of the web service's two replies.
#include "Feedback/FeedbackReply.h"
#include "Updates/UpdateInfo.h"
#include "fixtures/ServiceTestKit.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// Besides the known keys the answer holds an unknown "extra", which must be skipped and not fail
// the decoding.
TEST(UpdateInfo, AFullAnswerDecodesEveryField)
{
    const auto info = UpdateInfo::fromJson(R"({"available":true,"version":"1.5.0","build":58,"date":"2025-03-01",
        "notes":["快","稳"],"url":"https://x.example/Yendar.zip","sha256":"AB12","size":123456,
        "minimumSystem":"5.10","extra":{"ignored":true}})");
    // Stops the test here when decoding fails, because the lines below dereference the optional.
    ASSERT_TRUE(info.has_value());
    EXPECT_TRUE(info->available);
    EXPECT_EQ(info->version, QStringLiteral("1.5.0"));
    EXPECT_EQ(info->build, 58);
    EXPECT_EQ(info->date, QStringLiteral("2025-03-01"));
    EXPECT_EQ(info->notes, (QStringList{QStringLiteral("快"), QStringLiteral("稳")}));
    EXPECT_EQ(info->url, QStringLiteral("https://x.example/Yendar.zip"));
    // The digest is kept as sent: "AB12" passes, so decoding checks neither its length nor its
    // letter case.
    EXPECT_EQ(info->sha256, QStringLiteral("AB12"));
    EXPECT_EQ(info->size, 123456);
    EXPECT_EQ(info->minimumSystem, QStringLiteral("5.10"));
}

TEST(UpdateInfo, DecodingNeedsAvailableAndRefusesAnyMistypedKey)
{
    // Each pair is a JSON text and whether it decodes. A null counts as a missing key, which is
    // fine for version or url but not for available. 58.5 is refused, not cut to 58, and a single
    // number among the notes refuses the whole answer.
    const QList<std::pair<const char*, bool>> cases = {
        {R"({"available":false})", true},
        {R"({"available":true,"version":null,"build":null,"notes":null,"url":null})", true},
        {R"({})", false},
        {R"({"available":"yes"})", false},
        {R"({"available":null})", false},
        {R"({"available":true,"build":"58"})", false},
        {R"({"available":true,"build":58.5})", false},
        {R"({"available":true,"version":1.5})", false},
        {R"({"available":true,"notes":"one"})", false},
        {R"({"available":true,"notes":["one",2]})", false},
        {R"({"available":true,"size":"big"})", false},
        {R"({"available":true,"minimumSystem":13})", false},
        {R"([{"available":true}])", false},
        {"", false},
    };
    for (const auto& [json, decodes] : cases) {
        SCOPED_TRACE(json);
        EXPECT_EQ(UpdateInfo::fromJson(QByteArray(json)).has_value(), decodes);
    }
}

TEST(UpdateInfo, EncodingWritesAvailableAlwaysAndOtherKeysOnlyWithAValue)
{
    UpdateInfo info;
    // available is written even when false, because fromJson refuses an object without it.
    EXPECT_EQ(QJsonDocument(info.toObject()).toJson(QJsonDocument::Compact), QByteArray(R"({"available":false})"));
    info.available = true;
    info.build = 58;
    info.notes = QStringList{QStringLiteral("a")};
    const QJsonObject object = info.toObject();
    // QJsonObject returns its keys sorted, so the expected list is alphabetical and does not
    // follow the order of assignment.
    EXPECT_EQ(object.keys(), (QStringList{QStringLiteral("available"), QStringLiteral("build"), QStringLiteral("notes")}));
    EXPECT_EQ(UpdateInfo::fromObject(object), info);
    UpdateInfo other = info;
    // size was still at its default in both records, so this one change must be enough to make
    // them differ.
    other.size = 1;
    EXPECT_NE(other, info);
}

TEST(FeedbackReply, BothKeysAreOptionalButTyped)
{
    // Unlike UpdateInfo, an empty object is a valid reply here, and a null key reads the same as a
    // missing one.
    EXPECT_EQ(FeedbackReply::fromJson("{}"), FeedbackReply{});
    EXPECT_EQ(FeedbackReply::fromJson(R"({"ok":null,"id":null})"), FeedbackReply{});
    EXPECT_EQ(FeedbackReply::fromJson(R"({"ok":true,"id":4711})"), (FeedbackReply{true, 4711}));
    EXPECT_FALSE(FeedbackReply::fromJson(R"({"ok":"true"})").has_value());
    EXPECT_FALSE(FeedbackReply::fromJson(R"({"id":"7"})").has_value());
    EXPECT_FALSE(FeedbackReply::fromJson("[]").has_value());
}

} // namespace
