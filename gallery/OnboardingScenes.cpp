#include "GalleryScene.h"

#include "App/AppStateKit.h"
#include "App/OnboardingHost.h"
#include "App/ServerViewsStateHost.h"
#include "Platform/Linux/Wayland/CopyOnlyKeyInjector.h"
#include "Platform/Linux/Wayland/RemoteDesktopKeyInjector.h"

#include "UI/Onboarding/OnboardingStepBox.h"
#include "UI/Onboarding/OnboardingWindow.h"
#include "fixtures/ChildNamed.h"

#include <QScrollArea>
#include <QScrollBar>

using namespace AppStateKit;

namespace {

// The application state and the window's hosts, made before the window that shows them and
// gone after it.
struct Owner {
    std::unique_ptr<World> world;
    std::unique_ptr<ServerViewsStateHost> host;
    std::unique_ptr<OnboardingHost> onboarding;
    Owner(const QList<Server>& servers, bool trusted, const QString& desktopConsent)
        : world(std::make_unique<World>(servers))
    {
        world->accessibility.granted = trusted;
        world->state->pollAccessibility();
        host = std::make_unique<ServerViewsStateHost>(*world->state);
        onboarding = std::make_unique<OnboardingHost>(*world->state, desktopConsent);
    }
};

class OnboardingPage : private Owner, public OnboardingWindow {
public:
    OnboardingPage(const QList<Server>& servers, bool trusted, const QString& desktopConsent)
        : Owner(servers, trusted, desktopConsent), OnboardingWindow(*onboarding, *host)
    {
    }
    World& w() { return *world; }
};

enum class Stage { noServer, connected, typingReady, shotTaken };

// heldElsewhere: combinations another program holds when capture starts; desktopConsent: the
// Wayland desktop's line on sending keys.
std::unique_ptr<QWidget> onboarding(Stage stage, bool zeroPermission = false, const QStringList& heldElsewhere = {},
                                    const QString& desktopConsent = {})
{
    const QList<Server> servers = stage == Stage::noServer ? QList<Server>{} : QList<Server>{makeServer(QStringLiteral("gpu-01"))};
    auto page = std::make_unique<OnboardingPage>(servers, stage >= Stage::typingReady && !zeroPermission, desktopConsent);
    World& w = page->w();
    if (!heldElsewhere.isEmpty()) {
        for (const QString& held : heldElsewhere)
            w.hotkeys.takenElsewhere.insert(held);
        w.startCapture();
    }
    if (stage != Stage::noServer) {
        w.state->registry().recheckAll();
        waitUntil([&] { return w.state->onboardingConnected(); });
    }
    if (zeroPermission) {
        Settings settings = w.state->settings();
        settings.pasteMode = PasteMode::zeroPermission;
        w.state->setSettings(settings);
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
         [] { return onboarding(Stage::typingReady, false, {}, RemoteDesktopKeyInjector::consentLine()); }, scrolledTo(2)},
        {QStringLiteral("onboarding-step2-copy-only"),
         [] { return onboarding(Stage::typingReady, false, {}, CopyOnlyKeyInjector::consentLine()); }, scrolledTo(2)},
        {QStringLiteral("onboarding-step3"), [] { return onboarding(Stage::typingReady, true); }, scrolledTo(3)},
        {QStringLiteral("onboarding-step4"), [] { return onboarding(Stage::shotTaken); }, scrolledTo(3)},
        {QStringLiteral("onboarding-step5"), [] { return onboarding(Stage::shotTaken); }, scrolledTo(5)},
    };
}

} // namespace Gallery
