#include "Paste/PasteController.h"

#include "Capture/ImageDecoder.h"
#include "Capture/ShotStore.h"
#include "Core/HotkeySpec.h"
#include "Core/ToastKind.h"
#include "Core/WhenFinished.h"
#include "Platform/AccessibilityProbe.h"
#include "Platform/FrontWindow.h"
#include "Presence/TargetServer.h"
#include "Presence/WindowTarget.h"
#include "Servers/ServerRegistry.h"
#include "Storage/Log.h"
#include "Transfer/ReceiverClient.h"
#include "Uploads/Uploader.h"

#include <QPointer>
#include <QTimer>

#include <memory>

namespace {

// The paste hotkey in force, as the texts name it: the log keeps the glyphs, people read the
// Linux names.
QString hotkeyGlyphs(const Settings& settings)
{
    return HotkeySpec::effectivePaste(settings.hotkeyPaste).display;
}

} // namespace

PasteController::PasteController(ShotStore& shots, ServerRegistry& registry, Uploader& uploader, FrontWindow& front,
                                 const AccessibilityProbe& accessibility, Typist& typist, SettingsReader settings,
                                 Suppressor suppressClipboard, QObject* parent)
    : QObject(parent),
      shots_(shots),
      registry_(registry),
      uploader_(uploader),
      front_(front),
      accessibility_(accessibility),
      typist_(typist),
      settings_(std::move(settings)),
      suppressClipboard_(std::move(suppressClipboard))
{
    connect(&typist_, &Typist::delivered, this, [this] {
        if (const std::function<void()> done = std::exchange(afterDelivery_, nullptr))
            done();
    });
}

QString PasteController::token(const QString& format, int n, const QString& path)
{
    QString filled = format;
    filled.replace(QStringLiteral("%d"), QString::number(n));
    return filled.replace(QStringLiteral("%s"), path);
}

QString PasteController::notUploaded(int n, const QString& serverName, const QString& reason)
{
    return QStringLiteral("❌ 截图%1 没传到 %2：%3").arg(n).arg(serverName, reason);
}

QString PasteController::localDestination()
{
    return QStringLiteral("本机（本地路径）");
}

void PasteController::show(const QString& line, ToastKind kind)
{
    Q_EMIT toast(line, kind);
}

void PasteController::hotkeyPressed()
{
    if (busy_)
        return;
    const Settings settings = settings_();
    const std::optional<FrontWindow::Info> front = front_.current();
    if (!front)
        return;

    QList<TargetServer> servers;
    for (const Server& server : registry_.servers())
        servers.append({server.id, server.enabled && server.setup.keyInstalled, server.matchKeywords});
    const PasteTarget target = WindowTarget::resolve(front->windowClass, front->title, servers, settings.localTitlePatterns,
                                                     settings.terminalClasses, settings.defaultServerID);
    if (target.kind == PasteTarget::Kind::notTerminal) {
        Log::write(hotkeyGlyphs(settings) + QStringLiteral("：前台不是终端（") + front->windowClass.value_or(QStringLiteral("?"))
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
    busy_ = true;
    paste(*shot, target, settings);
}

void PasteController::end()
{
    busy_ = false;
    Q_EMIT finished();
}

void PasteController::paste(const Shot& shot, const PasteTarget& target, const Settings& settings)
{
    switch (target.kind) {
    case PasteTarget::Kind::notTerminal:
        end();
        return;
    case PasteTarget::Kind::local:
    case PasteTarget::Kind::noServer:
        deliver(shot, shot.localPath, localDestination(), settings);
        return;
    case PasteTarget::Kind::server:
        break;
    }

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
    const std::optional<Shot> fresh = shots_.shotNamed(shot.name);
    if (fresh) {
        const auto record = fresh->uploads.constFind(server->idText());
        if (record != fresh->uploads.constEnd() && record->state == Upload::State::done) {
            deliver(shot, *remote, server->name, settings);
            return;
        }
    }

    show(QStringLiteral("⏳ 截图%1 正在传到 %2…").arg(shot.n).arg(server->name), ToastKind::standing);
    // The first of the upload's answer and the deadline decides; the upload itself goes on.
    auto settled = std::make_shared<bool>(false);
    const QString notThere = QStringLiteral("❌ 截图%1 还没传到 %2，稍后再按").arg(shot.n).arg(server->name);
    QTimer::singleShot(uploadWait, this, [this, settled, notThere] {
        if (std::exchange(*settled, true))
            return;
        show(notThere, ToastKind::standing);
        end();
    });
    whenFinished(
        uploader_.ensureUploaded(shot.name, *server, Uploader::Send::ifMissing), this,
        [this, settled, notThere, shot, path = *remote, name = server->name, serverID = server->idText(),
         settings](bool ok) {
            if (std::exchange(*settled, true))
                return;
            if (!ok) {
                // An answer within the wait: the server gave its reason, which pressing again
                // would only meet again.
                const std::optional<Shot> after = shots_.shotNamed(shot.name);
                const Upload record = after ? after->uploads.value(serverID) : Upload();
                if (record.state == Upload::State::failed && record.error)
                    show(notUploaded(shot.n, name, *record.error), ToastKind::standing);
                else
                    show(notThere, ToastKind::standing);
                end();
                return;
            }
            deliver(shot, path, name, settings);
        });
}

void PasteController::deliver(const Shot& shot, const QString& path, const QString& destination,
                              const Settings& settings)
{
    const QString text = token(settings.tokenFormat, shot.n, path);
    const QString pasted = QStringLiteral("截图%1 → ").arg(shot.n) + destination;
    switch (settings.pasteMode) {
    case PasteMode::type:
        if (!accessibility_.trusted()) {
            Log::write(hotkeyGlyphs(settings) + QStringLiteral("：辅助功能未授权（XTEST 不可用），没打字"));
            show(QStringLiteral("需要「辅助功能」权限才能打字，去 Yendar 窗口里开启"), ToastKind::standing);
            end();
            return;
        }
        afterDelivery_ = [this, shot, pasted, settings] { delivered(shot, pasted, settings); };
        typist_.type(text);
        return;
    case PasteMode::clipboard:
        if (!accessibility_.trusted()) {
            Log::write(hotkeyGlyphs(settings) + QStringLiteral("：辅助功能未授权，没粘贴"));
            show(QStringLiteral("需要「辅助功能」权限才能粘贴，去 Yendar 窗口里开启"), ToastKind::standing);
            end();
            return;
        }
        afterDelivery_ = [this, shot, pasted, settings] { delivered(shot, pasted, settings); };
        typist_.pasteViaClipboard(text, ImageDecoder::decodeFile(shot.localPath), suppressClipboard_);
        return;
    case PasteMode::zeroPermission:
        typist_.copyOnly(text, ImageDecoder::decodeFile(shot.localPath), suppressClipboard_);
        show(QStringLiteral("已复制「截图%1」的路径，在终端里 Ctrl+Shift+V").arg(shot.n), ToastKind::standing);
        shots_.markPasted(shot.name);
        end();
        return;
    }
}

void PasteController::delivered(const Shot& shot, const QString& pasted, const Settings& settings)
{
    shots_.markPasted(shot.name);
    show(pasted, ToastKind::pasted);
    Log::write(hotkeyGlyphs(settings) + QStringLiteral(" ") + pasted);
    end();
}
