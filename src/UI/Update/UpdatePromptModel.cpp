/*
 * Maps an update phase to the prompt's texts and flags as a plain value, with no widget involved.
 */
#include "UI/Update/UpdatePromptModel.h"

UpdatePromptModel UpdatePromptModel::forPhase(const UpdatePhase& phase)
{
    UpdatePromptModel model;
    const bool ready = phase.is(UpdatePhase::Kind::ready);
    model.windowTitle = QStringLiteral("Yendar 有新版本");
    model.title = QStringLiteral("新版本 ") + (ready ? phase.version() : QString()) + QStringLiteral(" 已下载好");
    model.explanation = QStringLiteral("更新只要几秒：Yendar 自动退出、换好、重新打开，服务器和设置都保留。"
                                       "已经过 SHA-256、版本号、代码签名三道校验。");
    model.notesHeading = QStringLiteral("这次更新了");
    // A ready build without notes keeps showNotes false and the list empty, so no box with a bare
    // heading appears.
    if (ready && !phase.notes().isEmpty()) {
        model.showNotes = true;
        model.notes = phase.notes();
        model.notesScroll = model.notes.size() >= scrollingNotes;
    }
    if (phase.is(UpdatePhase::Kind::failed))
        model.failure = phase.message();
    model.laterLabel = QStringLiteral("稍后");
    model.installLabel = QStringLiteral("立即更新");
    return model;
}
