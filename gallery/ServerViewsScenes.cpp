/*
 * Builds the gallery scenes for the server views: single cards, the add-server box, the whole
 * servers tab and the sheets. Each scene pairs a name with a function that makes the widget, and
 * some add a second function that runs once the widget has been shown. The panel views keep
 * pointing to a Host, so Page owns both and takes them down in the right order; a sheet that needs
 * its host gets it as a child through owning(). newHost() holds the connect flow, so states stay
 * where a scene puts them, and only driveFullList() lets connections finish, with outcomes
 * prepared beforehand.
 */
#include "GalleryScene.h"

#include "UI/ServerViewsKit.h"

#include "Servers/RuleBlock.h"
#include "Transfer/SSHKey.h"
#include "UI/Common/SecondTicker.h"
#include "UI/Servers/AddServerBoxView.h"
#include "UI/Servers/PasswordPromptSheet.h"
#include "UI/Servers/ScriptViewerSheet.h"
#include "UI/Servers/ServerAdvancedSheet.h"
#include "UI/Servers/ServerCard.h"
#include "UI/Servers/ServersTab.h"
#include "fixtures/ChildNamed.h"

#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace ServerViewsKit;
using Status = ServerRegistry::Status;

namespace {

// Card and add-box pages take only the width and get their height from fitHeight(); the whole tab
// is fixed to both numbers.
constexpr int panelWidth = 460;
constexpr int panelHeight = 660;

// A page on the window background that owns the host its views use.
class Page : public QWidget {
public:
    explicit Page(std::unique_ptr<Host> host) : host_(std::move(host))
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(16, 16, 16, 16);
        layout->setSpacing(10);
        setAutoFillBackground(true);
    }
    // Left to the default order, host_ would be freed as a member first and the views only later
    // in ~QWidget. The search stops at direct children because each of them deletes its own
    // descendants; a recursive list would delete those twice.
    ~Page() override
    {
        // The views go before the host they point to.
        qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    }
    Host& host() { return *host_; }
    // As tall as the content needs at the page's width (wrapped text included).
    void fitHeight()
    {
        // The page's width must be set before this runs, as text is wrapped at that width. The
        // layout is brought up to date first, since a widget just added or changed leaves it stale
        // until events are processed.
        layout()->activate();
        setFixedHeight(layout()->totalHeightForWidth(width()));
    }
    // The cast holds because the constructor installs a QVBoxLayout and nothing here replaces it.
    // Adding a widget also makes it a child of the page, which is how the destructor finds it.
    void add(QWidget* widget) { static_cast<QVBoxLayout*>(layout())->addWidget(widget); }

private:
    std::unique_ptr<Host> host_;
};

// The servers given here can be read back from the host's registry, which driveFullList() and the
// advanced sheet rely on for their ids.
std::unique_ptr<Host> newHost(const QList<Server>& servers = {})
{
    auto host = std::make_unique<Host>(servers);
    // driveFullList() lifts this for three connections and puts it back before the fourth.
    host->flow->hold = true; // nothing finishes on its own: every state is set by the scene
    return host;
}

// The defaults describe a server already set up: port 22, a known user and the key in place.
// Scenes for a server still waiting or short of credentials pass std::nullopt and false.
Server named(const QString& name, const QString& host, int port = 22, std::optional<QString> user = q("ubuntu"),
             bool keyInstalled = true)
{
    Server server = makeServer(host, port, std::move(user), keyInstalled);
    server.name = name;
    return server;
}

// One card in a given state, at the width the panel gives it.
GalleryScene card(const QString& name, Server server, Status status, bool highlighted = false,
                      std::function<void(ServerCard&)> after = {})
{
    // Everything is captured by value because the scene runs after this function has returned.
    // Each run builds its own host and card.
    return {name, [server, status, highlighted, after] {
                auto page = std::make_unique<Page>(newHost({server}));
                auto* card = new ServerCard(page->host(), page->host().clock, server, page.get());
                // The state goes straight to the card instead of through the host's registry, so
                // no connection has to run for the picture.
                card->setState(server, status, highlighted, 3);
                page->add(card);
                if (after)
                    after(*card);
                // By now the callback has run, so what it changed in the card counts towards the
                // height. The settle function below measures once more after the page has been
                // shown, when style and fonts have been applied.
                page->setFixedWidth(panelWidth);
                page->fitHeight();
                return std::unique_ptr<QWidget>(std::move(page));
            },
            [](QWidget& page) { static_cast<Page&>(page).fitHeight(); }};
}

