/*
 * Carries one hotkey press from the front window to a delivered token. The target comes from the
 * window title or, when there is none, from ssh sessions read on a worker; go() then picks the
 * shot, paste() settles the upload, and deliver() chooses between typing, pasting and copying.
 * Most steps continue in callbacks, so the settings read at the press travel along by value and
 * one press keeps one consistent set. busy_ ties the chain together: lookUp() and go() set it,
 * decide() and end() clear it, and once go() has set it each path has to reach end(), or later
 * presses would be dropped.
 */
#include "Paste/PasteController.h"

#include "Capture/ImageDecoder.h"
#include "Capture/ShotStore.h"
#include "Core/HotkeySpec.h"
#include "Core/ToastKind.h"
#include "Core/WaitPool.h"
#include "Core/WhenFinished.h"
#include "Platform/AccessibilityProbe.h"
#include "Presence/TargetServer.h"
#include "Presence/WindowTarget.h"
#include "Servers/ServerRegistry.h"
#include "Storage/Log.h"
#include "Storage/StateStore.h"
#include "Transfer/ReceiverClient.h"
#include "Uploads/Uploader.h"

#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace {

// The paste hotkey in force, as the texts name it: the log keeps the glyphs, people read the
// Linux names.
QString hotkeyGlyphs(const Settings& settings)
{
    return HotkeySpec::effectivePaste(settings.hotkeyPaste).display;
}

// Why the fallback chose what it chose, for the log.
QString reason(TargetFallback::Step step)
{
    using Step = TargetFallback::Step;
    // decide() asks for a reason only when a target was chosen and it is not notTerminal. The
    // steps that break out therefore have no text of their own and yield an empty string.
    switch (step) {
    case Step::processTree:
        return QStringLiteral("终端里的 ssh 连着");
    case Step::onlyReady:
        return QStringLiteral("唯一可用的服务器");
    case Step::onlySession:
        return QStringLiteral("本机 ssh 会话都连着");
    case Step::lastPasted:
        return QStringLiteral("上次粘贴的服务器");
    case Step::noServer:
        return QStringLiteral("没有服务器，粘本地路径");
    case Step::title:
    case Step::notTerminal:
    case Step::askUser:
        break;
    }
    return {};
}

} // namespace

PasteController::PasteController(ShotStore& shots, ServerRegistry& registry, Uploader& uploader, StateStore& state,
                                 FrontWindow& front, const AccessibilityProbe& accessibility, Typist& typist,
                                 SettingsReader settings, Suppressor suppressClipboard, Lookup lookup, int uploadWait,
                                 QObject* parent)
    : QObject(parent),
      shots_(shots),
      registry_(registry),
      uploader_(uploader),
      state_(state),
      front_(front),
      accessibility_(accessibility),
      typist_(typist),
      settings_(std::move(settings)),
      suppressClipboard_(std::move(suppressClipboard)),
      lookup_(std::move(lookup)),
      uploadWait_(uploadWait)
{
    // The continuation is moved out before it runs. It ends the press, and a listener of
    // finished() may start another one that stores its own continuation, which clearing afterwards
    // would wipe. A delivery with nothing stored is ignored.
    connect(&typist_, &Typist::delivered, this, [this] {
        if (const std::function<void()> done = std::exchange(afterDelivery_, nullptr))
            done();
    });
}

QString PasteController::token(const QString& format, int n, const QString& path)
{
    // With format "[%d] %s", number 3 and path "/a/%d.png" the first pass gives "[3] %s" and the
    // second "[3] /a/%d.png". The other order would turn the path into "/a/3.png".
    QString filled = format;
    filled.replace(QStringLiteral("%d"), QString::number(n));
    return filled.replace(QStringLiteral("%s"), path);
}

QString PasteController::notUploaded(int n, const QString& serverName, const QString& reason)
{
    // Server name and reason go in through one two-argument arg() call, which fills both places in
    // a single pass. Chained calls would let a "%3" inside the server name be taken for the place
    // of the reason.
    return QStringLiteral("❌ 截图%1 没传到 %2：%3").arg(n).arg(serverName, reason);
}

QString PasteController::lastPastedName(const QString& serverName)
{
    return serverName + QStringLiteral("（上次粘贴的服务器）");
}

QString PasteController::localDestination()
{
    return QStringLiteral("本机（本地路径）");
}

void PasteController::show(const QString& line, ToastKind kind)
{
    Q_EMIT toast(line, kind);
}

QList<TargetServer> PasteController::targetServers() const
{
    QList<TargetServer> servers;
    // Servers that are disabled or have no key installed stay in the list with the flag false, so
    // the resolver still sees them and their keywords.
    for (const Server& server : registry_.servers())
        servers.append({server.id, server.enabled && server.setup.keyInstalled, server.matchKeywords, server.host});
    return servers;
}

