// Every way an image becomes an attachment: chosen files, drops and pastes, the newest shot.
// Sources are decoded off the main thread and admitted in order, the limit tested each time.
#include "Feedback/AttachmentQueue.h"
#include "Feedback/FeedbackModel.h"
#include "Storage/DataLayout.h"
#include "Storage/Paths.h"
#include "fixtures/TestEnv.h"
#include "FeedbackTestKit.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using FeedbackTestKit::drain;
using FeedbackTestKit::fakeAttachment;
using FeedbackTestKit::jpegSizes;

// Less address space than the 4 GiB that Qt's ICNS reader asks for, as on a machine short of
// memory, where such an allocation fails. Not under AddressSanitizer, which reserves far more
// address space than any cap would leave.
class AddressSpaceCap {
public:
    explicit AddressSpaceCap(qint64 spare)
    {
#ifndef __SANITIZE_ADDRESS__
        // The program's size now, in pages: the first field of statm.
        QFile statm(QStringLiteral("/proc/self/statm"));
        const qint64 used = statm.open(QIODevice::ReadOnly) ? statm.readAll().split(' ').first().toLongLong() * ::sysconf(_SC_PAGESIZE) : 0;
        capped_ = used > 0 && ::getrlimit(RLIMIT_AS, &before_) == 0;
        if (capped_) {
            rlimit cap = before_;
            cap.rlim_cur = rlim_t(used + spare);
            capped_ = ::setrlimit(RLIMIT_AS, &cap) == 0;
        }
#else
        (void)spare;
#endif
    }
    ~AddressSpaceCap()
    {
        if (capped_)
            ::setrlimit(RLIMIT_AS, &before_);
    }
    AddressSpaceCap(const AddressSpaceCap&) = delete;
    AddressSpaceCap& operator=(const AddressSpaceCap&) = delete;

private:
    rlimit before_{};
    bool capped_ = false;
};

class AttachmentQueueTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp.isValid()); }

    // An image file whose width tells it apart from the others.
    QString imageFile(const QString& name, QSize size)
    {
        const QString path = tmp.filePath(name);
        EXPECT_TRUE(TestImages::writePng(TestImages::solid(size, Qt::darkCyan), path));
        return path;
    }

    QString textFile(const QString& name)
    {
        const QString path = tmp.filePath(name);
        EXPECT_TRUE(FeedbackTestKit::writeFile(path, "no picture here\n"));
        return path;
    }

    // A shot file where the shot store keeps them.
    Shot shotFile(int n, QSize size)
    {
        const QString folder = TestEnv::dataDirectory() + QStringLiteral("/shots/2025-03-01");
        EXPECT_TRUE(QDir().mkpath(folder));
        Shot shot;
        shot.n = n;
        shot.name = QStringLiteral("20250301-090000-%1.png").arg(n);
        shot.localPath = folder + QLatin1Char('/') + shot.name;
        EXPECT_TRUE(TestImages::writePng(TestImages::uiLike(size), shot.localPath));
        return shot;
    }

    QTemporaryDir tmp;
    FeedbackModel model;
    AttachmentQueue queue{model, DataLayout(TestEnv::dataDirectory()).shotsFolder()};
};

TEST_F(AttachmentQueueTest, TenChosenFilesWithTwoAttachedAdmitTheFirstFourThatDecode)
{
    model.admit(fakeAttachment("one"));
    model.admit(fakeAttachment("two"));
    QStringList chosen;
    // A large file first: it takes longest to decode, yet stays first.
    chosen << imageFile(QStringLiteral("1.png"), QSize(3000, 2000));
    chosen << textFile(QStringLiteral("2.png"));
    chosen << imageFile(QStringLiteral("3.png"), QSize(30, 3));
    chosen << imageFile(QStringLiteral("4.jpg"), QSize(40, 4));
    chosen << tmp.filePath(QStringLiteral("gone.png"));
    chosen << imageFile(QStringLiteral("5.png"), QSize(50, 5));
    for (int i = 6; i <= 9; ++i)
        chosen << imageFile(QStringLiteral("%1.png").arg(i), QSize(10 * i, i));
    ASSERT_EQ(chosen.size(), 10);
    queue.addFiles(chosen);
    EXPECT_TRUE(queue.busy());
    ASSERT_TRUE(drain(queue));
    ASSERT_EQ(model.images().size(), 6);
    EXPECT_EQ(model.images()[0].jpeg, "one");
    EXPECT_EQ(model.images()[1].jpeg, "two");
    EXPECT_EQ(jpegSizes(model).mid(2),
              (QList<QSize>{QSize(2560, 1706), QSize(30, 3), QSize(40, 4), QSize(50, 5)}));
}

