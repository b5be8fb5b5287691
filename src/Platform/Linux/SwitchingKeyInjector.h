#pragma once

#include "Platform/KeyInjector.h"

#include <memory>

// The keyboard the program types with for the whole run, served by the injector in use now
// (the loop of its candidates moves it). A keymap the one left had changed is put back before
// it goes. Without one, nothing reaches any window. Main thread only.
class SwitchingKeyInjector : public KeyInjector {
public:
    void use(std::shared_ptr<KeyInjector> injector);

    bool modifiersHeld() override;
    void releaseModifiers() override;
    qsizetype prepare(QStringView text) override;
    void typeChunk(QStringView chunk) override;
    bool keymapChanged() const override;
    void restoreKeymap() override;
    void pressPasteChord() override;
    Reach reach() const override;
    void open(std::function<void(bool ready)> ready) override;
    bool canType(QStringView text) const override;

private:
    std::shared_ptr<KeyInjector> injector_;
};
