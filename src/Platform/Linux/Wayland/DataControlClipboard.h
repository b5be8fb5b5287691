#pragma once

#include "Platform/Clipboard.h"

#include <memory>

// The clipboard through the data-control protocol (ext_data_control_manager_v1, or the older
// zwlr_data_control_manager_v1), on a Wayland connection and thread of its own: it sees every
// copy without having focus, and sets the clipboard the same way. Its change count moves on
// each new selection after the one found at start, our own included. The bytes are read when
// asked, on the asking thread, while the event thread serves our own offers.
class DataControlClipboard : public Clipboard {
    Q_OBJECT
public:
    enum class Protocol { ext, wlr };

    // Nothing when the display does not open or does not offer the protocol and a seat.
    // An empty display means WAYLAND_DISPLAY.
    static std::unique_ptr<DataControlClipboard> open(Protocol protocol, const QByteArray& display = {},
                                                      QObject* parent = nullptr);
    ~DataControlClipboard() override;

    int changeCount() const override { return count_; }
    bool offersImage() const override;
    std::optional<EncodedImage> image() const override;
    std::optional<QString> text() const override;
    void writeText(const QString& text) override;
    void writeImage(const QImage& image) override;

    // The connection still stands (the compositor may end it).
    bool alive() const;

    class Session;

private:
    DataControlClipboard(std::unique_ptr<Session> session, QObject* parent);
    // The selection's bytes in the first of the types it offers; nothing when it offers none.
    std::optional<std::pair<QByteArray, QByteArray>> read(const QList<QByteArray>& types) const;
    void offer(const QList<QByteArray>& types, const QByteArray& bytes);

    std::unique_ptr<Session> session_;
    int count_ = 0;
};
