// The entries left for later owners and the census of the owner tables.
#include "app/later_owners.h"

#include <set>

#include "app/app_services.h"
#include "app/desktop_local.h"
#include "app/flash_commands.h"
#include "app/game_readers.h"
#include "app/input_actions.h"
#include "app/lobby_scene.h"
#include "app/login_hooks.h"
#include "app/music.h"
#include "app/owner_hooks.h"
#include "app/settings.h"
#include "app/tuning_transport.h"
#include "game/entities/entity_links.h"
#include "game/entities/user_object.h"
#include "game/entities/world_frame.h"
#include "game/player/companions/companion_links.h"
#include "game/player/camera/camera_controller.h"
#include "game/player/player_hooks.h"
#include "game/player/vehicles/vehicle_actor.h"
#include "game/world/asset_hooks.h"
#include "game/world/loader_hooks.h"
#include "game/world/zone_data_links.h"
#include "gui/windows/window_services.h"
#include "net/messages/game_handler.h"
#include "physics/engine/physics_scene.h"
#include "physics/vehicles/physics_vehicle.h"
#include "platform/browser/browser_images.h"
#include "render/flash/flash_object_links.h"
#include "scene/interior/v3d_level.h"
#include "scene/scene_owners.h"
#include "script/script_modules.h"
#include "sound/sound_mgr.h"
#include "ui/character/attribute_links.h"
#include "ui/character/blood_sports_wnd.h"
#include "ui/character_links.h"
#include "ui/economy/economy_links.h"
#include "ui/world/map_links.h"
#include "ui/hud_overlays.h"
#include "ui/chat/chat_command_handlers.h"
#include "ui/chat/chat_services.h"
#include "ui/flash_panels.h"
#include "ui/hud_upkeep.h"
#include "ui/item_windows.h"
#include "ui/items/pack_links.h"
#include "ui/items/gear_wnd.h"
#include "ui/items/weapon_hud.h"
#include "ui/lobby/lobby_screens.h"
#include "ui/lobby/options_wnd.h"
#include "ui/navigator_wnd.h"
#include "ui/social/score_wnds.h"
#include "ui/start_menu_bar.h"
#include "ui/ui_windows.h"
#include "ui/vitals_wnd.h"
#include "ui/waypoints_wnd.h"
#include "ui/world/mission_links.h"

