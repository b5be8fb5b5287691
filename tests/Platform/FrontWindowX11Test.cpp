// The front window read from a real X server, with xterm as the terminal: without a window
// manager (the input focus) and with openbox (_NET_ACTIVE_WINDOW).
#include "Platform/Linux/X11/X11FrontWindow.h"
#include "Platform/Linux/X11/XConnection.h"
#include "fixtures/X11Tools.h"
#include "fixtures/XtermWindow.h"
#include "fixtures/XvfbServer.h"

#include "fixtures/QtPrinters.h"

#include <QThread>
#include <QWidget>

#include <algorithm>

#include <unistd.h>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// GoogleTest uses this to print an Info when a comparison fails. A missing title shows as
// (unknown), which keeps it apart from a title that is present but empty.
static void PrintTo(const FrontWindow::Info& info, std::ostream* os)
{
    *os << "{" << (info.windowClass ? info.windowClass->toStdString() : "(none)") << ", " << info.pid << ", \""
        << info.title.value_or(QStringLiteral("(unknown)")).toStdString() << "\"" << (info.ours ? ", ours" : "") << "}";
}

namespace {

// Mixes Chinese, a symbol and ASCII, so a title decoded with the wrong encoding cannot compare
// equal.
const QString chineseTitle = QStringLiteral("截图 服务器 ✳ root@prod-01: ~/项目");

QString mainDisplay()
{
    return QString::fromLocal8Bit(qgetenv("DISPLAY"));
}

// A plain client window made by the test, claiming to belong to process `pid`.
Window makeWindow(Display* display, const QByteArray& title, long pid, bool map = true)
{
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 10, 10, 200, 100, 0, 0, 0);
    // The second string is the class part, and it is the one the tests expect back as windowClass.
    // The casts are needed because Xlib declares these fields as non-const char*.
    XClassHint hint{const_cast<char*>("tool"), const_cast<char*>("Tool")};
    XSetClassHint(display, window, &hint);
    // Xlib takes format 32 data as an array of long, even where long has 64 bits, which is why
    // `pid` is a long and not an int.
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    // Format 8 counts bytes, so the length is that of the UTF-8 text. An empty title still sets
    // the property, with no content.
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.constData()), int(title.size()));
    if (map)
        XMapWindow(display, window);
    // Waits until the server has handled the requests, since the code under test reads the window
    // over another connection.
    XSync(display, False);
    return window;
}

// Waits until the window manager lists every window as a client it manages.
bool managed(Display* display, const QList<Window>& windows)
{
    const Atom list = XInternAtom(display, "_NET_CLIENT_LIST", False);
    // Gives up after 500 tries with a 10 ms pause between them, so a window that is never listed
    // costs about five seconds before the result is false.
    for (int i = 0; i < 500; ++i) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        QList<Window> clients;
        if (XGetWindowProperty(display, DefaultRootWindow(display), list, 0, 1024, False, XA_WINDOW, &type, &format,
                               &count, &after, &data) == Success &&
            data != nullptr) {
            // Format 32 items come back as unsigned long whatever its size, so reading them
            // through a 32-bit type would split each window id where long has 64 bits.
            const auto* items = reinterpret_cast<const unsigned long*>(data);
            clients = QList<Window>(items, items + count);
        }
        // The ids were copied into `clients`, so Xlib's buffer can go before the comparison. It is
        // freed on each pass, as every try gets a new one.
        if (data != nullptr)
            XFree(data);
        // Further clients in the list do not matter; only the requested windows have to be there.
        if (std::all_of(windows.begin(), windows.end(), [&](Window w) { return clients.contains(w); }))
            return true;
        QThread::msleep(10);
    }
    return false;
}

} // namespace

