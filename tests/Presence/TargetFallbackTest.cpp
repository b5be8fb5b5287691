/*
 * Checks how TargetFallback settles on a paste target when the window title may be missing, and
 * how ssh sessions are matched to listed servers. The first test starts each case from common
 * facts, changes the fields the case is about, and compares both the step and the target that
 * choose returns. The second passes session hosts to serversOf and its result to onlyOne. Both
 * walk a table with non-fatal checks that print the case's label, so one failing case does not
 * hide the next.
 */
#include "Presence/TargetFallback.h"

#include <gtest/gtest.h>

namespace {

using TargetFallback::Choice;
using TargetFallback::Facts;
using TargetFallback::Step;

const QUuid alpha = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-00000000000a}"));
const QUuid beta = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-00000000000b}"));
// Not in any server list here, so a fact that names it has to be passed over.
const QUuid gone = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-00000000000f}"));
const QStringList terminals{QStringLiteral("konsole"), QStringLiteral("foot")};

// Leaves the title and the other evidence unset, so a case that adds no title runs the
// unknown-title steps. A windowClass of nullopt means the application is not known, which differs
// from a known class missing from the terminals.
Facts facts(std::optional<QString> windowClass, QList<TargetServer> servers)
{
    Facts facts;
    facts.windowClass = std::move(windowClass);
    facts.servers = std::move(servers);
    facts.terminalClasses = terminals;
    // Matches "me@laptop: ~", because the colon after "laptop" ends the word.
    facts.localPatterns = {QStringLiteral("@laptop\\b")};
    return facts;
}

Choice server(Step step, const QUuid& id)
{
    return {step, PasteTarget::toServer(id)};
}

TEST(TargetFallbackTest, DegradesInItsFixedOrderWhenTheTitleIsUnknown)
{
    const TargetServer alphaReady{alpha, true, {QStringLiteral("srv-alpha")}};
    const TargetServer betaReady{beta, true, {QStringLiteral("srv-beta")}};
    // Same id and keyword as betaReady; only the flag differs. Next to alphaReady it leaves one
    // ready server, so that case ends at onlyReady.
    const TargetServer betaOff{beta, false, {QStringLiteral("srv-beta")}};
    // Both are ready, so the onlyReady step cannot decide and the later steps get their turn.
    const QList<TargetServer> two{alphaReady, betaReady};

    struct Case {
        const char* what;
        Facts facts;
        Choice expected;
    };
    // Takes the facts by value, so a change touches only this case's copy.
    auto with = [](Facts f, auto change) {
        change(f);
        return f;
    };
    // Several cases carry evidence for a later step to prove the order: firefox is refused
    // although a last pasted server is set. Sessions are reduced to distinct listed servers before
    // they are counted, so {beta, beta} and {gone, alpha} each name one server.
    const Case cases[] = {
        {"a known title goes by today's rules (keyword)",
         with(facts(QStringLiteral("konsole"), two), [](Facts& f) { f.title = QStringLiteral("ops@srv-beta: ~"); }),
         {Step::title, PasteTarget::toServer(beta)}},
        {"a known title goes by today's rules (local pattern)",
         with(facts(QStringLiteral("konsole"), two), [](Facts& f) { f.title = QStringLiteral("me@laptop: ~"); }),
         {Step::title, PasteTarget::local()}},
        {"a known title of no terminal refuses",
         with(facts(QStringLiteral("firefox"), two), [](Facts& f) { f.title = QStringLiteral("srv-beta"); }),
         {Step::title, PasteTarget::notTerminal()}},
        {"the terminal's own ssh child wins",
         with(facts(QStringLiteral("konsole"), two), [](Facts& f) {
             // The other two facts name alpha, so beta can only come from the process.
             f.processServer = beta;
             f.sessionServers = {alpha};
             f.lastPastedServer = alpha;
         }),
         server(Step::processTree, beta)},
        {"a process server no longer listed is passed over",
         with(facts(QStringLiteral("konsole"), {alphaReady}), [](Facts& f) { f.processServer = gone; }),
         server(Step::onlyReady, alpha)},
        {"a known application that is no terminal refuses",
         with(facts(QStringLiteral("firefox"), two), [](Facts& f) { f.lastPastedServer = alpha; }),
         {Step::notTerminal, PasteTarget::notTerminal()}},
        {"an unknown application is not refused", facts(std::nullopt, {alphaReady}), server(Step::onlyReady, alpha)},
        {"no server at all: the local path", facts(QStringLiteral("foot"), {}), {Step::noServer, PasteTarget::noServer()}},
        {"the only ready server", facts(QStringLiteral("foot"), {alphaReady, betaOff}), server(Step::onlyReady, alpha)},
        {"the one server the local ssh sessions go to",
         with(facts(QStringLiteral("foot"), two), [](Facts& f) { f.sessionServers = {beta, beta}; }),
         server(Step::onlySession, beta)},
        {"sessions to unlisted hosts do not count",
         with(facts(QStringLiteral("foot"), two), [](Facts& f) { f.sessionServers = {gone, alpha}; }),
         server(Step::onlySession, alpha)},
        {"sessions to two servers decide nothing: the last pasted",
         with(facts(QStringLiteral("foot"), two), [](Facts& f) {
             f.sessionServers = {alpha, beta};
             // Beta is second in the list, so this result cannot come from simply taking the first
             // server.
             f.lastPastedServer = beta;
         }),
         server(Step::lastPasted, beta)},
        {"a last pasted server that was removed is passed over",
         with(facts(QStringLiteral("foot"), two), [](Facts& f) { f.lastPastedServer = gone; }),
         {Step::askUser, std::nullopt}},
        {"nothing left: ask", facts(std::nullopt, two), {Step::askUser, std::nullopt}},
        {"the default server does not stand in for an unknown title",
         with(facts(QStringLiteral("foot"), two), [](Facts& f) { f.defaultServerID = alpha; }),
         {Step::askUser, std::nullopt}},
    };
    for (const Case& c : cases) {
        const Choice choice = TargetFallback::choose(c.facts);
        // The step is compared too, because different steps can lead to the same server: alpha is
        // reached by onlyReady in one case and by onlySession in another.
        EXPECT_EQ(choice.step, c.expected.step) << c.what;
        EXPECT_EQ(choice.target, c.expected.target) << c.what;
    }
}

} // namespace

