// The tactical and strategic maps wired into the shell: their window factories and layout extras, the filter popup's
// owner, the key actions, the area name and faction icon, the overhead renders of the world frame, and the map links
// that read the world, the owned mounts, the objectives and the tracked missions for both maps.
#include "app/map_wiring.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/desktop_local.h"
#include "app/input_actions.h"
#include "app/settings.h"
#include "app/startup.h"
#include "core/event_listener.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_terrain_queries.h"
#include "environment/v3d_terrain_render.h"
#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/world_commands.h"
#include "game/entities/world_object.h"
#include "game/world/areas/area_info.h"
#include "game/world/areas/area_volumes.h"
#include "game/world/areas/level_map.h"
#include "game/player/camera/camera_facade.h"
#include "game/player/companions/pnpc_mgr.h"
#include "gui/glyph.h"
#include "gui/windows/window_services.h"
#include "models/v3d_instance.h"
#include "models/v3d_model.h"
#include "platform/os/open_url.h"
#include "render/shaders/v3d_shader.h"
#include "render/texture_manager.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"
#include "scene/visibility/v3d_view.h"
#include "ui/definitions.h"
#include "ui/layout_writers.h"
#include "ui/local_player.h"
#include "ui/request_senders.h"
#include "ui/text_tokens.h"
#include "ui/social/guild_mgr.h"
#include "ui/social/score_wnds.h"
#include "ui/social/team_model.h"
#include "ui/social/team_wnd.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/ui_windows.h"
#include "ui/waypoints_wnd.h"
#include "ui/window_layout.h"
#include "ui/world/map_links.h"
#include "ui/world/mission_record.h"
#include "ui/world/mission_tracker_wnd.h"
#include "ui/world/mission_wnd.h"
#include "ui/world/objectives_mgr.h"
#include "ui/world/overhead_map_view.h"
#include "ui/world/radar_wnd.h"
#include "ui/world/strategic_map_wnd.h"

