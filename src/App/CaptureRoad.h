#pragma once

#include "Capture/CaptureGate.h"
#include "Capture/ShotStore.h"
#include "Core/ToastKind.h"
#include "Platform/Clipboard.h"

#include <QObject>
#include <QString>

#include <memory>

class CaptureQueue;
class ClipboardWatcher;
class Clock;
class ServerRegistry;
class SettingsController;
class Uploader;
class ViewState;
class WindowRouter;

// The screenshot road from the clipboard to the uploader: the watcher, the capture queue,
// what each outcome of the shot store leads to (a log line, a toast, the upload, the servers'
// clean-up every fifth shot of a day, the panel turned to its shots), and the program's own
// writes to the clipboard, which the watcher ignores. Main thread only.
class CaptureRoad : public QObject, private CaptureGate {
    Q_OBJECT
public:
    static constexpr int clipboardPollMs = 500;
    // How long the watcher ignores the clipboard after copyPath() wrote it.
    static constexpr int copySuppressMs = 600;

    CaptureRoad(Clipboard& clipboard, const Clock& clock, ShotStore& shots, Uploader& uploader,
                ServerRegistry& registry, const SettingsController& settings, ViewState& views, WindowRouter& router,
                QObject* parent = nullptr);
    ~CaptureRoad() override;

    // Starts watching the clipboard; a second call changes nothing.
    void start();
    // A clipboard image (its encoded bytes) taken at `at`: stored, uploaded and announced
    // once its decode and encode have run off the main thread.
    void capture(Clipboard::EncodedImage image, const Moment& at);
    // No image on its way.
    bool isIdle() const;
    // Puts the text on the clipboard, unseen by the watcher, and says "📋 已复制 <label>".
    void copyPath(const QString& text, const QString& label);
    // The clipboard's changes in the next `ms` are the program's own.
    void suppressFor(qint64 ms);

    static QString clipboardSource() { return QStringLiteral("剪贴板"); }

Q_SIGNALS:
    // One line for the toast, of a kind that says how long it stays.
    void toast(const QString& line, ToastKind kind);

private:
    bool paused() const override;
    bool wantsImage() override;
    void handleOutcome(const ShotStore::Handled& outcome);

    Clipboard& clipboard_;
    const Clock& clock_;
    ShotStore& shots_;
    Uploader& uploader_;
    ServerRegistry& registry_;
    const SettingsController& settings_;
    ViewState& views_;
    WindowRouter& router_;
    std::unique_ptr<CaptureQueue> queue_;
    // A child, so that the start can be looked at.
    ClipboardWatcher* watcher_;
};
