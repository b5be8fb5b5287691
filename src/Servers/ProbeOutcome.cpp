#include "Servers/ProbeOutcome.h"

QString ProbeOutcome::brief() const
{
    switch (kind) {
    case Kind::Success:
        return hostName ? QStringLiteral("通了（%1）").arg(*hostName) : QStringLiteral("通了");
    case Kind::AuthDenied:
        return QStringLiteral("钥匙不对");
    case Kind::Network:
    case Kind::HostKey:
    case Kind::Other:
        break;
    }
    return message;
}
