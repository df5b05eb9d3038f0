// The HUD wiring: the overlays' view of the local player, camera, world and application, and the world frame's,
// the hit reactions' and the keys' calls into the overlays.
#include "app/hud_wiring.h"

#include <algorithm>
#include <cmath>

#include "app/app_object.h"
#include "app/app_services.h"
#include "app/input_actions.h"
#include "app/owner_hooks.h"
#include "app/startup.h"
#include "core/game_clock.h"
#include "environment/v3d_sky.h"
#include "environment/v3d_tree_draw.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/player/camera/camera_facade.h"
#include "game/player/player.h"
#include "game/player/player_hooks.h"
#include "game/world/loading_screen.h"
#include "gui/glyph_class.h"
#include "net/connection.h"
#include "net/net_manager.h"
#include "render/matlib.h"
#include "render/v3d_capture.h"
#include "render/v3d_font.h"
#include "scene/v3d_scene.h"
#include "scene/v3d_scene_system.h"
#include "ui/character_links.h"
#include "ui/hud_overlays.h"
#include "ui/item_windows.h"
#include "ui/items/item_record.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"

namespace {

// The application colour table's entries (the "default" palette of the colour scheme) by UI colour: the message
// colour is the announcement entry, the target's name and the status bands take the window-header entry, the stat
// values the windows' text entry (this client's choice).
constexpr int kColourEntries[int(UiColour::kCount)] = {233, 70, 70, 73};

// A test against this mask is true when either bit is set, so one of the two is enough to count
// the player as not alive.
constexpr uint32_t kNotAlive = 0x300;  // animation flags of a dead or destroyed player

// Null while there is no world, even if a player object exists, so the callers' single null check
// covers both cases.
Player* LocalPlayer() {
    return TheGameWorld() ? Player::Instance() : nullptr;
}

// The gear link may not be filled in yet; the slot then reads as empty instead of calling through
// a null entry.
ItemRecord* HandItem(int slot) {
    return ItemWindows().gearItem ? ItemWindows().gearItem(slot) : nullptr;
}

// The local player's action state is neither 0 nor 3 (this client's player keeps no movement-control state apart
// from its movement: it never counts as acting).
bool IsPlayerActing() {
    return false;
}

// Returns false before writing any field when there is no local player or no UI. While the player
// rides, weaponRange is not written at all and keeps the value the caller put there.
bool CrosshairInputs(HudCrosshairInputs* in) {
    Player* player = LocalPlayer();
    UIMgr* ui = TheUIMgr();
    if (!player || !ui)
        return false;
    in->show = (player->animationFlags & kNotAlive) == 0;
    // The right hand (27) goes first and the left (28) is asked only when the right is empty, so
    // with both hands full the count is that of the right-hand item.
    ItemRecord* weapon = HandItem(27);
    if (!weapon)
        weapon = HandItem(28);
    in->hasWeaponRecord = weapon != nullptr;
    in->weaponCount = weapon ? weapon->count : 0;
    const double now = PlayerHook().gameTime ? PlayerHook().gameTime() : 0.0;
    // The later of the two hands' times decides. With 12.0 and 12.5 at a time of 12.2, readyIn is
    // 0.3; once that moment has passed it turns negative.
    const double ready =
        player->nextUseTime[0] > player->nextUseTime[1] ? player->nextUseTime[0] : player->nextUseTime[1];
    // Tells a real ready time from none: with both hands' times at 0, readyIn is merely the
    // negated clock and means nothing by itself.
    in->readyTimeSet = ready > 0.0;
    in->readyIn = ready - now;
    in->unarmed = player->IsUnaimedAttack(255);
    const bool rightFirearm = player->IsFirearmHand(27), leftFirearm = player->IsFirearmHand(28);
    in->handHoldsWeapon = weapon != nullptr;
    in->vehicle = player->GetMount() ? 1 : 0;
    in->stance = player->stance;
    in->stateFlags = player->stateFlags;
    in->acting = IsPlayerActing();
    // A player with no recorded use gets a huge elapsed time, so the last shot looks long past
    // rather than just made.
    in->sinceLastShot = player->lastUseTime > 0.0 ? now - player->lastUseTime : 1e9;
    // The active weapon's range: none while riding, else the first ranged hand's.
    if (!player->IsRiding())
        in->weaponRange = rightFirearm ? ui->hud.handRange[0] : (leftFirearm ? ui->hud.handRange[1] : 0);
    return true;
}

// Serves both the overlays' own link and WorldStatus. On false neither the position nor the
// heading has been touched.
bool PlayerPlace(double position[3], float* heading) {
    Player* player = LocalPlayer();
    if (!player)
        return false;
    position[0] = player->Pos.x;
    position[1] = player->Pos.y;
    position[2] = player->Pos.z;
    *heading = player->GetHeading();
    return true;
}

// Needs both the local player and the camera facade. Exists() is asked before Instance() is used,
// and no field is filled unless both are there.
bool CameraPanel(HudCameraPanel* out) {
    Player* player = LocalPlayer();
    if (!player || !velmora::camera::Facade::Exists())
        return false;
    velmora::camera::Facade* camera = velmora::camera::Facade::Instance();
    const auto& p = camera->GetPosition();
    out->cameraPos[0] = p.x;
    out->cameraPos[1] = p.y;
    out->cameraPos[2] = p.z;
    out->playerPos[0] = player->Pos.x;
    out->playerPos[1] = player->Pos.y;
    out->playerPos[2] = player->Pos.z;
    out->stance = player->stance;
    out->zoom = camera->GetZoomFactor();
    out->pitch = camera->GetPitch();
    out->cameraHeading = camera->GetHeading();
    out->playerHeading = player->GetHeading();
    out->aiming = player->aimPose != 0;
    out->cameraMode = camera->GetMode();
    out->aimLR = player->aimBlendX;
    out->aimUD = player->aimBlendY;
    return true;
}

// False without a game connection, with both outputs left as they were, so the caller must check
// the result before reading them.
bool NetworkBytes(double* received, double* sent) {
    NetManager* net = GetNetManager();
    Connection* c = net ? net->GetGameConnection() : nullptr;
    if (!c)
        return false;
    *received = c->BytesReceived();
    *sent = c->BytesSent();
    return true;
}

// The debug text's world line: the player's place and speed (from its move since the last call), the sky's date and
// time, the loading screen's status.
bool WorldStatus(HudWorldStatus* out) {
    // The place seen by the previous call, kept between calls. The move since then is divided by
    // one frame's time, so the speed holds only when this runs once a frame.
    static double last[3] = {};
    static bool haveLast = false;
    float heading = 0;
    if (!PlayerPlace(out->position, &heading))
        return false;
    out->heading = heading;
    GameClock* clock = GameClock::Instance();
    const double dt = clock ? clock->GetFrameDelta() : 0.0;
    // The first call has no earlier place to compare with, and a zero frame time would divide by
    // zero. In both cases speedMph keeps the caller's value.
    if (haveLast && dt > 0.0) {
        // Height counts too, so falling shows as speed. A move of 10 units in 0.02 s is 0.1 m, or
        // 5 m/s, which gives about 11.2 mph.
        const double dx = out->position[0] - last[0], dy = out->position[1] - last[1], dz = out->position[2] - last[2];
        // 100 units to the metre; metres a second to miles an hour.
        out->speedMph = float(std::sqrt(dx * dx + dy * dy + dz * dz) / 100.0 / dt * 2.2369363);
    }
    // Stored even when no speed was worked out, so the next call measures from this place.
    for (int i = 0; i < 3; ++i)
        last[i] = out->position[i];
    haveLast = true;
    V3D_GetSkyTime(&out->hour, &out->minute, &out->second);
    V3D_GetSkyDate(&out->month, &out->day, &out->year);
    if (LoadingScreen* screen = LoadingScreen::Existing())
        out->loadingText = screen->status.c_str();
    return true;
}

UIMgr* Ui() {
    return TheUIMgr();
}

}  // namespace

