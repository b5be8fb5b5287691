#pragma once

#include "Paste/TypingTiming.h"
#include "Platform/KeyInjector.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

class Clipboard;
class Clock;
class ClockTimer;

// Brings a token into the front application: typed as key presses, pasted through the
// clipboard with the terminal paste chord, or only copied. Checks no permission (the caller
// does). The clipboard paths put the shot's image back afterwards and announce their writes
// through `suppress` first, so that the clipboard watcher takes none of them for a new
// screenshot. Every wait (held modifiers, the pause after a chunk, keymap readers) is a timer
// of its clock: the thread never sleeps, and delivered() tells when a text has gone out. A text
// given while another is under way follows it. Main thread only; the injector, the clipboard
// and the clock outlive the typist.
class Typist : public QObject {
    Q_OBJECT
public:
    using Timing = TypingTiming;

    static constexpr qsizetype chunkUnits = 20;
    static constexpr double pasteSuppressSeconds = 1.2;
    static constexpr double copySuppressSeconds = 11.0;
    // How often held modifiers are looked at while they are waited for.
    static constexpr qint64 modifierPollMs = 2;

    using Suppress = std::function<void(double seconds)>;

    Typist(KeyInjector& injector, Clipboard& clipboard, const Clock& clock, Timing timing = Timing(),
           QObject* parent = nullptr);
    ~Typist() override;

    // Types text in chunks of at most 20 UTF-16 units with a pause after each; delivered()
    // once the last chunk is posted.
    void type(const QString& text);
    // The text onto the clipboard, then the paste chord (delivered()); 0.5 s later `restore`
    // (when not null) replaces whatever the clipboard holds.
    void pasteViaClipboard(const QString& text, const QImage& restore, const Suppress& suppress);
    // The text onto the clipboard, at once; 10 s later `restore` (when not null) replaces it,
    // only if the clipboard still holds exactly the text.
    void copyOnly(const QString& text, const QImage& restore, const Suppress& suppress);

    // What the injector brings into the focused window.
    KeyInjector::Reach reach() const;
    // Readies the injector (the desktop's consent, where it asks) and then calls `ready`
    // with whether keys can go out; never waits.
    void open(std::function<void(bool ready)> ready);
    // Whether the keyboard lacks none of text's characters: no where a keyboard that types
    // texts has no key for one (such a text goes by the clipboard); where no text is typed by
    // keys, reach() tells.
    bool canType(QStringView text) const;

    // The lengths of the chunks text is cut into: at most `size` units each, one unit less
    // where the cut would fall between the halves of a surrogate pair.
    static QList<qsizetype> chunkLengths(QStringView text, qsizetype size = chunkUnits);

Q_SIGNALS:
    // A text given to type() has been posted in full, or a paste's chord pressed; one signal
    // a call, in the order of the calls.
    void delivered();

private:
    struct Job {
        enum class Kind { type, paste } kind = Kind::type;
        QString text;
        QImage restore;
        Suppress suppress;
    };
    enum class Wait { none, modifiers, chunkPause, keymapReaders };

    void enqueue(Job job);
    void startNext();
    // Held modifiers: waited for, let go of after modifierWaitMs; true when the keys are free.
    bool modifiersFree();
    void proceed();
    // Types chunks until the text is done or a pause is due.
    void typeOn();
    void finish();
    void waitFor(Wait wait, qint64 ms);
    void onTimer();
    // Puts back the keys the injector's text keys changed, where it types texts.
    void restoreKeymap();

    KeyInjector& injector_;
    Clipboard& clipboard_;
    const Clock& clock_;
    Timing timing_;
    ClockTimer* wait_;
    ClockTimer* keymapRestore_;
    QList<Job> queue_;
    std::optional<Job> current_;
    Wait waiting_ = Wait::none;
    qint64 modifierDeadline_ = 0;
    // The typed text's progress: the next unit, and how far the last prepare covered.
    qsizetype at_ = 0;
    qsizetype coveredTo_ = 0;
    std::optional<qint64> lastChunkAt_;
};
