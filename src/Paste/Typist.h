#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringView>
#include <QTimer>

#include <functional>

class Clipboard;
class KeyInjector;

// Brings a token into the front application: typed as key presses, pasted through the
// clipboard with the terminal paste chord, or only copied. Checks no permission (the caller
// does). The clipboard paths put the shot's image back afterwards and announce their writes
// through `suppress` first, so that the clipboard watcher takes none of them for a new
// screenshot. Main thread only; the injector and the clipboard outlive the typist.
class Typist : public QObject {
    Q_OBJECT
public:
    struct Timing {
        int chunkPauseMicros = 3000;
        // How long a modifier still held from the hotkey is waited for before it is let go:
        // held Alt and Super would change what the keys type.
        int modifierWaitMs = 1000;
        // A client reads the changed keymap only when it gets to the keys, so characters bound
        // for a text keep their keys this long after the last chunk.
        int keymapRestoreMs = 300;
        int pasteRestoreMs = 500;
        int copyRestoreMs = 10000;
    };

    static constexpr qsizetype chunkUnits = 20;
    static constexpr double pasteSuppressSeconds = 1.2;
    static constexpr double copySuppressSeconds = 11.0;

    using Suppress = std::function<void(double seconds)>;

    Typist(KeyInjector& injector, Clipboard& clipboard, QObject* parent = nullptr);
    Typist(KeyInjector& injector, Clipboard& clipboard, Timing timing, QObject* parent = nullptr);
    ~Typist() override;

    // Types text in chunks of at most 20 UTF-16 units with a pause after each; returns when
    // every chunk is posted.
    void type(const QString& text);
    // The text onto the clipboard, then the paste chord; 0.5 s later `restore` (when not
    // null) replaces whatever the clipboard holds.
    void pasteViaClipboard(const QString& text, const QImage& restore, const Suppress& suppress);
    // The text onto the clipboard; 10 s later `restore` (when not null) replaces it, only if
    // the clipboard still holds exactly the text.
    void copyOnly(const QString& text, const QImage& restore, const Suppress& suppress);

    // The lengths of the chunks text is cut into: at most `size` units each, one unit less
    // where the cut would fall between the halves of a surrogate pair.
    static QList<qsizetype> chunkLengths(QStringView text, qsizetype size = chunkUnits);

private:
    void letGoOfModifiers();
    void waitForKeymapReaders();

    KeyInjector& injector_;
    Clipboard& clipboard_;
    Timing timing_;
    QTimer keymapRestore_;
    QElapsedTimer sinceLastChunk_;
};
