// A running ssh client's command line (as /proc/<pid>/cmdline gives it) read into a session;
// a session is suggested to the add-server box, which must take its address back unchanged.
#include "FuzzCheck.h"

#include "Platform/Linux/ProcProcessTable.h"
#include "Presence/SessionDetector.h"
#include "Core/ServerAddress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
    const auto arguments = ProcProcessTable::splitArguments(input);
    if (!arguments)
        return 0;
    const QString own = QStringLiteral("/home/u/.local/share/Yendar/ssh_config");
    const std::optional<SSHSession> session = SessionDetector::parse(*arguments, own);
    if (!session)
        return 0;
    const QString joined = arguments->join(QLatin1Char(' '));

    const QString address = session->address();
    const ServerAddress::ParseResult parsed = ServerAddress::parse(address);
    FUZZ_CHECK(parsed.ok(), joined + QStringLiteral(" -> ") + address);
    FUZZ_CHECK(parsed.address->host == session->host, joined + QStringLiteral(" -> ") + address);
    const bool named = session->user && !session->user->isEmpty();
    FUZZ_CHECK(parsed.address->user == (named ? session->user : std::nullopt), joined + QStringLiteral(" -> ") + address);
    const bool ported = session->port && *session->port != 22;
    FUZZ_CHECK(parsed.address->port == (ported ? session->port : std::nullopt), joined + QStringLiteral(" -> ") + address);
    return 0;
}
