/*
 * Finds the window in front and describes it by class, process and title. current() takes the
 * window manager's active window, or else climbs from the input focus to a window with a class; if
 * that is a hidden window of the given process, it takes the topmost one on the screen instead.
 * The other methods read single facts through property() or Xlib calls and report a missing one as
 * an empty value or 0. All requests go through the one shared connection.
 */
#include "Platform/Linux/X11/X11FrontWindow.h"

#include "Platform/Linux/X11/XConnection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

namespace {

Atom atom(Display* display, const char* name)
{
    return XInternAtom(display, name, False);
}

// A property's items as `take` reads them from Xlib's buffer; nothing when the window has no
// such property of that type and format.
template <typename Take>
auto property(Display* display, Window window, Atom property, Atom type, int wantedFormat, Take take)
    -> std::optional<decltype(take(static_cast<const unsigned char*>(nullptr), 0UL))>
{
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so at most 65536 * 4 = 262144 bytes are read. False leaves
    // the property on the window.
    if (XGetWindowProperty(display, window, property, 0, 1 << 16, False, type, &actualType, &format, &count,
                           &after, &data) != Success)
        return std::nullopt;
    std::optional<decltype(take(static_cast<const unsigned char*>(nullptr), 0UL))> result;
    // Success also covers a property that is absent (its type comes back as None) or of another
    // type, so both are checked here. The buffer is freed right after, so take must return a copy.
    if (actualType == type && format == wantedFormat)
        result = take(data, count);
    if (data != nullptr)
        XFree(data);
    return result;
}

// Format 32 arrives as longs.
std::optional<QList<unsigned long>> longProperty(Display* display, Window window, Atom atom, Atom type)
{
    return property(display, window, atom, type, 32, [](const unsigned char* data, unsigned long count) {
        // On 64-bit Linux each item fills eight bytes although the format says 32; stepping
        // through them as 32-bit integers would split every item in two.
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        return QList<unsigned long>(items, items + count);
    });
}

std::optional<QByteArray> byteProperty(Display* display, Window window, Atom atom, Atom type)
{
    return property(display, window, atom, type, 8, [](const unsigned char* data, unsigned long count) {
        return QByteArray(reinterpret_cast<const char*>(data), qsizetype(count));
    });
}

} // namespace

X11FrontWindow::X11FrontWindow(XConnection& connection, qint32 ownPid) : connection_(connection), ownPid_(ownPid) {}

qint32 X11FrontWindow::currentPid()
{
    return qint32(::getpid());
}

std::optional<FrontWindow::Info> X11FrontWindow::current()
{
    if (!connection_.isOpen())
        return std::nullopt;
    std::optional<unsigned long> window = activeWindow();
    // Without a usable _NET_ACTIVE_WINDOW the input focus decides.
    if (!window)
        window = focusedTopLevel();
    if (!window)
        return std::nullopt;
    // A window of ours that is off the screen is one just closed (the panel, closed by the
    // paste key), still named by the window manager: the window under it is the front one.
    if (windowPid(*window) == ownPid_ && !viewable(*window)) {
        window = topmostOnScreen();
        if (!window)
            return std::nullopt;
    }

    Info info;
    info.windowClass = windowClass(*window);
    info.pid = windowPid(*window);
    // A pid of 0 means the window names no process. Without the first test, an ownPid_ of 0 would
    // claim all such windows as ours.
    info.ours = ownPid_ != 0 && info.pid == ownPid_;
    info.title = windowTitle(*window);
    // An untitled window borrows the title of the highest viewable window of the same process. Pid
    // 0 is left out, because windows of unrelated programs that set no pid would match each other.
    // Without a stacking list the title stays empty.
    if (info.title->isEmpty() && info.pid != 0) {
        for (const unsigned long other : stacking().value_or(QList<unsigned long>())) {
            if (other == *window || windowPid(other) != info.pid || !viewable(other))
                continue;
            const QString title = windowTitle(other);
            if (!title.isEmpty()) {
                info.title = title;
                break;
            }
        }
    }
    return info;
}

std::optional<unsigned long> X11FrontWindow::activeWindow()
{
    Display* display = connection_.display();
    const auto items = longProperty(display, connection_.root(), atom(display, "_NET_ACTIVE_WINDOW"), XA_WINDOW);
    // A window manager may keep the property and set it to None while no window is active.
    if (!items || items->isEmpty() || items->first() == None)
        return std::nullopt;
    return items->first();
}

