/*
 * Asks sway for its layout tree over a connection made for that one request and has SwayTree pick
 * the focused window from the reply. request does the work for both current and answers: it
 * connects, sends a frame, reads the header, then the payload. One Deadline is shared by all these
 * steps, so together they get a single time budget.
 */
#include "Platform/Linux/Wayland/SwayIpcFrontWindow.h"

#include "Platform/Linux/Wayland/SwayBindingEvents.h"
#include "Platform/Linux/Wayland/SwayIpcSocket.h"
#include "Platform/Linux/Wayland/SwayTree.h"

#include <chrono>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr char magic[] = "i3-ipc";
// Leaves out the NUL that the array carries. The header is then 6 + 4 + 4 = 14 bytes: magic,
// length, type.
constexpr qsizetype magicSize = 6;
constexpr qsizetype headerSize = magicSize + 8;
// A tree of a few hundred windows is well under this.
constexpr quint32 maxReply = 16 * 1024 * 1024;
constexpr int timeoutMs = 1000;

class Deadline {
public:
    Deadline() : end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)) {}
    int left() const
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
        // Never negative, because poll takes a negative timeout as waiting without end; 0 makes it
        // return at once.
        return left.count() > 0 ? int(left.count()) : 0;
    }

private:
    std::chrono::steady_clock::time_point end_;
};

bool waitFor(int fd, short events, const Deadline& deadline)
{
    for (;;) {
        pollfd pfd{fd, events, 0};
        const int ready = ::poll(&pfd, 1, deadline.left());
        if (ready < 0 && errno == EINTR)
            continue;
        // False on timeout or failure. An error or hang-up on the socket also counts as ready, and
        // the send or recv that follows reports it.
        return ready > 0;
    }
}

bool sendAll(int fd, const QByteArray& bytes, const Deadline& deadline)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        if (!waitFor(fd, POLLOUT, deadline))
            return false;
        // May take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into
        // an error return instead of a SIGPIPE, which would end the process.
        const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

std::optional<QByteArray> receive(int fd, qsizetype size, const Deadline& deadline)
{
    // A size of 0 skips the loop and gives an empty array, which is a success and not nullopt.
    QByteArray bytes(size, Qt::Uninitialized);
    qsizetype done = 0;
    while (done < size) {
        if (!waitFor(fd, POLLIN, deadline))
            return std::nullopt;
        const ssize_t n = ::recv(fd, bytes.data() + done, size_t(size - done), 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // 0 means the peer closed before the whole size arrived; a partial read is not handed out.
        if (n <= 0)
            return std::nullopt;
        done += n;
    }
    return bytes;
}

} // namespace

SwayIpcFrontWindow::SwayIpcFrontWindow(QString socketPath, qint32 ownPid) : socketPath_(std::move(socketPath)), ownPid_(ownPid) {}

std::optional<FrontWindow::Info> SwayIpcFrontWindow::current()
{
    const std::optional<QByteArray> tree = request(socketPath_, getTree);
    if (!tree)
        return std::nullopt;
    return SwayTree::focused(*tree, ownPid_);
}

bool SwayIpcFrontWindow::answers(const QString& socketPath)
{
    // Only the frame of the reply is checked here; its JSON is not parsed.
    return !socketPath.isEmpty() && request(socketPath, getTree).has_value();
}

std::optional<QByteArray> SwayIpcFrontWindow::request(const QString& socketPath, quint32 type, const QByteArray& payload)
{
    const Deadline deadline;
    const SwayIpcSocket::Connected connected = SwayIpcSocket::connect(socketPath, deadline.left());
    if (connected.fd < 0)
        return std::nullopt;
    const int fd = connected.fd;
    std::optional<QByteArray> reply;
    if (sendAll(fd, SwayBindingEvents::message(type, payload), deadline)) {
        if (const auto header = receive(fd, headerSize, deadline); header && header->startsWith(magic)) {
            quint32 size = 0, replyType = 0;
            // Length at offset 6, type at offset 10, copied out because neither need be aligned
            // for a quint32.
            std::memcpy(&size, header->constData() + magicSize, 4);
            std::memcpy(&replyType, header->constData() + magicSize + 4, 4);
            // The size is checked before receive allocates that many bytes.
            if (replyType == type && size <= maxReply)
                reply = receive(fd, qsizetype(size), deadline);
        }
    }
    ::close(fd);
    return reply;
}
