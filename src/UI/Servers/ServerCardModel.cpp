/*
 * Works out everything a server card shows from the record, the status, today's count and a clock
 * reading passed in, keeping no state of its own. make fills the whole model for a refresh, while
 * lineFor alone serves the card's ticks in between. toneOf and lineFor test the status in the same
 * order, and must go on doing so, or the dot and border would contradict the text.
 */
#include "UI/Servers/ServerCardModel.h"

#include "Core/Blanks.h"
#include "Core/ServerAddress.h"


namespace {

QString syncText(bool enabled)
{
    return enabled ? QStringLiteral("同步开") : QStringLiteral("同步关");
}

// Order matters: an upload failure is tested before Connected, so a connected server whose uploads
// fail shows as failed, not as healthy.
StatusTone toneOf(const ServerRegistry::Status& status)
{
    using Status = ServerRegistry::Status;
    if (status.is<Status::Connecting>())
        return StatusTone::connecting;
    if (status.uploadFailure())
        return StatusTone::failed;
    if (status.is<Status::Connected>())
        return StatusTone::connected;
    if (status.is<Status::Failed>())
        return StatusTone::failed;
    return StatusTone::unknown;
}

} // namespace

// Both times are milliseconds from the same clock. From 1000 to 66900 is 65900 ms, giving 65 whole
// seconds; a start later than now gives 0, not a negative count.
qint64 ServerCardModel::connectingSeconds(qint64 since, qint64 now)
{
    const qint64 ms = now - since;
    return ms > 0 ? ms / 1000 : 0;
}

ServerCardModel::Line ServerCardModel::lineFor(const Server& server, const Status& status, int doneToday,
                                                  qint64 now)
{
    if (const auto* connecting = status.as<Status::Connecting>()) {
        // The only line marked as ticking, because it is the only one whose text depends on now.
        return {ConnectFlow::stageText(connecting->stage) + QStringLiteral("… ")
                    + QString::number(connectingSeconds(connecting->since, now)) + QStringLiteral(" 秒"),
                StatusTone::connecting, true};
    }
    if (const auto failure = status.uploadFailure())
        return {uploadFailedText(*failure), StatusTone::failed, false};
    if (const auto* connected = status.as<Status::Connected>()) {
        // Reads like "已连接 · ann@host · 同步开 · 今天 3 张". The login name comes from the connection
        // itself, not from the stored record.
        return {QStringLiteral("已连接 · ") + connected->user + u'@' + server.host + QStringLiteral(" · ")
                    + syncText(server.enabled) + QStringLiteral(" · 今天 ") + QString::number(doneToday)
                    + QStringLiteral(" 张"),
                StatusTone::connected, false};
    }
    if (const auto* failed = status.as<Status::Failed>())
        return {failed->message, StatusTone::failed, false};
    return {QStringLiteral("等待检测…"), StatusTone::unknown, false};
}

ServerCardModel ServerCardModel::make(const Server& server, const Status& status, bool highlighted, int doneToday,
                                      qint64 now)
{
    ServerCardModel model;
    const StatusTone tone = toneOf(status);

    model.title.name = server.name;
    // 22 is the standard SSH port and goes unmentioned; 2222 is shown as ":2222".
    if (server.port != 22)
        model.title.port = u':' + QString::number(server.port);
    if (const auto* connected = status.as<Status::Connected>()) {
        // The name the server reports is shown only if it adds something to the configured host.
        if (connected->hostname && *connected->hostname != server.host)
            model.title.hostname = *connected->hostname;
    }

    model.statusLine = lineFor(server, status, doneToday, now);
    model.dot = {tone, tone == StatusTone::connected, tone == StatusTone::connecting};

    model.border.tone = tone;
    // Highlighting widens the border for every tone, but raises the opacity only for a connected
    // server.
    model.border.width = highlighted ? 1.5 : 1.0;
    switch (tone) {
    case StatusTone::connected:
        model.border.opacity = highlighted ? 0.9 : 0.5;
        break;
    case StatusTone::connecting:
    case StatusTone::failed:
        model.border.opacity = 0.5;
        break;
    case StatusTone::unknown:
        model.border.opacity = 1.0;
        break;
    }

    // A past successful probe is enough, so the switch stays available while the server is
    // reconnecting or has failed.
    model.showSync = status.is<Status::Connected>() || (server.setup.lastProbe && server.setup.lastProbe->ok);
    model.syncOn = server.enabled;
    model.syncCaption = syncText(server.enabled);

    // Only a failure that asks for credentials brings up the form; connecting, connected without
    // an upload failure, and unknown leave secondRow at its default.
    if (const auto* failed = status.as<Status::Failed>())
        model.secondRow = failed->needsCredentials ? SecondRow::loginForm : SecondRow::retry;
    else if (status.uploadFailure())
        model.secondRow = SecondRow::retry; // connecting again finds what broke (a revoked key)

    model.menu.fillToday = server.setup.keyInstalled;
    return model;
}

// Checks for blanks only, so the button reacts at once; the full check waits for
// submitCredentials.
bool ServerCardModel::loginEnabled(const QString& formUser)
{
    return !Blanks::trim(formUser).isEmpty();
}

ServerCardModel::Submit ServerCardModel::submitCredentials(const QString& formUser)
{
    // Trimmed before the check, and the trimmed name is what is returned: " ann " logs in as
    // "ann". On an error the user is left unset, which tells the card not to connect.
    const QString user = Blanks::trim(formUser);
    if (const auto error = ServerAddress::validateUser(user))
        return {std::nullopt, error->errorDescription()};
    return {user, QString()};
}
