// The HUD's view of the world: the fade after the first entry, the character menus' names, the target box's refresh
// after a hit reaction, the weapon HUD's fired marker, the vehicle predictor's labels, the target marker's colour
// from the application colour table and the resources and sound counts of the debug text.
#include "app/hud_world_wiring.h"

#include "app/app_object.h"
#include "app/login_hooks.h"
#include "app/startup.h"
#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/player/player_hooks.h"
#include "game/player/vehicles/vehicle_actor.h"
#include "game/world/resource_mgr.h"
#include "physics/engine/physics_engine.h"
#include "render/v3d_font.h"
#include "sound/sound_mgr.h"
#include "ui/economy/merchant_wnd.h"
#include "ui/economy/trainer_wnd.h"
#include "ui/hud_overlays.h"
#include "ui/items/corpse_loot_wnd.h"
#include "ui/items/gear_wnd.h"
#include "ui/items/weapon_hud.h"
#include "ui/request_links.h"
#include "ui/request_senders.h"
#include "ui/ui_manager.h"
#include "ui/vitals_wnd.h"

namespace {

constexpr int kRightHand = 27, kLeftHand = 28;
// The gear window's character-panel row kind of the grade.
constexpr int32_t kInfoGrade = 4;
constexpr uint32_t kLabelColour = 0xFFFFFFFFu;
// The name-tag fonts of the application (near, middle, far, farthest).
constexpr int kNameTagFonts = 4;

// The debug text's resource counts: the resource manager's queues of actors and objects, the world's registries as
// the instanced ones, the character part counters (their sum as the instanced bolt-ons, the bolt-on requests as the
// queued ones) and the physics engine's ragdolls. This client keeps no cache of its own for interior levels: level
// objects load, place and leave with the other objects, so the levels row stays at 0.
bool ResourceCounts(HudResourceCounts* out) {
    ResourceMgr* resources = ResourceMgr::Existing();
    if (!resources)
        return false;
    enum Row { kBoltons, kLevels, kActors, kObjects };
    out->gear = resources->PartInstances(ResourceMgr::kInstGear);
    out->hair = resources->PartInstances(ResourceMgr::kInstHair);
    out->head = resources->PartInstances(ResourceMgr::kInstHead);
    out->face = resources->PartInstances(ResourceMgr::kInstFace);
    out->collar = resources->PartInstances(ResourceMgr::kInstCollar);
    out->instanced[kBoltons] = out->gear + out->hair + out->head + out->face + out->collar;
    out->queued[kBoltons] = resources->BoltonsQueued();
    out->loaded[kActors] = resources->ActorsLoaded();
    out->queued[kActors] = resources->ActorsAwaitingRemoval();
    out->loaded[kObjects] = resources->ObjectsLoaded();
    out->queued[kObjects] = resources->ObjectsAwaitingRemoval();
    if (GameWorld* world = TheGameWorld()) {
        out->instanced[kActors] = int32_t(world->characters.Count());
        out->instanced[kObjects] = int32_t(world->objects.Count());
    }
    if (IPhysicsEngine::Exists() && IPhysicsEngine::Instance()->IsInitialized())
        out->ragdolls = IPhysicsEngine::Instance()->GetRagdollInstanceCount();
    return true;
}

// A label of the vehicle predictor: centred on the projected point in the name-tag font of its distance.
void OverlayLabel(const char* text, float x, float y, int font) {
    UIMgr* ui = TheUIMgr();
    AppObject* app = GetAppObject();
    if (!ui || !app || !text || font < 0 || font >= kNameTagFonts || !app->worldFonts[font])
        return;
    V3DFONT* face = app->worldFonts[font];
    const int width = V3D_GetStringWidth(text, face);
    OverlayText::Draw(ui->hud.overlayText, face, int(x) - width / 2, int(y), kLabelColour, "%s", text);
}

// The windows that show one character: the merchant's goods, the corpse's loot and the abilities trainer's list. A
// character leaving the world takes its windows with it; without a character (the world's reset) all three close.
void HideWorldWindows(SceneInstance* character) {
    UIMgr* ui = TheUIMgr();
    if (!ui)
        return;
    auto hide = [character](GameWindow* window, const UID& shown) {
        if (window && GameWindow::IsVisible(window) && (!character || shown == character->uid))
            window->Show(false, false);
    };
    if (auto* merchant = dynamic_cast<MerchantWnd*>(ui->Window(UiWin::kMerchant)))
        hide(merchant, merchant->merchant);
    if (auto* corpse = dynamic_cast<CorpseLootWnd*>(ui->Window(UiWin::kCorpse)))
        hide(corpse, corpse->corpse);
    if (TrainerWnd* trainer = TheTrainerWnd())
        hide(trainer, trainer->Trainer());
}

// The first entry into the world, once its windows stand: the action bars show their items, the vitals panel the
// player's name in its colour and the substatus grade, the gear window's character panel the grade that came
// with the entry (its other rows follow their attributes), and the player-name cache knows the player. The effects and
// stance windows draw themselves from their own messages.
void FirstEntryHud() {
    UIMgr* ui = TheUIMgr();
    Actor* player = PlayerLink().instance ? PlayerLink().instance() : nullptr;
    if (!ui || !player)
        return;
    ui->RefreshActionBarItems(nullptr);
    if (auto* vitals = dynamic_cast<VitalsWnd*>(ui->Window(UiWin::kVitals))) {
        VitalsWnd::SetName(player->name, vitals);
        VitalsWnd::UpdateNameColour(vitals);
        VitalsWnd::UpdateSubstatus(vitals);
    }
    if (auto* gear = dynamic_cast<GearWnd*>(ui->Window(UiWin::kGear)))
        gear->UpdateCharacterInfo(0, false, kInfoGrade, 0);
    if (player->name && player->name[0])
        AddPlayerName(ui, player->uid, player->name);
}

}  // namespace