namespace {

TEST(TargetFallbackTest, SessionsGoToTheServerOfTheirHostOrKeyword)
{
    // Beta is disabled and has alpha's host as a keyword. A session to "alpha.example" therefore
    // fits both entries, and list order gives it to alpha.
    const QList<TargetServer> servers{
        {alpha, true, {QStringLiteral("prod")}, QStringLiteral("alpha.example")},
        {beta, false, {QStringLiteral("alpha.example"), QStringLiteral("srv-beta")}, QStringLiteral("10.0.0.2")},
    };
    const auto to = [](const char* host) { return SSHSession{std::nullopt, QString::fromUtf8(host), std::nullopt}; };
    struct Case {
        const char* what;
        QList<SSHSession> sessions;
        QList<QUuid> servers;
        // Empty both for no server and for two different ones.
        std::optional<QUuid> only;
    };
    // Unmatched sessions add nothing and repeats stay: prod, gamma and alpha.example give {alpha,
    // alpha}, which onlyOne still counts as one server.
    const Case cases[] = {
        {"by host, in any case", {to("ALPHA.example")}, {alpha}, alpha},
        {"by keyword, a disabled server too", {to("srv-beta")}, {beta}, beta},
        {"by address", {to("10.0.0.2")}, {beta}, beta},
        {"the first server that matches", {to("alpha.example")}, {alpha}, alpha},
        {"an alias the keywords do not name", {to("gamma")}, {}, std::nullopt},
        {"one entry a session", {to("prod"), to("gamma"), to("alpha.example")}, {alpha, alpha}, alpha},
        {"two servers: no one server", {to("prod"), to("srv-beta")}, {alpha, beta}, std::nullopt},
        {"none", {}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        const QList<QUuid> found = TargetFallback::serversOf(c.sessions, servers);
        EXPECT_EQ(found, c.servers) << c.what;
        EXPECT_EQ(TargetFallback::onlyOne(found), c.only) << c.what;
    }
}

} // namespace
