#pragma once

#include "Platform/FrontWindow.h"

#include <QByteArray>
#include <QString>

// The front window from sway's IPC socket (SWAYSOCK): the focused node of the layout tree,
// asked anew at each call with a short time limit, only of a socket served by our own uid. It
// gives the process id, which foreign-toplevel does not. A window of `ownPid` is ours.
class SwayIpcFrontWindow : public FrontWindow {
public:
    SwayIpcFrontWindow(QString socketPath, qint32 ownPid);

    std::optional<Info> current() override;

    // The socket accepts a connection and answers GET_TREE.
    static bool answers(const QString& socketPath);
    // One request of sway's IPC and its reply's payload; nothing on any failure, and from a
    // socket another account serves.
    static std::optional<QByteArray> request(const QString& socketPath, quint32 type, const QByteArray& payload = {});

    static constexpr quint32 getTree = 4;

private:
    QString socketPath_;
    qint32 ownPid_;
};
