// The update prompt in its phases.
#include "GalleryScene.h"
#include "UI/Update/UpdatePromptView.h"

namespace Gallery {
namespace {

// The view is given a model derived from the phase, not the phase itself. It has no parent, so the
// returned pointer is its only owner.
std::unique_ptr<QWidget> prompt(const UpdatePhase& phase)
{
    auto view = std::make_unique<UpdatePromptView>();
    view->setModel(UpdatePromptModel::forPhase(phase));
    return view;
}

// Returns the first n notes, so pictures with different counts begin with the same lines. mid()
// stops at the end of the list: 9 gives all of them, a larger n gives no more, and a longer scene
// needs more strings here.
QStringList notes(int n)
{
    const QStringList all = {
        QStringLiteral("截图上传更快：同一台服务器只建一次连接"),
        QStringLiteral("修好：服务器名字很长时，卡片上的按钮被挤出窗口"),
        QStringLiteral("粘贴路径时会等上传完成，最多 8 秒"),
        QStringLiteral("新增：反馈窗口可以直接粘贴截图"),
        QStringLiteral("设置里的远程目录会检查是否安全"),
        QStringLiteral("日志里不再出现服务器地址的查询参数"),
        QStringLiteral("Linux 6.x 上的全局快捷键在 NumLock 打开时也有效"),
        QStringLiteral("托盘图标上的数字在深色主题下更清楚"),
        QStringLiteral("修好：一天超过 999 张时编号显示不全"),
    };
    return all.mid(0, n);
}

} // namespace

QList<GalleryScene> updatePromptScenes()
{
    // The ready phase comes up with 3, 7, 9 and no notes because the notes decide how much room
    // the prompt needs. No scene here has a settle function.
    return {
        {QStringLiteral("update-prompt-ready"),
         [] { return prompt(UpdatePhase::ready(QStringLiteral("1.5.0"), notes(3))); }},
        {QStringLiteral("update-prompt-ready-seven-notes"),
         [] { return prompt(UpdatePhase::ready(QStringLiteral("1.5.0"), notes(7))); }},
        {QStringLiteral("update-prompt-ready-scrolling-notes"),
         [] { return prompt(UpdatePhase::ready(QStringLiteral("1.5.0"), notes(9))); }},
        {QStringLiteral("update-prompt-ready-no-notes"),
         [] { return prompt(UpdatePhase::ready(QStringLiteral("1.5.0"), {})); }},
        {QStringLiteral("update-prompt-downloading"),
         [] { return prompt(UpdatePhase::downloading(QStringLiteral("1.5.0"), 0.4)); }},
        {QStringLiteral("update-prompt-installing"), [] { return prompt(UpdatePhase::installing()); }},
        {QStringLiteral("update-prompt-failed"),
         [] {
             // The reason is passed as a finished sentence, with the folder's path already in it.
             return prompt(UpdatePhase::failed(
                 QStringLiteral("没能开始更新：安装目录不能写入（/opt/Yendar），请把 Yendar 放到自己的目录里再试")));
         }},
    };
}

} // namespace Gallery
