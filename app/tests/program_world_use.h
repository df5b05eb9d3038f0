// Steps of a player's use of the demo's world that several program tests walk, as a player's input gives them: the
// mission windows of the world entry put away, a turn with the arrow keys (walking up to a thing and clicking it lives
// in program_road_fight.h). They play through the shared input helpers (program_screens.h); the turns need the X
// server's input (RouteInputThroughX).
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app/tests/program_road_fight.h"
#include "app/tests/program_road_town.h"
#include "app/tests/program_screens.h"
#include "app/tests/world_picture.h"
#include "game/entities/game_world.h"
#include "game/entities/world_object.h"
#include "game/player/player.h"
#include "gui/glyph.h"
#include "gui/windows/game_window.h"
#include "tools/scripted_server/demo_server.h"
#include "ui/ui_manager.h"
#include "ui/ui_windows.h"

namespace programtest {

// ---- The mission windows of the world entry ---------------------------------------------------------------------

constexpr int kMissionsKey = 'L';  // KEYMAP_TOGGLEMISSIONWND in the sample key bindings

// Two steps: once the demo's missions have come (the view may show the missions window over its right side), the
// missions key puts the missions window away where it shows; then neither it nor the tracker covers the view. The
// tracker shows only with the player's "Show Mission Tracker" setting, which the tests that read or click the world
// there keep off (TRACKER=FALSE among the settings written before the start).
inline void PutAwayMissionWindows(std::vector<Step>* road) {
    road->push_back({"the demo's missions",
                     [] { return Missions() && Missions()->Find(zxtest::kDemoFirstMissionId) && !FocusedEdit(); },
                     [] {
                         if (Shown(Missions()))
                             Press(kMissionsKey);
                     }});
    road->push_back(
        {"the view clear of the mission windows", [] { return !Shown(Missions()) && !Shown(Tracker()); }, [] {}});
}

// ---- Turning with the arrow keys ------------------------------------------------------------------------------------

// Turns the player to the heading (tenths of a degree; a character walks along (sin h, -cos h)) with the arrow keys,
// over the next frames: TurnDone (called once a frame) runs it, as it runs FaceTowards's turn.
inline void TurnToHeading(double heading) {
    PendingTurn().pending = true;
    PendingTurn().heading = std::fmod(std::fmod(heading, 3600.0) + 3600.0, 3600.0);
}

}  // namespace programtest