// With submit, the typed text goes through connectInput() as if confirmed; the error scene uses
// this with port 70000, above the highest possible port of 65535. The host already knows
// dev.example, which is also the address of the last session in the suggestions scene.
std::unique_ptr<QWidget> addBox(const QList<SSHSession>& sessions, const QString& typed, bool submit)
{
    auto page = std::make_unique<Page>(newHost({named(q("开发机"), q("dev.example"))}));
    auto* box = new AddServerBoxView(page->host(), false, page.get());
    // The list is copied into the lambda because the box may ask for it after this function has
    // returned.
    box->setSessionSource([sessions] { return sessions; });
    page->add(box);
    childNamed<QLineEdit>(box, "address")->setText(typed);
    if (submit)
        box->connectInput();
    page->setFixedWidth(panelWidth);
    page->fitHeight();
    return page;
}

// A full list as a person who uses four servers sees it.
QList<Server> fullList()
{
    // The order is part of the contract: driveFullList() picks the servers by position, 0 to 3,
    // and gives each a different state.
    Server dev = named(q("开发机"), q("203.0.113.7"));
    Server gpu = named(q("gpu-训练"), q("gpu.example.com"), 2222, q("root"));
    gpu.enabled = false;
    Server jump = named(q("内网 build"), q("10.20.0.15"), 22, std::nullopt, false);
    Server fresh = named(q("staging"), q("staging.example.com"), 22, std::nullopt, false);
    return {dev, gpu, jump, fresh};
}

// Drives the registry into the four states of fullList(): connected, connected with sync off,
// failed needing credentials, connecting.
void driveFullList(Host& host)
{
    // A copy, so the ids used below don't depend on what connecting does to the registry's own
    // list.
    const QList<Server> servers = host.registry().servers();
    // The connections run strictly one after another. The outcomes list is replaced before each
    // connect, so each wait has to see its state reached first; otherwise a server could finish
    // with the outcome meant for the next one.
    host.flow->hold = false;
    host.flow->outcomes = {okOutcome(q("ubuntu"), q("ip-172-31-5-9"))};
    host.registry().connect(servers.at(0).id);
    waitFor([&] { return host.registry().status(servers.at(0).id).is<Status::Connected>(); });
    host.flow->outcomes = {okOutcome(q("root"))};
    host.registry().connect(servers.at(1).id);
    waitFor([&] { return host.registry().status(servers.at(1).id).is<Status::Connected>(); });
    host.flow->outcomes = {failedOutcome(q("ssh 登不上：Permission denied (publickey,password)。\n输入用户名和密码再试一次。"), true)};
    host.registry().connect(servers.at(2).id);
    waitFor([&] { return host.registry().status(servers.at(2).id).is<Status::Failed>(); });
    // Held again before the last connect, so the fourth server stays connecting. There is no wait
    // after it because no final state will come.
    host.flow->hold = true;
    host.registry().connect(servers.at(3).id);
}

