// The feedback window's widgets: typing, keys, closing and showing, pasting and dropping images,
// the strip at its limit, the latest-shot button, and one report sent to the tests' server.
#include "Platform/AppInfo.h"
#include "WebService/WebServiceSession.h"
#include "Feedback/AttachmentQueue.h"
#include "Storage/DataLayout.h"
#include "UI/Common/AddTile.h"
#include "UI/Feedback/AttachmentStrip.h"
#include "UI/Feedback/AttachmentTile.h"
#include "UI/Feedback/FeedbackEditor.h"
#include "UI/Feedback/FeedbackWindow.h"
#include "fixtures/FixedFeedbackFacts.h"
#include "fixtures/QtPrinters.h"
#include "fixtures/HttpServer.h"
#include "fixtures/TestEnv.h"
#include "fixtures/TestImages.h"
#include "fixtures/ChildNamed.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Fixed answers make the summary line predictable. The first test expects the kernel release
// 6.1.0-18-amd64 to be cut to Linux 6.1.0 and the memory to be given as 16 GB.
class FixedMachine : public MachineInfoSource {
public:
    QString productName() const override { return QStringLiteral("ThinkPad X1"); }
    // The LL keeps the shift in 64 bits: 16 × 2^30 is 17179869184, more than a 32-bit int can
    // hold.
    qint64 physicalMemoryBytes() const override { return 16LL << 30; }
    QString kernelRelease() const override { return QStringLiteral("6.1.0-18-amd64"); }
};

// Hands press and release straight to the widget, so no focus or window system is needed and the
// handlers have run by the time it returns. The target must survive its own press, because the
// release goes to the same pointer.
void key(QWidget* target, int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, code, modifiers, text);
    QApplication::sendEvent(target, &release);
}

// Each character is one press and release that carries the character as its text. A newline also
// carries the Return key code, so it takes the path of a real Return; the others have no key code
// to act on. It walks UTF-16 units, so a character outside the basic plane would arrive as two
// halves.
void type(QWidget* target, const QString& text)
{
    for (const QChar c : text)
        key(target, c == QLatin1Char('\n') ? Qt::Key_Return : Qt::Key_unknown, Qt::NoModifier, QString(c));
}

// The point is in the widget's own coordinates, as are the rectangles the tiles report;
// mapToGlobal derives the screen position that the event also needs.
void click(QWidget* widget, QPoint at)
{
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    // On a release the button that went up is no longer among those held, hence NoButton where the
    // press has LeftButton.
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// Visibility is asked relative to the window, so a label counts when it would show with the window
// open, even while the window itself is hidden. Each label is one entry, so contains() on the list
// matches a whole label; callers that look for a part join the list first.
QStringList visibleTexts(const QWidget& window)
{
    QStringList texts;
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        if (label->isVisibleTo(&window) && !label->text().isEmpty())
            texts << label->text();
    }
    return texts;
}

// Gives the first button with exactly this text that isn't hidden within the window, or null.
// Tests use the null to tell which page is up, since a button on a hidden page is not found.
QPushButton* button(const QWidget& window, const QString& text)
{
    for (QPushButton* b : window.findChildren<QPushButton*>()) {
        if (b->text() == text && b->isVisibleTo(&window))
            return b;
    }
    return nullptr;
}

// Each test gets a new fixture, so no draft, setting or request passes from one to the next. The
// window works with the fixture's own facts: a test changes them and calls refresh() to see the
// effect. A window made by make() is a local of the test and so is gone before these members are
// destroyed.
class FeedbackWindowTest : public ::testing::Test {
protected:
    // The server has to run before make() asks it for its address. A fatal failure here keeps the
    // test body from running.
    void SetUp() override { ASSERT_TRUE(http.start()); }

    // Facts that should hold from the first showing, such as a latest shot, are set before this
    // call; later changes need refresh().
    std::unique_ptr<FeedbackWindow> make()
    {
        // A data folder of its own: no log, and its shots folder is the one a shot is read from.
        return std::make_unique<FeedbackWindow>(facts, DataLayout(data.path()), session, http.url(QStringLiteral("/")),
                                                machine);
    }

    // Images are taken in by a queue that finishes its work through the event loop, so the model's
    // images can be counted only after this returns true.
    bool drain(FeedbackWindow& w)
    {
        return TestEnv::runEventsUntil([&] { return !w.attachments().busy(); }, TestEnv::neverMs);
    }