TEST_F(AttachmentQueueTest, ManyImagesAtOnceStopAtSix)
{
    for (int i = 1; i <= 9; ++i)
        queue.addImage(TestImages::solid(QSize(i, 10), Qt::red));
    ASSERT_TRUE(drain(queue));
    EXPECT_EQ(jpegSizes(model),
              (QList<QSize>{QSize(1, 10), QSize(2, 10), QSize(3, 10), QSize(4, 10), QSize(5, 10), QSize(6, 10)}));
}

TEST_F(AttachmentQueueTest, ThinAndHugeImages)
{
    // The fault mended: a 1 x 5000 strip is attached as 1 x 2560.
    queue.addFiles({imageFile(QStringLiteral("thin.png"), QSize(1, 5000))});
    queue.addBytes(TestImages::png(TestImages::solid(QSize(5000, 1), Qt::red)));
    ASSERT_TRUE(drain(queue));
    EXPECT_EQ(jpegSizes(model), (QList<QSize>{QSize(1, 2560), QSize(2560, 1)}));
}

TEST_F(AttachmentQueueTest, AnImageIsTakenBeforeFileAddresses)
{
    QMimeData both;
    both.setImageData(TestImages::solid(QSize(12, 9), Qt::blue));
    both.setUrls({QUrl::fromLocalFile(imageFile(QStringLiteral("file.png"), QSize(70, 7)))});
    ASSERT_TRUE(AttachmentQueue::accepts(both));
    EXPECT_TRUE(queue.addMime(both));
    ASSERT_TRUE(drain(queue));
    EXPECT_EQ(jpegSizes(model), (QList<QSize>{QSize(12, 9)}));

    // Encoded bytes as a clipboard carries them, PNG preferred.
    QMimeData encoded;
    encoded.setData(QStringLiteral("image/jpeg"), TestImages::png(TestImages::solid(QSize(5, 5), Qt::red)));
    encoded.setData(QStringLiteral("image/png"), TestImages::png(TestImages::solid(QSize(16, 8), Qt::red)));
    EXPECT_TRUE(queue.addMime(encoded));
    ASSERT_TRUE(drain(queue));
    EXPECT_EQ(jpegSizes(model).last(), QSize(16, 8));
}

TEST_F(AttachmentQueueTest, FilesOfADropAreReadInOrderAndNonImagesDropped)
{
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(imageFile(QStringLiteral("a.png"), QSize(20, 2))),
                   QUrl::fromLocalFile(textFile(QStringLiteral("readme.txt"))),
                   QUrl(QStringLiteral("https://example.com/x.png")),
                   QUrl::fromLocalFile(imageFile(QStringLiteral("b.png"), QSize(30, 3)))});
    EXPECT_TRUE(queue.addMime(files));
    ASSERT_TRUE(drain(queue));
    EXPECT_EQ(jpegSizes(model), (QList<QSize>{QSize(20, 2), QSize(30, 3)}));

    // A file that is no image is still taken as a drop, and admits nothing.
    QMimeData notImage;
    notImage.setUrls({QUrl::fromLocalFile(textFile(QStringLiteral("notes.txt")))});
    EXPECT_TRUE(AttachmentQueue::accepts(notImage));
    EXPECT_TRUE(queue.addMime(notImage));
    ASSERT_TRUE(drain(queue));
    EXPECT_EQ(model.images().size(), 2);

    // Text alone is no attachment.
    QMimeData text;
    text.setText(QStringLiteral("/home/someone/picture.png"));
    EXPECT_FALSE(AttachmentQueue::accepts(text));
    EXPECT_FALSE(queue.addMime(text));
    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.com/x.png"))});
    EXPECT_FALSE(AttachmentQueue::accepts(web));
}

