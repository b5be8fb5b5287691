/*
 * Callers hand finished lines to a queue, and one background thread takes them off in order and
 * appends each to the file with its own open, write and close. One mutex guards the file name, the
 * queue and two counters, and is released while the disk is being used, so a slow disk does not
 * hold up write(). flush() compares the counters to know when to return. The writer and its thread
 * start on first use and live until static objects are destroyed.
 */
#include "Storage/Log.h"

#include "Storage/Paths.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace Log {
namespace {

class Writer {
public:
    Writer() : thread_([this] { run(); }) {}
    // Setting the flag does not end the thread at once: run() returns only when the queue is also
    // empty, so lines queued before exit are still handled before join() returns.
    ~Writer()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    void open(const QString& file)
    {
        std::lock_guard lock(mutex_);
        file_ = file;
    }

    void append(QByteArray line)
    {
        {
            std::lock_guard lock(mutex_);
            // A line refused here is not counted in submitted_ either, or flush() would wait for a
            // line that is never taken off the queue.
            if (file_.isEmpty())
                return;
            queue_.push_back(std::move(line));
            ++submitted_;
        }
        wake_.notify_all();
    }

    void flush()
    {
        std::unique_lock lock(mutex_);
        // The target is fixed on entry, so other threads that keep logging cannot prolong the
        // wait: with 5 lines submitted and 3 written, two more are enough, even if a sixth arrives
        // meanwhile.
        const quint64 target = submitted_;
        done_.wait(lock, [&] { return written_ >= target; });
    }

private:
    void run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty() && stopping_)
                return;
            QByteArray line = std::move(queue_.front());
            queue_.pop_front();
            // Copied under the lock, because open() may change file_ while the append below runs
            // without it.
            const QString file = file_;
            lock.unlock();
            appendToFile(file, line);
            lock.lock();
            // Counted even when the append gave up, so a file that cannot be opened never leaves
            // flush() waiting.
            ++written_;
            done_.notify_all();
        }
    }

    static void appendToFile(const QString& file, const QByteArray& line)
    {
        Paths::ensure(QFileInfo(file).absolutePath());
        const QByteArray path = QFile::encodeName(file);
        // One open that appends or creates with 0600: the file is never rewritten. A link, a
        // FIFO or a device at the name neither redirects the line nor holds the writer up.
        const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (fd < 0)
            return;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return;
        }
        const char* data = line.constData();
        qsizetype left = line.size();
        // write() may take only part of the line, so the loop goes on from where it stopped; a
        // signal means another try, any other error ends the line.
        while (left > 0) {
            const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            data += n;
            left -= n;
        }
        ::close(fd);
    }

    std::mutex mutex_;
    QString file_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<QByteArray> queue_;
    quint64 submitted_ = 0;
    quint64 written_ = 0;
    bool stopping_ = false;
    // Last member on purpose: members are built in declaration order, and run() uses the ones
    // above as soon as the thread starts.
    std::thread thread_;
};

Writer& writer()
{
    static Writer instance;
    return instance;
}

bool isControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

} // namespace

QString escaped(const QString& text)
{
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return isControl(c.unicode()); }))
        return text;
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!isControl(u))
            out += c;
        else if (u == u'\n')
            out += QLatin1String("\\n");
        else if (u == u'\r')
            out += QLatin1String("\\r");
        else if (u == u'\t')
            out += QLatin1String("\\t");
        else
            out += QStringLiteral("\\x%1").arg(static_cast<uint>(u), 2, 16, QLatin1Char('0'));
    }
    return out;
}

void open(const QString& file)
{
    writer().open(file);
}

void write(const QString& text)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    writer().append((QLatin1Char('[') + stamp + QLatin1String("] ") + escaped(text) + QLatin1Char('\n')).toUtf8());
}

void flush()
{
    writer().flush();
}

} // namespace Log