void PasteController::hotkeyPressed()
{
    if (busy_)
        return;
    const Settings settings = settings_();
    const std::optional<FrontWindow::Info> front = front_.current();
    // No front window on a desktop that would have told of one: the press ends here without a
    // toast, and busy_ was not touched.
    if (!front && !lookup_.frontMayBeUnknown)
        return;
    // One of our own windows in front (the onboarding, the settings): the front application is
    // the program itself, which is no terminal, whatever its class or title says.
    if (front && front->ours) {
        go(PasteTarget::notTerminal(), TargetFallback::Step::notTerminal, front->windowClass, settings);
        return;
    }
    // Only an absent title sends the press to the process table. A title that is present but empty
    // is still resolved below.
    if (!front || !front->title) {
        lookUp(front, settings);
        return;
    }
    const PasteTarget target = WindowTarget::resolve(front->windowClass, *front->title, targetServers(),
                                                     settings.localTitlePatterns, settings.terminalClasses,
                                                     settings.defaultServerID);
    go(target, TargetFallback::Step::title, front->windowClass, settings);
}

bool PasteController::ownWindowInFront()
{
    const std::optional<FrontWindow::Info> front = front_.current();
    return front && front->ours;
}

void PasteController::lookUp(const std::optional<FrontWindow::Info>& front, const Settings& settings)
{
    // Set before the worker starts, so that a second press during the lookup is dropped instead of
    // starting a second one. decide() clears it.
    busy_ = true;
    const qint32 pid = front ? front->pid : 0;
    // The worker gets copies of the two functions and the pid but not `this`, because the
    // controller belongs to the main thread and may be gone before the read ends.
    auto read = [sessions = lookup_.sessions, under = lookup_.sessionsUnder, pid] {
        FoundSessions found;
        if (sessions)
            found.all = sessions();
        // Without a front window the pid is 0. The search under a process is then skipped and only
        // the list of all sessions can speak for a server.
        if (under && pid > 0)
            found.underFront = under(pid);
        return found;
    };
    // Copied out because `front` refers to a local of hotkeyPressed(), which has returned by the
    // time decide() runs.
    const std::optional<QString> windowClass = front ? front->windowClass : std::nullopt;
    whenFinished(QtConcurrent::run(WaitPool::instance(), std::move(read)), this,
                 [this, windowClass, settings](const FoundSessions& found) { decide(found, windowClass, settings); });
}

void PasteController::decide(const FoundSessions& found, const std::optional<QString>& windowClass,
                             const Settings& settings)
{
    // Cleared first because the way out to the panel below does not pass through end(). go() sets
    // it again once there is a shot to paste.
    busy_ = false;
    // Read now: the servers may have changed while the table was read.
    TargetFallback::Facts facts;
    facts.windowClass = windowClass;
    facts.servers = targetServers();
    facts.localPatterns = settings.localTitlePatterns;
    facts.terminalClasses = settings.terminalClasses;
    facts.defaultServerID = settings.defaultServerID;
    facts.processServer = TargetFallback::onlyOne(TargetFallback::serversOf(found.underFront, facts.servers));
    facts.sessionServers = TargetFallback::serversOf(found.all, facts.servers);
    facts.lastPastedServer = state_.state().lastPastedServer;
    const TargetFallback::Choice choice = TargetFallback::choose(facts);

    const QString head = hotkeyGlyphs(settings) + QStringLiteral("：前台窗口的标题不明（")
                         + windowClass.value_or(QStringLiteral("?")) + QStringLiteral("），");
    // No step gave a target. The press stops before a shot is picked, and the signal leaves the
    // choice to the user.
    if (!choice.target) {
        Log::write(head + QStringLiteral("选不出服务器，打开面板"));
        Q_EMIT targetUnknown();
        return;
    }
    // notTerminal is left out because go() writes its own log line for it, and the press would be
    // logged twice.
    if (choice.step != TargetFallback::Step::notTerminal) {
        // The name is added only if the registry finds the server, so a choice without one is
        // logged with its reason alone.
        const std::optional<Server> server = registry_.server(choice.target->server);
        Log::write(head + reason(choice.step) + (server ? QStringLiteral(" ") + server->name : QString()));
    }
    go(*choice.target, choice.step, windowClass, settings);
}

