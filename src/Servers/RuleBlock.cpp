/*
 * Builds the marked text block that tells an AI tool to read screenshots by their path, and
 * chooses the folder named in it.
 */
#include "Servers/RuleBlock.h"

namespace RuleBlock {

QString beginMarker()
{
    return QStringLiteral("<!-- >>> Yendar 截图规则（自动生成，别手改；移除 Yendar 时会整段删掉） >>> -->");
}

QString endMarker()
{
    return QStringLiteral("<!-- <<< Yendar 截图规则 <<< -->");
}

QString text(const QString& shotsDirectory)
{
    return beginMarker() + QStringLiteral("\n**📎 截图标记**：用户消息里出现 `截图N: ") + shotsDirectory
           + QStringLiteral("/xxxx.png`（或 Linux 本地路径）= 用户在 Linux 上截的图经 Yendar 传过来的，**必须先 Read 看图再回答**；"
                            "多张按 N 对应用户文字里的指代；文件 24 小时后自动清理，别把这些路径写进文档或代码。\n")
           + endMarker();
}

QString shotsDirectory(const std::optional<Server>& server)
{
    // Both the server and its absolute directory must be known; "/srv/y" then gives
    // "/srv/y/shots".
    if (server && server->setup.remoteDirAbsolute)
        return *server->setup.remoteDirAbsolute + QStringLiteral("/shots");
    return QStringLiteral("~/yendar/shots");
}

} // namespace RuleBlock
