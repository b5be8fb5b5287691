#pragma once

#include "Platform/KeyInjector.h"

#include <QString>

// Where no key of ours reaches a native window (no virtual keyboard, fake input or remote
// desktop offered): nothing is sent, and every paste leaves its text on the clipboard.
class CopyOnlyKeyInjector : public KeyInjector {
public:
    void open(std::function<void(bool ready)> ready) override { ready(false); }
    KeySender* sender() override { return nullptr; }
    TextKeys* textKeys() override { return nullptr; }
    ModifierRelease* modifierRelease() override { return nullptr; }

    static QString consentLine()
    {
        return QStringLiteral("这个桌面不让程序打字：按热键只把路径复制到剪贴板，你再 Ctrl+Shift+V。");
    }
};
