// /proc/<pid>/stat, status and cmdline as the process table reads them.
#include "FuzzCheck.h"

#include "Platform/Linux/ProcProcessTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));

    if (const auto stat = ProcProcessTable::parseStat(input)) {
        FUZZ_CHECK(stat->ppid >= 0, input);
        // The name is what stands between the first "(" and the last ")".
        const qsizetype open = input.indexOf('(');
        FUZZ_CHECK(stat->name == QString::fromUtf8(input.mid(open + 1, input.lastIndexOf(')') - open - 1)), input);
    }

    if (const auto euid = ProcProcessTable::parseEffectiveUid(input))
        FUZZ_CHECK(input.contains("Uid:"), input);

    const auto arguments = ProcProcessTable::splitArguments(input);
    FUZZ_CHECK(arguments.has_value() == input.contains('\0'), input);
    if (arguments) {
        // One string per NUL; what follows the last NUL is dropped.
        FUZZ_CHECK(arguments->size() == input.count('\0'), input);
        QByteArray joined;
        for (const QString& argument : *arguments) {
            FUZZ_CHECK(!argument.contains(QChar(0)), input);
            joined += argument.toUtf8() + '\0';
        }
        const QByteArray kept = input.left(input.lastIndexOf('\0') + 1);
        if (QString::fromUtf8(kept).toUtf8() == kept)
            FUZZ_CHECK(joined == kept, input);
    }
    return 0;
}
