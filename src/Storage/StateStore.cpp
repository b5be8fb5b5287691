#include "Storage/StateStore.h"

StateStore::StateStore(Store store) : store_(std::move(store))
{
    const std::optional<QJsonObject> object = store_.readObject(StateFile::fileName());
    if (!object)
        return;
    QStringList losses;
    state = StateFile::fromJson(*object, &losses);
    if (!losses.isEmpty())
        store_.reportLoss(StateFile::fileName(), losses.join(QStringLiteral("、")));
}

void StateStore::save() const
{
    store_.write(state, store_.filePath(StateFile::fileName()));
}
