/*
 * Builds the gallery's pictures of the panel, the tray icon and the tray menu. A panel scene makes
 * its own application state on fakes when its make function runs, waits for the server checks to
 * settle, applies the scene's own change and then picks the tab. The menu scenes work in two
 * steps: make builds the page, and settle draws the menu into it once the page is on screen. The
 * panel and menu pages own the state their views were built over, so the order in which they are
 * torn down matters.
 */
#include "GalleryScene.h"

#include "App/AppStateKit.h"

#include "App/PanelHost.h"
#include "Capture/ShotStore.h"
#include "Platform/Linux/Wayland/BackendChoice.h"
#include "Platform/Linux/Wayland/CopyOnlyKeyInjector.h"
#include "UI/Panel/PanelView.h"
#include "UI/Tray/TrayIcon.h"
#include "fixtures/FakeTrayPresence.h"
#include "fixtures/ChildNamed.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

namespace {

// Decodes the literal as UTF-8, which the Chinese server names and the emoji below need.
QString q(const char* text)
{
    return QString::fromUtf8(text);
}

// The panel's view over a real application state on fakes; the page owns both.
class PanelPage : public QWidget {
public:
    // road: what the desktop lets the program do, whose lines the panel puts above the tabs.
    PanelPage(const QList<Server>& servers, bool onboarded, const DesktopRoad::State& road)
        : world_(std::make_unique<AppStateKit::World>(servers))
    {
        // The road and the onboarding flag are set before the view is made, so the view is built
        // over the state the picture is meant to show.
        world_->road.set(road);
        if (onboarded) {
            // Takes a copy of the settings, changes one field and sets the whole back, so the
            // other settings keep their values.
            Settings settings = world_->core->settings.settings();
            settings.onboardingDone = true;
            world_->core->settings.set(settings);
        }
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        view_ = new PanelView(world_->core->panelHost, world_->core->serverViews, [] {}, this);
        layout->addWidget(view_);
    }
    ~PanelPage() override
    {
        // Deleted by hand because of the order of destruction: world_ goes right after this body,
        // while QWidget deletes its remaining children only later, in the base destructor. Left to
        // that, the view would outlive the hosts it was built over. Deleting a child also takes it
        // off its parent's list, so it is not deleted twice.
        delete view_;
    }
    AppCore& core() { return *world_->core; }
    AppStateKit::World& world() { return *world_; }
    PanelView& view() { return *view_; }

private:
    std::unique_ptr<AppStateKit::World> world_;
    PanelView* view_ = nullptr;
};

// Only describes the scene: nothing is built until make is called. The lambda captures by value
// because the arguments are gone by then. A page with at least one server counts as onboarded, and
// one with none does not and skips the connection checks.
GalleryScene panel(const QString& name, const QList<Server>& servers, PanelTab tab,
                   std::function<void(PanelPage&)> prepare = {}, const DesktopRoad::State& road = {})
{
    return GalleryScene{name, [servers, tab, prepare, road] {
                            auto page = std::make_unique<PanelPage>(servers, !servers.isEmpty(), road);
                            if (!servers.isEmpty()) {
                                page->core().registry.recheckAll();
                                AppStateKit::waitUntil([&] {
                                    const auto& status = page->core().registry.status();
                                    // std::all_of is true for an empty range, so the size has to
                                    // be compared as well. With two servers and no status yet, the
                                    // first test passes, but 0 is not 2 and the wait goes on.
                                    return std::all_of(status.begin(), status.end(), [](const auto& s) {
                                        return !s.template is<ServerRegistry::Status::Connecting>();
                                    }) && status.size() == page->core().registry.servers().size();
                                });
                            }
                            // Runs after the wait, so a scene's change is made on settled
                            // connections and not in the middle of the first check. The tab is set
                            // after it, so the tab argument has the last word.
                            if (prepare)
                                prepare(*page);
                            page->core().views.setPanelTab(tab);
                            return std::unique_ptr<QWidget>(std::move(page));
                        }};
}

// The tray icon in its three looks, at the tray's size and enlarged.
std::unique_ptr<QWidget> trayIcons()
{
    auto page = std::make_unique<QWidget>();
    page->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(page.get());
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(24);
    // Four titles at two sizes give eight labels in a row, each title at 22 and then at 64.
    for (const char* title : {"📎", "📎3", "⏸3", "📎128"}) {
        for (int size : {22, 64}) {
            auto* label = new QLabel(page.get());
            label->setPixmap(QPixmap::fromImage(TrayIcon::paintIcon(q(title), size)));
            row->addWidget(label, 0, Qt::AlignVCenter);
        }
    }
    return page;
}

// The menu as it opens: drawn from its widget, owned with the state it reads.
class MenuPage : public QWidget {
public:
    explicit MenuPage(bool paused) : world_(std::make_unique<AppStateKit::World>())
    {
        // Paused is set before rebuildMenu, so the menu is built for the state the scene asks for.
        world_->core->shots.setPaused(paused);
        controller_ = std::make_unique<TrayIcon>(world_->core->trayHost, tray_, [] {}, [](std::optional<QRect>) {});
        controller_->rebuildMenu();
        setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(16, 16, 16, 16);
        label_ = new QLabel(this);
        layout->addWidget(label_);
    }
    // Paints the menu into the label. The menu is never popped up, so it is polished and sized
    // here by hand; otherwise grab could catch it without its final style and size.
    void draw()
    {
        QMenu* menu = childNamed<QSystemTrayIcon>(controller_.get(), "tray")->contextMenu();
        menu->ensurePolished();
        menu->adjustSize();
        label_->setPixmap(menu->grab());
    }

private:
    std::unique_ptr<AppStateKit::World> world_;
    // A tray to put the icon in, so that its menu is there to draw.
    FakeTrayPresence tray_{true};
    // Members are destroyed in reverse order, so the controller goes before the tray and the world
    // it was given. Keep it declared after both.
    std::unique_ptr<TrayIcon> controller_;
    QLabel* label_ = nullptr;
};

} // namespace

