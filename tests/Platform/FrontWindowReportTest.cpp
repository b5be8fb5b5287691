/*
 * Runs the steps that turn a Wayland desktop's report into a FrontWindow::Info over tables of
 * inputs. Raw class, title and pid are cleaned, class names are respelled, the focused window is
 * picked out of a JSON tree, and two partial answers are merged. The info() helper builds the
 * expected values, and each table row has a label or input that is printed when it fails. The
 * tests share no state and need no display, so they can run in any order.
 */
#include "Platform/Linux/Wayland/FrontWindowReport.h"
#include "Platform/Linux/Wayland/PairedFrontWindow.h"
#include "Platform/Linux/Wayland/SwayTree.h"

#include <gtest/gtest.h>

namespace {

// The `ours` flag keeps its default, so a test expecting a window of our own sets it afterwards. A
// title passed as QString() still fills the optional, which makes the expected title empty rather
// than unknown.
FrontWindow::Info info(std::optional<QString> windowClass, qint32 pid, QString title)
{
    FrontWindow::Info info;
    info.windowClass = std::move(windowClass);
    info.pid = pid;
    info.title = std::move(title);
    return info;
}

TEST(FrontWindowReportTest, WaylandClassesAreSpelledAsTheTerminalListSpellsThem)
{
    // Names already in the listed spelling must map to themselves, as "XTerm" does, and a name
    // that needs no respelling, such as "firefox", comes back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"org.gnome.Terminal", "Gnome-terminal"}, {"gnome-terminal-server", "Gnome-terminal"},
        {"org.kde.konsole", "konsole"},           {"xterm", "XTerm"},
        {"XTerm", "XTerm"},                       {"alacritty", "Alacritty"},
        {"Alacritty", "Alacritty"},               {"kitty", "kitty"},
        {"org.wezfurlong.wezterm", "org.wezfurlong.wezterm"},
        {"com.gexperts.Tilix", "Tilix"},          {"code", "Code"},
        {"foot", "foot"},                         {"firefox", "firefox"},
    };
    for (const auto& [reported, listed] : cases)
        EXPECT_EQ(FrontWindowReport::terminalClass(QString::fromUtf8(reported)), QString::fromUtf8(listed)) << reported;
}

