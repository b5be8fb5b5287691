// The settings, onboarding and shots windows' hosts over the program's objects: each says
// changed() once for a change of what its snapshot holds and never for anything else, so a
// window refreshes once a change.
#include "App/AppStateKit.h"
#include "App/OnboardingHost.h"
#include "App/SettingsHost.h"
#include "App/ShotsHost.h"

#include "Capture/ShotStore.h"
#include "Paste/HotkeyCenter.h"
#include "Updates/Updater.h"

#include "fixtures/QtPrinters.h"

#include <gtest/gtest.h>

using namespace AppStateKit;

namespace {

// One tally of changed() per host. The defaulted equality lets a whole row be compared at once, so
// {0, 1, 1} demands silence from the settings host as strictly as one signal from each of the
// others.
struct Counts {
    int settings = 0;
    int onboarding = 0;
    int shots = 0;
    bool operator==(const Counts&) const = default;
};

// GoogleTest finds this through the namespace of Counts, so the two must stay together; without it
// a failed row would print as raw bytes.
void PrintTo(const Counts& c, std::ostream* os)
{
    *os << "settings " << c.settings << ", onboarding " << c.onboarding << ", shots " << c.shots;
}

} // namespace

TEST(WindowHosts, EachSaysChangedOnceForWhatItShowsAndNeverForTheRest)
{
    const struct {
        const char* change;
        std::function<void(World&)> make;
        Counts expected;
    } rows[] = {
        {"a setting",
         [](World& w) {
             Settings settings = w.core->settings.settings();
             settings.tokenFormat = QStringLiteral("%s %d");
             w.core->settings.set(settings);
         },
         {1, 1, 1}},
        {"a server renamed",
         [](World& w) {
             Server renamed = w.server("A");
             renamed.name = QStringLiteral("alpha");
             w.core->registry.update(renamed);
         },
         {1, 1, 1}},
        {"a server's status", [](World& w) { w.core->registry.recheckAll(); }, {0, 1, 1}},
        {"the selection", [](World& w) { w.core->shots.select(std::nullopt); }, {0, 0, 1}},
        {"typing allowed",
         [](World& w) {
             // The fake's flag is only picked up through poll(), and it counts as a change because
             // the loop below polled it as false first.
             w.accessibility.granted = true;
             w.core->accessibility.poll();
         },
         {0, 1, 0}},
        {"a hotkey refused",
         [](World& w) {
             // Marked as taken before registerKey, so that the registration meets the refusal.
             w.hotkeys.takenElsewhere.insert(QStringLiteral("⌃⌥5"));
             w.core->hotkeys.registerKey(HotkeyCenter::Key::paste, *HotkeySpec::parse(QStringLiteral("⌃⌥5")));
         },
         {1, 1, 0}},
        {"the desktop took the paste hotkey",
         [](World& w) {
             w.desktopHotkeys.set({DesktopHotkeys::Route::gnomeKeybinding, DesktopHotkeys::Progress::done, {}, QStringLiteral("<Alt><Super>3"), {}});
         },
         {1, 1, 0}},
        {"a late answer moved the desktop's road",
         [](World& w) {
             // Both fields are filled in before the one set(), so the hosts are given a single
             // change.
             DesktopRoad::State road;
             road.desktopConsent = QStringLiteral("这个桌面不让程序打字：按热键只把路径复制到剪贴板，你再 Ctrl+Shift+V。");
             road.copyOnly = true;
             w.road.set(road);
         },
         {1, 1, 0}},
        {"pause", [](World& w) { w.core->shots.setPaused(true); }, {0, 0, 0}},
        {"the panel's tab", [](World& w) { w.core->views.setPanelTab(PanelTab::servers); }, {0, 0, 0}},
        {"an update check", [](World& w) { w.core->updater.check(true); }, {0, 0, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.change);
        World w;
        // Polled before the counters are connected, so that this starting state is not counted
        // itself.
        w.accessibility.granted = false;
        w.core->accessibility.poll();
        ASSERT_TRUE(w.capture(World::distinct(1)));
        // Clearing a selection is a change only if something was selected. The string_view
        // compares the text, where two plain pointers would compare addresses; renaming that row
        // means renaming it here.
        if (row.change == std::string_view("the selection"))
            w.core->shots.select(w.core->shots.shots().last().name);
        SettingsHost& settings = w.core->settingsHost;
        OnboardingHost& onboarding = w.core->onboardingHost;
        ShotsHost& shots = w.core->shotsHost;
        Counts counts;
        // Goes before the counts do.
        QObject counting;
        // Connected after the setup, so the capture and the selection above do not count. With
        // counting as context, the connections end before World is torn down.
        QObject::connect(&settings, &SettingsHost::changed, &counting, [&] { ++counts.settings; });
        QObject::connect(&onboarding, &OnboardingHost::changed, &counting, [&] { ++counts.onboarding; });
        QObject::connect(&shots, &ShotsHost::changed, &counting, [&] { ++counts.shots; });
        row.make(w);
        // The loop runs no events between the change and this check, so a changed() put off to a
        // later event would be missing from the counts.
        EXPECT_EQ(counts, row.expected);
    }
}
