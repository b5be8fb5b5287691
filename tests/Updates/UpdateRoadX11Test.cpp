// The release road as a user meets it, with the built program: the maker's key printed by the
// release script goes into bundle.json through the configure step's own CMake function,
// together with the tests' HTTP server as the web service; the release script signs a bundle
// of a higher build; the installed program checks, downloads, verifies, prompts, installs and
// starts again as the new build. A tampered archive, another key and a wrong digest are
// refused.
#include "Platform/AppInfo.h"
#include "Updates/FileSha256.h"
#include "fixtures/ServiceTestKit.h"
#include "fixtures/AdminStandIn.h"
#include "fixtures/DbusDaemon.h"
#include "fixtures/InstalledProgram.h"
#include "fixtures/SshdServer.h"
#include "fixtures/TestEnv.h"
#include "fixtures/X11Tools.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace ServiceTestKit;

namespace {

QString display()
{
    return QString::fromLocal8Bit(qgetenv("DISPLAY"));
}

const QString promptTitle = QStringLiteral("^Yendar 有新版本$");

bool windowOnScreen(const QString& name)
{
    QByteArray out;
    return X11Tools::run(display(), QStringLiteral("xdotool"),
                         {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), name}, &out)
        && !out.trimmed().isEmpty();
}

class UpdateRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        // Other accounts may pass through to what they are given.
        ASSERT_EQ(::chmod(QFile::encodeName(tmp.path()).constData(), 0755), 0);
        ASSERT_TRUE(kit.isValid());
        ASSERT_TRUE(http.start());
        key = kit.printedPublicKey();
        ASSERT_FALSE(key.isEmpty());
    }

    // The web service of one program: <base>/api/update offers build 58 at <base>/Yendar.zip.
    QString service(const QString& name) const { return http.url(QLatin1Char('/') + name + QLatin1Char('/')).toString(); }

    // Build 58 of the program, signed by `signer` for the program of `serviceName`; returns
    // the archive's path and sets its digest.
    QString release(const QString& serviceName, const UpdateBundleKit& signer, QString* sha256)
    {
        const QString folder = tmp.filePath(QStringLiteral("release-") + serviceName);
        QString error;
        EXPECT_TRUE(InstalledProgram::layOut(folder + QStringLiteral("/Yendar"), 58, QStringLiteral("1.5.0"),
                                             service(serviceName), key, &error))
            << error.toStdString();
        const UpdateBundleKit::Release made =
            signer.release(folder + QStringLiteral("/Yendar"), folder + QStringLiteral("/Yendar.zip"));
        EXPECT_TRUE(made.ok) << made.output.toStdString();
        *sha256 = made.sha256;
        return made.zip;
    }

    void offer(const QString& serviceName, const QString& zip, const QString& sha256)
    {
        http.route(QLatin1Char('/') + serviceName + QStringLiteral("/Yendar.zip"), HttpServer::bytes(200, readAll(zip)));
        const QJsonObject answer{{QStringLiteral("available"), true},
                                 {QStringLiteral("version"), QStringLiteral("1.5.0")},
                                 {QStringLiteral("build"), 58},
                                 {QStringLiteral("notes"), QJsonArray{QStringLiteral("更快")}},
                                 {QStringLiteral("url"), service(serviceName) + QStringLiteral("Yendar.zip")},
                                 {QStringLiteral("sha256"), sha256},
                                 {QStringLiteral("size"), QFileInfo(zip).size()}};
        http.route(QLatin1Char('/') + serviceName + QStringLiteral("/api/update"),
                   HttpServer::json(200, QJsonDocument(answer).toJson()));
    }

    // Build 58 signed by the maker and offered by `serviceName`, build 57 installed for it.
    QString offerAndInstall(const QString& serviceName)
    {
        QString sha256;
        offer(serviceName, release(serviceName, kit, &sha256), sha256);
        return install(serviceName);
    }

    // Nothing but the install folder stands in the folder above it.
    static QStringList besideInstall(const QString& bundle)
    {
        return QDir(bundle + QStringLiteral("/..")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    // Build 57 of the program installed for the program of `serviceName`.
    QString install(const QString& serviceName)
    {
        const QString bundle = tmp.filePath(QStringLiteral("inst-") + serviceName + QStringLiteral("/Yendar"));
        QString error;
        EXPECT_TRUE(InstalledProgram::layOut(bundle, 57, QStringLiteral("1.4.2"), service(serviceName), key, &error))
            << error.toStdString();
        return bundle;
    }

    // The check 8 s after start finds build 58, fetches it, verifies it and asks; Return
    // presses "立即更新"; the program quits, and the hand-off swaps and starts build 58.
    void updateThroughThePrompt(InstalledProgram& app)
    {
        ASSERT_TRUE(TestEnv::runEventsUntil([] { return windowOnScreen(promptTitle); }, TestEnv::neverMs))
            << app.log().toStdString() << app.updaterLog().toStdString();
        // The log is written by a thread of its own: the line may reach the file after the window.
        EXPECT_TRUE(TestEnv::runEventsUntil(
            [&] { return app.updaterLog().contains(QStringLiteral("新版本 1.5.0（58）已下载并校验通过")); }, TestEnv::neverMs))
            << app.updaterLog().toStdString();
        // Return, again while the prompt stays: on a busy machine a press that comes as the
        // window is being shown may reach it before it takes keys.
        QDeadlineTimer again;
        ASSERT_TRUE(TestEnv::runEventsUntil(
            [&] {
                if (app.log().contains(QStringLiteral("Yendar 1.5.0 (58) 启动")))
                    return true;
                if (again.hasExpired() && !app.log().contains(QStringLiteral("自动更新：开始换")) && windowOnScreen(promptTitle)) {
                    X11Tools::run(display(), QStringLiteral("xdotool"),
                                  {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), promptTitle,
                                   QStringLiteral("windowfocus"), QStringLiteral("--sync"), QStringLiteral("%1"),
                                   QStringLiteral("key"), QStringLiteral("Return")});
                    again.setRemainingTime(5000);
                }
                return false;
            },
            TestEnv::neverMs))
            << app.log().toStdString() << installLog(app).toStdString();
    }

    static QString installLog(const InstalledProgram& app)
    {
        return QString::fromUtf8(readAll(app.data() + QStringLiteral("/updates/install.log")));
    }

    QTemporaryDir tmp;
    UpdateBundleKit kit;
    HttpServer http;
    QByteArray key;
};

