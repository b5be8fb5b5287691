// The four services' loops over fakes of their candidates: each opens the first that works,
// moves on when the one in use fails later, moves up when a late answer brings a better one,
// logs each move once, and what the program holds (the switching services) follows without
// taking a move for a new copy; the road a user reads follows too.
#include "Platform/Linux/ServiceRoads.h"

#include "SessionKit.h"

#include "fixtures/FakeFrontWindow.h"
#include "fixtures/FakeGlobalHotkeys.h"
#include "fixtures/MemoryClipboard.h"
#include "fixtures/RecordingKeyInjector.h"
#include "fixtures/TestEnv.h"

#include <QMap>
#include <QSet>

#include <gtest/gtest.h>

#include <functional>

using namespace SessionKit;

namespace {

using Clip = BackendChoice::Clipboard;
using Front = BackendChoice::FrontWindow;
using Typing = BackendChoice::Typing;
using Hotkeys = BackendChoice::Hotkeys;

// Candidates that open, or not, as a test says, by their names; each opened one is kept with
// the call that tells its loop it failed.
class FakeBackends : public ServiceBackends {
public:
    std::shared_ptr<Clipboard> openClipboard(Clip kind, const SessionFacts&, Failed failed) override
    {
        return open<MemoryClipboard>(BackendChoice::name(kind), failed);
    }
    std::shared_ptr<FrontWindow> openFrontWindow(Front kind, const SessionFacts&, Failed failed) override
    {
        return open<FakeFrontWindow>(BackendChoice::name(kind), failed);
    }
    std::shared_ptr<KeyInjector> openTyping(Typing kind, const SessionFacts&, Failed failed) override
    {
        auto keys = open<RecordingKeyInjector>(BackendChoice::name(kind), failed);
        if (keys && kind == Typing::copyOnly)
            keys->reaches = KeyInjector::Reach::nothing;
        return keys;
    }
    // The X grab, as the real one, lives for the run and is lent.
    std::shared_ptr<GlobalHotkeys> openHotkeys(Hotkeys kind, const SessionFacts&, Failed failed) override
    {
        if (kind == Hotkeys::x11)
            return std::shared_ptr<GlobalHotkeys>(&x11Grab, [](GlobalHotkeys*) {});
        return open<FakeGlobalHotkeys>(BackendChoice::name(kind), failed);
    }

    template <class T>
    T* last(const QString& name) const
    {
        return static_cast<T*>(opened_.value(name).lock().get());
    }
    // The backend of that name stops working.
    void fail(const QString& name, const QString& why) { failures_.value(name)(why); }
    bool alive(const QString& name) const { return !opened_.value(name).expired(); }

    QSet<QString> refusing;
    QStringList opens;
    FakeGlobalHotkeys x11Grab;

private:
    template <class T>
    std::shared_ptr<T> open(const QString& name, Failed failed)
    {
        if (refusing.contains(name))
            return nullptr;
        opens << name;
        auto backend = std::make_shared<T>();
        opened_.insert(name, std::shared_ptr<void>(backend, backend.get()));
        failures_.insert(name, std::move(failed));
        return backend;
    }

    QMap<QString, std::weak_ptr<void>> opened_;
    QMap<QString, Failed> failures_;
};

const Session sway{true, {wlr, toplevel, keyboard}, {}, true};
const Session swayWithKdePortal{true, {wlr, toplevel, keyboard}, {}, true, false, {shortcuts}};
const Session kwinFirstStart{true, {wlr}, {kwin}};
const Session kwinLater{true, {wlr, fakeInput}, {kwin}};
const Session kwinWithPortal{true, {wlr, fakeInput}, {kwin}, false, false, {shortcuts}};
const Session gnome{true, {}, {shell, mutter}, false, false, {remoteDesktop}};

BackendChoice inUse(Clip clipboard, Front front, Typing typing, Hotkeys hotkeys)
{
    BackendChoice choice;
    choice.clipboard = clipboard;
    choice.frontWindow = front;
    choice.typing = typing;
    choice.hotkeys = hotkeys;
    return choice;
}

// What the run ends up using, what of it was logged, and what the road says.
struct Step {
    std::function<void(ServiceRoads&, FakeBackends&)> act;
    BackendChoice used;
    QStringList logged;
    bool copyOnly = false;
};

} // namespace

