/*
 * Forwards hotkeys to a replaceable backend and remembers each successful binding, so that a
 * switch can replay them.
 */
#include "Platform/Linux/SwitchingHotkeys.h"

#include "Storage/Log.h"

SwitchingHotkeys::~SwitchingHotkeys()
{
    // Lets the bound keys go on a backend that may outlive this object.
    use(nullptr);
}

void SwitchingHotkeys::use(std::shared_ptr<GlobalHotkeys> backend)
{
    if (backend_) {
        disconnect(backend_.get(), nullptr, this, nullptr);
        // The entries stay in bound_, so the next backend can grab them, even after a time with
        // none.
        for (auto it = bound_.cbegin(); it != bound_.cend(); ++it)
            backend_->release(it.key());
    }
    backend_ = std::move(backend);
    if (!backend_)
        return;
    connect(backend_.get(), &GlobalHotkeys::pressed, this, &GlobalHotkeys::pressed);
    for (auto it = bound_.begin(); it != bound_.end();) {
        if (const int status = backend_->grab(it.key(), it.value()); status != 0) {
            Log::write(QStringLiteral("热键 %1 换了做法后注册不了（%2）").arg(it.value().display).arg(status));
            // A refused key is forgotten: later switches do not try it, and release() ignores it.
            it = bound_.erase(it);
        } else {
            ++it;
        }
    }
}

int SwitchingHotkeys::grab(quint32 id, const HotkeySpec& spec)
{
    if (!backend_)
        return GlobalHotkeys::notOnKeyboard;
    const int status = backend_->grab(id, spec);
    if (status == 0)
        bound_.insert(id, spec);
    return status;
}

void SwitchingHotkeys::release(quint32 id)
{
    if (bound_.remove(id) > 0 && backend_)
        backend_->release(id);
}
