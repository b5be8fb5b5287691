// The one reading of a stored jump host, and the blank-trimmer under it: the generated ssh
// configuration, the probe and the password login all go by it, so they always agree.
#include "Core/Blanks.h"
#include "Core/JumpHost.h"

#include "fixtures/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

using Kind = JumpHost::Kind;

} // namespace

TEST(JumpHostTest, ReadsNoneValidOrInvalid)
{
    struct Case {
        std::optional<QString> stored;
        Kind kind;
        QString normalized;
    };
    const Case cases[] = {
        {std::nullopt, Kind::none, {}},
        {QString(), Kind::none, {}},
        {QStringLiteral(" \t "), Kind::none, {}},
        // Wide and no-break spaces are blanks too.
        {QStringLiteral("\u3000"), Kind::none, {}},
        {QStringLiteral("\u00a0 "), Kind::none, {}},
        {QStringLiteral("\u3000u@j.example:2222\t"), Kind::valid, QStringLiteral("u@j.example:2222")},
        {QStringLiteral("[2001:db8::7]:2222"), Kind::valid, QStringLiteral("[2001:db8::7]:2222")},
        {QStringLiteral("2001:db8::7"), Kind::valid, QStringLiteral("[2001:db8::7]")},
        // A line break is no blank: such a value is not a jump host, and not none either.
        {QStringLiteral("\n"), Kind::invalid, {}},
        {QStringLiteral("j\nHost *"), Kind::invalid, {}},
        {QStringLiteral("jump1,jump2"), Kind::invalid, {}},
        {QStringLiteral("a@b@c"), Kind::invalid, {}},
    };
    for (const Case& c : cases) {
        const JumpHost jump = JumpHost::read(c.stored);
        const std::string label = c.stored ? c.stored->toStdString() : "(absent)";
        EXPECT_EQ(jump.kind, c.kind) << label;
        EXPECT_EQ(jump.normalized, c.normalized) << label;
        EXPECT_EQ(jump.error.has_value(), c.kind == Kind::invalid) << label;
    }
}

TEST(JumpHostTest, BlanksAreTabsAndSpaceSeparatorsOnly)
{
    EXPECT_EQ(Blanks::trim(QStringLiteral("\t\u3000 a b\u00a0\u2009")), QStringLiteral("a b"));
    EXPECT_EQ(Blanks::trim(QStringLiteral("\na\r")), QStringLiteral("\na\r"));
    EXPECT_EQ(Blanks::trim(QStringLiteral(" \t ")), QString());
    EXPECT_FALSE(Blanks::isBlank(QLatin1Char('\n')));
    EXPECT_FALSE(Blanks::isBlank(QChar(0x200b))); // zero width space is a format character
}
