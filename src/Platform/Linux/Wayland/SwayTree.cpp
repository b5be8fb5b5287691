/*
 * Parses the JSON tree, searches it depth first for the focused node and, if that node is of a
 * window type, turns it into a FrontWindow::Info. Bad JSON, no focused node and a focused node of
 * another type, such as a workspace, give nullopt alike.
 */
#include "Platform/Linux/Wayland/SwayTree.h"

#include "Platform/Linux/Wayland/FrontWindowReport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace SwayTree {

namespace {

// sway nests outputs, workspaces and containers a few levels deep; a reply deeper than this
// is not sway's.
constexpr int maxDepth = 64;

std::optional<QJsonObject> findFocused(const QJsonObject& node, int depth)
{
    // The root is depth 0, so nodes at depth 64 are still looked at and those at 65 are not. Only
    // that branch ends; the search goes on with its siblings. The limit also bounds the recursion
    // on the stack.
    if (depth > maxDepth)
        return std::nullopt;
    if (node.value(QLatin1String("focused")).toBool())
        return node;
    for (const char* key : {"nodes", "floating_nodes"}) {
        // A missing key reads as an empty array, so a leaf simply has no children.
        for (const QJsonValue child : node.value(QLatin1String(key)).toArray()) {
            if (!child.isObject())
                continue;
            if (auto found = findFocused(child.toObject(), depth + 1))
                return found;
        }
    }
    return std::nullopt;
}

bool isWindow(const QJsonObject& node)
{
    const QString type = node.value(QLatin1String("type")).toString();
    return type == QLatin1String("con") || type == QLatin1String("floating_con");
}

FrontWindow::Info windowInfo(const QJsonObject& node)
{
    // A native window names its app id; an XWayland one has none and its WM_CLASS instead.
    QString windowClass = node.value(QLatin1String("app_id")).toString();
    if (windowClass.isEmpty())
        windowClass = node.value(QLatin1String("window_properties")).toObject().value(QLatin1String("class")).toString();
    const QString title = node.value(QLatin1String("name")).toString();
    const double pid = node.value(QLatin1String("pid")).toDouble();
    // A missing pid reads as 0. The range is tested on the double, before the cast: 2147483647 is
    // kept, 2147483648 (one past a 32-bit pid) becomes 0.
    return FrontWindowReport::read(windowClass, title, pid >= 1 && pid < 2147483648.0 ? qint64(pid) : 0);
}

} // namespace

std::optional<FrontWindow::Info> focused(const QByteArray& json, qint32 ownPid)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const std::optional<QJsonObject> node = findFocused(document.object(), 0);
    if (!node)
        return std::nullopt;
    if (!isWindow(*node))
        return std::nullopt;
    FrontWindow::Info info = windowInfo(*node);
    // Without the test for 0, an ownPid of 0 would claim a window whose pid is 0.
    info.ours = ownPid != 0 && info.pid == ownPid;
    return info;
}

} // namespace SwayTree
