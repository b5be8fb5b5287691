// What reads sway's IPC socket, against a stand-in sway of the test's own on a Unix socket:
// the front window and the binding events are taken only from a socket our own uid serves; a
// peer that sends what is not sway's, or floods, is dropped and tried again ever later, logged
// once; a connection that stands is sound again.
#include "Platform/Linux/Wayland/SwayBindingEvents.h"
#include "Platform/Linux/Wayland/SwayBindingListener.h"
#include "Platform/Linux/Wayland/SwayIpcFrontWindow.h"

#include "fixtures/TestEnv.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr quint32 paste = 1;

QByteArray frame(quint32 type, const QByteArray& payload)
{
    return SwayBindingEvents::message(type, payload);
}

QByteArray binding(const QByteArray& command)
{
    return frame(SwayBindingEvents::bindingEventType,
                 QByteArrayLiteral("{\"change\": \"run\", \"binding\": {\"command\": \"") + command + QByteArrayLiteral("\"}}"));
}

const QByteArray subscribed = frame(SwayBindingEvents::subscribeType, "{\"success\": true}");

// A stand-in sway: a listening Unix socket on a thread of its own, which hands each connection
// to `serve` (reading and writing it with plain calls) and closes it after. `listenAs`: the uid
// the socket is made and served as (root may serve as another account).
class StandInSway {
public:
    using Serve = std::function<void(int fd)>;

    StandInSway(const QString& path, Serve serve, uid_t listenAs = ::getuid()) : path_(path), serve_(std::move(serve))
    {
        const QByteArray name = QFile::encodeName(path);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        const uid_t own = ::geteuid();
        if (listenAs != own && ::seteuid(listenAs) != 0)
            return;
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool listening = ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                               ::listen(listener_, 8) == 0;
        if (listenAs != own && ::seteuid(own) != 0)
            listening_ = false;
        else
            listening_ = listening;
        if (listening_)
            thread_ = std::thread([this] { run(); });
    }
    ~StandInSway()
    {
        stopping_ = true;
        if (thread_.joinable())
            thread_.join();
        if (listener_ >= 0)
            ::close(listener_);
        ::unlink(QFile::encodeName(path_).constData());
    }

    bool listening() const { return listening_; }
    int connections() const { return connections_.load(); }

    // The next request's payload, after reading its frame.
    static QByteArray readRequest(int fd)
    {
        char header[14];
        if (!readAll(fd, header, sizeof header))
            return {};
        quint32 size = 0;
        std::memcpy(&size, header + 6, 4);
        QByteArray payload(qsizetype(size), Qt::Uninitialized);
        return readAll(fd, payload.data(), size_t(size)) ? payload : QByteArray();
    }
    static bool send(int fd, const QByteArray& bytes)
    {
        return ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }

private:
    static bool readAll(int fd, char* into, size_t size)
    {
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::recv(fd, into + done, size - done, 0);
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    }
    void run()
    {
        while (!stopping_) {
            pollfd ready{listener_, POLLIN, 0};
            if (::poll(&ready, 1, 20) <= 0)
                continue;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            ++connections_;
            serve_(fd);
            ::close(fd);
        }
    }

    QString path_;
    Serve serve_;
    int listener_ = -1;
    bool listening_ = false;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

// A folder others may enter, for a socket served as another account.
QString openFolder(const QTemporaryDir& dir)
{
    ::chmod(QFile::encodeName(dir.path()).constData(), 0777);
    return dir.path();
}

int count(const QString& text, const QString& part)
{
    return int(text.count(part));
}

} // namespace

// The front window from sway's tree, only when our own uid serves the socket: a socket of
// another account chose the front window once.
TEST(SwaySocketTest, TheFrontWindowComesOnlyFromASocketOurUidServes)
{
    QTemporaryDir dir;
    const QByteArray tree = R"({"type": "root", "nodes": [{"type": "con", "focused": true, "pid": 4321, "app_id": "foot",
                                "name": "ops@srv-beta: ~", "nodes": [], "floating_nodes": []}]})";
    const auto answerTree = [tree](int fd) {
        if (!StandInSway::readRequest(fd).isNull())
            StandInSway::send(fd, frame(SwayIpcFrontWindow::getTree, tree));
    };
    {
        StandInSway ours(dir.path() + QStringLiteral("/ours.sock"), answerTree);
        ASSERT_TRUE(ours.listening());
        SwayIpcFrontWindow front(dir.path() + QStringLiteral("/ours.sock"), 1);
        const auto info = front.current();
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->pid, 4321);
        EXPECT_TRUE(SwayIpcFrontWindow::answers(dir.path() + QStringLiteral("/ours.sock")));
    }
    if (::geteuid() != 0)
        GTEST_SKIP() << "serving a socket as another account needs root";
    StandInSway theirs(openFolder(dir) + QStringLiteral("/theirs.sock"), answerTree, 65534);
    ASSERT_TRUE(theirs.listening());
    SwayIpcFrontWindow front(dir.path() + QStringLiteral("/theirs.sock"), 1);
    EXPECT_EQ(front.current(), std::nullopt);
    EXPECT_FALSE(SwayIpcFrontWindow::answers(dir.path() + QStringLiteral("/theirs.sock")));
    EXPECT_TRUE(TestEnv::runEventsUntil([&] { return theirs.connections() == 2; }, TestEnv::neverMs)) << "connected, then left without a word";

    // The binding events neither.
    TestEnv::markLog();
    SwayBindingListener hotkeys(dir.path() + QStringLiteral("/theirs.sock"), {{QStringLiteral("nop yendar-paste"), paste}});
    EXPECT_FALSE(hotkeys.subscribed());
    EXPECT_TRUE(TestEnv::logSinceMark().contains(QStringLiteral("套接字的另一端不是本用户的进程")));
}

