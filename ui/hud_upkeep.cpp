// The UI manager's HUD upkeep: target box, weapon values, scope zoom, recoil kick, statistics window, per-frame and
// per-second upkeep and the list reset.
#include "ui/hud_upkeep.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/game_clock.h"
#include "core/link_table.h"
#include "core/list.h"
#include "core/log.h"
#include "core/number_cast.h"
#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "game/entities/flying_models.h"
#include "game/entities/game_world.h"
#include "game/entities/world_commands.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/game_window.h"
#include "gui/windows/tooltips.h"
#include "platform/os/time_source.h"
#include "render/matlib.h"
#include "render/v3d_2d.h"
#include "render/v3d_device.h"
#include "scene/v3d_object.h"
#include "ui/character_links.h"
#include "ui/hand_slots.h"
#include "ui/known_actions.h"
#include "ui/request_links.h"
#include "ui/request_senders.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/ui_windows.h"
#include "ui/window_layout.h"

namespace {

// Keeps the in-game HUD in step with the game: the target and its box, weapon accuracy and range,
// the zoom through a scope, recoil, the traffic and frame rate display and timed refreshes.
// Setters store values in the manager's `hud` and `upkeep` state, and the scope, recoil and
// refresh methods turn those into camera moves, window changes and control texts. Calls into other
// subsystems largely go through this table of function pointers, where an unset entry mostly means
// the step is skipped. Order matters for recoil: SetWeaponRecoil supplies the strengths,
// StartRecoilKick arms one shot from them and UpdateRecoilKick plays it out over the following
// frames.
HudUpkeepLinks g_hudUpkeepLinks;

// The strings carry no key to their link, so the order here is the only thing that ties a name to
// an entry of the table. A link added to or moved in the table needs the same change here.
const char* const kHudUpkeepNames[] = {
    "HudUpkeepLink.restoreCameraMode",    "HudUpkeepLink.setCameraZoomFactor", "HudUpkeepLink.applyViewMargins",
    "HudUpkeepLink.scopedMode",           "HudUpkeepLink.setScopedMode",       "HudUpkeepLink.scopeBlocked",
    "HudUpkeepLink.scopeSuppressed",      "HudUpkeepLink.scopeViewOption",     "HudUpkeepLink.playWeaponIdle",
    "HudUpkeepLink.actionHeld",           "HudUpkeepLink.voiceConnected",      "HudUpkeepLink.micMuted",
    "HudUpkeepLink.muteLocalMic",         "HudUpkeepLink.frameRate",           "HudUpkeepLink.connectionBytes",
    "HudUpkeepLink.setSkyDate",           "HudUpkeepLink.setSkyDayFraction",   "HudUpkeepLink.groupState",
    "HudUpkeepLink.setGroupCandidate",    "HudUpkeepLink.updateGroupWindows",  "HudUpkeepLink.resetGroupWindows",
    "HudUpkeepLink.updateActivation",     "HudUpkeepLink.updateScoreboard",    "HudUpkeepLink.updateMerchantCode",
    "HudUpkeepLink.updateChat",           "HudUpkeepLink.updateTimedList",     "HudUpkeepLink.updateBrowserWindows",
    "HudUpkeepLink.updateKnowledge",      "HudUpkeepLink.updateMountInventory", "HudUpkeepLink.updateEffects",
    "HudUpkeepLink.updateMissions",       "HudUpkeepLink.resetEffects",         "HudUpkeepLink.resetSelection",      "HudUpkeepLink.clearActions",
    "HudUpkeepLink.clearSkills",          "HudUpkeepLink.clearSocial",         "HudUpkeepLink.clearMissions",
    "HudUpkeepLink.clearKnowledgeRecipes",
    "HudUpkeepLink.setChatChannelState",
};

constexpr uint32_t kNeverTargeted = 0x2;
// One of these bits on an actor is enough to clear the group candidate in SetTarget.
constexpr uint32_t kNoGroupInvite = 0x4 | 0x8 | 0x100;
constexpr uint32_t kHudHighlight = 1u << 3;
constexpr uint32_t kHudFrameRate = 1u << 12;
constexpr uint32_t kHudTraffic = 1u << 13;
constexpr uint32_t kPushToTalk = 1u << 20;
constexpr int32_t kActionPushToTalk = 62, kActionAim = 22, kActionZoom = 24;
constexpr uint32_t kSelectionBits = 0x7;
constexpr int32_t kBarWidth = 62;
// The cap also keeps a clamped accuracy within the uint8_t that hud.handSpread stores.
constexpr int32_t kAccuracyCap = 195;
constexpr int32_t kStanceStealth = 1, kStanceProne = 2;
constexpr uint32_t kStatsInterval = 3000;  // ms between traffic samples
constexpr uint32_t kSecondInterval = 1000;

// The windows that stay as they are while looking through a scope.
constexpr int32_t kScopeKeptWindows[] = {21, 22, 31, 46, 47};

// Packed 0xAABBGGRR colours of the statistics window.
constexpr uint32_t kWhite = 0xFFFFFFFFu, kYellow = 0xFF00FFFFu, kRed = 0xFF0000FFu;

// Yields null while the link is unset or there is no player, so callers have to test the result.
Actor* Player() {
    return PlayerLink().instance ? PlayerLink().instance() : nullptr;
}

// An unset link reads as a key that is not held.
bool Held(int32_t action) {
    return g_hudUpkeepLinks.actionHeld && g_hudUpkeepLinks.actionHeld(action);
}
// An unset query counts as "no", so conditions written as !Ask(...) pass when the link is absent.
bool Ask(bool (*fn)()) {
    return fn && fn();
}
void Call(void (*fn)()) {
    if (fn)
        fn();
}

// Unpacks red from the lowest byte up to alpha in the highest: kYellow, 0xFF00FFFF, becomes red
// 255, green 255, blue 0, alpha 255.
void SetStringColour(Glyph* s, uint32_t c) {
    if (s)
        String::SetColor(s, int32_t(c & 0xFF), int32_t((c >> 8) & 0xFF), int32_t((c >> 16) & 0xFF), int32_t(c >> 24));
}

// A window whose frame failed to build has no client and gives null here; SetControlText and
// SetStringColour accept that null.
Glyph* Control(GameWindow* window, int32_t id) {
    return window && window->client ? Glyph::FindChildById(window->client, id) : nullptr;
}

// The text of a String, or of a Label or other Edit.
void SetControlText(Glyph* control, const char* text) {
    if (!control)
        return;
    // Only a String has String data, so its presence decides which of the two setters fits the
    // control.
    if (String::Data(control))
        String::SetText(control, text);
    else
        Edit::SetText(control, text);
}

// The highlight bits of an entity's scene object: bit 0 set and bits 1-2 cleared, or all three cleared.
void SetHighlight(SceneInstance* entity, bool on) {
    if (!entity || !entity->sceneObject)
        return;
    uint32_t& flags = entity->sceneObject->flags;
    // Bits above the low three survive: flags 0x1E become 0x19 when switched on and 0x18 when
    // switched off.
    flags = (flags & ~kSelectionBits) | (on ? 1u : 0u);
}

// The player is compared first, so their own UID resolves even when there is no world to search.
SceneInstance* FindEntity(const UID& uid) {
    GameWorld* world = TheGameWorld();
    Actor* player = Player();
    if (player && player->uid == uid)
        return player;
    return world ? world->FindCharacter(uid) : nullptr;
}

// The sorted band limits of the default crosshair: below (or up to, when inclusive) the limit the band applies.
struct BandRow {
    float limit;
    bool inclusive;
    int32_t band;
};
// Limits must stay in ascending order because CrosshairBand takes the first row that matches. Band
// 0 covers 260 up to and including 450, and the bands rise again on both sides of it.
constexpr BandRow kBands[] = {
    {-40, false, 4}, {80, false, 3}, {180, false, 2}, {260, false, 1}, {450, true, 0},
    {620, true, 1},  {700, true, 2}, {780, true, 3},
};
// Heights and offsets are both indexed by band number, so the two arrays must keep the same length
// as the loop in DrawDefaultCrosshair.
constexpr int32_t kCrosshairHeights[5] = {80, 50, 30, 15, 10};
constexpr int32_t kCrosshairOffsets[5] = {0, 4, 8, 15, 30};
constexpr int32_t kCrosshairWidth = 2;

// The statistics window's controls.
struct StatsRow {
    int32_t id;
    const char* text;
    int32_t width, height, x, y;
};
// Ids carry meaning in UpdateStatsWindow: 5 is the frame rate, 1 and 2 are the incoming caption
// and value, 3 and 4 the outgoing ones. The y values assume the frame rate row is on.
constexpr StatsRow kStatsRows[] = {
    {5, "888 FPS", 55, 20, 25, 5},  {1, "In:", 22, 20, 5, 25},        {3, "Out:", 22, 20, 5, 45},
    {2, "0.00 KB/s", 55, 20, 25, 25}, {4, "0.00 KB/s", 55, 20, 25, 45},
};

}  // namespace

