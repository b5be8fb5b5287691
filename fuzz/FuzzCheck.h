/*
 * Stops a fuzz run at the first broken property: the macro prints the condition and its place to
 * stderr, lets the fuzzDetail overload matching its extra argument print the offending value, then
 * aborts.
 */
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>

// A property that must hold for every input: when it does not, the input is a finding.
#define FUZZ_CHECK(condition, ...)                                                                  \
    do {                                                                                            \
        if (!(condition)) {                                                                         \
            std::fprintf(stderr, "property failed at %s:%d: %s\n", __FILE__, __LINE__, #condition); \
            fuzzDetail(__VA_ARGS__);                                                                \
            std::abort();                                                                           \
        }                                                                                           \
    } while (false)

// Chosen when FUZZ_CHECK gets a condition alone, since its empty argument list still expands to a
// call.
inline void fuzzDetail() {}
// Printable, with control characters, NULs and lone surrogates escaped.
inline void fuzzDetail(const QString& detail)
{
    QString shown;
    for (QChar c : detail) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.isSurrogate())
            shown += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    // NULs are escaped by now, so %s cannot stop early.
    std::fprintf(stderr, "  %s\n", shown.toUtf8().constData());
}
inline void fuzzDetail(const QByteArray& detail)
{
    // Latin-1 maps each byte to one character, so invalid UTF-8 stays distinguishable: 0xFF
    // becomes U+00FF.
    fuzzDetail(QString::fromLatin1(detail));
}
