#pragma once

#include <QObject>
#include <QRect>

#include <functional>
#include <optional>

class TrayHost;
class TrayPresence;
class QMenu;
class QSystemTrayIcon;

// The tray item: a painted icon carrying the title (📎 or ⏸ and the number of uploaded shots),
// a left click toggles the panel, Ctrl+click or the context request opens the menu, which is
// rebuilt each time it opens. It is shown while the desktop has a tray, also one that comes
// after the start or comes back; without one nothing shows and the panel offers what the menu
// would. Qt looks once per run for a StatusNotifierItem host, when the first icon is made, so
// the icon is made only once a tray is there. Main thread only.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    TrayIcon(TrayHost& host, TrayPresence& tray, std::function<void()> onOpenMain,
             std::function<void(std::optional<QRect>)> onTogglePanel, QObject* parent = nullptr);
    ~TrayIcon() override;

    // The icon is in the tray.
    bool shown() const { return shown_; }

    // The icon's place on screen, none when the tray does not say.
    std::optional<QRect> anchorFrame() const;
    QString title() const { return title_; }

    void refreshTitle();
    // Fills the menu with this moment's entries.
    void rebuildMenu();
    // The title drawn into a square icon: the mark, and the number in a badge at the bottom right.
    static QImage paintIcon(const QString& title, int size);

Q_SIGNALS:
    // shown() has changed.
    void shownChanged(bool shown);

private:
    // Shows the icon while there is a tray, hides it while there is none.
    void follow();
    void clicked();
    void openDir();

    TrayHost& host_;
    TrayPresence& presence_;
    std::function<void()> onOpenMain_;
    std::function<void(std::optional<QRect>)> onTogglePanel_;
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* menu_ = nullptr;
    QString title_;
    bool shown_ = false;
};