HudUpkeepLinks& HudUpkeepLink() {
    return g_hudUpkeepLinks;
}

int HudUpkeepLinksMissing(const char** names, int capacity) {
    return linktable::Missing(g_hudUpkeepLinks, kHudUpkeepNames, names, capacity, 0);
}

// ---- Pure helpers ------------------------------------------------------------------------------------------------

int32_t TargetHealthBarWidth(int32_t health) {
    // Health counts in thousandths, so 500 gives 31 pixels and 1000 the full 62. The product is
    // taken in 64 bits because a large health times 62 would overflow 32, and negative health
    // counts as 0. Anything below 17 rounds down to an empty bar.
    const int64_t w = int64_t(std::max(health, 0)) * kBarWidth / 1000;
    return int32_t(std::min<int64_t>(w, kBarWidth));
}

// Returns the band of the first limit the pitch falls under: 500 passes the 450 row and stops at
// 620, giving band 1. A pitch above 780 matches no row and gets 4, the same band as one below -40.
int32_t CrosshairBand(float pitch) {
    for (const BandRow& row : kBands) {
        if (pitch < row.limit || (row.inclusive && pitch == row.limit))
            return row.band;
    }
    return 4;
}

void FormatExitCountdown(double remaining, char* out, size_t size) {
    if (!out || size == 0)
        return;
    // The end comes from the server: a time that is no number counts as come, one too far is held to what a text
    // shows.
    if (!(remaining > 0.0)) {
        std::snprintf(out, size, "\n\nExiting now...");
        return;
    }
    // Rounding up keeps a started second on display, so 0.3 seconds left goes in as 1.01 and not
    // as 0. The added 0.01 keeps the value clear of the whole number's lower edge when it is
    // turned into an integer.
    const long long n = WholeSeconds(std::ceil(remaining) + 0.01);
    std::snprintf(out, size, "Exiting in %lld second%s.\n\n\nMovement or any action will abort the exit.", n,
                  n > 1 ? "s" : "");
}

uint32_t FrameRateColour(int32_t framesPerSecond) {
    // White from 15 frames per second, yellow from 5 to 14, red below 5.
    return framesPerSecond >= 15 ? kWhite : framesPerSecond >= 5 ? kYellow : kRed;
}

uint32_t IdleTrafficColour(int32_t idleUpdates) {
    // The count goes up once per traffic sample, and samples are at least 3 seconds apart, so
    // yellow starts after some 45 seconds without incoming data and red after some 90.
    return idleUpdates < 15 ? kWhite : idleUpdates < 30 ? kYellow : kRed;
}

