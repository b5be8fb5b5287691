// What other programs copy, on a real X clipboard, as the application state sees it: text is no
// screenshot, so no copy of text reaches the refusals, their log line or their toast.
#include "App/AppStateKit.h"

#include "Platform/Linux/X11/QtClipboard.h"
#include "Storage/Log.h"
#include "fixtures/TestEnv.h"
#include "fixtures/Xclip.h"

#include "fixtures/QtPrinters.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace AppStateKit;

namespace {

// Another program copies the file's bytes as `type` (empty: as text); true once our clipboard
// has seen the change and the watcher has had its turn.
bool copied(std::unique_ptr<Xclip>& xclip, QtClipboard& clipboard, const QString& file, const QString& type = {})
{
    // The last copy's owner goes first, and the watcher takes that change while the clipboard
    // is empty: killed after the next owner's start, its exit could land after the new copy
    // and read as a second change of the same content.
    if (xclip) {
        const int owned = clipboard.changeCount();
        xclip.reset();
        TestEnv::runEventsUntil([&] { return clipboard.changeCount() > owned; }, TestEnv::neverMs);
        QCoreApplication::processEvents();
    }
    const int before = clipboard.changeCount();
    xclip = std::make_unique<Xclip>(file, type);
    if (!xclip->started() || !TestEnv::runEventsUntil([&] { return clipboard.changeCount() > before; }, TestEnv::neverMs))
        return false;
    TestEnv::runEventsUntil([] { return false; }, 300);
    return true;
}

} // namespace

TEST(ClipboardCopiesX11, TextIsNoRefusedScreenshotAnImageAfterTheDailyLimitIs)
{
    QtClipboard clipboard;
    World w({makeServer("A")}, false, nullptr, &clipboard);
    Settings s = w.core->settings.settings();
    s.dailyLimit = 1;
    w.core->settings.set(s);
    w.startCapture();
    w.clock.advance(3000); // past the watcher's grace

    QTemporaryDir dir;
    const QString shot = dir.path() + "/shot.png";
    const QString other = dir.path() + "/other.png";
    ASSERT_TRUE(TestImages::writePng(World::distinct(1), shot));
    ASSERT_TRUE(TestImages::writePng(World::distinct(2), other));
    std::unique_ptr<Xclip> xclip;
    ASSERT_TRUE(copied(xclip, clipboard, shot, "image/png"));
    ASSERT_TRUE(waitUntil([&] { return w.core->shots.shots().size() == 1; }));
    ASSERT_TRUE(w.settle());
    w.toasts.clear();

    // The day's one screenshot is taken: text copied in any program after it is left alone.
    TestEnv::markLog();
    const QStringList texts{"ls -la /etc", "第二行文字", "https://example.com/a?b=c"};
    for (int i = 0; i < texts.size(); ++i) {
        w.clock.advance(2000);
        const QString file = dir.path() + QStringLiteral("/text-%1.txt").arg(i);
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(texts[i].toUtf8());
        out.close();
        ASSERT_TRUE(copied(xclip, clipboard, file));
        EXPECT_EQ(clipboard.text(), texts[i]);
    }
    Log::flush();
    EXPECT_FALSE(TestEnv::logSinceMark().contains("来图")) << TestEnv::logSinceMark().toStdString();
    EXPECT_TRUE(w.toasts.isEmpty());

    // An image copied now is refused, logged and shown.
    w.clock.advance(2000);
    ASSERT_TRUE(copied(xclip, clipboard, other, "image/png"));
    ASSERT_TRUE(waitUntil([&] { return !w.toasts.isEmpty(); }));
    EXPECT_EQ(w.toasts, (QList<Toast>{{"今天已到 1 张上限", ToastKind::standing}}));
    EXPECT_EQ(TestEnv::logSinceMark().count("来图（剪贴板）跳过：今天已到 1 张上限"), 1);
    EXPECT_EQ(w.core->shots.shots().size(), 1);
}