bool ApplicationColourEntry(int index, float* rgb) {
    int32_t rgba[4];
    if (!AppPaletteColour(index, rgba))
        return false;
    for (int i = 0; i < 3; ++i)
        rgb[i] = float(rgba[i]) / 255.0f;
    return true;
}

void RegisterHudWorldHooks() {
    WorldEntry().firstEntryHud = FirstEntryHud;
    // The first entry made a fresh copy of the screen: the fade-in starts again from it.
    WorldEntry().clearUiFade = [] {
        if (UIMgr* ui = TheUIMgr())
            ui->hud.fadeLevel = 0.0f;
    };

    UiRequestLink().characterName = [](Actor* character) -> const char* {
        return character && character->name ? character->name : "";
    };
    UiRequestLink().characterDead = [](Actor* character) { return character && character->IsDead(); };

    // A queued hit reaction changed the actor's health: the target box shows it anew while it is the target.
    WorldUiLink().refreshTargetWindows = [](Actor* actor, uint32_t) {
        UIMgr* ui = TheUIMgr();
        GameWorld* world = TheGameWorld();
        if (ui && world && actor && world->target == actor)
            ui->SetTarget(actor, false);
    };

    // A shot from a hand flashes its slot in the weapon HUD.
    PlayerHook().hudFired = [](int hand) {
        UIMgr* ui = TheUIMgr();
        auto* hud = ui ? static_cast<WeaponHud*>(ui->Window(UiWin::kWeaponHud)) : nullptr;
        if (hud && (hand == kRightHand || hand == kLeftHand))
            hud->flash[hand - kRightHand] = WeaponHud::kFlashFrames;
    };

    WorldUiLink().hideWorldWindows = HideWorldWindows;
    VehicleLink().overlayLabel = OverlayLabel;
    EntityShell().colourEntry = ApplicationColourEntry;

    HudLinks& h = HudLink();
    h.resourceCounts = ResourceCounts;
    h.soundCount = [] { return int32_t(SoundMgr::CountHandles()); };
}