TEST(ServiceRoadsTest, EachServiceOpensTheFirstThatWorksAndMovesOnOrUp)
{
    const auto offer = [](const Session& offered, const QString& late = {}) {
        return [offered, late](ServiceRoads& roads, FakeBackends&) { roads.offer(offered.facts(), late); };
    };
    const auto refuse = [](QStringList names, std::function<void(ServiceRoads&, FakeBackends&)> then) {
        return [names, then](ServiceRoads& roads, FakeBackends& backends) {
            for (const QString& name : names)
                backends.refusing.insert(name);
            then(roads, backends);
        };
    };
    const auto fail = [](const QString& name, const QString& why) {
        return [name, why](ServiceRoads&, FakeBackends& backends) {
            backends.fail(name, why);
            // Acted on once the failing backend's call is over.
            TestEnv::runEventsUntil([] { return false; }, 50);
        };
    };
    const QString fakeInputName = BackendChoice::name(Typing::kdeFakeInput);
    const QString portalName = BackendChoice::name(Hotkeys::portalShortcuts);
    const struct {
        const char* run;
        QList<Step> steps;
    } runs[] = {
        {"an X11 start, then sway in time",
         {{[](ServiceRoads&, FakeBackends&) {}, inUse(Clip::qt, Front::x11, Typing::x11, Hotkeys::x11), {}},
          {offer(sway), inUse(Clip::wlrDataControl, Front::swayIpc, Typing::virtualKeyboard, Hotkeys::x11),
           {QStringLiteral("Wayland 会话：剪贴板 wlr-data-control，前台窗口 sway IPC，备用 foreign-toplevel；打字 virtual-keyboard；热键 sway bindsym；")}}}},
        {"what does not open is stepped over, and said once",
         {{refuse({BackendChoice::name(Clip::wlrDataControl), BackendChoice::name(Typing::virtualKeyboard)}, offer(sway)),
           inUse(Clip::qtUnbridged, Front::swayIpc, Typing::copyOnly, Hotkeys::x11),
           {QStringLiteral("Wayland 会话：wlr-data-control 用不了，剪贴板改用 QClipboard（XWayland，原生窗口的复制会迟到）"),
            QStringLiteral("Wayland 会话：virtual-keyboard 用不了，打字改用 只复制")},
           true}}},
        {"sway with KDE's portal installed: the portal refuses, the X grab serves",
         {{offer(swayWithKdePortal), inUse(Clip::wlrDataControl, Front::swayIpc, Typing::virtualKeyboard, Hotkeys::portalShortcuts),
           {QStringLiteral("热键 GlobalShortcuts 门户；")}},
          {fail(portalName, QStringLiteral("会话没有打开：答复 2")),
           inUse(Clip::wlrDataControl, Front::swayIpc, Typing::virtualKeyboard, Hotkeys::x11),
           {QStringLiteral("Wayland 会话：GlobalShortcuts 门户 不再可用（会话没有打开：答复 2），热键改用 XGrabKey")}},
          // A refusal holds for the run: the same offer again does not ask it anew.
          {offer(swayWithKdePortal), inUse(Clip::wlrDataControl, Front::swayIpc, Typing::virtualKeyboard, Hotkeys::x11), {}}}},
        {"KWin: its fake input comes late and the typing moves up",
         {{offer(kwinFirstStart), inUse(Clip::wlrDataControl, Front::kwinScript, Typing::copyOnly, Hotkeys::x11),
           {QStringLiteral("Wayland 会话：剪贴板 wlr-data-control，前台窗口 KWin 脚本；打字 只复制；热键 XGrabKey；")}, true},
          {offer(kwinLater, QStringLiteral("KWin 的模拟键盘")),
           inUse(Clip::wlrDataControl, Front::kwinScript, Typing::kdeFakeInput, Hotkeys::x11),
           {QStringLiteral("Wayland 会话：KWin 的模拟键盘迟到了，从此刻起改用：打字 KWin fake input")}}}},
        {"KWin: the probe comes late, then the portal",
         {{offer(kwinLater, QStringLiteral("探测")), inUse(Clip::wlrDataControl, Front::kwinScript, Typing::kdeFakeInput, Hotkeys::x11),
           {QStringLiteral("；探测迟到了，从此刻起改用这些")}},
          {offer(kwinWithPortal, QStringLiteral("门户")),
           inUse(Clip::wlrDataControl, Front::kwinScript, Typing::kdeFakeInput, Hotkeys::portalShortcuts),
           {QStringLiteral("Wayland 会话：门户迟到了，从此刻起改用：热键 GlobalShortcuts 门户")}}}},
        {"a fake input that does not open is tried again once it is offered anew",
         {{refuse({fakeInputName}, offer(kwinLater)), inUse(Clip::wlrDataControl, Front::kwinScript, Typing::copyOnly, Hotkeys::x11),
           {QStringLiteral("Wayland 会话：KWin fake input 用不了，打字改用 只复制")}, true},
          {offer(kwinLater), inUse(Clip::wlrDataControl, Front::kwinScript, Typing::copyOnly, Hotkeys::x11), {}, true},
          {[fakeInputName](ServiceRoads& roads, FakeBackends& backends) {
               backends.refusing.remove(fakeInputName);
               roads.offer(kwinFirstStart.facts());
               roads.offer(kwinLater.facts(), QStringLiteral("KWin 的模拟键盘"));
           },
           inUse(Clip::wlrDataControl, Front::kwinScript, Typing::kdeFakeInput, Hotkeys::x11),
           {QStringLiteral("从此刻起改用：打字 KWin fake input")}}}},
        {"GNOME: the user declines the remote desktop, the path is only copied",
         {{offer(gnome), inUse(Clip::qt, Front::gnomeExtension, Typing::remoteDesktopPortal, Hotkeys::x11),
           {QStringLiteral("Wayland 会话：剪贴板 QClipboard，前台窗口 GNOME Shell 扩展（扩展未启用）；打字 RemoteDesktop 门户；热键 GNOME 自定义快捷键；")}},
          {fail(BackendChoice::name(Typing::remoteDesktopPortal), QStringLiteral("远程桌面会话被拒绝")),
           inUse(Clip::qt, Front::gnomeExtension, Typing::copyOnly, Hotkeys::x11),
           {QStringLiteral("Wayland 会话：RemoteDesktop 门户 不再可用（远程桌面会话被拒绝），打字改用 只复制")}, true}}},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.run);
        FakeBackends backends;
        ServiceRoads roads(backends);
        for (qsizetype i = 0; i < run.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const Step& step = run.steps.at(i);
            TestEnv::markLog();
            step.act(roads, backends);
            const QString logged = TestEnv::logSinceMark();
            EXPECT_EQ(roads.inUse(), step.used);
            for (const QString& line : step.logged)
                EXPECT_TRUE(logged.contains(line)) << logged.toStdString();
            if (step.logged.isEmpty()) {
                EXPECT_EQ(logged, QString());
            }
            EXPECT_EQ(roads.state().copyOnly, step.copyOnly);
        }
    }
}

