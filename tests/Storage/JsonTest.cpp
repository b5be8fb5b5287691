#include "Storage/Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

QJsonValue parsed(const char* json)
{
    // Wrap so that scalars parse as a document.
    return QJsonDocument::fromJson(QByteArray("[") + json + "]").array().at(0);
}

} // namespace

TEST(JsonTest, DatesParseOnlyInTheInternetForm)
{
    struct Case {
        const char* text;
        const char* utc; // nullptr: rejected
    };
    const Case cases[] = {
        {"2025-03-01T08:05:09Z", "2025-03-01T08:05:09Z"},
        {"2025-03-01t08:05:09z", nullptr},
        {"2025-03-01t08:05:09Z", nullptr},
        {"2025-03-01T08:05:09z", nullptr},
        {"2025-03-01T16:05:09+08:00", "2025-03-01T08:05:09Z"},
        {"2025-03-01T00:05:09-01:30", "2025-03-01T01:35:09Z"},
        {"2025-03-01T08:05:09.999Z", nullptr}, // whole seconds only
        {"2025-03-01T08:05:09.0Z", nullptr},
        {"2025-03-01T16:05:09.5+08:00", nullptr},
        {"2024-02-29T23:59:59Z", "2024-02-29T23:59:59Z"},
        // Years 1 to 9999 once the offset is applied: outside them the date would be written
        // back in a form that no longer reads.
        {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
        {"0001-01-01T00:59:59+01:00", nullptr},
        {"0000-12-31T23:30:00-01:00", nullptr},
        {"9999-12-31T23:59:59Z", "9999-12-31T23:59:59Z"},
        {"9999-12-31T22:59:59-01:00", "9999-12-31T23:59:59Z"},
        {"9999-12-31T23:59:59-01:00", nullptr},
        {"9999-12-31T23:59:00-00:01", nullptr},
        {"2025-03-01", nullptr},
        {"2025-03-01T08:05:09", nullptr},
        {"2025-03-01 08:05:09Z", nullptr},
        {"2025-03-01T08:05Z", nullptr},
        {"2025-3-1T08:05:09Z", nullptr},
        {"2025-02-29T08:05:09Z", nullptr},
        {"2025-13-01T08:05:09Z", nullptr},
        {"2025-03-01T24:00:00Z", nullptr},
        {"2025-03-01T08:60:00Z", nullptr},
        {"2025-03-01T08:05:09+24:00", nullptr},
        {"2025-03-01T08:05:09+0800", nullptr},
        {"2025-03-01T08:05:09.Z", nullptr},
        {"2025-03-01T08:05:09Z\n", nullptr},
        {" 2025-03-01T08:05:09Z", nullptr},
        {"２０２５-03-01T08:05:09Z", nullptr},
        {"1740816309", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const auto date = Json::parseDate(QString::fromUtf8(c.text));
        if (c.utc == nullptr) {
            EXPECT_FALSE(date) << c.text;
        } else {
            ASSERT_TRUE(date) << c.text;
            EXPECT_EQ(Json::formatDate(*date), QString::fromLatin1(c.utc)) << c.text;
            EXPECT_EQ(date->timeSpec(), Qt::UTC);
            // What reads fine writes back in a form that reads as the same moment.
            EXPECT_EQ(Json::parseDate(Json::formatDate(*date)), date) << c.text;
        }
    }
}

// Found by fuzzing: an offset that moves a date out of years 1 to 9999 was written back in a
// form that did not read again, and the next read dropped the record holding it.
TEST(JsonTest, DatesReadOnlyWhenTheirUtcFormReadsBack)
{
    const char* refused[] = {"9999-12-31T23:59:59-01:00", "0001-01-01T00:00:00+01:00", "0001-01-01T00:59:59+01:00"};
    for (const char* text : refused)
        EXPECT_FALSE(Json::parseDate(QString::fromLatin1(text))) << text;
    const char* kept[] = {"9999-12-31T23:59:59Z", "9999-12-31T23:59:59+01:00", "0001-01-01T00:00:00Z",
                          "0001-01-01T00:00:00-01:00"};
    for (const char* text : kept) {
        const auto date = Json::parseDate(QString::fromLatin1(text));
        ASSERT_TRUE(date) << text;
        EXPECT_EQ(Json::parseDate(Json::formatDate(*date)), date) << text;
    }
}

TEST(JsonTest, DatesAreWrittenInUtcWholeSeconds)
{
    const QDateTime local(QDate(2025, 3, 1), QTime(16, 5, 9, 870), QTimeZone(8 * 3600));
    EXPECT_EQ(Json::formatDate(local), QStringLiteral("2025-03-01T08:05:09Z"));
    // A date read back equals the written one to the second, without its fraction.
    const QDateTime now = QDateTime::currentDateTime();
    const auto back = Json::parseDate(Json::formatDate(now));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->toSecsSinceEpoch(), now.toSecsSinceEpoch());
    EXPECT_EQ(back->time().msec(), 0);
}

TEST(JsonTest, UuidsAreCheckedAndWrittenUpperCase)
{
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"3F2504E0-4F89-11D3-9A0C-0305E82C3301", true},
        {"3f2504e0-4f89-11d3-9a0c-0305e82c3301", true},
        {"00000000-0000-0000-0000-000000000000", true},
        {"{3F2504E0-4F89-11D3-9A0C-0305E82C3301}", false},
        {"3F2504E04F8911D39A0C0305E82C3301", false},
        {"3F2504E0-4F89-11D3-9A0C-0305E82C330", false},
        {"3F2504E0-4F89-11D3-9A0C-0305E82C3301 ", false},
        {"3F2504E0-4F89-11D3-9A0C-0305E82C330G", false},
        {"3F2504E0-4F8911D3-9A0C-0305E82C3301-", false},
        {"abc", false},
        {"", false},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromLatin1(c.text);
        EXPECT_EQ(Json::isUuid(text), c.valid) << c.text;
        const auto id = Json::parseUuid(text);
        EXPECT_EQ(id.has_value(), c.valid) << c.text;
        if (id) {
            EXPECT_EQ(Json::uuidText(*id), text.toUpper());
        }
    }
}

