#pragma once

#include "Platform/FrontWindow.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>

// The front window as a compositor-side helper reports it over the session bus (our KWin
// script, our GNOME Shell extension): Report(class, title, pid) on /com/yendar/app/FrontWindow.
// Any process on the bus can call us, so a report counts only when its sender is the current
// owner of the compositor's name (org.kde.KWin, org.gnome.Shell) and runs as our uid; both are
// asked of the bus without blocking. A report of one of our own windows (by its process id)
// says the front window is ours. Main thread.
class ReportedFrontWindow : public QObject, public FrontWindow {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.yendar.app.FrontWindow")
public:
    static constexpr const char* objectPath = "/com/yendar/app/FrontWindow";
    static constexpr const char* interfaceName = "com.yendar.app.FrontWindow";

    ReportedFrontWindow(QDBusConnection bus, QString senderName, uint ownUid, qint32 ownPid, QObject* parent = nullptr);
    ~ReportedFrontWindow() override;

    // Registers the object; false when the path is taken or the bus is not there.
    bool listen();

    // The last accepted report; nothing before the first.
    std::optional<Info> current() override { return current_; }

    // The rule: the sender owns the compositor's name and runs as our uid.
    static bool accepts(const QString& sender, const QString& nameOwner, std::optional<uint> senderUid, uint ownUid);

public Q_SLOTS:
    Q_SCRIPTABLE void Report(const QString& windowClass, const QString& title, int pid,
                                       const QDBusMessage& message);

Q_SIGNALS:
    // A report was accepted (tests and logs wait on it).
    void reported();

private:
    QDBusConnection bus_;
    QString senderName_;
    uint ownUid_;
    qint32 ownPid_;
    bool registered_ = false;
    quint64 received_ = 0; // reports taken in, in arrival order
    quint64 applied_ = 0;  // the newest one applied; an older answer never overwrites it
    std::optional<Info> current_;
};
