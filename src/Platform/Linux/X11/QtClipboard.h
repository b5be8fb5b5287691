#pragma once

#include "Platform/Clipboard.h"

// The CLIPBOARD selection through QClipboard. X11 has no change count, so ours is a counter
// raised by QClipboard::dataChanged.
class QtClipboard : public Clipboard {
    Q_OBJECT
public:
    explicit QtClipboard(QObject* parent = nullptr);

    int changeCount() const override { return count_; }
    bool offersImage() const override;
    std::optional<EncodedImage> image() const override;
    std::optional<QString> text() const override;
    void writeText(const QString& text) override;
    void writeImage(const QImage& image) override;

private:
    int count_ = 0;
};
