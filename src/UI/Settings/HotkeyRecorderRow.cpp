#include "UI/Settings/HotkeyRecorderRow.h"

#include "App/AppState.h"
#include "Capture/ShotStore.h"
#include "Core/HotkeySpec.h"
#include "UI/Settings/HotkeyRecorderModel.h"
#include "UI/Common/ViewStyle.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

HotkeyRecorderRow::HotkeyRecorderRow(AppState& state, HotkeyCenter::Key key, const QString& title,
                                     KeysymOf keysymOf, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , key_(key)
    , keysymOf_(std::move(keysymOf))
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
    connect(&state_.hotkeys(), &HotkeyCenter::registrationChanged, this, &HotkeyRecorderRow::refresh);
    refresh();
}

HotkeyRecorderRow::~HotkeyRecorderRow()
{
    if (recording_)
        stop();
}

QString HotkeyRecorderRow::stored() const
{
    return key_ == HotkeyCenter::Key::paste ? state_.settings().hotkeyPaste : state_.settings().hotkeyPanel;
}

QString HotkeyRecorderRow::hint() const
{
    return hint_->text();
}

QString HotkeyRecorderRow::failure() const
{
    return failure_->isHidden() ? QString() : failure_->text();
}

void HotkeyRecorderRow::refresh()
{
    // Shown in the desktop's names; settings.json keeps the glyphs.
    keycap_->setText(HotkeySpec::linuxText(stored()));
    // A combination the system refused is shown where the hotkey is, with what to do.
    const std::optional<HotkeyCenter::Failure> failed = state_.hotkeys().failure(key_);
    failure_->setText(failed ? HotkeyRecorderModel::failureLine(key_, *failed, state_.settings()) : QString());
    failure_->setVisible(failed.has_value() && !recording_);
}

QString HotkeyRecorderRow::otherStored() const
{
    return key_ == HotkeyCenter::Key::paste ? state_.settings().hotkeyPanel : state_.settings().hotkeyPaste;
}

void HotkeyRecorderRow::start()
{
    if (recording_)
        return;
    // First, so another row's recording ends (and binds) before this one lets the keys go.
    Q_EMIT recordingStarted();
    recording_ = true;
    hint_->clear();
    hint_->hide();
    failure_->hide();
    state_.hotkeys().uninstallAll();
    qApp->installEventFilter(this);
    button_->setText(HotkeyRecorderModel::recordingLabel());
}

void HotkeyRecorderRow::stop()
{
    const bool wasRecording = recording_;
    recording_ = false;
    if (wasRecording)
        qApp->removeEventFilter(this);
    button_->setText(HotkeyRecorderModel::startLabel());
    // Bound again from what is stored, on every way out, whether or not anything changed.
    const Settings& s = state_.settings();
    if (state_.hotkeys().installed()) {
        state_.hotkeys().registerKey(HotkeyCenter::Key::paste, HotkeySpec::effectivePaste(s.hotkeyPaste));
        state_.hotkeys().registerKey(HotkeyCenter::Key::panel, HotkeySpec::effectivePanel(s.hotkeyPanel));
    }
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
        if (!key->isAutoRepeat())
            handleKey(*key);
        return true;
    }
    case QEvent::KeyRelease:
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void HotkeyRecorderRow::handleKey(const QKeyEvent& event)
{
    const quint32 keysym = keysymOf_(event.nativeScanCode(), event.nativeVirtualKey());
    const HotkeyRecorderModel::Reaction reaction =
        HotkeyRecorderModel::react(keysym, event.modifiers(), key_, otherStored());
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
        Settings next = state_.settings();
        (key_ == HotkeyCenter::Key::paste ? next.hotkeyPaste : next.hotkeyPanel) = reaction.written;
        state_.setSettings(next);
        stop();
        return;
    }
    }
}
