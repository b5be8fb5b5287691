/*
 * Turns the facts of a session into ordered candidate lists for clipboard, front window, typing
 * and hotkeys, then into one choice for each, and words that choice for the log and for the user.
 * The order in which candidates are appended is the order of preference, and the choice starts
 * from the head of each list. The functions are static and work from their arguments alone, so
 * equal facts give equal results.
 */
#include "Platform/Linux/Wayland/BackendChoice.h"

#include <QStringList>

BackendChoice::Candidates BackendChoice::candidates(const SessionFacts& facts)
{
    Candidates offered;
    // An X11 session ignores all other facts and gets exactly one candidate for each service.
    if (!facts.wayland)
        return {{Clipboard::qt}, {FrontWindow::x11}, {Typing::x11}, {Hotkeys::x11}};

    // The order of these checks is the ranking: with both protocols offered the list is
    // ext-data-control, wlr-data-control, then QClipboard.
    if (facts.hasGlobal(QLatin1String(SessionFacts::extDataControl)))
        offered.clipboard << Clipboard::extDataControl;
    if (facts.hasGlobal(QLatin1String(SessionFacts::wlrDataControl)))
        offered.clipboard << Clipboard::wlrDataControl;
    // mutter hands every native copy to XWayland at once; KWin and wlroots hold it back while a
    // native window has focus.
    const bool bridged = facts.hasName(QLatin1String(SessionFacts::shellName)) || facts.hasName(QLatin1String(SessionFacts::mutterName));
    // Added whatever the session offers, so the list is never empty; the bridge decides only which
    // of the two QClipboard variants it is.
    offered.clipboard << (bridged ? Clipboard::qt : Clipboard::qtUnbridged);

    // sway's tree gives the process id, which foreign-toplevel does not, and so lets our own
    // windows be stepped over; foreign-toplevel answers when the socket does not.
    if (facts.swayIpc)
        offered.frontWindow << FrontWindow::swayIpc;
    if (facts.hasGlobal(QLatin1String(SessionFacts::foreignToplevel)))
        offered.frontWindow << FrontWindow::foreignToplevel;
    if (facts.hasName(QLatin1String(SessionFacts::kwinName)))
        offered.frontWindow << FrontWindow::kwinScript;
    // Offered when GNOME Shell is on the bus, whether or not the extension is active;
    // frontWindowNotice() covers the inactive case.
    if (facts.hasName(QLatin1String(SessionFacts::shellName)))
        offered.frontWindow << FrontWindow::gnomeExtension;
    // Each list ends in an unconditional entry like this one, which is what lets choose() call
    // first() without checking for an empty list.
    offered.frontWindow << FrontWindow::x11;

    // Each of these types into native and XWayland windows alike.
    if (facts.hasGlobal(QLatin1String(SessionFacts::virtualKeyboard)))
        offered.typing << Typing::virtualKeyboard;
    if (facts.hasGlobal(QLatin1String(SessionFacts::kdeFakeInput)))
        offered.typing << Typing::kdeFakeInput;
    // The portal counts as offered once it has a version entry; the version number itself is not
    // compared.
    if (facts.portalVersions.contains(QLatin1String(SessionFacts::remoteDesktopPortal)))
        offered.typing << Typing::remoteDesktopPortal;
    offered.typing << Typing::copyOnly;

    // Whether the portal opens a session is known only when it is tried. GNOME's keybinding and
    // sway's lines are the desktop's routes beside these, not backends of ours.
    if (facts.portalVersions.contains(QLatin1String(SessionFacts::globalShortcutsPortal)))
        offered.hotkeys << Hotkeys::portalShortcuts;
    offered.hotkeys << Hotkeys::x11;
    return offered;
}

BackendChoice BackendChoice::choose(const SessionFacts& facts)
{
    const Candidates offered = candidates(facts);
    BackendChoice choice;
    choice.clipboard = offered.clipboard.first();
    choice.frontWindow = offered.frontWindow.first();
    // With sway's socket and foreign-toplevel both there, the list is swayIpc, foreignToplevel,
    // x11, so the second source is set. With the socket alone, index 1 holds x11 and no second
    // source is named.
    if (choice.frontWindow == FrontWindow::swayIpc && offered.frontWindow.value(1) == FrontWindow::foreignToplevel)
        choice.frontWindowSecond = FrontWindow::foreignToplevel;
    choice.typing = offered.typing.first();
    // Here the choice can differ from the candidates: on GNOME without the portal the only hotkey
    // candidate is x11, yet the choice names gnomeKeybinding, the route the desktop itself
    // provides.
    choice.hotkeys = offered.hotkeys.first() == Hotkeys::portalShortcuts ? Hotkeys::portalShortcuts : hotkeysWithoutPortal(facts);
    return choice;
}

BackendChoice::Hotkeys BackendChoice::hotkeysWithoutPortal(const SessionFacts& facts)
{
    if (!facts.wayland)
        return Hotkeys::x11;
    // GNOME Shell is tested before sway's socket, so it wins if both facts are set.
    if (facts.hasName(QLatin1String(SessionFacts::shellName)))
        return Hotkeys::gnomeKeybinding;
    if (facts.swayIpc)
        return Hotkeys::swayBinding;
    return Hotkeys::x11;
}

