// The target choice over a window title, which the remote side can set. The input is cut at
// line feeds into the title, then keywords of two servers and local patterns; the choice must
// never fail and must name a listed server whenever it names one.
#include "Presence/WindowTarget.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QStringList parts = text.split(QLatin1Char('\n'));
    const QString title = parts.value(0);
    const QUuid first = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-000000000001}"));
    const QUuid second = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-000000000002}"));
    const QList<TargetServer> servers{
        {first, true, QStringList{parts.value(1), parts.value(2)}, {}},
        {second, false, QStringList{parts.value(3)}, {}},
    };
    const QStringList patterns = parts.mid(4);
    const PasteTarget target =
        WindowTarget::resolve(QStringLiteral("XTerm"), title, servers, patterns, {QStringLiteral("XTerm")}, second);
    if (target.kind == PasteTarget::Kind::server && target.server != first && target.server != second)
        std::abort();
    if (target.kind == PasteTarget::Kind::notTerminal || target.kind == PasteTarget::Kind::noServer)
        std::abort();
    return 0;
}
