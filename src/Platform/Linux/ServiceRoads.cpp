/*
 * Keeps four services, each on the best backend that opens, with one CandidateLoop apiece. New
 * session facts go through offer(), which hands each loop its candidates; a backend that fails
 * later makes its loop move without an offer. Either way the switch callback gives the new backend
 * to the service's users and then calls record(), which logs the move. Refused names gather in
 * refused_, shared by all four loops, until a log line uses them up.
 */
#include "Platform/Linux/ServiceRoads.h"

#include "Platform/Linux/Wayland/CopyOnlyKeyInjector.h"
#include "Platform/Linux/Wayland/RemoteDesktopKeyInjector.h"
#include "Storage/Log.h"

namespace {

const QString clipboardService = QStringLiteral("剪贴板");
const QString frontWindowService = QStringLiteral("前台窗口");
const QString typingService = QStringLiteral("打字");
const QString hotkeysService = QStringLiteral("热键");

} // namespace

// `backends` must outlive this object, since the loops open through the reference on later moves
// too.
ServiceRoads::ServiceRoads(ServiceBackends& backends, QObject* parent)
    : DesktopRoad(parent), backends_(backends),
      clipboardLoop_(
          *this, [this](BackendChoice::Clipboard kind, auto failed) { return backends_.openClipboard(kind, facts_, failed); },
          [this](std::shared_ptr<Clipboard> now, const auto& move) {
              // Users are switched before record() runs, so whoever hears moved() already works
              // with the new backend. The other three loops keep this order.
              clipboard_.use(std::move(now));
              record(clipboardService, move.from, move.to, move.why);
          },
          [this](BackendChoice::Clipboard kind) { refusedOne(kind); }),
      frontWindowLoop_(
          *this,
          [this](BackendChoice::FrontWindow kind, auto failed) { return backends_.openFrontWindow(kind, facts_, failed); },
          [this](std::shared_ptr<FrontWindow> now, const auto& move) {
              frontWindow_.use(std::move(now));
              record(frontWindowService, move.from, move.to, move.why);
          },
          [this](BackendChoice::FrontWindow kind) { refusedOne(kind); }),
      typingLoop_(
          *this, [this](BackendChoice::Typing kind, auto failed) { return backends_.openTyping(kind, facts_, failed); },
          [this](std::shared_ptr<KeyInjector> now, const auto& move) {
              keys_.use(std::move(now));
              record(typingService, move.from, move.to, move.why);
          },
          [this](BackendChoice::Typing kind) { refusedOne(kind); }),
      hotkeysLoop_(
          *this, [this](BackendChoice::Hotkeys kind, auto failed) { return backends_.openHotkeys(kind, facts_, failed); },
          [this](std::shared_ptr<GlobalHotkeys> now, const auto& move) {
              hotkeys_.use(std::move(now));
              record(hotkeysService, move.from, move.to, move.why);
          },
          [this](BackendChoice::Hotkeys kind) { refusedOne(kind); })
{
    // What serves before the session says anything: the X11 backends.
    offer(SessionFacts());
}

ServiceRoads::~ServiceRoads()
{
    // The keys are let go on their backend while it still stands.
    hotkeys_.use(nullptr);
}

void ServiceRoads::offer(const SessionFacts& facts, const QString& late)
{
    // offeredWayland_ never goes back to false, so the full line about the choice is written once,
    // for the first facts that name Wayland.
    const bool firstWayland = facts.wayland && !offeredWayland_;
    offeredWayland_ = offeredWayland_ || facts.wayland;
    // Must be set before the loops are offered anything: their open callbacks and refusedOne()
    // read facts_.
    facts_ = facts;
    if (firstWayland) {
        QString line = BackendChoice::logLine(facts, BackendChoice::choose(facts));
        if (!late.isEmpty())
            line += QStringLiteral("；%1迟到了，从此刻起改用这些").arg(late);
        Log::write(line);
    }
    // While this is set, record() only notes moves. Four services moving in one offer thus give
    // one moved() and at most one changed(), after all have settled.
    offering_ = true;
    moves_.clear();
    const BackendChoice::Candidates offered = BackendChoice::candidates(facts);
    clipboardLoop_.offer(offered.clipboard);
    // Called after each loop's offer and before the next, so names refused for one service do not
    // end up in another's line.
    keepOn(clipboardService, clipboardLoop_.kind());
    frontWindowLoop_.offer(offered.frontWindow);
    keepOn(frontWindowService, frontWindowLoop_.kind());
    typingLoop_.offer(offered.typing);
    keepOn(typingService, typingLoop_.kind());
    hotkeysLoop_.offer(offered.hotkeys);
    keepOn(hotkeysService, hotkeysLoop_.kind());
    offering_ = false;
    // A late answer that moved a service up says so once; the first facts' line said it all.
    if (!firstWayland && !late.isEmpty() && !moves_.isEmpty())
        Log::write(QStringLiteral("Wayland 会话：%1迟到了，从此刻起改用：%2").arg(late, moves_.join(QStringLiteral("，"))));
    // Needed even if no backend moved, because the front window's notice also depends on the
    // facts.
    settle();
    Q_EMIT moved();
}

