// What the server-side scripts and the probe print: lines, fields and numbers, the install,
// uninstall and rules result lines, and the reading of a probe child.
#include "FuzzCheck.h"

#include "Servers/InstallScript.h"
#include "Servers/ProbeDecision.h"
#include "Core/RemoteDirectory.h"
#include "Servers/RulesScript.h"
#include "Transfer/ScriptOutput.h"

namespace {

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x85) || c == QChar(0x2028)
           || c == QChar(0x2029);
}

void checkLines(const QString& text)
{
    qsizetype kept = 0;
    for (const QString& line : ScriptOutput::lines(text)) {
        FUZZ_CHECK(!line.isEmpty(), text);
        for (QChar c : line)
            FUZZ_CHECK(!isLineBreak(c), text);
        FUZZ_CHECK(text.contains(line), text);
        kept += line.size();
        for (const QString& field : ScriptOutput::fields(line)) {
            FUZZ_CHECK(!field.isEmpty() && !field.contains(QLatin1Char(' ')), line);
            if (const auto number = ScriptOutput::integer(field)) {
                // The digits as the server wrote them, leading zeros and a sign aside.
                FUZZ_CHECK(ScriptOutput::integer(QString::number(*number)) == number, field);
                FUZZ_CHECK(field.toLongLong() == *number || field.startsWith(QLatin1Char('+')), field);
            }
        }
    }
    FUZZ_CHECK(kept <= text.size(), text);
}

void checkResults(const QString& text)
{
    if (const auto result = InstallScript::parseResult(text)) {
        FUZZ_CHECK(RemoteDirectory::isValidAbsolute(result->base), text);
        FUZZ_CHECK(!result->mode.isEmpty() && !result->mode.contains(QLatin1Char(' ')), text);
    }
    if (const auto reason = InstallScript::parseFailure(text)) {
        for (QChar c : *reason)
            FUZZ_CHECK(!isLineBreak(c), text);
    }
    InstallScript::parseUninstall(text);
    if (const auto rules = RulesScript::parse(text)) {
        for (auto it = rules->begin(); it != rules->end(); ++it)
            FUZZ_CHECK(!it.key().isEmpty() && !it.key().contains(QLatin1Char('=')), text);
    }
}

void checkProbe(const QString& out, const QString& err, int status)
{
    const QString marker = QString::fromUtf16(ProbeDecision::probeMarker);
    for (bool timedOut : {false, true}) {
        const ProbeOutcome outcome = ProbeDecision::classify(status, out, err, timedOut, marker);
        if (outcome.kind == ProbeOutcome::Kind::success) {
            FUZZ_CHECK(out.contains(marker), out);
            if (outcome.hostName) {
                FUZZ_CHECK(ProbeDecision::acceptableHostName(*outcome.hostName) == outcome.hostName, out);
                for (QChar c : *outcome.hostName)
                    FUZZ_CHECK(!isLineBreak(c), out);
            }
        } else {
            FUZZ_CHECK(!outcome.message.isEmpty(), err);
        }
        FUZZ_CHECK(!outcome.brief().isEmpty(), err);
    }
}

} // namespace

// Input: the output, and for the probe also U+001F, standard error, U+001F, exit status.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const QString whole = QString::fromUtf8(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
    checkLines(whole);
    checkResults(whole);
    const QStringList parts = whole.split(QChar(0x1f));
    checkProbe(parts.value(0), parts.value(1), parts.value(2).toInt());
    return 0;
}
