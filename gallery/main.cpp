// Renders every gallery scene into PNG files for people to look at: under a private Xvfb with
// the CJK and emoji fonts, in a light and a dark palette.
//
//     yendar-gallery OUTPUT_DIR [SCENE_NAME_PREFIX ...]
#include "GalleryScene.h"
#include "Storage/Log.h"
#include "fixtures/TestEnv.h"
#include "fixtures/XvfbServer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFont>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Starts from a default palette, so a role that isn't set here keeps its default colour.
QPalette darkPalette()
{
    QPalette p;
    const QColor window(0x2b, 0x2b, 0x2e);
    const QColor base(0x1e, 0x1e, 0x20);
    const QColor text(0xec, 0xec, 0xee);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0x8e, 0x8e, 0x93));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3d));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Light, QColor(0x4a, 0x4a, 0x4e));
    p.setColor(QPalette::Midlight, QColor(0x40, 0x40, 0x44));
    p.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x33));
    p.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x1a));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, QColor(0x0a, 0x84, 0xff));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x4c, 0xa4, 0xff));
    // These overrides have to come last: setColor() without a group writes the active, inactive
    // and disabled colours alike, so an earlier disabled colour would be lost.
    const QColor disabled(0x7a, 0x7a, 0x7e);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    p.setColor(QPalette::Disabled, QPalette::Button, QColor(0x33, 0x33, 0x36));
    return p;
}

QPalette lightPalette()
{
    // create() hands the style to the caller. It is needed only until its palette has been copied,
    // so it is freed on return.
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette p = fusion->standardPalette();
    p.setColor(QPalette::Highlight, QColor(0x00, 0x7a, 0xff));
    p.setColor(QPalette::HighlightedText, Qt::white);
    return p;
}

// Keeps processing events for at least ms milliseconds, so that layout, painting and timers get
// their turn. It does not sleep: with nothing pending, processEvents() returns at once and the
// loop goes round again.
void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: yendar-gallery OUTPUT_DIR [SCENE_NAME_PREFIX ...]\n");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    // Stays empty when no prefix is given, which selects every scene.
    QStringList only;
    for (int i = 2; i < argc; ++i)
        only << QString::fromLocal8Bit(argv[i]);

    // Fixture data only: nothing of the user's own data directory is read or written.
    QTemporaryDir data(QDir::tempPath() + QStringLiteral("/yendar-gallery-XXXXXX"));
    ::setenv("YENDAR_DATA", QFile::encodeName(data.path() + QStringLiteral("/data")).constData(), 1);
    const QString runtime = data.path() + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    // A runtime directory is expected to be open to its owner alone, while mkpath() leaves the
    // mode to the umask.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ::setenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime).constData(), 1);
    // Comes after the environment is set, so a path derived from YENDAR_DATA lies in the temporary
    // folder.
    Log::open(TestEnv::layout().logFile());

    // Declared outside the block that holds the QApplication, so it is destroyed later and the
    // application can close its connection while the display still exists.
    XvfbServer xvfb;
    const QString display = xvfb.start();
    if (display.isEmpty()) {
        std::fprintf(stderr, "yendar-gallery: Xvfb did not start\n");
        return 1;
    }
    ::setenv("DISPLAY", display.toLocal8Bit().constData(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::unsetenv("QT_SCALE_FACTOR");
    ::unsetenv("QT_STYLE_OVERRIDE");

    int written = 0;
    {
        // DISPLAY and the platform name are read in this constructor, so they must be set before
        // it. The block ends its life before xvfb goes.
        QApplication app(argc, argv);
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        // A Chinese desktop's interface font.
        QFont font(QStringLiteral("Noto Sans CJK SC"), 10);
        QApplication::setFont(font);
        QDir().mkpath(output);

        const QList<std::pair<QString, QPalette>> palettes = {{QStringLiteral("light"), lightPalette()},
                                                             {QStringLiteral("dark"), darkPalette()}};
        for (const auto& [paletteName, palette] : palettes) {
            // Set before any widget is made, because some scenes copy the current palette while
            // building and would otherwise keep the previous one's colours.
            QApplication::setPalette(palette);
            for (const GalleryScene& scene : Gallery::allScenes()) {
                // One matching prefix is enough: "servers-tab" picks every servers-tab scene but
                // no "server-card" one.
                if (!only.isEmpty() && std::none_of(only.begin(), only.end(), [&](const QString& prefix) {
                        return scene.name.startsWith(prefix);
                    }))
                    continue;
                std::unique_ptr<QWidget> widget = scene.make();
                widget->show();
                // The first pause lets the shown widget lay itself out before the scene's settle
                // function measures or clicks; the second lets the result of that reach the
                // screen.
                settle(150);
                if (scene.settle) {
                    scene.settle(*widget);
                    settle(150);
                }
                // The palette name keeps the two passes apart, as in toast-light.png and
                // toast-dark.png. Passing all three strings to one arg() call means a percent sign
                // in the path is not taken for a placeholder.
                const QString file = QStringLiteral("%1/%2-%3.png").arg(output, scene.name, paletteName);
                // The first picture that can't be saved ends the run, and those already written
                // stay.
                if (!widget->grab().save(file)) {
                    std::fprintf(stderr, "yendar-gallery: cannot write %s\n", qPrintable(file));
                    return 1;
                }
                std::printf("%s\n", qPrintable(file));
                ++written;
            }
        }
    }
    std::fprintf(stderr, "yendar-gallery: %d pictures in %s\n", written, qPrintable(output));
    // Prefixes that match no scene also end in exit code 1, so a mistyped name doesn't pass for
    // success.
    return written > 0 ? 0 : 1;
}
