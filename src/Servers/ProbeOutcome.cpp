/*
 * Words one probe outcome briefly, falling back to its stored message for kinds without a phrase
 * here.
 */
#include "Servers/ProbeOutcome.h"

QString ProbeOutcome::brief() const
{
    switch (kind) {
    case Kind::success:
        return hostName ? QStringLiteral("通了（%1）").arg(*hostName) : QStringLiteral("通了");
    case Kind::authDenied:
        return QStringLiteral("钥匙不对");
    case Kind::network:
    case Kind::hostKey:
    case Kind::other:
        break;
    }
    return message;
}
