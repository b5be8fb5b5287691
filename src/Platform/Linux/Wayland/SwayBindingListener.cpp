/*
 * Keeps a subscription to sway's binding events alive and emits pressed for the commands it knows.
 * A connection goes through connectToSway, then onReadable for each chunk, and ends in drop, which
 * starts retry_ with a growing wait. Two timers work against each other: sound_ starts when sway
 * accepts the subscription and, if it runs out, stood resets the wait and the log flag; drop stops
 * it first when the connection is lost earlier.
 */
#include "Platform/Linux/Wayland/SwayBindingListener.h"

#include "Platform/Linux/Wayland/SwayIpcSocket.h"
#include "Storage/Log.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A Unix socket connects at once or not at all; this only bounds a full backlog.
constexpr int connectTimeoutMs = 500;

} // namespace

// Runs with Timing's defaults: a first wait of 2 s, at most 300 s, and 60 s until a connection
// counts as sound.
SwayBindingListener::SwayBindingListener(QString socketPath, QHash<QString, quint32> commands, QObject* parent)
    : SwayBindingListener(std::move(socketPath), std::move(commands), Timing(), parent)
{
}

SwayBindingListener::SwayBindingListener(QString socketPath, QHash<QString, quint32> commands, Timing timing,
                                         QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)), commands_(std::move(commands)), timing_(timing),
      delayMs_(timing.retryMs)
{
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &SwayBindingListener::connectToSway);
    sound_.setSingleShot(true);
    sound_.setInterval(timing_.soundMs);
    connect(&sound_, &QTimer::timeout, this, &SwayBindingListener::stood);
    connectToSway();
}

SwayBindingListener::~SwayBindingListener()
{
    notifier_.reset();
    if (fd_ >= 0)
        ::close(fd_);
}

void SwayBindingListener::connectToSway()
{
    const SwayIpcSocket::Connected connected = SwayIpcSocket::connect(socketPath_, connectTimeoutMs);
    if (connected.fd < 0)
        return drop(connected.error);
    fd_ = connected.fd;
    // A few bytes into an empty socket buffer: sent whole or the connection is no good.
    const QByteArray request = SwayBindingEvents::subscribe();
    if (::send(fd_, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != ssize_t(request.size()))
        return drop(QString::fromLocal8Bit(std::strerror(errno)));
    events_ = SwayBindingEvents();
    bytesThisSecond_ = 0;
    second_.start();
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &SwayBindingListener::onReadable);
}

void SwayBindingListener::onReadable()
{
    // One chunk a turn: the notifier comes again while more waits, and other events run between.
    QByteArray bytes(chunk, Qt::Uninitialized);
    ssize_t n = 0;
    do {
        n = ::recv(fd_, bytes.data(), size_t(bytes.size()), 0);
    } while (n < 0 && errno == EINTR);
    // Nothing to read after all: the connection stays and the notifier will call again.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return;
    const bool closed = n <= 0;
    bytes.truncate(closed ? 0 : qsizetype(n));
    // The count restarts at the first read after a full second, so it covers fixed stretches of
    // time, not a sliding one.
    if (second_.elapsed() >= 1000) {
        second_.restart();
        bytesThisSecond_ = 0;
    }
    bytesThisSecond_ += bytes.size();
    // Sixteen full chunks of 64 KiB make exactly 1 MiB and still pass; one byte more in the same
    // second drops the connection, and this chunk's commands are not read.
    if (bytesThisSecond_ > floodBytesPerSecond)
        return drop(QStringLiteral("sway 的套接字发来的消息太多"));
    // What arrived before a close still counts.
    const SwayBindingEvents::Read read = events_.feed(bytes);
    if (read.subscribed && !subscribed_) {
        subscribed_ = true;
        sound_.start();
        Q_EMIT subscribedChanged();
    }
    for (const QString& command : read.commands)
        if (const auto it = commands_.constFind(command); it != commands_.constEnd())
            Q_EMIT pressed(*it);
    if (read.refused)
        return drop(QStringLiteral("sway 没有接受订阅"));
    if (read.broken)
        return drop(QStringLiteral("收到的不是 sway 的消息"));
    if (closed)
        return drop(QStringLiteral("sway 关闭了连接"));
}

// The connection stood long enough: it is sound, and a later loss starts the waits anew.
void SwayBindingListener::stood()
{
    delayMs_ = timing_.retryMs;
    if (lossLogged_)
        Log::write(QStringLiteral("sway IPC：重新连上，快捷键绑定照常"));
    lossLogged_ = false;
}

void SwayBindingListener::drop(const QString& why)
{
    notifier_.reset();
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    // Without this, sound_ could fire after the loss and reset the wait although the connection
    // did not stand.
    sound_.stop();
    if (!lossLogged_) {
        Log::write(QStringLiteral("sway IPC：快捷键绑定暂不可用（%1），稍后重试").arg(why));
        lossLogged_ = true;
    }
    if (subscribed_) {
        subscribed_ = false;
        Q_EMIT subscribedChanged();
    }
    // The current wait is used before it is doubled. With the defaults the waits run 2 s, 4 s, 8 s
    // and so on to 256 s, then stay at 300 s. The product is taken in 64 bits so that a large
    // Timing cannot overflow int before the limit applies.
    retry_.start(delayMs_);
    delayMs_ = int(std::min<qint64>(qint64(delayMs_) * 2, timing_.retryLimitMs));
}
