/*
 * Runs typing and pasting jobs one at a time, as a state machine driven by timers. enqueue() and
 * finish() both call startNext(), which readies a job, waits until the modifiers are free and
 * hands it to proceed(); longer texts then go out piece by piece in typeOn(). A wait returns to
 * the event loop, with waiting_ recording why and at_ and coveredTo_ where to resume. copyOnly()
 * stays outside the queue. A second timer puts the keymap back after a text, unless another text
 * follows first.
 */
#include "Paste/Typist.h"

#include "Core/Clock.h"
#include "Core/ClockTimer.h"
#include "Core/TypedCharacter.h"
#include "Platform/Clipboard.h"
#include "Platform/KeyInjector.h"
#include "Platform/KeySender.h"
#include "Platform/ModifierRelease.h"
#include "Platform/TextKeys.h"

#include <utility>

namespace {

// The first chunk of text: at most `size` units, one less where the cut would fall between the
// halves of a surrogate pair.
qsizetype firstChunk(QStringView text, qsizetype size)
{
    // With size 20, a pair lying on units 19 and 20 shortens the chunk to 19. A length of 1 is
    // left alone, as cutting it to 0 would keep callers from advancing; for the same reason size
    // must be positive.
    qsizetype length = std::min(size, text.size());
    if (length > 1 && length < text.size() && text.at(length - 1).isHighSurrogate() && text.at(length).isLowSurrogate())
        --length;
    return length;
}

} // namespace

Typist::Typist(KeyInjector& injector, Clipboard& clipboard, const Clock& clock, Timing timing, QObject* parent)
    : QObject(parent),
      injector_(injector),
      clipboard_(clipboard),
      clock_(clock),
      timing_(timing),
      wait_(clock.timer(this)),
      keymapRestore_(clock.timer(this))
{
    connect(wait_, &ClockTimer::timeout, this, &Typist::onTimer);
    connect(keymapRestore_, &ClockTimer::timeout, this, &Typist::restoreKeymap);
}

Typist::~Typist()
{
    // An active timer means that bound keys still await their restore, and a current job may have
    // bound some. The keyboard must not be left changed in either case.
    if (keymapRestore_->isActive() || current_)
        restoreKeymap();
}

QList<qsizetype> Typist::chunkLengths(QStringView text, qsizetype size)
{
    // Without surrogate pairs at the cuts, 45 units at size 20 give 20, 20 and 5. An empty text
    // gives an empty list.
    QList<qsizetype> lengths;
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype length = firstChunk(text.mid(at), size);
        lengths << length;
        at += length;
    }
    return lengths;
}

bool Typist::canType(QStringView text) const
{
    const TextKeys* keys = injector_.textKeys();
    return keys == nullptr || keys->canType(text);
}

void Typist::type(const QString& text)
{
    enqueue(Job{Job::Kind::type, text, QImage(), Suppress()});
}

void Typist::pasteViaClipboard(const QString& text, const QImage& restore, const Suppress& suppress)
{
    enqueue(Job{Job::Kind::paste, text, restore, suppress});
}

void Typist::copyOnly(const QString& text, const QImage& restore, const Suppress& suppress)
{
    // One announcement covers both writes: 11 s outlasts the restore at 10 s. A longer
    // copyRestoreMs needs a longer copySuppressSeconds.
    if (suppress)
        suppress(copySuppressSeconds);
    clipboard_.writeText(text);
    if (restore.isNull())
        return;
    clock_.singleShot(timing_.copyRestoreMs, this, [this, text, restore] {
        if (clipboard_.text() == text)
            clipboard_.writeImage(restore);
    });
}

KeyInjector::Reach Typist::reach() const
{
    return injector_.reach();
}

void Typist::open(std::function<void(bool ready)> ready)
{
    injector_.open(std::move(ready));
}

void Typist::enqueue(Job job)
{
    queue_.append(std::move(job));
    startNext();
}

void Typist::startNext()
{
    if (current_ || queue_.isEmpty())
        return;
    current_ = queue_.takeFirst();
    if (current_->kind == Job::Kind::paste) {
        if (current_->suppress)
            current_->suppress(pasteSuppressSeconds);
        clipboard_.writeText(current_->text);
    } else if (current_->text.isEmpty()) {
        // There is nothing to type, but delivered() must still be sent, as the caller waits for
        // one signal per call.
        return finish();
    }
    // Fixed once per job, so repeated looks at the modifiers all count against the same limit.
    modifierDeadline_ = clock_.elapsedMs() + timing_.modifierWaitMs;
    if (modifiersFree())
        proceed();
}

