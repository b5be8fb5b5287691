/*
 * Takes front-window reports from the session bus and keeps the newest one whose sender passes the
 * check. After listen() has registered the object, Report() numbers each call, asks the bus two
 * questions about the sender and returns without waiting; the answers meet in a shared record, and
 * the second to arrive decides. An accepted report replaces current_ and is announced by
 * reported(); a refused one leaves current_ and applied_ as they were.
 */
#include "Platform/Linux/Wayland/ReportedFrontWindow.h"

#include "Platform/Linux/Wayland/FrontWindowReport.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

#include <memory>

namespace {

QDBusMessage busCall(const char* method, const QString& argument)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"), QLatin1String(method));
    call << argument;
    return call;
}

} // namespace

ReportedFrontWindow::ReportedFrontWindow(QDBusConnection bus, QString senderName, uint ownUid, qint32 ownPid,
                                         QObject* parent)
    : QObject(parent), bus_(std::move(bus)), senderName_(std::move(senderName)), ownUid_(ownUid), ownPid_(ownPid)
{
}

ReportedFrontWindow::~ReportedFrontWindow()
{
    if (registered_)
        bus_.unregisterObject(QLatin1String(objectPath));
}

bool ReportedFrontWindow::listen()
{
    if (registered_)
        return true;
    // A failed try leaves registered_ false, so listen() may be called again and the destructor
    // does not unregister a path that another object holds.
    registered_ = bus_.isConnected() &&
                  bus_.registerObject(QLatin1String(objectPath), this, QDBusConnection::ExportScriptableSlots);
    return registered_;
}

bool ReportedFrontWindow::accepts(const QString& sender, const QString& nameOwner, std::optional<uint> senderUid,
                                  uint ownUid)
{
    // An unanswered question refuses: a missing owner arrives as an empty string, which no
    // non-empty sender equals, and a missing uid is tested before it is read.
    return !sender.isEmpty() && sender == nameOwner && senderUid && *senderUid == ownUid;
}

void ReportedFrontWindow::Report(const QString& windowClass, const QString& title, int pid, const QDBusMessage& message)
{
    const quint64 number = ++received_;
    const QString sender = message.service();
    // Blocking calls from inside the bus's delivery stall it: ask both questions at once and
    // decide when both answers are in.
    struct Answers {
        FrontWindow::Info info;
        std::optional<QString> owner;
        std::optional<uint> uid;
        int pending = 2;
    };
    auto answers = std::make_shared<Answers>();
    answers->info = FrontWindowReport::read(windowClass, title, pid);
    // An ownPid_ of 0 turns the match off, so a report with pid 0 is not taken for one of ours.
    answers->info.ours = ownPid_ != 0 && pid == ownPid_;
    QPointer<ReportedFrontWindow> self(this);
    auto decide = [self, answers, sender, number] {
        if (--answers->pending > 0 || self.isNull())
            return;
        // Answers can finish out of order: if report 2 is applied first, applied_ is 2 and report
        // 1 is dropped when its answers come, since 1 < 2.
        if (!accepts(sender, answers->owner.value_or(QString()), answers->uid, self->ownUid_) || number < self->applied_)
            return;
        self->applied_ = number;
        self->current_ = answers->info;
        Q_EMIT self->reported();
    };
    auto ask = [this, decide](const char* method, const QString& argument, auto store) {
        auto* watch = new QDBusPendingCallWatcher(bus_.asyncCall(busCall(method, argument)), this);
        connect(watch, &QDBusPendingCallWatcher::finished, this, [decide, store](QDBusPendingCallWatcher* done) {
            // finished comes for an error too, so pending still falls from 2 to 0; the value is
            // stored before decide() reads it.
            store(*done);
            done->deleteLater();
            decide();
        });
    };
    ask("GetNameOwner", senderName_, [answers](const QDBusPendingCall& call) {
        if (const QDBusPendingReply<QString> reply = call; reply.isValid())
            answers->owner = reply.value();
    });
    ask("GetConnectionUnixUser", sender, [answers](const QDBusPendingCall& call) {
        if (const QDBusPendingReply<uint> reply = call; reply.isValid())
            answers->uid = reply.value();
    });
}
