#pragma once

#include <QObject>
#include <QRect>

#include <functional>
#include <optional>

class TrayHost;
class QMenu;
class QSystemTrayIcon;

// The tray item: a painted icon carrying the title (📎 or ⏸ and the number of uploaded shots),
// a left click toggles the panel, Ctrl+click or the context request opens the menu, which is
// rebuilt each time it opens. Without a tray (isSystemTrayAvailable() false) nothing shows and
// the application opens the panel itself. Main thread only.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    TrayIcon(TrayHost& host, std::function<void()> onOpenMain,
                         std::function<void(std::optional<QRect>)> onTogglePanel, QObject* parent = nullptr);
    ~TrayIcon() override;

    static bool trayAvailable();

    // The icon's place on screen, none when the tray does not say.
    std::optional<QRect> anchorFrame() const;
    QString title() const { return title_; }

    void refreshTitle();
    // Fills the menu with this moment's entries.
    void rebuildMenu();
    // The title drawn into a square icon: the mark, and the number in a badge at the bottom right.
    static QImage paintIcon(const QString& title, int size);

private:
    void clicked();
    void openDir();

    TrayHost& host_;
    std::function<void()> onOpenMain_;
    std::function<void(std::optional<QRect>)> onTogglePanel_;
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* menu_ = nullptr;
    QString title_;
};
