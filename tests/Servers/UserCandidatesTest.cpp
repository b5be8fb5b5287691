/*
 * Checks how login names are ordered for trying: a non-blank explicit name stands alone, otherwise
 * the configured name leads, the defaults follow and the local name comes last, without repeats.
 */
#include "Servers/UserCandidates.h"

#include <gtest/gtest.h>

TEST(UserCandidatesTest, Order)
{
    struct Case {
        const char* name;
        std::optional<QString> explicitUser;
        std::optional<QString> configUser;
        QString localUser;
        QStringList expected;
    };
    const QStringList d = UserCandidates::defaults();
    const auto s = [](const char* t) { return QString::fromUtf8(t); };
    // An empty local name adds no entry, and "Root" leaves the default "root" in place, giving ten
    // names.
    const Case cases[] = {
        {"nothing known", {}, {}, s("me"), d + QStringList{s("me")}},
        {"explicit alone, trimmed", s("  deploy\t"), s("x"), s("me"), {s("deploy")}},
        {"blank explicit counts as none", s("   "), {}, s("me"), d + QStringList{s("me")}},
        {"config root moves to the front", {}, s("root"),
         s("me"),
         {s("root"), s("ubuntu"), s("ec2-user"), s("admin"), s("debian"), s("centos"), s("rocky"), s("opc"),
          s("azureuser"), s("me")}},
        {"local name already a default", {}, s("deploy"), s("ubuntu"), QStringList{s("deploy")} + d},
        {"case matters", {}, s("Root"), s(""), QStringList{s("Root")} + d},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UserCandidates::ordered(c.explicitUser, c.configUser, c.localUser, d), c.expected) << c.name;
    // Expected lists built from d would shift along with it, so its head and length are pinned
    // separately.
    EXPECT_EQ(d.first(), s("ubuntu"));
    EXPECT_EQ(d.size(), 9);
}
