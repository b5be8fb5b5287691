// What the update prompt shows in each phase.
#include "UI/Update/UpdatePromptModel.h"

#include <gtest/gtest.h>

namespace {

// Numbers the notes from 1, so the last text tells how many there are; notes(0) would be an empty
// list.
QStringList notes(int n)
{
    QStringList list;
    for (int i = 1; i <= n; ++i)
        list << QStringLiteral("第 %1 条").arg(i);
    return list;
}

TEST(UpdatePromptModel, EachPhaseShowsItsRows)
{
    struct Case {
        const char* name;
        UpdatePhase phase;
        QString title;
        bool showNotes;
        bool scroll;
        std::optional<QString> failure;
    };
    // Seven notes still stand without scrolling and eight turn it on, which pins the limit from
    // both sides. The title puts the version between two spaces, so an empty version leaves both
    // of them standing. Only the ready phase supplies that version: downloading carries 1.5.0 as
    // well, yet its title has the gap.
    const QList<Case> cases = {
        {"ready with notes", UpdatePhase::ready(QStringLiteral("1.5.0"), notes(2)), QStringLiteral("新版本 1.5.0 已下载好"),
         true, false, std::nullopt},
        {"ready with seven notes", UpdatePhase::ready(QStringLiteral("1.5.0"), notes(7)),
         QStringLiteral("新版本 1.5.0 已下载好"), true, false, std::nullopt},
        {"ready with eight notes", UpdatePhase::ready(QStringLiteral("1.5.0"), notes(8)),
         QStringLiteral("新版本 1.5.0 已下载好"), true, true, std::nullopt},
        {"ready without notes", UpdatePhase::ready(QStringLiteral("1.5.0"), {}), QStringLiteral("新版本 1.5.0 已下载好"),
         false, false, std::nullopt},
        {"ready without a version", UpdatePhase::ready(QString(), notes(1)), QStringLiteral("新版本  已下载好"), true, false,
         std::nullopt},
        {"failed", UpdatePhase::failed(QStringLiteral("没能开始更新：x")), QStringLiteral("新版本  已下载好"), false, false,
         QStringLiteral("没能开始更新：x")},
        {"idle", UpdatePhase::idle(), QStringLiteral("新版本  已下载好"), false, false, std::nullopt},
        {"checking", UpdatePhase::checking(), QStringLiteral("新版本  已下载好"), false, false, std::nullopt},
        {"downloading", UpdatePhase::downloading(QStringLiteral("1.5.0"), 0.5), QStringLiteral("新版本  已下载好"), false,
         false, std::nullopt},
        {"installing", UpdatePhase::installing(), QStringLiteral("新版本  已下载好"), false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        // The expectations below are shared by all cases, so without the trace a failure would not
        // tell which phase it came from.
        SCOPED_TRACE(c.name);
        const UpdatePromptModel model = UpdatePromptModel::forPhase(c.phase);
        EXPECT_EQ(model.title, c.title);
        EXPECT_EQ(model.showNotes, c.showNotes);
        EXPECT_EQ(model.notesScroll, c.scroll);
        // Where the notes row is hidden the model has to hand out an empty list, not merely clear
        // the flag.
        EXPECT_EQ(model.notes, c.showNotes ? c.phase.notes() : QStringList());
        // An absent failure is nullopt, which differs from a failure with an empty text.
        EXPECT_EQ(model.failure, c.failure);
        // From here on the texts do not depend on the phase, so each case expects the same ones,
        // even where no update is ready.
        EXPECT_EQ(model.windowTitle, QStringLiteral("Yendar 有新版本"));
        EXPECT_EQ(model.explanation, QStringLiteral("更新只要几秒：Yendar 自动退出、换好、重新打开，服务器和设置都保留。"
                                                    "已经过 SHA-256、版本号、代码签名三道校验。"));
        EXPECT_EQ(model.notesHeading, QStringLiteral("这次更新了"));
        EXPECT_EQ(model.laterLabel, QStringLiteral("稍后"));
        EXPECT_EQ(model.installLabel, QStringLiteral("立即更新"));
    }
}

// Notes are a list, not a set: two with the same text must remain two rows. Collecting them by
// text would leave one here.
TEST(UpdatePromptModel, EqualNotesStayApart)
{
    const UpdatePromptModel model =
        UpdatePromptModel::forPhase(UpdatePhase::ready(QStringLiteral("2"), {QStringLiteral("同"), QStringLiteral("同")}));
    EXPECT_EQ(model.notes.size(), 2);
}

} // namespace
