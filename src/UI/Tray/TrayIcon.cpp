/*
 * Keeps a tray icon in step with two sources: the host's changed signal updates the title, and the
 * presence's changed signal creates, shows or hides the icon. The icon is made late, in follow, so
 * title_ is maintained even while tray_ is null and the first icon is painted from it. The menu
 * exists from construction on and is refilled from the host's current state. Clicks and menu
 * choices are passed to the host or to the two callbacks.
 */
#include "UI/Tray/TrayIcon.h"

#include "App/TrayHost.h"
#include "Platform/AppInfo.h"
#include "Platform/TrayPresence.h"
#include "Storage/Log.h"
#include "UI/Tray/TrayIconModel.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>

TrayIcon::TrayIcon(TrayHost& host, TrayPresence& tray, std::function<void()> onOpenMain,
                   std::function<void(std::optional<QRect>)> onTogglePanel, QObject* parent)
    : QObject(parent), host_(host), presence_(tray), onOpenMain_(std::move(onOpenMain)),
      onTogglePanel_(std::move(onTogglePanel))
{
    // Made without a parent, so the destructor has to delete it.
    menu_ = new QMenu();
    connect(menu_, &QMenu::aboutToShow, this, &TrayIcon::rebuildMenu);
    rebuildMenu();
    connect(&host_, &TrayHost::changed, this, &TrayIcon::refreshTitle);
    // Must run before follow, which paints a new icon from title_.
    refreshTitle();
    connect(&presence_, &TrayPresence::changed, this, &TrayIcon::follow);
    // The signal only reports later changes, so the present state is read once here. Nobody can be
    // connected to shownChanged yet; the creator has to ask shown() for the starting value.
    follow();
}

TrayIcon::~TrayIcon()
{
    // The icon goes first because it still refers to the menu, which setContextMenu does not take
    // over.
    delete tray_;
    delete menu_;
}

void TrayIcon::follow()
{
    const bool present = presence_.present();
    if (present && tray_ == nullptr) {
        tray_ = new QSystemTrayIcon(this);
        tray_->setObjectName(QStringLiteral("tray"));
        tray_->setToolTip(QStringLiteral("Yendar · 截图中转"));
        tray_->setIcon(QIcon(QPixmap::fromImage(paintIcon(title_, 64))));
        tray_->setContextMenu(menu_);
        connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            // Other reasons, such as a double click or the context request, do nothing here.
            if (reason == QSystemTrayIcon::Trigger)
                clicked();
        });
    }
    if (tray_ != nullptr)
        tray_->setVisible(present);
    // A start without a tray ends here, since shown_ is already false: no log line and no signal.
    if (present == shown_)
        return;
    // Set before the signal goes out, so a slot that calls shown() or anchorFrame() sees the new
    // state.
    shown_ = present;
    Log::write(present ? QStringLiteral("系统托盘出现，图标放进托盘") : QStringLiteral("系统托盘不在了，退出按钮回到面板上"));
    Q_EMIT shownChanged(shown_);
}

std::optional<QRect> TrayIcon::anchorFrame() const
{
    if (tray_ == nullptr || !shown_)
        return std::nullopt;
    const QRect rect = tray_->geometry();
    if (rect.isEmpty())
        return std::nullopt;
    return rect;
}

void TrayIcon::refreshTitle()
{
    const TrayHost::Snapshot s = host_.snapshot();
    const QString title = TrayIconModel::title(s.paused, s.uploaded);
    // The host can change in ways that leave the title as it was; the icon is then not repainted.
    if (title == title_)
        return;
    title_ = title;
    if (tray_ != nullptr)
        tray_->setIcon(QIcon(QPixmap::fromImage(paintIcon(title_, 64))));
}

QImage TrayIcon::paintIcon(const QString& title, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The mark is the first character (emoji can be two UTF-16 units); the rest is the number.
    qsizetype split = 0;
    // Splits at the first digit: "📎12" gives "📎" and "12", while a title without digits is all
    // mark.
    while (split < title.size() && !title[split].isDigit())
        ++split;
    const QString mark = title.left(split);
    const QString count = title.mid(split);

    QFont emoji(QStringLiteral("Noto Color Emoji"));
    emoji.setPixelSize(int(size * (count.isEmpty() ? 0.78 : 0.66)));
    painter.setFont(emoji);
    // With a number the mark moves into the upper left 80 %. The badge is painted afterwards and
    // covers the overlap.
    const QRect markArea = count.isEmpty() ? QRect(0, 0, size, size) : QRect(0, 0, int(size * 0.8), int(size * 0.8));
    painter.drawText(markArea, Qt::AlignCenter, mark);

    if (!count.isEmpty()) {
        QFont digits(QStringLiteral("Noto Sans"));
        digits.setBold(true);
        digits.setPixelSize(int(size * (count.size() > 2 ? 0.3 : 0.4)));
        const QFontMetrics metrics(digits);
        const int badgeHeight = int(size * 0.48);
        // At least as wide as high, so a short number sits in a circle, and never wider than the
        // icon. At size 64 the height is 30 and the padding 10: digits 12 wide give 30, digits 40
        // wide give 50.
        const int badgeWidth = std::min(size, std::max(badgeHeight, metrics.horizontalAdvance(count) + size / 6));
        const QRect badge(size - badgeWidth, size - badgeHeight, badgeWidth, badgeHeight);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xD9, 0x30, 0x25));
        painter.drawRoundedRect(badge, badgeHeight / 2.0, badgeHeight / 2.0);
        painter.setPen(Qt::white);
        painter.setFont(digits);
        painter.drawText(badge, Qt::AlignCenter, count);
    }
    return image;
}

void TrayIcon::clicked()
{
    if (QGuiApplication::keyboardModifiers() & Qt::ControlModifier) {
        rebuildMenu();
        menu_->popup(QCursor::pos());
        return;
    }
    // The callback gets no rectangle when the icon's place is unknown and must cope with that.
    onTogglePanel_(anchorFrame());
}

void TrayIcon::rebuildMenu()
{
    using TrayIconModel::Action;
    // Also deletes the old actions, which the menu owns, so their connections do not pile up over
    // rebuilds.
    menu_->clear();
    const auto entries = TrayIconModel::menu(AppInfo::version(), host_.onTestFolder(), host_.snapshot().paused);
    for (const auto& entry : entries) {
        if (entry.action == Action::separator) {
            menu_->addSeparator();
            continue;
        }
        QAction* action = menu_->addAction(entry.label);
        action->setEnabled(entry.enabled);
        if (!entry.shortcut.isEmpty())
            action->setShortcut(QKeySequence(entry.shortcut));
        // The action is captured by value: entries is gone by the time the user chooses something.
        connect(action, &QAction::triggered, this, [this, which = entry.action] {
            switch (which) {
            case Action::openMain:
                onOpenMain_();
                break;
            case Action::togglePause:
                host_.togglePause();
                break;
            case Action::clearAll:
                host_.clearAll();
                break;
            case Action::openDir:
                openDir();
                break;
            case Action::openSettings:
                host_.openSettings();
                break;
            case Action::openFeedback:
                host_.showFeedbackWindow();
                break;
            case Action::checkUpdates:
                host_.checkUpdates();
                break;
            case Action::quit:
                // After the menu has closed.
                QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
                break;
            case Action::none:
            case Action::separator:
                break;
            }
        });
    }
}

void TrayIcon::openDir()
{
    host_.openShotsFolder();
}