// The entries look up the UI, world, player and application on each call and keep no pointer to
// them, so the tables can be filled before those objects exist.
void RegisterHudHooks() {
    HudLinks& h = HudLink();
    h.crosshair = CrosshairInputs;
    // -1 means an empty right hand, which differs from an item with 0 charges left.
    h.rightHandAmmo = []() -> int32_t {
        const ItemRecord* r = HandItem(27);
        return r ? r->charges : -1;
    };
    h.playerPlace = PlayerPlace;
    h.appFont = []() -> V3DFONT* {
        AppObject* app = GetAppObject();
        return app ? app->engineFonts[0] : nullptr;
    };
    h.guiFont = [] { return GlyphClass::GetDefaultFontFace(); };
    h.worldTexture = [](const char* name) -> V3DTEXTURE* {
        GameWorld* world = TheGameWorld();
        // The lookup goes through the current scene's material library; without a world, scene or
        // library the answer is null.
        V3DMATLIB* library = world && world->scene ? V3D_GetSceneMatLib(world->scene) : nullptr;
        return library ? V3D_MatLib_FindTexture(name, library) : nullptr;
    };
    h.viewInsets = [](int* left, int* top) {
        GameWorld* world = TheGameWorld();
        int horizontal = 0;
        // The call returns the vertical margin and writes the horizontal one through its argument,
        // so it must run before the outputs are set. Without a scene both are 0.
        const int vertical = world && world->scene ? V3D_GetViewMargins(world->scene, &horizontal) : 0;
        *left = horizontal;
        *top = vertical;
    };
    // The fade-in shows the screen copy the world entry made of the last loading frame.
    h.fadeTexture = []() -> V3DTEXTURE* { return V3D_SceneScreenTexture; };
    h.loadingImage = []() -> V3DTEXTURE* {
        AppObject* app = GetAppObject();
        return app ? app->splashImage : nullptr;
    };
    h.drawLoadingProgress = [](float progress) { LoadingScreen::Instance()->Draw(progress); };
    h.cameraPanel = CameraPanel;
    h.networkBytes = NetworkBytes;
    h.worldStatus = WorldStatus;

    WorldUiLinks& w = WorldUiLink();
    w.drawZoomOverlay = [] {
        if (UIMgr* ui = Ui())
            ui->DrawZoomOverlay();
    };
    w.drawEdgeFlashes = [](float dt) {
        if (UIMgr* ui = Ui())
            ui->DrawEdgeFlashes(dt);
    };
    w.drawCrosshair = [](int x, int y) {
        if (UIMgr* ui = Ui())
            ui->DrawCrosshair(x, y);
    };
    w.crosshairGap = [] {
        const UIMgr* ui = Ui();
        return ui ? int(ui->hud.crosshairGap) : 0;
    };
    w.drawFadeIn = [] {
        UIMgr* ui = Ui();
        GameClock* clock = GameClock::Instance();
        // Without a UI the answer is false; without a clock the fade is drawn with a time step of
        // 0.
        return ui && ui->DrawFadeIn(clock ? float(clock->GetFrameDelta()) : 0.0f);
    };
    w.drawOverlayText = [](const char* text, int x, int y, uint32_t colour) {
        UIMgr* ui = Ui();
        // The text goes in as the argument of "%s", not as the format, so percent signs in it are
        // drawn as they stand.
        if (ui && text)
            OverlayText::Draw(ui->hud.overlayText, ui->debugFont, x, y, colour, "%s", text);
    };
    w.drawDebugText = [] {
        if (UIMgr* ui = Ui())
            ui->DrawDebugText();
        // The two shadow displays follow their own frame switches and are drawn even without a UI.
        if (Frame().shadowMapDisplay)
            V3D_DrawShadowDebug();
        if (Frame().treeShadowDisplay)
            V3D_DrawCanopyShadowDebug();
    };
    w.drawCompass = [] {
        if (UIMgr* ui = Ui())
            ui->DrawCompass();
    };
    CharacterWindows().startEdgeFlash = [](int32_t edge, int32_t percent) {
        if (UIMgr* ui = Ui())
            ui->StartEdgeFlash(edge, percent);
    };
    UiShell().colour = [](UiColour which) -> uint32_t {
        const int index = int(which);
        AppObject* app = GetAppObject();
        float rgba[4];
        // The order of the tests matters: the index is checked before it reads kColourEntries, and
        // the application before its colour scheme is used. Any failure gives opaque white.
        if (index < 0 || index >= int(UiColour::kCount) || !app || !Areas().paletteColour ||
            !Areas().paletteColour(app->colourScheme, "default", kColourEntries[index], rgba))
            return 0xFFFFFFFFu;
        // Packs one byte per component with red lowest and alpha highest: 1.0, 0.5, 0.0, 1.0
        // become 255, 127, 0, 255, or 0xFF007FFF. The clamp keeps a component from spilling into
        // its neighbour's byte.
        uint32_t packed = 0;
        for (int i = 0; i < 4; ++i)
            packed |= uint32_t(std::clamp(rgba[i], 0.0f, 1.0f) * 255.0f) << (8 * i);
        return packed;
    };
}

// Sets just the compass entry in the caller's table and leaves the other handlers alone. The key
// does nothing while there is no UI.
void AddHudActionHandlers(ActionHandlers& handlers) {
    handlers.ActionToggleCompass = [] {
        if (UIMgr* ui = Ui())
            ui->hud.compassShown = ui->hud.compassShown ? 0 : 1;
    };
}
