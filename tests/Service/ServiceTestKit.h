#pragma once

// Shared pieces of the updater tests: a printer for Qt strings, and an updater whose every
// outside part is the test's own: a data directory, an HTTP server as the web service and the
// archive host, a fake install folder, a key pair, a clock, and a hand-off launcher that
// records instead of starting (unless a test asks for the real one).
#include "Service/UpdateRules.h"
#include "Service/Updater.h"
#include "Service/UpdaterEnvironment.h"
#include "fixtures/HttpServer.h"
#include "fixtures/TestEnv.h"
#include "fixtures/UpdateBundleKit.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <sys/stat.h>

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QByteArray& bytes, std::ostream* os)
{
    *os << '"' << bytes.toStdString() << '"';
}

namespace ServiceTestKit {

inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The permission bits (setuid, setgid and sticky included), 0 when the path is missing.
inline unsigned modeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0u;
}

class UpdaterFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        ASSERT_TRUE(kit.isValid());
        ASSERT_TRUE(http.start());
        data = tmp.filePath(QStringLiteral("data"));
        install = tmp.filePath(QStringLiteral("inst/Yendar"));
        marker = tmp.filePath(QStringLiteral("started.txt"));
        ASSERT_TRUE(UpdateBundleKit::makeBundle(install, 57, QStringLiteral("1.4.2"),
                                                UpdateBundleKit::standIn(marker, QStringLiteral("1.4.2")),
                                                "com.yendar.app", kit.publicKey()));
        clock = QDateTime(QDate(2025, 3, 1), QTime(9, 0, 0));
    }

    UpdaterEnvironment environment()
    {
        UpdaterEnvironment env;
        env.dataDirectory = data;
        env.serviceBase = http.url(QStringLiteral("/"));
        env.version = QStringLiteral("1.4.2");
        env.buildNumber = 57;
        env.runsAsBundle = [this] { return runsAsBundle; };
        env.bundleDirectory = [this] { return install; };
        env.systemVersion = {6, 1, 0};
        env.updateKey = kit.publicKey();
        env.now = [this] { return clock; };
        env.processId = 999999;
        env.quit = [this] { ++quits; };
        env.startDetached = [this](const QStringList& argv) -> std::optional<QString> {
            launches.append(argv);
            return std::nullopt;
        };
        env.firstCheckDelayMs = 50;
        env.wakeDelayMs = 50;
        env.quitDelayMs = 10;
        return env;
    }

    std::unique_ptr<Updater> makeUpdater() { return std::make_unique<Updater>(environment()); }

    // A signed release of `build` served at /Yendar-<build>.zip; returns its SHA-256.
    QString publish(qint64 build, const QString& version, const QByteArray& identifier = "com.yendar.app")
    {
        const QString folder = tmp.filePath(QStringLiteral("release/%1").arg(build));
        const QString bundle = folder + QStringLiteral("/Yendar");
        QDir(folder).removeRecursively();
        if (!UpdateBundleKit::makeBundle(bundle, build, version, UpdateBundleKit::standIn(marker, version), identifier))
            return {};
        const UpdateBundleKit::Release release = kit.release(bundle, folder + QStringLiteral("/Yendar.zip"));
        EXPECT_TRUE(release.ok) << release.output.toStdString();
        http.route(QStringLiteral("/Yendar-%1.zip").arg(build), HttpServer::bytes(200, readAll(release.zip)));
        return release.sha256;
    }

    // The service's answer to every update check.
    void offer(const QJsonObject& answer) { http.route(QStringLiteral("/api/update"), HttpServer::json(200, QJsonDocument(answer).toJson())); }

    QJsonObject newer(qint64 build, const QString& version, const QString& sha256)
    {
        return QJsonObject{{QStringLiteral("available"), true},
                           {QStringLiteral("version"), version},
                           {QStringLiteral("build"), build},
                           {QStringLiteral("notes"), QJsonArray{QStringLiteral("更快"), QStringLiteral("更稳")}},
                           {QStringLiteral("url"), http.url(QStringLiteral("/Yendar-%1.zip").arg(build)).toString()},
                           {QStringLiteral("sha256"), sha256}};
    }

    // Runs one check to its end (download included).
    bool runCheck(Updater& updater, bool userInitiated, int timeoutMs = 20000)
    {
        bool done = false;
        updater.check(userInitiated, [&done] { done = true; });
        return TestEnv::runEventsUntil([&] { return done; }, timeoutMs);
    }

    bool runConsider(Updater& updater, const UpdateInfo& info, bool userInitiated, int timeoutMs = 20000)
    {
        bool done = false;
        updater.consider(info, userInitiated, [&done] { done = true; });
        return TestEnv::runEventsUntil([&] { return done; }, timeoutMs);
    }

    QString updates() const { return data + QStringLiteral("/updates"); }
    QString updaterLog() const { return QString::fromUtf8(readAll(updates() + QStringLiteral("/updater.log"))); }

    QTemporaryDir tmp;
    UpdateBundleKit kit;
    HttpServer http;
    QString data;
    QString install;
    QString marker;
    QDateTime clock;
    bool runsAsBundle = true;
    int quits = 0;
    QList<QStringList> launches;
};

} // namespace ServiceTestKit
