#pragma once

// What the compositor tests share: one compositor for a whole test executable, the target
// chosen from what a front-window source says, and (sway, KWin) the check that a data-control
// clipboard sees a native client's copy while a native window has focus and that what it sets
// reaches that window's paste.
#include "Platform/Linux/Wayland/DataControlClipboard.h"
#include "Platform/FrontWindow.h"
#include "Presence/WindowTarget.h"
#include "Storage/Settings.h"
#include "fixtures/TestEnv.h"
#include "fixtures/TestImages.h"
#include "fixtures/TestWindowProcess.h"
#include "fixtures/WaylandCompositor.h"

#include <QProcess>

#include <gtest/gtest.h>

// The compositor of the test executable, started before its first test and stopped after its
// last; every test fails at once when it did not come up.
template <WaylandCompositor::Kind kind>
class CompositorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        compositor = new WaylandCompositor(kind);
        if (compositor->start())
            compositor->exportToProcess();
    }
    static void TearDownTestSuite()
    {
        delete compositor;
        compositor = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(compositor->error().isEmpty()) << compositor->error().toStdString(); }

    static inline WaylandCompositor* compositor = nullptr;
};

namespace CompositorChecks {

// Two servers told apart by the titles "…srv-alpha…" and "…srv-beta…".
struct TwoServers {
    QUuid alpha = QUuid::createUuid();
    QUuid beta = QUuid::createUuid();
    QList<TargetServer> servers{{alpha, true, {QStringLiteral("srv-alpha")}}, {beta, true, {QStringLiteral("srv-beta")}}};

    // The paste target for what a front-window source says, with the default terminal list.
    PasteTarget target(const std::optional<FrontWindow::Info>& info) const
    {
        return WindowTarget::resolve(info ? info->windowClass : std::nullopt, info ? info->title.value_or(QString()) : QString(), servers, {},
                                     Settings::defaultTerminalClasses(), std::nullopt);
    }
};

inline std::string describe(const std::optional<FrontWindow::Info>& info)
{
    if (!info)
        return "nothing";
    return (info->windowClass.value_or(QStringLiteral("(no class)")) + QLatin1Char(' ') + info->title.value_or(QStringLiteral("(no title known)")) + QLatin1Char(' ') +
            QString::number(info->pid))
        .toStdString();
}

// wl-copy kept in the foreground, so that it is our child and stopped by its pid; --type
// always, since its guess of the type is not to be trusted.
class WlCopy {
public:
    WlCopy(const WaylandCompositor& compositor, const QString& type, const QByteArray& bytes)
    {
        process_.setProcessEnvironment(compositor.clientEnvironment());
        process_.start(QStringLiteral("wl-copy"), {QStringLiteral("--foreground"), QStringLiteral("--type"), type});
        process_.write(bytes);
        process_.closeWriteChannel();
    }
    ~WlCopy()
    {
        process_.terminate();
        if (!process_.waitForFinished(2000))
            process_.kill();
        process_.waitForFinished(2000);
    }

private:
    QProcess process_;
};

inline void watchesANativeCopyAndSetsTheNativePaste(const WaylandCompositor& compositor, DataControlClipboard::Protocol protocol)
{
    TestWindowProcess native;
    ASSERT_TRUE(native.start(compositor.clientEnvironment(), QStringLiteral("wayland"), QStringLiteral("NATIVE"),
                             QStringLiteral("foot")));
    ASSERT_TRUE(native.waitForLine(QStringLiteral("ACTIVE 1"), 5000)) << native.lines().join(QLatin1Char('\n')).toStdString();

    auto clipboard = DataControlClipboard::open(protocol);
    ASSERT_NE(clipboard, nullptr);
    const int before = clipboard->changeCount();
    int changes = 0;
    QObject::connect(clipboard.get(), &Clipboard::changed, [&] { ++changes; });

    const QByteArray png = TestImages::png(TestImages::uiLike(QSize(64, 48)));
    {
        WlCopy copy(compositor, QStringLiteral("image/png"), png);
        ASSERT_TRUE(TestEnv::runEventsUntil([&] { return changes > 0; }, 5000)) << "no change seen";
        EXPECT_GT(clipboard->changeCount(), before);
        EXPECT_TRUE(clipboard->offersImage());
        const auto image = clipboard->image();
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->format, QByteArrayLiteral("png"));
        EXPECT_EQ(image->bytes, png);
        EXPECT_EQ(clipboard->text(), std::nullopt);
    }

    // The copy-only mode: the token set from the background arrives in the focused window.
    const QString token = QStringLiteral("/srv/shots/截图3 ü.png");
    const int count = clipboard->changeCount();
    clipboard->writeText(token);
    EXPECT_TRUE(native.waitForLine(QStringLiteral("CLIP ") + token, 5000)) << native.lines().join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return clipboard->changeCount() > count; }, 5000)) << "our own write is a change too";
    EXPECT_EQ(clipboard->text(), token);
    EXPECT_FALSE(clipboard->offersImage());
    EXPECT_EQ(clipboard->image(), std::nullopt);

    // An image set by us is readable by others.
    const QImage shot = TestImages::solid(QSize(8, 8), Qt::red);
    clipboard->writeImage(shot);
    QProcess paste;
    paste.setProcessEnvironment(compositor.clientEnvironment());
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return clipboard->image().has_value(); }, 5000));
    paste.start(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline"), QStringLiteral("--type"), QStringLiteral("image/png")});
    ASSERT_TRUE(paste.waitForFinished(5000));
    QImage pasted;
    EXPECT_TRUE(pasted.loadFromData(paste.readAllStandardOutput(), "png"));
    EXPECT_EQ(pasted.convertToFormat(QImage::Format_RGB32), shot.convertToFormat(QImage::Format_RGB32));
}

} // namespace CompositorChecks
