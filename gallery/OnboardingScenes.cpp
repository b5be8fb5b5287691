#include "GalleryScene.h"

#include "App/AppStateKit.h"
#include "App/OnboardingHost.h"
#include "Platform/Linux/Wayland/CopyOnlyKeyInjector.h"
#include "Platform/Linux/Wayland/RemoteDesktopKeyInjector.h"

#include "UI/Onboarding/OnboardingStepBox.h"
#include "UI/Onboarding/OnboardingWindow.h"
#include "fixtures/ChildNamed.h"

#include <QScrollArea>
#include <QScrollBar>

using namespace AppStateKit;

namespace {

// What a Wayland desktop lets the program do, and how it holds the paste key; an X11
// session's by default.
struct Desktop {
    DesktopRoad::State road;
    DesktopHotkeys::Status hotkeys;
};

// The road of a consent line: the remote desktop's, or copy only.
Desktop consenting(const QString& consent)
{
    Desktop desktop;
    desktop.road.desktopConsent = consent;
    desktop.road.copyOnly = consent == CopyOnlyKeyInjector::consentLine();
    return desktop;
}

// The application's objects and the window's hosts, made before the window that shows them
// and gone after it.
struct Owner {
    std::unique_ptr<World> world;
    Owner(const QList<Server>& servers, bool trusted, const Desktop& desktop)
        : world(std::make_unique<World>(servers))
    {
        world->accessibility.granted = trusted;
        world->core->accessibility.poll();
        world->road.set(desktop.road);
        world->desktopHotkeys.set(desktop.hotkeys);
    }
};

class OnboardingPage : private Owner, public OnboardingWindow {
public:
    OnboardingPage(const QList<Server>& servers, bool trusted, const Desktop& desktop)
        : Owner(servers, trusted, desktop), OnboardingWindow(world->core->onboardingHost, world->core->serverViews)
    {
    }
    World& w() { return *world; }
};

enum class Stage { noServer, connected, typingReady, shotTaken };

// heldElsewhere: combinations another program holds when capture starts; desktop: what the
// Wayland desktop lets the program do.
std::unique_ptr<QWidget> onboarding(Stage stage, bool zeroPermission = false, const QStringList& heldElsewhere = {},
                                    const Desktop& desktop = {})
{
    const QList<Server> servers = stage == Stage::noServer ? QList<Server>{} : QList<Server>{makeServer(QStringLiteral("gpu-01"))};
    auto page = std::make_unique<OnboardingPage>(servers, stage >= Stage::typingReady && !zeroPermission, desktop);
    World& w = page->w();
    if (!heldElsewhere.isEmpty()) {
        for (const QString& held : heldElsewhere)
            w.hotkeys.takenElsewhere.insert(held);
        w.startCapture();
    }
    if (stage != Stage::noServer) {
        w.core->registry.recheckAll();
        waitUntil([&] { return w.core->onboardingHost.snapshot().connected; });
    }
    if (zeroPermission) {
        Settings settings = w.core->settings.settings();
        settings.pasteMode = PasteMode::zeroPermission;
        w.core->settings.set(settings);
    }
    if (stage == Stage::shotTaken) {
        w.clock.advanceTo(QDateTime(QDate(2025, 3, 3), QTime(9, 12, 30)));
        w.capture(TestImages::uiLike({1280, 800}, 0), 0);
    }
    return page;
}

// Shows the box as the automatic scroll would leave it, once the scrolls the scene's own state
// changes started have ended.
std::function<void(QWidget&)> scrolledTo(int step)
{
    return [step](QWidget& widget) {
        waitUntil([] { return false; }, 400);
        auto& window = static_cast<OnboardingWindow&>(widget);
        QScrollBar* bar = childNamed<QScrollArea>(&window, "list")->verticalScrollBar();
        bar->setValue(std::min(window.step(step)->y(), bar->maximum()));
    };
}

} // namespace

namespace Gallery {

QList<GalleryScene> onboardingScenes()
{
    return {
        {QStringLiteral("onboarding-step1"), [] { return onboarding(Stage::noServer); }},
        {QStringLiteral("onboarding-step2"), [] { return onboarding(Stage::connected); }, scrolledTo(2)},
        {QStringLiteral("onboarding-hotkeys-taken"),
         [] { return onboarding(Stage::connected, false, {QStringLiteral("⌥⌘3"), QStringLiteral("⌥⌘4")}); }, scrolledTo(2)},
        {QStringLiteral("onboarding-step2-remote-desktop"),
         [] { return onboarding(Stage::typingReady, false, {}, consenting(RemoteDesktopKeyInjector::consentLine())); }, scrolledTo(2)},
        {QStringLiteral("onboarding-step2-copy-only"),
         [] { return onboarding(Stage::typingReady, false, {}, consenting(CopyOnlyKeyInjector::consentLine())); }, scrolledTo(2)},
        {QStringLiteral("onboarding-step3"), [] { return onboarding(Stage::typingReady, true); }, scrolledTo(3)},
        {QStringLiteral("onboarding-step4"), [] { return onboarding(Stage::shotTaken); }, scrolledTo(3)},
        // The paste step on each desktop's road: the keys KDE's portal registered, sway's lines
        // to copy, GNOME's keybinding to add (its remote-desktop consent is step 2's), and a
        // desktop where the hotkey only copies.
        {QStringLiteral("onboarding-step4-portal"),
         [] {
             Desktop kde;
             kde.hotkeys = {DesktopHotkeys::Route::portal, DesktopHotkeys::Progress::done,
                            {{1, QStringLiteral("Meta+Alt+3")}, {2, QStringLiteral("Meta+Alt+4")}}, {}, {}};
             return onboarding(Stage::shotTaken, false, {}, kde);
         },
         scrolledTo(4)},
        {QStringLiteral("onboarding-step4-sway"),
         [] {
             Desktop sway;
             sway.hotkeys = {DesktopHotkeys::Route::swayConfig, DesktopHotkeys::Progress::notYet, {}, {}, {}};
             return onboarding(Stage::shotTaken, false, {}, sway);
         },
         scrolledTo(4)},
        {QStringLiteral("onboarding-step4-gnome"),
         [] {
             Desktop gnome = consenting(RemoteDesktopKeyInjector::consentLine());
             gnome.hotkeys = {DesktopHotkeys::Route::gnomeKeybinding, DesktopHotkeys::Progress::notYet, {}, {}, {}};
             return onboarding(Stage::shotTaken, false, {}, gnome);
         },
         scrolledTo(4)},
        {QStringLiteral("onboarding-step4-copy-only"),
         [] {
             Desktop mutter = consenting(CopyOnlyKeyInjector::consentLine());
             mutter.hotkeys = {DesktopHotkeys::Route::nothing, DesktopHotkeys::Progress::notYet, {}, {}, {}};
             return onboarding(Stage::shotTaken, false, {}, mutter);
         },
         scrolledTo(4)},
        {QStringLiteral("onboarding-step5"), [] { return onboarding(Stage::shotTaken); }, scrolledTo(5)},
    };
}

} // namespace Gallery
