/*
 * Builds a settings form and keeps it in step with the host in both directions. What the user does
 * goes through change, which edits a copy of the current settings and hands it to the host; the
 * host's changed signal runs refresh, which puts the stored values back into the controls. Values
 * set by refresh must not be taken for user input, so the handlers listen to signals that only a
 * user's action emits, and refresh blocks signals as well. The four free-text fields are
 * different: loadBuffers fills them and refresh leaves them alone, so typing is not overwritten.
 */
#include "UI/Settings/BehaviorPage.h"

#include "App/SettingsHost.h"
#include "UI/Common/Stepper.h"
#include "UI/Common/ViewStyle.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>

namespace VM = SettingsViewModel;

namespace {

// Callers add their rows through box->layout(), so the layout has to be in place before the box is
// returned.
QGroupBox* section(const QString& title, QWidget* parent)
{
    auto* box = new QGroupBox(title, parent);
    auto* layout = new QVBoxLayout(box);
    layout->setSpacing(6);
    return box;
}

QLabel* caption(QWidget* parent, const QString& text, bool secondary)
{
    QLabel* label = ViewStyle::plainLabel(parent, text, true);
    label->setFont(ViewStyle::caption(parent->font()));
    if (secondary)
        ViewStyle::setTextColor(label, ViewStyle::secondaryText(parent->palette()));
    return label;
}

// The control usually arrives with the group box as its parent; adding it to this layout moves it
// into the row, which then owns it. The stretch of 1 gives it the width that the label and the
// trailing widget leave over.
QWidget* labelled(QWidget* parent, const QString& text, QWidget* control, QWidget* trailing = nullptr)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ViewStyle::plainLabel(row, text));
    layout->addWidget(control, 1);
    if (trailing)
        layout->addWidget(trailing);
    return row;
}

// An orange line under a field, shown while its text is refused.
QLabel* refusal(QGroupBox* box, const char* name)
{
    QLabel* label = caption(box, QString(), false);
    label->setObjectName(QString::fromLatin1(name));
    ViewStyle::setTextColor(label, ViewStyle::orangeText(box->palette()));
    // While hidden it takes no room, so the rows around it close up until there is a reason to
    // show.
    label->hide();
    box->layout()->addWidget(label);
    return label;
}

// Clicking a check box's text ticks it.
class ClickTicks : public QObject {
public:
    // The parent is the watched label, so the filter goes away with it. The box is only pointed
    // to: it belongs to the same row as the label and is not deleted here.
    ClickTicks(QCheckBox* box, QObject* parent) : QObject(parent), box_(box) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonRelease || !box_->isEnabled())
            return false;
        // click() emits clicked, the signal that stores the setting; setChecked would move the
        // tick without saving it.
        box_->click();
        return true;
    }

private:
    QCheckBox* box_;
};

// A check box whose text wraps: a QCheckBox's own text never does, and a long one would widen
// the page past its window. The box has no text of its own; its text is a label beside it.
QCheckBox* wrappingCheckBox(QGroupBox* group, const QString& text, const char* name)
{
    auto* row = new QWidget(group);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // The style's own gap makes the row look like a check box with built-in text.
    layout->setSpacing(row->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing));
    auto* box = new QCheckBox(row);
    box->setObjectName(QString::fromLatin1(name));
    // The box itself has no text, so assistive tools need the name from here.
    box->setAccessibleName(text);
    // Lines break at its semicolons only.
    QLabel* label = ViewStyle::plainLabel(row, ViewStyle::breakOnlyAt(text, QStringLiteral("；")), true);
    label->installEventFilter(new ClickTicks(box, label));
    // Aligned to the top, the box stays beside the first line when the text wraps.
    layout->addWidget(box, 0, Qt::AlignTop);
    layout->addWidget(label, 1);
    group->layout()->addWidget(row);
    return box;
}

} // namespace