// A same-uid socket that answers the subscription and then sends what is not sway's, and one
// that floods: each is dropped, tried again ever later up to the limit, and logged once, not
// every few seconds for ever; what it sent before counts. A peer that keeps a connection
// standing is sound again: said once, and the waits start anew.
TEST(SwaySocketTest, ABadOrFloodingPeerIsDroppedAndTriedAgainEverLaterLoggedOnce)
{
    QTemporaryDir dir;
    const QByteArray flood = [] {
        QByteArray many;
        while (many.size() < 4 * SwayBindingListener::floodBytesPerSecond)
            many += binding("exec foot");
        return many;
    }();
    const struct {
        const char* peer;
        StandInSway::Serve serve;
        const char* why;
    } peers[] = {
        {"bad frames",
         [](int fd) {
             StandInSway::readRequest(fd);
             StandInSway::send(fd, subscribed + binding("nop yendar-paste") + QByteArrayLiteral("not-i3-ipc at all......."));
         },
         "收到的不是 sway 的消息"},
        {"an event flood",
         [flood](int fd) {
             StandInSway::readRequest(fd);
             StandInSway::send(fd, subscribed + binding("nop yendar-paste"));
             StandInSway::send(fd, flood);
         },
         "sway 的套接字发来的消息太多"},
    };
    for (const auto& peer : peers) {
        SCOPED_TRACE(peer.peer);
        const QString path = dir.path() + QStringLiteral("/flap.sock");
        StandInSway sway(path, peer.serve);
        ASSERT_TRUE(sway.listening());
        TestEnv::markLog();
            QList<quint32> pressed;
        SwayBindingListener::Timing timing;
        timing.retryMs = 10;
        timing.retryLimitMs = 80;
        SwayBindingListener hotkeys(path, {{QStringLiteral("nop yendar-paste"), paste}}, timing);
        QObject::connect(&hotkeys, &SwayBindingListener::pressed, [&](quint32 id) { pressed << id; });
        ASSERT_TRUE(TestEnv::runEventsUntil([&] { return sway.connections() >= 6; }, TestEnv::neverMs));
        const QString logged = TestEnv::logSinceMark();
        EXPECT_EQ(count(logged, QStringLiteral("sway IPC：快捷键绑定暂不可用")), 1) << logged.toStdString();
        EXPECT_TRUE(logged.contains(QString::fromUtf8(peer.why))) << logged.toStdString();
        EXPECT_FALSE(logged.contains(QStringLiteral("重新连上"))) << logged.toStdString();
        EXPECT_EQ(hotkeys.retryDelayMs(), 80) << "10, 20, 40, 80 and no later";
        EXPECT_FALSE(pressed.isEmpty()) << "the press before the bad bytes counts";
        EXPECT_TRUE(std::all_of(pressed.cbegin(), pressed.cend(), [](quint32 id) { return id == paste; }));
    }

    // A peer that keeps its connection: after it stood a while, one line, and the waits anew.
    std::atomic<int> served{0};
    const QString path = dir.path() + QStringLiteral("/steady.sock");
    StandInSway sway(path, [&served](int fd) {
        StandInSway::readRequest(fd);
        if (served++ == 0)
            return; // the first connection ends at once
        StandInSway::send(fd, subscribed);
        pollfd gone{fd, POLLIN, 0};
        while (::poll(&gone, 1, 20) == 0) {
        }
    });
    ASSERT_TRUE(sway.listening());
    TestEnv::markLog();
    SwayBindingListener::Timing timing;
    timing.retryMs = 10;
    timing.soundMs = 100;
    SwayBindingListener hotkeys(path, {{QStringLiteral("nop yendar-paste"), paste}}, timing);
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return TestEnv::logSinceMark().contains(QStringLiteral("重新连上")); }, TestEnv::neverMs));
    EXPECT_TRUE(hotkeys.subscribed());
    EXPECT_EQ(hotkeys.retryDelayMs(), 10);
    EXPECT_EQ(count(TestEnv::logSinceMark(), QStringLiteral("sway IPC：")), 2);
}
