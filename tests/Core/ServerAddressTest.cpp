/*
 * Checks how a pasted server address is split into user, host and port, and which message a bad
 * one gets. parse returns a result holding either an address or an error, so each loop asserts
 * ok() before it reads one of them. The lower-level checks validateUser, validateHost, isIPv4 and
 * isIPv6 are also called directly, to pin limits that would be hard to see through parse.
 * normalized turns a parsed address back into one canonical text.
 */
#include "Core/ServerAddress.h"

#include <gtest/gtest.h>

namespace {

using Kind = ServerAddress::ParseError::Kind;

// Expected parts of an address that parses. A nullopt user or port means that the input named
// none: parse leaves it absent and fills in no default such as 22.
struct Accepted {
    const char* input;
    std::optional<QString> user;
    QString host;
    std::optional<int> port;
};

// Expected message of an address that is refused. The whole text is compared, so any change of
// wording in ServerAddress has to be repeated here.
struct Refused {
    QString input;
    QString description;
};

// Counts pieces, not UTF-16 units: a piece made of e and a combining mark, repeated 64 times, is
// 128 units long. Zero times gives an empty string.
QString repeated(const QString& piece, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

} // namespace

TEST(ServerAddressTest, AcceptedAddresses)
{
    const QString u = QStringLiteral("deploy");
    const QString h = QStringLiteral("build.example.com");
    const Accepted cases[] = {
        {"  ssh://deploy@build.example.com:2222/home \n", u, h, 2222},
        {"203.0.113.7", std::nullopt, QStringLiteral("203.0.113.7"), std::nullopt},
        {"SSH deploy@build.example.com", u, h, std::nullopt},
        {"ssh   deploy@build.example.com\t", u, h, std::nullopt},
        {"my_box", std::nullopt, QStringLiteral("my_box"), std::nullopt},
        {"[::1]:22", std::nullopt, QStringLiteral("::1"), 22},
        {"[::1]", std::nullopt, QStringLiteral("::1"), std::nullopt},
        {"::1", std::nullopt, QStringLiteral("::1"), std::nullopt},
        {"fe80::1%en0", std::nullopt, QStringLiteral("fe80::1%en0"), std::nullopt},
        {"deploy@fe80::1", u, QStringLiteral("fe80::1"), std::nullopt},
        {"deploy@[fe80::1]:2200", u, QStringLiteral("fe80::1"), 2200},
        {"build.example.com:65535", std::nullopt, h, 65535},
        {"build.example.com:1", std::nullopt, h, 1},
        {"001.002.003.004", std::nullopt, QStringLiteral("001.002.003.004"), std::nullopt},
        {"1.2.3.a", std::nullopt, QStringLiteral("1.2.3.a"), std::nullopt},
        {"a.b-c_d", std::nullopt, QStringLiteral("a.b-c_d"), std::nullopt},
        {"ssh://host/", std::nullopt, QStringLiteral("host"), std::nullopt},
    };
    for (const Accepted& c : cases) {
        const auto result = ServerAddress::parse(QString::fromUtf8(c.input));
        // Stops the test before address is dereferenced. The streamed message is evaluated only on
        // failure, when there is an error to describe.
        ASSERT_TRUE(result.ok()) << c.input << " -> " << result.error->errorDescription().toStdString();
        EXPECT_EQ(result.address->user, c.user) << c.input;
        EXPECT_EQ(result.address->host, c.host) << c.input;
        EXPECT_EQ(result.address->port, c.port) << c.input;
    }
}

TEST(ServerAddressTest, RefusedAddresses)
{
    const QString h = QStringLiteral("example.com");
    // Some inputs have two faults, and the rows fix which one is reported: -H:abc is told about
    // the leading dash, not about the port. For ports, 0 and 65536 get the range message, while a
    // twenty-digit number gets the digits message.
    const Refused cases[] = {
        {QStringLiteral("ssh -p 2222 deploy@example.com"), QStringLiteral("地址不对：中间不能有空格，只要 IP 或 用户@IP")},
        {QStringLiteral("deploy@exa\u3000mple.com"), QStringLiteral("地址不对：中间不能有空格，只要 IP 或 用户@IP")},
        {QStringLiteral("@example.com"), QStringLiteral("用户名不对：@ 前面的用户名是空的")},
        {QStringLiteral("u@v@example.com"), QStringLiteral("用户名不对：只能有一个 @")},
        {QStringLiteral("-u@example.com"), QStringLiteral("用户名不对：不能以 - 开头")},
        {QStringLiteral("ü@example.com"), QStringLiteral("用户名不对：只能是字母、数字、. _ -")},
        {QStringLiteral("[::1]x"), QStringLiteral("地址不对：] 后面只能跟 :端口")},
        {QStringLiteral("[::1"), QStringLiteral("地址不对：IPv6 地址要用 [ ] 包起来，如 [::1]:22")},
        {QStringLiteral("[::1]:"), QStringLiteral("端口不对：冒号后面要跟端口数字")},
        {h + QStringLiteral(":"), QStringLiteral("端口不对：冒号后面要跟端口数字")},
        {h + QStringLiteral(":abc"), QStringLiteral("端口不对：只能是数字，如 2222")},
        {h + QStringLiteral(":+22"), QStringLiteral("端口不对：只能是数字，如 2222")},
        {h + QStringLiteral(":99999999999999999999"), QStringLiteral("端口不对：只能是数字，如 2222")},
        {h + QStringLiteral(":0"), QStringLiteral("端口不对：要在 1～65535 之间")},
        {h + QStringLiteral(":65536"), QStringLiteral("端口不对：要在 1～65535 之间")},
        {QStringLiteral("deploy@"), QStringLiteral("地址不对：主机不能为空")},
        {QStringLiteral(":22"), QStringLiteral("地址不对：主机不能为空")},
        {QStringLiteral("-H:abc"), QStringLiteral("地址不对：不能以 - 开头")},
        {QStringLiteral("-oProxyCommand=x"), QStringLiteral("地址不对：不能以 - 开头")},
        {QStringLiteral("1.2.3"), QStringLiteral("地址不对：IPv4 要像 203.0.113.7 这样四段，每段 0～255")},
        {QStringLiteral("256.1.1.1"), QStringLiteral("地址不对：IPv4 要像 203.0.113.7 这样四段，每段 0～255")},
        {QStringLiteral("1.2.3.4.5"), QStringLiteral("地址不对：IPv4 要像 203.0.113.7 这样四段，每段 0～255")},
        {QStringLiteral(".example.com"), QStringLiteral("地址不对：点的位置不对")},
        {QStringLiteral("example.com."), QStringLiteral("地址不对：点的位置不对")},
        {QStringLiteral("example..com"), QStringLiteral("地址不对：点的位置不对")},
        {QStringLiteral("exa%mple.com"), QStringLiteral("地址不对：只能是 IP、域名或 ssh 别名（字母、数字、. - _）")},
        {QStringLiteral("exa\"mple"), QStringLiteral("地址不对：只能是 IP、域名或 ssh 别名（字母、数字、. - _）")},
        {QStringLiteral(" \n\t "), QStringLiteral("先粘上服务器地址")},
        {QStringLiteral("ssh://"), QStringLiteral("先粘上服务器地址")},
    };
    for (const Refused& c : cases) {
        const auto result = ServerAddress::parse(c.input);
        // Stops the test before error is dereferenced for an input that was wrongly accepted.
        ASSERT_FALSE(result.ok()) << c.input.toStdString();
        EXPECT_EQ(result.error->errorDescription(), c.description) << c.input.toStdString();
    }
    EXPECT_EQ(ServerAddress::parse(QStringLiteral("  ")).error->kind, Kind::empty);
}

// The length limits count user-perceived characters: a letter with a combining mark is one.
TEST(ServerAddressTest, LengthLimitsCountGraphemes)
{
    const QString label = repeated(QStringLiteral("a"), 63) + QLatin1Char('.'); // 64 characters
    // Three labels of 64 characters plus 61 more make 3 * 64 + 61 = 253, the longest host
    // accepted. Each label stays at 63 letters before its dot.
    const QString host253 = repeated(label, 3) + repeated(QStringLiteral("b"), 61);
    ASSERT_EQ(host253.size(), 253);
    // The validators return the error, so an empty result means that the text is accepted.
    EXPECT_FALSE(ServerAddress::validateHost(host253));
    EXPECT_EQ(ServerAddress::validateHost(host253 + QLatin1Char('c'))->detail, QStringLiteral("太长了"));

    EXPECT_FALSE(ServerAddress::validateUser(repeated(QStringLiteral("u"), 64)));
    EXPECT_EQ(ServerAddress::validateUser(repeated(QStringLiteral("u"), 65))->detail, QStringLiteral("太长了"));

    // 64 "é" written as e + U+0301: 128 scalars, 64 characters, so the length passes and the
    // scalar check refuses it; 65 of them are too long before anything else is looked at.
    const QString combined = QStringLiteral("e\u0301");
    EXPECT_EQ(ServerAddress::validateUser(repeated(combined, 64))->detail, QStringLiteral("只能是字母、数字、. _ -"));
    EXPECT_EQ(ServerAddress::validateUser(repeated(combined, 65))->detail, QStringLiteral("太长了"));

    // An IPv6-looking host of marks and letters is accepted up to 253 characters.
    const QString v6 = QStringLiteral("::") + repeated(combined, 251);
    // Two colons and 251 combined letters are 253 characters, although they take 2 + 2 * 251 = 504
    // UTF-16 units. One more letter makes 254 and is refused.
    EXPECT_TRUE(ServerAddress::isIPv6(v6));
    EXPECT_FALSE(ServerAddress::validateHost(v6));
    EXPECT_EQ(ServerAddress::validateHost(v6 + combined)->detail, QStringLiteral("太长了"));
}

TEST(ServerAddressTest, AddressKinds)
{
    // A part has one to three ASCII digits and a value up to 255. Leading zeros are allowed within
    // those three digits, so 010 passes and 0001 does not.
    EXPECT_TRUE(ServerAddress::isIPv4(QStringLiteral("0.0.0.0")));
    EXPECT_TRUE(ServerAddress::isIPv4(QStringLiteral("010.1.1.255")));
    EXPECT_FALSE(ServerAddress::isIPv4(QStringLiteral("1..1.1")));
    EXPECT_FALSE(ServerAddress::isIPv4(QStringLiteral("1.1.1.0001")));
    EXPECT_FALSE(ServerAddress::isIPv4(QStringLiteral("1.1.1.+1")));
    EXPECT_TRUE(ServerAddress::isIPv6(QStringLiteral("::ffff:192.0.2.1")));
    EXPECT_TRUE(ServerAddress::isIPv6(QStringLiteral("fe80::1%en0")));
    // One colon is not enough, since a:b could be a host and a port. Nothing is trimmed here, so a
    // trailing space or line feed makes the answer false.
    EXPECT_FALSE(ServerAddress::isIPv6(QStringLiteral("a:b")));
    EXPECT_FALSE(ServerAddress::isIPv6(QStringLiteral("::1 ")));
    EXPECT_FALSE(ServerAddress::isIPv6(QStringLiteral("::1\nHost x")));
}

TEST(ServerAddressTest, NormalizedForm)
{
    struct Case {
        const char* input;
        const char* normalized;
    };
    // Brackets are put around an IPv6 host even when the input had none, so that a port can follow
    // it unambiguously. Scheme and path are gone, and a missing port stays missing.
    const Case cases[] = {
        {"ssh://u@h.example:2222/x", "u@h.example:2222"},
        {"h.example", "h.example"},
        {"u@[::1]:22", "u@[::1]:22"},
        {"u@fe80::1", "u@[fe80::1]"},
        {"::1", "[::1]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ServerAddress::parse(QString::fromUtf8(c.input)).address->normalized(), QString::fromUtf8(c.normalized));
}
