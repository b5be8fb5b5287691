#pragma once

#include <QFuture>
#include <QHash>
#include <QImage>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <mutex>
#include <optional>

// The shots' small images for the panel: read from the shot file, narrowed to 420 pixels and
// kept for the run, so scrolling or reopening the panel decodes nothing twice. Decoding runs on
// one thread of its own, one file at a time, never on the main thread.
class ThumbnailCache {
public:
    // Reads one image file; nothing when it is missing or does not decode.
    using Loader = std::function<std::optional<QImage>(const QString& path)>;

    static constexpr int maxWidth = 420;
    // Inserting into a cache this full empties it first.
    static constexpr int maxEntries = 65;

    explicit ThumbnailCache(Loader loader = decodeFile);
    ~ThumbnailCache();
    ThumbnailCache(const ThumbnailCache&) = delete;
    ThumbnailCache& operator=(const ThumbnailCache&) = delete;

    // The one cache of the process.
    static ThumbnailCache& shared();

    // A file overwritten in place gets a new hash and so a new key.
    static QString key(const QString& localPath, const QString& hash);
    // The size a decoded image is shown at: 420 wide when wider, else unchanged.
    static QSize thumbnailSize(QSize decoded);
    // QImageReader on the file, with the capture road's allocation limit.
    static std::optional<QImage> decodeFile(const QString& path);

    // Blocking: the cached image, or the file read, narrowed and cached. A failure is not
    // cached, so the next request reads the file again. Safe from any thread.
    std::optional<QImage> image(const QString& localPath, const QString& hash);
    // image() on the cache's own thread.
    QFuture<std::optional<QImage>> request(const QString& localPath, const QString& hash);

    int size() const;
    bool contains(const QString& key) const;

private:
    Loader loader_;
    QThreadPool pool_;
    mutable std::mutex lock_;
    QHash<QString, QImage> cache_;
};
