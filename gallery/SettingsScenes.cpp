// The settings window: its three pages, and the hotkey page while a key is being recorded,
// after a refused key press.
#include "GalleryScene.h"

#include "App/AppStateKit.h"
#include "App/SettingsHost.h"
#include "Platform/Linux/Wayland/CopyOnlyKeyInjector.h"
#include "Platform/Linux/Wayland/RemoteDesktopKeyInjector.h"
#include "UI/Settings/HotkeyPage.h"
#include "UI/Settings/SettingsWindow.h"
#include "fixtures/ChildNamed.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>

namespace Gallery {
namespace {

// The state the window shows and its host, alive as long as the window; launchApplies: as if
// run from its install folder, so that the launch items are switched (on fakes). The about
// page names a fixed version and the usual data folder, not the scene's own.
struct StateHolder {
    explicit StateHolder(bool launchApplies)
        : world({AppStateKit::makeServer(QStringLiteral("开发机")), AppStateKit::makeServer(QStringLiteral("gpu-训练机"))},
                launchApplies)
        , host(aboutTheUsualFolder(world.settingsParts(QStringLiteral("1.4.0"), QStringLiteral("142"),
                                                       [](quint32, quint32 keysym) { return keysym; }, [](const QUrl&) {})))
    {
    }
    static SettingsHost::Parts aboutTheUsualFolder(SettingsHost::Parts parts)
    {
        parts.layout = DataLayout(QDir::homePath() + QStringLiteral("/.local/share/Yendar"));
        return parts;
    }
    AppStateKit::World world;
    SettingsHost host;
};

class SceneWindow : private StateHolder, public SettingsWindow {
public:
    explicit SceneWindow(bool launchApplies = false)
        : StateHolder(launchApplies), SettingsWindow(host)
    {
    }

    AppStateKit::World& fixture() { return world; }

