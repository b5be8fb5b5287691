#include "Platform/Linux/SwitchingKeyInjector.h"

#include <QTimer>

void SwitchingKeyInjector::use(std::shared_ptr<KeyInjector> injector)
{
    if (injector_ && injector_->keymapChanged())
        injector_->restoreKeymap();
    injector_ = std::move(injector);
}

bool SwitchingKeyInjector::modifiersHeld()
{
    return injector_ && injector_->modifiersHeld();
}

void SwitchingKeyInjector::releaseModifiers()
{
    if (injector_)
        injector_->releaseModifiers();
}

qsizetype SwitchingKeyInjector::prepare(QStringView text)
{
    return injector_ ? injector_->prepare(text) : 0;
}

void SwitchingKeyInjector::typeChunk(QStringView chunk)
{
    if (injector_)
        injector_->typeChunk(chunk);
}

bool SwitchingKeyInjector::keymapChanged() const
{
    return injector_ && injector_->keymapChanged();
}

void SwitchingKeyInjector::restoreKeymap()
{
    if (injector_)
        injector_->restoreKeymap();
}

void SwitchingKeyInjector::pressPasteChord()
{
    if (injector_)
        injector_->pressPasteChord();
}

KeyInjector::Reach SwitchingKeyInjector::reach() const
{
    return injector_ ? injector_->reach() : Reach::nothing;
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

bool SwitchingKeyInjector::canType(QStringView text) const
{
    return !injector_ || injector_->canType(text);
}