BehaviorPage::BehaviorPage(SettingsHost& host, QWidget* parent)
    : QWidget(parent)
    , host_(host)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(10);

    // 截图
    QGroupBox* shots = section(QStringLiteral("截图"), content);
    longSide_ = new QComboBox(shots);
    longSide_->setObjectName(QStringLiteral("longSide"));
    shots->layout()->addWidget(labelled(shots, QStringLiteral("压缩长边"), longSide_));
    for (VM::Stepper which : VM::steppers) {
        auto* stepper = new Stepper(shots);
        stepper->setObjectName(QStringLiteral("stepper%1").arg(int(which)));
        steppers_[which] = stepper;
        shots->layout()->addWidget(stepper);
        // The current value is read from the host at the moment of the click, not from the
        // stepper's text, so each step starts from what is stored. At a limit VM::stepped returns
        // nothing and no write happens. `which` is captured by value because the loop variable is
        // gone by then.
        connect(stepper, &Stepper::stepClicked, this, [this, which](int direction) {
            const std::optional<qint64> next = VM::stepped(which, VM::value(host_.snapshot().settings, which), direction);
            if (next)
                change([&](Settings& s) { VM::setValue(s, which, *next); });
        });
    }
    saveWhenNoServer_ = new QCheckBox(QStringLiteral("没有开着的服务器时也保存截图（本机 Claude 也能用）"), shots);
    saveWhenNoServer_->setObjectName(QStringLiteral("saveWhenNoServer"));
    shots->layout()->addWidget(saveWhenNoServer_);
    column->addWidget(shots);

    // 粘贴
    QGroupBox* paste = section(QStringLiteral("粘贴"), content);
    paste->layout()->addWidget(ViewStyle::plainLabel(paste, QStringLiteral("粘贴方式")));
    pasteMode_ = new QButtonGroup(this);
    for (PasteMode mode : {PasteMode::type, PasteMode::clipboard, PasteMode::zeroPermission}) {
        auto* radio = new QRadioButton(VM::pasteModeText(mode), paste);
        radio->setObjectName(QStringLiteral("pasteMode%1").arg(int(mode)));
        // The enum's number is the button id: the click handler casts it back to a PasteMode, and
        // refresh uses it to find the button for the stored mode.
        pasteMode_->addButton(radio, int(mode));
        paste->layout()->addWidget(radio);
    }
    token_ = new QLineEdit(paste);
    token_->setObjectName(QStringLiteral("tokenFormat"));
    paste->layout()->addWidget(
        labelled(paste, QStringLiteral("标记格式"), token_, caption(paste, QStringLiteral("%d=编号 %s=路径"), true)));
    // refusal() appends its line to the box, so it has to be called right after the field's row to
    // appear under that field.
    tokenRefusal_ = refusal(paste, "tokenRefusal");
    defaultServer_ = new QComboBox(paste);
    defaultServer_->setObjectName(QStringLiteral("defaultServer"));
    paste->layout()->addWidget(labelled(paste, QStringLiteral("多台都开着时默认粘哪台"), defaultServer_));

    const QFont mono = [] {
        QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setPointSize(11);
        return f;
    }();
    whitelistCaption_ = caption(paste, QString(), false);
    paste->layout()->addWidget(whitelistCaption_);
    terminals_ = new QPlainTextEdit(paste);
    terminals_->setObjectName(QStringLiteral("terminals"));
    terminals_->setFixedHeight(70);
    terminals_->setFont(mono);
    paste->layout()->addWidget(terminals_);
    paste->layout()->addWidget(
        caption(paste, QStringLiteral("本地标题模式（正则，一行一个；窗口标题命中 → 粘本地路径）"), false));
    patterns_ = new QPlainTextEdit(paste);
    patterns_->setObjectName(QStringLiteral("patterns"));
    patterns_->setFixedHeight(50);
    patterns_->setFont(mono);
    paste->layout()->addWidget(patterns_);
    // Where the desktop tells no one the front window (GNOME without our extension).
    if (const QString line = host_.snapshot().frontWindowNote; !line.isEmpty())
        paste->layout()->addWidget(caption(paste, line, true));
    column->addWidget(paste);

    // 常驻
    QGroupBox* resident = section(QStringLiteral("常驻"), content);
    launchAtLogin_ = new QCheckBox(QStringLiteral("开机自动打开 Yendar（自动启动项）"), resident);
    launchAtLogin_->setObjectName(QStringLiteral("launchAtLogin"));
    resident->layout()->addWidget(launchAtLogin_);
    keepAlive_ = wrappingCheckBox(
        resident, QStringLiteral("崩溃后自动重启（systemd 用户服务；开了它自动启动项会自动关掉，避免双启）"),
        "keepAliveAgent");
    // Unlike the refusal lines, this one reports something the host found out; its text and
    // visibility come from the snapshot through refreshKeepAliveFailure.
    keepAliveFailure_ = caption(resident, QString(), false);
    keepAliveFailure_->setObjectName(QStringLiteral("keepAliveFailure"));
    ViewStyle::setTextColor(keepAliveFailure_, ViewStyle::orangeText(resident->palette()));
    resident->layout()->addWidget(keepAliveFailure_);
    column->addWidget(resident);

    // 高级
    QGroupBox* advanced = section(QStringLiteral("高级"), content);
    remoteDir_ = new QLineEdit(advanced);
    remoteDir_->setObjectName(QStringLiteral("defaultRemoteDir"));
    advanced->layout()->addWidget(labelled(advanced, QStringLiteral("新服务器的远程目录"), remoteDir_,
                                           caption(advanced, QStringLiteral("默认 ~/yendar"), true)));
    remoteDirRefusal_ = refusal(advanced, "remoteDirRefusal");
    column->addWidget(advanced);
    column->addStretch(1);

    // Only what the user does writes.
    connect(longSide_, &QComboBox::activated, this, [this](int index) {
        // The number is kept as the item's data, so the displayed text can be worded freely.
        // activated is not emitted by setCurrentIndex, which is why refresh can select an entry
        // without writing.
        const int value = longSide_->itemData(index).toInt();
        change([value](Settings& s) { s.maxLongSide = value; });
    });
    connect(saveWhenNoServer_, &QCheckBox::clicked, this,
            [this](bool on) { change([on](Settings& s) { s.saveWhenNoServer = on; }); });
    connect(pasteMode_, &QButtonGroup::idClicked, this,
            [this](int id) { change([id](Settings& s) { s.pasteMode = PasteMode(id); }); });
    // Return stores the field, and so does leaving it after typing.
    connect(token_, &QLineEdit::returnPressed, this, &BehaviorPage::commitToken);
    // Return emits returnPressed and then editingFinished. By the second signal commitToken has
    // cleared the modified flag, so the text is committed once. Passing through the field without
    // typing commits nothing.
    connect(token_, &QLineEdit::editingFinished, this, [this] {
        if (token_->isModified())
            commitToken();
    });
    connect(defaultServer_, &QComboBox::activated, this, [this](int index) {
        // storedServer turns the id of the chosen item into the optional the settings keep;
        // shownServer goes the other way when the box is refreshed.
        const std::optional<QUuid> id = VM::storedServer(defaultServer_->itemData(index).toUuid());
        change([id](Settings& s) { s.defaultServerID = id; });
    });
    // Stores on each keystroke, without a check. The cursor stays put because refresh never sets
    // the text of this editor, even when the write leads back to it.
    connect(terminals_, &QPlainTextEdit::textChanged, this, [this] {
        const QStringList list = VM::lines(terminals_->toPlainText());
        change([&list](Settings& s) { s.terminalClasses = list; });
    });
    connect(patterns_, &QPlainTextEdit::textChanged, this, [this] {
        const QStringList list = VM::lines(patterns_->toPlainText());
        change([&list](Settings& s) { s.localTitlePatterns = list; });
    });
    connect(launchAtLogin_, &QCheckBox::clicked, this,
            [this](bool on) { change([on](Settings& s) { s.launchAtLogin = on; }); });
    // Writes only its own flag. The login check box is greyed out by refresh once the new settings
    // come back from the host.
    connect(keepAlive_, &QCheckBox::clicked, this,
            [this](bool on) { change([on](Settings& s) { s.keepAliveAgent = on; }); });
    connect(remoteDir_, &QLineEdit::returnPressed, this, &BehaviorPage::commitRemoteDir);
    connect(remoteDir_, &QLineEdit::editingFinished, this, [this] {
        if (remoteDir_->isModified())
            commitRemoteDir();
    });

    connect(&host_, &SettingsHost::changed, this, &BehaviorPage::refresh);
    refresh();
    // The textChanged handlers are already connected at this point, so loadBuffers has to block
    // signals or filling the editors would count as typing.
    loadBuffers();
}

