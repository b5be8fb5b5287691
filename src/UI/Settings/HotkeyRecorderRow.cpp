/*
 * Shows one hotkey and records a new combination for it. start() announces itself, releases the
 * global hotkeys and puts an event filter on the application; key presses then reach handleKey(),
 * which lets HotkeyRecorderModel judge them and carries out the answer. Each way out goes through
 * stop(), which removes the filter and has the host bind again. The shown texts come from host
 * snapshots, read again whenever the host reports a change.
 */
#include "UI/Settings/HotkeyRecorderRow.h"

#include "App/SettingsHost.h"
#include "Core/HotkeySpec.h"
#include "UI/Settings/HotkeyRecorderModel.h"
#include "UI/Common/ViewStyle.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

HotkeyRecorderRow::HotkeyRecorderRow(SettingsHost& host, HotkeyCenter::Key key, const QString& title, QWidget* parent)
    : QWidget(parent)
    , host_(host)
    , key_(key)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(ViewStyle::plainLabel(this, title));
    row->addStretch(1);
    keycap_ = ViewStyle::plainLabel(this);
    keycap_->setObjectName(QStringLiteral("keycap"));
    QFont capFont = ViewStyle::semibold(font());
    // Scaled from the widget's font instead of fixed: an 11 pt font gives a 14 pt keycap.
    capFont.setPointSizeF(capFont.pointSizeF() * 14.0 / 11.0);
    keycap_->setFont(capFont);
    keycap_->setContentsMargins(10, 4, 10, 4);
    keycap_->setAutoFillBackground(false);
    keycap_->setStyleSheet(QStringLiteral("QLabel#keycap { background: %1; border: 1px solid %2; border-radius: 6px; }")
                               .arg(ViewStyle::cardFill(palette()).name(), ViewStyle::separator(palette()).name()));
    row->addWidget(keycap_);
    button_ = new QPushButton(HotkeyRecorderModel::startLabel(), this);
    button_->setObjectName(QStringLiteral("record"));
    // As wide as its longer label, so the row does not shift when recording starts.
    button_->setText(HotkeyRecorderModel::recordingLabel());
    // Measured while the longer label is set; the short one is put back right after.
    const int wide = button_->sizeHint().width() + 8;
    button_->setText(HotkeyRecorderModel::startLabel());
    button_->setMinimumWidth(wide);
    row->addWidget(button_);
    column->addLayout(row);
    hint_ = ViewStyle::plainLabel(this, QString(), true);
    hint_->setObjectName(QStringLiteral("hint"));
    hint_->setFont(ViewStyle::caption(font()));
    hint_->setAlignment(Qt::AlignRight);
    ViewStyle::setTextColor(hint_, ViewStyle::orangeText(palette()));
    hint_->hide();
    column->addWidget(hint_);
    failure_ = ViewStyle::plainLabel(this, QString(), true);
    failure_->setObjectName(QStringLiteral("failure"));
    failure_->setFont(ViewStyle::caption(font()));
    ViewStyle::setTextColor(failure_, ViewStyle::orangeText(palette()));
    failure_->hide();
    column->addWidget(failure_);

    connect(button_, &QPushButton::clicked, this, [this] { recording_ ? stop() : start(); });
    connect(&host_, &SettingsHost::changed, this, &HotkeyRecorderRow::refresh);
    refresh();
}

// A row destroyed while recording still has to give the hotkeys back, so the host must outlive the
// row. The button that stop() relabels is still there, as child widgets go only in the base
// destructor.
HotkeyRecorderRow::~HotkeyRecorderRow()
{
    if (recording_)
        stop();
}

// Gives a reference into the caller's record, so the same function serves for reading and for
// writing the new combination. It is valid only as long as that record.
QString& HotkeyRecorderRow::stored(Settings& settings) const
{
    return key_ == HotkeyCenter::Key::paste ? settings.hotkeyPaste : settings.hotkeyPanel;
}

QString HotkeyRecorderRow::hint() const
{
    return hint_->text();
}