bool Typist::modifiersFree()
{
    KeySender* sender = injector_.sender();
    const KeySender::HeldKeys held = sender ? sender->heldKeys() : KeySender::HeldKeys::none;
    if (held == KeySender::HeldKeys::none)
        return true;
    // With 1000 ms to wait, keys that can be seen are polled every 2 ms, while unseen ones get a
    // single wait for all that is left. Once the time is up the job goes on, even where nothing
    // can release the modifiers.
    const qint64 left = modifierDeadline_ - clock_.elapsedMs();
    if (left <= 0) {
        if (ModifierRelease* release = injector_.modifierRelease())
            release->releaseModifiers();
        return true;
    }
    // Keys out of sight are waited out whole; seen ones are looked at again every few ms.
    waitFor(Wait::modifiers, held == KeySender::HeldKeys::unseen ? left : std::min(modifierPollMs, left));
    return false;
}

void Typist::proceed()
{
    if (current_->kind == Job::Kind::paste) {
        if (KeySender* sender = injector_.sender())
            sender->pressPasteChord();
        // The image is captured by value because finish() destroys the job before the timer fires.
        if (!current_->restore.isNull()) {
            clock_.singleShot(timing_.pasteRestoreMs, this,
                              [this, restore = current_->restore] { clipboard_.writeImage(restore); });
        }
        return finish();
    }
    // The keys bound for an earlier text stay until this one is out, as they may serve it.
    keymapRestore_->stop();
    // Equal positions make typeOn() prepare keys for the new text before its first chunk.
    at_ = 0;
    coveredTo_ = 0;
    typeOn();
}

void Typist::typeOn()
{
    const QStringView text(current_->text);
    // Without keys for a text (a move to another desktop's way meanwhile) nothing is typed.
    TextKeys* keys = injector_.textKeys();
    while (keys != nullptr && at_ < text.size()) {
        // Keys are prepared only when the covered stretch is used up. If 50 of 60 units are
        // covered, chunks of 20, 20 and 10 go out before the next prepare().
        if (at_ == coveredTo_) {
            qsizetype covered = keys->prepare(text.mid(at_));
            if (covered == 0 && keys->keymapChanged()) {
                // Every free key holds a character typed moments ago: free them once the keys
                // already sent have surely been read.
                const qint64 left = lastChunkAt_ ? timing_.keymapRestoreMs - (clock_.elapsedMs() - *lastChunkAt_) : 0;
                if (left > 0)
                    return waitFor(Wait::keymapReaders, left);
                keymapRestore_->stop();
                keys->restoreKeymap();
                covered = keys->prepare(text.mid(at_));
            }
            if (covered == 0) {
                // No key can be freed for this character: it is left out.
                at_ += TypedCharacter::at(text, at_).length;
                // Moved along with at_, so that the next round prepares keys for what follows the
                // skipped character.
                coveredTo_ = at_;
                continue;
            }
            coveredTo_ = at_ + covered;
        }
        const qsizetype length = firstChunk(text.mid(at_, coveredTo_ - at_), chunkUnits);
        keys->typeChunk(text.mid(at_, length));
        at_ += length;
        lastChunkAt_ = clock_.elapsedMs();
        // The pause falls only between chunks. Without one the loop simply goes on.
        if (at_ < text.size() && timing_.chunkPauseMs > 0)
            return waitFor(Wait::chunkPause, timing_.chunkPauseMs);
    }
    // Started before finish(), which may begin the next text at once; that text stops this timer,
    // and starting it afterwards would restore the keymap in the middle of the typing.
    keymapRestore_->start(timing_.keymapRestoreMs);
    finish();
}

void Typist::finish()
{
    // Emptied before the signal, so that a listener may enqueue and start a new job. The
    // startNext() below then does nothing if that job is still running.
    current_.reset();
    Q_EMIT delivered();
    startNext();
}

void Typist::waitFor(Wait wait, qint64 ms)
{
    waiting_ = wait;
    wait_->start(ms);
}

void Typist::onTimer()
{
    // Reset before the branch runs, because the branch may start a new wait and set waiting_
    // again.
    switch (std::exchange(waiting_, Wait::none)) {
    case Wait::none:
        return;
    case Wait::modifiers:
        // If modifiers are still held, modifiersFree() has already set the timer again.
        if (modifiersFree())
            proceed();
        return;
    case Wait::chunkPause:
        return typeOn();
    case Wait::keymapReaders:
        // The restore is done by hand here, and typeOn() then calls prepare() again for the same
        // position with the keys freed.
        keymapRestore_->stop();
        restoreKeymap();
        return typeOn();
    }
}

void Typist::restoreKeymap()
{
    if (TextKeys* keys = injector_.textKeys())
        keys->restoreKeymap();
}
