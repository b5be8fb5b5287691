// Pasting into the feedback window on a real X server: another client owns the CLIPBOARD and
// a key press of Ctrl+V reaches the editor.
#include "UI/Feedback/FeedbackEditor.h"
#include "Platform/Linux/LinuxMachineInfoSource.h"
#include "Storage/DataLayout.h"
#include "WebService/WebServiceSession.h"
#include "UI/Feedback/FeedbackWindow.h"
#include "WebService/WebServiceClient.h"
#include "fixtures/FixedFeedbackFacts.h"
#include "fixtures/TestEnv.h"
#include "fixtures/TestImages.h"
#include "fixtures/X11Tools.h"
#include "fixtures/ChildNamed.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// xclip serving the selection in the foreground until it is stopped by its pid.
struct Xclip {
    // Open to the tests, which wait on the start and print the error output when a paste never
    // arrives.
    QProcess process;
    // Returns before the program runs, so a test waits for the start and then for offered(). The
    // -quiet option is what keeps xclip in the foreground; otherwise it forks, and killing this
    // process would miss the one that holds the selection.
    Xclip(const QString& type, const QString& file)
    {
        process.start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                                                QStringLiteral("clipboard"), QStringLiteral("-t"), type,
                                                QStringLiteral("-i"), file});
    }
    ~Xclip()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            // Waiting lets the old owner disappear before the next test puts up its own.
            process.waitForFinished(5000);
        }
    }
};

// Whether the CLIPBOARD's owner offers the type yet (xclip takes the selection a moment after
// it starts).
bool offered(const QString& type)
{
    // Asked anew on each call, as the owner may change between two turns of the event loop. There
    // may be no data at all, hence the null check.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->formats().contains(type);
}

// Reads the size without decoding the picture. Bytes that are no image give an invalid size, which
// equals none of the expected ones.
QSize jpegSize(const QByteArray& bytes)
{
    QBuffer buffer;
    // A QBuffer accepts new data only while closed, so this precedes open().
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).size();
}

// The window is declared last because it is built from the members above it; it is therefore also
// destroyed first.
class FeedbackPasteX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        display = qEnvironmentVariable("DISPLAY");
        window.showWindow();
        ASSERT_TRUE(TestEnv::runEventsUntil([&] { return window.isVisible(); }, TestEnv::neverMs));
        // The simulated key goes to whichever window has the X focus, so that is set first, and
        // then the editor is given the focus within the window.
        ASSERT_TRUE(X11Tools::focus(display, window.winId()));
        childNamed<FeedbackEditor>(&window, "editor")->setFocus();
    }

    // Ctrl+V from the keyboard, as the user presses it.
    void pressPaste()
    {
        // The key travels through the X server, so its effect comes later, through the event loop;
        // the tests wait on the model after this call.
        ASSERT_TRUE(X11Tools::run(display, QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+v")}));
    }

    QTemporaryDir tmp;
    QString display;
    FixedFeedbackFacts facts;
    LinuxMachineInfoSource machine;
    WebServiceSession session;
    FeedbackWindow window{facts, DataLayout(TestEnv::dataDirectory()), session, WebServiceClient::defaultURL(), machine};
};

TEST_F(FeedbackPasteX11, AnImageCopiedByAnotherProgramIsAttached)
{
    const QString file = tmp.filePath(QStringLiteral("copied.png"));
    ASSERT_TRUE(TestImages::writePng(TestImages::uiLike(QSize(3200, 1800)), file));
    Xclip xclip(QStringLiteral("image/png"), file);
    ASSERT_TRUE(xclip.process.waitForStarted(TestEnv::neverMs));
    // A started process does not yet own the selection. Pasting before the type is offered would
    // read whatever was there earlier.
    ASSERT_TRUE(TestEnv::runEventsUntil([] { return offered(QStringLiteral("image/png")); }, TestEnv::neverMs));
    pressPaste();
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return window.model().images().size() == 1; }, TestEnv::neverMs))
        << xclip.process.readAllStandardError().toStdString();
    // The picture is scaled down with its proportions kept: 3200 × 0.8 = 2560 and 1800 × 0.8 =
    // 1440.
    EXPECT_EQ(jpegSize(window.model().images().first().jpeg), QSize(2560, 1440));
    EXPECT_TRUE(childNamed<FeedbackEditor>(&window, "editor")->toPlainText().isEmpty());
}

TEST_F(FeedbackPasteX11, AFileCopiedInAFileManagerIsAttachedNotTyped)
{
    // The space and the Chinese characters are percent-encoded in the URL, so the path must be
    // decoded before the file can be found.
    const QString image = tmp.filePath(QStringLiteral("截图 1.png"));
    ASSERT_TRUE(TestImages::writePng(TestImages::solid(QSize(300, 200), Qt::darkBlue), image));
    const QString list = tmp.filePath(QStringLiteral("uris.txt"));
    QFile uris(list);
    ASSERT_TRUE(uris.open(QIODevice::WriteOnly));
    // Lines of a URI list end with a carriage return and a line feed.
    uris.write(QUrl::fromLocalFile(image).toEncoded() + "\r\n");
    // Closing flushes the list to disk before xclip reads it.
    uris.close();
    Xclip xclip(QStringLiteral("text/uri-list"), list);
    ASSERT_TRUE(xclip.process.waitForStarted(TestEnv::neverMs));
    ASSERT_TRUE(TestEnv::runEventsUntil([] { return offered(QStringLiteral("text/uri-list")); }, TestEnv::neverMs));
    pressPaste();
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return window.model().images().size() == 1; }, TestEnv::neverMs))
        << xclip.process.readAllStandardError().toStdString();
    // A small picture keeps its size, unlike the one in the test above.
    EXPECT_EQ(jpegSize(window.model().images().first().jpeg), QSize(300, 200));
    EXPECT_TRUE(childNamed<FeedbackEditor>(&window, "editor")->toPlainText().isEmpty());
}

} // namespace
