#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QStringList>

#include <optional>

// One running program per user and data folder on the session D-Bus. Each instance from the
// bundle owns "com.yendar.app.instance.p<pid>"; the others are the names with that prefix. A
// later start sends ShowMainWindow or Handoff on /com/yendar/app (interface com.yendar.app); a
// receiver acts only on senders of its own uid, since any process on the bus can send a signal.
// Instances on a test data folder form a group of their own, named by a scope (letters and
// digits): "com.yendar.app.folder.<scope>.p<pid>" and the path /com/yendar/app/<scope>, so
// that neither group hears the other.
// The instance that runs also owns the application name, "com.yendar.app" (on a test folder
// "com.yendar.app.<scope>"), whose object path is the group's path; adaptors that are children
// of this object (the desktop's actions) are served there beside Sync.
class SessionBusInstances : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.yendar.app")
public:
    enum class Message { showMainWindow, handoff };

    static constexpr const char* interfaceName = "com.yendar.app";

    // scope: empty for the user's own data folder.
    explicit SessionBusInstances(QDBusConnection bus = QDBusConnection::sessionBus(), qint64 pid = -1,
                                 QString scope = {}, QObject* parent = nullptr);

    // The group's bus names up to the pid, and its object path.
    QString namePrefix() const;
    QString objectPath() const;
    // The name the running instance owns for the desktop, and whose path is objectPath().
    QString applicationName() const;

    bool connected() const { return bus_.isConnected(); }
    QDBusConnection connection() const { return bus_; }
    // Takes this process's name; done before looking at the others so that two simultaneous
    // starts see each other.
    bool claim();
    // Takes the application name once this process is the one that runs; false when the bus is
    // not there or another process holds the name.
    bool claimApplicationName();
    bool ownsApplicationName() const { return ownsApplicationName_; }
    // The names of the other instances, taken anew.
    QStringList others() const;
    // Sends the message, then waits (a round trip to each other instance, at most a second)
    // until the running ones have read it, so it is not lost when this process ends and the
    // receiver can still ask the bus who sent it.
    bool post(Message message);
    // Starts receiving; emits the signals below for messages from our own uid only.
    bool listen();

    // The receiver's rule: the sender's uid as the bus reports it (none: unknown) against ours.
    static bool accepts(std::optional<uint> senderUid, uint ourUid);
    static QString signalName(Message message);

public Q_SLOTS:
    // The round trip of post(): answered once the senders of the messages before it are known.
    Q_SCRIPTABLE void Sync(const QDBusMessage& message);

Q_SIGNALS:
    void showMainWindowRequested();
    void handoffRequested();

private Q_SLOTS:
    void onShowMainWindow(const QDBusMessage& message);
    void onHandoff(const QDBusMessage& message);

private:
    // Asks the bus for the sender's uid without blocking (a blocking call from inside the
    // bus's own delivery stalls), then emits.
    void checkSender(const QDBusMessage& message, Message kind);
    void answerSyncs();
    // Serves this object (its scriptable slots and its adaptors) at objectPath(), once.
    bool exportObject();

    int checking_ = 0;
    QList<QDBusMessage> syncs_;

    QDBusConnection bus_;
    qint64 pid_;
    QString scope_;
    bool exported_ = false;
    bool ownsApplicationName_ = false;
};
