// Under a real headless KWin 5.27 with its portal, the program started while every core is busy
// (threads of the test's own spin through the start), as at a login: whatever answers late, the
// run ends on the native road, the desktop holding the paste key and KWin's fake input typing,
// and the key pressed with a native terminal-like window in front types the shot's path there.
// The times it took are printed, not judged. One KWin for the whole file.
#include "CompositorChecks.h"

#include <QElapsedTimer>
#include <QFile>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

class KWinUnderLoad : public KWinWithPortalTest {
};

// Threads that keep every core busy until they go: two a core, a load like a login's.
class BusyCores {
public:
    BusyCores()
    {
        const unsigned count = 2 * std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < count; ++i)
            threads_.emplace_back([this] {
                volatile unsigned long spin = 0;
                while (!stop_.load(std::memory_order_relaxed))
                    spin = spin + 1;
            });
    }
    ~BusyCores()
    {
        stop_ = true;
        for (std::thread& thread : threads_)
            thread.join();
    }
    qsizetype size() const { return qsizetype(threads_.size()); }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2) : QString();
}

} // namespace

TEST_F(KWinUnderLoad, AStartOnBusyCoresEndsOnTheNativeRoadAndThePasteTypesIntoANativeWindow)
{
    std::optional<CompositorChecks::RunningProgram> program;
    qint64 watching = -1, keysHeld = -1;
    QString load;
    {
        BusyCores busy;
        QElapsedTimer started;
        started.start();
        program.emplace(*compositor, QStringLiteral("type"));
        ASSERT_TRUE(program->started());
        ASSERT_TRUE(program->waitForLog(QStringLiteral("监听已开始"), 2 * TestEnv::neverMs)) << program->log().toStdString();
        watching = started.elapsed();
        // The desktop holds the paste key, however late its portal answered.
        ASSERT_TRUE(program->waitForLog(QStringLiteral("GlobalShortcuts 门户：桌面登记了 paste=Meta+Alt+3"), 2 * TestEnv::neverMs))
            << program->log().toStdString();
        keysHeld = started.elapsed();
        load = loadAverage();
        std::printf("%lld busy threads: watching after %lld ms, the desktop's keys after %lld ms; load %s\n",
                    static_cast<long long>(busy.size()), static_cast<long long>(watching), static_cast<long long>(keysHeld),
                    load.toUtf8().constData());
    }
    RecordProperty("watchingMs", int(watching));
    RecordProperty("desktopKeysMs", int(keysHeld));
    RecordProperty("loadAverage", load.toStdString());
    const QString started = program->log();
    EXPECT_TRUE(started.contains(QStringLiteral("剪贴板 wlr-data-control"))) << started.toStdString();
    EXPECT_TRUE(started.contains(QStringLiteral("打字 KWin fake input"))) << started.toStdString();
    EXPECT_TRUE(started.contains(QStringLiteral("前台窗口 KWin 脚本"))) << started.toStdString();
    ASSERT_TRUE(program->waitUntilWatching()) << program->log().toStdString();

    TestWindowProcess native;
    ASSERT_TRUE(native.start(compositor->clientEnvironment(), QStringLiteral("wayland"), QStringLiteral("ops@srv-beta: ~"),
                             QStringLiteral("foot")));
    ASSERT_TRUE(native.waitForLine(QStringLiteral("ACTIVE 1"), TestEnv::neverMs));
    const QString shot = CompositorChecks::captureANativeCopy(*compositor, *program);
    ASSERT_FALSE(shot.isEmpty()) << program->log().toStdString();

    // The native window keeps the focus; the desktop hands the press over and KWin's fake input
    // types the path into it.
    ASSERT_TRUE(CompositorChecks::pressOnKWin(*compositor, {QStringLiteral("alt+super+3")}));
    EXPECT_TRUE(TestEnv::runEventsUntil(
        [&] {
            return std::any_of(native.lines().cbegin(), native.lines().cend(), [&](const QString& line) {
                return line.startsWith(QStringLiteral("TEXT ")) && line.contains(QLatin1Char('/') + shot);
            });
        },
        TestEnv::neverMs))
        << native.lines().join(QLatin1Char('\n')).toStdString() << "\n" << program->log().toStdString();
    EXPECT_TRUE(program->stop());
}
