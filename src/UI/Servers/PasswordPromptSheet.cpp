/*
 * Collects one password and passes it to the caller's callback at most once. submit() delivers the
 * text and reject() delivers nothing, while dismiss() closes in silence; answered_ is what these
 * three share to keep a second answer from going out. The field is emptied on each of these paths
 * before the sheet closes.
 */
#include "UI/Servers/PasswordPromptSheet.h"

#include "UI/Common/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

PasswordPromptSheet::PasswordPromptSheet(const QString& title, Answer answer, QWidget* parent)
    : QDialog(parent), answer_(std::move(answer))
{
    setAttribute(Qt::WA_DeleteOnClose);
    // Window modality needs a parent window to block; without one the sheet blocks the whole
    // application.
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    setWindowTitle(QStringLiteral("输入密码"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto* heading = ViewStyle::plainLabel(this, title);
    heading->setFont(ViewStyle::headline(font()));
    heading->setWordWrap(true);
    heading->setMaximumWidth(320);
    column->addWidget(heading);

    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("password"));
    field_->setEchoMode(QLineEdit::Password);
    field_->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhHiddenText | Qt::ImhNoPredictiveText
                                | Qt::ImhNoAutoUppercase);
    field_->setPlaceholderText(QStringLiteral("密码"));
    field_->setFixedWidth(320);
    column->addWidget(field_);

    auto* note = ViewStyle::plainLabel(this, QStringLiteral("密码只用这一次，不保存、不进日志。"));
    note->setFont(ViewStyle::caption(font()));
    ViewStyle::setTextColor(note, ViewStyle::secondaryText(palette()));
    column->addWidget(note);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    cancel_->setObjectName(QStringLiteral("promptCancel"));
    cancel_->setAutoDefault(false);
    continue_ = new QPushButton(QStringLiteral("继续"), this);
    continue_->setObjectName(QStringLiteral("promptContinue"));
    continue_->setDefault(true);
    // An empty field sends no textChanged, so the button has to start disabled.
    continue_->setEnabled(false);
    buttons->addWidget(cancel_);
    buttons->addWidget(continue_);
    column->addLayout(buttons);

    // One character, a blank too, is a password; nothing is trimmed.
    connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) { continue_->setEnabled(!text.isEmpty()); });
    connect(cancel_, &QPushButton::clicked, this, &PasswordPromptSheet::reject);
    connect(continue_, &QPushButton::clicked, this, &PasswordPromptSheet::submit);
    field_->setFocus();
}

void PasswordPromptSheet::submit()
{
    // Covers a repeated press as well as an empty field, so the callback cannot run twice.
    if (answered_ || field_->text().isEmpty())
        return;
    // Set before the callback runs: if the callback closes this sheet, reject() sees the question
    // as answered and does not send an empty answer after the password.
    answered_ = true;
    QString typed = field_->text();
    // The field and its undo history are emptied before anyone acts on the password.
    field_->setText(QString());
    PasswordLogin::Secret secret(std::move(typed));
    if (answer_)
        answer_(std::move(secret));
    accept();
}

void PasswordPromptSheet::reject()
{
    // Cancel, Escape and the window's close button all come through this override. The callback
    // runs while the sheet still exists, ahead of the base class closing it.
    if (!answered_) {
        answered_ = true;
        field_->setText(QString());
        if (answer_)
            answer_(std::nullopt);
    }
    QDialog::reject();
}

void PasswordPromptSheet::dismiss()
{
    // hasAnswered() is true from here on although the callback got nothing. The base reject() is
    // called directly, as this question needs no answer any more.
    answered_ = true;
    field_->setText(QString());
    QDialog::reject();
}
