#pragma once

#include "UI/Settings/SettingsViewModel.h"

#include <QWidget>

#include <map>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class SettingsHost;
class Stepper;

// The "行为" page. Its controls react only to the user's own actions and are filled with
// signals blocked, so loading the page or a change elsewhere never writes settings.json.
// Every change assigns the whole settings record through the window's host.
class BehaviorPage : public QWidget {
    Q_OBJECT
public:
    explicit BehaviorPage(SettingsHost& host, QWidget* parent = nullptr);

    // The page comes into view: the editors and the two fields are loaded from the settings,
    // dropping what was typed and not committed. The two fields commit on Return and when
    // the focus leaves them after an edit.
    void loadBuffers();

private:
    void refresh();
    void refreshLongSide(int maxLongSide);
    void refreshServers(const QList<SettingsViewModel::ServerEntry>& entries, const Settings& s);
    void refreshKeepAliveFailure(const std::optional<QString>& failure);
    void change(const std::function<void(Settings&)>& edit);
    void commitToken();
    void commitRemoteDir();

    SettingsHost& host_;
    QComboBox* longSide_;
    // The long sides the picker lists, as last filled.
    QList<SettingsViewModel::Option> longSideOptions_;
    std::map<SettingsViewModel::Stepper, Stepper*> steppers_;
    QCheckBox* saveWhenNoServer_;
    QButtonGroup* pasteMode_;
    QLineEdit* token_;
    QLabel* tokenRefusal_;
    QComboBox* defaultServer_;
    // The servers the picker lists, as last filled.
    QList<SettingsViewModel::ServerEntry> serverEntries_;
    QLabel* whitelistCaption_;
    QPlainTextEdit* terminals_;
    QPlainTextEdit* patterns_;
    QCheckBox* launchAtLogin_;
    QCheckBox* keepAlive_;
    // Why the agent could not be switched on.
    QLabel* keepAliveFailure_;
    QLineEdit* remoteDir_;
    QLabel* remoteDirRefusal_;
};
