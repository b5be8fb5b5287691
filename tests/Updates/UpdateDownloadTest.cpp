// Fetching, checking and unpacking an offered archive.
#include "Updates/FileSha256.h"
#include "Updates/UpdateRules.h"
#include "WebService/UrlRedaction.h"
#include "fixtures/ServiceTestKit.h"
#include "fixtures/SmallDisk.h"
#include "fixtures/ZipBuilder.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace ServiceTestKit;

namespace {

using Kind = UpdatePhase::Kind;

// Takes an offered archive through download, digest check, unpacking and bundle check, and looks
// at what the user is told and what stays on disk. A test first puts an archive on the local web
// server, then describes it with offerAt and hands that to an Updater through runConsider.
// Afterwards it reads the phase, the manual result and the build folder. The digest, address and
// redaction rules are tested directly, without an updater.
class UpdaterDownload : public UpdaterFixture {
protected:
    // Offers build 58 with the archive at `path` and its digest `sha`.
    UpdateInfo offerAt(const QString& path, const QString& sha)
    {
        UpdateInfo info;
        info.available = true;
        info.version = QStringLiteral("1.5.0");
        info.build = 58;
        info.url = http.url(path).toString();
        info.sha256 = sha;
        return info;
    }

    // The number matches the build that offerAt announces, so this is the right folder even when
    // the archive holds another build.
    QString buildFolder() const { return updates() + QStringLiteral("/58"); }
};

TEST(FileSha256, KnownVectorsAndAFileLargerThanTwoBlocks)
{
    QTemporaryDir tmp;
    // Each call overwrites the same file and closes it before hashing, so no bytes are left in the
    // write buffer. A file that can't be read yields a word that equals no digest.
    const auto digestOf = [&](const QByteArray& bytes) {
        QFile file(tmp.filePath(QStringLiteral("f")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        return FileSha256::ofFile(file.fileName()).value_or(QStringLiteral("unreadable"));
    };
    EXPECT_EQ(digestOf(""), QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    EXPECT_EQ(digestOf("abc"), QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));

    // The extra 123 bytes keep the length from being a whole number of MiB, so reading in such
    // blocks ends with a partial one.
    QByteArray big(9 * 1024 * 1024 + 123, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>((i * 7919) >> 3);
    // The expected digest is computed over the whole array in memory, while ofFile has to get the
    // same bytes from disk.
    EXPECT_EQ(digestOf(big), QString::fromLatin1(QCryptographicHash::hash(big, QCryptographicHash::Sha256).toHex()));

    QString error;
    EXPECT_FALSE(FileSha256::ofFile(tmp.filePath(QStringLiteral("missing")), &error).has_value());
    EXPECT_TRUE(error.contains(QStringLiteral("missing")));
}

TEST(UpdateRules, ArchivesComeOverHttpsUnlessTheServiceItselfIsPlainHttp)
{
    const QUrl https(QStringLiteral("https://yendar.invalid/"));
    const QUrl http(QStringLiteral("http://127.0.0.1:8080/"));
    const auto allowed = [](const char* archive, const QUrl& base) {
        return UpdateRules::archiveAddressAllowed(QUrl(QString::fromUtf8(archive)), base);
    };
    EXPECT_TRUE(allowed("https://cdn.example/Yendar.zip", https));
    EXPECT_FALSE(allowed("http://cdn.example/Yendar.zip", https));
    EXPECT_FALSE(allowed("ftp://cdn.example/Yendar.zip", https));
    EXPECT_TRUE(allowed("http://cdn.example/Yendar.zip", http));
    // The scheme is restricted only when the service itself uses https. With a plain http service
    // this rule lets even ftp through.
    EXPECT_TRUE(allowed("ftp://cdn.example/Yendar.zip", http));

    UpdateInfo info;
    info.url = QStringLiteral("https://cdn.example/Yendar.zip");
    info.sha256 = QStringLiteral("ab");
    // The size is not set here and the announcement still passes, so a missing size is allowed. A
    // size that is given must be above zero, as the empty and negative copies below show.
    EXPECT_EQ(UpdateRules::checkAnnouncement(info, https), std::nullopt);
    UpdateInfo noDigest = info;
    noDigest.sha256.reset();
    UpdateInfo noAddress = info;
    noAddress.url.reset();
    UpdateInfo relative = info;
    relative.url = QStringLiteral("Yendar.zip");
    UpdateInfo broken = info;
    // The bracket of the IPv6 host is never closed, so QUrl can't parse this as a valid address.
    broken.url = QStringLiteral("https://[::1/x");
    UpdateInfo empty = info;
    empty.size = 0;
    UpdateInfo negative = info;
    negative.size = -5;
    // Each copy spoils one field of an announcement that passed above, so a refusal can only come
    // from that field.
    for (const UpdateInfo& bad : {noDigest, noAddress, relative, broken, empty, negative})
        EXPECT_EQ(UpdateRules::checkAnnouncement(bad, https), UpdateError::incompleteInfo());

    // The download stops at the announced size, else after 1 GiB.
    UpdateInfo sized = info;
    sized.size = 12345;
    // The limit is the announced size itself, with no margin added.
    EXPECT_EQ(UpdateRules::downloadLimit(sized), 12345);
    EXPECT_EQ(UpdateRules::downloadLimit(info), qint64(1) << 30);
}

TEST(UrlRedaction, AddressesLoseQueryFragmentAndCredentials)
{
    // The inputs are whole messages, not single addresses, so the text around an address must
    // survive. A query ends at a blank or a closing quote: in the third case ?s=2 goes but the
    // quote after it stays.
    const QList<std::pair<const char*, const char*>> cases = {
        {"Error transferring https://cdn.example/a/Yendar.zip?token=abc&x=1 - server replied: Forbidden",
         "Error transferring https://cdn.example/a/Yendar.zip - server replied: Forbidden"},
        {"https://u:pw@cdn.example/z.zip#part", "https://cdn.example/z.zip"},
        {"two: http://a.example/?q=1 and \"https://b.example/p?s=2\"", "two: http://a.example/ and \"https://b.example/p\""},
        {"no address here", "no address here"},
        {"下载失败：https://cdn.example/包.zip?签名=秘密", "下载失败：https://cdn.example/包.zip"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(UrlRedaction::redact(QString::fromUtf8(in)), QString::fromUtf8(out));
}

TEST_F(UpdaterDownload, AnHttpArchiveIsRefusedWhileTheServiceUsesHttps)
{
    const QString sha = publish(58, QStringLiteral("1.5.0"));
    UpdaterEnvironment env = environment();
    // Only the service address changes to https. The archive address still points to the plain
    // http test server, and that mismatch alone causes the refusal.
    env.serviceBase = QUrl(QStringLiteral("https://yendar.invalid/"));
    Updater strict(env);
    ASSERT_TRUE(runConsider(strict, offerAt(QStringLiteral("/Yendar-58.zip"), sha), true));
    EXPECT_EQ(strict.phase(), UpdatePhase::failed(QStringLiteral("更新信息不完整")));
    EXPECT_EQ(strict.manualResult(), QStringLiteral("下载更新失败：更新信息不完整"));
    // No request was made, so the address is judged before the download and not after it.
    EXPECT_EQ(http.count(QStringLiteral("/Yendar-58.zip")), 0);
    EXPECT_FALSE(QFileInfo::exists(buildFolder()));

    // With the service itself on plain http the same announcement is taken.
    auto plain = makeUpdater();
    ASSERT_TRUE(runConsider(*plain, offerAt(QStringLiteral("/Yendar-58.zip"), sha), true));
    EXPECT_EQ(plain->phase().kind(), Kind::ready);
}

TEST_F(UpdaterDownload, ADigestAnnouncedInCapitalsMatches)
{
    const QString sha = publish(58, QStringLiteral("1.5.0"));
    auto updater = makeUpdater();
    // The digest of the file is in small letters, so this passes only if the comparison ignores
    // case.
    ASSERT_TRUE(runConsider(*updater, offerAt(QStringLiteral("/Yendar-58.zip"), sha.toUpper()), false));
    EXPECT_EQ(updater->phase().kind(), Kind::ready);
    EXPECT_TRUE(updater->showPrompt());
}

TEST_F(UpdaterDownload, OnlyStatus200Counts)
{
    const QString sha = publish(58, QStringLiteral("1.5.0"));
    // The body is the complete archive and its digest is right, so nothing but the status 206 can
    // make the download fail.
    http.route(QStringLiteral("/partial.zip"), HttpServer::bytes(206, readAll(tmp.filePath(QStringLiteral("release/58/Yendar.zip")))));
    auto updater = makeUpdater();
    ASSERT_TRUE(runConsider(*updater, offerAt(QStringLiteral("/partial.zip"), sha), true));
    EXPECT_EQ(updater->phase(), UpdatePhase::failed(QStringLiteral("服务器返回 206")));
    EXPECT_EQ(updater->manualResult(), QStringLiteral("下载更新失败：服务器返回 206"));
    EXPECT_TRUE(QDir(buildFolder()).isEmpty());
}

TEST_F(UpdaterDownload, AWrongDigestDeletesTheArchiveAndTheNextDownloadStartsAfresh)
{
    const QString sha = publish(58, QStringLiteral("1.5.0"));
    auto updater = makeUpdater();
    // The digest has the right length but belongs to other bytes. The announcement is therefore
    // accepted, and the failure comes only once the archive has been fetched.
    ASSERT_TRUE(runConsider(*updater, offerAt(QStringLiteral("/Yendar-58.zip"), QString(64, QLatin1Char('0'))), true));
    EXPECT_EQ(updater->phase(),
              UpdatePhase::failed(QStringLiteral("下载的更新包校验不对（可能没下完整），稍后会自动重试")));
    // QDir::isEmpty is also true for a folder that doesn't exist, so this line is what shows that
    // the build folder itself stays.
    EXPECT_TRUE(QFileInfo(buildFolder()).isDir());
    EXPECT_TRUE(QDir(buildFolder()).isEmpty());
    // Mode 0700 lets only the owner list, enter or change the folder.
    EXPECT_EQ(modeOf(buildFolder()), 0700u);
    EXPECT_EQ(modeOf(updates()), 0700u);

    // The same updater is used again, so an earlier failure must not block the next attempt or
    // leave anything that spoils it.
    ASSERT_TRUE(runConsider(*updater, offerAt(QStringLiteral("/Yendar-58.zip"), sha), true));
    EXPECT_EQ(updater->phase().kind(), Kind::ready);
}

TEST_F(UpdaterDownload, ABrokenTransferQuotesNoToken)
{
    HttpServer::Response closed;
    // The connection ends without a status or body, so the message comes from the network layer,
    // whose error texts can quote the full address.
    closed.closeWithoutReply = true;
    http.route(QStringLiteral("/signed.zip"), closed);
    auto updater = makeUpdater();
    ASSERT_TRUE(runConsider(*updater, offerAt(QStringLiteral("/signed.zip?token=s3cret"), QString(64, QLatin1Char('a'))), true));
    EXPECT_TRUE(updater->phase().is(Kind::failed));
    EXPECT_FALSE(updater->phase().message().isEmpty());
    // The token could come out in the phase, in the result of a manual check or in the log file,
    // so all three are searched.
    for (const QString& text : {updater->phase().message(), updater->manualResult().value_or(QString()), updaterLog()})
        EXPECT_FALSE(text.contains(QStringLiteral("s3cret"))) << text.toStdString();
    // No partial file stays behind.
    EXPECT_TRUE(QDir(buildFolder()).isEmpty());
}

TEST_F(UpdaterDownload, AnArchiveThatEscapesItsFolderIsDeletedWithTheBuildFolder)
{
    const QString outside = tmp.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside));
    const QString zip = tmp.filePath(QStringLiteral("hostile.zip"));
    // The order of entries matters. The link to the outside folder comes first, so an extractor
    // that followed it would write "planted" through the link and out of the build folder.
    ASSERT_TRUE(ZipBuilder()
                    .directory("Yendar/")
                    .file("Yendar/yendar", "#!/bin/bash\n", 0755)
                    .link("Yendar/out", QFile::encodeName(outside))
                    .file("Yendar/out/planted", "gotcha")
                    .write(zip));
    http.route(QStringLiteral("/hostile.zip"), HttpServer::bytes(200, readAll(zip)));
    auto updater = makeUpdater();
    // The digest is that of the hostile archive itself, so it passes the digest check and the
    // refusal has to come from unpacking.
    ASSERT_TRUE(runConsider(*updater, offerAt(QStringLiteral("/hostile.zip"), *FileSha256::ofFile(zip)), true));
    EXPECT_EQ(updater->phase(), UpdatePhase::failed(QStringLiteral("解压更新包失败")));
    // Here the whole build folder goes, while after a wrong digest it stays behind empty.
    EXPECT_FALSE(QFileInfo::exists(buildFolder()));
    EXPECT_TRUE(QDir(outside).isEmpty());
}

TEST_F(UpdaterDownload, ABundleOfAnotherBuildIsRefusedAndDeleted)
{
    // The archive holds build 59 while 58 was announced.
    const QString sha = publish(59, QStringLiteral("1.6.0"));
    auto updater = makeUpdater();
    // The digest fits the archive, so the wrong build number can be noticed only after unpacking,
    // from the bundle's own data.
    ASSERT_TRUE(runConsider(*updater, offerAt(QStringLiteral("/Yendar-59.zip"), sha), true));
    EXPECT_EQ(updater->phase(), UpdatePhase::failed(QStringLiteral("更新包里的版本信息不对")));
    EXPECT_EQ(updater->manualResult(), QStringLiteral("下载更新失败：更新包里的版本信息不对"));
    EXPECT_FALSE(QFileInfo::exists(buildFolder()));
    // A refused bundle must not remain staged, where it could be taken for one that is ready to
    // install.
    EXPECT_FALSE(updater->stagedBundle().has_value());
}

TEST_F(UpdaterDownload, ABundleSignedByAnotherMakerIsRefused)
{
    const QString sha = publish(58, QStringLiteral("1.5.0"));
    // The archive stays signed with the fixture's key and only the key the updater expects is
    // swapped. The bundle is whole and its digest right, but it comes from the wrong maker.
    UpdateBundleKit stranger;
    UpdaterEnvironment env = environment();
    env.updateKey = stranger.publicKey();
    Updater updater(env);
    ASSERT_TRUE(runConsider(updater, offerAt(QStringLiteral("/Yendar-58.zip"), sha), true));
    EXPECT_EQ(updater.phase(), UpdatePhase::failed(QStringLiteral("更新包的签名不对（2），已丢弃")));
    EXPECT_FALSE(QFileInfo::exists(buildFolder()));

    // A build without a key installs nothing at all.
    env.updateKey.clear();
    Updater keyless(env);
    ASSERT_TRUE(runConsider(keyless, offerAt(QStringLiteral("/Yendar-58.zip"), sha), true));
    EXPECT_EQ(keyless.phase(), UpdatePhase::failed(QStringLiteral("读不到当前 Yendar 的签名要求")));
}

TEST_F(UpdaterDownload, ProgressMovesTheFractionWhileDownloading)
{
    const QString sha = publish(58, QStringLiteral("1.5.0"));
    auto updater = makeUpdater();
    QList<double> fractions;
    QObject::connect(updater.get(), &Updater::phaseChanged, [&] {
        // phaseChanged is also emitted for other phases, and only the downloading phase has a
        // fraction of interest here.
        if (updater->phase().is(Kind::downloading))
            fractions.append(updater->phase().fraction());
    });
    ASSERT_TRUE(runConsider(*updater, offerAt(QStringLiteral("/Yendar-58.zip"), sha), false));
    ASSERT_FALSE(fractions.isEmpty());
    EXPECT_EQ(fractions.first(), 0.0);
    EXPECT_EQ(fractions.last(), 1.0);
    // is_sorted accepts equal neighbours, so a repeated fraction is fine but a step backwards is
    // not.
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
}

// The announced size bounds the download: a body that goes on past it is cut off as soon as
// it does (here one that never ends), and an announced length above it is not taken at all.
TEST_F(UpdaterDownload, TheDownloadStopsAtTheAnnouncedSize)
{
    const QString sha = publish(58, QStringLiteral("1.5.0"));
    const QByteArray zip = readAll(tmp.filePath(QStringLiteral("release/58/Yendar.zip")));
    HttpServer::Response endless = HttpServer::bytes(200, zip + QByteArray(4 << 20, 'x'));
    // Without a length in the reply there is nothing to refuse beforehand, so the updater has to
    // count the bytes as they come in.
    endless.withoutLength = true;
    // The server sends the whole body and then keeps the connection open. A download that checked
    // the size only at the end would wait forever.
    endless.stallAfter = endless.body.size();
    http.route(QStringLiteral("/endless.zip"), endless);
    // This reply states its length, which is just one byte above the announced size.
    http.route(QStringLiteral("/longer.zip"), HttpServer::bytes(200, zip + "x"));
    for (const char* path : {"/endless.zip", "/longer.zip"}) {
        SCOPED_TRACE(path);
        // A new updater for each path keeps the first failure from passing for the second.
        auto updater = makeUpdater();
        UpdateInfo info = offerAt(QString::fromLatin1(path), sha);
        info.size = zip.size();
        ASSERT_TRUE(runConsider(*updater, info, true));
        EXPECT_EQ(updater->phase(), UpdatePhase::failed(UpdateError::sizeMismatch().message()));
        EXPECT_EQ(updater->manualResult(), QStringLiteral("下载更新失败：") + UpdateError::sizeMismatch().message());
        EXPECT_TRUE(QDir(buildFolder()).isEmpty());
    }

    // The announced size itself is taken.
    auto updater = makeUpdater();
    UpdateInfo exact = offerAt(QStringLiteral("/Yendar-58.zip"), sha);
    // This is the other side of the limit: for a zip of N bytes, N is accepted and N + 1 is
    // refused.
    exact.size = zip.size();
    ASSERT_TRUE(runConsider(*updater, exact, true));
    EXPECT_EQ(updater->phase().kind(), Kind::ready);
}

// Bytes that hold two bits each: about four to one in a zip.
QByteArray compressible(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = char('a' + QRandomGenerator::global()->bounded(4));
    return bytes;
}

// A data folder on a small disk: whether the archive itself, what it unpacks to, or the space
// its many small files take is what does not fit, the user is told that the disk is full
// (not that the signature is wrong), and nothing of the build is left to fill it.
TEST_F(UpdaterDownload, AFullDiskIsReportedAsAFullDisk)
{
    struct Case {
        const char* name;
        qint64 disk;
        ZipBuilder zip;
    };
    QByteArray noise(2 << 20, Qt::Uninitialized);
    // fillRange counts 32-bit words, so 2097152 bytes make 524288 words. The size must stay a
    // multiple of 4, or the last bytes would be left unset.
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    ZipBuilder manyFiles;
    manyFiles.directory("Yendar/");
    // The contents add up to only 60000 bytes. With blocks of 4096 bytes, however, 600 files take
    // 2457600 bytes, more than twice the disk of 1 MiB.
    for (int i = 0; i < 600; ++i)
        manyFiles.file("Yendar/f" + QByteArray::number(i), QByteArray(100, char('a' + i % 26)));
    // Random noise hardly shrinks, so the first archive stays near 2 MiB and can't fit on 1 MiB.
    // The second shrinks from 3 MiB to roughly 768 KiB, so it downloads onto its 2 MiB disk but
    // can't be unpacked there.
    const QList<Case> cases = {
        {"the archive", 1 << 20, ZipBuilder().directory("Yendar/").file("Yendar/yendar", noise, 0755)},
        {"what it unpacks to", 2 << 20, ZipBuilder().directory("Yendar/").file("Yendar/yendar", compressible(3 << 20), 0755)},
        {"the blocks of many small files", 1 << 20, manyFiles},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmallDisk disk(c.disk);
        // Skipping returns from the whole test, so the remaining cases are not tried either.
        if (!disk.mounted())
            GTEST_SKIP() << disk.error().toStdString();
        // Measured before the updater writes anything, as the baseline for the last check of the
        // round.
        const qint64 free = disk.freeBytes();
        // The archive is built in the fixture's own temporary folder, so the small disk holds only
        // what the updater puts there.
        const QString zip = tmp.filePath(QStringLiteral("full.zip"));
        ASSERT_TRUE(c.zip.write(zip));
        http.route(QStringLiteral("/full.zip"), HttpServer::bytes(200, readAll(zip)));

        UpdaterEnvironment env = environment();
        env.layout = DataLayout(disk.path() + QStringLiteral("/data"));
        Updater updater(env);
        UpdateInfo info = offerAt(QStringLiteral("/full.zip"), *FileSha256::ofFile(zip));
        // Announcing the exact size keeps the size limit out of play, so the disk is the only
        // thing that can stop the download.
        info.size = QFileInfo(zip).size();
        ASSERT_TRUE(runConsider(updater, info, true));
        EXPECT_EQ(updater.phase(), UpdatePhase::failed(UpdateError::diskFull().message()));
        EXPECT_EQ(updater.manualResult(), QStringLiteral("下载更新失败：") + UpdateError::diskFull().message());
        // The path comes from this updater's layout, because buildFolder() names the folder in the
        // fixture's usual place and not the one on the small disk.
        const QString folder = env.layout.directory() + QStringLiteral("/updates/58");
        EXPECT_TRUE(!QFileInfo::exists(folder) || QDir(folder).isEmpty());
        // Only the updater's log and the empty folders stay.
        EXPECT_GT(disk.freeBytes(), free - 64 * 1024);
    }
}

} // namespace
