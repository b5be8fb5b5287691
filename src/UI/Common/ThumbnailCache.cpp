#include "UI/Common/ThumbnailCache.h"

#include "Capture/ImageDecoder.h"
#include "Capture/ImageStore.h"

#include <QPromise>

#include <memory>

#include <algorithm>
#include <cmath>

ThumbnailCache::ThumbnailCache(Loader loader) : loader_(std::move(loader))
{
    pool_.setMaxThreadCount(1);
    pool_.setExpiryTimeout(-1);
}

ThumbnailCache::~ThumbnailCache()
{
    pool_.waitForDone();
}

ThumbnailCache& ThumbnailCache::shared()
{
    static ThumbnailCache cache;
    return cache;
}

QString ThumbnailCache::key(const QString& localPath, const QString& hash)
{
    return localPath + QLatin1Char('#') + hash;
}

QSize ThumbnailCache::thumbnailSize(QSize decoded)
{
    if (decoded.width() <= maxWidth)
        return decoded;
    // The long side that makes the width 420, upright images included.
    const int longSide = std::max(maxWidth, int(std::trunc(double(decoded.height()) * maxWidth / decoded.width())));
    return ImageStore::scaledSize(decoded, longSide);
}

std::optional<QImage> ThumbnailCache::decodeFile(const QString& path)
{
    QImage image = ImageDecoder::decodeFile(path);
    if (image.isNull())
        return std::nullopt;
    return image;
}

std::optional<QImage> ThumbnailCache::image(const QString& localPath, const QString& hash)
{
    const QString k = key(localPath, hash);
    {
        std::lock_guard guard(lock_);
        const auto it = cache_.constFind(k);
        if (it != cache_.constEnd())
            return *it;
    }
    std::optional<QImage> decoded = loader_(localPath);
    if (!decoded || decoded->isNull())
        return std::nullopt;
    QImage result = *decoded;
    if (result.width() > maxWidth) {
        const QSize target = thumbnailSize(result.size());
        QImage scaled = ImageStore::resized(result, std::max(target.width(), target.height()));
        if (!scaled.isNull())
            result = scaled; // a failed scaling keeps the full image
    }
    std::lock_guard guard(lock_);
    if (cache_.size() >= maxEntries)
        cache_.clear();
    cache_.insert(k, result);
    return result;
}

QFuture<std::optional<QImage>> ThumbnailCache::request(const QString& localPath, const QString& hash)
{
    // A promise of our own, not QtConcurrent::run: waiting on that future could run the decode
    // on the waiting thread, beside the pool's.
    auto promise = std::make_shared<QPromise<std::optional<QImage>>>();
    QFuture<std::optional<QImage>> future = promise->future();
    promise->start();
    pool_.start([this, promise, localPath, hash] {
        // An exception would end the program from the pool's thread; it is no picture instead.
        std::optional<QImage> result;
        try {
            result = image(localPath, hash);
        } catch (...) {
        }
        promise->addResult(result);
        promise->finish();
    });
    return future;
}

int ThumbnailCache::size() const
{
    std::lock_guard guard(lock_);
    return int(cache_.size());
}

bool ThumbnailCache::contains(const QString& key) const
{
    std::lock_guard guard(lock_);
    return cache_.contains(key);
}
