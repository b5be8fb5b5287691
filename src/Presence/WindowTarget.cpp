/*
 * Picks where a paste goes from the front window's class and title. resolve runs through its rules
 * from most to least specific and returns at the first that decides, so moving a block changes
 * which rule wins. It keeps no state and reads only its arguments; patternHits and characterCount
 * serve its title rules.
 */
#include "Presence/WindowTarget.h"

#include "Core/Blanks.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace WindowTarget {

namespace {

bool patternHits(const QString& pattern, const QString& title)
{
    const QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption);
    // The match is unanchored, so "loc" hits "localhost"; a pattern that does not compile, such as
    // "[", is looked for literally.
    if (expression.isValid())
        return expression.match(title).hasMatch();
    return title.contains(pattern, Qt::CaseInsensitive);
}

} // namespace

qsizetype characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // toNextBoundary gives -1 past the end, which stops the loop; "e" plus a combining accent
    // counts as one.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

PasteTarget resolve(const std::optional<QString>& windowClass, const QString& title, const QList<TargetServer>& servers,
                    const QStringList& localPatterns, const QStringList& terminalClasses,
                    const std::optional<QUuid>& defaultServerID)
{
    if (!windowClass || !terminalClasses.contains(*windowClass, Qt::CaseSensitive))
        return PasteTarget::notTerminal();

    const TargetServer* best = nullptr;
    qsizetype bestScore = 0;
    for (const TargetServer& server : servers) {
        qsizetype score = 0;
        for (const QString& keyword : server.keywords) {
            const QString trimmed = Blanks::trim(keyword);
            // Blanks are trimmed for matching but still count in the score: " db " matches as "db"
            // and scores 4, ahead of "web" with 3. A blank keyword would otherwise match every
            // title.
            if (!trimmed.isEmpty() && title.contains(trimmed, Qt::CaseInsensitive))
                score = std::max(score, characterCount(keyword));
        }
        if (score > bestScore) {
            best = &server;
            bestScore = score;
        }
    }
    if (best != nullptr)
        return PasteTarget::toServer(best->id);

    for (const QString& pattern : localPatterns) {
        // An empty pattern would match every title and send every paste that gets this far to the
        // local path.
        if (!pattern.isEmpty() && patternHits(pattern, title))
            return PasteTarget::local();
    }

    const TargetServer* ready = nullptr;
    int readyCount = 0;
    for (const TargetServer& server : servers) {
        // ready holds the last enabled server seen, so it means something only when the count is
        // exactly one.
        if (server.enabled) {
            ready = &server;
            ++readyCount;
        }
    }
    if (readyCount == 1)
        return PasteTarget::toServer(ready->id);

    // A default id that is no longer listed falls through to the first server.
    if (defaultServerID) {
        for (const TargetServer& server : servers) {
            if (server.id == *defaultServerID)
                return PasteTarget::toServer(server.id);
        }
    }
    if (!servers.isEmpty())
        return PasteTarget::toServer(servers.first().id);
    return PasteTarget::noServer();
}

} // namespace WindowTarget