namespace {

constexpr char kMapsFile[] = "maps.inf";
// The overhead picture: objects of this bounding radius and more; objects with the flag are culled by the frustum;
// the fixed sun's direction components.
constexpr double kOverheadMinRadius = 350.0;
constexpr uint32_t kCulledObjectFlag = 0x8000;
// One over the square root of three. Used for all three components it gives a direction of length
// one, since 3 * 0.57735 * 0.57735 is 1; changing one component alone would break that.
constexpr float kOverheadSun = 0.57735026f;
// Role numbers from this one up name a title in the UI manager's list.
constexpr uint16_t kFirstTitledRole = 10;
// Set through SetMapCombatArea and read by SceneOf. It lives here and not in a window, so the
// state holds while neither map exists.
bool g_combatArea = false;

// Looked up again on every call, so no pointer outlives the window. The result is null without a
// UI manager, without the window, or when the window has another type; callers must test it.
RadarWnd* TheRadar() {
    UIMgr* ui = TheUIMgr();
    return ui ? dynamic_cast<RadarWnd*>(ui->Window(UiWin::kRadar)) : nullptr;
}

StrategicMapWnd* MapWindow() {
    UIMgr* ui = TheUIMgr();
    return ui ? dynamic_cast<StrategicMapWnd*>(ui->Window(UiWin::kStrategicMap)) : nullptr;
}

// ---- Factories and layout -------------------------------------------------------------------------------------------

GameWindow* MakeRadar(const UiWindowRequest& request) {
    auto* radar = new RadarWnd;
    if (!radar->Build(UiShellCall::Desktop(), request.placement)) {
        delete radar;
        return nullptr;
    }
    // The saved extras go in only after Build has succeeded; without a saved layout the window
    // keeps its own defaults. The filter flags are not a member of the radar: restoring them here
    // changes the one set that GetMapFilterFlags reads.
    if (request.layout) {
        radar->SetNorthUp(request.layout->rm != 0);
        radar->SetZoom(request.layout->rz);
        SetMapFilterFlags(request.layout->mf);
    }
    radar->overheadView.dirty = 1;
    return radar;
}

// The counterpart of MakeRadar: it must write the same three fields that the factory reads back.
// The static_cast relies on this writer being registered for the radar's window kind alone.
void SaveRadarExtras(GameWindow* window, WindowLayout* layout) {
    auto* radar = static_cast<RadarWnd*>(window);
    layout->rm = radar->northUp ? 1 : 0;
    layout->rz = int16_t(radar->zoom);
    layout->mf = GetMapFilterFlags();
}

GameWindow* MakeStrategicMap(const UiWindowRequest& request) {
    auto* map = new StrategicMapWnd;
    if (!map->Build(UiShellCall::Desktop(), request.placement, kMapsFile, Resources().dataArchive)) {
        delete map;
        return nullptr;
    }
    // Published only after a successful Build, so a window that failed and was deleted is never
    // left behind as the current map.
    SetTheStrategicMap(map);
    if (request.layout) {
        // Replays the saved zoom as single steps. A saved 1 or less takes no step, 2 takes one,
        // and 3 or more takes two, so an oversized value in the layout cannot zoom further.
        for (int i = 1; i < request.layout->mz && i < 3; ++i)
            map->Zoom(true);
        map->SetOverhead(request.layout->oh != 0);
    }
    return map;
}

// Writes the zoom and the overhead state that MakeStrategicMap turns back into Zoom steps and
// SetOverhead.
void SaveMapExtras(GameWindow* window, WindowLayout* layout) {
    auto* map = static_cast<StrategicMapWnd*>(window);
    layout->mz = int16_t(map->zoom);
    layout->oh = map->overhead ? 1 : 0;
}

// ---- What the maps read ---------------------------------------------------------------------------------------------

MarkerScene SceneOf(const Actor* player) {
    MarkerScene scene;
    scene.combatOn = GetConfigBool("Combat");
    scene.combatArea = g_combatArea;
    // Without a player the flags and the attribute read as 0, so the scene can still be filled.
    scene.playerFlags = player ? player->flags : 0;
    scene.playerAttribute8 = player ? uint32_t(player->GetAttribute(8)) : 0;
    scene.nowMs = uint32_t(WindowService::Now() * 1000.0);
    // The lookup finds the UI manager when it is called, not when the scene is filled. It answers
    // null without a manager, without its definitions, or for an unknown id, so a reader needs a
    // fallback for the name.
    scene.attributeName = [](int32_t id) -> const char* {
        UIMgr* ui = TheUIMgr();
        const AttributeEntry* e = ui && ui->attributeDefinitions ? FindAttributeDefinition(ui, id) : nullptr;
        return e ? e->name : nullptr;
    };
    return scene;
}

// Serves both the maps' player link and the overhead scene's playerPosition. Without a local
// player it returns false and leaves the output untouched, so callers must not read it then.
bool PlayerView(MapPlayer* out) {
    const Actor* player = local_player::Get();
    if (!player)
        return false;
    out->position[0] = player->Pos.x;
    out->position[1] = player->Pos.y;
    out->position[2] = player->Pos.z;
    out->heading = int32_t(player->GetHeading());
    // The interior the world's frame last found the player in (the one it announced to the maps).
    const GameWorld* world = TheGameWorld();
    out->interior = world ? world->frame.playerInterior : nullptr;
    out->inInterior = out->interior != nullptr;
    out->scene = SceneOf(player);
    return true;
}

void ForEachObject(MapVisitor<MapObjectEntry> visit, void* context) {
    GameWorld* world = TheGameWorld();
    if (!world)
        return;
    world->objects.ForEach([&](WorldObject* o) {
        if (!o)
            return;
        // The entry is a local that is rebuilt for each object, so a visitor must copy what it
        // wants to keep. The interior is an identity to compare with MapPlayer::interior; it stays
        // null for an object without a scene object.
        MapObjectEntry e;
        e.marker.flags = o->flags;
        e.interior = o->sceneObject ? o->sceneObject->cellInterior : nullptr;
        e.position[0] = o->Pos.x;
        e.position[1] = o->Pos.y;
        e.position[2] = o->Pos.z;
        visit(e, context);
    });
}

void ForEachCharacter(MapVisitor<MapCharacterEntry> visit, void* context) {
    GameWorld* world = TheGameWorld();
    const Actor* player = local_player::Get();
    if (!world)
        return;
    PNPCMgr* owned = PNPCMgr::Exists() ? PNPCMgr::Instance() : nullptr;
    const PNPCRecord* vehicle = owned ? owned->GetActiveVehicle() : nullptr;
    world->characters.ForEachWithPlayer(nullptr, [&](Actor* a) {
        // The local player is left out both by pointer and by its own mark, as the maps get it
        // from PlayerView; otherwise it would be reported a second time as an ordinary character.
        if (!a || a == player || a->localPlayer)
            return;
        MapCharacterEntry e;
        MarkerCharacter& m = e.marker;
        m.uid = a->uid;
        m.flags = a->flags;
        m.stateFlags = a->GetStateFlags();
        m.stance = a->GetStance();
        m.animationState = a->animationState;
        m.heading = int32_t(a->GetHeading());
        m.attribute115 = uint32_t(a->GetAttribute(115));
        m.attribute209 = a->GetAttribute(209);
        m.role = a->GetRole();
        m.attackable = a->IsAttackable();
        m.isTarget = world->target == a;
        m.isActiveVehicle = vehicle && vehicle->uid == a->uid;
        // The duel test is an optional link: while it is empty, no character counts as a duel
        // opponent.
        m.isDuelOpponent = ActorLink().isDuelOpponent && ActorLink().isDuelOpponent(a);
        m.isGuildmate = GuildMgr::Exists() && GuildMgr::Instance()->IsGuildmate(a->uid);
        // A role's title in the UI manager's list (trainers, merchants); valid while the visitor runs.
        char title[128];
        // Roles 0 to 9 skip the lookup and keep the entry's default title. From 10 on the title is
        // set only when a name was found, so the visitor never sees the unfilled buffer.
        if (m.role >= kFirstTitledRole && GetCountyName(TheUIMgr(), m.role, title, sizeof title))
            m.roleTitle = title;
        e.position[0] = a->Pos.x;
        e.position[1] = a->Pos.y;
        e.position[2] = a->Pos.z;
        e.interior = a->sceneObject ? a->sceneObject->cellInterior : nullptr;
        e.name = a->name;
        visit(e, context);
    });
}

void ForEachOwnedNpc(MapVisitor<MapOwnedNpcEntry> visit, void* context) {
    PNPCMgr* mgr = PNPCMgr::Exists() ? PNPCMgr::Instance() : nullptr;
    if (!mgr)
        return;
    for (int i = 0; i < mgr->Count(); ++i) {
        const PNPCRecord* r = mgr->GetRecord(i);
        // The record whose uid is the ridden one is passed over, so the maps get no separate entry
        // for what the player is riding.
        if (!r || r->uid == mgr->RiddenUid())
            continue;
        MapOwnedNpcEntry e;
        e.marker.kind = r->kind;
        e.marker.flags = r->flags;
        e.marker.vehicle = r->isVehicle;
        e.marker.current = i == mgr->SelectedIndex();
        // The size comes from the entry, so the record's position must keep the same element type
        // and at least as many elements.
        std::memcpy(e.position, r->position, sizeof e.position);
        visit(e, context);
    }
}

void ForEachObjective(MapVisitor<MapObjectiveEntry> visit, void* context) {
    ObjectivesMgr* mgr = ObjectivesMgr::Instance();
    // Read once before the loop, so all objectives are judged stale or fresh against the same
    // moment.
    const double now = mgr->Now();
    for (int i = 0; i < mgr->GetCount(); ++i) {
        const Objective* o = mgr->GetAt(i);
        if (!o)
            continue;
        MapObjectiveEntry e;
        e.id = o->id;
        e.icon = o->icon;
        e.position[0] = o->x;
        e.position[1] = o->y;
        e.position[2] = o->z;
        e.title = o->name;
        e.description = o->detailsKnown ? o->Text() : nullptr;
        // Details that are unknown and were never asked for (request time 0) are needed at once.
        // In the other cases, known details or a request already made, IsDetailsStale decides, so
        // an unanswered request is not repeated on every pass.
        e.needsDetails = !o->detailsKnown && o->requestTime == 0 ? true : o->IsDetailsStale(now);
        visit(e, context);
    }
}

void RequestObjectiveDetails(int32_t id) {
    ObjectivesMgr* mgr = ObjectivesMgr::Instance();
    // The objective is found again by its id, because the entries handed out by ForEachObjective
    // carry no pointer to it. An id that has since gone is ignored.
    if (Objective* o = mgr->Find(id))
        mgr->OnHover(o);
}

void ForEachTrackedMission(MapVisitor<MapMissionEntry> visit, void* context) {
    MissionWnd* missions = MissionWnd::Instance();
    MissionTrackerWnd* tracker = missions ? missions->Tracker() : nullptr;
    if (!tracker)
        return;
    for (int i = 0; i < MissionTrackerWnd::kSlots; ++i) {
        // A slot without a record is skipped and does not end the loop, so missions in later slots
        // are still reported.
        const MissionRecord* r = tracker->SlotAt(i).record;
        if (!r)
            continue;
        MapMissionEntry e;
        e.name = r->name;
        for (int k = 0; k < 3; ++k)
            e.waypoint[k] = double(r->waypoint[k]);
        visit(e, context);
    }
}

// The members of the group window that holds the group (the raid window while active, else the team window).
bool ForEachTeamRecord(MapVisitor<MapTeamEntry> visit, void* context) {
    TeamWnd* group = ActiveGroupWnd();
    if (!group)
        return false;
    bool any = false;
    constexpr int32_t kTeamLimit = 64;  // well past the raid's teams; FindTeam answers null beyond the count
    for (int32_t i = 0; i < kTeamLimit; ++i) {
        const Team* team = group->FindTeam(i);
        if (!team)
            break;
        for (const TeamMember* m : team->Members()) {
            if (!m)
                continue;
            // Set for skipped members as well: a group whose members are all skipped still returns
            // true. False means that there is no group window or that it holds no member.
            any = true;
            MapTeamEntry e;
            // Skipped entries are still passed to the visitor, only marked: the player's own
            // member, members that have an actor in the world, and those with flag 0x2. A visitor
            // that draws must test the mark itself.
            e.skipped = m == team->OwnMember() || m->GetActor() != nullptr || (m->Flags() & 0x2);
            e.x = m->MapX();
            e.y = m->MapY();
            visit(e, context);
        }
    }
    return any;
}

// Whether an object goes into the overhead picture: large ones only (buildings, not props), within their own draw
// distance of the camera above, and, for objects that are culled, inside its frustum.
bool DrawsOverhead(const WorldObject* o, const V3DCAMERA* camera) {
    const V3DOBJECT* so = o ? o->sceneObject : nullptr;
    if (!so || !so->instance || so->radius < kOverheadMinRadius)
        return false;
    // Only the height difference counts, not the sideways distance. Comparing squares avoids the
    // root and the sign: with a squared limit of 1,000,000 an object 900 below the camera passes
    // (810,000) and one 1,100 below does not (1,210,000). A limit of 0 or less means no limit.
    const double dz = so->centre[2] - camera->posD[2];
    if (so->visibleDistance2 > 0 && dz * dz > double(so->visibleDistance2))
        return false;
    if (o->flags & kCulledObjectFlag) {
        // The centre is made relative to the camera in double precision and only then narrowed to
        // float; narrowing the large world coordinates first would lose the small differences
        // between them.
        const float sphere[4] = {float(so->centre[0] - camera->posD[0]), float(so->centre[1] - camera->posD[1]),
                                 float(dz), float(so->radius)};
        if (!V3D_SphereInFrustum(camera, sphere))
            return false;
    }
    return true;
}

// The overhead picture's scene: the terrain and the large objects under a fixed white sun from the north-east above,
// so the picture does not darken with the time of day. The world's sun is given back afterwards.
void DrawOverheadScene(V3DCAMERA* camera) {
    GameWorld* world = TheGameWorld();
    if (!world || !camera)
        return;
    // The sun is shared by the whole renderer, so its values are saved before they are replaced.
    // Both null checks stand above this point; a return added between here and the end would leave
    // the fixed sun in the world.
    float sunDirection[3], sunColour[3];
    V3D_GetSunDirection(sunDirection);
    V3D_GetSunColor(sunColour);
    V3D_SetSunDirectionRaw(kOverheadSun, kOverheadSun, kOverheadSun);
    V3D_SetSunColor(255, 255, 255);
    V3DTERRAIN* terrain = world->terrainObject ? world->terrainObject->terrain : nullptr;
    if (terrain && world->scene)
        V3D_RenderDisplacementTerrain(world->scene->sky, terrain, camera, 1);
    world->objects.ForEach([camera](WorldObject* o) {
        if (!DrawsOverhead(o, camera))
            return;
        V3D_BeginModelDraw();
        // DrawsOverhead has already checked the scene object and its instance, so neither is
        // tested again here.
        V3D_DrawModelInstance(o->sceneObject->instance, camera);
        V3D_EndModelDraw();
    });
    // The flush must come before the sun is restored: whatever the draws above left in the queue
    // would otherwise be rendered with the world's sun and not the fixed one.
    V3D_RenderQueueFlush(camera);
    V3D_SetSunDirectionRaw(sunDirection[0], sunDirection[1], sunDirection[2]);
    V3D_SetSunColorF(sunColour[0], sunColour[1], sunColour[2]);
}

bool WorldCells(int32_t* x, int32_t* y) {
    GameWorld* world = TheGameWorld();
    const V3DTERRAIN* t = world && world->terrainObject ? world->terrainObject->terrain : nullptr;
    if (!t)
        return false;
    // The map cells are 4096 units; a world smaller than one cell counts as one.
    *x = std::max(1, (t->square[2] - t->square[0]) / 4096);
    *y = std::max(1, (t->square[3] - t->square[1]) / 4096);
    return true;
}

double TerrainGroundHeight(double x, double y) {
    GameWorld* world = TheGameWorld();
    V3DTERRAIN* t = world && world->terrainObject ? world->terrainObject->terrain : nullptr;
    // Without terrain the answer is 0.0, which a caller cannot tell from ground at height zero.
    return t ? double(V3D_GetDisplacementHeight(t, x, y)) : 0.0;
}

// A null window is ignored, so key actions and links can pass a lookup's result straight in, even
// before the window exists.
void ToggleWindow(GameWindow* w) {
    if (w)
        w->Show(!GameWindow::IsVisible(w), true);
}

void ToggleScoreOrGrapher() {
    UIMgr* ui = TheUIMgr();
    if (!ui)
        return;
    GameWindow* score = ui->Window(UiWin::kScore);
    // The score window wins only when it exists, the link is filled and it reports data. In every
    // other case the same action toggles the grapher, which is made on demand.
    if (score && UiWindowCalls().hasScoreData && UiWindowCalls().hasScoreData(score)) {
        ui->ToggleScoreWnd();
        return;
    }
    ToggleWindow(ui->CreateOnDemand(UiWin::kGrapher));
}

bool OpenMarketplace() {
    const char* address = UiShellCall::ConfigValue("MarketPlaceURL");
    // The order matters: the address is tested for null and empty before it is examined, and
    // nothing is opened unless it passes as a web address. A missing setting simply answers false.
    return address && *address && os::IsWebAddress(address) && os::OpenUrl(address);
}

V3DTEXTURE* LoadMapTexture(const char* file) {
    V3DTEXTURE* t = V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8));
    // On success the caller owns the texture and gives it back through the freeTexture link. A
    // texture whose file did not load is released here, so a failed load leaves nothing to free.
    if (t && V3D_TexLoad_File(t, Resources().dataArchive, file, nullptr) != V3D_TEXLOAD_OK) {
        V3D_ReleaseTexture(t);
        return nullptr;
    }
    return t;
}