    // The widths differ so that no two images are alike: a count of 6 gives 40×30 up to 45×30.
    void attach(FeedbackWindow& w, int count)
    {
        for (int i = 0; i < count; ++i)
            w.attachments().addImage(TestImages::solid(QSize(40 + i, 30), Qt::darkGreen));
        // A fatal assertion in a helper leaves the helper alone; the test that called it goes on
        // and meets the wrong count in its own checks.
        ASSERT_TRUE(drain(w));
    }

    HttpServer http;
    WebServiceSession session;
    FixedMachine machine;
    QTemporaryDir data;
    // The lambda runs once per fixture and sets the server count before a window can read it.
    FixedFeedbackFacts facts = [] {
        FixedFeedbackFacts f;
        f.servers = 2;
        return f;
    }();
};

TEST_F(FeedbackWindowTest, IsATopLevelWindowOfFixedWidthThatFollowsItsContent)
{
    auto w = make();
    w->showWindow();
    EXPECT_TRUE(w->isWindow());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("反馈问题"));
    EXPECT_EQ(w->width(), 540);
    // Equal minimum and maximum sizes are what keep the user from resizing. The pair is compared
    // again after the height has changed, because a limit left at the old height would hold the
    // window there.
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
    const int writingHeight = w->height();
    // Walks the model through a successful send without any request, to bring up the shorter
    // thank-you page.
    w->model().setText(QStringLiteral("x"));
    w->model().beginSending();
    w->model().finishSent(3);
    EXPECT_LT(w->height(), writingHeight);
    EXPECT_EQ(w->width(), 540);
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
    // The summary line names this machine and the configured servers.
    EXPECT_FALSE(visibleTexts(*w).join('|').contains(QStringLiteral("台服务器")));
    // The summary line belongs to the writing form, so the form must be back before the line can
    // be read.
    w->model().writeAnother();
    facts.servers = 5;
    // The count in the facts went from 2 to 5 behind the window's back; refresh() makes it read
    // them again.
    w->refresh();
    // Shown with no-break marks inside each part; read as a person reads it.
    QString shown = visibleTexts(*w).join('|');
    // The word joiner U+2060 has no width and is dropped, while the no-break space U+00A0 becomes
    // a plain one. Without this the plain literal below would not match, though it looks the same
    // on screen.
    shown.remove(QChar(0x2060)).replace(QChar(0x00A0), QLatin1Char(' '));
    EXPECT_TRUE(shown.contains(QStringLiteral("会一起发送：Yendar ") + AppInfo::version() +
                               QStringLiteral(" · Linux 6.1.0 · ThinkPad X1 · 16 GB · 5 台服务器")))
        << shown.toStdString();
}

