/*
 * Opens a non-blocking Unix stream socket, connects it, and hands it out only after the peer's uid
 * has been compared with ours. Failures leave through failed, which closes the descriptor if there
 * is one, so the caller owns something to close only when fd is not -1.
 */
#include "Platform/Linux/Wayland/SwayIpcSocket.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace SwayIpcSocket {

namespace {

Connected failed(int fd, const QString& why)
{
    if (fd >= 0)
        ::close(fd);
    return {-1, why};
}

// Callers pass this as an argument to failed, so errno is read before close can change it.
QString lastError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

Connected connect(const QString& path, int timeoutMs)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    // The name must leave one byte of the zeroed sun_path for its closing NUL.
    if (name.isEmpty() || size_t(name.size()) >= sizeof address.sun_path)
        return failed(-1, QStringLiteral("套接字路径不可用"));
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return failed(-1, lastError());
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS && errno != EAGAIN)
            return failed(fd, lastError());
        pollfd ready{fd, POLLOUT, 0};
        int polled = 0;
        do {
            polled = ::poll(&ready, 1, timeoutMs);
        } while (polled < 0 && errno == EINTR);
        // For a connect in progress, poll only tells that the attempt has ended; its result is
        // read from SO_ERROR.
        int error = 0;
        socklen_t size = sizeof error;
        if (polled <= 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
            return failed(fd, polled <= 0 ? QStringLiteral("连接超时") : QString::fromLocal8Bit(std::strerror(error)));
    }
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid())
        return failed(fd, QStringLiteral("套接字的另一端不是本用户的进程"));
    return {fd, {}};
}

} // namespace SwayIpcSocket