    AppCore& core() { return *world.core; }
    using StateHolder::world;
};

void scrollToBottom(QWidget& widget)
{
    auto& window = static_cast<SettingsWindow&>(widget);
    for (QScrollArea* area : childNamed<QTabWidget>(&window, "tabs")->currentWidget()->findChildren<QScrollArea*>())
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
}

std::unique_ptr<QWidget> onTab(int index)
{
    auto window = std::make_unique<SceneWindow>();
    childNamed<QTabWidget>(window, "tabs")->setCurrentIndex(index);
    return window;
}

// The hotkey page of a Wayland session, the desktop's hold on the paste hotkey as given, and
// its line on sending keys.
std::unique_ptr<QWidget> onDesktop(const DesktopHotkeys::Status& status, const QString& desktopConsent = {})
{
    auto window = onTab(1);
    auto& world = static_cast<SceneWindow&>(*window).world;
    world.desktopHotkeys.set(status);
    DesktopRoad::State road;
    road.desktopConsent = desktopConsent;
    road.copyOnly = desktopConsent == CopyOnlyKeyInjector::consentLine();
    world.road.set(road);
    return window;
}

} // namespace

QList<GalleryScene> settingsScenes()
{
    return {
        {QStringLiteral("settings-behavior"), [] { return onTab(0); }},
        {QStringLiteral("settings-hotkeys"), [] { return onTab(1); }},
        {QStringLiteral("settings-hotkeys-recording"), [] { return onTab(1); },
         [](QWidget& widget) {
             auto& window = static_cast<SettingsWindow&>(widget);
             childNamed<HotkeyRecorderRow>(&window, "pasteRow")->start();
             // A keypad digit: refused with the hint, recording goes on.
             QKeyEvent press(QEvent::KeyPress, Qt::Key_3, Qt::ControlModifier | Qt::AltModifier | Qt::KeypadModifier,
                             0, 0xffb3, 0);
             QApplication::sendEvent(&window, &press);
         }},
        // The paste hotkey held by another program when capture started.
        {QStringLiteral("settings-hotkeys-taken"),
         [] {
             auto window = onTab(1);
             auto& scene = static_cast<SceneWindow&>(*window);
             scene.world.hotkeys.takenElsewhere.insert(QStringLiteral("⌥⌘3"));
             scene.world.startCapture();
             return window;
         }},
        // Where the desktop holds the paste hotkey: KDE's portal, GNOME before and after the
        // keybinding was added, GNOME refusing, sway's line.
        {QStringLiteral("settings-hotkeys-desktop-portal"),
         [] {
             return onDesktop({DesktopHotkeys::Route::portal, DesktopHotkeys::Progress::done,
                               {{1, QStringLiteral("Meta+Alt+3")}, {2, QString()}}, {}, {}});
         }},
        {QStringLiteral("settings-hotkeys-desktop-gnome"),
         [] { return onDesktop({DesktopHotkeys::Route::gnomeKeybinding, DesktopHotkeys::Progress::notYet, {}, {}, {}}); }},
        {QStringLiteral("settings-hotkeys-desktop-gnome-added"),
         [] {
             return onDesktop({DesktopHotkeys::Route::gnomeKeybinding, DesktopHotkeys::Progress::done, {}, QStringLiteral("<Alt><Super>3"), {}});
         }},
        {QStringLiteral("settings-hotkeys-desktop-gnome-refused"),
         [] {
             return onDesktop({DesktopHotkeys::Route::gnomeKeybinding, DesktopHotkeys::Progress::refused, {}, {},
                               QStringLiteral("No such schema “org.gnome.settings-daemon.plugins.media-keys”")});
         }},
        {QStringLiteral("settings-hotkeys-desktop-sway"),
         [] { return onDesktop({DesktopHotkeys::Route::swayConfig, DesktopHotkeys::Progress::notYet, {}, {}, {}}); }},
        // GNOME with its remote-desktop consent for the paste chord; a desktop where only the
        // copy reaches a native window; the portal still asked.
        {QStringLiteral("settings-hotkeys-desktop-gnome-consent"),
         [] {
             return onDesktop({DesktopHotkeys::Route::gnomeKeybinding, DesktopHotkeys::Progress::done, {}, QStringLiteral("<Alt><Super>3"), {}},
                              RemoteDesktopKeyInjector::consentLine());
         }},
        {QStringLiteral("settings-hotkeys-desktop-copy-only"),
         [] {
             return onDesktop({DesktopHotkeys::Route::gnomeKeybinding, DesktopHotkeys::Progress::notYet, {}, {}, {}},
                              CopyOnlyKeyInjector::consentLine());
         }},
        {QStringLiteral("settings-hotkeys-desktop-portal-waiting"),
         [] { return onDesktop({DesktopHotkeys::Route::portal, DesktopHotkeys::Progress::waiting, {}, {}, {}}); }},
        // A refused token format, its reason under the field.
        {QStringLiteral("settings-behavior-refused-token"), [] { return onTab(0); },
         [](QWidget& widget) {
             auto* token = widget.findChild<QLineEdit*>(QStringLiteral("tokenFormat"));
             token->setText(QStringLiteral("截图%d"));
             Q_EMIT token->returnPressed();
         }},
        // Limits settings.json was given by hand, which the page does not offer.
        {QStringLiteral("settings-behavior-hand-edited"),
         [] {
             auto window = onTab(0);
             SettingsController& settings = static_cast<SceneWindow&>(*window).core().settings;
             Settings s = settings.settings();
             s.maxLongSide = 2000;
             s.dailyLimit = 1;
             s.keepHours = 30;
             settings.set(s);
             return window;
         }},
        {QStringLiteral("settings-behavior-bottom"),
         [] {
             auto window = onTab(0);
             SettingsController& settings = static_cast<SceneWindow&>(*window).core().settings;
             Settings s = settings.settings();
             s.keepAliveAgent = true;
             s.launchAtLogin = false;
             settings.set(s);
             return window;
         },
         scrollToBottom},
        // The keep-alive agent could not come on (no user manager): switched back off, and why.
        {QStringLiteral("settings-behavior-keepalive-failed"),
         [] {
             auto window = std::make_unique<SceneWindow>(true);
             AppStateKit::World& world = window->fixture();
             world.launchItems.agentError =
                 QStringLiteral("systemctl --user daemon-reload：Failed to connect to bus: No medium found");
             Settings s = world.core->settings.settings();
             s.keepAliveAgent = true;
             world.core->settings.set(s);
             AppStateKit::waitUntil([&] { return !world.core->launch.busy(); });
             return std::unique_ptr<QWidget>(std::move(window));
         },
         scrollToBottom},
        {QStringLiteral("settings-about"), [] { return onTab(2); }},
        {QStringLiteral("settings-about-bottom"), [] { return onTab(2); }, scrollToBottom},
    };
}

} // namespace Gallery
