#pragma once

#include "Servers/ServerRegistry.h"
#include "Storage/Server.h"

#include <QHash>
#include <QList>
#include <QUuid>
#include <QWidget>

#include <optional>

class AddServerBoxView;
class DesktopHotkeyBox;
class OnboardingHost;
class OnboardingStepBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVariantAnimation;
class QVBoxLayout;
class ServerCard;
class ServerViewsHost;
class ThumbnailView;

// The five-step window that leads a new user from the first server to the first paste. Each
// step ticks itself from the live state; only the paste mode (step 2) and onboardingDone (the
// footer) are ever written, through its host. Fixed size; closing only hides it. The server
// views of step 1 are second instances of the panel's, over the same host.
class OnboardingWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int fixedWidth = 640;
    static constexpr int fixedHeight = 720;

    OnboardingWindow(OnboardingHost& app, ServerViewsHost& host, QWidget* parent = nullptr);

    // Shows, raises and activates the window; a hidden one first moves to `at`, else to the
    // centre of the primary screen.
    void present(std::optional<QPoint> at = std::nullopt);

    OnboardingStepBox* step(int number) const { return steps_.at(number - 1); }
    int currentStep() const { return current_; }
    QList<ServerCard*> serverCards() const;

    // Tests: the scroll animation's target, the box last scrolled to (0: none yet).
    int scrolledTo() const { return scrolledTo_; }

Q_SIGNALS:
    // The user closed the window or left it with its footer button.
    void dismissed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void buildStep1();
    void buildStep2();
    void buildStep3();
    void buildStep4();
    void buildStep5();
    void refresh();
    void refreshServers(const QList<Server>& servers, const QHash<QUuid, ServerRegistry::Status>& status);
    void scrollTo(int step);
    void fitList();
    void finish();

    OnboardingHost& app_;
    ServerViewsHost& host_;
    QList<OnboardingStepBox*> steps_;
    int current_ = 0;
    int scrolledTo_ = 0;

    QLabel* headerLine_ = nullptr;
    // The hotkeys the system refused, under the header line; hidden when both are bound.
    QLabel* hotkeyFailures_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVariantAnimation* scrollAnimation_ = nullptr;
    QLabel* footerText_ = nullptr;
    QPushButton* footerButton_ = nullptr;

    QLabel* connectedLine_ = nullptr;
    AddServerBoxView* addBox_ = nullptr;
    QWidget* cardColumn_ = nullptr;
    QVBoxLayout* cardLayout_ = nullptr;
    QHash<QUuid, ServerCard*> cards_;
    QList<QUuid> cardOrder_;

    QLabel* accessibilityDone_ = nullptr;
    QWidget* accessibilityAsk_ = nullptr;
    QLabel* accessibilityText_ = nullptr;
    QPushButton* grant_ = nullptr;
    QPushButton* reset_ = nullptr;
    QPushButton* zeroPermission_ = nullptr;

    QWidget* shotShown_ = nullptr;
    ThumbnailView* thumbnail_ = nullptr;
    QLabel* shotLine_ = nullptr;
    QLabel* shotServers_ = nullptr;
    QLabel* shotInstruction_ = nullptr;

    QLabel* useLine_ = nullptr;
    QLabel* token_ = nullptr;
    QLabel* frontWindowNote_ = nullptr;
    DesktopHotkeyBox* desktop_ = nullptr;
    QLabel* menuLine_ = nullptr;
    QLabel* menuText_ = nullptr;
};