namespace Gallery {

QList<GalleryScene> panelScenes()
{
    using AppStateKit::makeServer;
    QList<GalleryScene> scenes;
    scenes << panel(q("panel-servers-empty"), {}, PanelTab::servers);
    scenes << panel(q("panel-servers-full"), {makeServer(q("开发机")), makeServer(q("gpu-训练")), makeServer(q("staging"), false)},
                    PanelTab::servers);
    scenes << panel(q("panel-shots-empty"), {}, PanelTab::shots);
    scenes << panel(q("panel-shots-connected"), {makeServer(q("开发机"))}, PanelTab::shots);
    scenes << panel(q("panel-shots-upload-failed"), {makeServer(q("devbox")), makeServer(q("开发机"))}, PanelTab::shots,
                    [](PanelPage& page) {
                        // The failure is noted on the first server only, here devbox; the second
                        // keeps its settled status, so the picture holds both cases.
                        page.core().registry.noteUpload(page.core().registry.servers().first().id,
                                                           q("服务器不认这把钥匙了（被吊销？），请重新连接"));
                    });
    scenes << panel(q("panel-servers-upload-failed"), {makeServer(q("devbox")), makeServer(q("开发机"))}, PanelTab::servers,
                    [](PanelPage& page) {
                        page.core().registry.noteUpload(page.core().registry.servers().first().id,
                                                           q("服务器不认这把钥匙了（被吊销？），请重新连接"));
                    });
    scenes << panel(q("panel-shots-paused"), {makeServer(q("开发机"))}, PanelTab::shots,
                    [](PanelPage& page) { page.core().shots.setPaused(true); });
    // A screen without a compositing manager: square and opaque.
    scenes << panel(q("panel-servers-opaque"), {makeServer(q("开发机"))}, PanelTab::servers,
                    [](PanelPage& page) { page.view().setRounded(false); });
    // A desktop whose clipboard watcher misses native copies, GNOME without our extension, and
    // desktops where no key reaches a native window (alone, and with the copies unseen).
    BackendChoice unbridged;
    unbridged.clipboard = BackendChoice::Clipboard::qtUnbridged;
    DesktopRoad::State unseen;
    // Relies on there being a notice for the qtUnbridged clipboard, since the result is
    // dereferenced directly.
    unseen.clipboardNotice = *BackendChoice::clipboardNotice(unbridged);
    scenes << panel(q("panel-shots-clipboard-notice"), {makeServer(q("开发机"))}, PanelTab::shots, {}, unseen);
    SessionFacts gnome;
    gnome.wayland = true;
    BackendChoice shell;
    shell.frontWindow = BackendChoice::FrontWindow::gnomeExtension;
    DesktopRoad::State unknown;
    // The notice depends on the session as well as on the choice, so both are filled in: a Wayland
    // session, and the GNOME extension as the source of the front window.
    unknown.frontWindowNotice = *BackendChoice::frontWindowNotice(gnome, shell);
    scenes << panel(q("panel-servers-front-window-notice"), {makeServer(q("开发机"))}, PanelTab::servers, {}, unknown);
    DesktopRoad::State copyOnly;
    // The consent line and the flag belong together and are set as a pair; the view gets them as
    // they are, with nothing here deriving one from the other.
    copyOnly.desktopConsent = CopyOnlyKeyInjector::consentLine();
    copyOnly.copyOnly = true;
    scenes << panel(q("panel-shots-copy-only"), {makeServer(q("开发机"))}, PanelTab::shots, {}, copyOnly);
    // Starts as a copy of the copy-only road and adds the clipboard notice, so the panel has both
    // to show at once.
    DesktopRoad::State both = copyOnly;
    both.clipboardNotice = unseen.clipboardNotice;
    scenes << panel(q("panel-servers-copy-only-unseen"), {makeServer(q("开发机"))}, PanelTab::servers, {}, both);
    scenes << GalleryScene{q("tray-icons"), [] { return trayIcons(); }};
    // Gives status-menu for false and status-menu-paused for true. The cast in settle holds
    // because make builds a MenuPage.
    for (bool paused : {false, true})
        scenes << GalleryScene{paused ? q("status-menu-paused") : q("status-menu"),
                               [paused] { return std::unique_ptr<QWidget>(new MenuPage(paused)); },
                               [](QWidget& page) { static_cast<MenuPage&>(page).draw(); }};
    return scenes;
}

} // namespace Gallery