void PasteController::go(const PasteTarget& target, TargetFallback::Step step,
                         const std::optional<QString>& windowClass, const Settings& settings)
{
    // Both refusals in this method return before busy_ is set, which is why neither calls end().
    if (target.kind == PasteTarget::Kind::notTerminal) {
        Log::write(hotkeyGlyphs(settings) + QStringLiteral("：前台不是终端（") + windowClass.value_or(QStringLiteral("?"))
                   + QStringLiteral("），不粘"));
        show(HotkeySpec::linuxText(hotkeyGlyphs(settings)) + QStringLiteral(" 只在终端里用"), ToastKind::standing);
        return;
    }
    const std::optional<Shot> shot = shots_.pick();
    if (!shot) {
        Log::write(hotkeyGlyphs(settings) + QStringLiteral("：没有可粘的截图"));
        show(QStringLiteral("没有可粘的截图（先截图 Ctrl+C）"), ToastKind::standing);
        return;
    }
    // From here on the press counts as under way, and every exit of paste(), deliver(), send() and
    // copy() leads to end(), directly or through the delivery callback.
    busy_ = true;
    paste(*shot, target, step, settings);
}

void PasteController::end()
{
    // Cleared before the signal, so that a listener of finished() sees the controller idle and can
    // start the next press right away.
    busy_ = false;
    Q_EMIT finished();
}

void PasteController::paste(const Shot& shot, const PasteTarget& target, TargetFallback::Step step,
                            const Settings& settings)
{
    // go() has already turned notTerminal away. The case completes the switch and still ends the
    // press if it is reached.
    switch (target.kind) {
    case PasteTarget::Kind::notTerminal:
        end();
        return;
    case PasteTarget::Kind::local:
    case PasteTarget::Kind::noServer:
        // The destination carries no server, so markPasted() leaves the server last pasted to as
        // it was.
        deliver(shot, shot.localPath, {localDestination(), std::nullopt}, settings);
        return;
    case PasteTarget::Kind::server:
        break;
    }

    // The target holds only an id. If the registry no longer has that server, the press ends
    // without a toast.
    const std::optional<Server> server = registry_.server(target.server);
    if (!server) {
        end();
        return;
    }
    const std::optional<QString> remote = ReceiverClient::remotePath(*server, shot.name);
    if (!server->setup.keyInstalled || !remote) {
        show(server->name + QStringLiteral(" 还没连接好，先在 Yendar 窗口里点「连接」"), ToastKind::standing);
        end();
        return;
    }
    // The one guess that may well be wrong names itself.
    const bool lastPasted = step == TargetFallback::Step::lastPasted;
    // Only the destination's name carries the "last pasted" remark. The messages about the upload
    // below use the plain server name.
    const Destination destination{lastPasted ? lastPastedName(server->name) : server->name, server->id, lastPasted};
    // `shot` is a copy made when it was picked, so the upload record is read again from the store.
    // Only a record in state done skips the wait.
    const std::optional<Shot> fresh = shots_.shotNamed(shot.name);
    if (fresh) {
        const auto record = fresh->uploads.constFind(server->idText());
        if (record != fresh->uploads.constEnd() && record->state == Upload::State::done) {
            deliver(shot, *remote, destination, settings);
            return;
        }
    }

    show(QStringLiteral("⏳ 截图%1 正在传到 %2…").arg(shot.n).arg(server->name), ToastKind::standing);
    // The first of the upload's answer and the deadline decides; the upload itself goes on.
    auto settled = std::make_shared<bool>(false);
    const QString notThere = QStringLiteral("❌ 截图%1 还没传到 %2，稍后再按").arg(shot.n).arg(server->name);
    QTimer::singleShot(uploadWait_, this, [this, settled, notThere] {
        if (std::exchange(*settled, true))
            return;
        show(notThere, ToastKind::standing);
        end();
    });
    // The callback outlives this call, so whatever it needs is captured by value, the unwrapped
    // remote path included.
    whenFinished(
        uploader_.ensureUploaded(shot.name, *server, Uploader::Send::ifMissing), this,
        [this, settled, notThere, shot, path = *remote, name = server->name, serverID = server->idText(), destination,
         settings](bool ok) {
            if (std::exchange(*settled, true))
                return;
            if (!ok) {
                // An answer within the wait: the server gave its reason, which pressing again
                // would only meet again.
                const std::optional<Shot> after = shots_.shotNamed(shot.name);
                // The shot or its record may be gone by now, which leaves a default Upload. The
                // reason is quoted only when the state is failed and an error is present;
                // otherwise the general "not there yet" line is shown.
                const Upload record = after ? after->uploads.value(serverID) : Upload();
                if (record.state == Upload::State::failed && record.error)
                    show(notUploaded(shot.n, name, *record.error), ToastKind::standing);
                else
                    show(notThere, ToastKind::standing);
                end();
                return;
            }
            deliver(shot, path, destination, settings);
        });
}

