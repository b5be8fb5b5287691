#pragma once

#include "Core/ToastKind.h"
#include "Paste/Typist.h"
#include "Platform/FrontWindow.h"
#include "Presence/PasteTarget.h"
#include "Presence/SSHSession.h"
#include "Presence/TargetFallback.h"
#include "Storage/Settings.h"
#include "Storage/Shot.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class AccessibilityProbe;
class ServerRegistry;
class ShotStore;
class StateStore;
class Uploader;

// What the paste hotkey does: finds the front terminal and the server it is connected to,
// picks the shot (the one selected in the panel, else the newest), waits a few seconds for
// its upload to that server, and types, pastes or copies the token with the shot's path; where
// no key reaches the window (the desktop offers none, or the user refused it) the token is copied
// and the toast says to paste it. With a window of the program's own in front (the panel aside,
// which the paste key closes first) the front application is the program, no terminal.
// When the front window's title is unknown the target goes by TargetFallback's order, over
// facts read from the process table on a worker thread; the server last pasted to is kept in
// the state file for that. One press at a time: a press while a paste is under way (its
// lookup and typing included) is dropped without a trace. Main thread only; neither the
// lookup, the wait for the upload nor the typing blocks it.
class PasteController : public QObject {
    Q_OBJECT
public:
    using SettingsReader = std::function<Settings()>;
    using Suppressor = Typist::Suppress;

    // What the target is told by when the front window's title is unknown.
    struct Lookup {
        // On a Wayland session no front window means that the desktop did not tell it, not
        // that nothing is in front.
        bool frontMayBeUnknown = false;
        // The user's own ssh sessions, and those running under a process (the front
        // terminal's); both read the process table and are called on a worker thread.
        std::function<QList<SSHSession>()> sessions;
        std::function<QList<SSHSession>(qint32 pid)> sessionsUnder;
    };

    // How long a press waits for its shot's upload. At the deadline the press ends (the user
    // is told to press again) while the upload goes on and a later press finds it done.
    static constexpr int uploadWaitMs = 8000;

    // settings: a consistent copy of the current settings, taken once per press;
    // suppressClipboard: makes the clipboard watcher ignore the clipboard for that many seconds.
    // state: the state file, where the server last pasted to is kept. uploadWait: how long a
    // press waits for its upload, uploadWaitMs in the program (tests shorten it).
    PasteController(ShotStore& shots, ServerRegistry& registry, Uploader& uploader, StateStore& state,
                    FrontWindow& front, const AccessibilityProbe& accessibility, Typist& typist,
                    SettingsReader settings, Suppressor suppressClipboard, Lookup lookup, int uploadWait,
                    QObject* parent = nullptr);

    void hotkeyPressed();
    bool isBusy() const { return busy_; }
    // A window of the program's own is in front now, as the desktop tells it.
    bool ownWindowInFront();

    // The token: every "%d" replaced by the number, then every "%s" by the path, so that a
    // "%d" inside the path stays as it is.
    static QString token(const QString& format, int n, const QString& path);
    // The destination a success names for the local path.
    static QString localDestination();
    // The answer when the upload failed within the wait: "❌ 截图<n> 没传到 <server>：<reason>".
    static QString notUploaded(int n, const QString& serverName, const QString& reason);
    // A server's name as the toast gives it when it was chosen as the one last pasted to.
    static QString lastPastedName(const QString& serverName);

Q_SIGNALS:
    // One line for the toast, of a kind that says how long it stays.
    void toast(const QString& line, ToastKind kind);
    // A press that was taken has ended, whatever came of it.
    void finished();
    // Nothing told the target: the user picks in the panel.
    void targetUnknown();

private:
    // Where a press's token goes, as the texts name it.
    struct Destination {
        QString name;
        std::optional<QUuid> server; // nothing for the local path
        bool lastPasted = false;     // chosen as the server last pasted to
    };
    struct FoundSessions {
        QList<SSHSession> all;
        QList<SSHSession> underFront;
    };

    QList<TargetServer> targetServers() const;
    // The press goes on to its shot with the target chosen.
    void go(const PasteTarget& target, TargetFallback::Step step, const std::optional<QString>& windowClass,
            const Settings& settings);
    // The title is unknown: the choice waits for the process table.
    void lookUp(const std::optional<FrontWindow::Info>& front, const Settings& settings);
    // The fallback's choice once the sessions are read.
    void decide(const FoundSessions& found, const std::optional<QString>& windowClass, const Settings& settings);
    void paste(const Shot& shot, const PasteTarget& target, TargetFallback::Step step, const Settings& settings);
    void deliver(const Shot& shot, const QString& path, const Destination& destination, const Settings& settings);
    // The injector answered whether keys can go out: typed or pasted, else copied.
    void send(const Shot& shot, const QString& text, const Destination& destination, const Settings& settings,
              bool ready);
    // Nothing can bring the token into the window on this desktop: it is copied instead.
    void copyInstead(const Shot& shot, const QString& text, const Destination& destination, const Settings& settings);
    // The token onto the clipboard; the toast says what the user does `then`.
    void copy(const Shot& shot, const QString& text, const Destination& destination, const QString& then);
    // The token is out: the shot and the server are marked.
    void markPasted(const Shot& shot, const Destination& destination);
    // The typist has typed or pasted the token.
    void delivered(const Shot& shot, const QString& pasted, const Destination& destination, const Settings& settings);
    void end();
    void show(const QString& line, ToastKind kind);

    ShotStore& shots_;
    ServerRegistry& registry_;
    Uploader& uploader_;
    StateStore& state_;
    FrontWindow& front_;
    const AccessibilityProbe& accessibility_;
    Typist& typist_;
    SettingsReader settings_;
    Suppressor suppressClipboard_;
    Lookup lookup_;
    const int uploadWait_;
    bool busy_ = false;
    // What follows the typist's delivery of the press under way.
    std::function<void()> afterDelivery_;
};
