#include "Platform/Linux/SwitchingKeyInjector.h"

#include "Platform/TextKeys.h"

#include <QTimer>

void SwitchingKeyInjector::use(std::shared_ptr<KeyInjector> injector)
{
    if (injector_) {
        if (TextKeys* text = injector_->textKeys(); text && text->keymapChanged())
            text->restoreKeymap();
    }
    injector_ = std::move(injector);
}

void SwitchingKeyInjector::open(std::function<void(bool ready)> ready)
{
    if (!injector_) {
        ready(false);
        return;
    }
    // The desktop may ask the user meanwhile; an injector left in that time lives until it
    // has answered, so that the paste waiting for it ends.
    std::shared_ptr<KeyInjector> asked = injector_;
    asked->open([asked, ready = std::move(ready)](bool answer) mutable {
        ready(answer);
        // Let go once its own call is over.
        QTimer::singleShot(0, [left = std::move(asked)] {});
    });
}

KeySender* SwitchingKeyInjector::sender()
{
    return injector_ ? injector_->sender() : nullptr;
}

TextKeys* SwitchingKeyInjector::textKeys()
{
    return injector_ ? injector_->textKeys() : nullptr;
}

ModifierRelease* SwitchingKeyInjector::modifierRelease()
{
    return injector_ ? injector_->modifierRelease() : nullptr;
}