// ---- Windows -----------------------------------------------------------------------------------------------------

GameWindow* BuildTargetWindowFrame(const WindowPlacement& source) {
    // Only the position and other settings of the caller's placement are kept; the size is fixed
    // because the control positions below are worked out for a width of 160.
    WindowPlacement placement = source;
    placement.width = 160;
    placement.height = 50;
    auto* target = new GameWindow;
    // On failure the window object is still returned, hidden, so callers get a non-null pointer
    // and must test `client` before using its controls.
    if (!GameWindow::BuildFrame(target, UiShellCall::Desktop(), 22, 0x100, &placement, nullptr) || !target->client) {
        target->Show(false, false);
        return target;
    }
    Glyph* client = target->client;
    Glyph* name = CreateControl(client, StringClassId, 160, 14, 0, 2, 1, nullptr, nullptr, nullptr);
    if (StringData* data = name ? String::Data(name) : nullptr)
        data->color = UiShellCall::Colour(UiColour::kTargetName);
    // The name stays on its one line, however long (a long name is cut at the window's edge).
    if (name)
        String::SetWordWrap(name, 0);
    V3DMATLIB* skin = Glyph::GetSkin(client);
    V3DBITMAP* frame = skin ? V3D_MatLib_FindBitmap(skin, "statblack") : nullptr;
    V3DBITMAP* bar = skin ? V3D_MatLib_FindBitmap(skin, "statred") : nullptr;
    // A missing skin or bitmap counts as size 0, so the controls are still created and SetTarget
    // can find them by id.
    const int32_t w = frame ? frame->width : 0;
    const int32_t h = bar ? bar->height : 0;
    // Centres the bar and then moves it 17 pixels left to make room for the text on its right.
    // With a 62 pixel frame the bar starts at 32 and ends at 94, and the text starts at 99.
    const int32_t barX = (160 - w) / 2 - 17;
    if (Glyph* picture = CreateControl(client, PictureClassId, frame ? frame->width : 0, frame ? frame->height : 0,
                                       barX, 23, 5, nullptr, nullptr, nullptr)) {
        Picture::SetPicture(picture, frame);
    }
    // Id 6 is the red fill, which SetTarget resizes to match health; id 5 above is its frame and
    // keeps its width.
    if (Glyph* picture = CreateControl(client, PictureClassId, bar ? bar->width : 0, bar ? bar->height : 0, barX, 22,
                                       6, nullptr, nullptr, nullptr)) {
        Picture::SetPicture(picture, bar);
    }
    // "Health" is only the initial text: SetTarget replaces it with the percentage, or with
    // nothing when there is no target.
    CreateControl(client, StringClassId, 35, 20, (160 - w) / 2 + w - 12, 20, 3, nullptr, nullptr, "Health");
    if (Glyph* label = CreateControl(client, LabelClassId, 160, 14, 0, h + 26, 2, nullptr, nullptr, nullptr))
        Edit::SetAlignment(label, 1);
    // Stays hidden until SetTarget has an actor to show.
    target->Show(false, false);
    return target;
}

GameWindow* MakeTargetWindow(const UiWindowRequest& request) {
    WindowPlacement unset;
    // A request without a placement falls back to a default-constructed one, which only has to
    // live for the duration of the call.
    return BuildTargetWindowFrame(request.placement ? *request.placement : unset);
}

GameWindow* MakeStatsWindow(const UiWindowRequest& request) {
    auto* window = new GameWindow;
    WindowPlacement unset;
    // As with the target window, a failed build returns a hidden window without a client, which
    // UpdateStatsWindow checks for.
    if (!GameWindow::BuildFrame(window, UiShellCall::Desktop(), 0, 0, request.placement ? request.placement : &unset,
                                nullptr) ||
        !window->client) {
        window->Show(false, false);
        return window;
    }
    for (const StatsRow& row : kStatsRows)
        CreateControl(window->client, StringClassId, row.width, row.height, row.x, row.y, row.id, row.text, nullptr,
                      nullptr);
    // UpdateStatsWindow sizes and shows the window once it knows which rows are switched on.
    window->Show(false, false);
    return window;
}

// ---- Target --------------------------------------------------------------------------------------------------------

