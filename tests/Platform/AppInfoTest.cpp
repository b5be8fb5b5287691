/*
 * Checks how AppInfo derives version, build number and bundle status from a bundle.json, and how
 * it recognises a start by the agent. The parsing functions are fed JSON objects and strings
 * directly, while the functions without arguments answer for the running executable. To see those
 * inside a bundle, the last test copies this test program next to a manifest and starts the copy,
 * which runs ReportForCopy and prints one line for the parent to compare.
 */
#include "Platform/AppInfo.h"

#include "Storage/Json.h"
#include "Storage/StorageTestUtil.h"
#include "fixtures/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>

using namespace StorageTestUtil;

namespace {

// Text that does not parse becomes an empty object, so a typo in a case would silently test a
// bundle with no fields.
QJsonObject object(const char* json)
{
    return Json::decodeObject(json).value_or(QJsonObject());
}

} // namespace

TEST(AppInfoTest, NotificationNames)
{
    EXPECT_EQ(AppInfo::showMainWindowNotification(), QStringLiteral("com.yendar.app.show-main-window"));
    EXPECT_EQ(AppInfo::handoffNotification(), QStringLiteral("com.yendar.app.handoff"));
}

TEST(AppInfoTest, BuildNumber)
{
    struct Case {
        const char* build;
        qint64 number;
    };
    // Accepted are an optional single sign and ASCII digits that fit 64 bits; everything else
    // gives 0. 9223372036854775807 is the largest value, and one more gives 0 rather than wrapping
    // or stopping at the limit. Spaces are not trimmed.
    const Case cases[] = {
        {"42", 42},
        {"+7", 7},
        {"-3", -3},
        {"007", 7},
        {"9223372036854775807", LLONG_MAX},
        {"-9223372036854775808", LLONG_MIN},
        {"9223372036854775808", 0},
        {"12345678901234567890", 0},
        {"1.2", 0},
        {"42 ", 0},
        {" 42", 0},
        {"", 0},
        {"+", 0},
        {"-", 0},
        {"+-1", 0},
        {"0x10", 0},
        {"٤٢", 0}, // digits, but not ASCII ones
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppInfo::buildNumberFrom(QString::fromUtf8(c.build)), c.number) << c.build;
}

TEST(AppInfoTest, BundleFields)
{
    struct Case {
        const char* json;
        const char* version;
        const char* build;
        bool runsAsBundle;
    };
    // Each field is read on its own: version "2" is used even though the identifier is null. A
    // field of the wrong type counts as absent, so the number 42 gives build "0". The identifier
    // must match exactly, including case and spaces.
    const Case cases[] = {
        {R"({"identifier": "com.yendar.app", "version": "1.2.3", "build": "42"})", "1.2.3", "42", true},
        {R"({"identifier": "com.yendar.app", "version": 1.2, "build": 42})", "0.1.0-dev", "0", true},
        {R"({"identifier": "com.yendar.app.dev"})", "0.1.0-dev", "0", false},
        {R"({"identifier": "Com.Yendar.App"})", "0.1.0-dev", "0", false},
        {R"({"identifier": " com.yendar.app"})", "0.1.0-dev", "0", false},
        {R"({"identifier": null, "version": "2"})", "2", "0", false},
        {R"({})", "0.1.0-dev", "0", false},
    };
    for (const Case& c : cases) {
        const QJsonObject bundle = object(c.json);
        EXPECT_EQ(AppInfo::versionFrom(bundle), QString::fromLatin1(c.version)) << c.json;
        EXPECT_EQ(AppInfo::buildFrom(bundle), QString::fromLatin1(c.build)) << c.json;
        EXPECT_EQ(AppInfo::runsAsBundleFrom(bundle), c.runsAsBundle) << c.json;
    }
}

TEST(AppInfoTest, ReadBundleToleratesMissingAndBrokenFiles)
{
    QTemporaryDir tmp;
    // The folder exists but holds no bundle.json.
    EXPECT_EQ(AppInfo::readBundle(tmp.path()), QJsonObject());
    EXPECT_EQ(AppInfo::readBundle(QString()), QJsonObject());
    ASSERT_TRUE(writeFile(tmp.path() + "/bundle.json", "{ broken"));
    EXPECT_EQ(AppInfo::readBundle(tmp.path()), QJsonObject());
    // Valid JSON, but with an array at the root: only an object counts as a bundle.
    ASSERT_TRUE(writeFile(tmp.path() + "/bundle.json", "[\"com.yendar.app\"]"));
    EXPECT_EQ(AppInfo::readBundle(tmp.path()), QJsonObject());
}