namespace {

// Each later owner with the entries it will fill, in the census's table order. An owner that lands fills its entries
// and takes them out of this table; the census fails until both agree.
struct LaterOwnerRow {
    const char* owner;
    std::vector<std::string> entries;
};

const std::vector<LaterOwnerRow> kRows = {
    // "NPC Glow" sets the world scene's glow mode, but the scene has no such mode: its switches word holds no glow
    // bit and no drawing step reads one.
    {"kept, nothing reads it: the scene's glow mode (no switch or drawing step reads one)",
     {"OptionsHooks.setGlowMode"}},
    // A companion may be repainted when its model's paint record says so; no model file or record of this client
    // has a paint record, so no companion counts as paintable.
    {"cannot be built here: no model file or model record describes a paint record", {"CompanionLinks.isPaintable"}},
    {"cannot be built here: nothing says what the world entry's progress screen draws beyond the loading screen "
     "the entry already shows",
     {"LoginHooks.worldEntryProgress"}},
    // The hovered entity's tooltip shows "the UI manager's tooltip text" for it, which nothing describes; the clear
    // and the open test belong with it (clearing alone would close the interface's own tooltips every frame).
    {"cannot be built here: nothing describes the UI manager's tooltip text for a world entity",
     {"WorldUiLink.clearTooltip", "WorldUiLink.tooltipOpen", "WorldUiLink.showTooltip"}},
    {"cannot be built here: the UI manager keeps no HUD movie and none ships (a movie asking for the fixed cameras "
     "gets their names from its own command)",
     {"WorldUiLink.listFixedCameras"}},
    // A Flash screen's movie that reports its end is handed to the application, but nothing says what the
    // application does with it; the screen applies its state again once the movie runs.
    {"cannot be built here: the application's movie-ended handler (nothing says what it does with the movie)",
     {"FlashLink.handleMovieEnded"}},
    {"cannot be built here: the item drop window's layout, controls and buttons are not described (only its two "
     "default texts are)",
     {"UiWindows.kItemDrop"}},
    // The loading screen asks the skin for its text and bar colours; the skin's settings file has no entry for them
    // and the skin palette no entry named for loading, so it draws white.
    {"cannot be built here: the UI skin's loading colours (no skin entry or palette entry holds them)",
     {"AssetShell.skinColour"}},
    // Each is named by the frame tick, the start-up, the shutdown or the world loading only: no engine module reads
    // it, and none says which of its values it is.
    {"kept, nothing reads it: engine values no module reads (the frame's two override values, a further screen "
     "texture of the passes, the scene's own view copied from the world camera, the terrain's software-processing "
     "value and the terrain's two engine distances)",
     {"Scene.clearFrameOverrides", "Scene.releasePassTextures", "Scene.copyWorldCamera",
      "World.clearTerrainHardwareValue", "World.setEngineDistances"}},
    {"kept, nothing reads it: the game interface's white texture for the HUD's 2D drawing (the 2D drawing fills "
     "solid shapes from the white texel of the bound texture and reads no such texture)",
     {"Scene.setInterfaceWhiteTexture"}},
    // The three HUD switches that gate it are set by no option, key, command or message, and the scene's and the
    // terrain's debug drawing have no one entry to call.
    {"cannot be built here: the HUD's scene, physics and terrain debug drawing (its three switches are set by "
     "nothing and the scene and terrain name no debug drawing of their own)",
     {"HudLink.debugDraw"}},
    // A scene change releases the world's pending removals, but no part of the world defers a removal: an entity is
    // deleted when its message says so, and shared models wait in the asset manager's own removal queue.
    {"cannot be built here: the game world's pending removals (nothing says which removals the world would defer)",
     {"WorldEntry.releasePendingRemovals"}},
    // The world frame names the step, but nothing says what the player's follow step does beyond the camera's own
    // player alignment and update, which already run as the frame's camera pre-update and update.
    {"cannot be built here: the local player's camera follow step (nothing says what it does beyond the camera "
     "update the frame already runs)",
     {"PlayerLink.cameraFollow"}},
    // Worn items show the body's selection sets by name; no file or record gives the asset cache the list of those
    // names for a skeleton, so items hide what their hide flags hide and show no set of their own.
    {"cannot be built here: the asset cache's selection-set lists of the skeletons (no file or record holds them)",
     {"ActorLink.selectionList"}},
    {"cannot be built here: the asset cache's overhead marker model (no file or definition names it)",
     {"ActorLink.markerModel"}},
    // The per-frame upkeep updates a visible merchant-code window, a window nothing else names or describes.
    {"cannot be built here: the merchant-code window (no such window is described: there is nothing to update)",
     {"HudUpkeepLink.updateMerchantCode"}},
    // The upkeep updates the player's timed list every frame and, on re-entry, clears a global selection map with
    // two counters and the mount manager's timer: neither the player nor the owned-companion list keeps any of them.
    {"cannot be built here: the player's timed list, the global selection map and the mount manager's timer (the "
     "player and the owned-companion list keep none of them)",
     {"HudUpkeepLink.updateTimedList", "HudUpkeepLink.resetSelection"}},
    // The frame tick names a HUD update beside the window update, but no step of its own is given: the UI manager's
    // per-frame pass, the HUD's upkeep with it, is the window update.
    {"cannot be built here: the HUD update of the frame tick (it names no step beyond the window update's pass)",
     {"UiManager.updateHud"}},
};

std::vector<LaterOwner> Flatten() {
    std::vector<LaterOwner> out;
    for (const LaterOwnerRow& row : kRows)
        for (const std::string& entry : row.entries)
            out.push_back({entry, row.owner});
    return out;
}

// Every table's list of its null entries, as its folder gives it.
using MissingList = int (*)(const char** names, int capacity);
const MissingList kTables[] = {
    OwnerHooksMissing,       AppServicesMissing,
    LoginHooksMissing,       DesktopWorldMissing,
    MusicServicesMissing,    SettingsServicesMissing,
    LobbyScenePartsMissing,  GuiServicesMissing,
    UiLinksMissing,          ChatLinksMissing,
    LobbyLinksMissing,       EntityLinksMissing,
    PointerTargetingMissing, AssetHooksMissing,
    LoaderLinksMissing,      PlayerHooksMissing,
    CameraCollisionMissing,  ScriptPlayerMissing,
    DispatchPortsMissing,    ItemWindowsMissing,
    ZoneDataLinksMissing,    PhysicsObjectCreatorsMissing,
    GameReaderLinksMissing,  VehicleShapeLinksMissing,
    VehicleLinksMissing,     WeaponHudLinksMissing,
    CharacterWindowsMissing, WaypointLinksMissing,
    NavigatorLinksMissing,   StartMenuLinksMissing,
    VitalsLinksMissing,      FlashPanelLinksMissing,
    FlashCommandLinksMissing, HudLinksMissing,
    HudUpkeepLinksMissing,   PackLinksMissing,
    GearLinksMissing,        AttributeLinksMissing,
    BloodSportLinksMissing,  ChatCommandHandlersMissing,
    browser::BrowserImageLinkMissing,
    EconomyLinksMissing,     TuningTransportMissing,
    SoundWorldTableMissing,  CompanionLinksMissing,
    ScoreRadarLinksMissing,  MissionLinksMissing,
    MapWorldLinksMissing,    OptionsLinksMissing,
    UserObjectLinksMissing,  ActionHandlersMissing,
    FlashObjectLinksMissing,
};

void Append(const char* prefix, MissingList list, std::vector<std::string>* out) {
    const int count = list(nullptr, 0);
    std::vector<const char*> names(static_cast<size_t>(count));
    list(names.data(), count);
    for (const char* name : names)
        out->push_back(std::string(prefix) + name);
}

}  // namespace

const std::vector<LaterOwner>& LaterOwners() {
    static const std::vector<LaterOwner> owners = Flatten();
    return owners;
}

std::vector<std::string> NullOwnerEntries() {
    std::vector<std::string> out;
    for (MissingList list : kTables)
        Append("", list, &out);
    // The scene's owner table names its entries without the table.
    Append("SceneOwners.", V3D_SceneOwnersMissing, &out);
    Append("LevelPlacementCalls.", V3D_LevelPlacementCallsMissing, &out);
    return out;
}

std::vector<std::string> OwnerTableCensus() {
    const std::vector<std::string> nulls = NullOwnerEntries();
    const std::set<std::string> null(nulls.begin(), nulls.end());
    std::set<std::string> listed;
    std::vector<std::string> faults;
    for (const LaterOwner& row : LaterOwners()) {
        if (!listed.insert(row.entry).second)
            faults.push_back(row.entry + ": listed twice");
        else if (!null.count(row.entry))
            faults.push_back(row.entry + ": not null, but listed as waiting for " + row.owner);
    }
    for (const std::string& name : nulls)
        if (!listed.count(name))
            faults.push_back(name + ": null, and no later owner is named");
    return faults;
}
