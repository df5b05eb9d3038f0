// The combat wiring: combat mode and weapon use of the local player as the entities, the input and the world entry
// ask for them; the weapon HUD built in its factory slot and fed by the item windows' weapon entries.
#include "app/combat_wiring.h"

#include <cmath>

#include "app/app_services.h"
#include "app/input_actions.h"
#include "app/login_hooks.h"
#include "app/settings.h"
#include "app/strings.h"
#include "core/game_clock.h"
#include "game/entities/actor_links.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/scene_instance.h"
#include "game/player/camera/camera_facade.h"
#include "game/player/player.h"
#include "game/player/player_hooks.h"
#include "game/player/weapon_use.h"
#include "models/v3d_model.h"
#include "platform/window/main_window.h"
#include "scene/v3d_object.h"
#include "scene/v3d_queries.h"
#include "scene/v3d_scene.h"
#include "ui/character_links.h"
#include "ui/companions/companion_info_wnd.h"
#include "ui/companions/companion_windows.h"
#include "ui/item_windows.h"
#include "ui/items/item_record.h"
#include "ui/items/weapon_hud.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/ui_windows.h"

namespace {

// Still finite as a float, so a character behind the player compares as farther off than any real
// distance, with no extra flag for the caller to test.
constexpr float kBehindPlayer = 1e38f;

// Looked up at every call and not kept, so entries installed at start-up follow whichever player
// exists when they run; null while there is none.
Player* ThePlayer() {
    return Player::Instance();
}

// The cast holds because LinkWeaponHud puts MakeWeaponHud in this slot; a factory building another
// window type there would break it. Callers test for null.
WeaponHud* Hud() {
    UIMgr* ui = TheUIMgr();
    return ui ? static_cast<WeaponHud*>(ui->Window(UiWin::kWeaponHud)) : nullptr;
}

// The hands' items as the equipment messages named them, for as long as no gear window keeps them.
ItemRecord g_handItems[2];
// Index is the slot minus 27: 0 for the right hand (27), 1 for the left (28). The flag alone says
// whether the copy counts, since emptying a hand leaves the old record in place.
bool g_handKept[2] = {false, false};

// The gear window's record wins over the kept copy. The pointer leads to the live record, not to a
// snapshot, which is what lets setHandCharges write through it.
ItemRecord* HandRecord(int hand) {
    // Keeps the index below at 0 or 1; slot 29 would otherwise read past the two kept records.
    if (hand != 27 && hand != 28)
        return nullptr;
    if (ItemRecord* r = ItemWindows().gearItem ? ItemWindows().gearItem(hand) : nullptr)
        return r;
    return g_handKept[hand - 27] ? &g_handItems[hand - 27] : nullptr;
}

// Application-clock seconds (the pointer code's clock) of a game time.
double AppSecondsOf(double gameTime) {
    // The frame clock counts milliseconds; without one, the result is just the time remaining
    // until the given game time.
    const double app = EntityShell().frameClock ? double(EntityShell().frameClock()) / 1000.0 : 0.0;
    // The clocks start at different moments, so only the distance from now carries over. With the
    // application at 50.0 s and the game at 200.0 s, a game time of 203.0 becomes 53.0.
    return app + (gameTime - GameClock::Instance()->GetGameTime());
}

// The character under the crosshair in the scene's last pick: its slot, the name of the model part hit, and its
// distance (1e38 when it stands behind the player).
bool CrosshairPick(uint16_t* slot, const char** partName, float* distance) {
    // The three outputs are written only after the last test has passed, so on false the caller's
    // values stay as they were.
    GameWorld* world = TheGameWorld();
    Player* player = ThePlayer();
    if (!world || !world->scene || !player)
        return false;
    V3DPICKRECORD pick{};
    V3D_GetPickResult(world->scene, &pick);
    auto* object = static_cast<V3DOBJECT*>(pick.hitObject);
    if (!object || object->kind != V3D_OBJ_MODEL)
        return false;
    auto* owner = reinterpret_cast<SceneInstance*>(V3D_GetObjectUserData(object));
    // The player's own model does not count as a hit. The kind test also has to precede the cast
    // to Actor, which is valid only for the two kinds let through.
    if (!owner || owner == player || (owner->kind != kEntityCharacter && owner->kind != kEntityVehicle))
        return false;
    auto* actor = static_cast<Actor*>(owner);
    // A negative slot must not reach the unsigned output, where -1 would turn into 65535.
    if (actor->slot < 0)
        return false;
    *slot = uint16_t(actor->slot);
    // The first pick word is read as the model node hit, which relies on the model kind test
    // above. Without a node the part name is null.
    const auto* node = reinterpret_cast<const V3DNODE*>(pick.words[0]);
    *partName = node ? node->name : nullptr;
    // Distance and facing are measured in the ground plane; height differences are ignored.
    const double dx = actor->Pos.x - player->Pos.x, dy = actor->Pos.y - player->Pos.y;
    // The heading is in tenths of a degree: 900 gives 90 degrees, or about 1.571 radians.
    const double radians = double(player->GetPerpendicularHeading()) * 0.1 * M_PI / 180.0;
    // The sign of the dot product with the heading's direction separates front from back. At
    // heading 0, an offset of (3, 4) gives 3 and a distance of 5; (-3, 4) gives -3 and so 1e38.
    // Exactly sideways counts as in front. The pick succeeds either way, so callers that care must
    // look at the distance.
    const bool inFront = dx * std::cos(radians) + dy * std::sin(radians) >= 0;
    *distance = inFront ? float(std::sqrt(dx * dx + dy * dy)) : kBehindPlayer;
    return true;
}

// The weapon effects of a shot: the shooter's weapon code traces it and reports it (ActorLink().reportFire).
void WeaponEffects(Actor* shooter, int hand, uint16_t target, bool impactFlag, bool mountWeapon) {
    (void)mountWeapon;
    if (shooter)
        shooter->FireShot(hand, target, impactFlag, false);
}

// The lambdas capture nothing and look up the world, the HUD and the hand records when called, so
// the table can be filled before any of these exist.
void LinkPlayerHooks() {
    PlayerHooks& h = PlayerHook();
    h.showCursor = [](bool show) {
        wnd::ShowMouseCursor(show);
        // A visible cursor also gives up the explicit mouse capture; hiding it does not take the
        // capture back.
        if (show)
            wnd::SetExplicitCapture(false);
    };
    h.handItem = [](int hand, PlayerHandItem* out) {
        const ItemRecord* r = HandRecord(hand);
        // A record with base id 0 is an empty hand. In both refusals the output is left untouched.
        if (!r || r->baseId == 0)
            return false;
        // These are copies, so changing them does not alter the item; new charges go back through
        // setHandCharges.
        out->charges = r->charges;
        out->ammunition = r->ammoType;
        out->interval = r->equipValue;
        out->condition = r->condition;
        out->minCondition = r->minCondition;
        out->flags = r->properties;
        return true;
    };
    // Changes the record only. The HUD's number is a separate step, hudUpdateAmmo.
    h.setHandCharges = [](int hand, int32_t charges) {
        if (ItemRecord* r = HandRecord(hand))
            r->charges = charges;
    };
    h.hudSpareAmmo = [](int hand) {
        WeaponHud* hud = Hud();
        return hud ? hud->GetCarried(hand, false) : 0;
    };
    h.hudUpdateAmmo = [](int hand, int32_t loaded) {
        WeaponHud* hud = Hud();
        return hud && hud->UpdateAmmo(hand, loaded);
    };
    // The world's target can be another kind of entity, so the kind is checked before the cast and
    // other kinds count as no target.
    h.selectedTarget = []() -> Actor* {
        GameWorld* world = TheGameWorld();
        SceneInstance* t = world ? world->target : nullptr;
        return t && (t->kind == kEntityCharacter || t->kind == kEntityVehicle) ? static_cast<Actor*>(t) : nullptr;
    };
    h.crosshairPick = CrosshairPick;
    h.weaponEffects = WeaponEffects;
    h.gameString = [](int id) -> const char* { return GetStringResource(uint32_t(id)); };
    h.frameCounter = [] { return GameClock::Instance()->GetFrameCounter(); };
    // An attack's action, on the attacker and on a target that reacts: the actor's hit-reaction step of kind 1.
    h.playAction = [](Actor* actor, int action, Actor* source, bool flag, int value) {
        if (actor)
            actor->PlayHitReaction(action, 1, source, flag, value);
    };
}

// The entries that use ThePlayer() directly need a local player at the time of the call.
// playerAimMode checks for one itself and answers false without it.
void LinkPlayerEntries() {
    PlayerLinks& p = PlayerLink();
    // Aiming and combat mode are the same state here: both entries read combatMode.
    p.aiming = [] { return ThePlayer()->combatMode != 0; };
    p.combatMode = [] { return ThePlayer()->combatMode != 0; };
    p.setCombatMode = [](bool on) { ThePlayer()->SetCombatMode(on, false); };
    p.playWeaponAnim = [](int action) { ThePlayer()->PlayWeaponAnim(action, false); };
    p.scopeView = [] { return ThePlayer()->sightsView != 0; };
    p.noThreat = [] { return ThePlayer()->noThreat != 0; };
    p.blocked = [] { return ThePlayer()->busy != 0 || ThePlayer()->inputDisabled != 0; };
    // The special slot's timer, and both hands' together.
    p.setActionEndTime = [](double time) { ThePlayer()->nextUseTime[2] = time; };
    // Timer 0 is the right hand, 1 the left and 2 the special slot; this entry leaves the special
    // slot's timer alone.
    p.setActionTimers = [](double time) { ThePlayer()->nextUseTime[0] = ThePlayer()->nextUseTime[1] = time; };
    // The timers hold game time and the pointer code works in application seconds, hence the
    // conversion. Each hand other than 28 reads the right hand's timer.
    p.weaponReadyTime = [](int hand) { return AppSecondsOf(ThePlayer()->nextUseTime[hand == 28 ? 1 : 0]); };
    p.lastShotTime = [] { return AppSecondsOf(ThePlayer()->lastUseTime); };
    p.closeCombat = [](int hand) { return ThePlayer()->IsUnaimedAttack(hand); };
    // An impact name was chosen: the click was on something to attack.
    p.fire = [](const char* impact, bool hittable, uint16_t inputFlags, bool riding) {
        (void)riding;
        // Whether the shot comes from a mount is decided by the player's own state, not by the
        // caller's riding flag.
        Player* player = ThePlayer();
        player->UseWeapon(impact != nullptr, hittable, inputFlags, player->IsOnFlaggedMount());
    };
    p.reportFire = [](int hand, uint16_t target, const double* origin, const float* direction, uint8_t zone,
                      bool mountWeapon) {
        // The zone goes through ScrambleZone here just as in the weapon code's report below, so
        // both routes hand ReportFire the same form. The mount flag is the caller's here, but the
        // player's own there.
        Player* player = ThePlayer();
        player->ReportFire(hand, target, origin, direction, player->ScrambleZone(zone), mountWeapon);
    };
    p.reportProjectileFire = [](const double* start, const float* direction) {
        ThePlayer()->ReportProjectileFire(start, direction);
    };
    p.reportProjectileImpact = [](const double* position, int32_t impact) {
        ThePlayer()->ReportProjectileImpact(position, impact);
    };
    // An explosion goes out through the same report as an impact; only the argument order differs.
    p.reportExplosion = [](int32_t value, const double* position) {
        ThePlayer()->ReportProjectileImpact(position, value);
    };
    p.turnToward = [](const double* position) { ThePlayer()->FacePoint(position); };
    ActorLink().canToggleCombatMode = [] { return ThePlayer()->CanToggleCombatMode(); };
    // The weapon code's shots of the local player: the right hand's item, whether the camera aims, the traced shot's
    // report (the hit zone of the part under the crosshair) and a projectile leaving the weapon.
    ActorLink().gearWeaponItem = [](uint32_t* properties, int32_t* charges) {
        // Always the right hand; an empty one answers false and leaves both outputs unset.
        const ItemRecord* r = HandRecord(27);
        if (!r || r->baseId == 0)
            return false;
        *properties = r->properties;
        *charges = r->charges;
        return true;
    };
    ActorLink().cameraAiming = [] {
        // The camera entry is filled elsewhere, so both the entry and the camera it returns are
        // tested; without either, the camera does not count as aiming.
        PlayerCamera* camera = PlayerHook().camera ? PlayerHook().camera() : nullptr;
        return camera && camera->FirstPerson();
    };
    ActorLink().reportFire = [](int hand, int reportValue, const double* muzzle, const float* direction,
                                int surfaceCode, bool camera) {
        (void)surfaceCode, (void)camera;
        uint16_t slot = 0;
        const char* part = nullptr;
        float distance = 0;
        // Only the part name is used from this pick. With no character under the crosshair the
        // zone is kZoneNone.
        const uint8_t zone = CrosshairPick(&slot, &part, &distance) ? BodyZoneOfPart(part) : uint8_t(kZoneNone);
        Player* player = ThePlayer();
        // The target reported is the traced shot's value narrowed to 16 bits, not the slot found
        // under the crosshair.
        player->ReportFire(hand, uint16_t(reportValue), muzzle, direction, player->ScrambleZone(zone),
                           player->IsOnFlaggedMount());
    };
    ActorLink().projectileFired = [](const double* start, const float* direction) {
        ThePlayer()->ReportProjectileFire(start, direction);
    };
    ActorLink().advanceShotSequence = [] { return ThePlayer()->AdvanceShotSequence(); };
    ItemWindows().takesCharges = [](int32_t slot) { return ThePlayer()->TakesCharges(slot); };
    Input().playerAimMode = [] { return Player::Instance() && Player::Instance()->combatMode != 0; };
    WorldEntry().leaveCombat = [] { ThePlayer()->SetCombatMode(false, false); };
}

// ---- The weapon HUD ------------------------------------------------------------------------------------------------

GameWindow* MakeWeaponHud(const UiWindowRequest& request) {
    // On success the window passes to the caller; when creation fails it is deleted here, so a
    // half-built HUD never reaches the slot.
    auto* hud = new WeaponHud;
    if (!WeaponHud::Create(hud, request.placement, UiShellCall::Desktop())) {
        delete hud;
        return nullptr;
    }
    return hud;
}

// The sum over the pack of an ammunition template's items: each stack's count, or its charges when the count is 0.
int32_t InventoryAmmo(int32_t templateId) {
    // Template 0 has to be refused up front, as it would match empty records, whose base id is
    // also 0.
    const ItemWindowLinks& w = ItemWindows();
    if (!w.packItem || templateId == 0)
        return 0;
    // Summed in 64 bits so that large stacks cannot overflow before the clamp at the end. Stacks
    // of 30 and 20 plus an item with count 0 and 12 charges give 62.
    int64_t sum = 0;
    for (int32_t slot = 0; slot < 256; ++slot) {
        const ItemRecord* r = w.packItem(slot);
        if (r && r->baseId == templateId)
            sum += r->count != 0 ? r->count : r->charges;
    }
    // A total beyond the 32-bit range is reported as the largest 32-bit value instead of wrapping
    // to a negative one.
    return int32_t(std::min<int64_t>(sum, INT32_MAX));
}

// Data runs both ways: WeaponHudLink holds what the HUD asks for, while the ItemWindows and
// ItemRecordOps entries push item changes into it.
void LinkWeaponHud() {
    UiWindows().SetFactory(UiWin::kWeaponHud, MakeWeaponHud);
    WeaponHudLinks& l = WeaponHudLink();
    l.gameTime = [] { return GameClock::Instance()->GetGameTime(); };
    l.grenadeWeapon = [] { return Player::Instance() && Player::Instance()->IsGrenadeWeapon(); };
    l.inventoryAmmo = InventoryAmmo;
    // A vehicle's rounds are the ammunition items in its companion bag (the "Pet Info" window's inventory).
    l.vehicleAmmo = [](int32_t templateId) {
        const CompanionInventoryTab* bag = CompanionInventory(true);
        // Serves as a search key that carries just the template id.
        ItemRecord ammunition;
        ammunition.baseId = templateId;
        return bag != nullptr && templateId != 0 ? bag->CountItems(ammunition) : 0;
    };
    // The presence of a record is enough here; unlike handItem, the base id is not looked at.
    l.handsWielded = [] { return HandRecord(27) != nullptr || HandRecord(28) != nullptr; };
    l.cycleWeaponSet = [](bool forward, bool wrap) {
        if (CharacterWindows().cycleWeaponSet)
            CharacterWindows().cycleWeaponSet(forward, wrap);
    };
    l.reloadWithRoundsSetting = [] { return int32_t(1); };
    l.screenWidth = [] {
        // Starting values, which stand if the shell leaves them unwritten.
        int32_t width = 800, height = 600;
        UiShellCall::ScreenSize(&width, &height);
        return width;
    };
    // The record passed in is only the trigger: both hands are read afresh, so the HUD gets a
    // matching pair.
    ItemRecordOps().toWeaponHud = [](ItemRecord* record) {
        WeaponHud* hud = Hud();
        if (hud && record)
            hud->SetHandItems(HandRecord(27), HandRecord(28), true);
    };
    ItemWindowLinks& w = ItemWindows();
    // Null means "not given", not "empty": that hand falls back to its current record. With no
    // gear window, handSlotEquipped must have run first for the fallback to find a new item.
    w.setWeapons = [](const ItemRecord* right, const ItemRecord* left) {
        if (WeaponHud* hud = Hud())
            hud->SetHandItems(right ? right : HandRecord(27), left ? left : HandRecord(28), true);
    };
    w.handSlotEquipped = [](const ItemRecord* record, int32_t slot) {
        if (slot != 27 && slot != 28)
            return;
        // A null record empties the hand by its flag alone. Otherwise the item is copied, so the
        // kept record does not depend on how long the caller's lives.
        g_handKept[slot - 27] = record != nullptr;
        if (record)
            g_handItems[slot - 27] = *record;
    };
    w.updateAmmo = [](int32_t slot, int32_t amount, int32_t kind) {
        (void)kind;
        WeaponHud* hud = Hud();
        return hud && hud->UpdateAmmo(slot, amount);
    };
    w.updateVehicleAmmo = [](int32_t charges) {
        if (WeaponHud* hud = Hud())
            hud->RefreshVehicleAmmo(charges);
    };
    w.playReload = [](int32_t charSlot, int32_t slot) {
        GameWorld* world = TheGameWorld();
        // A negative slot means the local player, who gets the HUD's reload as well as the
        // animation; other characters get the animation only, and an unknown slot does nothing.
        if (charSlot < 0) {
            // The argument tells the right hand from the left: slot 27 gives true, 28 gives false.
            if (WeaponHud* hud = Hud())
                hud->StartReload(slot != 28);
            if (Player* player = Player::Instance())
                player->PlayWeaponAnimation(slot);
        } else if (Actor* actor = world ? world->FindCharacterBySlot(charSlot) : nullptr) {
            actor->PlayWeaponAnimation(slot);
        }
    };
    // The server's wield and holster answers draw or holster the slot's item on the character (-1: the player).
    w.wieldSlot = [](int32_t charSlot, int32_t slot, bool wield) {
        GameWorld* world = TheGameWorld();
        // The cast gives both branches the common type Actor*. Without a player, or without a
        // world for another character, the result is null and nothing is changed.
        Actor* actor = charSlot < 0 ? static_cast<Actor*>(Player::Instance())
                                    : world ? world->FindCharacterOrPlayerBySlot(charSlot) : nullptr;
        if (actor)
            actor->UpdateWeaponHold(slot, wield ? 1 : 0);
    };
    w.setHandReadyTime = [](int32_t which, double time) {
        // Guards the three timers' index. The time is stored as game time, without the conversion
        // weaponReadyTime applies when reading.
        if (which >= 0 && which <= 2)
            ThePlayer()->nextUseTime[which] = time;
    };
    // Makes the same request as the reload key does online.
    w.onWeaponChargesChanged = [] { ThePlayer()->RequestReload(ThePlayer()->IsOnFlaggedMount()); };
}

// Sent with an empty sender, kind 0 and colour 49. Until the chat has filled its entry, the line
// is silently dropped.
void SystemLine(const char* text) {
    if (ActorLink().addChatMessage)
        ActorLink().addChatMessage("", text, 0, 49);
}

bool Online() {
    return UiShellCall::Online();
}

// ---- The combat keys -----------------------------------------------------------------------------------------------

// Camera modes the aim key switches between.
enum : int { kCamFirst = 0, kCamGow = 1, kCamFollow = 2, kCamOverhead = 5, kCamVehicleFirst = 7,
             kCamVehicleFirstPhysics = 8 };
// Stances from 128 up refuse a reload; riding (4) and driving (5) lie below that bound, so
// reloading from a mount passes the test.
constexpr int kStanceRidingHorse = 4, kStanceDriving = 5, kFirstSeatedStance = 128;

// With no camera entry the mode reads as kCamGow, which is not a first-person mode, and
// SetCameraMode then does nothing.
int CameraMode() {
    return CameraLink().mode ? CameraLink().mode() : kCamGow;
}
void SetCameraMode(int mode) {
    if (CameraLink().setMode)
        CameraLink().setMode(mode);
}

// No camera facade counts as not locked.
bool CameraLocked() {
    const velmora::camera::Facade* camera = velmora::camera::TheFacade();
    return camera && camera->IsLocked();
}

// Toggles combat mode, then lets the camera follow it. The first group of refusals is silent; the
// later ones tell the player why in a chat line.
void ActionToggleAim() {
    Player* player = Player::Instance();
    if (!player || !IsCombatEnabled(0) || player->busy || CameraLocked() || CameraMode() == kCamOverhead)
        return;
    if (!player->IsAlive()) {
        SystemLine("You can't do that while dead.");
        return;
    }
    if (player->IsInSpecialStance() || !player->CanToggleCombatMode()) {
        SystemLine("You can't do that right now.");
        return;
    }
    // The camera steps below read combatMode again instead of assuming the toggle took effect, so
    // the view follows the state the player really ended up in.
    player->SetCombatMode(player->combatMode == 0, false);
    // The camera follows only when a world exists and the AutoFP setting is on; otherwise the
    // player keeps the current view.
    if (!TheGameWorld() || !(g_settingsWordA & kWordA_AutoFP))
        return;
    const int mode = CameraMode();
    const bool firstPerson = mode == kCamFirst || mode == kCamVehicleFirst || mode == kCamVehicleFirstPhysics;
    const bool riding = player->stance == kStanceRidingHorse, driving = player->stance == kStanceDriving;
    // The camera moves only when it disagrees with combat mode, so a player already in first
    // person stays in that mode. Otherwise stance 5 leads to mode 8, stance 4 to mode 7, and on
    // foot to mode 0.
    if (player->combatMode && !firstPerson) {
        SetCameraMode(driving ? kCamVehicleFirstPhysics : riding ? kCamVehicleFirst : kCamFirst);
        player->PlayWeaponAnim(kWeaponIdle, false);
    } else if (!player->combatMode && firstPerson) {
        // The scope overlay is switched off before the camera leaves first person.
        if (WorldUiLink().updateScopeOverlay)
            WorldUiLink().updateScopeOverlay(false);
        // The view returns to a fixed mode, follow for a mount and kCamGow on foot, not to
        // whichever mode was active before aiming.
        SetCameraMode(riding || driving ? kCamFollow : kCamGow);
    }
}

void ActionReload() {
    Player* player = Player::Instance();
    // A busy player gets no message, unlike the seated case below.
    if (!player || player->busy)
        return;
    if (player->stance >= kFirstSeatedStance) {
        SystemLine("You can't do that right now.");
        return;
    }
    // Online, the reload goes through the player's request; offline, just the right hand's weapon
    // animation plays, and no charges are changed here.
    if (Online())
        player->RequestReload(player->IsOnFlaggedMount());
    else
        player->PlayWeaponAnimation(27);
}

// Fire and the secondary attack are polled by the pointer code each frame; their presses do nothing.
void ActionFire() {}
void ActionAttackSecondary() {}

}  // namespace

// Sets these four entries and leaves the rest of the caller's table as it was.
void AddCombatActionHandlers(ActionHandlers& handlers) {
    handlers.ActionToggleAim = ActionToggleAim;
    handlers.ActionReload = ActionReload;
    handlers.ActionFire = ActionFire;
    handlers.ActionAttackSecondary = ActionAttackSecondary;
}

// The three steps do not depend on each other's order, because the entries look up what they need
// when called. The HUD's factory must be registered before its window slot is built.
void RegisterCombatHooks() {
    LinkPlayerHooks();
    LinkPlayerEntries();
    LinkWeaponHud();
}
