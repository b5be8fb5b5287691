#pragma once

#include "App/ServerViewsHost.h"
#include "Core/LocalSystem.h"
#include "Core/ToastKind.h"

class Accessibility;
class CaptureRoad;
class SettingsController;
class Uploader;
class ViewState;
class WindowRouter;

// The server views' host over the application's objects.
class AppServerViewsHost : public ServerViewsHost {
    Q_OBJECT
public:
    struct Parts {
        ServerRegistry& registry;
        ShotStore& shots;
        // Tells which day is today.
        const Clock& clock;
        SettingsController& settings;
        Accessibility& accessibility;
        // The removal parked for its password.
        ViewState& views;
        Uploader& uploader;
        // The program's own clipboard writes.
        CaptureRoad& road;
        WindowRouter& router;
        // The program key and the footer's folder.
        DataLayout layout;
        // This machine's name, for the key's comment.
        LocalSystem local;
        // The user's own ssh sessions, as smart mode reads them.
        std::function<QList<SSHSession>()> sessions;
    };

    explicit AppServerViewsHost(Parts parts, QObject* parent = nullptr);

    Settings settings() const override;
    void setSettings(const Settings& settings) override;
    bool accessibilityTrusted() const override;
    AccessibilityProbe::Lack requestAccessibility() override;
    void resetAccessibility() override;
    std::optional<ParkedRemoval> pendingRemoval() const override;
    void setPendingRemoval(std::optional<ParkedRemoval> removal) override;
    void fillServer(const Server& server) override;
    void showToast(const QString& line) override;
    void copyText(const QString& text, const QString& name) override;
    std::optional<QString> programPublicLine() const override;
    QString hostName() const override;
    DataLayout dataLayout() const override;
    std::function<QList<SSHSession>()> sessionReader() const override;
    void openOnboarding() override;

Q_SIGNALS:
    // One line for the toast, of a kind that says how long it stays; the program shows it.
    void toast(const QString& line, ToastKind kind);

private:
    Parts p_;
};
