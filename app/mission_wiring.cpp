// The missions' start-up wiring.
#include "app/mission_wiring.h"

#include "app/app_services.h"
#include "app/desktop_local.h"
#include "app/input_actions.h"
#include "app/settings.h"
#include "game/player/player.h"
#include "gui/windows/window_placement.h"
#include "ui/hud_upkeep.h"
#include "ui/layout_writers.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/ui_windows.h"
#include "ui/vitals_wnd.h"
#include "ui/window_layout.h"
#include "ui/world/mission_links.h"
#include "ui/world/mission_offer_wnd.h"
#include "ui/world/mission_tracker_wnd.h"
#include "ui/world/mission_wnd.h"
#include "ui/world/objectives_mgr.h"

namespace {

// Connects the missions window and its tracker to the UI manager, the saved layout, the HUD
// upkeep, the vitals and the key actions. RegisterMissionWiring sets the factories and callbacks;
// building the missions window first asks the manager for the tracker and hands it over. Later
// calls reach the window through MissionWnd::Instance() and the tracker through that window,
// testing for null each time. The tracker's on/off state is one bit of the shared settings word,
// which the key action writes and TrackerOptionOn reads.
GameWindow* MakeTracker(const UiWindowRequest& request) {
    auto* w = new MissionTrackerWnd;
    if (!w->Build(UiShellCall::Desktop(), request.placement)) {
        delete w;
        return nullptr;
    }
    return w;
}

GameWindow* MakeMissions(const UiWindowRequest& request) {
    // The tracker is the UI manager's own window (its slot deletes it); the missions window only uses it.
    auto* tracker = request.ui ? dynamic_cast<MissionTrackerWnd*>(request.ui->CreateOnDemand(UiWin::kMissionTracker))
                               : nullptr;
    auto* w = new MissionWnd;
    // The tracker is passed to Build, so it has to be requested first; it may be null. If Build
    // fails, only the missions window is deleted, since the tracker belongs to the manager.
    if (!w->Build(UiShellCall::Desktop(), request.title, request.placement, nullptr,
                  UiShellCall::ConfigBool("Mission Groups"), tracker)) {
        delete w;
        return nullptr;
    }
    // A saved layout is optional; without one the window keeps its own defaults. These two fields
    // are the ones the layout writer below fills, so change both places together.
    if (request.layout) {
        w->autoTrack = request.layout->ast != 0;
        w->SetSplitterPos(request.layout->slry);
    }
    return w;
}

MissionWnd* Missions() {
    return MissionWnd::Instance();
}

bool TrackerOptionOn() {
    return (g_settingsWordB & kWordB_Tracker) != 0;
}

void FillLinks() {
    MissionLinks& l = TheMissionLinks();
    // The shell's own view of the player's position.
    l.playerPosition = [](double* xyz) { return Shell().playerPosition && Shell().playerPosition(xyz); };
    l.leaveCombatMode = [] {
        if (Player* player = Player::Instance())
            player->SetCombatMode(false, true);
    };
    l.runQueuedCombatMode = [] {
        if (Player* player = Player::Instance())
            player->ProcessQueuedCombatMode();
    };
}

}  // namespace

void RegisterMissionWiring() {
    UiWindows().SetFactory(UiWin::kMissions, MakeMissions);
    UiWindows().SetFactory(UiWin::kMissionTracker, MakeTracker);
    MissionTrackerWnd::optionShown = TrackerOptionOn;
    RegisterLayoutWriter(
        UiWin::kMissions,
        [](GameWindow* window, WindowLayout* layout) {
            // The cast guards against a window of another type, in which case the layout stays as
            // it was. autoTrack is stored as 1 or 0 and read back as nonzero.
            if (auto* w = dynamic_cast<MissionWnd*>(window)) {
                layout->ast = w->autoTrack ? 1 : 0;
                layout->slry = w->SplitterPos();
            }
        },
        [](GameWindow* window, std::string* out) {
            if (auto* w = dynamic_cast<MissionWnd*>(window))
                w->WriteTrackLines(out);
        });
    DesktopWorld().popupChoice[MissionWnd::kMenuKind] = MissionWnd::MenuCommand;
    // Closing the track menu leaves nothing to undo.
    DesktopWorld().popupClosed[MissionWnd::kMenuKind] = [](intptr_t) {};
    VitalsLinks().missionTrackerLevel = [](int32_t level) {
        if (MissionWnd* w = Missions())
            w->RecolourByLevel(level);
    };
    HudUpkeepLink().updateMissions = [] {
        MissionWnd* w = Missions();
        if (!w)
            return;
        // The three steps have separate conditions. Mission timers need the missions window
        // visible, the offer's timeout is checked even when it is hidden, and the tracker
        // refreshes by its own visibility, so it keeps running while the missions window is
        // closed.
        if (GameWindow::IsVisible(w))
            w->UpdateTimers();
        if (w->Offer())
            w->Offer()->CheckTimeout();
        if (w->Tracker() && GameWindow::IsVisible(w->Tracker()))
            w->Tracker()->RefreshTimes();
    };
    HudUpkeepLink().clearMissions = [] {
        if (MissionWnd* w = Missions())
            w->ClearAll();
        // The objectives are cleared even when there is no missions window, so they do not depend
        // on the UI having been built.
        ObjectivesMgr::Instance()->ClearAll();
    };
    FillLinks();
}

void AddMissionActionHandlers(ActionHandlers& handlers) {
    handlers.ActionToggleMissionWnd = [] {
        if (MissionWnd* w = Missions())
            w->Show(!GameWindow::IsVisible(w), true);
    };
    // The tracker's visibility is the "Show Mission Tracker" option.
    handlers.ActionToggleMissionTracker = [] {
        MissionWnd* w = Missions();
        if (!w || !w->Tracker())
            return;
        // The new state comes from what is on screen, not from the stored bit, so the key flips
        // what the player sees even if the two differ.
        const bool show = !GameWindow::IsVisible(w->Tracker());
        // Only the tracker's bit changes; the other options in the word are kept. It is written
        // before Show, so TrackerOptionOn already gives the new answer while Show runs.
        g_settingsWordB = show ? (g_settingsWordB | kWordB_Tracker) : (g_settingsWordB & ~uint32_t(kWordB_Tracker));
        w->Tracker()->Show(show, true);
    };
}