// The world's level map as the maps read it: its groups are the floors, its regions the images; it answers only
// while it belongs to the interior the player stands in.
class WorldLevelMap final : public MapLevel {
public:
    // Not owned. PlayerLevelMap sets it before handing the view out, and the methods use it
    // without a null test, so the view must only be reached through that function.
    LevelMap* map = nullptr;

    bool SetViewerPosition(const double position[3]) override {
        // A level without regions has no place to find the viewer in; the current region is
        // cleared so that HasCurrentFloor does not go on answering for an earlier position.
        if (map->regions.empty()) {
            map->currentRegion = nullptr;
            return false;
        }
        map->UpdatePosition(position);
        return true;
    }
    bool HasCurrentFloor() const override { return map->currentRegion != nullptr; }
    int32_t FloorCount() const override { return int32_t(map->groups.size()); }
    int32_t CurrentFloor() const override {
        const LevelMapGroup* group = map->GetCurrentGroup();
        for (size_t i = 0; group && i < map->groups.size(); ++i)
            if (map->groups[i].get() == group)
                return int32_t(i);
        return -1;
    }
    int32_t ImageCount(int32_t floor) const override {
        const LevelMapGroup* group = Floor(floor);
        // A negative floor stands for the whole level: the images are then all regions, whatever
        // their group. A floor past the last has no images. CurrentImage and Image follow the same
        // convention, so an index is only valid together with the floor it was asked for.
        return floor < 0 ? map->RegionCount() : group ? int32_t(group->members.size()) : 0;
    }
    int32_t CurrentImage(int32_t floor) const override {
        for (int32_t i = 0; i < ImageCount(floor); ++i)
            if (Image(floor, i) == map->currentRegion)
                return i;
        return -1;
    }
    bool IsOnFloor(const double position[3], int32_t floor) override {
        if (floor >= 0)
            return map->IsInGroup(position, Floor(floor));
        float local[3];
        // Regions are tested in the level's own coordinates, so the world position is converted
        // first. With a negative floor, lying in any one region is enough.
        map->ToLocal(position, local);
        for (const auto& region : map->regions)
            if (region->Contains(local))
                return true;
        return false;
    }
    float ToMapHeading(float heading) const override { return map->MapHeading(heading); }
    void DrawImage(int32_t floor, int32_t image, float cx, float cy, float radius, float angle,
                   float range) override {
        map->DrawDisc(image < 0 ? nullptr : Image(floor, image), cx, cy, 0, radius, angle, range, map->localPosition,
                      255);
    }
    bool HasFloorPlan() const override {
        for (const auto& group : map->groups)
            for (const LevelMapRegion* region : group->members)
                if (region && region->texture)
                    return true;
        return false;
    }
    void DrawFloorPlan(int32_t floor, int32_t zoom, const double* centre, float left, float top, float size,
                       int32_t alpha) override {
        LevelPlanView view;
        // The opacity is clamped before it is narrowed to a byte; without that, 300 would wrap to
        // 44 and draw a nearly transparent plan. Nothing is drawn when no plan view can be formed.
        if (map->GetPlanView(Floor(floor), zoom, centre, &view))
            map->DrawPlan(Floor(floor), view, left, top, size, uint8_t(std::clamp(alpha, 0, 255)));
    }
    bool ToFloorPlan(int32_t floor, int32_t zoom, const double* centre, const double position[3], float left,
                     float top, float size, float* x, float* y) override {
        LevelPlanView view;
        // The view is computed from the same floor, zoom and centre as in DrawFloorPlan. Callers
        // must pass both the same values, or markers will not lie on the picture beneath them.
        // ToPlan runs only once the view has been filled.
        return map->GetPlanView(Floor(floor), zoom, centre, &view) &&
               map->ToPlan(view, position, left, top, size, x, y);
    }

private:
    const LevelMapGroup* Floor(int32_t floor) const {
        return floor >= 0 && size_t(floor) < map->groups.size() ? map->groups[size_t(floor)].get() : nullptr;
    }
    const LevelMapRegion* Image(int32_t floor, int32_t image) const {
        if (floor < 0)
            return map->GetRegion(image);
        const LevelMapGroup* group = Floor(floor);
        return group && image >= 0 && size_t(image) < group->members.size() ? group->members[size_t(image)] : nullptr;
    }
};