template <class Kind>
void ServiceRoads::refusedOne(Kind kind)
{
    // Without Wayland, refusals are not collected, as the lines that list them speak of a Wayland
    // session.
    if (facts_.wayland)
        refused_ << BackendChoice::name(kind);
}

template <class Kind>
void ServiceRoads::record(const QString& service, const std::optional<Kind>& from, Kind to, const QString& why)
{
    const QString now = service + QLatin1Char(' ') + BackendChoice::name(to);
    // If candidates were refused on the way, the line names those; otherwise a failure's reason is
    // logged with the kind that was left.
    if (!refused_.isEmpty()) {
        Log::write(QStringLiteral("Wayland 会话：%1 用不了，%2改用 %3").arg(refused_.join(QStringLiteral("、")), service, BackendChoice::name(to)));
        refused_.clear();
    } else if (!why.isEmpty() && from) {
        Log::write(QStringLiteral("Wayland 会话：%1 不再可用（%2），%3改用 %4").arg(BackendChoice::name(*from), why, service, BackendChoice::name(to)));
    }
    if (offering_) {
        // A first opening has no `from` and is not listed as a move.
        if (from)
            moves_ << now;
        return;
    }
    settle();
    Q_EMIT moved();
}

// Candidates above the one in use that did not open: it stays.
template <class Kind>
void ServiceRoads::keepOn(const QString& service, const std::optional<Kind>& inUse)
{
    // Empty when nothing was refused or when record() has already logged the names along with a
    // switch.
    if (refused_.isEmpty())
        return;
    Log::write(QStringLiteral("Wayland 会话：%1 用不了，%2改用 %3")
                   .arg(refused_.join(QStringLiteral("、")), service, inUse ? BackendChoice::name(*inUse) : QStringLiteral("无")));
    refused_.clear();
}

void ServiceRoads::settle()
{
    // changed() is emitted only when the notices or the consent differ; a move between backends
    // with equal state gives moved() alone.
    const State now = state();
    if (now == state_)
        return;
    state_ = now;
    Q_EMIT changed();
}

BackendChoice ServiceRoads::inUse() const
{
    BackendChoice used;
    // These defaults stand in for a loop that has not opened anything yet.
    used.clipboard = clipboardLoop_.kind().value_or(BackendChoice::Clipboard::qt);
    used.frontWindow = frontWindowLoop_.kind().value_or(BackendChoice::FrontWindow::x11);
    used.typing = typingLoop_.kind().value_or(BackendChoice::Typing::x11);
    used.hotkeys = hotkeysLoop_.kind().value_or(BackendChoice::Hotkeys::x11);
    return used;
}

DesktopRoad::State ServiceRoads::state() const
{
    const BackendChoice used = inUse();
    State state;
    state.clipboardNotice = BackendChoice::clipboardNotice(used).value_or(QString());
    state.frontWindowNotice = BackendChoice::frontWindowNotice(facts_, used).value_or(QString());
    // Only these two typing kinds put a consent line in the state; for others it keeps its
    // default.
    switch (used.typing) {
    case BackendChoice::Typing::remoteDesktopPortal:
        state.desktopConsent = RemoteDesktopKeyInjector::consentLine();
        break;
    case BackendChoice::Typing::copyOnly:
        state.desktopConsent = CopyOnlyKeyInjector::consentLine();
        state.copyOnly = true;
        break;
    default:
        break;
    }
    return state;
}