void UIMgr::SetTarget(Actor* actor, bool announce) {
    // An actor that can't be targeted leaves the present target as it is. Null goes through, since
    // that is how the target is cleared.
    if (actor && (actor->flags & kNeverTargeted))
        return;
    GameWorld* w = TheGameWorld();
    SceneInstance* current = w ? w->target : nullptr;
    Actor* player = Player();
    // Without `announce` the change stays local: no target message is sent, and the interaction
    // target and group candidate are left alone.
    if (announce) {
        // Choosing the same target again sends nothing and keeps the interaction target.
        if (actor != current) {
            SendTargetChange(actor ? actor->uid : UID{});
            if (w)
                w->interactTarget = nullptr;
        }
        const int32_t groupState = g_hudUpkeepLinks.groupState ? g_hudUpkeepLinks.groupState() : 0;
        if (Window(UiWin::kTeam) && Window(UiWin::kRaid) && groupState != 2 && g_hudUpkeepLinks.setGroupCandidate) {
            const bool inGroup = actor && CharacterWindows().isTeamMember && CharacterWindows().isTeamMember(actor);
            // The null test has to come first because the later terms read through the actor. Any
            // term that holds clears the candidate; otherwise it is set only on a change of
            // target, so selecting the same actor again doesn't set it twice.
            if (!actor || inGroup || actor == player || !std::strstr(actor->animationSetName, "hm") ||
                (actor->flags & kNoGroupInvite) || actor->IsDead()) {
                g_hudUpkeepLinks.setGroupCandidate(UID{}, "");
            } else if (actor != current) {
                g_hudUpkeepLinks.setGroupCandidate(actor->uid, actor->name ? actor->name : "");
            }
        }
    }
    // Stored only after the block above, which compares the new actor with the old target.
    if (w)
        w->target = actor;
    GameWindow* box = Window(UiWin::kTarget);
    // With the option off the box is neither shown nor hidden here, yet its controls are still
    // filled in below.
    if (box && UiShellCall::Option(UiOption::kTargetWindow))
        box->Show(actor != nullptr, false);
    std::snprintf(upkeep.targetName, sizeof upkeep.targetName, "%s", actor && actor->name ? actor->name : "");

    if (UiShellCall::HudOptionBits() & kHudHighlight) {
        // The highlighted entity is remembered by UID and looked up again, so one that has since
        // left the world is simply not found and no stale pointer is used.
        if (upkeep.hasHighlight)
            SetHighlight(FindEntity(upkeep.highlighted), false);
        upkeep.hasHighlight = false;
        Actor* mount = player ? player->GetMount() : nullptr;
        // The player and their own mount can be targeted but don't get the highlight.
        if (actor && actor != player && actor != mount) {
            SetHighlight(actor, true);
            upkeep.highlighted = actor->uid;
            upkeep.hasHighlight = true;
        }
    }

    if (!box || !box->client)
        return;
    // Attribute 16 is health in thousandths: 735 gives a bar of 45 pixels and the text "73%".
    const int32_t health = actor ? actor->GetAttribute(16) : 0;
    char text[128];
    if (Glyph* name = Control(box, 1)) {
        char cut[128];
        // Fitting works on a copy, so upkeep.targetName keeps the name uncut by the width of the
        // control.
        std::snprintf(cut, sizeof cut, "%s", upkeep.targetName);
        FitTextWithEllipsis(name, cut);
    }
    if (actor)
        std::snprintf(text, sizeof text, "Level: %d", actor->GetAttribute(31));
    else
        text[0] = '\0';
    SetControlText(Control(box, 2), text);
    if (Glyph* bar = Control(box, 6)) {
        Glyph::Resize(bar, TargetHealthBarWidth(health), bar->height);
        std::snprintf(text, sizeof text, "Health: %d %%", health / 10);
        SetTooltipText(bar, text);
    }
    std::snprintf(text, sizeof text, "%d%%", actor ? health / 10 : 0);
    SetControlText(Control(box, 3), actor ? text : "");
    Glyph::Show(Control(box, 5), actor != nullptr);
    Glyph::Show(Control(box, 6), actor != nullptr);
}

void UIMgr::OnRegenDone() {
    // Levels the camera, closes the prompt, resets the effects and clears the target with an
    // announcement, so that nothing selected before the regen carries over.
    if (CameraLink().setPitch)
        CameraLink().setPitch(0.0f);
    CloseRegenPrompt();
    Call(g_hudUpkeepLinks.resetEffects);
    SetTarget(nullptr, true);
}

void UIMgr::SetTargetHitInfo(int32_t rawHit, int32_t minRange, int32_t optimalRange, int32_t maxRange) {
    // The hit value is narrowed to 16 bits while the three ranges keep their full width.
    upkeep.targetRawHit = int16_t(rawHit);
    upkeep.targetMinRange = minRange;
    upkeep.targetOptimalRange = optimalRange;
    upkeep.targetMaxRange = maxRange;
}

// ---- Weapon values ---------------------------------------------------------------------------------------------

void UIMgr::SetWeaponAccuracy(int32_t right, int32_t left) {
    Actor* player = Player();
    // Clamping comes before the zero test, so a negative value is treated like 0: a ranged weapon
    // reporting -5 ends at 100, and one reporting 300 ends at 195. A hand without a ranged weapon
    // keeps its 0.
    right = std::clamp(right, 0, kAccuracyCap);
    left = std::clamp(left, 0, kAccuracyCap);
    if (right == 0 && player && player->IsRangedWeapon(kRightHand))
        right = 100;
    if (left == 0 && player && player->IsRangedWeapon(kLeftHand))
        left = 100;
    hud.handSpread[0] = uint8_t(right);
    hud.handSpread[1] = uint8_t(left);
}

void UIMgr::SetWeaponRange(int32_t slot, int32_t range) {
    // Held to what the 16-bit field can store, so an oversized range becomes 65535 and doesn't
    // wrap to a small one. Slots other than the two hands are ignored.
    const uint16_t value = uint16_t(std::clamp(range, 0, 0xFFFF));
    if (slot == kRightHand)
        hud.handRange[0] = value;
    else if (slot == kLeftHand)
        hud.handRange[1] = value;
}

int16_t UIMgr::GetActiveWeaponRange() const {
    Actor* player = Player();
    if (!player || player->IsRiding())
        return 0;
    // The right hand wins when both hold ranged weapons. A rider, or a player with no ranged
    // weapon, gets 0.
    if (player->IsRangedWeapon(kRightHand))
        return int16_t(hud.handRange[0]);
    if (player->IsRangedWeapon(kLeftHand))
        return int16_t(hud.handRange[1]);
    return 0;
}

void UIMgr::SetZoomItem(uint32_t word, int32_t slot) {
    // UpdateScopeOverlay reads the low byte of a zoom word as the zoom in tenths and the next byte
    // as the number of the scope texture.
    if (slot == kRightHand) {
        upkeep.zoomRight = word;
    } else if (slot == kLeftHand) {
        upkeep.zoomLeft = word;
    } else {
        upkeep.zoomGeneric = word;
        upkeep.zoomGenericSlot = word < 11 ? 255 : slot;
    }
    // Rechecks a running zoom after the item changed. Since `aiming` is false, the zoom ends here
    // unless scopeToggle is on and one of the keys is still held.
    if (hud.zoomFactor > 0.0f)
        UpdateScopeOverlay(false);
}

