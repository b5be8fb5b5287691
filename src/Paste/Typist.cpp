#include "Paste/Typist.h"

#include "Platform/Clipboard.h"
#include "Platform/KeyInjector.h"

#include <QThread>

Typist::Typist(KeyInjector& injector, Clipboard& clipboard, QObject* parent)
    : Typist(injector, clipboard, Timing(), parent)
{
}

Typist::Typist(KeyInjector& injector, Clipboard& clipboard, Timing timing, QObject* parent)
    : QObject(parent), injector_(injector), clipboard_(clipboard), timing_(timing)
{
    keymapRestore_.setSingleShot(true);
    // A coarse timer may fire 5 % early; these delays are lower bounds.
    keymapRestore_.setTimerType(Qt::PreciseTimer);
    connect(&keymapRestore_, &QTimer::timeout, this, [this] { injector_.restoreKeymap(); });
}

Typist::~Typist()
{
    if (keymapRestore_.isActive())
        injector_.restoreKeymap();
}

QList<qsizetype> Typist::chunkLengths(QStringView text, qsizetype size)
{
    QList<qsizetype> lengths;
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype length = std::min(size, text.size() - at);
        const qsizetype end = at + length;
        if (length > 1 && end < text.size() && text.at(end - 1).isHighSurrogate() && text.at(end).isLowSurrogate())
            --length;
        lengths << length;
        at += length;
    }
    return lengths;
}

void Typist::type(const QString& text)
{
    if (text.isEmpty())
        return;
    letGoOfModifiers();

    const QStringView view(text);
    qsizetype at = 0;
    while (at < view.size()) {
        qsizetype covered = injector_.prepare(view.mid(at));
        if (covered == 0 && injector_.keymapChanged()) {
            // Every free key holds a character typed moments ago: free them once the keys
            // already sent have surely been read.
            waitForKeymapReaders();
            keymapRestore_.stop();
            injector_.restoreKeymap();
            covered = injector_.prepare(view.mid(at));
        }
        if (covered == 0) {
            // No key can be freed for this character: it is left out.
            at += view.at(at).isHighSurrogate() && at + 1 < view.size() && view.at(at + 1).isLowSurrogate() ? 2 : 1;
            continue;
        }
        for (const qsizetype length : chunkLengths(view.mid(at, covered))) {
            injector_.typeChunk(view.mid(at, length));
            at += length;
            QThread::usleep(timing_.chunkPauseMicros);
            sinceLastChunk_.start();
        }
    }
    keymapRestore_.start(timing_.keymapRestoreMs);
}

void Typist::pasteViaClipboard(const QString& text, const QImage& restore, const Suppress& suppress)
{
    if (suppress)
        suppress(pasteSuppressSeconds);
    clipboard_.writeText(text);
    letGoOfModifiers();
    injector_.pressPasteChord();
    if (restore.isNull())
        return;
    QTimer::singleShot(timing_.pasteRestoreMs, Qt::PreciseTimer, this,
                       [this, restore] { clipboard_.writeImage(restore); });
}

void Typist::copyOnly(const QString& text, const QImage& restore, const Suppress& suppress)
{
    if (suppress)
        suppress(copySuppressSeconds);
    clipboard_.writeText(text);
    if (restore.isNull())
        return;
    QTimer::singleShot(timing_.copyRestoreMs, Qt::PreciseTimer, this, [this, text, restore] {
        if (clipboard_.text() == text)
            clipboard_.writeImage(restore);
    });
}

void Typist::letGoOfModifiers()
{
    QElapsedTimer waited;
    waited.start();
    while (injector_.modifiersHeld()) {
        if (waited.elapsed() >= timing_.modifierWaitMs) {
            injector_.releaseModifiers();
            return;
        }
        QThread::msleep(2);
    }
}

void Typist::waitForKeymapReaders()
{
    if (!sinceLastChunk_.isValid())
        return;
    const qint64 left = timing_.keymapRestoreMs - sinceLastChunk_.elapsed();
    if (left > 0)
        QThread::msleep(left);
}
