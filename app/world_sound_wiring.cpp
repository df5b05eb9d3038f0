// The shell's wiring of the world sound: the sound manager's scene and world tables, the world sound regions and
// emitters loaded after the sound start-up, interiors entered and left by the listener, the level loader's music
// regions and emitters, the listener placed at the player, and the shell's sound questions.
#include "app/world_sound_wiring.h"

#include <cmath>
#include <cstring>
#include <unordered_map>

#include "app/owner_hooks.h"
#include "app/sound_switches.h"
#include "app/startup.h"
#include "environment/v3d_patch_tessellation.h"
#include "environment/v3d_sky.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/world_object.h"
#include "game/player/player.h"
#include "game/world/loader_hooks.h"
#include "models/anim/v3d_notes.h"
#include "models/v3d_instance.h"
#include "models/v3d_model.h"
#include "render/v3d_camera.h"
#include "scene/v3d_object.h"
#include "sound/directional_groups.h"
#include "sound/sound_defs.h"
#include "sound/sound_mgr.h"
#include "sound/theme_player.h"
#include "sound/world_sounds.h"
#include "ui/ui_shell.h"

namespace {

// ---- The scene as the sound manager sees it ------------------------------------------------------------------------

// Move callbacks carry the sound manager's function in their user word.
void Forward(V3DMOVECALLBACK* record, intptr_t word) {
    reinterpret_cast<void (*)(void*)>(word)(record);
}

const SoundSceneTable kScene = {[](void* object, void* node, void (*fn)(void* record)) -> void* {
                                    return V3D_AddObjectCallback(static_cast<V3DOBJECT*>(object),
                                                                 static_cast<V3DNODE*>(node),
                                                                 reinterpret_cast<intptr_t>(fn), Forward);
                                },
                                [](void* record) { V3D_RemoveObjectCallback(static_cast<V3DMOVECALLBACK*>(record)); },
                                [](void* record, double* position) {
                                    return V3D_GetCallbackNodePosition(static_cast<V3DMOVECALLBACK*>(record), position);
                                },
                                [](void* record, double* position, float* xAxis, float* yAxis, float* zAxis) {
                                    V3DMOVECALLBACK* saved = V3D_CurrentCallback;
                                    V3D_CurrentCallback = static_cast<V3DMOVECALLBACK*>(record);
                                    const int ok = V3D_GetCurrentCallbackFrame(xAxis, yAxis, zAxis);
                                    if (ok)
                                        std::memcpy(position, V3D_CallbackFramePosition, 3 * sizeof(double));
                                    V3D_CurrentCallback = saved;
                                    return ok;
                                },
                                [](void* object, void* node, double* position) {
                                    auto* o = static_cast<V3DOBJECT*>(object);
                                    if (!o)
                                        return 0;
                                    if (!node || !o->instance) {
                                        std::memcpy(position, o->position, sizeof o->position);
                                        return 1;
                                    }
                                    V3D_GetInstanceNodePosition(static_cast<V3DNODE*>(node), position, o->instance);
                                    for (int i = 0; i < 3; ++i)
                                        position[i] += o->instance->position[i];
                                    return 1;
                                },
                                nullptr};

// Interiors are told apart by a number of their own; the scene object keeps its number while it exists.
std::unordered_map<const void*, int32_t>& InteriorIds() {
    static std::unordered_map<const void*, int32_t> ids;
    return ids;
}

int32_t InteriorIdOf(const void* object) {
    static int32_t next = 0;
    if (!object)
        return 0;
    auto [it, added] = InteriorIds().try_emplace(object, 0);
    if (added) {
        if (++next <= 0)  // after two thousand million interiors: start again above 0
            next = 1;
        it->second = next;
    }
    return it->second;
}

const SoundWorldObjects kObjects = {
    [](void* object) { return InteriorIdOf(object); },
    [](void* object, double* position, float* angles) {
        auto* o = static_cast<V3DOBJECT*>(object);
        if (!o)
            return false;
        std::memcpy(position, o->position, sizeof o->position);
        std::memcpy(angles, o->angles, sizeof o->angles);
        return true;
    },
    [](void* object, const char* key, void (*fn)(void* node, const char* value, void* user), void* user) {
        auto* o = static_cast<V3DOBJECT*>(object);
        V3DMODEL* model = o ? o->model : nullptr;
        const int count = model ? V3D_GetNodeCount(model) : 0;
        for (int i = 0; i < count; ++i) {
            V3DNODE* node = V3D_GetNodeAt(model, i);
            const char* value = nullptr;
            if (node && V3D_GetNodeProperty(node, key, &value) && value)
                fn(node, value, user);
        }
    }};

SoundWorldTable g_table{};

void OnObjectEvent(V3DOBJECT* object, int event, int32_t) {
    if (event != 0 && event != 1)
        return;
    SoundMgr::OnSceneObject(object, event);
    if (event != 1)
        return;
    if (object == SoundMgr::GetCurrentInterior())
        SoundMgr::SetInterior(nullptr);
    auto it = InteriorIds().find(object);
    if (it != InteriorIds().end()) {
        SoundMgr::UnloadInterior(it->second);
        InteriorIds().erase(it);
    }
}

Player* LocalPlayer() {
    return TheGameWorld() ? Player::Instance() : nullptr;
}

// The interior the listener stands in follows the player's scene object.
void FollowInterior(const Player* player) {
    V3DOBJECT* interior = player && player->sceneObject ? player->sceneObject->cellInterior : nullptr;
    if (interior != SoundMgr::GetCurrentInterior())
        SoundMgr::SetInterior(interior);
}

// The camera's place, or, behind a third-person camera, the player's head facing the player's way and pulled back
// by a tenth of the player's movement.
bool Listener(double position[3], float forward[3], float up[3]) {
    const V3DCAMERA* camera = CameraLink().view ? CameraLink().view() : nullptr;
    if (!camera)
        return false;
    for (int i = 0; i < 3; ++i) {
        position[i] = camera->posD[i];
        forward[i] = camera->lookDir[i];
    }
    up[0] = 0, up[1] = 0, up[2] = 1;
    Player* player = LocalPlayer();
    FollowInterior(player);
    const int mode = CameraLink().mode ? CameraLink().mode() : 1;
    const bool firstPerson = CameraLink().zoomKind && CameraLink().zoomKind() == 0;
    if (!player || firstPerson || mode == 4 || mode == 10)
        return true;
    const double heading = double(player->GetPerpendicularHeading()) * 0.001745329;
    forward[0] = float(std::cos(heading)), forward[1] = float(std::sin(heading)), forward[2] = 0;
    const float* v = player->GetVelocity();
    const double pull = std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]) * 0.1;
    position[0] = player->Pos.x - forward[0] * pull;
    position[1] = player->Pos.y - forward[1] * pull;
    position[2] = player->Pos.z + 160.0;
    return true;
}