void UIMgr::SetChatChannelState(int32_t channel, uint32_t flags) {
    if (g_hudUpkeepLinks.setChatChannelState)
        g_hudUpkeepLinks.setChatChannelState(channel, flags);
}

// ---- Scope -------------------------------------------------------------------------------------------------------

void UIMgr::UpdateScopeOverlay(bool aiming) {
    // Push-to-talk: the microphone is live only while its key is held.
    const uint32_t soundBits = UiRequestLink().soundOptionBits ? UiRequestLink().soundOptionBits() : 0;
    // With the option off or voice not connected, the microphone is left as it is.
    if ((soundBits & kPushToTalk) && Ask(g_hudUpkeepLinks.voiceConnected) && g_hudUpkeepLinks.muteLocalMic) {
        const bool mute = !Held(kActionPushToTalk);
        // Calls the mute link only when the state differs, so holding or releasing the key acts
        // once and not on each update.
        if (Ask(g_hudUpkeepLinks.micMuted) != mute)
            g_hudUpkeepLinks.muteLocalMic(mute);
    }

    Actor* player = Player();
    const bool rangedRight = player && player->IsRangedWeapon(kRightHand);
    bool wanted = false;
    // Beyond the aim request or toggle, a key must be held: aim with a two-handed ranged weapon
    // that isn't blocked or suppressed, zoom while not riding, or aim while the toggle is on.
    // Losing the condition leaves z at 0, which leads to the zoom-out part below.
    if (player && (aiming || upkeep.scopeToggle)) {
        wanted = (player->IsTwoHandedGrip() && rangedRight && !Ask(g_hudUpkeepLinks.scopeBlocked) && Held(kActionAim) &&
                  !Ask(g_hudUpkeepLinks.scopeSuppressed)) ||
                 (!player->IsRiding() && Held(kActionZoom)) || (upkeep.scopeToggle && Held(kActionAim));
    }
    float z = 0.0f;
    int32_t scope = 0;
    if (wanted && (upkeep.zoomRight || upkeep.zoomLeft || upkeep.zoomGeneric || rangedRight)) {
        // Already zoomed in: leaving here preserves a factor chosen through SetScopeZoom, which
        // would otherwise jump back to the starting zoom.
        if (hud.zoomFactor > 0.0f)
            return;
        const uint32_t right = upkeep.zoomRight & 0xFF, left = upkeep.zoomLeft & 0xFF;
        if (aiming) {
            upkeep.genericZoom = 0;
            // The stronger of the two hands decides, and on a tie the left one does. A right word
            // of 0x0328 over a weaker left gives z = 40 and scope 3, hence a maximum zoom of 4.0,
            // a start at 2.0 and the texture scope_03.
            if (right > left) {
                z = float(right);
                scope = int32_t((upkeep.zoomRight >> 8) & 0xFF);
            } else if (left != 0) {
                z = float(left);
                scope = int32_t((upkeep.zoomLeft >> 8) & 0xFF);
            }
        }
        // Only for a weapon that brought no scope number. A z already found is kept; otherwise the
        // default is 17.5 with an empty left hand and 12.5 with an occupied one, meaning factors
        // of 1.75 and 1.25.
        if (Ask(g_hudUpkeepLinks.scopeViewOption) && scope == 0 && !player->IsMounted()) {
            if (g_hudUpkeepLinks.setScopedMode)
                g_hudUpkeepLinks.setScopedMode(true);
            if (z == 0.0f)
                z = player->IsBarehanded(kLeftHand) ? 17.5f : 12.5f;
        }
        const uint32_t generic = upkeep.zoomGeneric & 0xFF;
        // The generic item takes over only when it is strictly stronger than what the weapons or
        // the default gave. genericZoom then keeps the weapon HUD visible in ShowWindowsForScope.
        if (float(generic) > z) {
            z = float(generic);
            scope = int32_t((upkeep.zoomGeneric >> 8) & 0xFF);
            upkeep.genericZoom = 1;
        }
    }
    if (z > 0.0f) {
        // Zoom in.
        if (Ask(g_hudUpkeepLinks.scopedMode)) {
            if (IsFirstPersonCamera()) {
                if (CameraLink().setMode)
                    CameraLink().setMode(0);
                Call(g_hudUpkeepLinks.playWeaponIdle);
            } else {
                upkeep.savedFollowDistance = CameraLink().followDistance ? CameraLink().followDistance() : 0.0f;
                if (CameraLink().setFollowDistance)
                    CameraLink().setFollowDistance(100.0f);
            }
        } else {
            if (CameraLink().setMode)
                CameraLink().setMode(0);
            ShowWindowsForScope(false);
        }
        // Takes keyboard focus away from whichever control had it before the view zooms.
        if (Glyph* desktop = UiShellCall::Desktop())
            Desktop::SetFocus(desktop, nullptr);
        // maxZoom is the upper limit SetScopeZoom accepts from now on. The zoom starts at 2.0 at
        // most, so a z of 12.5 starts at its own maximum of 1.25.
        upkeep.maxZoom = z / 10.0f;
        hud.zoomFactor = std::min(upkeep.maxZoom, 2.0f);
        SetCameraZoom(hud.zoomFactor);
        Call(g_hudUpkeepLinks.applyViewMargins);
        char name[16];
        std::snprintf(name, sizeof name, "scope_%02d", scope);
        SetScopeTexture(name);
        return;
    }
    // Zoom out.
    if (hud.zoomFactor <= 0.0f)
        return;
    hud.zoomFactor = 0.0f;
    SetCameraZoom(0.0f);
    if (!IsFirstPersonCamera()) {
        if (g_hudUpkeepLinks.setScopedMode)
            g_hudUpkeepLinks.setScopedMode(false);
        // A saved distance of 0 means none was recorded, and setting it would pull the camera into
        // the player.
        if (upkeep.savedFollowDistance > 0.0f && CameraLink().setFollowDistance)
            CameraLink().setFollowDistance(upkeep.savedFollowDistance);
    } else {
        if (g_hudUpkeepLinks.setCameraZoomFactor)
            g_hudUpkeepLinks.setCameraZoomFactor(1.0f);
        Call(g_hudUpkeepLinks.restoreCameraMode);
        if (Ask(g_hudUpkeepLinks.scopedMode)) {
            g_hudUpkeepLinks.setScopedMode(false);
            Call(g_hudUpkeepLinks.playWeaponIdle);
        }
    }
    // Shows the windows again whichever way the zoom began, which does no harm when scoped mode
    // had left them up.
    ShowWindowsForScope(true);
    Call(g_hudUpkeepLinks.applyViewMargins);
}