// The servers must be none at all or the four of fullList(), since a list that isn't empty is
// handed to driveFullList(), which reads positions 0 to 3.
std::unique_ptr<QWidget> tab(const QList<Server>& servers, bool onboardingDone, bool trusted, bool leftover = false)
{
    auto page = std::make_unique<Page>(newHost(servers));
    page->layout()->setContentsMargins(0, 0, 0, 0);
    Host& host = page->host();
    // The host is put in its state before the view is made, so the view can't come up showing an
    // earlier one.
    host.settings_.onboardingDone = onboardingDone;
    host.setTrusted(trusted);
    auto* view = new ServersTab(host, host.clock, page.get());
    // A fixed session keeps the picture the same on whichever machine renders it.
    childNamed<AddServerBoxView>(view, "addServerBox")->setSessionSource([] {
        return QList<SSHSession>{{q("ubuntu"), q("198.51.100.20"), std::nullopt}};
    });
    page->add(view);
    if (!servers.isEmpty())
        driveFullList(host);
    // The connecting server started a little over a minute ago.
    host.clock.advance(65'000);
    // The manual clock has just jumped by 1 min 5 s without real time passing, so the tick for
    // views that count seconds is sent by hand as well.
    Q_EMIT SecondTicker::shared().tick();
    if (leftover) {
        // Parking a removal may bring up a password prompt. It is cancelled here, so the picture
        // shows the tab with the removal left undone and not the prompt. The lookup comes first
        // because the prompt need not exist.
        host.setPendingRemoval(ServerViewsHost::ParkedRemoval{named(q("旧机器"), q("old.example.com")), false});
        if (view->window()->findChild<PasswordPromptSheet*>("removalPrompt"))
            childNamed<QPushButton>(view->window()->findChild<PasswordPromptSheet*>("removalPrompt"), "promptCancel")->click();
    }
    page->setFixedSize(panelWidth, panelHeight);
    return page;
}

// A sheet as its own window; the host goes with it.
template <typename Sheet>
std::unique_ptr<QWidget> owning(Sheet* sheet, std::unique_ptr<Host> host)
{
    // The returned pointer is the sheet's sole owner; a sheet that deleted itself on closing would
    // be deleted a second time when that pointer goes.
    sheet->setAttribute(Qt::WA_DeleteOnClose, false);
    // release() leaves the sheet as the host's one owner. Child objects are deleted after the
    // sheet's own destructor and fields, so the sheet can still use the host while it goes down.
    host.release()->setParent(sheet);
    return std::unique_ptr<QWidget>(sheet);
}

std::unique_ptr<QWidget> advancedSheet()
{
    Server server = named(q("开发机"), q("203.0.113.7"));
    server.matchKeywords = {q("203.0.113.7"), q("ubuntu@"), q("ip-172-31-5-9")};
    server.setup.ruleBlocks = {q("claude")};
    auto host = newHost({server});
    // The sheet is given an id, not a server, so the id is read back from the registry that holds
    // the entry.
    auto* sheet = new ServerAdvancedSheet(*host, host->registry().servers().first().id, nullptr);
    // 0 is not a port a server can be reached on, so the click on save has something to object to.
    childNamed<QLineEdit>(sheet, "port")->setText(q("0"));
    childNamed<QPushButton>(sheet, "save")->click();
    return owning(sheet, std::move(host));
}

// This prompt uses no host, so it skips owning() and has to switch off deletion on close itself.
std::unique_ptr<QWidget> passwordSheet()
{
    auto* sheet = new PasswordPromptSheet(q("这台是用密码登录的，吊销钥匙要再输一次密码"), {}, nullptr);
    sheet->setAttribute(Qt::WA_DeleteOnClose, false);
    childNamed<QLineEdit>(sheet, "password")->setText(q("hunter2"));
    return std::unique_ptr<QWidget>(sheet);
}

// Without install this shows the rule block for a sample folder. With it, the text is taken from
// the viewer which an advanced sheet opens, and is then shown in a separate viewer that needs
// neither the sheet nor the host.
std::unique_ptr<QWidget> scriptViewer(bool install)
{
    QString script = RuleBlock::text(q("/home/ubuntu/yendar/shots"));
    if (install) {
        // A real key in the gallery's own data folder, so the script is the one a server gets.
        auto host = newHost({named(q("开发机"), q("203.0.113.7"))});
        SSHKey::ensure(DataLayout(host->dir.path()).programKey(), SSHKey::comment(host->hostName()));
        auto* sheet = new ServerAdvancedSheet(*host, host->registry().servers().first().id, nullptr);
        childNamed<QPushButton>(sheet, "installScript")->click();
        const auto* viewer = sheet->findChild<ScriptViewerSheet*>("scriptViewer");
        // If the click opened no viewer, a placeholder sentence takes the script's place, so the
        // scene still renders and the gap can be seen.
        script = viewer ? viewer->script() : q("（还没生成钥匙）");
        // The script has been copied out by now, and viewer must not be used after this. The sheet
        // goes before the block ends because the host it refers to is freed there.
        delete sheet;
    }
    auto* viewer = new ScriptViewerSheet(script, {}, nullptr);
    viewer->setAttribute(Qt::WA_DeleteOnClose, false);
    return std::unique_ptr<QWidget>(viewer);
}

} // namespace

