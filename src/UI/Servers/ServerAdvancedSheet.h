#pragma once

#include "Transfer/PasswordLoginSecret.h"
#include "UI/Servers/PasswordPromptSheet.h"
#include "UI/Servers/ScriptViewerSheet.h"
#include "UI/Servers/ServerSheetModel.h"

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QUuid>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class ServerViewsHost;

// Edits one server beyond what the add-server box asks: name, login name, port, jump host,
// remote directory, title keywords and smart mode; writes or removes the AI rule blocks;
// revokes the program's key; shows the install script. Window-modal, opened with open() from
// the card's "高级…" and made anew each time, so every opening starts from the stored record.
// Deletes itself when closed; answers that come back later find it gone and do nothing.
class ServerAdvancedSheet : public QDialog {
    Q_OBJECT
public:
    using PasswordAction = ServerSheetModel::PasswordAction;

    ServerAdvancedSheet(ServerViewsHost& host, const QUuid& serverID, QWidget* parent);

    QUuid serverID() const { return serverID_; }
    ServerSheetModel::Fields fields() const;
    QString note() const;
    // What the open password prompt is for, if one is open.
    std::optional<PasswordAction> passwordFor() const;


private:
    void load();
    void save();
    void refresh();
    void setNote(const QString& note);
    void fitHeight();
    void preview();
    void showInstallScript();
    void showScript(const QString& script);
    void applyRules(PasswordLogin::Secret password);
    void revoke(PasswordLogin::Secret password);
    // The answer of a rule-block or key operation.
    void answered(PasswordAction action, const QString& message, bool needsPassword);
    void askPassword(PasswordAction action);

    ServerViewsHost& host_;
    QUuid serverID_;
    std::optional<PasswordAction> passwordFor_;
    QPointer<PasswordPromptSheet> prompt_;
    QPointer<ScriptViewerSheet> viewer_;

    QLabel* header_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* user_ = nullptr;
    QLineEdit* port_ = nullptr;
    QLineEdit* proxyJump_ = nullptr;
    QLineEdit* remoteDir_ = nullptr;
    QLineEdit* keywords_ = nullptr;
    QCheckBox* smartOnly_ = nullptr;
    QHash<QString, QCheckBox*> rules_;
    QPushButton* preview_ = nullptr;
    QPushButton* apply_ = nullptr;
    QPushButton* script_ = nullptr;
    QPushButton* revoke_ = nullptr;
    QLabel* note_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* save_ = nullptr;
};