TEST(FrontWindowX11, XtermWithoutAWindowManager)
{
    const QString display = mainDisplay();
    XtermWindow xterm;
    ASSERT_TRUE(xterm.start(display, chineseTitle, XtermWindow::lineScript()));
    ASSERT_TRUE(X11Tools::focus(display, xterm.window()));

    XConnection connection;
    ASSERT_TRUE(connection.isOpen());
    X11FrontWindow front(connection);
    const std::optional<FrontWindow::Info> info = front.current();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->windowClass, QStringLiteral("XTerm"));
    EXPECT_EQ(info->pid, xterm.pid());
    // xterm writes this title as COMPOUND_TEXT in WM_NAME only.
    EXPECT_EQ(info->title, chineseTitle);

    // _NET_WM_NAME wins over WM_NAME when a client sets it.
    ASSERT_TRUE(X11Tools::run(display, "xprop",
                              {"-id", QString::number(xterm.window()), "-f", "_NET_WM_NAME", "8u", "-set",
                               "_NET_WM_NAME", "别的标题"}));
    // The same `front` object must see the new title, so current() has to ask the server again
    // instead of keeping its first answer.
    EXPECT_EQ(front.current()->title, "别的标题");
}

TEST(FrontWindowX11, NoFocusIsNoFrontApplication)
{
    XConnection connection;
    ASSERT_TRUE(connection.isOpen());
    X11FrontWindow front(connection);
    Display* display = connection.display();
    // PointerRoot and None are special focus values and not windows, while the root is a real
    // window that belongs to no application. All three have to give no answer.
    for (const Window focus : {Window(PointerRoot), Window(None), DefaultRootWindow(display)}) {
        XSetInputFocus(display, focus, RevertToNone, CurrentTime);
        XSync(display, False);
        EXPECT_EQ(front.current(), std::nullopt) << focus;
    }
}

// A window of ours in front is the program itself in front, not the terminal under it.
TEST(FrontWindowX11, OurOwnWindowInFrontIsOurs)
{
    const QString display = mainDisplay();
    XtermWindow xterm;
    ASSERT_TRUE(xterm.start(display, "远程终端", XtermWindow::lineScript()));
    QWidget onboarding;
    onboarding.setWindowTitle("Yendar 引导");
    onboarding.resize(200, 100);
    onboarding.show();
    ASSERT_TRUE(X11Tools::focus(display, onboarding.winId()));

    XConnection connection;
    X11FrontWindow front(connection);
    const std::optional<FrontWindow::Info> info = front.current();
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->ours);
    EXPECT_EQ(info->pid, X11FrontWindow::currentPid());
    EXPECT_EQ(info->title, "Yendar 引导");

    // The widget is still shown; only the focus moves, and the answer has to follow it. The
    // expected Info leaves `ours` at its default.
    ASSERT_TRUE(X11Tools::focus(display, xterm.window()));
    EXPECT_EQ(front.current(), (FrontWindow::Info{QStringLiteral("XTerm"), qint32(xterm.pid()), "远程终端"}));
}