TEST(FrontWindowReportTest, ReadsUntrustedTextSafely)
{
    // The input pid is 64 bits wide so that 1LL << 40 reaches read() whole, although Info is built
    // from a qint32.
    struct Case {
        const char* what;
        QString windowClass, title;
        qint64 pid;
        FrontWindow::Info expected;
    };
    // Has to stay longer than maxTitleLength, or the row using it would expect more characters
    // than it puts in.
    const QString longTitle(5000, QLatin1Char('t'));
    // The emoji takes two UTF-16 units, so maxTitleLength - 1 letters plus the emoji are one unit
    // over the limit. A plain cut would keep half of the pair; the expected title drops both
    // halves and ends one unit short of the limit.
    const Case cases[] = {
        {"plain", QStringLiteral("foot"), QStringLiteral("ops@srv-beta: ~"), 42, info(QStringLiteral("foot"), 42, QStringLiteral("ops@srv-beta: ~"))},
        {"control characters go", QStringLiteral("fo\not"), QStringLiteral("a\x1b]0;b\u0085c\x7f"), 1,
         info(QStringLiteral("foot"), 1, QStringLiteral("a]0;bc"))},
        {"no class", QString(), QStringLiteral("x"), 0, info(std::nullopt, 0, QStringLiteral("x"))},
        {"blank class", QStringLiteral(" \t"), QString(), 0, info(std::nullopt, 0, QString())},
        {"negative and huge pids are none", QStringLiteral("kitty"), QString(), -5, info(QStringLiteral("kitty"), 0, QString())},
        {"pid past 32 bits", QStringLiteral("kitty"), QString(), 1LL << 40, info(QStringLiteral("kitty"), 0, QString())},
        {"a long title is cut", QStringLiteral("kitty"), longTitle, 7,
         info(QStringLiteral("kitty"), 7, QString(FrontWindowReport::maxTitleLength, QLatin1Char('t')))},
        {"a cut never splits a pair", QStringLiteral("kitty"), QString(FrontWindowReport::maxTitleLength - 1, QLatin1Char('t')) + QStringLiteral("😀"), 7,
         info(QStringLiteral("kitty"), 7, QString(FrontWindowReport::maxTitleLength - 1, QLatin1Char('t')))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrontWindowReport::read(c.windowClass, c.title, c.pid), c.expected) << c.what;
}

TEST(FrontWindowReportTest, SwayTreeGivesTheFocusedWindow)
{
    struct Case {
        const char* what;
        QByteArray json;
        std::optional<FrontWindow::Info> expected;
    };
    // An unfocused window comes first, so an answer with pid 10 would mean the focus flag was not
    // looked at. The expected class is "konsole", which shows that app_id also goes through the
    // terminal spelling.
    const QByteArray native = R"({"type":"root","nodes":[{"type":"output","nodes":[{"type":"workspace","nodes":[
        {"type":"con","focused":false,"app_id":"foot","name":"other","pid":10},
        {"type":"con","focused":true,"app_id":"org.kde.konsole","name":"ops@srv-beta","pid":11}]}]}]})";
    // With app_id null the class has to come from window_properties, and the window is found only
    // if floating_nodes is searched as well as nodes.
    const QByteArray xwayland = R"({"type":"root","nodes":[{"type":"workspace","nodes":[],"floating_nodes":[
        {"type":"floating_con","focused":true,"app_id":null,"window_properties":{"class":"XTerm"},"name":"dev@srv-a","pid":12}]}]})";
    // Here the focused node is the workspace itself, which must not be reported as a window.
    const QByteArray workspace = R"({"type":"root","nodes":[{"type":"workspace","focused":true,"nodes":[]}]})";
    // In the last row the root is itself the focused window. Fields of the wrong JSON type count
    // as missing, so the window is still reported, with no class, pid 0 and an empty title.
    const Case cases[] = {
        {"native window", native, info(QStringLiteral("konsole"), 11, QStringLiteral("ops@srv-beta"))},
        {"XWayland window", xwayland, info(QStringLiteral("XTerm"), 12, QStringLiteral("dev@srv-a"))},
        {"an empty workspace has focus", workspace, std::nullopt},
        {"no focus at all", R"({"type":"root","nodes":[]})", std::nullopt},
        {"not JSON", "i3-ipc", std::nullopt},
        {"an array", "[]", std::nullopt},
        {"wrong types", R"({"focused":true,"type":"con","app_id":5,"name":[],"pid":"x"})", info(std::nullopt, 0, QString())},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SwayTree::focused(c.json, 0), c.expected) << c.what;

    // Our own window in front (pid 50) is told as ours, also with terminals focused before it;
    // a terminal in front is not ours.
    const QByteArray ours = R"({"type":"root","focus":[2],"nodes":[{"type":"workspace","id":2,"focus":[5,4,3],
        "nodes":[{"type":"con","id":3,"app_id":"foot","name":"older","pid":10},
                 {"type":"con","id":4,"app_id":"org.kde.konsole","name":"ops@srv-beta","pid":11}],
        "floating_nodes":[{"type":"floating_con","id":5,"focused":true,"window_properties":{"class":"Yendar"},"name":"Yendar 引导","pid":50}]}]})";
    // Both checks read the same tree; only the pid passed as ours differs, and with it the
    // expected flag.
    FrontWindow::Info ourWindow = info(QStringLiteral("Yendar"), 50, QStringLiteral("Yendar 引导"));
    EXPECT_EQ(SwayTree::focused(ours, 0), ourWindow) << "no pid of ours given";
    ourWindow.ours = true;
    EXPECT_EQ(SwayTree::focused(ours, 50), ourWindow);
    EXPECT_EQ(SwayTree::focused(native, 50), info(QStringLiteral("konsole"), 11, QStringLiteral("ops@srv-beta")));

    // Nesting deeper than any real tree is refused, not followed.
    QByteArray deep = R"({"type":"con","focused":true,"app_id":"x"})";
    // Each round adds an object and an array around a valid focused window, so the nullopt below
    // comes from the depth and not from a lack of focus.
    for (int i = 0; i < 200; ++i)
        deep = R"({"nodes":[)" + deep + "]}";
    EXPECT_EQ(SwayTree::focused(deep, 0), std::nullopt);
}

TEST(FrontWindowReportTest, TheSecondSourceFillsInTheProcessIdOfTheSameWindow)
{
    // These two differ only in pid, 0 against 11, which is what lets the second answer complete
    // the first.
    const auto konsole = info(QStringLiteral("konsole"), 0, QStringLiteral("ops@srv-beta"));
    const auto konsoleWithPid = info(QStringLiteral("konsole"), 11, QStringLiteral("ops@srv-beta"));
    const auto other = info(QStringLiteral("foot"), 12, QStringLiteral("x"));
    struct Case {
        const char* what;
        std::optional<FrontWindow::Info> first, second, expected;
    };
    // A pid is taken over only when class and title agree: "konsole" with pid 0 becomes pid 11,
    // but next to "foot" it keeps 0.
    const Case cases[] = {
        {"first knows nothing", std::nullopt, other, other},
        {"both know nothing", std::nullopt, std::nullopt, std::nullopt},
        {"same window: its pid comes along", konsole, konsoleWithPid, konsoleWithPid},
        {"another window: the first stands", konsole, other, konsole},
        {"second knows nothing", konsole, std::nullopt, konsole},
        {"first has a pid already", konsoleWithPid, other, konsoleWithPid},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PairedFrontWindow::combine(c.first, c.second), c.expected) << c.what;
}

} // namespace