TEST(JsonTest, ConvertersTakeOnlyTheRightType)
{
    EXPECT_EQ(Json::toInt(parsed("300")), 300);
    EXPECT_EQ(Json::toInt(parsed("-3")), -3);
    EXPECT_EQ(Json::toInt(parsed("1e3")), 1000);
    EXPECT_FALSE(Json::toInt(parsed("300.5")));
    EXPECT_FALSE(Json::toInt(parsed("\"300\"")));
    EXPECT_FALSE(Json::toInt(parsed("null")));
    EXPECT_FALSE(Json::toInt(parsed("true")));
    EXPECT_FALSE(Json::toInt(parsed("3000000000")));
    EXPECT_EQ(Json::toInt64(parsed("3000000000")), 3000000000LL);
    EXPECT_FALSE(Json::toInt64(parsed("1e30")));
    EXPECT_FALSE(Json::toInt64(QJsonValue(QJsonValue::Undefined)));
    EXPECT_EQ(Json::toDouble(parsed("0.25")), 0.25);
    EXPECT_EQ(Json::toBool(parsed("false")), false);
    EXPECT_FALSE(Json::toBool(parsed("0")));
    EXPECT_FALSE(Json::toString(parsed("7")));
    EXPECT_EQ(Json::toStringList(parsed("[]")), QStringList());
    EXPECT_FALSE(Json::toStringList(parsed("[\"a\", 7]")));
    EXPECT_FALSE(Json::toDoubleList(parsed("[0.5, \"x\"]")));
    EXPECT_EQ(Json::toDoubleList(parsed("[0.5, 1]")), (QList<double>{0.5, 1.0}));
}

TEST(JsonTest, EncodingSortsKeysAtEveryLevelAndDecodingWantsAnObject)
{
    const QJsonObject object{{"b", 1}, {"a", QJsonObject{{"z", true}, {"m", QJsonArray{}}}}, {"C", "x"}};
    const QByteArray text = Json::encode(object);
    EXPECT_LT(text.indexOf("\"C\""), text.indexOf("\"a\""));
    EXPECT_LT(text.indexOf("\"a\""), text.indexOf("\"b\""));
    EXPECT_LT(text.indexOf("\"m\""), text.indexOf("\"z\""));
    EXPECT_TRUE(text.contains('\n'));
    EXPECT_EQ(Json::decodeObject(text), object);

    QString error;
    EXPECT_FALSE(Json::decodeObject("[1]", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(Json::decodeObject("{\"a\":", &error));
    EXPECT_FALSE(Json::decodeObject("", &error));
}

TEST(JsonTest, NumberArraysStayOnOneLineAndEverythingReadsBack)
{
    const QJsonObject shot{
        {QStringLiteral("fp"), QJsonArray{0.5, 1, 0.9372549019607843}},
        {QStringLiteral("name"), QStringLiteral("a\"b\\c\n\t\x01截图😀")},
        {QStringLiteral("numbers"), QJsonArray{0.1, 1e-7, -3, 1e300, 4294967296.0, true}},
        {QStringLiteral("uploads"), QJsonObject{{QStringLiteral("K"), QJsonObject{{QStringLiteral("state"), QStringLiteral("done")}}}}},
        {QStringLiteral("tags"), QJsonArray{QStringLiteral("x"), 2}},
        {QStringLiteral("empty"), QJsonArray{}},
        {QStringLiteral("none"), QJsonObject{}},
        {QStringLiteral("w"), 2560},
    };
    const QJsonObject root{{QStringLiteral("shots"), QJsonArray{shot}}, {QStringLiteral("version"), 1}};
    const QByteArray text = Json::encode(root);

    EXPECT_TRUE(text.contains("\"fp\": [0.5,1,0.9372549019607843]")) << text.constData();
    EXPECT_TRUE(text.contains("\"w\": 2560")) << text.constData();
    EXPECT_TRUE(text.contains("\"empty\": []"));
    EXPECT_TRUE(text.contains("\"none\": {}"));
    EXPECT_TRUE(text.contains("\"tags\": [\n"));
    EXPECT_LT(text.indexOf("\"shots\""), text.indexOf("\"version\""));
    EXPECT_TRUE(text.endsWith("}\n"));
    const auto back = Json::decodeObject(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, root);
}
