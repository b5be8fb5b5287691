/*
 * Forwards clipboard calls to a replaceable backend and relays its change signal; without a
 * backend, reads give nothing and writes are dropped.
 */
#include "Platform/Linux/SwitchingClipboard.h"

void SwitchingClipboard::use(std::shared_ptr<Clipboard> backend)
{
    // The old backend may live on through another owner, and its changes must no longer count.
    if (backend_)
        disconnect(backend_.get(), nullptr, this, nullptr);
    backend_ = std::move(backend);
    if (!backend_)
        return;
    // The count rises before the signal, so a listener reads the new value.
    connect(backend_.get(), &Clipboard::changed, this, [this] {
        ++count_;
        Q_EMIT changed();
    });
}

bool SwitchingClipboard::offersImage() const
{
    return backend_ && backend_->offersImage();
}

std::optional<Clipboard::EncodedImage> SwitchingClipboard::image() const
{
    return backend_ ? backend_->image() : std::nullopt;
}

std::optional<QString> SwitchingClipboard::text() const
{
    return backend_ ? backend_->text() : std::nullopt;
}

void SwitchingClipboard::writeText(const QString& text)
{
    if (backend_)
        backend_->writeText(text);
}

void SwitchingClipboard::writeImage(const QImage& image)
{
    if (backend_)
        backend_->writeImage(image);
}
