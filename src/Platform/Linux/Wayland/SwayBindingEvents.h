#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The stream of sway's IPC socket after SUBSCRIBE ["binding"], read as untrusted bytes: frames
// of "i3-ipc", a payload length and a type (native byte order) and the payload. Each frame's
// length is checked before it is waited for; the binding events give the command of the
// binding that ran. A frame that is not sway's (wrong magic, too long) breaks the stream for
// good: the caller drops the connection.
class SwayBindingEvents {
public:
    static constexpr quint32 subscribeType = 2;
    static constexpr quint32 bindingEventType = 0x80000005;
    // A binding's command is a line of sway's config; far below this.
    static constexpr quint32 maxPayload = 64 * 1024;

    struct Read {
        QStringList commands;   // the commands of the bindings that ran, in order
        bool subscribed = false; // sway accepted the subscription
        bool refused = false;    // sway answered the subscription with failure
        bool broken = false;     // not sway's protocol: drop the connection
    };

    // One request frame.
    static QByteArray message(quint32 type, const QByteArray& payload);
    // The request that asks for the binding events.
    static QByteArray subscribe();
    // The command of one binding event's payload when the binding ran; empty otherwise.
    static QString command(const QByteArray& payload);

    // Takes the bytes that arrived and reads the whole frames among them; the rest waits.
    Read feed(const QByteArray& bytes);

private:
    QByteArray pending_;
    bool broken_ = false;
};
