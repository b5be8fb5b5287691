#pragma once

#include "Platform/DesktopHotkeys.h"
#include "Servers/ServerRegistry.h"
#include "Storage/Server.h"
#include "Storage/Settings.h"
#include "Storage/Shot.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <optional>

// What the onboarding window shows for the live state: which of the five steps are done and
// active, the step the list scrolls to, the footer, the header line and step 4's sample token.
// Nothing of it is stored; it follows the state at each refresh.
namespace OnboardingModel {

using Status = ServerRegistry::Status;

// The three facts the steps are decided by.
struct Facts {
    bool connected = false;     // a server is connected
    bool accessibility = false; // typing works (XTEST) or the zero-permission mode is on
    bool hasShot = false;       // the shot list is not empty
    bool operator==(const Facts&) const = default;
};

struct Step {
    int number = 0;
    QString title;
    bool done = false;
    bool active = false;
    bool operator==(const Step&) const = default;
};

struct Footer {
    QString text;
    QString button;
    bool finishes = false; // the button sets onboardingDone; else it only hides the window
    bool operator==(const Footer&) const = default;
};

// Connected, typing ready and a shot taken.
bool step3(const Facts& facts);
std::array<Step, 5> steps(const Facts& facts);
// 1 to 4: the box the list scrolls to when it changes.
int currentStep(const Facts& facts);
Footer footer(const Facts& facts);

QString windowTitle();
QString headerLine(const Settings& settings);

// The first listed server whose live status is connected.
std::optional<Server> connectedServer(const QList<Server>& servers, const QHash<QUuid, Status>& status);
// Always the default form "截图<n>: <path> ", whatever the token format is: the newest shot's
// number and remote path on the connected server, else 1 and a sample path.
QString sampleToken(const std::optional<Shot>& latest, const std::optional<Server>& connected);

// Step 1: "已连接 <user>@<host>，服务器端已准备好（目录 <dir>）".
QString connectedLine(const Server& server);

// Step 2: the green line of the zero-permission mode or of granted typing; nothing when the
// user still has to choose. desktopConsent: the desktop's own line on sending keys (its consent
// dialog, or that it lets no program type), which stands for the X11 check where it is given.
std::optional<QString> accessibilityDoneLine(const Settings& settings, bool trusted, const QString& desktopConsent);
QString accessibilityExplanation(const Settings& settings, const QString& desktopConsent);
QString accessibilityResetHint();

// Step 3: the shot line and one line per server with the key.
QString shotLine(const Shot& shot);
QStringList shotServerLines(const Shot& shot, const QList<Server>& servers);
QString shotInstruction();
QString shotWhereToFind();

// Step 4: rich text whose only markup is the bold hotkey, escaped.
QString useLineRichText(const Settings& settings);
// The same on this desktop: the key the desktop registered for the paste where it holds it,
// and where no key reaches a native window, that the hotkey copies the path for Ctrl+Shift+V.
QString useLineRichText(const Settings& settings, const DesktopHotkeys::Status& desktop, bool copyOnly);
QString useHint();

// Step 5.
QString menuLine();
QString menuText(const Settings& settings);

} // namespace OnboardingModel
