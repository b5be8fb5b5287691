/*
 * Builds the shots tab pictures from application state filled by captures and upload records, not
 * by setting up the view directly. A Page owns that World and the tab showing it; scenes fill the
 * world first and call showTab() afterwards, so the tab starts from finished data. fullTab()
 * prepares a list with mixed upload states, showFailureToolTip() draws on top of it once it is
 * visible, and emptyTab() covers the tab without shots.
 */
#include "GalleryScene.h"

#include "App/AppStateKit.h"
#include "App/ShotsHost.h"

#include "UI/Shots/ShotCard.h"
#include "UI/Shots/ShotsTab.h"
#include "UI/Common/ViewStyle.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace AppStateKit;

namespace {

constexpr int tabWidth = 900;
constexpr int tabHeight = 600;

// A page that owns the application state its shots tab shows; the tab goes first.
class Page : public QWidget {
public:
    explicit Page(const QList<Server>& servers) : world_(std::make_unique<World>(servers))
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        setAutoFillBackground(true);
        resize(tabWidth, tabHeight);
    }
    ~Page() override
    {
        // The order is spelled out because members are freed before ~QWidget deletes children,
        // which would leave the tab with a dead world. If showTab() never ran, tab_ is null and
        // the delete does nothing.
        delete tab_;
        world_.reset();
    }
    World& world() { return *world_; }
    // Call it once per page: a second call would add another tab and lose track of the first,
    // which would then outlive the world.
    void showTab()
    {
        tab_ = new ShotsTab(world_->core->shotsHost, this);
        layout()->addWidget(tab_);
    }
    ShotsTab* tab() const { return tab_; }

private:
    std::unique_ptr<World> world_;
    ShotsTab* tab_ = nullptr;
};

Server ready(const QString& name)
{
    return makeServer(name);
}

// A record belongs to one shot and one server, so a single shot can be done on one server and
// failed on another. The server is given by name and turned into its id here.
void setUpload(World& w, const Shot& shot, const QString& server, Upload::State state,
               std::optional<QString> error = std::nullopt)
{
    w.core->shots.setUpload(shot.name, w.server(server).id, Upload{state, {}, std::move(error), {}});
}

// Four servers: two ready, one switched off, one without the key (never in the status row).
std::unique_ptr<QWidget> fullTab()
{
    // The second argument switches the server on or off, the third tells whether its key is
    // installed.
    Server off = makeServer(QStringLiteral("备份机"), false);
    Server keyless = makeServer(QStringLiteral("旧机器"), true, false);
    auto page = std::make_unique<Page>(QList<Server>{ready(QStringLiteral("gpu-01")), ready(QStringLiteral("dev")), off, keyless});
    World& w = page->world();
    // Yesterday's shot 3, then today's 1 to 4: today's 3 shares the number.
    w.clock.advanceTo(QDateTime(QDate(2025, 3, 2), QTime(22, 41, 5)));
    w.capture(TestImages::uiLike({1440, 900}, 1), 0);
    w.clock.advanceTo(QDateTime(QDate(2025, 3, 3), QTime(9, 12, 30)));
    w.capture(TestImages::uiLike({1280, 800}, 0), 0);
    w.capture(TestImages::uiLike({900, 1400}, 1), 95);
    w.capture(TestImages::uiLike({1600, 700}, 0), 300);
    w.capture(TestImages::uiLike({1200, 760}, 1), 410);
    w.capture(TestImages::uiLikeEdited({1200, 760}, 1), 30); // overwrites shot 4 in place
    // Six captures give five entries, because the last one replaced shot 4. Index 0 is yesterday's
    // shot and 1 to 4 are today's, so the index equals today's number. The list is a copy, so
    // references into it stay valid while the records below change the store.
    const QList<Shot> shots = w.core->shots.shots();
    const Shot& yesterday = shots[0];
    setUpload(w, yesterday, QStringLiteral("gpu-01"), Upload::State::done);
    setUpload(w, yesterday, QStringLiteral("dev"), Upload::State::done);
    setUpload(w, shots[1], QStringLiteral("gpu-01"), Upload::State::done);
    setUpload(w, shots[1], QStringLiteral("dev"), Upload::State::skipped);
    setUpload(w, shots[2], QStringLiteral("gpu-01"), Upload::State::done);
    setUpload(w, shots[2], QStringLiteral("dev"), Upload::State::failed,
              QStringLiteral("上传超时（90 秒）：dev 没有回应"));
    setUpload(w, shots[3], QStringLiteral("gpu-01"), Upload::State::pending);
    setUpload(w, shots[3], QStringLiteral("dev"), Upload::State::done);
    // Shot 4 gets no record for dev, so the list also has a shot with an upload missing.
    setUpload(w, shots[4], QStringLiteral("gpu-01"), Upload::State::uploading);
    w.core->shots.markPasted(shots[2].name);
    w.core->shots.markPasted(shots[2].name);
    w.core->shots.markPasted(yesterday.name);
    // The selection is kept in shotsHost, not in the view, so it can be made before the tab
    // exists.
    w.core->shotsHost.select(shots[1].name);
    page->showTab();
    page->resize(tabWidth, 800); // every card, yesterday's too
    return page;
}

