#include "UI/Toast/ToastCard.h"
#include "UI/Toast/ToastWindow.h"
#include "Storage/Shot.h"
#include "fixtures/FakeCompositor.h"
#include "fixtures/TestImages.h"
#include "fixtures/ChildNamed.h"
#include "fixtures/TestEnv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace {

const FakeCompositor compositor;

// Runs the event loop until done() or the timeout; returns the elapsed milliseconds or -1.
qint64 waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return -1;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return timer.elapsed();
}

TEST(ToastWindow, SitsTopRightAndNeverTakesFocusOrClicks)
{
    ToastWindow overlay(compositor);
    overlay.show(TestImages::solid({40, 30}, Qt::red), QStringLiteral("截图3 已保存"));
    QWidget* panel = overlay.panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(panel->geometry(), QRect(area.right() + 1 - 16 - 280, area.top() + 8, 280, 210));
    EXPECT_EQ(panel->windowType(), Qt::ToolTip);
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(panel->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_FALSE(panel->isActiveWindow());
    EXPECT_EQ(QGuiApplication::focusWindow(), nullptr);

    // The same panel is reused.
    overlay.show(QImage(), QStringLiteral("second"));
    EXPECT_EQ(overlay.panel(), panel);
}

TEST(ToastWindow, ANewShowReplacesAtOnceAndRestartsTheTime)
{
    ToastWindow overlay(compositor);
    overlay.duration = 0.6;
    overlay.show(QImage(), QStringLiteral("first"));
    ASSERT_GE(waitFor([] { return false; }, 300), -1);
    // Started before the show, so that a pause of this thread cannot shorten what it measures.
    QElapsedTimer sinceSecond;
    sinceSecond.start();
    overlay.show(QImage(), QStringLiteral("second"));
    EXPECT_EQ(childNamed<ToastCard>(overlay.panel(), "toastCard")->line(), "second");
    const qint64 hiddenAfter = waitFor([&] { return !overlay.isShowing(); }, TestEnv::neverMs);
    ASSERT_GE(hiddenAfter, 0);
    // Measured from the second show, not from the first (which would end 0.3 s in).
    EXPECT_GE(sinceSecond.elapsed(), 590);

    // The duration read at a show governs that show only: an hour set after a short show does
    // not keep it up (it goes within the minute the wait allows), and governs the next show.
    const double hour = 3600;
    overlay.duration = 0.1;
    overlay.show(QImage(), QStringLiteral("ack"));
    overlay.duration = hour;
    ASSERT_GE(waitFor([&] { return !overlay.isShowing(); }, TestEnv::neverMs), 0);
    overlay.show(QImage(), QStringLiteral("next"));
    overlay.duration = 0.1;
    waitFor([] { return false; }, 1000);
    EXPECT_TRUE(overlay.isShowing());
}

TEST(ToastWindow, AMissingShotFileShowsThePlaceholder)
{
    QTemporaryDir dir;
    ToastWindow overlay(compositor);
    Shot gone;
    gone.localPath = dir.path() + "/gone.png";
    overlay.show(gone, QStringLiteral("截图1"));
    // The file is read off the main thread: the toast appears once that is done.
    ASSERT_GE(waitFor([&] { return overlay.isShowing(); }, TestEnv::neverMs), 0);
    EXPECT_TRUE(childNamed<ToastCard>(overlay.panel(), "toastCard")->image().isNull());
    EXPECT_EQ(childNamed<ToastCard>(overlay.panel(), "toastCard")->line(), QStringLiteral("截图1"));
    const QString path = dir.path() + "/there.png";
    ASSERT_TRUE(TestImages::writePng(TestImages::solid({20, 10}, Qt::blue), path));
    overlay.showFile(path, QStringLiteral("截图2"));
    ASSERT_GE(waitFor([&] { return childNamed<ToastCard>(overlay.panel(), "toastCard")->line() == QStringLiteral("截图2"); }, TestEnv::neverMs), 0);
    EXPECT_EQ(childNamed<ToastCard>(overlay.panel(), "toastCard")->image().size(), QSize(20, 10));
    // Rendering either card works offscreen.
    EXPECT_FALSE(childNamed<ToastCard>(overlay.panel(), "toastCard")->grab().isNull());
}

// A shot's picture is decoded off the main thread; a show that comes meanwhile wins, and the
// picture that was still on its way never replaces it.
TEST(ToastWindow, AShowDuringADecodeIsNotReplacedByIt)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/big.png";
    ASSERT_TRUE(TestImages::writePng(TestImages::noise({1600, 1000}, 3), path));
    for (bool lineAlone : {false, true}) {
        SCOPED_TRACE(lineAlone ? "then a line alone" : "then a picture");
        ToastWindow overlay(compositor);
        overlay.showFile(path, QStringLiteral("截图1"));
        if (lineAlone)
            overlay.showFile(QString(), QStringLiteral("补传到 A：✅ 1 张"));
        else
            overlay.show(TestImages::solid({20, 10}, Qt::blue), QStringLiteral("截图2"));
        const QString expected = lineAlone ? QStringLiteral("补传到 A：✅ 1 张") : QStringLiteral("截图2");
        EXPECT_EQ(childNamed<ToastCard>(overlay.panel(), "toastCard")->line(), expected);
        // Long enough for the decode to finish and be dropped.
        waitFor([] { return false; }, 500);
        EXPECT_EQ(childNamed<ToastCard>(overlay.panel(), "toastCard")->line(), expected);
        if (lineAlone)
            EXPECT_TRUE(childNamed<ToastCard>(overlay.panel(), "toastCard")->image().isNull());
        else
            EXPECT_EQ(childNamed<ToastCard>(overlay.panel(), "toastCard")->image().size(), QSize(20, 10));
    }
    // Alone, the decoded picture arrives, kept at twice the card's size at most.
    ToastWindow overlay(compositor);
    overlay.showFile(path, QStringLiteral("截图3"));
    ASSERT_GE(waitFor([&] { return overlay.isShowing(); }, TestEnv::neverMs), 0);
    EXPECT_EQ(childNamed<ToastCard>(overlay.panel(), "toastCard")->image().size(), QSize(2 * ToastCard::width, 2 * ToastCard::width * 1000 / 1600));
}