TEST_F(AttachmentQueueTest, AtTheLimitNothingMoreIsAdmitted)
{
    for (int i = 0; i < FeedbackModel::maxImages; ++i)
        model.admit(fakeAttachment("J"));
    QMimeData image;
    image.setImageData(TestImages::solid(QSize(10, 10), Qt::blue));
    queue.addMime(image);
    queue.addFiles({imageFile(QStringLiteral("late.png"), QSize(10, 10))});
    ASSERT_TRUE(drain(queue));
    EXPECT_EQ(model.images().size(), 6);

    // One removed: the next one is admitted again.
    model.remove(model.images().first().id);
    queue.addMime(image);
    ASSERT_TRUE(drain(queue));
    EXPECT_EQ(model.images().size(), 6);
    EXPECT_EQ(FeedbackTestKit::sizeOf(model.images().last().jpeg), QSize(10, 10));
}

TEST_F(AttachmentQueueTest, TheNewestShotTwiceIsAttachedTwice)
{
    const Shot shot = shotFile(12, QSize(1600, 1000));
    queue.addShot(shot);
    queue.addShot(shot);
    ASSERT_TRUE(drain(queue));
    ASSERT_EQ(model.images().size(), 2);
    EXPECT_NE(model.images()[0].id, model.images()[1].id);
    EXPECT_EQ(model.images()[0].jpeg, model.images()[1].jpeg);
    EXPECT_EQ(FeedbackTestKit::sizeOf(model.images()[0].jpeg), QSize(1600, 1000));
}

TEST_F(AttachmentQueueTest, AShotFileThatIsGoneOrNotOursAdmitsNothing)
{
    Shot gone = shotFile(3, QSize(100, 80));
    ASSERT_TRUE(QFile::remove(gone.localPath));
    queue.addShot(gone);
    // A path from a tampered state file, outside the shots folder.
    Shot outside;
    outside.n = 4;
    outside.localPath = imageFile(QStringLiteral("20250301-090000-4.png"), QSize(100, 80));
    queue.addShot(outside);
    ASSERT_TRUE(drain(queue));
    EXPECT_TRUE(model.images().isEmpty());
}

TEST_F(AttachmentQueueTest, AddingReturnsAtOnceAndAdmitsOnTheMainThread)
{
    QThread* admittedOn = nullptr;
    QObject::connect(&model, &FeedbackModel::changed, [&] { admittedOn = QThread::currentThread(); });
    queue.addFiles({imageFile(QStringLiteral("big.png"), QSize(4000, 3000))});
    // Decoding has not happened on this thread: nothing is admitted yet.
    EXPECT_TRUE(queue.busy());
    EXPECT_TRUE(model.images().isEmpty());
    ASSERT_TRUE(drain(queue));
    EXPECT_EQ(admittedOn, QThread::currentThread());
    EXPECT_EQ(model.images().size(), 1);
}

} // namespace

// An ICNS file or pasted bytes never reach Qt's ICNS reader, which would ask for 4 GiB and,
// short of memory, end the queue's task for good; every image after it is still admitted.
TEST_F(AttachmentQueueTest, AnIcnsFileOrPasteIsDroppedAndTheImagesAfterItAreAdmitted)
{
    const QString icns = tmp.filePath(QStringLiteral("icon.png"));
    ASSERT_TRUE(FeedbackTestKit::writeFile(icns, TestImages::icnsWithHugeEntry()));
    const QString after = imageFile(QStringLiteral("after.png"), QSize(30, 20));
    AddressSpaceCap cap(qint64(1) << 30);
    queue.addBytes(TestImages::icnsWithHugeEntry());
    queue.addFiles({icns, after});
    queue.addBytes(TestImages::png(TestImages::solid(QSize(40, 20), Qt::red)));
    ASSERT_TRUE(drain(queue));
    EXPECT_EQ(jpegSizes(model), (QList<QSize>{{30, 20}, {40, 20}}));
}