TEST(AppInfoTest, TheBuildWritesItsOwnBundle)
{
    // Relies on the build having put a Yendar folder with its bundle.json beside the test
    // binaries, filled from the same values as the two macros.
    const QJsonObject bundle = AppInfo::readBundle(TestEnv::binaryDir() + "/Yendar");
    EXPECT_TRUE(AppInfo::runsAsBundleFrom(bundle));
    EXPECT_EQ(AppInfo::versionFrom(bundle), QStringLiteral(YENDAR_VERSION));
    EXPECT_EQ(AppInfo::buildFrom(bundle), QStringLiteral(YENDAR_BUILD));
    // toLongLong() also answers 0 for text that is no number, so the two sides agree for a build
    // without a numeric value.
    EXPECT_EQ(AppInfo::buildNumberFrom(AppInfo::buildFrom(bundle)), QByteArray(YENDAR_BUILD).toLongLong());
}

TEST(AppInfoTest, AgentFlagOnlyForExactlyOne)
{
    EXPECT_TRUE(AppInfo::isAgentFlagValue("1"));
    for (const char* value : {"true", "01", " 1", "1 ", "", "0"})
        EXPECT_FALSE(AppInfo::isAgentFlagValue(value)) << value;
    EXPECT_FALSE(AppInfo::isAgentFlagValue(nullptr));

    // The environment it is given, not the process's.
    QProcessEnvironment environment;
    EXPECT_FALSE(AppInfo::startedByAgent(environment));
    environment.insert(QStringLiteral("YENDAR_LAUNCHD_AGENT"), QStringLiteral("1"));
    EXPECT_TRUE(AppInfo::startedByAgent(environment));
    // Inserting under the same name replaces the "1".
    environment.insert(QStringLiteral("YENDAR_LAUNCHD_AGENT"), QStringLiteral("true"));
    EXPECT_FALSE(AppInfo::startedByAgent(environment));
}

// The test executable lies outside any bundle.
TEST(AppInfoTest, ABareExecutableDoesNotRunAsBundle)
{
    // Canonical paths on both sides, so a symbolic link in the path to the build folder makes no
    // difference.
    EXPECT_EQ(QDir(AppInfo::executableDirectory()).canonicalPath(), QDir(TestEnv::binaryDir()).canonicalPath());
    EXPECT_FALSE(AppInfo::runsAsBundle());
    EXPECT_EQ(AppInfo::version(), QStringLiteral("0.1.0-dev"));
    EXPECT_EQ(AppInfo::build(), QStringLiteral("0"));
    EXPECT_EQ(AppInfo::buildNumber(), 0);
}

// Run by the next test in a copy of this executable: prints what AppInfo sees there.
TEST(AppInfoTest, ReportForCopy)
{
    // In a normal run the variable is unset and the test skips itself; only the child process
    // started below gets past this.
    if (qgetenv("YENDAR_APPINFO_REPORT") != "1")
        GTEST_SKIP() << "runs only inside AppInfoTest.BundleBesideTheRealExecutable";
    // The APPINFO prefix lets the parent find this line amid the test framework's own output. The
    // build is printed both as written and as a number.
    std::printf("APPINFO %s %s %lld %d\n", qPrintable(AppInfo::version()), qPrintable(AppInfo::build()),
                static_cast<long long>(AppInfo::buildNumber()), AppInfo::runsAsBundle() ? 1 : 0);
}

TEST(AppInfoTest, BundleBesideTheRealExecutable)
{
    QTemporaryDir tmp;
    const QString exe = QCoreApplication::applicationFilePath();
    const QString bundle = tmp.path() + "/Yendar";
    const QString linked = tmp.path() + "/Linked";
    ASSERT_TRUE(QDir().mkpath(bundle));
    ASSERT_TRUE(QDir().mkpath(linked));
    // A real copy in one folder, a symbolic link in the other, with the same manifest beside each:
    // only the way the executable got there differs.
    ASSERT_TRUE(QFile::copy(exe, bundle + "/app"));
    ASSERT_TRUE(QFile::link(exe, linked + "/app"));
    const QByteArray manifest = R"({"identifier": "com.yendar.app", "version": "2.5.0", "build": "+17"})";
    ASSERT_TRUE(writeFile(bundle + "/bundle.json", manifest));
    ASSERT_TRUE(writeFile(linked + "/bundle.json", manifest));

    const auto report = [](const QString& program) {
        QProcess child;
        // The child keeps the full environment, with just the report switch added.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("YENDAR_APPINFO_REPORT", "1");
        child.setProcessEnvironment(env);
        child.start(program, {"--gtest_filter=AppInfoTest.ReportForCopy"});
        child.waitForFinished(30000);
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        const qsizetype at = out.indexOf("APPINFO ");
        // Without the marker the whole output is returned, so a child that failed shows its output
        // in the failed comparison.
        return at < 0 ? out : out.mid(at, out.indexOf('\n', at) - at);
    };
    // The build string keeps its sign, "+17", while the number is 17; the final 1 means it runs as
    // a bundle.
    EXPECT_EQ(report(bundle + "/app"), QStringLiteral("APPINFO 2.5.0 +17 17 1"));
    // A link into a folder with a bundle.json does not make a bundle: the real executable counts.
    EXPECT_EQ(report(linked + "/app"), QStringLiteral("APPINFO 0.1.0-dev 0 0 0"));
}