// The uploader's announcements without a shot's file: the line alone.
TEST(ToastWindow, AnAnnouncementWithoutAFileShowsTheLineAlone)
{
    ToastWindow overlay(compositor);
    overlay.showFile(QString(), QStringLiteral("补传到 A：✅ 1 张"));
    EXPECT_TRUE(overlay.isShowing());
    EXPECT_TRUE(childNamed<ToastCard>(overlay.panel(), "toastCard")->image().isNull());
    EXPECT_EQ(childNamed<ToastCard>(overlay.panel(), "toastCard")->line(), QStringLiteral("补传到 A：✅ 1 张"));
}

// The font's size in pixels, whether it was set in pixels or in points.
qreal pixelsOf(const QFont& font)
{
    return font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * QFontMetricsF(font).fontDpi() / 72.0;
}

TEST(ToastCard, LongTextShrinksThenIsCutToTwoLines)
{
    QFont base;
    const int width = ToastCard::width - 2 * ToastCard::margin;
    const auto fits = ToastCard::layoutText(QStringLiteral("截图12 已上传到 dev"), base, width);
    EXPECT_NEAR(pixelsOf(fits.font), 13.0, 0.01);
    EXPECT_EQ(fits.lines.size(), 1);

    // Slightly over two lines at 13 px: smaller font, nothing cut.
    QString medium;
    while (pixelsOf(ToastCard::layoutText(medium, base, width).font) > 12.99)
        medium += QStringLiteral("服务器 ");
    const auto shrunk = ToastCard::layoutText(medium, base, width);
    EXPECT_LT(pixelsOf(shrunk.font), 13.0);
    EXPECT_GE(pixelsOf(shrunk.font), 9.09);
    EXPECT_EQ(shrunk.lines.join(QString()), medium);

    const QString longText = QString(QStringLiteral("上传失败：连接超时 ")).repeated(20);
    const auto cut = ToastCard::layoutText(longText, base, width);
    EXPECT_NEAR(pixelsOf(cut.font), 9.1, 0.01); // 70 % of 13
    ASSERT_EQ(cut.lines.size(), 2);
    EXPECT_TRUE(cut.lines[1].endsWith(QChar(0x2026)));
    const QFontMetricsF metrics(cut.font);
    EXPECT_LE(metrics.horizontalAdvance(cut.lines[1]), width);

    // Grown a character at a time, the longest text that is still whole needs nearly the
    // smallest size: well below 10 px (77 %), the smallest whole pixel size.
    QString text;
    ToastCard::TextLayout whole = fits;
    for (QString next = QStringLiteral("服");; next += QStringLiteral("服")) {
        const auto layout = ToastCard::layoutText(next, base, width);
        if (layout.lines.join(QString()) != next)
            break;
        text = next;
        whole = layout;
    }
    EXPECT_EQ(whole.lines.size(), 2);
    EXPECT_LT(pixelsOf(whole.font), 9.6) << text.size() << " characters";

    ToastCard card;
    card.setContent({}, longText);
    EXPECT_EQ(card.size(), QSize(280, 210));
}

TEST(ToastWindowTimeZone, TimeIsTwentyFourHourLocal)
{
    const QDateTime morning(QDate(2025, 3, 2), QTime(9, 5, 3));
    EXPECT_EQ(ToastWindow::time(morning), "09:05:03");
    EXPECT_EQ(ToastWindow::time(QDateTime(QDate(2025, 3, 2), QTime(21, 5, 3))), "21:05:03");
    const QDateTime utc(QDate(2025, 7, 1), QTime(12, 0, 0), QTimeZone::utc());
    EXPECT_EQ(ToastWindow::time(utc), utc.toLocalTime().time().toString(QStringLiteral("HH:mm:ss")));
}

} // namespace
