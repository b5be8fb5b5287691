/*
 * Carries clipboard images from the watcher through the capture queue to the upload, and reports
 * what became of each. The object passes itself to the watcher as its gate, so paused() and
 * wantsImage() can answer before an image is taken. An accepted image goes through capture() into
 * the queue, whose handled signal leads back to handleOutcome(). A refusal found by wantsImage()
 * goes to handleOutcome() directly, so both routes share the same logging and toasts.
 */
#include "App/CaptureRoad.h"

#include "App/SettingsController.h"
#include "App/ViewState.h"
#include "App/WindowRouter.h"
#include "Capture/CaptureQueue.h"
#include "Capture/ClipboardWatcher.h"
#include "Core/Clock.h"
#include "Core/ToastKind.h"
#include "Servers/ServerRegistry.h"
#include "Storage/Log.h"
#include "Uploads/Uploader.h"

#include <QPointer>

CaptureRoad::CaptureRoad(Clipboard& clipboard, const Clock& clock, ShotStore& shots, Uploader& uploader,
                         ServerRegistry& registry, const SettingsController& settings, ViewState& views,
                         WindowRouter& router, QObject* parent)
    : QObject(parent), clipboard_(clipboard), clock_(clock), shots_(shots), uploader_(uploader),
      registry_(registry), settings_(settings), views_(views), router_(router)
{
    // The conditions are a callback, so each call reads the settings and active servers of that
    // moment, not those at construction.
    queue_ = std::make_unique<CaptureQueue>(shots_, [this] {
        return CaptureQueue::Conditions{settings_.settings(), !registry_.activeServers().isEmpty()};
    });
    connect(queue_.get(), &CaptureQueue::handled, this, &CaptureRoad::handleOutcome);
    // QPointer turns null once this object is destroyed, so an image delivered late is dropped.
    QPointer<CaptureRoad> self(this);
    watcher_ = new ClipboardWatcher(
        clipboard_, *this,
        ClipboardWatcher::EncodedHandler([self](Clipboard::EncodedImage image, Moment at) {
            if (self)
                self->capture(std::move(image), at);
        }),
        clock_, this);
}

CaptureRoad::~CaptureRoad() = default;

void CaptureRoad::start()
{
    watcher_->start(clipboardPollMs);
}

bool CaptureRoad::isIdle() const
{
    return queue_->isIdle();
}

bool CaptureRoad::paused() const
{
    return shots_.paused();
}

bool CaptureRoad::wantsImage()
{
    // While an image is on its way its outcome decides; the queue asks again in turn.
    if (!queue_->isIdle())
        return true;
    const auto refused =
        shots_.refusal(settings_.settings(), !registry_.activeServers().isEmpty(), clock_.moment());
    if (!refused)
        return true;
    // Reported here because a refused image never enters the queue, so no handled signal would
    // follow.
    handleOutcome(*refused);
    return false;
}

void CaptureRoad::capture(Clipboard::EncodedImage image, const Moment& at)
{
    queue_->submit(std::move(image), at);
}

void CaptureRoad::handleOutcome(const ShotStore::Handled& outcome)
{
    const QString source = clipboardSource();
    switch (outcome.kind) {
    case ShotStore::Handled::Kind::skipped:
        Log::write(QStringLiteral("来图（") + source + QStringLiteral("）跳过：") + outcome.reason);
        if (outcome.isShown())
            Q_EMIT toast(outcome.reason, ToastKind::standing);
        return;
    case ShotStore::Handled::Kind::duplicate:
        Log::write(QStringLiteral("来图（") + source + QStringLiteral("）和上一张一样，丢弃"));
        return;
    case ShotStore::Handled::Kind::saved:
        break;
    }
    const Settings& settings = settings_.settings();
    // Only a saved shot gets this far; the skipped and duplicate cases have returned.
    uploader_.upload(outcome.name, outcome.isUpdate);
    // The day's shots 1, 6, 11, ...: the servers' own clean-up.
    if (outcome.n % 5 == 1)
        uploader_.purgeRemote(registry_.activeServers(), settings.keepHours, settings.maxDirBytes);
    if (router_.panelVisible() && views_.panelTab() != PanelTab::shots) {
        views_.setPanelTab(PanelTab::shots);
        Log::write(QStringLiteral("面板开着，切到「截图」页"));
    }
}

void CaptureRoad::copyPath(const QString& text, const QString& label)
{
    // Suppression starts before the write so that the watcher cannot see the change first. Its 600
    // ms outlast one 500 ms poll interval.
    watcher_->suppressFor(copySuppressMs);
    clipboard_.writeText(text);
    Q_EMIT toast(QStringLiteral("📋 已复制 ") + label, ToastKind::copied);
}

void CaptureRoad::suppressFor(qint64 ms)
{
    watcher_->suppressFor(ms);
}
