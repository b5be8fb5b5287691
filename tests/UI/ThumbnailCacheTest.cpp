// The shots' thumbnails: the sizes a capture is narrowed to, the cache's key, its one decode
// per key, its flush at 65 entries, failures that are tried again, and a view that drops an
// answer meant for the shot it showed before.
#include "UI/Common/ThumbnailCache.h"
#include "UI/Common/ThumbnailView.h"

#include "fixtures/TestImages.h"

#include "fixtures/TestEnv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QTemporaryDir>
#include <QThread>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <semaphore>

namespace {

bool waitFor(const std::function<bool()>& done, int timeoutMs = TestEnv::neverMs)
{
    return TestEnv::runEventsUntil(done, timeoutMs);
}

void pump(int ms)
{
    waitFor([] { return false; }, ms);
}

QImage sized(QSize size)
{
    return TestImages::solid(size, Qt::darkCyan);
}

// A loader that counts its calls and answers a solid image of the given size, or nothing for
// a path that starts with "missing".
struct CountingLoader {
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    QSize size{64, 48};
    ThumbnailCache::Loader loader()
    {
        return [calls = calls, size = size](const QString& path) -> std::optional<QImage> {
            ++*calls;
            if (path.startsWith(QStringLiteral("missing")))
                return std::nullopt;
            return sized(size);
        };
    }
};

} // namespace

TEST(ThumbnailSize, NarrowedTo420WideWhateverTheShape)
{
    struct Case {
        QSize decoded;
        QSize shown;
    };
    const Case cases[] = {
        {{1000, 500}, {420, 210}},  // wide
        {{500, 1000}, {420, 840}},  // tall: long side max(420, 840)
        {{400, 3000}, {400, 3000}}, // narrow enough: unchanged
        {{420, 100}, {420, 100}},   // exactly 420: unchanged
        {{421, 1}, {420, 1}},       // long side max(420, 0); the short side stays 1
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ThumbnailCache::thumbnailSize(c.decoded), c.shown) << c.decoded.width() << "x" << c.decoded.height();
        ThumbnailCache cache([&c](const QString&) { return std::optional<QImage>(sized(c.decoded)); });
        const std::optional<QImage> image = cache.image(QStringLiteral("/s/a.png"), QStringLiteral("h"));
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->size(), c.shown) << c.decoded.width() << "x" << c.decoded.height();
    }
}

TEST(ThumbnailCacheTest, TheSameShotIsDecodedOnceAndANewHashIsANewKey)
{
    CountingLoader counting;
    ThumbnailCache cache(counting.loader());
    EXPECT_EQ(ThumbnailCache::key(QStringLiteral("/d/shots/a.png"), QStringLiteral("abc")),
              QStringLiteral("/d/shots/a.png#abc"));

    ASSERT_TRUE(cache.image(QStringLiteral("/s/a.png"), QStringLiteral("h1")));
    ASSERT_TRUE(cache.image(QStringLiteral("/s/a.png"), QStringLiteral("h1")));
    EXPECT_EQ(*counting.calls, 1);

    // Overwritten in place: same path, new content.
    ASSERT_TRUE(cache.image(QStringLiteral("/s/a.png"), QStringLiteral("h2")));
    EXPECT_EQ(*counting.calls, 2);
    EXPECT_TRUE(cache.contains(QStringLiteral("/s/a.png#h1"))); // kept until the next flush
    EXPECT_TRUE(cache.contains(QStringLiteral("/s/a.png#h2")));
}

TEST(ThumbnailCacheTest, AMissingFileIsNotCachedAndTriedAgain)
{
    CountingLoader counting;
    ThumbnailCache cache(counting.loader());
    EXPECT_FALSE(cache.image(QStringLiteral("missing.png"), QStringLiteral("h")));
    EXPECT_FALSE(cache.image(QStringLiteral("missing.png"), QStringLiteral("h")));
    EXPECT_EQ(*counting.calls, 2);
    EXPECT_EQ(cache.size(), 0);

    // The real reader: a deleted file and a file that is no image give nothing.
    QTemporaryDir dir;
    EXPECT_FALSE(ThumbnailCache::decodeFile(dir.filePath(QStringLiteral("gone.png"))));
    QFile junk(dir.filePath(QStringLiteral("junk.png")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not an image");
    junk.close();
    EXPECT_FALSE(ThumbnailCache::decodeFile(junk.fileName()));
    const QString good = dir.filePath(QStringLiteral("good.png"));
    ASSERT_TRUE(TestImages::writePng(TestImages::uiLike({900, 300}), good));
    const std::optional<QImage> read = ThumbnailCache::decodeFile(good);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), QSize(900, 300));
}

// A shot file whose content is of another format than the six (replaced on disk, whatever its
// name) never reaches Qt's other readers: the ICNS one asks for 4 GiB for 303 bytes.
TEST(ThumbnailCacheTest, AShotFileOfAnotherFormatGivesNoThumbnail)
{
    QTemporaryDir dir;
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        return file.fileName();
    };
    const QImage image = TestImages::uiLike({64, 48});
    ThumbnailCache cache;
    for (const auto& [name, bytes] : {std::pair{QStringLiteral("icns.png"), TestImages::icnsWithHugeEntry()},
                                      std::pair{QStringLiteral("ico.png"), TestImages::encoded(image, "ico")},
                                      std::pair{QStringLiteral("xpm.png"), TestImages::encoded(image, "xpm")}}) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_FALSE(bytes.isEmpty());
        const QString path = write(name, bytes);
        EXPECT_FALSE(ThumbnailCache::decodeFile(path));
        QFuture<std::optional<QImage>> answer = cache.request(path, QStringLiteral("h"));
        ASSERT_TRUE(waitFor([&] { return answer.isFinished(); }));
        EXPECT_FALSE(answer.result());
    }
    EXPECT_EQ(ThumbnailCache::decodeFile(write(QStringLiteral("shot.png"), TestImages::png(image)))->size(), QSize(64, 48));
}