// An empty optional clears and hides the line, so an old failure disappears once the host no
// longer reports it.
void BehaviorPage::refreshKeepAliveFailure(const std::optional<QString>& failure)
{
    keepAliveFailure_->setText(failure ? QStringLiteral("没开成：") + *failure : QString());
    keepAliveFailure_->setVisible(failure.has_value());
}

// Starts from a fresh snapshot each time, so an edit changes its own field and keeps whatever was
// changed elsewhere in the meantime. The edit runs before this returns, which is why callers may
// capture their locals by reference.
void BehaviorPage::change(const std::function<void(Settings&)>& edit)
{
    Settings next = host_.snapshot().settings;
    edit(next);
    host_.setSettings(next);
}

void BehaviorPage::refresh()
{
    const SettingsHost::Snapshot snapshot = host_.snapshot();
    const Settings& s = snapshot.settings;
    refreshServers(VM::serverEntries(snapshot.servers), s);
    refreshKeepAliveFailure(snapshot.keepAliveFailure);
    refreshLongSide(s.maxLongSide);
    for (auto& [which, stepper] : steppers_) {
        const qint64 value = VM::value(s, which);
        stepper->setText(VM::text(which, value));
        // An arrow is enabled only if a step that way yields a value. The click handler asks the
        // same function, so an enabled arrow and its effect agree.
        stepper->setCanStep(VM::stepped(which, value, -1).has_value(), VM::stepped(which, value, +1).has_value());
    }
    for (QCheckBox* box : {saveWhenNoServer_, launchAtLogin_, keepAlive_}) {
        const QSignalBlocker block(box);
        box->setChecked(box == saveWhenNoServer_ ? s.saveWhenNoServer
                        : box == launchAtLogin_  ? s.launchAtLogin
                                                 : s.keepAliveAgent);
    }
    // The service and the autostart entry would both start the program, so the entry can't be
    // changed while the service is on. Its tick still shows the stored value.
    launchAtLogin_->setEnabled(!s.keepAliveAgent);
    {
        const QSignalBlocker block(pasteMode_);
        // A stored mode that has no radio button yields null, and the selection stays as it was.
        if (QAbstractButton* button = pasteMode_->button(int(s.pasteMode)))
            button->setChecked(true);
    }
    {
        const QSignalBlocker block(defaultServer_);
        defaultServer_->setCurrentIndex(defaultServer_->findData(VM::shownServer(s.defaultServerID)));
    }
    // The caption is derived from the settings, so it is worded again on each refresh.
    whitelistCaption_->setText(ViewStyle::breakOnlyAt(VM::whitelistCaption(s), QStringLiteral("；")));
}

