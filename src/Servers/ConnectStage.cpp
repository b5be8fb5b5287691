/*
 * Gives each connect stage its Chinese display text and turns such a text back into its stage by
 * comparing against stageText(), so each wording is written only once.
 */
#include "Servers/ConnectStage.h"

namespace ConnectFlow {

QString stageText(Stage stage)
{
    switch (stage) {
    case Stage::probing:
        return QStringLiteral("正在找能登录的用户名");
    case Stage::installing:
        return QStringLiteral("正在准备服务器端");
    case Stage::checking:
        return QStringLiteral("正在自检");
    }
    return {};
}

std::optional<Stage> stageFromText(const QString& text)
{
    for (Stage stage : {Stage::probing, Stage::installing, Stage::checking}) {
        if (stageText(stage) == text)
            return stage;
    }
    return std::nullopt;
}

} // namespace ConnectFlow
