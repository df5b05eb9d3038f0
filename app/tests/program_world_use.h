// Steps of a player's use of the demo's world that several program tests walk, as a player's input gives them: the
// mission windows of the world entry put away, a turn with the arrow keys, an object of the user palette dragged into
// the world (walking up to a thing and clicking it lives in program_road_fight.h). They play through the shared input
// helpers (program_screens.h); the turns need the X server's input (RouteInputThroughX).
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/tests/program_road_fight.h"
#include "app/tests/program_road_town.h"
#include "app/tests/program_screens.h"
#include "app/tests/world_picture.h"
#include "game/entities/game_world.h"
#include "game/entities/user_object.h"
#include "game/entities/world_object.h"
#include "game/player/player.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/windows/game_window.h"
#include "tools/scripted_server/demo_server.h"
#include "ui/items/item_record.h"
#include "ui/ui_manager.h"
#include "ui/ui_windows.h"
#include "ui/world/user_palette_wnd.h"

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

// ---- The user palette -----------------------------------------------------------------------------------------------

// The user palette in the world, or null.
inline UserPaletteWnd* PaletteWindow() {
    return LoginFlow().gameState == kGameInWorld && TheUIMgr() && TheGameWorld() ? UserPaletteWnd::Instance() : nullptr;
}

// The palette's entry of the object (the low 16 bits of its item's model id) with an icon, or null.
inline UserPaletteEntry* PaletteEntryOf(int32_t objectId) {
    UserPaletteWnd* p = PaletteWindow();
    if (!p)
        return nullptr;
    for (auto& e : p->entries)
        if (e->item && (e->item->modelId & 0xFFFF) == objectId && e->icon)
            return e.get();
    return nullptr;
}

// The world's edit record of a placed object of the model, or null.
inline UserObjectEdit* PlacedObjectOf(int32_t modelId) {
    GameWorld* w = TheGameWorld();
    if (!w)
        return nullptr;
    for (UserObjectEdit* r : w->placedObjects)
        if (r->object && r->object->modelId == modelId)
            return r;
    return nullptr;
}

// Four steps from the palette shown with the object's entry: once spotInView() holds (it projects the spot where the
// object goes into *spot), the pointer on the entry's icon; the button pressed there and the pointer moved a little,
// which picks the object up; once the desktop drags it, the pointer over the spot; a few frames later the button let
// go there. frames counts the frames of the waits. The input goes through the X server (RouteInputThroughX).
inline void DragFromThePalette(std::vector<Step>* road, int32_t objectId, std::function<bool()> spotInView,
                               const worldpicture::Pixel* spot, int* frames) {
    road->push_back({"the spot in view", [spotInView, frames] { return ++*frames > 5 && spotInView(); },
                     [objectId, frames] {
                         PointTo(PaletteEntryOf(objectId)->icon);
                         *frames = 0;
                     }});
    road->push_back({"pressed on the icon", [frames] { return ++*frames > 3; },
                     [objectId] {
                         MouseButton(1, true);
                         const Glyph* icon = PaletteEntryOf(objectId)->icon;
                         PointTo(icon->absX + icon->width / 2 + 12, icon->absY + icon->height / 2 + 12);
                     }});
    road->push_back({"dragging", [] { return Desktop::GetDragGlyph(Desktop::GetCurrent()) != nullptr; },
                     [spot, frames] {
                         PointTo(spot->x, spot->y);
                         *frames = 0;
                     }});
    road->push_back({"over the spot", [frames] { return ++*frames > 3; }, [] { MouseButton(1, false); }});
}

}  // namespace programtest