QString HotkeyRecorderRow::failure() const
{
    // isHidden() reads the label's own flag, so the answer holds even when the page or window
    // around it is not on screen.
    return failure_->isHidden() ? QString() : failure_->text();
}

void HotkeyRecorderRow::refresh()
{
    // Not const, because stored() takes a writable record.
    SettingsHost::Snapshot s = host_.snapshot();
    // Shown in the desktop's names; settings.json keeps the glyphs.
    keycap_->setText(HotkeySpec::linuxText(stored(s.settings)));
    // A combination the system refused is shown where the hotkey is, with what to do.
    const auto failed = s.hotkeyFailures.find(key_);
    const bool hasFailure = failed != s.hotkeyFailures.end();
    failure_->setText(hasFailure ? HotkeyRecorderModel::failureLine(key_, failed->second, s.settings) : QString());
    // A change can arrive in the middle of a recording. The text is updated then, but the line
    // stays hidden until a refresh that comes after the recording has ended.
    failure_->setVisible(hasFailure && !recording_);
}

QString HotkeyRecorderRow::otherStored(const Settings& settings) const
{
    return key_ == HotkeyCenter::Key::paste ? settings.hotkeyPanel : settings.hotkeyPaste;
}

void HotkeyRecorderRow::start()
{
    if (recording_)
        return;
    // First, so another row's recording ends (and binds) before this one lets the keys go.
    Q_EMIT recordingStarted();
    // Set before the hotkeys are released, so a refresh during that call already sees a recording
    // and keeps the failure line hidden.
    recording_ = true;
    hint_->clear();
    hint_->hide();
    failure_->hide();
    host_.releaseHotkeys();
    // A filter on the application object sees events before the widgets they are meant for, so
    // keys are caught wherever the focus is.
    qApp->installEventFilter(this);
    button_->setText(HotkeyRecorderModel::recordingLabel());
}

// Also works on an idle row: only removing the filter depends on a recording, while the label and
// the binding are renewed regardless. The flag is cleared before binding, so a refresh set off by
// it can show a failure again.
void HotkeyRecorderRow::stop()
{
    const bool wasRecording = recording_;
    recording_ = false;
    if (wasRecording)
        qApp->removeEventFilter(this);
    button_->setText(HotkeyRecorderModel::startLabel());
    // Bound again from what is stored, on every way out, whether or not anything changed.
    host_.bindHotkeys();
}

bool HotkeyRecorderRow::eventFilter(QObject* watched, QEvent* event)
{
    if (!recording_)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Accepted so no shortcut fires; the key press that follows comes here too.
        event->accept();
        return true;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        // Repeats of a held key are swallowed without being judged, so one long press counts once.
        if (!key->isAutoRepeat())
            handleKey(*key);
        return true;
    }
    // Presses made while recording never reach the focused widget, so their releases are kept from
    // it too.
    case QEvent::KeyRelease:
        return true;
    // Other events pass through, mouse clicks among them, which is what lets the button end a
    // recording.
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void HotkeyRecorderRow::handleKey(const QKeyEvent& event)
{
    // With Shift held, the 3 key may be delivered as another symbol, which the key table does not
    // know. The host translates the press back to the key's unshifted symbol.
    const quint32 keysym = host_.unshiftedKeysym(event.nativeScanCode(), event.nativeVirtualKey());
    // The whole record is taken and only this row's field is changed, so the other settings are
    // written back as they were.
    Settings next = host_.snapshot().settings;
    const HotkeyRecorderModel::Reaction reaction =
        HotkeyRecorderModel::react(keysym, event.modifiers(), key_, otherStored(next));
    switch (reaction.action) {
    case HotkeyRecorderModel::Action::ignore:
        return;
    case HotkeyRecorderModel::Action::stop:
        stop();
        return;
    case HotkeyRecorderModel::Action::refuse:
        hint_->setText(HotkeyRecorderModel::hint(reaction.refusal, key_));
        hint_->show();
        return;
    case HotkeyRecorderModel::Action::store: {
        stored(next) = reaction.written;
        // Must come before stop(), which binds from what is stored: in the reverse order the old
        // combination would be bound.
        host_.setSettings(next);
        stop();
        return;
    }
    }
}
