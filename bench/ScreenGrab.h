#pragma once

// What the screenshot benchmarks share: a real 5K screen under a private Xvfb, grabbed the way a
// screenshot tool does, and xclip offering a PNG file on the clipboard.
#include "fixtures/SshdServer.h"
#include "fixtures/XvfbServer.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace ScreenGrab {

inline const QString photo = QStringLiteral("/usr/share/backgrounds/sunset_by_Aitzol_Berasategi.jpg");

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline QByteArray png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A 5120 x 2880 Xvfb with a window manager, made this process's display; false (said on
// standard error) when something is missing.
inline bool startScreen(XvfbServer& xvfb)
{
    if (!QFile::exists(photo)) {
        std::fprintf(stderr, "the photo %s is missing (scripts/install-deps installs it)\n", qPrintable(photo));
        return false;
    }
    const QString display = xvfb.start(QStringLiteral("5120x2880x24"));
    if (display.isEmpty() || !xvfb.startWindowManager()) {
        std::fprintf(stderr, "Xvfb or openbox did not start\n");
        return false;
    }
    ::setenv("DISPLAY", display.toLocal8Bit().constData(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    return true;
}

// Programs on the bench's display, stopped by their process ids.
struct Clients {
    std::vector<std::unique_ptr<QProcess>> processes;
    void start(const QString& program, const QStringList& arguments)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->start(program, arguments);
        process->waitForStarted(5000);
        processes.push_back(std::move(process));
    }
    ~Clients()
    {
        for (auto& process : processes) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
};

// A real screen: three terminals with code, a file listing and a log, and a photo. Empty (said
// on standard error) when the grab fails.
inline QByteArray grabScreen(const QString& dir)
{
    Clients clients;
    const QString font = QStringLiteral("Noto Sans Mono CJK SC");
    const QString source = QStringLiteral(YENDAR_SOURCE_DIR);
    clients.start("xterm", {"-geometry", "200x76+0+0", "-fa", font, "-fs", "12", "-e", "sh", "-c",
                            "cat '" + source + "/src/Paste/PasteController.cpp'; sleep 600"});
    clients.start("xterm", {"-geometry", "170x62+2620+0", "-fa", font, "-fs", "11", "-e", "sh", "-c",
                            "ls -l /usr/bin | head -400; sleep 600"});
    clients.start("xterm", {"-rv", "-geometry", "150x48+0+1560", "-fa", font, "-fs", "12", "-e", "sh", "-c",
                            "cat '" + source + "/docs/ARCHITECTURE.md'; sleep 600"});
    clients.start("display", {"-geometry", "+2500+1250", "-resize", "2560x1600", photo});
    QThread::msleep(2500);
    const QString out = dir + "/grab5k.png";
    if (SshdServer::run("import", {"-window", "root", out}, {}, 60000).exitCode != 0) {
        std::fprintf(stderr, "the screen grab failed\n");
        return {};
    }
    return readFile(out);
}

// What a benchmark's main starts with: a scratch folder, the 5K screen, the application and a
// grab of the screen. False (said on standard error) when any of them fails.
struct GrabbedScreen {
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/yendar-bench-XXXXXX")};
    XvfbServer xvfb;
    std::unique_ptr<QGuiApplication> app;
    QByteArray grab;

    bool open(int& argc, char** argv)
    {
        if (!startScreen(xvfb))
            return false;
        app = std::make_unique<QGuiApplication>(argc, argv);
        grab = grabScreen(dir.path());
        return !grab.isEmpty();
    }
};

} // namespace ScreenGrab
