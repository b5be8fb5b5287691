// Under a real headless mutter 43 (GNOME's compositor) with XWayland: no data-control, so the
// clipboard stays on XWayland, which mutter bridges. The built program, started as on GNOME
// (it keeps its UI on XWayland itself), stores a native client's copy made while a native
// window has focus.
#include "CompositorChecks.h"

#include "Platform/Linux/Wayland/BackendChoice.h"
#include "Platform/Linux/Wayland/ForeignToplevelFrontWindow.h"
#include "Platform/Linux/Wayland/SessionProbe.h"

#include <QDBusConnection>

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
    CompositorChecks::RunningProgram program(*compositor, QStringLiteral("type"));
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitUntilWatching()) << program.log().toStdString();
    EXPECT_TRUE(program.log().contains(QStringLiteral("Wayland 会话：剪贴板 QClipboard，前台窗口 _NET_ACTIVE_WINDOW")))
        << program.log().toStdString();

    TestWindowProcess native;
    ASSERT_TRUE(native.start(compositor->clientEnvironment(), QStringLiteral("wayland"), QStringLiteral("NATIVE"),
                             QStringLiteral("foot")));
    ASSERT_TRUE(native.waitForLine(QStringLiteral("ACTIVE 1"), 5000)) << native.lines().join(QLatin1Char('\n')).toStdString();

    CompositorChecks::WlCopy copy(*compositor, QStringLiteral("image/png"), TestImages::png(TestImages::uiLike(QSize(64, 48))));
    EXPECT_TRUE(program.waitForLog(QStringLiteral(" 已保存 "), 10000)) << program.log().toStdString();
    EXPECT_TRUE(program.log().contains(QStringLiteral("64x48"))) << program.log().toStdString();
    EXPECT_TRUE(program.stop());
}

} // namespace
