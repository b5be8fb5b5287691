/*
 * Lays out a fixed-size, read-only view of one text and offers it for copying. The sheet keeps the
 * text it was given beside the one in the editor, and the copy button hands that kept text to the
 * caller's callback, so the clipboard work stays with the caller.
 */
#include "UI/Servers/ScriptViewerSheet.h"

#include "UI/Common/ViewStyle.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

ScriptViewerSheet::ScriptViewerSheet(const QString& script, Copy copy, QWidget* parent)
    : QDialog(parent), script_(script)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    setWindowTitle(QStringLiteral("脚本全文"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    // The layout sizes the sheet from its contents, and the text box's fixed size largely
    // determines it; the user cannot resize the sheet.
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto* heading = ViewStyle::plainLabel(this, QStringLiteral("脚本全文（随 Yendar 一起签名，改一个字节签名就坏）"));
    heading->setFont(ViewStyle::headline(font()));
    column->addWidget(heading);

    text_ = new QPlainTextEdit(this);
    text_->setObjectName(QStringLiteral("script"));
    text_->setReadOnly(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Wrapped, long key lines included, so nothing hides behind a sideways scroll.
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Breaks at word boundaries where it can and inside a word where it must, as for a long key
    // without blanks.
    text_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(8.5); // about 11 px at the usual 96 dpi, and it follows the desktop's scaling
    text_->setFont(mono);
    text_->setPlainText(script);
    text_->setFixedSize(640, 420);
    column->addWidget(text_);

    auto* row = new QHBoxLayout;
    copy_ = new QPushButton(QStringLiteral("复制脚本"), this);
    copy_->setObjectName(QStringLiteral("copy"));
    // With auto-default off on both buttons, Return does not copy or close by accident.
    copy_->setAutoDefault(false);
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setAutoDefault(false);
    row->addWidget(copy_);
    row->addStretch(1);
    row->addWidget(close);
    column->addLayout(row);

    // The callback is moved into the handler, which becomes its owner. Copying takes script_ and
    // not the editor's selection, so a partial selection still copies the whole text; an empty
    // callback makes the click do nothing.
    connect(copy_, &QPushButton::clicked, this, [this, copy = std::move(copy)] {
        if (copy)
            copy(script_);
    });
    connect(close, &QPushButton::clicked, this, &ScriptViewerSheet::reject);
}