void UIMgr::SetScopeZoom(float factor) {
    // A factor outside 1.0 to maxZoom is ignored and not clamped, so the zoom stays where it was.
    if (factor < 1.0f || factor > upkeep.maxZoom)
        return;
    hud.zoomFactor = factor;
    SetCameraZoom(factor);
}

void UIMgr::ShowWindowsForScope(bool show) {
    GameWindow* weaponHud = Window(UiWin::kWeaponHud);
    if (V3DLIST* list = GameWindow::WindowList()) {
        for (V3DLISTNODE* node = list->head; node; node = node->next) {
            auto* window = static_cast<GameWindow*>(node->data);
            if (!window || window == weaponHud)
                continue;
            // A window without a glyph gets id -1, which isn't in the kept list, so it is switched
            // like the rest.
            const int32_t id = window->glyph ? Glyph::GetControlId(window->glyph) : -1;
            if (std::find(std::begin(kScopeKeptWindows), std::end(kScopeKeptWindows), id) !=
                std::end(kScopeKeptWindows))
                continue;
            window->SetUIVisible(show);
        }
    }
    if (weaponHud)
        weaponHud->SetUIVisible(show || upkeep.genericZoom);
}

// ---- Recoil ------------------------------------------------------------------------------------------------------

void UIMgr::SetWeaponRecoil(int32_t rightResist, int32_t leftResist, int32_t rightRecoil, int32_t leftRecoil) {
    Actor* player = Player();
    const bool rangedRight = player && player->IsRangedWeapon(kRightHand);
    // A leftResist of 255 means no values were given: the stored ones are left alone and the right
    // hand gets defaults by weapon type. Otherwise the values are stored, and the defaults apply
    // only when both right-hand values are 0 and that hand holds a ranged weapon.
    if (leftResist != 255) {
        upkeep.rightResist = float(std::clamp(rightResist, 0, 100));
        upkeep.leftResist = float(std::clamp(leftResist, 0, 100));
        upkeep.rightRecoil = float(std::clamp(rightRecoil, 0, 100));
        upkeep.leftRecoil = float(std::clamp(leftRecoil, 0, 100));
        if (rightRecoil != 0 || rightResist != 0 || !rangedRight)
            return;
    }
    if (player && player->IsShotgunWeapon()) {
        upkeep.rightRecoil = 10;
        upkeep.rightResist = 3;
    } else if (player && player->IsRocketWeapon()) {
        upkeep.rightRecoil = 40;
        upkeep.rightResist = 5;
    } else {
        const float value = player && player->IsTwoHandedGrip() ? 3.0f : 2.0f;
        upkeep.rightRecoil = value;
        upkeep.rightResist = value;
    }
    // The HUD shows the larger of the two hands. With a shotgun on its defaults of 10 and 3 and a
    // left hand at 50 and 20, it shows 50 and 20.
    hud.recoilKick = std::max(upkeep.rightRecoil, upkeep.leftRecoil);
    hud.growthRate = std::max(upkeep.rightResist, upkeep.leftResist);
}

void UIMgr::StartRecoilKick(int32_t slot) {
    float recoil, resist;
    if (slot == kRightHand) {
        recoil = upkeep.rightRecoil;
        resist = upkeep.rightResist;
    } else if (slot == kLeftHand) {
        recoil = upkeep.leftRecoil;
        resist = upkeep.leftResist;
    } else {
        return;
    }
    float kick = recoil;
    float growth = resist;
    // Negative because it brings the kick back down. Resist counts as at least 2, so recovery is
    // never slower than 20 per second. It uses the resist before the prone bonus, which only
    // changes growth.
    upkeep.recoverySpeed = -std::max(resist, 2.0f) * 10.0f;
    // From a factor of 2 on, each unit of zoom takes a tenth off the kick, down to no less than 1:
    // a kick of 10 at zoom 4 becomes 6.
    if (hud.zoomFactor >= 2.0f)
        kick = std::max(1.0f, kick - hud.zoomFactor * kick * 0.1f);
    Actor* player = Player();
    const int32_t stance = player ? player->stance : 0;
    if (stance == kStanceStealth) {
        kick *= 0.67f;
    } else if (stance == kStanceProne) {
        kick *= 0.34f;
        growth *= 1.33f;
    }
    hud.recoilKick = kick;
    hud.growthRate = growth;
    // The shot throws the view up by one and a half times the kick and then settles at half of it.
    // A kick of 10 with resist 3 jumps by 15, holds for 0.2 seconds and falls back at 30 per
    // second to rest at 5.
    upkeep.restKick = kick * 0.5f;
    upkeep.currentKick = kick * 1.5f;
    upkeep.kickToApply = kick * 1.5f;
    upkeep.kickDelay = 0.2f;
}