void PasteController::deliver(const Shot& shot, const QString& path, const Destination& destination,
                              const Settings& settings)
{
    // The token is built before the mode is chosen, because whether it can be typed depends on its
    // characters.
    const QString text = token(settings.tokenFormat, shot.n, path);
    // A keyboard that cannot bind keys of its own (KWin's fake input) lacks some characters:
    // such a token is pasted through the clipboard whole rather than typed with gaps.
    const PasteMode mode =
        settings.pasteMode == PasteMode::type && !typist_.canType(text) ? PasteMode::clipboard : settings.pasteMode;
    // Permission is checked before the injector is opened, and the two key-sending modes differ
    // here only in their messages. zeroPermission sends no key, so it needs no check and goes
    // straight to copying.
    switch (mode) {
    case PasteMode::type:
        if (!accessibility_.trusted()) {
            Log::write(hotkeyGlyphs(settings) + QStringLiteral("：辅助功能未授权（XTEST 不可用），没打字"));
            show(QStringLiteral("需要「辅助功能」权限才能打字，去 Yendar 窗口里开启"), ToastKind::standing);
            end();
            return;
        }
        break;
    case PasteMode::clipboard:
        if (!accessibility_.trusted()) {
            Log::write(hotkeyGlyphs(settings) + QStringLiteral("：辅助功能未授权，没粘贴"));
            show(QStringLiteral("需要「辅助功能」权限才能粘贴，去 Yendar 窗口里开启"), ToastKind::standing);
            end();
            return;
        }
        break;
    case PasteMode::zeroPermission:
        copy(shot, text, destination, QStringLiteral("在终端里 Ctrl+Shift+V"));
        return;
    }
    // Where no key can reach the window there is no point in opening the injector. send() asks
    // again, as the answer may differ after opening.
    if (typist_.reach() == KeyInjector::Reach::nothing) {
        copyInstead(shot, text, destination, settings);
        return;
    }
    // The desktop may ask the user first; the answer comes later.
    typist_.open([self = QPointer<PasteController>(this), shot, text, destination, settings](bool ready) {
        if (self)
            self->send(shot, text, destination, settings, ready);
    });
}

void PasteController::send(const Shot& shot, const QString& text, const Destination& destination,
                           const Settings& settings, bool ready)
{
    // A refusal and a desktop without reach end the same way: the user gets the token on the
    // clipboard and pastes it by hand.
    if (!ready || typist_.reach() == KeyInjector::Reach::nothing) {
        copyInstead(shot, text, destination, settings);
        return;
    }
    const QString pasted = QStringLiteral("截图%1 → ").arg(shot.n) + destination.name;
    // Has to be stored before the typist is called. With no modifier held, a paste or a text of
    // one chunk is finished inside that call, and delivered() would find nothing to run and leave
    // busy_ set.
    afterDelivery_ = [this, shot, pasted, destination, settings] { delivered(shot, pasted, destination, settings); };
    // Where no key but the paste chord reaches the window, or the keyboard lacks a character
    // of the token, a text to type goes the same way.
    if (settings.pasteMode == PasteMode::type && typist_.reach() == KeyInjector::Reach::typing && typist_.canType(text))
        typist_.type(text);
    else
        typist_.pasteViaClipboard(text, ImageDecoder::decodeFile(shot.localPath), suppressClipboard_);
}

void PasteController::copyInstead(const Shot& shot, const QString& text, const Destination& destination,
                                  const Settings& settings)
{
    Log::write(hotkeyGlyphs(settings) + QStringLiteral(" 截图%1 → ").arg(shot.n) + destination.name
               + QStringLiteral("：这个桌面不让打字，只复制"));
    // copy() marks the shot and ends the press, so callers return right after this.
    copy(shot, text, destination, QStringLiteral("按 Ctrl+Shift+V 粘贴"));
}

void PasteController::copy(const Shot& shot, const QString& text, const Destination& destination, const QString& then)
{
    // copyOnly() sends no delivered() signal, since the text is on the clipboard when it returns.
    // The marking and the end of the press therefore happen here and not in delivered().
    typist_.copyOnly(text, ImageDecoder::decodeFile(shot.localPath), suppressClipboard_);
    // The server is named only when it was the guess from the last paste, so that the user can
    // notice a wrong one before pasting.
    if (destination.lastPasted)
        show(QStringLiteral("已复制「截图%1」在 %2上的路径，").arg(shot.n).arg(destination.name) + then, ToastKind::standing);
    else
        show(QStringLiteral("已复制「截图%1」的路径，").arg(shot.n) + then, ToastKind::standing);
    markPasted(shot, destination);
    end();
}

void PasteController::markPasted(const Shot& shot, const Destination& destination)
{
    shots_.markPasted(shot.name);
    // A local paste has no server here, so the stored one survives it and can still serve a later
    // fallback.
    if (destination.server)
        state_.saveLastPasted(*destination.server);
}

void PasteController::delivered(const Shot& shot, const QString& pasted, const Destination& destination,
                                const Settings& settings)
{
    // Marked before end(), so that listeners of finished() find the shot and the last server
    // already up to date.
    markPasted(shot, destination);
    show(pasted, ToastKind::pasted);
    Log::write(hotkeyGlyphs(settings) + QStringLiteral(" ") + pasted);
    end();
}