TEST_F(UpdateRoad, ASignedReleaseIsOfferedInstalledAndStartedAsTheNewBuild)
{
    const QString bundle = offerAndInstall(QStringLiteral("svc"));

    InstalledProgram app(tmp.filePath(QStringLiteral("user")));
    ASSERT_TRUE(app.start(bundle)) << app.error().toStdString();
    updateThroughThePrompt(app);
    EXPECT_EQ(http.count(QStringLiteral("/svc/Yendar.zip")), 1);
    EXPECT_EQ(app.process().state(), QProcess::NotRunning);
    EXPECT_EQ(app.process().exitCode(), 0);
    EXPECT_TRUE(app.log().contains(QStringLiteral("自动更新：开始换 Yendar，退出")));
    EXPECT_EQ(AppInfo::buildFrom(AppInfo::readBundle(bundle)), QStringLiteral("58"));
    EXPECT_EQ(InstalledProgram::runningFrom(bundle).size(), 1);
    EXPECT_TRUE(installLog(app).contains(QStringLiteral("已换成新版本\n"))) << installLog(app).toStdString();
    EXPECT_EQ(besideInstall(bundle), QStringList{QStringLiteral("Yendar")});
}

// The processes' real user ids.
QList<uid_t> ownersOf(const QList<pid_t>& pids)
{
    QList<uid_t> uids;
    for (pid_t pid : pids) {
        const QByteArray status = readAll(QStringLiteral("/proc/%1/status").arg(pid));
        const qsizetype at = status.indexOf("\nUid:");
        uids.append(at < 0 ? uid_t(-1) : uid_t(status.mid(at + 5).trimmed().split('\t').first().toUInt()));
    }
    return uids;
}

// An install folder of root's, the program run by an ordinary account (nobody): the user's own
// attempt cannot swap it, so the hand-off has pkexec (a stand-in that runs the command as root,
// the folder's owner) run the install folder's own helper with the two paths, and build 58
// starts again as the user.
TEST_F(UpdateRoad, AnInstallFolderOfRootIsSwappedOnlyThroughItsOwnHelper)
{
    const QString bundle = offerAndInstall(QStringLiteral("admin"));
    AdminStandIn admin(tmp.filePath(QStringLiteral("admin")));
    ASSERT_TRUE(admin.isValid()) << admin.error().toStdString();

    InstalledProgram::Options options;
    options.uid = 65534;
    options.gid = 65534;
    options.pathFirst = {admin.folder()};
    InstalledProgram app(tmp.filePath(QStringLiteral("user-admin")), options);
    ASSERT_TRUE(app.start(bundle)) << app.error().toStdString();
    updateThroughThePrompt(app);

    EXPECT_EQ(admin.requests(), (QList<QStringList>{{bundle + QStringLiteral("/resources/swap-update.sh"),
                                                      app.data() + QStringLiteral("/updates/58/Yendar"), bundle}}));
    EXPECT_TRUE(installLog(app).contains(QStringLiteral("已换成新版本（管理员授权）\n"))) << installLog(app).toStdString();
    EXPECT_EQ(AppInfo::buildFrom(AppInfo::readBundle(bundle)), QStringLiteral("58"));
    // The new install folder is root's like the old one; the program runs as the user.
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(bundle + QStringLiteral("/resources/swap-update.sh")).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 0022, 0u);
    EXPECT_EQ(ownersOf(InstalledProgram::runningFrom(bundle)), QList<uid_t>{65534});
    EXPECT_EQ(besideInstall(bundle), QStringList{QStringLiteral("Yendar")});
}

