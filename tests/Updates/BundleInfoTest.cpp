// The configure step's bundle.json: the values it takes from the CMake cache are checked by one
// CMake function (cmake/BundleInfo.cmake), run here under `cmake -P` as the build runs it, and
// the program reads them back from the file.
#include "Platform/AppInfo.h"
#include "WebService/ServiceConfig.h"
#include "Updates/UpdateSigningKey.h"
#include "fixtures/ServiceTestKit.h"

#include <gtest/gtest.h>

using namespace ServiceTestKit;

namespace {

// Each test gets its own temporary folder and key kit, so a bundle.json or a key from one test
// cannot reach another.
class BundleInfo : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp makes the framework skip the test body, so the tests can use
        // the folder and the key without checking them again.
        ASSERT_TRUE(tmp.isValid());
        ASSERT_TRUE(kit.isValid());
        key = kit.printedPublicKey();
        // 32 bytes in base64 are ten full groups (40 characters), then three characters and one
        // "=": 44. The refusal table cuts the key at fixed positions (42, 43) and relies on this
        // length.
        ASSERT_EQ(key.size(), 44);
    }

    QTemporaryDir tmp;
    UpdateBundleKit kit;
    QByteArray key;
};

TEST_F(BundleInfo, APrintedKeyAndAServiceAddressReachTheProgram)
{
    const QString dir = tmp.filePath(QStringLiteral("Yendar"));
    QString output;
    ASSERT_TRUE(UpdateBundleKit::writeBundleInfo(dir + QStringLiteral("/bundle.json"), 57, QStringLiteral("1.4.2"),
                                                 QStringLiteral("http://127.0.0.1:8080/svc/"), key, &output))
        << output.toStdString();
    // The values go through the file on disk, so this covers what the CMake function writes and
    // how the program reads it, not each side alone.
    const QJsonObject bundle = AppInfo::readBundle(dir);
    EXPECT_TRUE(AppInfo::runsAsBundleFrom(bundle));
    EXPECT_EQ(AppInfo::buildNumberFrom(AppInfo::buildFrom(bundle)), 57);
    EXPECT_EQ(AppInfo::versionFrom(bundle), QStringLiteral("1.4.2"));
    EXPECT_EQ(ServiceConfig::serviceAddressFrom(bundle), QStringLiteral("http://127.0.0.1:8080/svc/"));
    EXPECT_EQ(ServiceConfig::updatePublicKeyFrom(bundle), key);
    // Equal text alone would not show that the program can use the key, so it is decoded as well.
    EXPECT_TRUE(UpdateSigningKey::fromBase64(ServiceConfig::updatePublicKeyFrom(bundle)).has_value());

    // Without a key the build installs nothing.
    ASSERT_TRUE(UpdateBundleKit::writeBundleInfo(dir + QStringLiteral("/bundle.json"), 57, QStringLiteral("1.4.2"),
                                                 QString::fromLatin1(ServiceConfig::placeholderAddress), {}, &output))
        << output.toStdString();
    // The second write went to the same path, so the key of the first one must be gone from what
    // is read now.
    EXPECT_EQ(ServiceConfig::updatePublicKeyFrom(AppInfo::readBundle(dir)), QByteArray());
}

TEST_F(BundleInfo, TheConfigureStepRefusesWhatIsNoKeyOrNoServiceAddress)
{
    // `complaint` is the name of the CMake variable that the output must mention, which shows that
    // the row was refused for its own reason and not for some other input.
    struct Case {
        const char* name;
        QByteArray key;
        QString url;
        qint64 build;
        const char* complaint;
    };
    const QString url = QStringLiteral("https://updates.example/yendar/");
    // Each row spoils one input and keeps the others valid. Several bad keys keep the length of
    // 44, so a length check alone would pass them: 43 + "A" lacks the padding, and the private
    // key's 21 characters + 23 make 44. In left(42) + "B=", 42 characters hold 252 bits, so the
    // next one gives 4 bits to the last byte and its low 2 must be zero; "B" is 000001.
    const QList<Case> cases = {
        {"a character short", key.mid(1), url, 57, "YENDAR_UPDATE_PUBLIC_KEY"},
        {"a character more", "A" + key, url, 57, "YENDAR_UPDATE_PUBLIC_KEY"},
        {"no padding", key.left(43) + "A", url, 57, "YENDAR_UPDATE_PUBLIC_KEY"},
        {"base64url", "-" + key.mid(1), url, 57, "YENDAR_UPDATE_PUBLIC_KEY"},
        {"bits past the 32 bytes", key.left(42) + "B=", url, 57, "YENDAR_UPDATE_PUBLIC_KEY"},
        {"a private key's line", "MC4CAQAwBQYDK2VwBCIEI" + key.left(23), url, 57, "YENDAR_UPDATE_PUBLIC_KEY"},
        {"ftp", key, QStringLiteral("ftp://updates.example/"), 57, "YENDAR_SERVICE_URL"},
        {"a quote", key, QStringLiteral("https://updates.example/\"x"), 57, "YENDAR_SERVICE_URL"},
        {"a blank", key, QStringLiteral("https://updates example/"), 57, "YENDAR_SERVICE_URL"},
        {"no host", key, QStringLiteral("https:///x"), 57, "YENDAR_SERVICE_URL"},
        {"a negative build", key, url, -1, "YENDAR_BUILD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share this path, so a file written by one row can fail the later rows too; look
        // at the first failing row.
        const QString path = tmp.filePath(QStringLiteral("refused/bundle.json"));
        QString output;
        EXPECT_FALSE(UpdateBundleKit::writeBundleInfo(path, c.build, QStringLiteral("1.4.2"), c.url, c.key, &output));
        EXPECT_TRUE(output.contains(QLatin1String(c.complaint))) << output.toStdString();
        EXPECT_FALSE(QFileInfo::exists(path));
    }
}

TEST(BundleInfoOfThisBuild, TheBuiltBundleCarriesTheConfiguredValues)
{
    const QJsonObject bundle = AppInfo::readBundle(QStringLiteral(YENDAR_BINARY_DIR "/Yendar"));
    ASSERT_TRUE(AppInfo::runsAsBundleFrom(bundle));
    // toString() gives an empty string for a missing or non-text value, so the type is checked
    // first. The key may be empty here, as in a build configured without one.
    ASSERT_TRUE(bundle.value(QLatin1String("updateKey")).isString());
    ASSERT_TRUE(bundle.value(QLatin1String("service")).isString());
    // The reader replaces an unusable address by the placeholder, so equality shows that the
    // configured address was accepted as it stands.
    EXPECT_EQ(ServiceConfig::serviceAddressFrom(bundle), bundle.value(QLatin1String("service")).toString());
}

TEST(BundleInfoOfThisBuild, AnAddressThatIsNoWebAddressFallsBackToThePlaceholder)
{
    // Among these are a scheme that is not for the web, a web scheme with no host, and text with
    // no scheme.
    for (const char* text : {"", "file:///etc/passwd", "https://", "not an address"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ServiceConfig::serviceAddressFrom(QJsonObject{{QStringLiteral("service"), QString::fromLatin1(text)}}),
                  QString::fromLatin1(ServiceConfig::placeholderAddress));
    }
    // A bundle of someone else's program carries no key of ours.
    EXPECT_EQ(ServiceConfig::updatePublicKeyFrom(QJsonObject{{QStringLiteral("identifier"), QStringLiteral("org.other")},
                                                             {QStringLiteral("updateKey"), QStringLiteral("x")}}),
              QByteArray());
}

} // namespace
