// Steps of a player's use of the demo's world that several program tests walk, as a player's input gives them: a
// character or an object walked up to and clicked (which uses it), a turn with the arrow keys. They play through the
// shared input helpers (program_screens.h); the walks and turns need the X server's input (RouteInputThroughX), whose
// mouse turns the view in combat mode.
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

// ---- Walking up to a thing of the world and clicking it -------------------------------------------------------------

// The world object, or null outside the world.
inline WorldObject* ObjectOf(const UID& uid) {
    return InTheWorld() ? TheGameWorld()->FindObject(uid) : nullptr;
}

// Where a thing of the world stands: its foot into foot[3] and how high over it a click lands on it; false while it
// is not in the world's scene.
using WhereIs = std::function<bool(double foot[3], double* height)>;

// A character, clicked `height` over its feet.
inline WhereIs CharacterAt(UID who, double height) {
    return [who, height](double foot[3], double* h) {
        Actor* a = CharacterOf(who);
        if (!a || !a->sceneObject)
            return false;
        foot[0] = a->Pos.x, foot[1] = a->Pos.y, foot[2] = a->Pos.z;
        *h = height;
        return true;
    };
}
// A world object, clicked at the middle of its drawn bounds.
inline WhereIs ObjectAt(UID what) {
    return [what](double foot[3], double* h) {
        WorldObject* o = ObjectOf(what);
        if (!o || !o->sceneObject)
            return false;
        foot[0] = o->sceneObject->centre[0], foot[1] = o->sceneObject->centre[1], foot[2] = o->Pos.z;
        *h = std::max(10.0, o->sceneObject->centre[2] - o->Pos.z);
        return true;
    };
}

// Aiming, the player walks up to within `reach` of the thing (forward held, the crosshair on it); turned a little
// aside (the camera looks over the player's back, whose model would cover a thing straight ahead) and out of aim mode,
// a click on the thing (at its height over its foot, or a little above or below), again every 20 frames until
// answered() holds, passing over points that a window covers. The steps are named by name and clicked.
inline void WalkUpAndClickThing(std::vector<Step>* road, RoadFight& f, WhereIs where, double reach, const char* name,
                                const char* clicked, std::function<bool()> answered) {
    TakeAim(road, f, name);
    road->push_back({"walked up",
                     [where, reach, &f] {
                         double foot[3], height = 0;
                         return where(foot, &height) && WalkUpTo(f, foot, reach);
                     },
                     [&f] {
                         f.packItems = PackItems();
                         TurnView(kAsideTenths);
                     }});
    StopAiming(road, f);
    road->push_back({"the click", [] { return true; },
                     [&f] {
                         f.frames = 0;
                         f.clicks = 0;
                     }});
    road->push_back({clicked,
                     [&f, where, answered] {
                         double foot[3], height = 0;
                         const bool there = where(foot, &height);
                         return ClickUntilAnswered(f, there ? foot : nullptr, height, answered());
                     },
                     [&f] { f.frames = 0; }});
}

}  // namespace programtest