TEST_F(UpdateRoad, ATamperedArchiveAnotherKeyAndAWrongDigestAreRefused)
{
    // One byte of the signed program changed, zipped again.
    QString signedSha;
    const QString signedZip = release(QStringLiteral("tampered"), kit, &signedSha);
    const QString tamperedBundle = tmp.filePath(QStringLiteral("release-tampered/Yendar"));
    {
        QFile bundleInfo(tamperedBundle + QStringLiteral("/resources/rules.sh"));
        ASSERT_TRUE(bundleInfo.open(QIODevice::Append));
        bundleInfo.write("#\n");
    }
    const QString tamperedZip = tmp.filePath(QStringLiteral("release-tampered/Tampered.zip"));
    const SshdServer::Result zip = SshdServer::run(
        QStringLiteral("/bin/bash"),
        {QStringLiteral("-c"), QStringLiteral("cd \"$1\" && zip -q -r -y -X \"$2\" Yendar"), QStringLiteral("zip"),
         tmp.filePath(QStringLiteral("release-tampered")), tamperedZip});
    ASSERT_EQ(zip.exitCode, 0) << zip.err.toStdString();
    offer(QStringLiteral("tampered"), tamperedZip, FileSha256::ofFile(tamperedZip).value_or(QString()));

    UpdateBundleKit stranger;
    ASSERT_TRUE(stranger.isValid());
    QString strangerSha;
    offer(QStringLiteral("otherkey"), release(QStringLiteral("otherkey"), stranger, &strangerSha), strangerSha);

    QString goodSha;
    const QString goodZip = release(QStringLiteral("wronghash"), kit, &goodSha);
    offer(QStringLiteral("wronghash"), goodZip, QString(64, QLatin1Char('0')));

    struct Case {
        QString service;
        QString failure;
    };
    const QList<Case> cases = {
        {QStringLiteral("tampered"), UpdateError::badSignature(SignatureStatus::changedEntry).message()},
        {QStringLiteral("otherkey"), UpdateError::badSignature(SignatureStatus::badSignature).message()},
        {QStringLiteral("wronghash"), UpdateError::hashMismatch().message()},
    };
    // The three programs run side by side, each with its own service and install folder.
    std::vector<std::unique_ptr<InstalledProgram>> apps;
    QStringList bundles;
    for (const Case& c : cases) {
        bundles.append(install(c.service));
        apps.push_back(std::make_unique<InstalledProgram>(tmp.filePath(QStringLiteral("user-") + c.service)));
        ASSERT_TRUE(apps.back()->start(bundles.last())) << apps.back()->error().toStdString();
    }
    for (size_t i = 0; i < apps.size(); ++i) {
        SCOPED_TRACE(cases[i].service.toStdString());
        InstalledProgram& app = *apps[i];
        ASSERT_TRUE(TestEnv::runEventsUntil([&] { return app.updaterLog().contains(QStringLiteral("下载更新失败：")); },
                                            TestEnv::neverMs))
            << app.log().toStdString();
        EXPECT_TRUE(app.updaterLog().contains(QStringLiteral("下载更新失败：") + cases[i].failure + QLatin1Char('\n')))
            << app.updaterLog().toStdString();
        EXPECT_FALSE(QFileInfo::exists(app.data() + QStringLiteral("/updates/58/Yendar")));
        EXPECT_EQ(AppInfo::buildFrom(AppInfo::readBundle(bundles[int(i)])), QStringLiteral("57"));
        EXPECT_EQ(app.process().state(), QProcess::Running);
    }
    EXPECT_FALSE(windowOnScreen(promptTitle));
}

// The program listens to logind on the system bus (here a private bus on which the test owns
// logind's name) and checks again 12 s after the machine wakes up.
TEST_F(UpdateRoad, AWakeFromSleepBringsAnotherCheck)
{
    http.route(QStringLiteral("/wake/api/update"), HttpServer::json(200, R"({"available":false})"));
    DbusDaemon systemBus;
    ASSERT_TRUE(systemBus.start()) << systemBus.error().toStdString();
    QDBusConnection logind = QDBusConnection::connectToBus(systemBus.address(), QStringLiteral("update-road-logind"));
    ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));
    const auto announce = [&](bool sleeping) {
        QDBusMessage message = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                          QStringLiteral("org.freedesktop.login1.Manager"),
                                                          QStringLiteral("PrepareForSleep"));
        message << sleeping;
        return logind.send(message);
    };

    InstalledProgram::Options options;
    options.systemBus = systemBus.address();
    InstalledProgram app(tmp.filePath(QStringLiteral("user")), options);
    ASSERT_TRUE(app.start(install(QStringLiteral("wake")))) << app.error().toStdString();
    // The check after start; nothing else comes for six hours.
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return http.count(QStringLiteral("/wake/api/update")) == 1; }, TestEnv::neverMs))
        << app.log().toStdString();

    ASSERT_TRUE(announce(true));
    ASSERT_TRUE(announce(false));
    EXPECT_TRUE(TestEnv::runEventsUntil([&] { return http.count(QStringLiteral("/wake/api/update")) == 2; }, TestEnv::neverMs));
    app.stop();
    QDBusConnection::disconnectFromBus(QStringLiteral("update-road-logind"));
}

} // namespace
