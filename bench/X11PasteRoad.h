#pragma once

// Today's paste road on X11, for the typing benchmarks: a real xterm on the display writing what
// it gets to a file, the paste hotkey Alt+Super+3 pressed through XTest on a connection of its
// own (the user's keyboard), XGrabKey and the hotkey centre starting the typist, which types the
// token through XTest. once() is one press, timed until the xterm has written the token's last
// byte. Included after the Qt headers of its user: Xlib's macros clash with theirs.
#include "Core/Clock.h"
#include "Core/HotkeySpec.h"
#include "Paste/HotkeyCenter.h"
#include "Paste/Typist.h"
#include "Platform/Linux/X11/QtClipboard.h"
#include "Platform/Linux/X11/X11Hotkeys.h"
#include "Platform/Linux/X11/X11KeyInjector.h"
#include "Platform/Linux/X11/XConnection.h"
#include "Storage/Settings.h"
#include "fixtures/TestEnv.h"
#include "fixtures/X11Tools.h"
#include "fixtures/XtermWindow.h"
#include "fixtures/XvfbServer.h"
#include "Storage/Log.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <unistd.h>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace BenchTiming {

using Steady = std::chrono::steady_clock;

inline double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    const size_t n = times.size();
    return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

inline double msSince(Steady::time_point start)
{
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

// Runs the event loop in fine steps until done() holds (true) or giveUp() does (false).
inline bool waitUntil(const std::function<bool()>& done, const std::function<bool()>& giveUp)
{
    while (!done()) {
        if (giveUp())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        ::usleep(200);
    }
    return true;
}

// The keys bound for the last token are let go of, as before a press that comes later.
inline void settle(const TextKeys& keys)
{
    TestEnv::runEventsUntil([&] { return !keys.keymapChanged(); }, 3000);
    TestEnv::runEventsUntil([] { return false; }, 50);
}

} // namespace BenchTiming

// Before the application object: the data folder and its log, and a private Xvfb as the display
// of Qt's xcb platform. The display's name; empty when Xvfb did not start (said on stderr).
inline QString startBenchDisplay(const QTemporaryDir& data, XvfbServer& xvfb)
{
    ::setenv("YENDAR_DATA", QFile::encodeName(data.path()).constData(), 1);
    Log::open(TestEnv::layout().logFile());
    const QString display = xvfb.start();
    if (display.isEmpty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return display;
    }
    ::setenv("DISPLAY", display.toLocal8Bit().constData(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    return display;
}

class X11PasteRoad {
public:
    // The application object exists, on the display's xcb platform.
    X11PasteRoad(const QString& display, const QString& token)
        : display_(display), token_(token), bytes_(token.toUtf8().size()), connection_(display.toLocal8Bit()),
          hotkeys_(connection_), injector_(connection_), typist_(injector_, clipboard_, Clock::system()),
          center_(hotkeys_, [this](HotkeyCenter::Key key) {
              if (key == HotkeyCenter::Key::paste)
                  typist_.type(token_);
          })
    {
    }
    ~X11PasteRoad()
    {
        if (user_ != nullptr)
            XCloseDisplay(user_);
    }
    X11PasteRoad(const X11PasteRoad&) = delete;
    X11PasteRoad& operator=(const X11PasteRoad&) = delete;

    // False when the xterm does not come up with focus.
    bool start()
    {
        if (!xterm_.start(display_, QStringLiteral("远程"), QStringLiteral(R"(stty raw -echo; exec cat > "$OUT")")) ||
            !X11Tools::focus(display_, xterm_.window()))
            return false;
        TestEnv::runEventsUntil([&] { return QFileInfo::exists(xterm_.outPath()); }, 5000);
        Settings keys;
        keys.hotkeyPaste = QStringLiteral("⌥⌘3");
        keys.hotkeyPanel = QStringLiteral("⌥⌘4");
        center_.install(keys);
        user_ = XOpenDisplay(display_.toLocal8Bit().constData());
        return user_ != nullptr;
    }

    void settle() { BenchTiming::settle(injector_); }

    // A settled press, its time added to `times`; false (said on stderr) when the token did
    // not come.
    bool measure(std::vector<double>& times, int run)
    {
        settle();
        const std::optional<double> elapsed = once();
        if (!elapsed) {
            std::fprintf(stderr, "run %d: the token did not reach xterm\n", run);
            return false;
        }
        times.push_back(*elapsed);
        return true;
    }

    // One press of the hotkey; ms until the xterm has the token's last byte, nothing when it
    // did not come within ten seconds.
    std::optional<double> once()
    {
        const qint64 target = written() + bytes_;
        const auto start = BenchTiming::Steady::now();
        pressHotkey();
        if (!BenchTiming::waitUntil([&] { return written() >= target; },
                                    [&] { return BenchTiming::msSince(start) > 10000; }))
            return std::nullopt;
        return BenchTiming::msSince(start);
    }

    qint64 written() const { return QFileInfo(xterm_.outPath()).size(); }

private:
    // The user's keyboard: Alt+Super+3 down and up again.
    void pressHotkey()
    {
        const KeyCode keys[] = {XKeysymToKeycode(user_, XK_Alt_L), XKeysymToKeycode(user_, XK_Super_L),
                                XKeysymToKeycode(user_, XK_3)};
        for (const KeyCode key : keys)
            XTestFakeKeyEvent(user_, key, True, CurrentTime);
        for (int i = 2; i >= 0; --i)
            XTestFakeKeyEvent(user_, keys[i], False, CurrentTime);
        XFlush(user_);
    }

    QString display_;
    QString token_;
    qint64 bytes_;
    XtermWindow xterm_;
    XConnection connection_;
    X11Hotkeys hotkeys_;
    X11KeyInjector injector_;
    QtClipboard clipboard_;
    Typist typist_;
    HotkeyCenter center_;
    Display* user_ = nullptr;
};
