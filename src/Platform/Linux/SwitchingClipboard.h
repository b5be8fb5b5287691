#pragma once

#include "Platform/Clipboard.h"

#include <memory>

// The clipboard the program holds for the whole run, served by the backend in use now (the
// loop of its candidates moves it). Its change count is its own and moves only on a change the
// backend in use reports, never on a move: what was on the clipboard when a better backend
// came is not a new copy. Main thread only.
class SwitchingClipboard : public Clipboard {
    Q_OBJECT
public:
    using Clipboard::Clipboard;

    void use(std::shared_ptr<Clipboard> backend);

    int changeCount() const override { return count_; }
    bool offersImage() const override;
    std::optional<EncodedImage> image() const override;
    std::optional<QString> text() const override;
    void writeText(const QString& text) override;
    void writeImage(const QImage& image) override;

private:
    std::shared_ptr<Clipboard> backend_;
    int count_ = 0;
};
