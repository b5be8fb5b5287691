/*
 * Keeps a password in one heap buffer of exactly its size and clears it before the memory is given
 * up. Both filling constructors copy into that buffer, and wipe() runs on destruction and before a
 * move assignment takes over another buffer.
 */
#include "Transfer/PasswordLoginSecret.h"

#include <openssl/crypto.h>

#include <cstring>
#include <utility>

namespace PasswordLogin {

void wipeBytes(void* data, std::size_t size)
{
    if (data != nullptr && size > 0)
        OPENSSL_cleanse(data, size);
}

Secret::Secret(const char* bytes, std::size_t size)
{
    if (size == 0)
        return;
    bytes_ = std::make_unique<char[]>(size);
    std::memcpy(bytes_.get(), bytes, size);
    size_ = size;
}

Secret::Secret(QString&& text)
{
    QByteArray utf8 = text.toUtf8();
    if (!utf8.isEmpty()) {
        bytes_ = std::make_unique<char[]>(static_cast<std::size_t>(utf8.size()));
        std::memcpy(bytes_.get(), utf8.constData(), static_cast<std::size_t>(utf8.size()));
        size_ = static_cast<std::size_t>(utf8.size());
    }
    // The temporary UTF-8 form is ours alone; the QString only when nobody else shares it
    // (data() would otherwise detach and wipe a fresh copy).
    wipeBytes(utf8.data(), static_cast<std::size_t>(utf8.size()));
    if (text.isDetached())
        wipeBytes(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    text.clear();
}

Secret::~Secret()
{
    wipe();
}

// The source ends with a null pointer and size 0; a plain copy of the size would leave it claiming
// bytes it no longer has.
Secret::Secret(Secret&& other) noexcept
    : bytes_(std::move(other.bytes_)), size_(std::exchange(other.size_, 0))
{
}

Secret& Secret::operator=(Secret&& other) noexcept
{
    if (this != &other) {
        // The old buffer is cleared first, because assigning the pointer frees it with its bytes
        // still in place.
        wipe();
        bytes_ = std::move(other.bytes_);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void Secret::wipe()
{
    wipeBytes(bytes_.get(), size_);
    bytes_.reset();
    size_ = 0;
}

} // namespace PasswordLogin