namespace Gallery {

QList<GalleryScene> serverViewsScenes()
{
    // 65 s before the hosts' clocks start.
    const qint64 started = ManualClock().elapsedMs() - 65'000;
    QList<GalleryScene> scenes;
    // The card's clock is never moved, so the elapsed time comes from the early start alone; tab()
    // reaches the same 65 s by advancing the clock instead.
    scenes << card(q("server-card-connecting-65s"), named(q("开发机"), q("203.0.113.7")),
                   Status::connecting(started, ConnectFlow::Stage::probing));
    scenes << card(q("server-card-connected-hostname"), named(q("gpu-训练"), q("gpu.example.com"), 2222, q("root")),
                   Status::connected(q("root"), q("ip-172-31-5-9")), true);
    scenes << card(q("server-card-failed-credentials"), named(q("内网 build"), q("10.20.0.15"), 22, std::nullopt, false),
                   Status::failed(q("找不到能登录的用户名：试过 root、ubuntu、admin。填上用户名（要密码的话也填上）再点「登录」。"), true),
                   false, [](ServerCard& c) {
                       // To ssh, a name with a leading dash looks like an option. The login click
                       // puts it through the form before the card's height is measured.
                       childNamed<QLineEdit>(&c, "formUser")->setText(q("-deploy"));
                       childNamed<QLineEdit>(&c, "formPassword")->setText(q("secret"));
                       childNamed<QPushButton>(&c, "login")->click();
                   });
    // The message has line breaks and an HTML-like tag, which a label that accepts rich text would
    // swallow instead of showing.
    scenes << card(q("server-card-failed-multiline"), named(q("staging"), q("staging.example.com"), 22, q("deploy")),
                   Status::failed(q("ssh 退出码 255：\n*** 未经授权禁止访问 <b>Authorized use only</b> ***\n"
                                    "deploy@staging.example.com: Permission denied (publickey).\n"
                                    "kex_exchange_identification: read: Connection reset by peer"),
                                  false));
    // Built field by field because this state needs the third one: an upload error on a server
    // that still counts as connected.
    scenes << card(q("server-card-upload-failed"), named(q("devbox"), q("devbox")),
                   Status(Status::Connected{q("ubuntu"), std::nullopt, q("服务器不认这把钥匙了（被吊销？），请重新连接")}));
    scenes << card(q("server-card-waiting"), named(q("新加的"), q("198.51.100.20"), 22, std::nullopt, false),
                   Status::unknown());
    scenes << GalleryScene{q("add-server-box-suggestions"), [] {
                                   // Between them the sessions cover a missing port, an explicit
                                   // one (2222) and a missing user name.
                                   return addBox({{q("ubuntu"), q("198.51.100.20"), std::nullopt},
                                                  {q("root"), q("gpu.example.com"), 2222},
                                                  {q("alice"), q("build.internal.example"), std::nullopt},
                                                  {std::nullopt, q("dev.example"), std::nullopt}},
                                                 QString(), false);
                               },
                               [](QWidget& page) {
                                   // A condition that never holds makes waitFor() use up its whole
                                   // timeout, so this is a plain pause for the suggestions to
                                   // appear. The height is taken afterwards, or they would not be
                                   // counted. The empty tab pauses the same way but keeps its
                                   // fixed size.
                                   waitFor([] { return false; }, 300);
                                   static_cast<Page&>(page).fitHeight();
                               }};
    scenes << GalleryScene{q("add-server-box-error"), [] { return addBox({}, q("root@203.0.113.7:70000"), true); },
                               [](QWidget& page) { static_cast<Page&>(page).fitHeight(); }};
    scenes << GalleryScene{q("advanced-sheet-note"), [] { return advancedSheet(); }};
    scenes << GalleryScene{q("script-viewer-rule-block"), [] { return scriptViewer(false); }};
    scenes << GalleryScene{q("script-viewer-install"), [] { return scriptViewer(true); }};
    scenes << GalleryScene{q("password-prompt"), [] { return passwordSheet(); }};
    scenes << GalleryScene{q("servers-tab-empty"), [] { return tab({}, true, true); },
                               [](QWidget&) { waitFor([] { return false; }, 300); }};
    scenes << GalleryScene{q("servers-tab-full"), [] { return tab(fullList(), true, true); }};
    scenes << GalleryScene{q("servers-tab-full-onboarding"), [] { return tab(fullList(), false, false); }};
    scenes << GalleryScene{q("servers-tab-full-accessibility"), [] { return tab(fullList(), true, false); }};
    scenes << GalleryScene{q("servers-tab-key-left-behind"), [] { return tab(fullList(), true, true, true); }};
    return scenes;
}

} // namespace Gallery
