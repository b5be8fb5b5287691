// What the shots tab shows, from tables: the path a card shows and copies, its status row, the
// badge and the selection (by file name, also when yesterday's shot has the same number), and
// the empty state.
#include "UI/Shots/ShotsTabModel.h"

#include "Storage/Json.h"

#include "fixtures/QtPrinters.h"

#include <gtest/gtest.h>

using namespace ShotsTabModel;
using Status = ServerRegistry::Status;

namespace {

// Sets just the fields the tab model's answers depend on. The id is left as Server creates it, and
// the tests need it to differ between servers, because defaults, upload records and status are all
// looked up by id.
Server server(const QString& name, bool enabled, bool key, std::optional<QString> dir = std::nullopt)
{
    Server s;
    s.name = name;
    s.host = name.toLower() + QStringLiteral(".example");
    s.enabled = enabled;
    s.setup.keyInstalled = key;
    // Left empty when the caller gives no directory, which stands for a server whose remote
    // directory is not known yet.
    s.setup.remoteDirAbsolute = std::move(dir);
    return s;
}

// Number and file name are separate arguments, so two shots can share a number. Folder and
// timestamp are the same for each shot built here, even when the name carries another date, so
// such shots differ by name alone.
Shot shot(int n, const QString& name)
{
    Shot s;
    s.n = n;
    s.name = name;
    s.localPath = QStringLiteral("/home/u/.local/share/Yendar/shots/2025-03-02/") + name;
    // Hour, minute and second are single digits, so the expected "09:05:07" also checks the zero
    // padding.
    s.ts = QDateTime(QDate(2025, 3, 2), QTime(9, 5, 7));
    s.w = 1280;
    s.h = 720;
    return s;
}

Upload upload(Upload::State state, std::optional<QString> error = std::nullopt)
{
    Upload u;
    u.state = state;
    u.error = std::move(error);
    return u;
}

} // namespace

TEST(ShotsTabModelPath, TheDefaultServerWhenReadyElseTheFirstReadyElseTheLocalPath)
{
    const Server a = server("A", true, true, QStringLiteral("/home/a/yendar"));
    const Server b = server("B", true, true, QStringLiteral("/srv/b"));
    // A copy keeps the id of a, so a default of a.id still finds this server in the list and has
    // to pass over it because it is switched off.
    Server aOff = a;
    aOff.enabled = false;
    const Server noKey = server("K", true, false, QStringLiteral("/k"));
    // Enabled and with its key, but without a directory. Placed before b it still decides the
    // result: the path falls back to the local one instead of moving on to b.
    const Server unknownDir = server("U", true, true);
    const Shot s = shot(3, QStringLiteral("20250302-090507-3.png"));
    struct Case {
        const char* what;
        QList<Server> servers;
        std::optional<QUuid> defaultID;
        QString path;
    };
    // The expected remote path is the chosen server's directory, then "/shots/", then the file
    // name. With {aOff, b} and a.id as default, the default is not ready, so b is taken and
    // "/srv/b" gives "/srv/b/shots/20250302-090507-3.png". An id that matches no server behaves
    // like no default at all.
    const Case cases[] = {
        {"no servers", {}, std::nullopt, s.localPath},
        {"first ready", {a, b}, std::nullopt, QStringLiteral("/home/a/yendar/shots/20250302-090507-3.png")},
        {"default server", {a, b}, b.id, QStringLiteral("/srv/b/shots/20250302-090507-3.png")},
        {"default disabled: the next ready one", {aOff, b}, a.id, QStringLiteral("/srv/b/shots/20250302-090507-3.png")},
        {"no key, none enabled with one", {noKey, aOff}, std::nullopt, s.localPath},
        {"directory not known yet", {unknownDir, b}, std::nullopt, s.localPath},
        {"unknown default id", {a, b}, QUuid::createUuid(), QStringLiteral("/home/a/yendar/shots/20250302-090507-3.png")},
    };
    for (const Case& c : cases) {
        // Fresh settings for each row, so no default id carries over from the row before.
        Settings settings;
        settings.defaultServerID = c.defaultID;
        EXPECT_EQ(displayPath(s, c.servers, settings), c.path) << c.what;
    }
}

