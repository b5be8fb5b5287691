/*
 * Turns the raw results of ssh probe children into one answer for the user. classify reads one
 * child's output into a ProbeOutcome, decide weighs the outcomes so far in candidate order and
 * says whether to go on waiting, and summarize words the failure from the finished outcomes. Each
 * result depends on the arguments alone, so nothing has to be set up or called beforehand.
 */
#include "Servers/ProbeDecision.h"

#include "Transfer/ScriptOutput.h"

#include <QStringView>

namespace ProbeDecision {
namespace {

bool containsAny(const QString& text, std::initializer_list<const char16_t*> needles)
{
    for (const char16_t* needle : needles) {
        if (text.contains(QStringView(needle)))
            return true;
    }
    return false;
}

QString firstNonEmptyLine(const QString& text)
{
    const QStringList lines = ScriptOutput::lines(text);
    return lines.isEmpty() ? QString() : lines.first();
}

QString first120(const QString& text)
{
    // Cut at a character boundary, never inside a surrogate pair.
    qsizetype units = 0;
    int characters = 0;
    // A surrogate pair counts as one character but two units, so 120 emoji are cut at unit 240. An
    // unpaired high surrogate at the very end counts as one unit, which keeps units within the
    // text.
    while (units < text.size() && characters < 120) {
        units += (text.at(units).isHighSurrogate() && units + 1 < text.size()) ? 2 : 1;
        ++characters;
    }
    return text.left(units);
}

} // namespace

std::optional<QString> acceptableHostName(const QString& line)
{
    // Working on code points lets isPrint judge a character beyond 16 bits whole, not as two
    // surrogates, and makes 253 a limit in characters.
    const QList<uint> codePoints = line.toUcs4();
    if (codePoints.isEmpty() || codePoints.size() > 253)
        return std::nullopt;
    for (uint cp : codePoints) {
        if (!QChar::isPrint(char32_t(cp)))
            return std::nullopt;
    }
    return line;
}

ProbeOutcome classify(int status, const QString& stdoutText, const QString& stderrText, bool timedOut,
                      const QString& marker)
{
    // The marker proves the login and the command ran; the exit status may come from a later
    // command (`hostname` missing), so it is not read here.
    const QStringList lines = ScriptOutput::lines(stdoutText);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Lines before the marker, such as a login greeting, are skipped; the marker has to fill
        // its line apart from outer blanks.
        if (lines.at(i).trimmed() != marker)
            continue;
        for (qsizetype j = i + 1; j < lines.size(); ++j) {
            const QString next = lines.at(j).trimmed();
            // A host name that fails the check still yields success, only without a name.
            if (!next.isEmpty())
                return ProbeOutcome::success(acceptableHostName(next));
        }
        return ProbeOutcome::success(std::nullopt);
    }

    // Tested after the marker scan, so a child that printed the marker and then hung still counts
    // as logged in.
    if (timedOut)
        return ProbeOutcome::network(QStringLiteral("连接超时"));

    // The needles are lower case, so the text is lowered once. The order of the tests decides when
    // several match: a changed host key followed by "permission denied" reads as a host key
    // problem.
    const QString err = stderrText.toLower();
    if (containsAny(err, {u"host key verification failed", u"remote host identification has changed"})
        || (err.contains(u"host key for") && err.contains(u"has changed")))
        return ProbeOutcome::hostKey(QStringLiteral("主机密钥变了或校验失败"));
    if (containsAny(err, {u"permission denied", u"too many authentication failures",
                          u"no supported authentication methods"}))
        return ProbeOutcome::authDenied();
    if (err.contains(u"timed out"))
        return ProbeOutcome::network(QStringLiteral("连接超时"));
    if (err.contains(u"connection refused"))
        return ProbeOutcome::network(QStringLiteral("端口拒绝连接（sshd 没开或端口不对）"));
    if (containsAny(err, {u"no route to host", u"network is unreachable"}))
        return ProbeOutcome::network(QStringLiteral("网络不通"));
    if (containsAny(err, {u"could not resolve hostname", u"nodename nor servname", u"name or service not known"}))
        return ProbeOutcome::network(QStringLiteral("找不到这个主机名"));
    if (containsAny(err, {u"connection reset", u"connection closed by"}))
        return ProbeOutcome::other(QStringLiteral("连接被服务器断开"));

    if (status == 0)
        return ProbeOutcome::other(QStringLiteral("服务器没有按预期回应"));
    // Taken from stderrText, not err, so the user sees the original letter case.
    const QString line = firstNonEmptyLine(stderrText);
    if (!line.isEmpty())
        return ProbeOutcome::other(first120(line));
    return ProbeOutcome::other(first120(QStringLiteral("退出码 %1").arg(status)));
}

Decision decide(const std::vector<std::optional<ProbeOutcome>>& outcomes)
{
    if (outcomes.empty())
        return Decision::allFailed();
    // This pass covers the whole list first, so one network or host key outcome ends the probe
    // even while other candidates are running.
    for (const auto& outcome : outcomes) {
        if (outcome && (outcome->kind == ProbeOutcome::Kind::network || outcome->kind == ProbeOutcome::Kind::hostKey))
            return Decision::allFailed();
    }
    // Candidate order beats finishing order: refused, running, success stays pending, and becomes
    // success(2) only once the second is refused too.
    for (size_t i = 0; i < outcomes.size(); ++i) {
        if (!outcomes[i])
            return Decision::pending();
        if (outcomes[i]->kind == ProbeOutcome::Kind::success)
            return Decision::success(static_cast<int>(i));
    }
    return Decision::allFailed();
}

FailureSummary summarize(const std::vector<ProbeOutcome>& outcomes, const QStringList& triedUsers)
{
    // The returned pointer refers into outcomes and is used only within this call.
    auto first = [&](ProbeOutcome::Kind kind) -> const ProbeOutcome* {
        for (const ProbeOutcome& o : outcomes) {
            if (o.kind == kind)
                return &o;
        }
        return nullptr;
    };
    if (const ProbeOutcome* o = first(ProbeOutcome::Kind::hostKey))
        return {QStringLiteral("服务器指纹有问题：") + o->message, false};
    if (first(ProbeOutcome::Kind::authDenied)) {
        if (triedUsers.size() == 1)
            return {QStringLiteral("用 %1 登录被拒绝（钥匙不对）").arg(triedUsers.first()), true};
        return {QStringLiteral("试了 ") + triedUsers.join(QStringLiteral("、"))
                    + QStringLiteral(" 都登录不上（再多试会被服务器当成攻击封掉），填一下你平时用的"),
                true};
    }
    if (const ProbeOutcome* o = first(ProbeOutcome::Kind::network))
        return {QStringLiteral("连不上服务器：") + o->message, false};
    // The empty check must come before front(), which is undefined on an empty vector.
    return {QStringLiteral("连接失败：") + (outcomes.empty() ? QStringLiteral("没有结果") : outcomes.front().brief()),
            false};
}

} // namespace ProbeDecision
