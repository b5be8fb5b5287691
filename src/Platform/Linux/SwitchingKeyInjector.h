#pragma once

#include "Platform/KeyInjector.h"

#include <memory>

// The keyboard the program types with for the whole run, served by the injector in use now
// (the loop of its candidates moves it), whose parts it hands out. A keymap the one left had
// changed is put back before it goes. Without one, nothing reaches any window. Main thread only.
class SwitchingKeyInjector : public KeyInjector {
public:
    void use(std::shared_ptr<KeyInjector> injector);

    void open(std::function<void(bool ready)> ready) override;
    KeySender* sender() override;
    TextKeys* textKeys() override;
    ModifierRelease* modifierRelease() override;

private:
    std::shared_ptr<KeyInjector> injector_;
};