// Filled again only when its options changed (a value set by hand comes or goes), so an open
// list stays as it is.
void BehaviorPage::refreshLongSide(int maxLongSide)
{
    const QSignalBlocker block(longSide_);
    const QList<VM::Option> options = VM::longSideOptions(maxLongSide);
    // The options depend on the value itself, because one set by hand gets an entry of its own.
    // Moving between two standard values leaves the list equal and skips the refill.
    if (options != longSideOptions_) {
        longSide_->clear();
        for (const VM::Option& option : options)
            longSide_->addItem(option.text, option.value);
        longSideOptions_ = options;
    }
    // Needed even without a refill, since the value can change while the options stay the same.
    longSide_->setCurrentIndex(VM::longSideIndex(options, maxLongSide));
}

// Filled again only when the servers it lists changed, so an open list stays as it is.
void BehaviorPage::refreshServers(const QList<VM::ServerEntry>& entries, const Settings& s)
{
    const QSignalBlocker block(defaultServer_);
    // clear() loses the selection; the last line finds it again by id, not by position. If B is
    // chosen in the list A, B and the order becomes B, A, the index goes from 1 to 0 and B stays
    // chosen.
    if (entries != serverEntries_) {
        defaultServer_->clear();
        for (const VM::ServerEntry& entry : entries)
            defaultServer_->addItem(entry.name, entry.id);
        serverEntries_ = entries;
    }
    // findData returns -1 for an id that is not in the list, and the box then shows no choice.
    defaultServer_->setCurrentIndex(defaultServer_->findData(VM::shownServer(s.defaultServerID)));
}

void BehaviorPage::loadBuffers()
{
    const Settings s = host_.snapshot().settings;
    // Held until the function returns. Without them setPlainText would fire textChanged, and
    // merely loading the page would write settings.
    const QSignalBlocker a(terminals_), b(patterns_), c(token_), d(remoteDir_);
    terminals_->setPlainText(VM::joined(s.terminalClasses));
    patterns_->setPlainText(VM::joined(s.localTitlePatterns));
    // setText also clears the modified flag, so leaving the field untouched commits nothing.
    token_->setText(s.tokenFormat);
    remoteDir_->setText(s.defaultRemoteDir);
    // The fields hold stored values again, so a reason given for an earlier text no longer
    // applies.
    tokenRefusal_->hide();
    remoteDirRefusal_->hide();
}

// A refused text stays in its field, with the reason under it; nothing is stored.
void BehaviorPage::commitToken()
{
    // Cleared before anything else, and for a refused text too: leaving the field again without
    // typing does not repeat the check.
    token_->setModified(false);
    const std::optional<QString> token = VM::committedToken(token_->text());
    tokenRefusal_->setText(token ? QString() : VM::tokenRefusal(token_->text()));
    // An accepted text also hides the reason left by an earlier refusal.
    tokenRefusal_->setVisible(!token);
    if (token)
        change([&token](Settings& s) { s.tokenFormat = *token; });
}

// Follows the same steps as commitToken, but the reason for a refusal is one fixed text that does
// not depend on what was typed.
void BehaviorPage::commitRemoteDir()
{
    remoteDir_->setModified(false);
    const std::optional<QString> dir = VM::committedRemoteDir(remoteDir_->text());
    remoteDirRefusal_->setText(dir ? QString() : VM::remoteDirRefusal());
    remoteDirRefusal_->setVisible(!dir);
    if (dir)
        change([&dir](Settings& s) { s.defaultRemoteDir = *dir; });
}