QString BackendChoice::name(Clipboard backend)
{
    // There is no default case, so a compiler with switch warnings on can point out an enumerator
    // added without a name. The empty string after the switch serves only values outside the enum.
    switch (backend) {
    case Clipboard::qt:
        return QStringLiteral("QClipboard");
    case Clipboard::extDataControl:
        return QStringLiteral("ext-data-control");
    case Clipboard::wlrDataControl:
        return QStringLiteral("wlr-data-control");
    case Clipboard::qtUnbridged:
        return QStringLiteral("QClipboard（XWayland，原生窗口的复制会迟到）");
    }
    return {};
}

QString BackendChoice::name(FrontWindow backend)
{
    switch (backend) {
    case FrontWindow::x11:
        return QStringLiteral("_NET_ACTIVE_WINDOW");
    case FrontWindow::foreignToplevel:
        return QStringLiteral("foreign-toplevel");
    case FrontWindow::swayIpc:
        return QStringLiteral("sway IPC");
    case FrontWindow::kwinScript:
        return QStringLiteral("KWin 脚本");
    case FrontWindow::gnomeExtension:
        return QStringLiteral("GNOME Shell 扩展");
    }
    return {};
}

QString BackendChoice::name(Typing backend)
{
    switch (backend) {
    case Typing::x11:
        return QStringLiteral("XTest");
    case Typing::virtualKeyboard:
        return QStringLiteral("virtual-keyboard");
    case Typing::kdeFakeInput:
        return QStringLiteral("KWin fake input");
    case Typing::remoteDesktopPortal:
        return QStringLiteral("RemoteDesktop 门户");
    case Typing::copyOnly:
        return QStringLiteral("只复制");
    }
    return {};
}

QString BackendChoice::name(Hotkeys backend)
{
    switch (backend) {
    case Hotkeys::x11:
        return QStringLiteral("XGrabKey");
    case Hotkeys::portalShortcuts:
        return QStringLiteral("GlobalShortcuts 门户");
    case Hotkeys::gnomeKeybinding:
        return QStringLiteral("GNOME 自定义快捷键");
    case Hotkeys::swayBinding:
        return QStringLiteral("sway bindsym");
    }
    return {};
}

QString BackendChoice::logLine(const SessionFacts& facts, const BackendChoice& choice)
{
    QString frontWindow = name(choice.frontWindow);
    if (choice.frontWindowSecond)
        frontWindow += QStringLiteral("，备用 ") + name(*choice.frontWindowSecond);
    // The extension can be chosen while it is not running, so the log marks that case.
    if (choice.frontWindow == FrontWindow::gnomeExtension && !facts.gnomeExtensionActive)
        frontWindow += QStringLiteral("（扩展未启用）");
    // The X11 line leaves out typing and hotkeys, which have a single possible backend there.
    if (!facts.wayland)
        return QStringLiteral("X11 会话：剪贴板 %1，前台窗口 %2").arg(name(choice.clipboard), frontWindow);

    QStringList offered;
    // A global with value 2 is listed as its name followed by " v2".
    for (auto it = facts.globals.cbegin(); it != facts.globals.cend(); ++it)
        offered << QStringLiteral("%1 v%2").arg(it.key()).arg(it.value());
    // The map also holds names that were looked for and not found; only those marked true are
    // listed.
    for (auto it = facts.busNames.cbegin(); it != facts.busNames.cend(); ++it) {
        if (it.value())
            offered << it.key();
    }
    for (auto it = facts.portalVersions.cbegin(); it != facts.portalVersions.cend(); ++it)
        offered << QStringLiteral("%1 v%2").arg(it.key()).arg(it.value());
    // Portals that gave no answer in time are listed with a remark, so the log tells them apart
    // from portals that are absent.
    for (const QString& interface : facts.portalLate)
        offered << interface + QStringLiteral("（没有及时答复，稍后再问）");
    if (facts.swayIpc)
        offered << QStringLiteral("SWAYSOCK");
    // The values go in through one arg() call, which replaces all the places in a single pass, so
    // a percent sign inside a value is not taken for a place marker.
    return QStringLiteral("Wayland 会话：剪贴板 %1，前台窗口 %2；打字 %3；热键 %4；会话提供：%5")
        .arg(name(choice.clipboard), frontWindow, name(choice.typing), name(choice.hotkeys),
             offered.isEmpty() ? QStringLiteral("无") : offered.join(QStringLiteral(", ")));
}

std::optional<QString> BackendChoice::clipboardNotice(const BackendChoice& choice)
{
    // Only qtUnbridged gets the notice. It comes first only on Wayland with neither data-control
    // protocol and neither GNOME Shell nor mutter on the bus.
    if (choice.clipboard != Clipboard::qtUnbridged)
        return std::nullopt;
    return QStringLiteral("这个桌面不让后台程序看到原生窗口的复制：复制截图后点一下任一 X11 窗口才会保存。");
}

std::optional<QString> BackendChoice::frontWindowNotice(const SessionFacts& facts, const BackendChoice& choice)
{
    // Looks at the chosen source, not at the candidates: if sway's socket, foreign-toplevel or
    // KWin ranks ahead of the extension, its being inactive is not mentioned.
    if (choice.frontWindow != FrontWindow::gnomeExtension || facts.gnomeExtensionActive)
        return std::nullopt;
    return QStringLiteral("在“扩展”应用里启用“Yendar 前台窗口”并重新登录，才能按终端标题选服务器；未启用时按固定顺序选，并在提示里写明。");
}