void UIMgr::UpdateRecoilKick(float dt) {
    // A currentKick of 0 marks the idle state, both before the first shot and after a kick has run
    // out.
    if (upkeep.currentKick <= 0.0f)
        return;
    upkeep.kickDelay -= dt;
    if (upkeep.kickDelay <= 0.0f) {
        // restKick is the floor, so a long frame can't pull the view below the resting point. With
        // recovery at -30, a step of 0.1 seconds takes 15 to 12 and passes -3 on to the camera.
        const float next = std::max(upkeep.restKick, upkeep.currentKick + upkeep.recoverySpeed * dt);
        // Added to what is still to apply: a first frame longer than the delay keeps the shot's kick (replacing it
        // would dip the camera by the recovery alone).
        upkeep.kickToApply += next - upkeep.currentKick;
        upkeep.currentKick = next;
        // Clearing the fields stops further updates but leaves the pitch alone, so half of the
        // kick remains for the player to correct.
        if (upkeep.currentKick <= upkeep.restKick) {
            upkeep.currentKick = 0.0f;
            upkeep.restKick = 0.0f;
            upkeep.recoverySpeed = 0.0f;
        }
    }
    if (upkeep.kickToApply != 0.0f && CameraLink().setPitch) {
        const float pitch = CameraLink().pitch ? CameraLink().pitch() : 0.0f;
        // Added to the current pitch, so the player's own aiming during the kick is kept.
        CameraLink().setPitch(pitch + upkeep.kickToApply);
    }
    // Cleared even when there is no camera link, so the part not applied doesn't pile up for
    // later.
    upkeep.kickToApply = 0.0f;
}

void UIMgr::DrawDefaultCrosshair(int alpha, int x, int y, HudColour colour) {
    Actor* player = Player();
    const float aimY = player ? player->aimBlendY : 0.5f;
    // Maps aimBlendY from 0 to 1 onto a pitch from 900 to -900. An aimBlendY of 0.3 gives 360 and
    // lights band 0, the tallest bar; the middle value 0.5, also used without a player, gives 0
    // and band 3.
    const int32_t lit = CrosshairBand((1.0f - aimY) * 1800.0f - 900.0f);
    for (int32_t i = 0; i < 5; ++i) {
        const bool on = i == lit;
        V3D_SetBlendMode(on ? 2 : 1);
        // Each bar is centred on y. The lit one is drawn at full alpha with its own blend mode,
        // the others at the caller's alpha.
        V3D_FillRect(x + kCrosshairOffsets[i], y - kCrosshairHeights[i] / 2, kCrosshairWidth, kCrosshairHeights[i],
                     colour.red, colour.green, colour.blue, on ? 255 : alpha);
    }
}

// ---- Statistics window -------------------------------------------------------------------------------------------

GameWindow* UIMgr::BuildStatsWindow() {
    return CreateOnDemand(UiWin::kMonitor);
}

void UIMgr::UpdateStatsWindow() {
    const uint32_t bits = UiShellCall::HudOptionBits();
    const bool fps = (bits & kHudFrameRate) != 0, traffic = (bits & kHudTraffic) != 0;
    GameWindow* window = Window(UiWin::kMonitor);
    // With both options off the window is hidden but kept, ready to be shown again.
    if (!fps && !traffic) {
        if (window && GameWindow::IsVisible(window))
            window->Show(false, false);
        return;
    }
    if (!window)
        window = BuildStatsWindow();
    if (!window || !window->client)
        return;
    // Layout: the traffic rows move up when the frame rate is off; the client is 100 x (rows + 15).
    const int32_t rows = (fps ? 20 : 0) + (traffic ? 40 : 0);
    const int32_t shift = fps ? 0 : 20;
    for (const StatsRow& row : kStatsRows) {
        Glyph* control = Control(window, row.id);
        if (!control)
            continue;
        const bool shown = row.id == 5 ? fps : traffic;
        Glyph::Show(control, shown);
        if (row.id != 5)
            Glyph::Move(control, row.x, row.y - shift);
    }
    int32_t cw = 0, ch = 0;
    GameWindow::GetClientSize(window, &cw, &ch);
    // The glyph includes the frame around the client, so its size is changed by the client's
    // difference and the borders keep their thickness.
    if ((cw != 100 || ch != rows + 15) && window->glyph)
        Glyph::Resize(window->glyph, window->glyph->width + 100 - cw, window->glyph->height + rows + 15 - ch);
    if (!GameWindow::IsVisible(window))
        window->Show(true, false);

    char text[32];
    if (fps) {
        const float rate = g_hudUpkeepLinks.frameRate ? g_hudUpkeepLinks.frameRate() : 0.0f;
        const int32_t n = int32_t(std::ceil(rate));
        std::snprintf(text, sizeof text, "%d FPS", n);
        Glyph* label = Control(window, 5);
        SetControlText(label, text);
        SetStringColour(label, FrameRateColour(n));
    }
    if (!traffic)
        return;
    double received = 0.0, sent = 0.0;
    // Without readable counters the last texts and the last sample stay in place.
    if (!g_hudUpkeepLinks.connectionBytes || !g_hudUpkeepLinks.connectionBytes(&received, &sent))
        return;
    const uint32_t now = os::TickCount();
    // The first reading only sets the baseline; a rate needs two readings.
    if (!upkeep.statsStarted) {
        upkeep.statsStarted = true;
        upkeep.statsTick = now;
        upkeep.statsIn = received;
        upkeep.statsOut = sent;
        return;
    }
    // Unsigned subtraction gives the right span even when the tick counter wraps around between
    // two samples.
    const uint32_t elapsed = now - upkeep.statsTick;
    if (elapsed < kStatsInterval)
        return;
    // Byte counters that start again from a lower value give a rate of 0 and not a negative one.
    const double in = std::max(0.0, received - upkeep.statsIn), out = std::max(0.0, sent - upkeep.statsOut);
    upkeep.statsTick = now;
    upkeep.statsIn = received;
    upkeep.statsOut = sent;
    // Only incoming traffic resets the idle count, so it alone drives the warning colour. The cap
    // keeps the count from overflowing during a long silence.
    upkeep.statsIdleUpdates = in > 0.0 ? 0 : std::min(upkeep.statsIdleUpdates + 1, 1000000);
    const uint32_t inColour = IdleTrafficColour(upkeep.statsIdleUpdates);
    // 0.9765625 is 1000 / 1024 and turns bytes per millisecond into KB per second: 30720 bytes
    // over 3000 ms are 10.24 per ms, shown as 10.00.
    std::snprintf(text, sizeof text, "%3.2f KB/s", in / double(elapsed) * 0.9765625);
    SetControlText(Control(window, 2), text);
    SetStringColour(Control(window, 2), inColour);
    SetStringColour(Control(window, 1), inColour);
    std::snprintf(text, sizeof text, "%3.2f KB/s", out / double(elapsed) * 0.9765625);
    SetControlText(Control(window, 4), text);
    SetStringColour(Control(window, 4), kWhite);
}

