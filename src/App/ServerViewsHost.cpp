/*
 * Passes the server views' questions and actions on to the registry, the shot store and an
 * add-server box built over the same registry, and relays their change signals as its own. The
 * getters keep no copy, so a view that hears a signal asks again for the current value. A removal
 * takes a longer way: both calls that start one give the registry a callback from settler(), and
 * its result ends as a toast, a parked removal or a removalLeftOver signal.
 */
#include "App/ServerViewsHost.h"

#include "Capture/ShotStore.h"
#include "Core/Clock.h"
#include "Servers/AddServerBox.h"

#include <QPointer>

ServerViewsHost::ServerViewsHost(ServerRegistry& registry, ShotStore& shots, const Clock& clock, QObject* parent)
    : QObject(parent), registry_(registry), shots_(shots), clock_(clock),
      box_(std::make_unique<AddServerBox>(registry))
{
    connect(&registry_, &ServerRegistry::serversChanged, this, &ServerViewsHost::serversChanged);
    connect(&registry_, &ServerRegistry::statusChanged, this, &ServerViewsHost::statusChanged);
    connect(&shots_, &ShotStore::shotsChanged, this, &ServerViewsHost::shotsChanged);
    connect(box_.get(), &AddServerBox::inputErrorChanged, this, &ServerViewsHost::inputErrorChanged);
    connect(box_.get(), &AddServerBox::highlightedChanged, this, &ServerViewsHost::highlightedChanged);
}

// Defined here, where AddServerBox is a complete type: the header only forward-declares it, and
// the unique_ptr needs the full type to delete it.
ServerViewsHost::~ServerViewsHost() = default;

QList<Server> ServerViewsHost::servers() const
{
    return registry_.servers();
}

std::optional<Server> ServerViewsHost::server(const QUuid& id) const
{
    return registry_.server(id);
}

QHash<QUuid, ServerViewsHost::Status> ServerViewsHost::status() const
{
    return registry_.status();
}

int ServerViewsHost::todayCount() const
{
    // The day comes from the clock at each call, so unchanged shots can count differently after
    // midnight.
    return shots_.todayCount(clock_.now());
}

int ServerViewsHost::doneToday(const QUuid& id) const
{
    return shots_.doneCount(id, clock_.now());
}

std::optional<QString> ServerViewsHost::inputError() const
{
    return box_->inputError();
}

std::optional<QUuid> ServerViewsHost::highlighted() const
{
    return box_->highlighted();
}

bool ServerViewsHost::submitAddress(const QString& text)
{
    return box_->submit(text).has_value();
}

void ServerViewsHost::clearInputError()
{
    box_->setInputError(std::nullopt);
}

void ServerViewsHost::connectServer(const QUuid& id, const std::optional<QString>& user, PasswordLogin::Secret password)
{
    registry_.connect(id, user, std::move(password));
}

void ServerViewsHost::reinitialize(const QUuid& id)
{
    registry_.reinitialize(id);
}

void ServerViewsHost::setServerEnabled(const QUuid& id, bool enabled)
{
    registry_.setEnabled(id, enabled);
}

void ServerViewsHost::saveServer(const Server& edited)
{
    registry_.update(edited);
}

void ServerViewsHost::remove(const QUuid& id, bool purge)
{
    // The registry drops the server, and with it the card that asked, before it returns: the
    // answer comes here, never to the card.
    registry_.remove(id, purge, settler());
}

void ServerViewsHost::uninstallWithPassword(const ParkedRemoval& parked, PasswordLogin::Secret password)
{
    // The whole parked record goes along, not an id, because the registry has already dropped this
    // server. If the answer is NeedsPassword once more, the settler parks the removal again.
    registry_.uninstallWithPassword(parked.server, std::move(password), parked.purge, settler());
}

void ServerViewsHost::revokeKey(const QUuid& id, PasswordLogin::Secret password, Answer answer)
{
    registry_.revokeKey(id, std::move(password), std::move(answer));
}

void ServerViewsHost::applyRules(const QUuid& id, const QStringList& wanted, PasswordLogin::Secret password,
                                 Answer answer)
{
    registry_.applyRules(id, wanted, std::move(password), std::move(answer));
}

std::function<void(RemoveResult)> ServerViewsHost::settler()
{
    // The answer may come after the host is destroyed. The QPointer is null by then and the result
    // is dropped, where a captured `this` would dangle.
    return [host = QPointer<ServerViewsHost>(this)](RemoveResult result) {
        if (host)
            host->settleRemoval(result);
    };
}

void ServerViewsHost::settleRemoval(const RemoveResult& result)
{
    if (const auto* done = result.as<RemoveResult::Done>()) {
        showToast(done->text);
    } else if (const auto* parked = result.as<RemoveResult::NeedsPassword>()) {
        setPendingRemoval(*parked);
    } else if (const auto* unconfirmed = result.as<RemoveResult::Unconfirmed>()) {
        showToast(unconfirmed->text);
        // The purge flag travels with the record, so a removal asked with purge = true is still
        // known as one when it is taken up again.
        Q_EMIT removalLeftOver(ParkedRemoval{unconfirmed->server, unconfirmed->purge});
    }
}