// What the program holds follows each move: the keys bound are bound again on the new backend
// and its presses come through, the one left lets them go; the clipboard's count moves on a
// copy, not on a move; the typing and the front window come from the backend in use.
TEST(ServiceRoadsTest, TheServicesTheProgramHoldsFollowEveryMove)
{
    FakeBackends backends;
    ServiceRoads roads(backends);
    const QString portal = BackendChoice::name(Hotkeys::portalShortcuts);
    const HotkeySpec paste = *HotkeySpec::parse(QStringLiteral("⌥⌘3"));
    const HotkeySpec panel = *HotkeySpec::parse(QStringLiteral("⌥⌘4"));
    ASSERT_EQ(roads.hotkeys().grab(1, paste), 0);
    ASSERT_EQ(roads.hotkeys().grab(2, panel), 0);
    QList<quint32> pressed;
    QObject::connect(&roads.hotkeys(), &GlobalHotkeys::pressed, [&](quint32 id) { pressed << id; });
    FakeGlobalHotkeys* grab = &backends.x11Grab;
    EXPECT_EQ(grab->bound.size(), 2);

    Clipboard& clipboard = roads.clipboard();
    MemoryClipboard* qt = backends.last<MemoryClipboard>(BackendChoice::name(Clip::qt));
    ASSERT_NE(qt, nullptr);
    qt->putText(QStringLiteral("a"));
    EXPECT_EQ(clipboard.changeCount(), 1);

    roads.offer(kwinWithPortal.facts(), QStringLiteral("探测"));
    FakeGlobalHotkeys* desktop = backends.last<FakeGlobalHotkeys>(portal);
    ASSERT_NE(desktop, nullptr);
    EXPECT_TRUE(grab->bound.isEmpty()) << "the X grab let go";
    EXPECT_EQ(desktop->bound.value(1).display, QStringLiteral("⌥⌘3"));
    EXPECT_EQ(desktop->bound.value(2).display, QStringLiteral("⌥⌘4"));
    desktop->press(QStringLiteral("⌥⌘3"));
    grab->press(QStringLiteral("⌥⌘4"));
    EXPECT_EQ(pressed, QList<quint32>{1}) << "only the backend in use is heard";

    // Whatever the new clipboard holds at the move is no copy; its next change is.
    MemoryClipboard* dataControl = backends.last<MemoryClipboard>(BackendChoice::name(Clip::wlrDataControl));
    ASSERT_NE(dataControl, nullptr);
    EXPECT_FALSE(backends.alive(BackendChoice::name(Clip::qt)));
    EXPECT_EQ(clipboard.changeCount(), 1);
    dataControl->putText(QStringLiteral("b"));
    EXPECT_EQ(clipboard.changeCount(), 2);
    EXPECT_EQ(clipboard.text(), QStringLiteral("b"));
    clipboard.writeText(QStringLiteral("c"));
    EXPECT_EQ(dataControl->writes, QStringList{QStringLiteral("text c")});

    backends.last<FakeFrontWindow>(BackendChoice::name(Front::kwinScript))->set(QStringLiteral("konsole"), QStringLiteral("ops@beta"));
    EXPECT_EQ(roads.frontWindow().current()->windowClass, QStringLiteral("konsole"));
    EXPECT_EQ(roads.keys().reach(), KeyInjector::Reach::typing);

    // The portal refuses: back to the X grab, both keys on it again.
    backends.fail(portal, QStringLiteral("会话没有打开：答复 2"));
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return roads.inUse().hotkeys == Hotkeys::x11; }, TestEnv::neverMs));
    EXPECT_EQ(grab->bound.size(), 2);
    EXPECT_FALSE(backends.alive(portal));
    grab->press(QStringLiteral("⌥⌘4"));
    EXPECT_EQ(pressed, (QList<quint32>{1, 2}));
    // A key let go is let go on the backend in use.
    roads.hotkeys().release(2);
    EXPECT_EQ(grab->bound.size(), 1);
}