MapLevel* PlayerLevelMap() {
    // One view serves every call and is pointed at the current level map each time. Callers must
    // neither delete it nor keep it: after a change of interior an old pointer would read the new
    // map.
    static WorldLevelMap view;
    GameWorld* world = TheGameWorld();
    LevelMap* map = world ? world->levelMap : nullptr;
    if (!map || !map->levelObject || map->levelObject != world->frame.playerInterior)
        return nullptr;
    view.map = map;
    return &view;
}

const char* InteriorName(const void* sceneObject) {
    auto* object = static_cast<V3DOBJECT*>(const_cast<void*>(sceneObject));
    // The user data must be null or a SceneInstance, because the dynamic_cast reads through the
    // pointer; an owner that is no WorldObject then yields null. The returned name belongs to that
    // object and is not copied.
    auto* owner = object ? dynamic_cast<WorldObject*>(reinterpret_cast<SceneInstance*>(V3D_GetObjectUserData(object)))
                         : nullptr;
    return owner && owner->name && *owner->name ? owner->name : nullptr;
}

// The near travel zones' outlines (x, y of their first shape's points), while the manager shows them.
bool ForEachTravelZone(MapVisitor<MapTravelZone> visit, void* context) {
    // False means that outlines are not shown at all. True can still come with no visit, when no
    // near zone has a drawable shape.
    if (!AreaVolumeMgr::Exists() || !AreaVolumeMgr::Instance()->OutlinesShown())
        return false;
    // The radar asks every frame: the buffer keeps its room from one frame to the next.
    static std::vector<double> points;
    for (const AreaVolume* v : AreaVolumeMgr::Instance()->NearSet()) {
        const AreaShape* shape = v && v->area && v->area->display >= 0 ? v->area->ShapeAt(0) : nullptr;
        if (!shape)
            continue;
        // The buffer is refilled for each zone, so the points handed to the visitor are valid only
        // during its call. It holds x and y in turn, while pointCount counts points: four corners
        // are eight numbers.
        points.clear();
        for (const AreaVec& p : shape->points) {
            points.push_back(p.x);
            points.push_back(p.y);
        }
        MapTravelZone zone;
        zone.travelFlags = uint32_t(v->area->travelFlags);
        zone.points = points.data();
        zone.pointCount = int32_t(shape->points.size());
        visit(zone, context);
    }
    return true;
}