TEST_F(FeedbackWindowTest, TypingFillsTheDraftAndReturnNeverSends)
{
    auto w = make();
    w->showWindow();
    FeedbackEditor* editor = childNamed<FeedbackEditor>(w, "editor");
    type(editor, QStringLiteral("按了没反应\n第二行"));
    EXPECT_EQ(w->model().text(), QStringLiteral("按了没反应\n第二行"));
    EXPECT_TRUE(childNamed<QPushButton>(w, "send")->isEnabled());
    // No text goes with these two presses, so the line breaks must come from the key codes alone.
    key(editor, Qt::Key_Return);
    // The keypad's Enter has its own key code and modifier, so handling Return does not cover it.
    key(editor, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(w->model().text().endsWith(QStringLiteral("\n\n")));
    EXPECT_FALSE(w->model().sending());
    EXPECT_TRUE(http.requests().isEmpty());
    EXPECT_TRUE(w->isVisible());

    // Blanks alone, the ideographic space among them, leave the button disabled.
    editor->clear();
    type(editor, QStringLiteral("\u3000 \u3000"));
    EXPECT_FALSE(childNamed<QPushButton>(w, "send")->isEnabled());
}

TEST_F(FeedbackWindowTest, ClosingHidesAndShowingBringsTheDraftBackWithoutTheError)
{
    auto w = make();
    w->showWindow();
    type(childNamed<FeedbackEditor>(w, "editor"), QStringLiteral("草稿"));
    // Images, text and the log choice are all set, so that the reopened window can be checked for
    // each part of the draft.
    attach(*w, 2);
    w->model().setIncludeLog(false);
    // Puts an error on the form directly; no request is made.
    w->model().finishFailed(QStringLiteral("连不上"));
    EXPECT_TRUE(visibleTexts(*w).contains(QStringLiteral("连不上")));
    // close() returns false when the close event is refused. The window hides itself instead,
    // which is why the widgets and the draft in them are still there afterwards.
    EXPECT_FALSE(w->close());
    EXPECT_FALSE(w->isVisible());

    w->showWindow();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(childNamed<FeedbackEditor>(w, "editor")->toPlainText(), QStringLiteral("草稿"));
    EXPECT_EQ(w->model().images().size(), 2);
    EXPECT_EQ(childNamed<AttachmentStrip>(w, "strip")->tiles().size(), 2);
    EXPECT_FALSE(w->model().includeLog());
    // The error is the one thing that does not outlive the hiding.
    EXPECT_FALSE(visibleTexts(*w).contains(QStringLiteral("连不上")));
}

TEST_F(FeedbackWindowTest, EscapeHidesTheFormAndReturnFinishesOnceSent)
{
    auto w = make();
    w->showWindow();
    // The key goes to the editor, where the focus is while writing, so an editor that swallowed
    // Escape would fail this.
    key(childNamed<FeedbackEditor>(w, "editor"), Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible());

    w->showWindow();
    w->model().setText(QStringLiteral("x"));
    w->model().beginSending();
    w->model().finishSent(9);
    EXPECT_TRUE(visibleTexts(*w).contains(QStringLiteral("收到了，谢谢！")));
    ASSERT_NE(button(*w, QStringLiteral("完成")), nullptr);
    // Return is pressed on the write-another button on purpose: it must still finish and hide the
    // window, not activate the button that received it.
    key(button(*w, QStringLiteral("再写一条")), Qt::Key_Return);
    EXPECT_FALSE(w->isVisible());

    // Shown again, the sent draft is gone and the form is back.
    w->showWindow();
    EXPECT_TRUE(childNamed<FeedbackEditor>(w, "editor")->toPlainText().isEmpty());
    // Finding the editor is not enough, as it exists on either page; it has to be visible within
    // the window.
    EXPECT_TRUE(childNamed<FeedbackEditor>(w, "editor")->isVisibleTo(w.get()));
}

TEST_F(FeedbackWindowTest, WriteAnotherEmptiesTheFormInPlace)
{
    auto w = make();
    w->showWindow();
    type(childNamed<FeedbackEditor>(w, "editor"), QStringLiteral("第一条"));
    attach(*w, 1);
    w->model().setIncludeLog(false);
    w->model().beginSending();
    w->model().finishSent(1);
    button(*w, QStringLiteral("再写一条"))->click();
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(childNamed<FeedbackEditor>(w, "editor")->toPlainText().isEmpty());
    EXPECT_TRUE(childNamed<AttachmentStrip>(w, "strip")->tiles().isEmpty());
    // The log choice is a preference rather than part of the report, so it stays off while the
    // text and the images are cleared.
    EXPECT_FALSE(w->model().includeLog());
    // The send button is found only when the writing form is showing again.
    EXPECT_NE(button(*w, QStringLiteral("发送")), nullptr);
}

TEST_F(FeedbackWindowTest, APastedImageBecomesAnAttachmentAndPastedTextIsText)
{
    auto w = make();
    w->showWindow();
    // The clipboard takes ownership of the data given to setMimeData, so it is allocated here and
    // not deleted.
    auto* image = new QMimeData;
    image->setImageData(TestImages::solid(QSize(64, 48), Qt::red));
    // Text offered beside the image must lose to it: one attachment, and an editor that stays
    // empty.
    image->setText(QStringLiteral("not this"));
    QApplication::clipboard()->setMimeData(image);
    key(childNamed<FeedbackEditor>(w, "editor"), Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(drain(*w));
    EXPECT_EQ(w->model().images().size(), 1);
    EXPECT_TRUE(childNamed<FeedbackEditor>(w, "editor")->toPlainText().isEmpty());

    // A pasted file is read as an image, not typed as its path.
    const QString folder = TestEnv::dataDirectory() + QStringLiteral("/paste");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(TestImages::writePng(TestImages::solid(QSize(30, 20), Qt::blue), folder + QStringLiteral("/a.png")));
    auto* file = new QMimeData;
    // QMimeData can give its URLs out as text, so an editor that asked for text first would type
    // the path.
    file->setUrls({QUrl::fromLocalFile(folder + QStringLiteral("/a.png"))});
    QApplication::clipboard()->setMimeData(file);
    key(childNamed<FeedbackEditor>(w, "editor"), Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(drain(*w));
    EXPECT_EQ(w->model().images().size(), 2);
    EXPECT_TRUE(childNamed<FeedbackEditor>(w, "editor")->toPlainText().isEmpty());

    QApplication::clipboard()->setText(QStringLiteral("一段文字"));
    key(childNamed<FeedbackEditor>(w, "editor"), Qt::Key_V, Qt::ControlModifier);
    // The wait comes before the count, so an image wrongly queued by the text paste would have
    // landed and shown up as a third.
    ASSERT_TRUE(drain(*w));
    EXPECT_EQ(childNamed<FeedbackEditor>(w, "editor")->toPlainText(), QStringLiteral("一段文字"));
    EXPECT_EQ(w->model().images().size(), 2);
}

TEST_F(FeedbackWindowTest, ADropOnTheStripIsAlwaysAcceptedAndTintsTheAddTile)
{
    auto w = make();
    w->showWindow();
    AttachmentStrip* strip = childNamed<AttachmentStrip>(w, "strip");
    // The events keep a bare pointer to this data, so it is declared before them and outlives
    // them.
    QMimeData mime;
    mime.setImageData(TestImages::solid(QSize(20, 10), Qt::yellow));
    const QPointF at(10, 10);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(strip, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(childNamed<AddTile>(strip, "addTile")->targeted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(strip, &drop);
    EXPECT_TRUE(drop.isAccepted());
    // A drop is not followed by a leave event, so the drop itself has to clear the tint.
    EXPECT_FALSE(childNamed<AddTile>(strip, "addTile")->targeted());
    ASSERT_TRUE(drain(*w));
    EXPECT_EQ(w->model().images().size(), 1);

    // Text is not for the strip.
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    QDragEnterEvent textEnter(at.toPoint(), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(strip, &textEnter);
    EXPECT_FALSE(textEnter.isAccepted());
}

TEST_F(FeedbackWindowTest, AtSixTheAddControlsGoAndRemovingOneBringsThemBack)
{
    Shot shot;
    shot.n = 12;
    // The file need not exist: the button shows from the shot's record and this test does not
    // press it.
    shot.localPath = QStringLiteral("/nonexistent.png");
    facts.latest = shot;
    auto w = make();
    w->showWindow();
    AttachmentStrip* strip = childNamed<AttachmentStrip>(w, "strip");
    ASSERT_TRUE(childNamed<QPushButton>(strip, "latestShot")->isVisibleTo(w.get()));
    EXPECT_EQ(childNamed<QPushButton>(strip, "latestShot")->text(), QStringLiteral("加上最近一张（截图12）"));
    // Six images reach the limit, so both ways of adding more have to disappear.
    attach(*w, 6);
    EXPECT_FALSE(childNamed<AddTile>(strip, "addTile")->isVisibleTo(w.get()));
    EXPECT_FALSE(childNamed<QPushButton>(strip, "latestShot")->isVisibleTo(w.get()));
    ASSERT_EQ(strip->tiles().size(), 6);

    // The remove button of the third tile removes only that one.
    const QUuid third = w->model().images()[2].id;
    AttachmentTile* tile = strip->tiles()[2];
    EXPECT_EQ(tile->id(), third);
    // The tile pointer is not used after this click, which may do away with the tile.
    click(tile, tile->buttonRect().center());
    ASSERT_EQ(w->model().images().size(), 5);
    // Five left and none with that id: together they show that exactly the chosen image went.
    for (const Attachment& a : w->model().images())
        EXPECT_NE(a.id, third);
    EXPECT_TRUE(childNamed<AddTile>(strip, "addTile")->isVisibleTo(w.get()));
    EXPECT_TRUE(childNamed<QPushButton>(strip, "latestShot")->isVisibleTo(w.get()));
    // A click on the picture itself removes nothing.
    click(strip->tiles()[0], strip->tiles()[0]->tileRect().center());
    EXPECT_EQ(w->model().images().size(), 5);
}

TEST_F(FeedbackWindowTest, TheLatestShotButtonFollowsTheStoreAndAttachesTheShotItShows)
{
    auto w = make();
    w->showWindow();
    EXPECT_FALSE(childNamed<QPushButton>(childNamed<AttachmentStrip>(w, "strip"), "latestShot")->isVisibleTo(w.get()));

    // The layout is built from the same path as in make(), so the file lies inside the shots
    // folder the window reads.
    const QString folder = DataLayout(data.path()).shotsFolder() + QStringLiteral("/2025-03-01");
    ASSERT_TRUE(QDir().mkpath(folder));
    Shot shot;
    shot.n = 3;
    shot.name = QStringLiteral("20250301-090000-3.png");
    shot.localPath = folder + QLatin1Char('/') + shot.name;
    // A real picture is written this time, because pressing the button reads the shot from its
    // file.
    ASSERT_TRUE(TestImages::writePng(TestImages::uiLike(QSize(800, 500)), shot.localPath));
    facts.latest = shot;
    w->refresh();
    QPushButton* latestButton = childNamed<QPushButton>(childNamed<AttachmentStrip>(w, "strip"), "latestShot");
    ASSERT_TRUE(latestButton->isVisibleTo(w.get()));
    EXPECT_EQ(latestButton->text(), QStringLiteral("加上最近一张（截图3）"));
    latestButton->click();
    // The second press comes before the queue has been waited for. Neither is dropped as a
    // duplicate: two presses give two images.
    latestButton->click();
    ASSERT_TRUE(drain(*w));
    ASSERT_EQ(w->model().images().size(), 2);
    // Equal bytes show that both came from the same shot.
    EXPECT_EQ(w->model().images()[0].jpeg, w->model().images()[1].jpeg);
}

TEST_F(FeedbackWindowTest, ShowingCentresOnlyAHiddenWindow)
{
    auto w = make();
    w->showWindow();
    const QRect area = w->screen()->availableGeometry();
    // The distance is |dx| + |dy|, which leaves room for rounding: 2 and 2 off still passes, 3 and
    // 2 does not.
    EXPECT_LE((w->geometry().center() - area.center()).manhattanLength(), 4);
    w->move(area.topLeft() + QPoint(10, 10));
    // The window is already visible, so this call must leave it where the user put it.
    w->showWindow();
    EXPECT_EQ(w->pos(), area.topLeft() + QPoint(10, 10));
    w->hideWindow();
    w->showWindow();
    EXPECT_LE((w->geometry().center() - area.center()).manhattanLength(), 4);
}

TEST_F(FeedbackWindowTest, SendingShowsProgressThenTheReportsNumber)
{
    auto slow = HttpServer::json(200, R"({"ok":true,"id":1042})");
    // The delay keeps the reply back for a while, so the sending state lasts long enough to be
    // seen.
    slow.delayMs = 200;
    // The route must be in place before the send button is pressed.
    http.route(QStringLiteral("/api/feedback"), slow);
    auto w = make();
    w->showWindow();
    // The blanks at both ends are there to be trimmed; the last check looks for the bare text in
    // the request.
    type(childNamed<FeedbackEditor>(w, "editor"), QStringLiteral("  报告一个问题 \n"));
    attach(*w, 2);
    // Limits the later log check to lines written from this send on.
    TestEnv::markLog();
    childNamed<QPushButton>(w, "send")->click();
    EXPECT_EQ(childNamed<QPushButton>(w, "send")->text(), QStringLiteral("正在发送…"));
    EXPECT_FALSE(childNamed<QPushButton>(w, "send")->isEnabled());
    EXPECT_FALSE(childNamed<QPushButton>(w, "send")->icon().isNull());
    // The editor stays usable while sending.
    EXPECT_TRUE(childNamed<FeedbackEditor>(w, "editor")->isEnabled());
    // The model gets its number once the reply has been read, so a value here means the whole
    // exchange is over.
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return w->model().sentID().has_value(); }, TestEnv::neverMs));
    EXPECT_TRUE(visibleTexts(*w).contains(QStringLiteral("收到了，谢谢！")));
    EXPECT_TRUE(visibleTexts(*w).contains(QStringLiteral("反馈编号 #1042。管理员会在后台看到，修好后 Yendar 会自动更新。")));
    EXPECT_FALSE(childNamed<FeedbackEditor>(w, "editor")->isVisibleTo(w.get()));
    EXPECT_TRUE(TestEnv::logSinceMark().contains(QStringLiteral("反馈：已发送 #1042（2 张图）")));
    ASSERT_EQ(http.requests().size(), 1);
    // In a multipart body an empty line ends a part's headers and a line break ends its value.
    // Matching both around the text proves that no blank was left on either side.
    EXPECT_TRUE(http.requests().first().body.contains("name=\"text\"\r\n\r\n" + QStringLiteral("报告一个问题").toUtf8() + "\r\n"));
}

} // namespace
