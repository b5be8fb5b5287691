// Under a real headless mutter 43 (GNOME's compositor) with XWayland: no data-control, so the
// clipboard stays on XWayland, which mutter bridges. The built program, run as on GNOME, stores
// a native client's copy made while a native window has focus.
#include "CompositorChecks.h"

#include "Platform/Linux/Wayland/BackendChoice.h"
#include "Platform/Linux/Wayland/ForeignToplevelFrontWindow.h"
#include "Platform/Linux/Wayland/SessionProbe.h"

#include <QDBusConnection>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

namespace {

class Mutter : public CompositorTest<WaylandCompositor::Kind::mutter> {
};

TEST_F(Mutter, TheProbeFindsNoDataControlAndKeepsTheXWaylandClipboard)
{
    QDBusConnection bus = compositor->bus(QStringLiteral("probe"));
    const SessionFacts facts = SessionProbe::run(compositor->waylandDisplay().toUtf8(), QString(), bus);
    EXPECT_TRUE(facts.wayland);
    EXPECT_FALSE(facts.hasGlobal(QLatin1String(SessionFacts::extDataControl)));
    EXPECT_FALSE(facts.hasGlobal(QLatin1String(SessionFacts::wlrDataControl)));
    EXPECT_FALSE(facts.hasGlobal(QLatin1String(SessionFacts::foreignToplevel)));
    EXPECT_TRUE(facts.hasName(QLatin1String(SessionFacts::mutterName)));
    const BackendChoice choice = BackendChoice::choose(facts);
    EXPECT_EQ(choice.clipboard, BackendChoice::Clipboard::qt);
    EXPECT_EQ(BackendChoice::clipboardNotice(choice), std::nullopt);
    QDBusConnection::disconnectFromBus(QStringLiteral("probe"));

    EXPECT_EQ(DataControlClipboard::open(DataControlClipboard::Protocol::wlr), nullptr);
    EXPECT_EQ(DataControlClipboard::open(DataControlClipboard::Protocol::ext), nullptr);
    EXPECT_EQ(ForeignToplevelFrontWindow::open(), nullptr);
}

TEST_F(Mutter, TheProgramStoresANativeCopyThroughXWayland)
{
    QTemporaryDir data(QDir::tempPath() + QStringLiteral("/yendar-mutter-XXXXXX"));
    QProcessEnvironment env = compositor->clientEnvironment();
    env.insert(QStringLiteral("YENDAR_DATA"), data.path());
    // What the program is to choose itself on Wayland (the UI stays on XWayland).
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(TestEnv::binaryDir() + QStringLiteral("/Yendar/yendar"));
    ASSERT_TRUE(program.waitForStarted(5000));
    auto log = [&] {
        QFile file(data.path() + QStringLiteral("/logs/yendar.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return log().contains(QStringLiteral("监听已开始")); }, 10000)) << log().toStdString();
    // What is on the clipboard at start is not a new copy: the watcher takes copies made after
    // its first two seconds.
    TestEnv::runEventsUntil([] { return false; }, 2500);

    TestWindowProcess native;
    ASSERT_TRUE(native.start(compositor->clientEnvironment(), QStringLiteral("wayland"), QStringLiteral("NATIVE"),
                             QStringLiteral("foot")));
    ASSERT_TRUE(native.waitForLine(QStringLiteral("ACTIVE 1"), 5000)) << native.lines().join(QLatin1Char('\n')).toStdString();

    QProcess copy;
    copy.setProcessEnvironment(compositor->clientEnvironment());
    copy.start(QStringLiteral("wl-copy"), {QStringLiteral("--foreground"), QStringLiteral("--type"), QStringLiteral("image/png")});
    copy.write(TestImages::png(TestImages::uiLike(QSize(64, 48))));
    copy.closeWriteChannel();
    EXPECT_TRUE(TestEnv::runEventsUntil([&] { return log().contains(QStringLiteral(" 已保存 ")); }, 10000)) << log().toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("64x48"))) << log().toStdString();

    copy.terminate();
    copy.waitForFinished(2000);
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(5000));
}

} // namespace