void RenderMapOverheads() {
    if (StrategicMapWnd* map = MapWindow()) {
        // The strategic map is updated even while hidden; only its picture waits until it is
        // visible. The radar has no such step and is left alone while hidden.
        map->Update();
        if (GameWindow::IsVisible(map))
            map->RenderOverhead();
    }
    if (RadarWnd* radar = TheRadar(); radar && GameWindow::IsVisible(radar))
        radar->RenderOverhead();
}

}  // namespace

void SetMapCombatArea(bool on) {
    g_combatArea = on;
}

void SetRadarAreaName(const char* text) {
    // Without a radar the name is dropped, not stored; a radar made later does not receive it from
    // here.
    if (RadarWnd* radar = TheRadar())
        radar->SetAreaName(text);
}

// The callbacks registered here capture nothing and find the windows, the world and the player
// each time they run. Registration therefore needs none of these to exist, and windows may come
// and go afterwards.
void RegisterMapWiring() {
    UiWindows().SetFactory(UiWin::kRadar, MakeRadar);
    UiWindows().SetFactory(UiWin::kStrategicMap, MakeStrategicMap);
    RegisterLayoutWriter(UiWin::kRadar, SaveRadarExtras, nullptr);
    RegisterLayoutWriter(UiWin::kStrategicMap, SaveMapExtras, nullptr);
    DesktopWorld().popupChoice[StrategicMapWnd::kFilterMenuKind] = [](intptr_t, int32_t choice) {
        if (StrategicMapWnd* map = MapWindow())
            map->ToggleFilter(choice);
        return true;
    };
    DesktopWorld().popupClosed[StrategicMapWnd::kFilterMenuKind] = [](intptr_t) {};
    WorldUiLink().radarVisible = [] {
        RadarWnd* radar = TheRadar();
        return radar && GameWindow::IsVisible(radar);
    };
    WorldUiLink().renderMapOverheads = RenderMapOverheads;
    WaypointLinks().sectorName = [](double x, double y, char* out, size_t size) {
        StrategicMapWnd* map = MapWindow();
        // PickMap gives an index into the map list, or a negative number when no map matches. The
        // name is cut to the caller's buffer and always ends with a zero; on false the buffer is
        // untouched.
        const int32_t pick = map ? map->PickMap(x, y) : -1;
        if (pick < 0 || !out || size == 0)
            return false;
        std::snprintf(out, size, "%s", map->maps[size_t(pick)].name);
        return true;
    };
    ScoreRadar().showFactionIcon = [](bool show, const char* picture, int32_t mode) {
        RadarWnd* radar = TheRadar();
        if (!radar)
            return;
        // The picture is set before the icon is shown, so it does not appear with an earlier
        // picture. Hiding leaves the picture as it is.
        if (show)
            radar->SetFactionIcon(picture);
        radar->ShowFactionIcon(RadarWnd::FactionIconKind(mode), show);
    };

    MapWorldLinkTable& l = MapWorldLinks();
    l.player = PlayerView;
    // Behind a camera that turns around the player the map follows the player's heading, else the camera's.
    l.viewHeading = [] {
        const Actor* player = local_player::Get();
        const velmora::camera::Facade* camera = velmora::camera::TheFacade();
        // The two branches need different offsets: a camera heading of 2700 gives 1800, a player
        // heading of 450 gives 2250. The result is not wrapped, so a camera heading of 0 gives
        // -900 and the reader must accept values outside one turn.
        if (camera && camera->GetMode() != velmora::camera::CAMMODE_ROTATE)
            return int32_t(const_cast<velmora::camera::Facade*>(camera)->GetHeading()) - 900;
        return player ? int32_t(player->GetHeading()) + 1800 : 1800;
    };
    l.forEachObject = ForEachObject;
    l.forEachCharacter = ForEachCharacter;
    l.forEachOwnedNpc = ForEachOwnedNpc;
    l.forEachTeamRecord = ForEachTeamRecord;
    l.sendTeamMemberQuery = [] {
        if (TeamWnd* group = ActiveGroupWnd())
            SendTeamMemberQuery(uint32_t(group->GroupId()));
    };
    l.forEachObjective = ForEachObjective;
    l.requestObjectiveDetails = RequestObjectiveDetails;
    l.forEachTrackedMission = ForEachTrackedMission;
    l.instanceWaypoint = [](double out[3]) {
        UIMgr* ui = TheUIMgr();
        if (!ui)
            return false;
        // The size is taken from the source array because out is only a pointer here; sizeof out
        // would copy a single pointer's worth of bytes.
        std::memcpy(out, ui->instancePosition, sizeof ui->instancePosition);
        return true;
    };
    l.toggleStrategicMap = [] { ToggleWindow(MapWindow()); };
    l.toggleScoreOrGrapher = ToggleScoreOrGrapher;
    l.openMarketplace = OpenMarketplace;
    l.chatLine = [](const char* text) {
        if (UIMgr* ui = TheUIMgr())
            ui->ChatSystemMessage("", text);
    };
    l.worldCells = WorldCells;
    l.groundHeight = TerrainGroundHeight;
    l.teleport = [](double x, double y, double z) {
        const double at[3] = {x, y, z};
        TeleportPlayer(at);
    };
    l.teleportAllowed = [] { return true; };
    l.newWaypoint = [](double x, double y, double z, int32_t sx, int32_t sy) {
        // The two screen values stand on either side of the world position in CreateWaypoint, sx
        // before it and sy after it. All of them are numbers, so a swapped order would compile
        // without complaint.
        if (WaypointsWnd* w = TheWaypointsWnd())
            WaypointsWnd::CreateWaypoint(w, sx, x, y, z, sy);
    };
    l.loadTexture = LoadMapTexture;
    l.freeTexture = [](V3DTEXTURE* t) { V3D_ReleaseTexture(t); };
    l.playSound = [](const char* name) {
        if (EntityShell().playUISound)
            EntityShell().playUISound(name);
    };
    l.interiorName = InteriorName;
    l.levelMap = PlayerLevelMap;
    l.forEachTravelZone = ForEachTravelZone;

    OverheadSceneHooks& o = OverheadScene();
    o.playerPosition = [](double out[3]) {
        MapPlayer p;
        if (!PlayerView(&p))
            return false;
        std::memcpy(out, p.position, sizeof p.position);
        return true;
    };
    o.playerInInterior = [] {
        const GameWorld* world = TheGameWorld();
        return world && world->frame.playerInterior != nullptr;
    };
    o.copyWorldCamera = [](V3DCAMERA* camera) {
        const velmora::camera::Facade* facade = velmora::camera::TheFacade();
        // The camera is copied by value, so the overhead render can change its copy without moving
        // the world's camera. Without a current camera the destination keeps what it had.
        if (const V3DCAMERA* world = facade ? facade->GetCurrentCamera() : nullptr; world && camera)
            *camera = *world;
    };
    o.drawScene = DrawOverheadScene;
}

void AddMapActionHandlers(ActionHandlers& h) {
    // The window is looked up at each key press, so the handlers can be installed before the maps
    // are made; until then the keys do nothing.
    h.ActionToggleMapWnd = [] { ToggleWindow(MapWindow()); };
    h.ActionToggleRadarWnd = [] { ToggleWindow(TheRadar()); };
}
