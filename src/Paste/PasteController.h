#pragma once

#include "Core/ToastKind.h"
#include "Paste/Typist.h"
#include "Presence/PasteTarget.h"
#include "Storage/Settings.h"
#include "Storage/Shot.h"

#include <QObject>
#include <QString>

#include <functional>

class AccessibilityProbe;
class FrontWindow;
class ServerRegistry;
class ShotStore;
class Uploader;

// What the paste hotkey does: finds the front terminal and the server it is connected to,
// picks the shot (the one selected in the panel, else the newest), waits a few seconds for
// its upload to that server, and types, pastes or copies the token with the shot's path.
// One press at a time: a press while a paste is under way (its typing included) is dropped
// without a trace. Main thread only; neither the wait for the upload nor the typing blocks it.
class PasteController : public QObject {
    Q_OBJECT
public:
    using SettingsReader = std::function<Settings()>;
    using Suppressor = Typist::Suppress;

    // How long a press waits for its shot's upload. At the deadline the press ends (the user
    // is told to press again) while the upload goes on and a later press finds it done.
    static constexpr int uploadWaitMs = 8000;

    // settings: a consistent copy of the current settings, taken once per press;
    // suppressClipboard: makes the clipboard watcher ignore the clipboard for that many seconds.
    PasteController(ShotStore& shots, ServerRegistry& registry, Uploader& uploader, FrontWindow& front,
                    const AccessibilityProbe& accessibility, Typist& typist, SettingsReader settings,
                    Suppressor suppressClipboard, QObject* parent = nullptr);

    void hotkeyPressed();
    bool isBusy() const { return busy_; }

    // The wait for an upload, in milliseconds (tests shorten it).
    int uploadWait = uploadWaitMs;

    // The token: every "%d" replaced by the number, then every "%s" by the path, so that a
    // "%d" inside the path stays as it is.
    static QString token(const QString& format, int n, const QString& path);
    // The destination a success names for the local path.
    static QString localDestination();
    // The answer when the upload failed within the wait: "❌ 截图<n> 没传到 <server>：<reason>".
    static QString notUploaded(int n, const QString& serverName, const QString& reason);

Q_SIGNALS:
    // One line for the toast, of a kind that says how long it stays.
    void toast(const QString& line, ToastKind kind);
    // A press that was taken has ended, whatever came of it.
    void finished();

private:
    void paste(const Shot& shot, const PasteTarget& target, const Settings& settings);
    void deliver(const Shot& shot, const QString& path, const QString& destination, const Settings& settings);
    // The typist has typed or pasted the token.
    void delivered(const Shot& shot, const QString& pasted, const Settings& settings);
    void end();
    void show(const QString& line, ToastKind kind);

    ShotStore& shots_;
    ServerRegistry& registry_;
    Uploader& uploader_;
    FrontWindow& front_;
    const AccessibilityProbe& accessibility_;
    Typist& typist_;
    SettingsReader settings_;
    Suppressor suppressClipboard_;
    bool busy_ = false;
    // What follows the typist's delivery of the press under way.
    std::function<void()> afterDelivery_;
};