TEST(ShotsTabModelStatus, OneEntryPerServerWithTheKeyWhateverItsSwitch)
{
    const Server pending = server("P", true, true);
    const Server uploading = server("U", true, true);
    const Server done = server("D", true, true);
    const Server failed = server("F", true, true);
    const Server skipped = server("S", true, true);
    // This server and the next get no upload record. Without a record the switch decides the sign:
    // "－" when enabled, "关" when disabled.
    const Server noneOn = server("N", true, true);
    const Server noneOff = server("O", false, true);
    const Server keyless = server("K", true, false);
    Shot s = shot(1, QStringLiteral("20250302-090507-1.png"));
    // Records are keyed by the text form of the server id. Both sides must spell it the same way,
    // so the key comes from Json::uuidText and not from QUuid's own formatting.
    s.uploads.insert(Json::uuidText(pending.id), upload(Upload::State::pending));
    s.uploads.insert(Json::uuidText(uploading.id), upload(Upload::State::uploading));
    s.uploads.insert(Json::uuidText(done.id), upload(Upload::State::done));
    // The one record with an error text. That text takes the place of the server name in the third
    // field of the expected entry.
    s.uploads.insert(Json::uuidText(failed.id), upload(Upload::State::failed, QStringLiteral("磁盘满了")));
    s.uploads.insert(Json::uuidText(skipped.id), upload(Upload::State::skipped));
    s.uploads.insert(Json::uuidText(keyless.id), upload(Upload::State::done)); // an old record

    // Seven entries for eight servers: the keyless one is left out although it has a finished
    // upload. Entries follow the order of the server list, not the order in which records were
    // inserted.
    const QList<ServerEntry> expected = {
        {QStringLiteral("P ⏳"), Tone::orange, QStringLiteral("P")},
        {QStringLiteral("U ⏳"), Tone::orange, QStringLiteral("U")},
        {QStringLiteral("D ✅"), Tone::green, QStringLiteral("D")},
        {QStringLiteral("F ❌"), Tone::red, QStringLiteral("磁盘满了")},
        {QStringLiteral("S 关"), Tone::secondary, QStringLiteral("S")},
        {QStringLiteral("N －"), Tone::secondary, QStringLiteral("N")},
        {QStringLiteral("O 关"), Tone::secondary, QStringLiteral("O")},
    };
    const QList<Server> servers = {pending, uploading, done, failed, skipped, noneOn, noneOff, keyless};
    const QList<ServerEntry> entries = serverEntries(s, servers);
    // Stops the test on a wrong count, since the loop below indexes entries by the size of
    // expected.
    ASSERT_EQ(entries.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_EQ(entries[i], expected[i]) << entries[i].text.toStdString();
}

TEST(ShotsTabModelStatus, TimeSizeAndTheCountsOnlyWhenAboveZero)
{
    Shot s = shot(2, QStringLiteral("20250302-090507-2.png"));
    // The last two arguments are the selected name and the newest name. With neither set and no
    // servers, just the shot's own fields matter here.
    Card c = card(s, {}, Settings(), std::nullopt, std::nullopt);
    EXPECT_EQ(c.numberText, QStringLiteral("截图2: "));
    EXPECT_EQ(c.time, QStringLiteral("09:05:07"));
    EXPECT_EQ(c.size, QStringLiteral("1280×720"));
    // A count of zero gives no text at all rather than a text saying 0, so a card has nothing to
    // show for it.
    EXPECT_FALSE(c.pasted);
    EXPECT_FALSE(c.updated);
    s.pasted = 2;
    s.updated = 1;
    // The card has to be built again, because c holds the texts made before the counts changed.
    c = card(s, {}, Settings(), std::nullopt, std::nullopt);
    EXPECT_EQ(c.pasted, QStringLiteral("📝 粘过 2 次"));
    EXPECT_EQ(c.updated, QStringLiteral("🔁 更新 1 次"));
}

TEST(ShotsTabModelSelection, TheBadgeAndTheOutlineGoOnOneCardEach)
{
    // Yesterday's shot 1 and today's shot 1 and 2: the list is oldest first.
    const QList<Shot> shots = {shot(1, QStringLiteral("20250301-230000-1.png")),
                               shot(1, QStringLiteral("20250302-080000-1.png")),
                               shot(2, QStringLiteral("20250302-090000-2.png"))};
    // The newest shot is the last of the list. Its name is passed to each card below, as a card
    // cannot tell by itself whether it is the newest.
    const std::optional<QString> latest = latestName(shots);
    ASSERT_EQ(latest, shots[2].name);
    // The display order is the reverse of the stored one: newest first.
    EXPECT_EQ(displayOrder(shots).first().name, shots[2].name);

    // Clicks on cards, each toggling the selection by the card's file name.
    struct Step {
        const char* what;
        int clicked; // index into the list, -1: no click
        QList<Badge> badges; // per shot of the list
    };
    // The rows build on each other, because the selection carries over from step to step. Clicking
    // index 1 twice first moves the selection there from index 0, then clears it. Adding or moving
    // a row changes what the later ones must expect.
    const Step steps[] = {
        {"nothing selected: the newest is marked", -1, {Badge::none, Badge::none, Badge::latest}},
        {"A: yesterday's 1", 0, {Badge::selected, Badge::none, Badge::latest}},
        {"B: today's 1, yesterday's 1 no longer selected", 1, {Badge::none, Badge::selected, Badge::latest}},
        {"B again: nothing selected", 1, {Badge::none, Badge::none, Badge::latest}},
        {"the newest selected shows only the selection", 2, {Badge::none, Badge::none, Badge::selected}},
        {"the newest again: 最新 is back", 2, {Badge::none, Badge::none, Badge::latest}},
    };
    std::optional<QString> selected;
    for (const Step& step : steps) {
        // Gives the clicked name, or nothing when that name was already selected. The result
        // replaces the old selection, so two cards can't be selected together.
        if (step.clicked >= 0)
            selected = toggled(selected, shots[step.clicked].name);
        // Counted over the whole list: the first two shots both have number 1, so a comparison by
        // number would outline two cards at once.
        int outlined = 0;
        for (qsizetype i = 0; i < shots.size(); ++i) {
            const Card c = card(shots[i], {}, Settings(), selected, latest);
            EXPECT_EQ(c.badge, step.badges[i]) << step.what << " shot " << i;
            outlined += c.selected ? 1 : 0;
            EXPECT_EQ(c.selectLabel, c.selected ? QStringLiteral("✔ 取消选中") : QStringLiteral("✔ 下次粘这张"));
            EXPECT_EQ(c.imageToolTip,
                      c.selected ? QStringLiteral("点击：取消选中") : QStringLiteral("点击：下次 Alt+Super+3 粘这张"));
        }
        // The optional is tested for holding a name, so one outline is expected with a selection
        // and none without.
        EXPECT_EQ(outlined, selected ? 1 : 0) << step.what;
    }
    EXPECT_EQ(badgeText(Badge::selected), QStringLiteral("✔ 下次粘这张"));
    EXPECT_EQ(badgeText(Badge::latest), QStringLiteral("最新"));
    EXPECT_EQ(badgeText(Badge::none), QString());
}

TEST(ShotsTabModelEmpty, TheHotkeyLineOnlyWithAConnectedReadyServer)
{
    const Server ready = server("A", true, true);
    const Server off = server("B", false, true);
    const Server keyless = server("C", true, false);
    const Status connected = Status::connected(QStringLiteral("u"), QStringLiteral("h"));
    // All three are reported as connected, so the count of 1 shows that a server must also be
    // enabled and have its key.
    QHash<QUuid, Status> status{{ready.id, connected}, {off.id, connected}, {keyless.id, connected}};
    EXPECT_EQ(connectedCount({ready, off, keyless}, status), 1);
    // A server without a status entry counts as not connected, and in the next line a status
    // without a listed server adds nothing.
    EXPECT_EQ(connectedCount({ready}, {}), 0);
    EXPECT_EQ(connectedCount({}, status), 0);

    Settings settings;
    struct Case {
        int connected;
        QString hotkey;
        std::optional<QString> line;
    };
    // The stored symbols are turned into key names: "⌃⇧P" becomes "Ctrl+Shift+P". A text that
    // can't be read as a hotkey falls back to Alt+Super+3. With 0 connected servers there is no
    // line, whatever the hotkey.
    const Case cases[] = {
        {0, QStringLiteral("⌥⌘3"), std::nullopt},
        {1, QStringLiteral("⌥⌘3"), QStringLiteral("已连着 1 台服务器，截完到终端里按 Alt+Super+3 粘路径")},
        {1, QStringLiteral("nonsense"), QStringLiteral("已连着 1 台服务器，截完到终端里按 Alt+Super+3 粘路径")},
        {12, QStringLiteral("⌃⇧P"), QStringLiteral("已连着 12 台服务器，截完到终端里按 Ctrl+Shift+P 粘路径")},
    };
    for (const Case& c : cases) {
        // The same settings object serves each row, and this is the one field that changes.
        settings.hotkeyPaste = c.hotkey;
        const EmptyState state = emptyState(c.connected, settings);
        EXPECT_EQ(state.title, QStringLiteral("还没有截图"));
        EXPECT_EQ(state.hint, QStringLiteral("截图 → Ctrl+C 后会自动出现在这里，右上角也会闪一下"));
        EXPECT_EQ(state.connectedLine, c.line) << c.connected;
    }
}
