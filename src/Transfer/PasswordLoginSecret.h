#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <memory>

namespace PasswordLogin {

// The one copy of a login password: a fixed buffer that is wiped when the password has been
// typed and again when the object dies. Move-only, so no second copy is made by accident; the
// text is never converted back to a QString.
class Secret {
public:
    Secret() = default;
    // Takes the typed text; the given string is wiped in place when this is its only owner and
    // left empty in any case.
    explicit Secret(QString&& text);
    Secret(const char* bytes, std::size_t size);
    ~Secret();

    Secret(Secret&& other) noexcept;
    Secret& operator=(Secret&& other) noexcept;
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;

    const char* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }
    bool isEmpty() const { return size_ == 0; }

    // Overwrites the bytes with zeros and forgets them.
    void wipe();

private:
    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;
};

// Overwrites a buffer that held secret bytes, in a way the compiler may not drop.
void wipeBytes(void* data, std::size_t size);

} // namespace PasswordLogin