std::optional<unsigned long> X11FrontWindow::focusedTopLevel()
{
    Display* display = connection_.display();
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // None and PointerRoot are special focus values, not windows that could be queried.
    if (focus == None || focus == PointerRoot || focus == connection_.root())
        return std::nullopt;
    Window window = focus;
    // The focus may sit on an inner window without WM_CLASS, so the search goes up parent by
    // parent. If the focused child has no class but its parent does, the parent is returned;
    // reaching the root means nothing was found.
    while (window != None && window != connection_.root()) {
        if (windowClass(window))
            return window;
        Window root = None, parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count))
            return std::nullopt;
        if (children != nullptr)
            XFree(children);
        window = parent;
    }
    return std::nullopt;
}

// The topmost application window on the screen: the window manager's stacking order, or
// without one the root's children, which X lists bottom to top (pop-ups and the toast, which
// bypass the window manager, are no application's front window).
std::optional<unsigned long> X11FrontWindow::topmostOnScreen()
{
    Display* display = connection_.display();
    QList<unsigned long> order;
    // stacking() already lists the topmost window first, so the fallback below fills order from
    // the last child back to match.
    if (const auto stacked = stacking()) {
        order = *stacked;
    } else {
        Window root = None, parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, connection_.root(), &root, &parent, &children, &count))
            return std::nullopt;
        for (unsigned int i = count; i > 0; --i)
            order << children[i - 1];
        if (children != nullptr)
            XFree(children);
    }
    for (const unsigned long window : order) {
        // Asking for managed windows drops those with override_redirect, and the class test drops
        // windows that name no application.
        if (viewable(window, true) && windowClass(window))
            return window;
    }
    return std::nullopt;
}

std::optional<QList<unsigned long>> X11FrontWindow::stacking()
{
    Display* display = connection_.display();
    auto items = longProperty(display, connection_.root(), atom(display, "_NET_CLIENT_LIST_STACKING"), XA_WINDOW);
    if (!items)
        return std::nullopt;
    // The property runs from bottom to top. After the reversal 1, 2, 3 becomes 3, 2, 1, so callers
    // meet the topmost window first.
    std::reverse(items->begin(), items->end());
    return items;
}

std::optional<QString> X11FrontWindow::windowClass(unsigned long window)
{
    XClassHint hint{nullptr, nullptr};
    if (!XGetClassHint(connection_.display(), window, &hint))
        return std::nullopt;
    // WM_CLASS is Latin-1 by its definition.
    std::optional<QString> result;
    if (hint.res_class != nullptr)
        result = QString::fromLatin1(hint.res_class);
    // Xlib allocates the two strings separately and the caller owns both, so the unused name is
    // freed as well.
    if (hint.res_name != nullptr)
        XFree(hint.res_name);
    if (hint.res_class != nullptr)
        XFree(hint.res_class);
    return result;
}

qint32 X11FrontWindow::windowPid(unsigned long window)
{
    Display* display = connection_.display();
    const auto items = longProperty(display, window, atom(display, "_NET_WM_PID"), XA_CARDINAL);
    if (!items || items->isEmpty())
        return 0;
    return qint32(items->first());
}

QString X11FrontWindow::windowTitle(unsigned long window)
{
    Display* display = connection_.display();
    const Atom utf8 = atom(display, "UTF8_STRING");
    // The UTF-8 title is preferred; a missing or empty one falls through to the older WM_NAME.
    if (const auto name = byteProperty(display, window, atom(display, "_NET_WM_NAME"), utf8); name && !name->isEmpty())
        return QString::fromUtf8(*name);

    XTextProperty property{nullptr, None, 0, 0};
    if (!XGetWMName(display, window, &property) || property.value == nullptr)
        return {};
    QString title;
    // XA_STRING is Latin-1, so these two encodings can be decoded directly from the bytes.
    if (property.encoding == utf8 || property.encoding == XA_STRING) {
        const QByteArray bytes(reinterpret_cast<const char*>(property.value), qsizetype(property.nitems));
        title = property.encoding == utf8 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
    } else {
        // COMPOUND_TEXT (xterm writes it for titles outside Latin-1).
        char** list = nullptr;
        int count = 0;
        // Success is 0, and a positive result counts characters that could not be converted while
        // still giving a list. Only negative results are errors, and they leave the title empty.
        if (Xutf8TextPropertyToTextList(display, &property, &list, &count) >= Success && list != nullptr) {
            for (int i = 0; i < count; ++i)
                title += QString::fromUtf8(list[i]);
            XFreeStringList(list);
        }
    }
    XFree(property.value);
    return title;
}

bool X11FrontWindow::viewable(unsigned long window, bool managed)
{
    XWindowAttributes attributes;
    // The call fails for a window that has gone meanwhile, which then counts as not viewable.
    if (!XGetWindowAttributes(connection_.display(), window, &attributes))
        return false;
    // IsViewable also requires every ancestor to be mapped, so a mapped window inside an unmapped
    // parent does not pass.
    return attributes.map_state == IsViewable && !(managed && attributes.override_redirect);
}