// The full tab with the failed entry's tool-tip drawn where the pointer would raise it (a real
// tool-tip is a window of its own, outside the grabbed widget).
void showFailureToolTip(QWidget& page)
{
    // The cast relies on the scene table pairing this function with fullTab(), whose widget is a
    // Page with its tab already made.
    auto* tab = static_cast<Page&>(page).tab();
    for (ShotCard* card : tab->cards()) {
        const QList<QLabel*> labels = card->statusLabels();
        for (qsizetype i = 0; i < card->model().servers.size(); ++i) {
            const ShotsTabModel::ServerEntry& entry = card->model().servers[i];
            if (entry.tone != ShotsTabModel::Tone::red)
                continue;
            // Two labels come before those of the servers, so entry i = 1 has labels[3]. A change
            // to the card's status row must be matched here.
            QLabel* anchor = labels[2 + i];
            auto* tip = ViewStyle::plainLabel(&page, entry.toolTip);
            tip->setFrameShape(QFrame::Box);
            tip->setMargin(4);
            tip->setAutoFillBackground(true);
            QPalette pal = tip->palette();
            // A label paints with the window roles, so the tool-tip colours are copied into them.
            pal.setColor(QPalette::Window, pal.color(QPalette::ToolTipBase));
            pal.setColor(QPalette::WindowText, pal.color(QPalette::ToolTipText));
            tip->setPalette(pal);
            tip->adjustSize();
            // The tip is a child of the page, so the anchor's position is converted to page
            // coordinates: halfway along the label and 6 pixels below it.
            tip->move(anchor->mapTo(&page, QPoint(anchor->width() / 2, anchor->height() + 6)));
            // A child added to a parent that is already visible stays hidden until it is shown
            // explicitly.
            tip->show();
            tip->raise();
            return;
        }
    }
}

std::unique_ptr<QWidget> emptyTab(bool connected)
{
    auto page = std::make_unique<Page>(connected ? QList<Server>{ready(QStringLiteral("gpu-01"))} : QList<Server>{});
    if (connected) {
        page->world().core->registry.recheckAll();
        // The recheck finishes later, so the tab is made only when the snapshot reports a
        // connection. With no server that would never happen, hence the branch.
        waitUntil([&] { return page->world().core->onboardingHost.snapshot().connected; });
    }
    page->showTab();
    return page;
}

} // namespace

namespace Gallery {

QList<GalleryScene> shotsScenes()
{
    return {
        {QStringLiteral("shots-tab-full"), fullTab},
        {QStringLiteral("shots-tab-failed-tooltip"), fullTab, showFailureToolTip},
        {QStringLiteral("shots-tab-empty"), [] { return emptyTab(false); }},
        {QStringLiteral("shots-tab-empty-connected"), [] { return emptyTab(true); }},
    };
}

} // namespace Gallery