// The lines a user reads move with the services, and only a real change is announced.
TEST(ServiceRoadsTest, TheRoadsLinesFollowTheMovesAndSayEachChangeOnce)
{
    FakeBackends backends;
    ServiceRoads roads(backends);
    int changes = 0;
    QObject::connect(&roads, &DesktopRoad::changed, [&] { ++changes; });
    EXPECT_EQ(roads.state(), DesktopRoad::State());

    roads.offer(gnome.facts());
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(roads.state().desktopConsent.isEmpty());
    EXPECT_FALSE(roads.state().copyOnly);
    EXPECT_FALSE(roads.state().frontWindowNotice.isEmpty()) << "GNOME without our extension running";
    EXPECT_TRUE(roads.state().clipboardNotice.isEmpty());

    roads.offer(gnome.facts());
    EXPECT_EQ(changes, 1);

    backends.fail(BackendChoice::name(Typing::remoteDesktopPortal), QStringLiteral("远程桌面会话被拒绝"));
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return changes == 2; }, TestEnv::neverMs));
    EXPECT_TRUE(roads.state().copyOnly);
    EXPECT_EQ(roads.keys().reach(), KeyInjector::Reach::nothing);

    // A failure told after its backend was left changes nothing.
    backends.fail(BackendChoice::name(Typing::remoteDesktopPortal), QStringLiteral("again"));
    TestEnv::runEventsUntil([] { return false; }, 50);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(roads.inUse().typing, Typing::copyOnly);
}