// A window manager that still names a window of ours that has just been closed (the panel,
// closed by the paste key) as the active one: the window on top of the screen is in front.
TEST(FrontWindowX11, AClosedWindowOfOursStillNamedActiveIsSteppedOver)
{
    // A server of its own keeps the _NET_ACTIVE_WINDOW value written below away from tests on the
    // shared display.
    XvfbServer server;
    const QString display = server.start();
    ASSERT_FALSE(display.isEmpty());
    XtermWindow xterm;
    ASSERT_TRUE(xterm.start(display, "远程终端", XtermWindow::lineScript()));
    Display* own = XOpenDisplay(display.toLocal8Bit().constData());
    ASSERT_NE(own, nullptr);
    {
        const long pid = ::getpid();
        // Never mapped, so it exists on the server and carries our pid but is not on the screen,
        // like a panel that has been closed.
        const Window closedPanel = makeWindow(own, "Yendar", pid, false);
        Window active = closedPanel;
        // No window manager runs here, so the test writes the property itself. It stays on the
        // closed panel for the rest of the test.
        XChangeProperty(own, DefaultRootWindow(own), XInternAtom(own, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(&active), 1);
        XSync(own, False);

        XConnection connection(display.toLocal8Bit());
        X11FrontWindow front(connection);
        EXPECT_EQ(front.current(), (FrontWindow::Info{QStringLiteral("XTerm"), qint32(xterm.pid()), "远程终端"}));

        // Our onboarding on top of the terminal is the front window, and it is ours.
        makeWindow(own, "Yendar 引导", pid);
        // The active window property still names the unmapped panel. The new window was created
        // and mapped last, so it lies above the terminal and is the next one found.
        std::optional<FrontWindow::Info> info = front.current();
        ASSERT_TRUE(info);
        EXPECT_TRUE(info->ours);
        EXPECT_EQ(info->title, "Yendar 引导");
    }
    // The inner block has ended, so the XConnection under test is already closed. Closing this
    // connection also destroys the windows made through it.
    XCloseDisplay(own);
    xterm.stop();
}

TEST(FrontWindowX11, XtermUnderOpenbox)
{
    XvfbServer server;
    const QString display = server.start();
    ASSERT_FALSE(display.isEmpty());
    ASSERT_TRUE(server.startWindowManager());
    XtermWindow first, second;
    ASSERT_TRUE(first.start(display, "第一个", XtermWindow::lineScript()));
    ASSERT_TRUE(second.start(display, chineseTitle, XtermWindow::lineScript()));
    ASSERT_TRUE(X11Tools::activate(display, second.window()));

    {
        XConnection connection(display.toLocal8Bit());
        ASSERT_TRUE(connection.isOpen());
        X11FrontWindow front(connection);
        std::optional<FrontWindow::Info> info = front.current();
        ASSERT_TRUE(info);
        EXPECT_EQ(*info, (FrontWindow::Info{QStringLiteral("XTerm"), qint32(second.pid()), chineseTitle}));

        EXPECT_FALSE(info->ours);
        // Were the active window ours, the program itself would be in front.
        X11FrontWindow asIfOurs(connection, qint32(second.pid()));
        info = asIfOurs.current();
        ASSERT_TRUE(info);
        EXPECT_TRUE(info->ours);
        EXPECT_EQ(info->title, chineseTitle);

        ASSERT_TRUE(X11Tools::activate(display, first.window()));
        EXPECT_EQ(front.current()->title, "第一个");
    }
    // The terminals stop while their server still runs; `server` is declared first and therefore
    // destroyed last.
    first.stop();
    second.stop();
}

TEST(FrontWindowX11, UntitledFrontWindowTakesTheTitleOfItsApplicationsNextWindow)
{
    XvfbServer server;
    const QString display = server.start();
    ASSERT_FALSE(display.isEmpty());
    ASSERT_TRUE(server.startWindowManager());
    Display* own = XOpenDisplay(display.toLocal8Bit().constData());
    ASSERT_NE(own, nullptr);
    {
        // The pids are only values written into a property; no such processes are started. Three
        // windows share 4242, and 5353 stands for another program.
        const Window named = makeWindow(own, "第二个窗口", 4242);
        const Window hidden = makeWindow(own, "没映射", 4242, false);
        const Window other = makeWindow(own, "别的程序", 5353);
        const Window untitled = makeWindow(own, "", 4242);
        Q_UNUSED(hidden);
        // `hidden` is left out because it was never mapped, so the window manager does not list it
        // and the wait would run out.
        ASSERT_TRUE(managed(own, {named, other, untitled}));
        // Activating in this order stacks the windows from bottom to top as named, other,
        // untitled. The search for a title therefore meets the other program's window before it
        // reaches the right one.
        ASSERT_TRUE(X11Tools::activate(display, named));
        ASSERT_TRUE(X11Tools::activate(display, other));
        ASSERT_TRUE(X11Tools::activate(display, untitled));

        XConnection connection(display.toLocal8Bit());
        X11FrontWindow front(connection);
        const std::optional<FrontWindow::Info> info = front.current();
        // The class and pid are those of the untitled window in front, and only the title is
        // borrowed. The unmapped window has the same pid, but its title must not be taken.
        ASSERT_TRUE(info);
        // The window of another program right below does not count.
        EXPECT_EQ(*info, (FrontWindow::Info{QStringLiteral("Tool"), 4242, "第二个窗口"}));
    }
    XCloseDisplay(own);
}
