#include "Storage/StateStore.h"

#include <utility>

StateStore::StateStore(Store store) : store_(std::move(store))
{
    // A zero timer fires once the events already waiting have been handled.
    turnEnd_.setSingleShot(true);
    turnEnd_.setInterval(0);
    QObject::connect(&turnEnd_, &QTimer::timeout, [this] {
        if (pending_)
            save();
    });
    later_.setSingleShot(true);
    later_.setInterval(laterMs);
    QObject::connect(&later_, &QTimer::timeout, [this] {
        if (pending_)
            save();
    });

    const std::optional<QJsonObject> object = store_.readObject(StateFile::fileName());
    if (!object)
        return;
    QStringList losses;
    state = StateFile::fromJson(*object, &losses);
    if (!losses.isEmpty())
        store_.reportLoss(StateFile::fileName(), losses.join(QStringLiteral("、")));
}

StateStore::~StateStore()
{
    if (pending_)
        save();
}

void StateStore::save()
{
    turnEnd_.stop();
    later_.stop();
    pending_ = false;
    write();
    // Taken first: a callback may ask for the next write.
    const auto waiting = std::exchange(written_, {});
    for (const Waiting& w : waiting) {
        if (!w.hasContext || w.context)
            w.written();
    }
}

void StateStore::saveSoon(QObject* context, std::function<void()> written)
{
    if (written)
        written_.append({context != nullptr, QPointer<QObject>(context), std::move(written)});
    pending_ = true;
    if (!turnEnd_.isActive())
        turnEnd_.start();
}

void StateStore::saveLater()
{
    pending_ = true;
    if (!later_.isActive())
        later_.start();
}

void StateStore::write()
{
    store_.write(state, store_.filePath(StateFile::fileName()));
}