// ---- Upkeep --------------------------------------------------------------------------------------------------------

void UIMgr::UpdateEveryFrame() {
    // These five run on each call with no throttle; slower work belongs in UpdateEverySecond.
    Call(g_hudUpkeepLinks.updateActivation);
    Call(g_hudUpkeepLinks.updateScoreboard);
    Call(g_hudUpkeepLinks.updateMerchantCode);
    Call(g_hudUpkeepLinks.updateChat);
    Call(g_hudUpkeepLinks.updateTimedList);
}

void UIMgr::UpdateEverySecond(bool inWorld) {
    GameWorld* w = TheGameWorld();
    if (inWorld && w && w->clock.isSet) {
        const GameCalendar date = w->clock.GetGameDate(0);
        // The date goes to the sky only when it changes, while the time of day below is sent on
        // each call.
        if (date.day != upkeep.skyDay || date.month != upkeep.skyMonth || date.years != upkeep.skyYear) {
            upkeep.skyDay = date.day;
            upkeep.skyMonth = date.month;
            upkeep.skyYear = date.years;
            if (g_hudUpkeepLinks.setSkyDate)
                g_hudUpkeepLinks.setSkyDate(date.month + 1, date.day, date.years + 1900);
        }
        // The share of the day that has passed: 18:00 is 64800 of 86400 seconds, or 0.75.
        if (g_hudUpkeepLinks.setSkyDayFraction)
            g_hudUpkeepLinks.setSkyDayFraction(float(date.seconds + date.minutes * 60 + date.hours * 3600) / 86400.0f);
    }
    Call(g_hudUpkeepLinks.updateBrowserWindows);

    const uint32_t tick = os::TickCount();
    // What stands above this line runs on each call; what follows runs at most once a second.
    // secondPassDone lets the very first pass through, and the unsigned difference survives a wrap
    // of the tick counter.
    if (upkeep.secondPassDone && tick - upkeep.lastSecondTick < kSecondInterval)
        return;
    upkeep.secondPassDone = true;
    upkeep.lastSecondTick = tick;
    if (upkeep.exitDialog && Glyph::IsVisible(upkeep.exitDialog)) {
        const double now = GameClock::Instance() ? GameClock::Instance()->GetGameTime() : 0.0;
        char text[160];
        // The end is held in game time, so the countdown is measured against the game clock and
        // not against the tick used for the throttle. At or past the end, the text turns to
        // "Exiting now...".
        FormatExitCountdown(upkeep.exitTime - now, text, sizeof text);
        SetControlText(upkeep.exitDialog, text);
    }
    ExpireActionTimers(this);
    Call(g_hudUpkeepLinks.updateKnowledge);
    Call(g_hudUpkeepLinks.updateMountInventory);
    Call(g_hudUpkeepLinks.updateEffects);
    Call(g_hudUpkeepLinks.updateMissions);
    // A group state of 0 skips the group windows' refresh.
    if (g_hudUpkeepLinks.groupState && g_hudUpkeepLinks.groupState() != 0)
        Call(g_hudUpkeepLinks.updateGroupWindows);
}

void UIMgr::ResetLists() {
    Call(g_hudUpkeepLinks.resetGroupWindows);
    Call(g_hudUpkeepLinks.resetSelection);
    LogPrintf(5, "Reseting Actions List...");
    Call(g_hudUpkeepLinks.clearActions);
    LogPrintf(5, "Reseting Lists...");
    Call(g_hudUpkeepLinks.clearSkills);
    Call(g_hudUpkeepLinks.resetEffects);
    // Keyed lists and plain lists are emptied by different functions, so a new list has to go into
    // the loop that matches how it is filled. The member pointers themselves are not changed here,
    // and null ones are skipped.
    for (V3DLIST* list : {knownActions, intList1, intList3})
        if (list)
            V3D_KeyListClearFree(list);
    for (V3DLIST* list : {friends, ignores, playerNames})
        if (list)
            V3D_ListClearFree(list);
    Call(g_hudUpkeepLinks.clearSocial);
    LogPrintf(5, "Reseting Missions...");
    Call(g_hudUpkeepLinks.clearMissions);
    LogPrintf(5, "Reseting Effects...");
    // Needs a world, and does nothing when no reaction is pending.
    if (GameWorld* w = TheGameWorld(); w && !w->pendingReactions.empty())
        ClearPendingReactions(w);
    LogPrintf(5, "Reseting Knowledges and Recipes...");
    Call(g_hudUpkeepLinks.clearKnowledgeRecipes);
}
