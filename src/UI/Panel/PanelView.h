#pragma once

#include <QWidget>

#include <functional>

class ElidedLabel;
class QButtonGroup;
class QLabel;
class QPushButton;
class QStackedWidget;
class PanelHost;
class ServerViewsHost;
class ServersTab;
class TintedBar;

// The panel's content: a header with the tab picker, the tab's status line or server summary
// and its commands (with a quit button where the desktop has no tray), the desktop's notice
// where it keeps something from the program, then the selected tab. It keeps no state of its own: the tab is
// the host's, everything else comes from its snapshot and re-renders on its changes.
class PanelView : public QWidget {
    Q_OBJECT
public:
    PanelView(PanelHost& host, ServerViewsHost& serverHost, std::function<void()> onClose, QWidget* parent = nullptr);

    // The shots tab's content; until the shots tab is built, the empty state stands in.
    void setShotsContent(QWidget* content);
    // A rounded shape on a see-through window (the default), or a square that fills an
    // opaque one.
    void setRounded(bool rounded);
    bool rounded() const { return rounded_; }
    // The program's icon is in the desktop's tray, whose menu quits; until then, and again
    // once the tray goes, the header has a quit button.
    void setTrayShown(bool shown);


protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildEmptyShots();
    void refresh();
    void fitHint();

    PanelHost& host_;
    ServerViewsHost& serverHost_;
    std::function<void()> onClose_;
    QPushButton* shotsTabButton_ = nullptr;
    QPushButton* serversTabButton_ = nullptr;
    QWidget* shotsGroup_ = nullptr;
    QWidget* serversGroup_ = nullptr;
    QLabel* dot_ = nullptr;
    ElidedLabel* status_ = nullptr;
    QLabel* hint_ = nullptr;
    QLabel* summary_ = nullptr;
    QLabel* emptyLine_ = nullptr;
    QPushButton* emptyButton_ = nullptr;
    QPushButton* pause_ = nullptr;
    QPushButton* quit_ = nullptr;
    // The desktop's one-line notice, between the header and the tabs, and under it where the
    // paste can only copy, that line.
    TintedBar* notice_ = nullptr;
    QLabel* noticeIcon_ = nullptr;
    QLabel* noticeText_ = nullptr;
    QLabel* copyOnlyText_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QWidget* shots_ = nullptr;
    ServersTab* servers_ = nullptr;
    bool rounded_ = true;
    bool trayShown_ = false;
};