TEST(ThumbnailCacheTest, The66thEntryEmptiesTheCache)
{
    CountingLoader counting;
    ThumbnailCache cache(counting.loader());
    for (int i = 0; i < ThumbnailCache::maxEntries; ++i)
        ASSERT_TRUE(cache.image(QStringLiteral("/s/%1.png").arg(i), QStringLiteral("h")));
    EXPECT_EQ(cache.size(), 65);
    ASSERT_TRUE(cache.image(QStringLiteral("/s/65.png"), QStringLiteral("h")));
    EXPECT_EQ(cache.size(), 1);
    EXPECT_TRUE(cache.contains(QStringLiteral("/s/65.png#h")));
}

TEST(ThumbnailCacheTest, DecodesOffTheMainThreadOneAtATime)
{
    std::atomic<int> running = 0;
    std::atomic<int> most = 0;
    std::atomic<bool> onMain = false;
    QThread* main = QThread::currentThread();
    ThumbnailCache cache([&](const QString&) -> std::optional<QImage> {
        onMain = onMain || QThread::currentThread() == main;
        const int now = ++running;
        most = std::max(most.load(), now);
        QThread::msleep(5);
        --running;
        return sized({10, 10});
    });
    QList<QFuture<std::optional<QImage>>> futures;
    for (int i = 0; i < 6; ++i)
        futures.append(cache.request(QStringLiteral("/s/%1.png").arg(i), QStringLiteral("h")));
    for (auto& future : futures) {
        future.waitForFinished();
        EXPECT_TRUE(future.result().has_value());
    }
    EXPECT_FALSE(onMain.load());
    EXPECT_EQ(most.load(), 1);
}

TEST(ThumbnailViewTest, AnAnswerForTheShotShownBeforeIsDropped)
{
    // The first decode waits until the view has moved on to the second shot.
    std::binary_semaphore gate(0);
    ThumbnailCache cache([&gate](const QString& path) -> std::optional<QImage> {
        if (path == QStringLiteral("/s/first.png")) {
            gate.acquire();
            return TestImages::solid({40, 30}, Qt::red);
        }
        if (path == QStringLiteral("/s/gone.png"))
            return std::nullopt;
        return TestImages::solid({40, 30}, Qt::blue);
    });
    ThumbnailView view(cache);
    view.resize(200, 150);
    view.show();
    ASSERT_TRUE(waitFor([&] { return view.windowHandle() && view.windowHandle()->isExposed(); }, TestEnv::neverMs));
    int loaded = 0;
    QObject::connect(&view, &ThumbnailView::loaded, [&loaded] { ++loaded; });
    view.setShot(QStringLiteral("/s/first.png"), QStringLiteral("h1"));
    view.setShot(QStringLiteral("/s/second.png"), QStringLiteral("h2"));
    gate.release();
    ASSERT_TRUE(waitFor([&] { return loaded >= 1; }, TestEnv::neverMs));
    pump(20);
    EXPECT_EQ(loaded, 1);
    ASSERT_TRUE(view.hasImage());
    EXPECT_EQ(view.image().pixelColor(0, 0), QColor(Qt::blue));

    // The same shot again asks nothing; a deleted file clears the picture.
    view.setShot(QStringLiteral("/s/second.png"), QStringLiteral("h2"));
    pump(20);
    EXPECT_EQ(loaded, 1);
    view.setShot(QStringLiteral("/s/gone.png"), QStringLiteral("h3"));
    ASSERT_TRUE(waitFor([&] { return loaded == 2; }, TestEnv::neverMs));
    EXPECT_FALSE(view.hasImage());
}

// A card's picture is read when the card comes on screen, not before: cards scrolled out of
// sight, or in a panel that is closed, hold no picture.
TEST(ThumbnailViewTest, APictureIsReadOnlyOnceTheViewIsOnScreen)
{
    std::atomic<int> reads = 0;
    ThumbnailCache cache([&reads](const QString&) -> std::optional<QImage> {
        ++reads;
        return TestImages::solid({40, 30}, Qt::blue);
    });
    QScrollArea area;
    area.resize(220, 170);
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    QList<ThumbnailView*> views;
    for (int i = 0; i < 6; ++i) {
        auto* view = new ThumbnailView(cache);
        view->setFixedSize(200, 150);
        view->setShot(QStringLiteral("/s/%1.png").arg(i), QStringLiteral("h%1").arg(i));
        layout->addWidget(view);
        views.append(view);
    }
    area.setWidget(column);
    pump(50);
    EXPECT_EQ(reads.load(), 0) << "nothing is on screen yet";

    area.show();
        ASSERT_TRUE(waitFor([&] { return views.first()->hasImage(); }, TestEnv::neverMs));
    pump(50);
    EXPECT_LT(reads.load(), 3) << "only the views in sight";
    EXPECT_FALSE(views.last()->hasImage());

    area.ensureWidgetVisible(views.last());
    ASSERT_TRUE(waitFor([&] { return views.last()->hasImage(); }, TestEnv::neverMs));
}
