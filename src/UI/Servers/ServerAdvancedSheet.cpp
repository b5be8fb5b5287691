/*
 * Edits one server, which it looks up in the host by id whenever it needs it, so the sheet holds
 * widget contents but no server of its own. The fields are filled once, on opening; later list
 * changes touch just the header and two buttons. Applying rules and revoking the key share one
 * cycle: a progress note, a request to the host, the answer shown as the note and, if a password
 * is needed, a prompt whose answer starts the same action again. Scripts open in a viewer over the
 * sheet.
 */
#include "UI/Servers/ServerAdvancedSheet.h"

#include "App/ServerViewsHost.h"
#include "Servers/EmbeddedScripts.h"
#include "Servers/RuleBlock.h"
#include "Servers/RulesScript.h"
#include "UI/Servers/PasswordPromptSheet.h"
#include "UI/Servers/ScriptViewerSheet.h"
#include "UI/Common/ViewStyle.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int sheetWidth = 560;

QLineEdit* lineEdit(QWidget* parent, const char* name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

QPushButton* smallButton(QWidget* parent, const QString& text, const char* name)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    // Keeps Return in a field for the default button, 保存, instead of one of these side actions.
    button->setAutoDefault(false);
    ViewStyle::makeSmall(button);
    return button;
}

} // namespace

