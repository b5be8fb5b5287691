#pragma once

#include <QDialog>

#include <functional>

class QPlainTextEdit;
class QPushButton;

// Shows a server script (or the rule-block preview) read-only in a monospaced box, with a copy
// button. Window-modal over the advanced sheet; Escape and "关闭" close only this sheet.
class ScriptViewerSheet : public QDialog {
    Q_OBJECT
public:
    using Copy = std::function<void(const QString& text)>;

    ScriptViewerSheet(const QString& script, Copy copy, QWidget* parent);

    QString script() const { return script_; }

private:
    QString script_;
    QPlainTextEdit* text_ = nullptr;
    QPushButton* copy_ = nullptr;
};
