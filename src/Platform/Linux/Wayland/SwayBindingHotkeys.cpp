/*
 * Holds one connection to sway's IPC socket and turns the binding events read from it into pressed
 * signals, alongside the presses passed on from the fallback. connectToSway subscribes and sets up
 * the notifier, onReadable feeds what arrives to events_, and failures in either end in drop,
 * which closes the socket and starts retry_ for the next try. fd_ and notifier_ belong together:
 * the notifier is made after the descriptor and removed before it is closed.
 */
#include "Platform/Linux/Wayland/SwayBindingHotkeys.h"

#include "Storage/Log.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

SwayBindingHotkeys::SwayBindingHotkeys(QString socketPath, GlobalHotkeys& fallback, QHash<QString, quint32> commands,
                                       QObject* parent)
    : GlobalHotkeys(parent), socketPath_(std::move(socketPath)), fallback_(fallback), commands_(std::move(commands))
{
    connect(&fallback_, &GlobalHotkeys::pressed, this, &GlobalHotkeys::pressed);
    retry_.setSingleShot(true);
    retry_.setInterval(retryMs);
    connect(&retry_, &QTimer::timeout, this, &SwayBindingHotkeys::connectToSway);
    // subscribed_ turns true only in onReadable, so this first try emits no subscribedChanged; a
    // failure here just logs and starts retry_.
    connectToSway();
}

SwayBindingHotkeys::~SwayBindingHotkeys()
{
    // The notifier has to stop watching the descriptor before its number is closed and can be
    // given out again.
    notifier_.reset();
    if (fd_ >= 0)
        ::close(fd_);
}

int SwayBindingHotkeys::grab(quint32 id, const HotkeySpec& spec)
{
    return fallback_.grab(id, spec);
}

void SwayBindingHotkeys::release(quint32 id)
{
    // commands_ is untouched, so a sway binding for this id still emits pressed afterwards.
    fallback_.release(id);
}

void SwayBindingHotkeys::connectToSway()
{
    const QByteArray path = QFile::encodeName(socketPath_);
    sockaddr_un address{};
    // The >= leaves room for the closing NUL, which the zeroed address supplies: with Linux's 108
    // bytes, a path of 107 fits and one of 108 is refused.
    if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path)
        return drop(QStringLiteral("套接字路径不可用"));
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0)
        return drop(QString::fromLocal8Bit(std::strerror(errno)));
    // A Unix socket connects at once or not at all.
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return drop(QString::fromLocal8Bit(std::strerror(errno)));
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid())
        return drop(QStringLiteral("套接字的另一端不是本用户的进程"));
    // A few bytes into an empty socket buffer: sent whole or the connection is no good.
    const QByteArray request = SwayBindingEvents::subscribe();
    if (::send(fd_, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != ssize_t(request.size()))
        return drop(QString::fromLocal8Bit(std::strerror(errno)));
    // A fresh parser, since half a frame or the broken state of the last connection would spoil
    // this stream.
    events_ = SwayBindingEvents();
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &SwayBindingHotkeys::onReadable);
}

void SwayBindingHotkeys::onReadable()
{
    QByteArray bytes;
    char buffer[4096];
    bool closed = false;
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n > 0) {
            bytes.append(buffer, qsizetype(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // An empty buffer (EAGAIN) ends the loop with the connection alive; a return of 0 or
        // another error counts as closed.
        closed = !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
        break;
    }
    // What arrived before a close still counts.
    const SwayBindingEvents::Read read = events_.feed(bytes);
    if (read.subscribed && !subscribed_) {
        subscribed_ = true;
        if (lossLogged_)
            Log::write(QStringLiteral("sway IPC：重新连上，快捷键绑定照常"));
        lossLogged_ = false;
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

void SwayBindingHotkeys::drop(const QString& why)
{
    notifier_.reset();
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!lossLogged_) {
        Log::write(QStringLiteral("sway IPC：快捷键绑定暂不可用（%1），稍后重试").arg(why));
        lossLogged_ = true;
    }
    if (subscribed_) {
        // Cleared before the signal, so a slot that asks subscribed() gets false.
        subscribed_ = false;
        Q_EMIT subscribedChanged();
    }
    retry_.start();
}