ServerAdvancedSheet::ServerAdvancedSheet(ServerViewsHost& host, const QUuid& serverID, QWidget* parent)
    : QDialog(parent), host_(host), serverID_(serverID)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    setFixedWidth(sheetWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    header_ = ViewStyle::plainLabel(this);
    header_->setFont(ViewStyle::headline(font()));
    column->addWidget(header_);

    // Each label above its field: the labels carry their own hints and would squeeze the
    // fields into a narrow column beside them.
    auto* form = new QVBoxLayout;
    form->setSpacing(10);
    // Stacks label, field and optional hint in one box. The left alignment keeps a field at its
    // own width, which matters for the 120-pixel port field; the buddy ties the label to its
    // field.
    const auto row = [this, form](const QString& text, QWidget* field, QWidget* hint = nullptr) {
        auto* box = new QVBoxLayout;
        box->setSpacing(3);
        auto* label = ViewStyle::plainLabel(this, text);
        label->setBuddy(field);
        box->addWidget(label);
        box->addWidget(field, 0, Qt::AlignLeft);
        if (hint)
            box->addWidget(hint);
        form->addLayout(box);
    };
    name_ = lineEdit(this, "name");
    user_ = lineEdit(this, "user");
    port_ = lineEdit(this, "port");
    port_->setFixedWidth(120);
    proxyJump_ = lineEdit(this, "proxyJump");
    remoteDir_ = lineEdit(this, "remoteDir");
    keywords_ = lineEdit(this, "keywords");
    // The sheet's 560 less the 20-pixel margin on both sides leaves 520. A change to the column's
    // margins has to be made here too.
    const int fieldWidth = sheetWidth - 40;
    for (QLineEdit* edit : {name_, user_, proxyJump_, remoteDir_, keywords_})
        edit->setFixedWidth(fieldWidth);
    row(QStringLiteral("名字"), name_);
    row(QStringLiteral("登录名"), user_);
    row(QStringLiteral("端口"), port_);
    row(QStringLiteral("跳板（user@host[:port]，没有就空着）"), proxyJump_);
    row(QStringLiteral("远程目录（~/yendar）"), remoteDir_);
    auto* keywordHint = ViewStyle::plainLabel(
        this, QStringLiteral("默认有 IP、登录名@、主机名；终端标签标题一般长这样：ubuntu@ip-172-31-…"));
    keywordHint->setFont(ViewStyle::caption(font()));
    keywordHint->setWordWrap(true);
    ViewStyle::setTextColor(keywordHint, ViewStyle::secondaryText(palette()));
    row(QStringLiteral("匹配串（逗号分隔：窗口标题含其一就粘这台）"), keywords_, keywordHint);
    smartOnly_ = new QCheckBox(QStringLiteral("智能模式：本机没连着这台时不传（给只偶尔 ssh 的台用）"), this);
    smartOnly_->setObjectName(QStringLiteral("smartOnly"));
    form->addWidget(smartOnly_);
    column->addLayout(form);

    column->addWidget(ViewStyle::divider(this));

    auto* rules = new QVBoxLayout;
    rules->setSpacing(6);
    auto* rulesHeading = ViewStyle::plainLabel(
        this, QStringLiteral("AI 读图规则块（写进服务器上这些工具的全局规则文件，默认不写；写前备份 .yendar.bak，可整段卸载）"));
    rulesHeading->setFont(ViewStyle::caption(font()));
    rulesHeading->setWordWrap(true);
    ViewStyle::setTextColor(rulesHeading, ViewStyle::secondaryText(palette()));
    rules->addWidget(rulesHeading);
    // The tool list decides which boxes exist. rules_ maps the tool's id, not its display name, to
    // the box, and load() and fields() walk that map; a tool without a name shows its id.
    for (const QString& tool : RulesScript::tools()) {
        const QString name = RulesScript::toolName(tool);
        auto* box = new QCheckBox(name.isEmpty() ? tool : name, this);
        box->setObjectName(QStringLiteral("rule-") + tool);
        rules_.insert(tool, box);
        rules->addWidget(box);
    }
    auto* ruleButtons = new QHBoxLayout;
    preview_ = smallButton(this, QStringLiteral("预览要写的内容"), "preview");
    apply_ = smallButton(this, QStringLiteral("应用规则块"), "applyRules");
    ruleButtons->addWidget(preview_);
    ruleButtons->addWidget(apply_);
    ruleButtons->addStretch(1);
    rules->addLayout(ruleButtons);
    column->addLayout(rules);

    column->addWidget(ViewStyle::divider(this));

    auto* keyRow = new QHBoxLayout;
    keyRow->setSpacing(8);
    script_ = smallButton(this, QStringLiteral("查看安装脚本全文"), "installScript");
    revoke_ = smallButton(this, QStringLiteral("吊销钥匙"), "revoke");
    revoke_->setToolTip(ViewStyle::plainToolTip(
        QStringLiteral("删掉服务器 authorized_keys 里这台电脑的那一行；条目保留，再点「连接」会重新装")));
    keyRow->addWidget(script_);
    keyRow->addWidget(revoke_);
    keyRow->addStretch(1);
    column->addLayout(keyRow);

    note_ = ViewStyle::plainLabel(this);
    note_->setObjectName(QStringLiteral("note"));
    note_->setFont(ViewStyle::caption(font()));
    note_->setWordWrap(true);
    note_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ViewStyle::setTextColor(note_, ViewStyle::orangeText(palette()));
    // Hidden while empty, so the note takes no height or spacing until setNote gives it text.
    note_->hide();
    column->addWidget(note_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    cancel_->setAutoDefault(false);
    save_ = new QPushButton(QStringLiteral("保存"), this);
    save_->setObjectName(QStringLiteral("save"));
    save_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    column->addLayout(buttons);

    connect(cancel_, &QPushButton::clicked, this, &ServerAdvancedSheet::reject);
    connect(save_, &QPushButton::clicked, this, &ServerAdvancedSheet::save);
    connect(preview_, &QPushButton::clicked, this, &ServerAdvancedSheet::preview);
    // The first try goes out with an empty secret; a password is asked for only if the host's
    // answer says one is needed. Revoking starts the same way.
    connect(apply_, &QPushButton::clicked, this, [this] { applyRules({}); });
    connect(script_, &QPushButton::clicked, this, &ServerAdvancedSheet::showInstallScript);
    connect(revoke_, &QPushButton::clicked, this, [this] { revoke({}); });
    // A list change runs refresh() and not load(), which would overwrite what the user has typed
    // but not yet saved.
    connect(&host_, &ServerViewsHost::serversChanged, this, &ServerAdvancedSheet::refresh);

    // Fields and header are filled before the height is measured, as the measurement depends on
    // what the labels hold.
    load();
    refresh();
    fitHeight();
    name_->setFocus();
}

void ServerAdvancedSheet::load()
{
    const std::optional<Server> server = host_.server(serverID_);
    // If the server is already gone the fields stay blank, and refresh() still sets a header for
    // the missing server.
    if (!server)
        return;
    const ServerSheetModel::Fields fields = ServerSheetModel::load(*server);
    name_->setText(fields.name);
    user_->setText(fields.user);
    port_->setText(fields.port);
    proxyJump_->setText(fields.proxyJump);
    remoteDir_->setText(fields.remoteDir);
    keywords_->setText(fields.keywords);
    smartOnly_->setChecked(fields.smartOnly);
    // Boxes outside the stored set are unticked. A stored rule that has no box is not shown, and
    // fields() will not return it either.
    for (auto it = rules_.cbegin(); it != rules_.cend(); ++it)
        it.value()->setChecked(fields.rules.contains(it.key()));
}

void ServerAdvancedSheet::refresh()
{
    const std::optional<Server> server = host_.server(serverID_);
    // The model takes the optional as it is, so this also works once the server has left the list;
    // the sheet stays open in that case.
    const QString header = ServerSheetModel::header(server);
    header_->setText(header);
    setWindowTitle(header);
    const bool keyActions = ServerSheetModel::keyActionsEnabled(server);
    apply_->setEnabled(keyActions);
    revoke_->setEnabled(keyActions);
}

// Gathers the widgets' contents as typed, with the port still as text; turning them into a server
// is left to the model's save.
ServerSheetModel::Fields ServerAdvancedSheet::fields() const
{
    ServerSheetModel::Fields fields;
    fields.name = name_->text();
    fields.user = user_->text();
    fields.port = port_->text();
    fields.proxyJump = proxyJump_->text();
    fields.remoteDir = remoteDir_->text();
    fields.keywords = keywords_->text();
    fields.smartOnly = smartOnly_->isChecked();
    for (auto it = rules_.cbegin(); it != rules_.cend(); ++it) {
        if (it.value()->isChecked())
            fields.rules.insert(it.key());
    }
    return fields;
}

QString ServerAdvancedSheet::note() const
{
    return note_->text();
}

std::optional<ServerSheetModel::PasswordAction> ServerAdvancedSheet::passwordFor() const
{
    // Dismissing a prompt runs no callback and so leaves passwordFor_ set; the value counts only
    // while there is a prompt.
    return prompt_ ? passwordFor_ : std::nullopt;
}

void ServerAdvancedSheet::setNote(const QString& note)
{
    note_->setText(note);
    note_->setVisible(!note.isEmpty());
    // Showing, hiding or rewrapping the note changes the content's height, and the sheet's height
    // is fixed, so it has to be set anew each time.
    fitHeight();
}

void ServerAdvancedSheet::fitHeight()
{
    // As tall as the content at the sheet's width, wrapped lines included.
    QLayout* column = layout();
    // Makes the layout take in changed texts and visibility now; otherwise the heights asked for
    // below could still be those from before the change.
    column->activate();
    // Wrapped labels get taller as they get narrower, so the plain size hint would not fit them.
    // The height is asked for at the sheet's actual width, and the hint serves only a layout
    // without that dependence.
    const int height = column->hasHeightForWidth() ? column->totalHeightForWidth(width())
                                                   : column->totalSizeHint().height();
    setFixedHeight(height);
}

void ServerAdvancedSheet::save()
{
    // The model gets the server as the host has it now, not as it was on opening, together with
    // the typed fields.
    const ServerSheetModel::SaveResult result = ServerSheetModel::save(host_.server(serverID_), fields());
    // A note means nothing is saved: the sheet stays open with the input untouched, so the user
    // can correct it and press 保存 again.
    if (result.note) {
        setNote(*result.note);
        return;
    }
    if (!result.edited)
        return; // the server left the list meanwhile
    host_.saveServer(*result.edited);
    accept();
}

void ServerAdvancedSheet::preview()
{
    // The directory comes from the saved server. A remote directory typed but not yet saved does
    // not appear in the preview.
    showScript(RuleBlock::text(RuleBlock::shotsDirectory(host_.server(serverID_))));
}

void ServerAdvancedSheet::showInstallScript()
{
    const std::optional<Server> server = host_.server(serverID_);
    if (!server)
        return;
    // Built from the saved server as well, along with this computer's public key line and host
    // name and the two embedded scripts; unsaved edits have no part in it.
    showScript(ServerSheetModel::installScript(*server, host_.programPublicLine(), host_.hostName(),
                                               EmbeddedScripts::load(QStringLiteral("install.sh")),
                                               EmbeddedScripts::load(QStringLiteral("yendar-receiver"))));
}

void ServerAdvancedSheet::showScript(const QString& script)
{
    // Keeps one viewer at a time; opening another text closes the previous one first.
    if (viewer_)
        viewer_->close();
    // The copy handler holds the host weakly, so it does nothing if the host has been destroyed.
    const QPointer<ServerViewsHost> host(&host_);
    viewer_ = new ScriptViewerSheet(
        script,
        [host](const QString& text) {
            if (host)
                host->copyText(text, QStringLiteral("脚本"));
        },
        this);
    viewer_->setObjectName(QStringLiteral("scriptViewer"));
    // open() returns at once and runs no event loop of its own, so host signals and answers keep
    // reaching this sheet meanwhile.
    viewer_->open();
}

void ServerAdvancedSheet::applyRules(PasswordLogin::Secret password)
{
    // Written before the request: should the host answer before the call returns, its message
    // would otherwise be replaced by the progress text.
    setNote(ServerSheetModel::progressNote(PasswordAction::rules));
    // The sheet deletes itself on closing and the answer may come later; the weak pointer turns
    // such an answer into nothing.
    const QPointer<ServerAdvancedSheet> sheet(this);
    // Sends the boxes as ticked at this moment, saved or not. A second run after the password
    // prompt reads them again.
    host_.applyRules(serverID_, ServerSheetModel::wanted(fields().rules), std::move(password),
                     [sheet](QString message, bool needsPassword) {
                         if (sheet)
                             sheet->answered(PasswordAction::rules, message, needsPassword);
                     });
}

// Takes the same course as applyRules, but needs nothing from the fields: the server's id and the
// password are the whole request.
void ServerAdvancedSheet::revoke(PasswordLogin::Secret password)
{
    setNote(ServerSheetModel::progressNote(PasswordAction::revoke));
    const QPointer<ServerAdvancedSheet> sheet(this);
    host_.revokeKey(serverID_, std::move(password), [sheet](QString message, bool needsPassword) {
        if (sheet)
            sheet->answered(PasswordAction::revoke, message, needsPassword);
    });
}

void ServerAdvancedSheet::answered(PasswordAction action, const QString& message, bool needsPassword)
{
    // The message goes up before the prompt opens, so it is still there to read if the user
    // cancels the prompt.
    setNote(message);
    if (needsPassword)
        askPassword(action);
}

void ServerAdvancedSheet::askPassword(PasswordAction action)
{
    // dismiss() runs no callback, so replacing an open prompt neither starts the old action nor
    // counts as its cancellation.
    if (prompt_)
        prompt_->dismiss();
    passwordFor_ = action;
    const QPointer<ServerAdvancedSheet> sheet(this);
    prompt_ = new PasswordPromptSheet(
        ServerSheetModel::passwordTitle(action),
        [sheet, action](std::optional<PasswordLogin::Secret> password) {
            if (!sheet)
                return;
            // Cleared before the action starts, because the action may lead to another prompt that
            // sets it again; clearing afterwards would wipe the new value.
            sheet->passwordFor_ = std::nullopt;
            if (!password)
                return; // the note keeps asking; nothing runs
            // The secret is moved on and so serves one attempt. If the host asks again, answered()
            // opens a new prompt.
            if (action == PasswordAction::rules)
                sheet->applyRules(std::move(*password));
            else
                sheet->revoke(std::move(*password));
        },
        this);
    prompt_->setObjectName(QStringLiteral("passwordPrompt"));
    prompt_->open();
}