// The interior number of a level; its emitters waiting for the level's placement are placed once its
// whole-interior region is known.
int32_t LevelInterior(WorldObject* level) {
    return level && level->sceneObject ? InteriorIdOf(level->sceneObject) : 0;
}

void LevelReady(WorldObject* level) {
    if (const int32_t id = LevelInterior(level))
        SoundMgr::OnInteriorReady(id, level->sceneObject);
}

void (*g_previousInstall)() = nullptr;

}  // namespace

int32_t SoundInteriorIdOf(const void* sceneObject) {
    return InteriorIdOf(sceneObject);
}

SoundWorldTable& AppSoundWorldTable() {
    return g_table;
}

void RegisterWorldSoundHooks() {
    // The world table goes in before the sound start-up, so that its providers take the first two slots.
    SoundMgr::FillWorldSoundEntries(&g_table);
    SoundMgr::FillThemeEntries(&g_table);
    SoundMgr::FillGroupEntries(&g_table);
    SoundMgr::SetWorldTable(&g_table);
    SoundMgr::SetSceneTable(&kScene);
    SoundMgr::SetWorldObjects(&kObjects);

    // The world's regions and emitters join the sound callbacks once the sound system has started; the scene's
    // object hooks exist by then (the engine core's scene step makes their list).
    g_previousInstall = World().installSoundCallbacks;
    World().installSoundCallbacks = [] {
        if (g_previousInstall)
            g_previousInstall();
        V3D_AddObjectEventHook(OnObjectEvent, 0);
        if (SoundMgr::IsStarted())
            SoundMgr::LoadWorldSounds(Resources().dataArchive);
    };
    World().listener = Listener;
    // The terrain's ambience at the player: the dominant ecosystem around it names the loop, its map byte is the id.
    World().ambienceRegion = [](int* id, const char** soundFile) {
        const Player* player = LocalPlayer();
        V3DSKY* sky = EntityShell().sky ? EntityShell().sky() : nullptr;
        if (!player)
            return false;
        int ecosystem = -1;
        const float time = sky ? V3D_GetSkyTimeOfDay(sky) : 0.5f;
        const char* name = V3D_GetAmbienceAt(player->Pos.x, player->Pos.y, time, nullptr, &ecosystem);
        if (!name)
            return false;
        *id = ecosystem;
        *soundFile = name;
        return true;
    };
    // The "playsound" notes reach the sound programs once their list is loaded.
    World().registerSoundNoteHandler = [] {
        static bool registered = false;
        if (registered || !SoundMgr::IsArchiveLoaded() || !World().noteCommandHandler)
            return;
        if (V3DNOTEHANDLER handler = World().noteCommandHandler("playsound")) {
            V3D_RegisterNoteCommand("playsound", handler, 1);
            registered = true;
        }
    };
    UiShell().soundExists = [](const char* name) {
        return name && (SoundMgr::FindSoundDef(name) || SoundLibrary_FindSoundDef(name));
    };
    EntityShell().stopAllSounds = StopAllSounds;

    // A level's default music is its whole-interior region: its themes play while the listener is inside it.
    LoaderHookTable().defaultMusic = [](WorldObject* level, const char* music, const char* ambience, float crossfade,
                                        int32_t row) {
        if (const int32_t id = LevelInterior(level)) {
            SoundMgr::AddInteriorRegion(id, music, ambience, crossfade, row);
            LevelReady(level);
        }
    };
    LoaderHookTable().musicRegion = [](WorldObject* level, const char* ambience, const char* music, float crossfade,
                                       const double corner1[3], const double corner2[3], float nearDist, float farDist,
                                       int32_t flags, float bleed, int32_t row) {
        SoundMgr::AddBoxRegion(ambience, music, LevelInterior(level), crossfade, corner1, corner2, nearDist, farDist,
                               flags, bleed, row);
        LevelReady(level);
    };
    LoaderHookTable().soundEmitter = [](WorldObject* level, const char* name, const double position[3], int32_t flags) {
        const float at[3] = {float(position[0]), float(position[1]), float(position[2])};
        SoundMgr::CreateEmitter(name, at, LevelInterior(level), flags);
        LevelReady(level);
    };
}
