// The overhead display of actors: the blob shadow decal under them, the turning marker model over the head, the chat
// balloons and the name tag (name, title, colours, the target's health bar), each skipped by distance before any
// drawing work.
#include "game/entities/actor_overhead.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/alloc.h"
#include "environment/v3d_terrain.h"
#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/actor_utils.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/world_decals.h"
#include "game/entities/world_local.h"
#include "math/v3d_math.h"
#include "models/anim/v3d_anim.h"
#include "models/model_draw.h"
#include "models/v3d_instance.h"
#include "models/v3d_model.h"
#include "net/net_manager.h"
#include "render/matlib.h"
#include "render/matlib_update.h"
#include "render/shaders/v3d_shader.h"
#include "render/v3d_2d.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "render/v3d_font.h"
#include "scene/effects/v3d_decal.h"
#include "scene/interior/scene_collect.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"
#include "scene/visibility/v3d_view.h"

// Heading of the turning markers in tenths of a degree, one value for every actor whose marker
// spins. DrawOverheadMarker advances and wraps it; no actor keeps an angle of its own.
float g_overheadMarkerSpin = 0.0f;

namespace {

// Distance bands, squared: shadows to 3500 units (fading from 3000), markers to 2500; name tags by font band.
constexpr float kShadowFadeStart = 3000.0f, kShadowFadeLength = 500.0f;
// Squared so that it compares directly with viewDistanceSq. It has to stay the square of fade
// start plus fade length (3000 + 500), or the shadow would vanish before its alpha has run down to
// 0.
constexpr float kShadowFar2 = 3500.0f * 3500.0f;
constexpr float kMarkerFar2 = 2500.0f * 2500.0f;
// The squares of 500, 1000 and 1500 units.
constexpr float kNearBand2 = 250000.0f, kMiddleBand2 = 1000000.0f, kFarBand2 = 2250000.0f;
// The squares of 2000 and 2500 units. They must match kTagFadeStart and kTagFadeStart +
// kTagFadeLength, because the fade formula in ComposeNameTag yields 255 to 0 only between those
// two distances.
constexpr float kFarthestBand2 = 4000000.0f, kFadingBand2 = 6250000.0f;
constexpr float kTagFadeStart = 2000.0f, kTagFadeLength = 500.0f;
constexpr float kHealthBarRange2 = 2500.0f * 2500.0f;
// The shadow: a fraction of the model's larger horizontal extent, its projection depth.
constexpr float kShadowSizeFactor = 0.6f, kShadowDepth = 60.0f;
// The marker: raised over the head (or over the model), spun at 600 tenths of a degree per second.
constexpr double kMarkerAboveHead = 100.0, kMarkerAboveModel = 50.0;
constexpr float kMarkerSpinRate = 600.0f;
constexpr uint32_t kRenderStateZWrite = 14;  // the device's depth-write switch
constexpr uint32_t kSceneStill = 0x1;        // the scene's switch that holds pass-1 animation still
// Balloons: raised over the head, moved up on screen, kept off the screen edges; line height, bubble margin.
constexpr double kBalloonAboveHead = 60.0;
constexpr float kBalloonLift = 60.0f;
constexpr float kBalloonEdge = 15.0f;
constexpr int kBalloonLineHeight = 17, kBalloonMargin = 16;
// Neighbouring balloon lines whose age ratios differ by more than this are taken as separate
// messages and get separate bubbles.
constexpr float kBubbleRatioStep = 0.02f;
// The fade multiplies the remaining 0.2 of the ratio by 5, so it starts at exactly full opacity
// here; changing this value means changing that factor in LayOutChatBubbles too.
constexpr float kBalloonFadeFrom = 0.8f;
// Name tags: the anchor over the head node, the health bar's gap and the underline's thickness.
constexpr double kTagAboveHead = 20.0;
constexpr int kHealthBarGap = 6, kUnderline = 2;
constexpr int kHealthBarBackAlpha = 192;
// Attributes and option bits read.
constexpr int kHealthAttribute = 16, kRankAttribute = 23, kUnderlineAttribute = 209;
// Added to the value of attribute 209 to get the palette entry of the underline.
constexpr int kUnderlinePaletteBase = 96;
constexpr uint32_t kPlayerNamesShown = 0x2, kNpcNamesShown = 0x4, kNpcBalloonsShown = 0x100;
constexpr uint32_t kTargetHealthBarOption = 0x80000;
constexpr int kCountyDataVersion = 20;
constexpr int kFirstCountyRole = 10;
// Fonts of the world: four name-tag bands, then the balloons'.
constexpr int kBalloonFont = 4;
// Palette entries of the name colours.
enum : int {
    kPaletteConverser = 189,
    kPaletteMerchant = 190,
    kPaletteRole = 191,
    kPaletteAttackable = 103,
    kPaletteHostile = 104,
};

// The titles of service characters by role.
struct RoleTitle {
    uint16_t role;
    const char* title;
};
// All these roles are also 10 or higher, so a county name found for the role comes first; a row is
// used only when the title is still empty.
constexpr RoleTitle kRoleTitles[] = {
    {11, "(Garage Manager)"},
    {14, "(Stable Manager)"},
    {10, "(Auctioneer)"},
    {15, "(Guild Manager)"},
};

V3DCAMERA* WorldView() {
    return CameraLink().view ? CameraLink().view() : nullptr;
}

uint32_t DisplayOptions() {
    return ActorLink().displayOptions ? ActorLink().displayOptions() : 0u;
}

bool CombatHighlight() {
    return ActorLink().combatHighlight && ActorLink().combatHighlight();
}

// Without a network manager the answer is 0, which is below kCountyDataVersion and so keeps county
// titles off.
int ServerDataVersion() {
    const NetManager* net = GetNetManager();
    return net ? net->GetServerDataVersion() : 0;
}

// The head node's place in the world as the actor's instance last captured it; false without a head node or
// instance. offsetZ receives its height over the actor.
bool HeadPosition(const Actor& actor, double out[3], double* offsetZ) {
    // On failure neither out nor offsetZ is written, so callers must fill in their own point.
    if (!actor.model || !actor.model->headNode || !actor.sceneObject)
        return false;
    V3DINSTANCE* instance = V3D_GetObjectInstance(actor.sceneObject);
    if (!instance)
        return false;
    double offset[3] = {0, 0, 0};
    // The node position comes back relative to the actor, so the world place is that offset added
    // to Pos.
    V3D_GetInstanceNodePosition(actor.model->headNode, offset, instance);
    out[0] = actor.Pos.x + offset[0];
    out[1] = actor.Pos.y + offset[1];
    out[2] = actor.Pos.z + offset[2];
    *offsetZ = offset[2];
    return true;
}

// A point over the actor: over the head by `aboveHead`, or, without a head (or one at height 0), at the model's
// height times `heightScale` plus `aboveModel`.
void OverheadPoint(const Actor& actor, double aboveHead, double heightScale, double aboveModel, double out[3]) {
    double headZ = 0;
    // A head at height 0 makes HeadPosition succeed and fill out, yet the fallback below is taken;
    // it overwrites all three coordinates, so nothing of the head's place remains.
    if (HeadPosition(actor, out, &headZ) && headZ != 0) {
        out[2] += aboveHead;
        return;
    }
    const double height = actor.model ? actor.model->height : 0.0;
    out[0] = actor.Pos.x, out[1] = actor.Pos.y;
    // With a height of 70, a scale of 1.0 and 50 above the model, the point lies 120 units over
    // Pos.z.
    out[2] = actor.Pos.z + height * heightScale + aboveModel;
}

// Fails on a null camera, a failed projection or a result that is not finite, leaving x and y
// unwritten. The finite check matters because callers convert the coordinates to int, which is
// undefined for NaN or infinity.
bool Project(V3DCAMERA* camera, const double point[3], float* x, float* y) {
    float screen[4];
    if (!camera || !V3D_ProjectPointD(camera, point, screen) || !std::isfinite(screen[0]) ||
        !std::isfinite(screen[1]))
        return false;
    *x = screen[0], *y = screen[1];
    return true;
}

// A packed palette colour (red in the low byte) as the 0xAARRGGBB the drawing takes, with the alpha given.
uint32_t ToArgb(uint32_t rgba, int alpha) {
    // Swaps red and blue and drops the source's top byte in favour of the given alpha: 0x00FF8040
    // with alpha 255 becomes 0xFF4080FF.
    const uint32_t r = rgba & 0xFF, g = rgba >> 8 & 0xFF, b = rgba >> 16 & 0xFF;
    return uint32_t(std::clamp(alpha, 0, 255)) << 24 | r << 16 | g << 8 | b;
}

uint32_t PaletteColour(int index) {
    return ActorLink().paletteColour ? ActorLink().paletteColour(index) : 0xFFFFFFFFu;
}

V3DBITMAP* SkinBitmap(const char* name) {
    return ActorLink().skinBitmap ? ActorLink().skinBitmap(name) : nullptr;
}

V3DFONT* OverheadFont(int which) {
    return ActorLink().overheadFont ? ActorLink().overheadFont(which) : nullptr;
}

void DrawBitmap(const V3DBITMAP* bitmap, int x, int y, int width, int height, int alpha) {
    // A skin picture that is absent or has no texture simply draws nothing, so callers need not
    // test for it unless they read its size.
    if (bitmap && bitmap->texture && width > 0 && height > 0)
        V3D_DrawSprite(bitmap->texture, bitmap->x, bitmap->y, bitmap->width, bitmap->height, x, y, width, height,
                       alpha);
}

// Text drawn in black one pixel right and down, then in its colour.
void DrawShadowedText(V3DFONT* font, int x, int y, const char* text, uint32_t argb) {
    // The black copy keeps the text's alpha so both fade together, and it is drawn first so that
    // the coloured text lies over it.
    V3D_SetTextColor(argb & 0xFF000000u);
    V3D_DrawString(font, x + 1, y + 1, 0.0f, text);
    V3D_SetTextColor(argb);
    V3D_DrawString(font, x, y, 0.0f, text);
}

// What snprintf(out, size, "%s", text) does, without the formatter (each name tag of each frame copies a few):
// the text cut to size - 1 characters, and its whole length answered.
int CopyCut(char* out, size_t size, const char* text) {
    // The answer is the uncut length, as with snprintf: ten characters into a buffer of 8 store
    // seven plus the terminator and return 10. Callers that go on writing at the returned position
    // must clamp it first. The ranges must not overlap, since memcpy does the copy.
    const size_t length = std::strlen(text);
    if (size > 0) {
        const size_t n = std::min(length, size - 1);
        std::memcpy(out, text, n);
        out[n] = '\0';
    }
    return int(std::min<size_t>(length, INT32_MAX));
}

void CopyText(char* out, size_t size, const char* text) {
    // A null text becomes an empty string, so a lookup that finds no name leaves a valid, empty
    // title.
    CopyCut(out, size, text ? text : "");
}

}  // namespace

// ---- Choices ----

int ShadowAlpha(float distanceSq) {
    // Written as a negated comparison so that a NaN distance also counts as too far. The answer -1
    // means no shadow at all, while 0 is still a valid alpha, reached at exactly 3500 units.
    if (!(distanceSq <= kShadowFar2))
        return -1;
    const float distance = std::sqrt(std::max(distanceSq, 0.0f));
    if (distance <= kShadowFadeStart)
        return 255;
    // Halfway through the fade, at 3250 units, this gives 0.5 * 255, cut to 127.
    return int((1.0f - (distance - kShadowFadeStart) / kShadowFadeLength) * 255.0f);
}

// Turns the actor's balloon lines into drawing data and returns how many entries it filled. Bubble
// numbers start at 0 and rise by at most one from line to line, so the lines of a bubble are
// neighbours and no number is skipped; DrawChatBalloons uses them as array indices and relies on
// both.
int LayOutChatBubbles(const Actor& actor, ChatBubbleLine lines[kChatBalloonLines]) {
    const int count = std::min(actor.CountChatBalloons(), kChatBalloonLines);
    float previous = 0;
    for (int i = 0; i < count; ++i) {
        float ratio = 0;
        actor.GetChatBalloon(i, &ratio);
        ratio = std::clamp(ratio, 0.0f, 1.0f);
        lines[i].slot = actor.ChatBalloonSlotAt(i);
        // A ratio of 0.9 gives (1 - 0.9) * 5 = 0.5, and a ratio of 1 gives a fully transparent
        // line.
        lines[i].alpha = ratio < kBalloonFadeFrom ? 1.0f : (1.0f - ratio) * 5.0f;
        // Each line is compared with the one just before it: ratios 0.30, 0.30 and 0.35 give
        // bubbles 0, 0 and 1.
        lines[i].bubble = i == 0 ? 0 : lines[i - 1].bubble + (std::fabs(ratio - previous) > kBubbleRatioStep);
        previous = ratio;
    }
    return count;
}

// Decides whether the actor shows a tag and fills in its look without drawing anything. On false
// the look may be untouched, reset or partly filled, so it must be read only after true. Colour is
// chosen in steps where a later assignment replaces an earlier one, which makes the order of the
// blocks part of the result.
bool ComposeNameTag(const Actor& actor, NameTagLook* look) {
    if (!look || (actor.flags & kActorNoNameTag))
        return false;
    *look = NameTagLook{};
    const GameWorld* world = TheGameWorld();
    const bool isTarget = world && world->target == &actor;
    const Actor* local = LocalPlayer();
    const bool isLocal = local == &actor;
    const uint32_t display = DisplayOptions();
    const bool highlight = CombatHighlight();

    // Who shows a tag.
    if (IsPlayerUID(actor.uid)) {
        // A player needs both the display option and its own showNameTag; being the target is
        // enough without either.
        if (!(((display & kPlayerNamesShown) && actor.showNameTag) || isTarget))
            return false;
    } else if (!(actor.HasSpinningMarker() || (display & kNpcNamesShown) || isTarget)) {
        return false;
    }

    // The font band by distance.
    const float d = actor.viewDistanceSq;
    if (isLocal) {
        // The local player sees its own tag only after targeting itself, and then always in band
        // 1, whatever the distance.
        if (!isTarget)
            return false;
        look->band = 1;
    } else if (d < kNearBand2) {
        look->band = 0;
    } else if (d < kMiddleBand2) {
        look->band = 1;
    } else if (d < kFarBand2 || isTarget) {
        // The target is caught here before the farther bands, so its tag never shrinks below band
        // 2, never fades and has no distance limit.
        look->band = 2;
    } else if (d < kFarthestBand2) {
        look->band = 3;
    } else if (d < kFadingBand2) {
        look->band = 3;
        // At 2250 units, half of the fade length, the alpha is 127. The band stays 3 because there
        // is no smaller font to change to.
        look->alpha = int((1.0f - (std::sqrt(d) - kTagFadeStart) / kTagFadeLength) * 255.0f);
    } else {
        return false;
    }

    // Colour and title.
    if (highlight && actor.IsAttackable())
        look->colour = kPaletteAttackable;
    // The title set here is provisional: a guild name replaces it for players, and for others it
    // keeps the merchant and service titles below from being used.
    if (ServerDataVersion() >= kCountyDataVersion && ActorLink().countyName && actor.GetRole() >= kFirstCountyRole)
        CopyText(look->title, sizeof look->title, ActorLink().countyName(actor.GetRole()));
    if (IsPlayerUID(actor.uid)) {
        // Replaces the attackable colour that may have been set above; only the marker rule and
        // the overrides further down can still change a player's colour.
        look->colour = kPaletteRole;
        const int guild = actor.GetGuildId();
        const char* guildName = guild != 0 && ActorLink().guildTitle ? ActorLink().guildTitle(guild) : nullptr;
        if (guildName && *guildName)
            CopyText(look->title, sizeof look->title, guildName);
    } else if ((actor.IsMerchant() || actor.IsServiceRole()) && actor.overheadMarker == 0 && !look->title[0]) {
        // The default for a service role that has no row in kRoleTitles. A merchant is tested
        // first, so an actor that is both is shown as a merchant.
        const char* title = "(Converser)";
        int colour = kPaletteConverser;
        if (actor.IsMerchant()) {
            title = "(Merchant)", colour = kPaletteMerchant;
        } else {
            for (const RoleTitle& row : kRoleTitles)
                if (row.role == actor.GetRole())
                    title = row.title, colour = kPaletteRole;
        }
        CopyText(look->title, sizeof look->title, title);
        look->colour = colour;
    }
    if (actor.overheadMarker > 0)
        look->colour = kPaletteConverser;

    // Overrides.
    const bool localPvp = local && local->IsPvpFlagged();
    // The first condition that holds decides and the rest are not tested; if none holds, the
    // colour from the blocks above stays.
    if (actor.flags & kActorHostile)
        look->colour = kPaletteHostile;
    else if (ActorLink().isDuelOpponent && ActorLink().isDuelOpponent(&actor))
        look->colour = kPaletteHostile;
    else if ((ActorLink().isGuildmate && ActorLink().isGuildmate(&actor)) || (isLocal && localPvp))
        look->colour = kPaletteHostile;
    else if (localPvp && actor.IsPvpFlagged())
        look->colour = kPaletteAttackable;
    // An attribute value of 3 selects palette entry 99. Zero means no underline and leaves the
    // field at its default.
    if (const int32_t underline = actor.GetAttribute(kUnderlineAttribute))
        look->underline = underline + kUnderlinePaletteBase;

    // The text.
    const char* name = actor.GetName() ? actor.GetName() : "";
    // Length of the name text so far, as snprintf counts it: it can exceed the buffer when the
    // text was cut, or be negative on a formatting error.
    int n = 0;
    if (actor.IsDead()) {
        n = std::snprintf(look->name, sizeof look->name, actor.IsShownDestroyed() ? "Destroyed %s" : "%s 's corpse",
                          name);
    } else {
        const char* rank = ActorLink().rankName ? ActorLink().rankName(actor.GetAttribute(kRankAttribute)) : nullptr;
        n = rank && *rank ? std::snprintf(look->name, sizeof look->name, "%s, %s", rank, name)
                          : CopyCut(look->name, sizeof look->name, name);
    }
    auto append = [&](const char* suffix) {
        // Clamping n puts the suffix at the real end of the stored text. With 10 characters
        // stored, " (AFK)" goes to position 10 and n becomes 16; with a full buffer only the
        // terminator is rewritten and the suffix is lost.
        const size_t at = std::min(size_t(std::max(n, 0)), sizeof look->name - 1);
        n = int(at) + CopyCut(look->name + at, sizeof look->name - at, suffix);
    };
    // Away and looking for a team exclude each other here, away first, while the PVP suffix below
    // can follow either.
    if (actor.GetStateFlags() & kStateAway)
        append(" (AFK)");
    else if (actor.GetStateFlags() & kStateLookingForTeam)
        append(" (LFT)");
    if (actor.IsPvpFlagged())
        append(" (PVP)");

    // The target's health bar.
    look->healthBar = highlight && IsOptionOn(kTargetHealthBarOption) && isTarget && !isLocal &&
                      actor.IsAttackable() && d <= kHealthBarRange2 && !actor.IsMerchant() && !actor.IsServiceRole();
    // The clamp keeps the share within 0 to 1000, so DrawNameTag can never cut a bar wider than
    // its picture.
    look->healthPermille = std::clamp(actor.GetAttribute(kHealthAttribute), 0, 1000);
    return true;
}

// ---- Shadow ----

void* Actor::UpdateShadowDecal(V3DSCENE* scene) {
    // Creates the decal on first use and afterwards moves it, then gathers the ground triangles
    // under it again. A null answer for distance, a missing scene or a model-only actor does not
    // free the decal: it stays in shadowDecal and is reused when the actor qualifies again.
    const int alpha = ShadowAlpha(viewDistanceSq);
    if (!scene || alpha < 0 || IsModelOnly())
        return nullptr;
    // Without a model record there is nothing to size the shadow by: a decal already made stays as it is.
    if (!model)
        return shadowDecal;
    double centre[3] = {Pos.x, Pos.y, Pos.z};
    if (model->rootBone && sceneObject)
        if (V3DINSTANCE* instance = V3D_GetObjectInstance(sceneObject)) {
            double offset[3] = {0, 0, 0};
            V3D_GetInstanceNodePosition(model->rootBone, offset, instance);
            // Only the horizontal offset of the root bone is taken, so the shadow follows a pose
            // that leaves the actor's origin while its height stays at Pos.z.
            centre[0] += offset[0], centre[1] += offset[1];
        }
    // A box of 40 by 60 units at a scale factor of 1 gives a square shadow of 60 * 0.6 = 36 units.
    const float size =
        std::max(model->box[3] - model->box[0], model->box[4] - model->box[1]) * GetScale() * kShadowSizeFactor;
    static constexpr float kUp[3] = {0, 0, 1}, kAlongX[3] = {1, 0, 0};
    auto* decal = static_cast<V3DDECAL*>(shadowDecal);
    if (!decal) {
        V3DMATLIB* library = V3D_GetSceneMatLib(scene);
        // The texture is looked up only at creation; moving the decal later keeps the one it was
        // made with.
        V3DTEXTURE* texture = library ? V3D_MatLib_FindTexture("dcl_shadow", library) : nullptr;
        decal = V3D_CreateDecal(kUp, texture, size, size, kShadowDepth, centre, kAlongX);
        shadowDecal = decal;
        if (!decal)
            return nullptr;
    } else {
        V3D_MoveDecal(kUp, kAlongX, decal, size, size, kShadowDepth, centre);
    }
    // The triangles of the previous place have to go before new ones are added. Without a triangle
    // pool the decal is left empty.
    V3D_ClearDecal(decal);
    if (scene->trianglePool) {
        // The terrain gives its triangles at the decals' step for the while.
        V3DTERRAIN* terrain = EntityShell().terrain ? EntityShell().terrain() : nullptr;
        // The step belongs to the terrain and is seen by its other users, so it is saved here and
        // must be put back right after the collection.
        const int32_t savedStep = terrain ? terrain->triangleStep : 0;
        if (terrain)
            terrain->triangleStep = kDecalTerrainStep;
        // Reads the decal's position and bounds, and so has to come after the decal was created or
        // moved.
        V3DCOLLECTEDTRI* list = V3D_CollectTriangles(scene, scene->trianglePool, decal->position, decal->bounds);
        if (terrain)
            terrain->triangleStep = savedStep;
        V3D_AddDecalTriangles(list, decal, 255, 255, 255, alpha);
        // The collected list was built with this pool, so the reset may come only after the decal
        // has taken its triangles.
        V3D_PoolReset(scene->trianglePool);
    }
    return decal;
}

// ---- Marker ----

void Actor::DrawOverheadMarker(int pass, V3DCAMERA* camera, float dt) {
    // Balloons take the marker's place over the head while any are up. The negated distance test
    // also rejects NaN.
    if (overheadMarker <= 0 || !(viewDistanceSq <= kMarkerFar2) || CountChatBalloons() > 0 || !camera ||
        (pass != 1 && pass != 2) || !ActorLink().markerModel)
        return;
    ObjectModel* marker = ActorLink().markerModel();
    if (!marker || !marker->model || !marker->baseNode)
        return;
    // A zero step freezes both the animation frame and the spin while the marker is still drawn.
    // Pass 2 ignores the switch.
    if (pass == 1 && sceneObject && sceneObject->scene && (V3D_GetSceneSwitches(sceneObject->scene) & kSceneStill))
        dt = 0;
    // The frame and the spin outlive this call, so one bad step could spoil the angle for later
    // frames too.
    if (!std::isfinite(dt))
        dt = 0;
    // From here to the end the depth switch is off and the sun colour may change. There is no
    // return in between; one added here would have to restore both.
    V3D_SetRenderState(kRenderStateZWrite, 0);
    float sun[3];
    V3D_GetSunColor(sun);

    char set[16];
    // Marker 1 selects "default", 2 selects "alt1", 3 selects "alt2".
    if (overheadMarker == 1)
        std::snprintf(set, sizeof set, "default");
    else
        std::snprintf(set, sizeof set, "alt%d", overheadMarker - 1);
    if (marker->materialLibrary)
        V3D_MatLib_SelectMaterialSet(marker->materialLibrary, set);

    // The marker's own animation, one frame shared by every actor showing it.
    static float frame = 0;
    if (V3DANIM* anim = marker->animation; anim && anim->frameCount > 0) {
        // Wraps at the clip's end: frame 29.5 at 30 frames per second with a step of 0.1 in a clip
        // of 30 frames becomes 32.5, then 2.5.
        frame = std::fmod(frame + float(anim->frameRate) * dt, float(anim->frameCount));
        // fmod keeps the sign of its first argument, so a negative step can give a negative frame;
        // the negated test covers that and NaN.
        if (!(frame >= 0))
            frame = 0;
        V3D_AnimateModel(marker->model, anim, frame, 0, anim->frameCount);
    }

    double at[3];
    OverheadPoint(*this, kMarkerAboveHead, 1.0, kMarkerAboveModel, at);
    float heading;
    if (HasSpinningMarker()) {
        // A step of 0.05 seconds adds 30 tenths, which is 3 degrees; a full turn takes 6 seconds.
        g_overheadMarkerSpin = WrapAngle3600(g_overheadMarkerSpin + kMarkerSpinRate * dt);
        heading = g_overheadMarkerSpin;
    } else {
        // A marker that does not spin follows the camera's heading with a quarter turn added, so
        // the viewer keeps seeing the same side.
        heading = WrapAngle3600(camera->angles[0] + 900.0f);
    }
    V3DMATRIX matrix;
    V3D_MatRotationZ(&matrix, TenthsToRadians(heading));
    // The translation is relative to the camera. Subtracting in double before the cast to float
    // keeps precision at large world coordinates.
    matrix.m[3] = float(at[0] - camera->posD[0]);
    matrix.m[7] = float(at[1] - camera->posD[1]);
    matrix.m[11] = float(at[2] - camera->posD[2]);
    V3D_DrawModel(marker->model, camera, &matrix, 0, 0);

    V3D_SetSunColorF(sun[0], sun[1], sun[2]);
    V3D_SetRenderState(kRenderStateZWrite, 1);
}

// ---- Balloons ----

void Actor::DrawChatBalloons() {
    // Players' balloons do not depend on the option; those of other actors need its bit set.
    if (CountChatBalloons() == 0 || (!IsPlayerUID(uid) && !(DisplayOptions() & kNpcBalloonsShown)))
        return;
    V3DCAMERA* camera = WorldView();
    V3DFONT* font = OverheadFont(kBalloonFont);
    if (!camera || !font)
        return;
    ChatBubbleLine lines[kChatBalloonLines];
    const int count = LayOutChatBubbles(*this, lines);
    if (count == 0)
        return;

    double at[3];
    OverheadPoint(*this, kBalloonAboveHead, 1.0, 0.0, at);
    float ax = 0, ay = 0;
    if (!Project(camera, at, &ax, &ay))
        return;
    ay -= kBalloonLift;
    const float screenWidth = float(V3D_ScreenWidth());
    // Only the anchor is tested, and only against the left and right edges: on a screen 800 wide
    // it must lie strictly between 15 and 785.
    if (ax <= kBalloonEdge || ax >= screenWidth - kBalloonEdge)
        return;

    // The bubbles: lines of one message together, as wide as the widest, as opaque as the most opaque.
    struct Bubble {
        // A bubble covers the neighbouring entries from first to first + lines - 1. Tops are
        // screen rows, which grow downwards.
        int first = 0, lines = 0, width = 0, top = 0, height = 0, tailTop = 0, tailHeight = 0;
        float alpha = 0;
    } bubbles[kChatBalloonLines];
    int bubbleCount = 0;
    int widths[kChatBalloonLines];
    for (int i = 0; i < count; ++i) {
        Bubble& b = bubbles[lines[i].bubble];
        if (b.lines++ == 0)
            b.first = i;
        // The widths are kept because the drawing loop centres each line on its own width, not on
        // that of the bubble.
        widths[i] = V3D_GetStringWidth(balloons[lines[i].slot], font);
        b.width = std::max(b.width, widths[i]);
        b.alpha = std::max(b.alpha, lines[i].alpha);
        bubbleCount = lines[i].bubble + 1;
    }
    V3DBITMAP* tail = SkinBitmap("chat_tail");
    V3DBITMAP* connect = SkinBitmap("chat_connect");
    V3DBITMAP* balloon = SkinBitmap("chat_balloon");
    const int fontHeight = V3D_GetFontHeight(font);
    // Stacked upwards from the anchor: the newest bubble lowest, its tail pointing at the head; each older bubble
    // joined to the one below by a connecting piece.
    int bottom = int(ay);
    // Runs from the newest bubble to the oldest, each top becoming the next one's bottom. From an
    // anchor at 300, a tail 10 high, a font height of 14 and two lines, the body is 14 + 34 = 48
    // high and spans 242 to 290; the next older bubble builds up from 242.
    for (int k = bubbleCount - 1; k >= 0; --k) {
        Bubble& b = bubbles[k];
        const V3DBITMAP* piece = k == bubbleCount - 1 ? tail : connect;
        b.tailHeight = piece ? piece->height : 0;
        b.tailTop = bottom - b.tailHeight;
        b.height = fontHeight + b.lines * kBalloonLineHeight;
        b.top = b.tailTop - b.height;
        bottom = b.top;
    }
    const uint32_t savedColour = V3D_GetColor();
    const uint32_t savedText = V3D_GetTextColor();
    V3D_SetColorRGB(255, 255, 255);
    const int x = int(ax);
    for (int k = 0; k < bubbleCount; ++k) {
        const Bubble& b = bubbles[k];
        const int alpha = std::clamp(int(b.alpha * 255.0f), 0, 255);
        const V3DBITMAP* piece = k == bubbleCount - 1 ? tail : connect;
        if (piece)
            DrawBitmap(piece, x - piece->width / 2, b.tailTop, piece->width, b.tailHeight, alpha);
        // A text width of 100 gives a body 132 wide that starts 66 left of the anchor.
        DrawBitmap(balloon, x - b.width / 2 - kBalloonMargin, b.top, b.width + 2 * kBalloonMargin, b.height, alpha);
        // The body is one font height taller than its lines need; half of that is left above the
        // first line.
        int y = b.top + fontHeight / 2;
        for (int i = b.first; i < b.first + b.lines; ++i, y += kBalloonLineHeight) {
            const char* text = balloons[lines[i].slot];
            // The colour bits stay zero, so the text is black and each line fades by its own alpha
            // even where the bubble is still more opaque.
            V3D_SetTextColor(uint32_t(std::clamp(int(lines[i].alpha * 255.0f), 0, 255)) << 24);
            V3D_DrawString(font, x - widths[i] / 2, y, 0.0f, text);
        }
    }
    V3D_SetColor(savedColour);
    V3D_SetTextColor(savedText);
}

// ---- Name tag ----

void Actor::DrawNameTag() {
    // Composes the tag first and projects only if there is one. The drawing state is saved after
    // the last early return, so leaving early needs no restoring.
    NameTagLook look;
    if (!ComposeNameTag(*this, &look))
        return;
    V3DCAMERA* camera = WorldView();
    V3DFONT* font = OverheadFont(look.band);
    if (!camera || !font)
        return;
    double at[3];
    double headZ = 0;
    if (HeadPosition(*this, at, &headZ)) {
        // A true answer from HeadPosition guarantees a model and a head node, so neither is tested
        // again. With a head radius of 6 the anchor is 2 * 6 + 20 = 32 units over the node.
        at[2] += 2.0 * double(model->headNode->sphereRadius) + kTagAboveHead;
    } else {
        at[0] = Pos.x, at[1] = Pos.y;
        // The scale is a percentage: 150 with a model height of 70 puts the anchor 105 units over
        // the actor.
        at[2] = Pos.z + double(scalePercent) * 0.01 * (model ? model->height : 0.0f);
    }
    float ax = 0, ay = 0;
    if (!Project(camera, at, &ax, &ay) || ax < camera->vpLeft || ax >= camera->vpRight || ay < camera->vpTop ||
        ay >= camera->vpBottom)
        return;
    // The base colour is a marker value for white and must not be looked up in the palette.
    const uint32_t rgba = look.colour == kNameTagBaseColour ? 0xFFFFFFFFu : PaletteColour(look.colour);
    const uint32_t argb = ToArgb(rgba, look.alpha);
    const int lineHeight = V3D_GetFontHeight(font);
    const int x = int(ax), anchorY = int(ay);
    // A title takes the anchor row and pushes the name one line up; without a title the name
    // itself stands there.
    const int nameY = look.title[0] ? anchorY - lineHeight : anchorY;
    const int nameWidth = V3D_GetStringWidth(look.name, font);
    const uint32_t savedText = V3D_GetTextColor();
    const uint32_t savedColour = V3D_GetColor();

    // A negative entry means no underline, and the local player's own tag never gets one. The line
    // lies below the anchor row, thus under the title when there is one.
    if (look.underline >= 0 && !localPlayer) {
        const uint32_t line = PaletteColour(look.underline);
        V3D_FillRect(x - nameWidth / 2, anchorY + lineHeight, nameWidth, kUnderline, int(line & 0xFF),
                     int(line >> 8 & 0xFF), int(line >> 16 & 0xFF), look.alpha);
    }
    if (look.healthBar) {
        const V3DBITMAP* back = SkinBitmap("statblack");
        const V3DBITMAP* bar = SkinBitmap("statred");
        V3D_SetColorRGB(255, 255, 255);
        // The background gives the bar its place, so without it the red part is not drawn either.
        if (back) {
            const int top = nameY - kHealthBarGap - back->height;
            const int left = x - back->width / 2;
            DrawBitmap(back, left, top, back->width, back->height, kHealthBarBackAlpha);
            if (bar && bar->texture) {
                // The bar's picture is cut, not squeezed, to the share of health left.
                const int width = bar->width * look.healthPermille / 1000;
                // The division rounds down: a picture 100 wide at 455 permille shows 45 columns,
                // and very low health can round to 0, which is skipped.
                if (width > 0)
                    V3D_DrawSprite(bar->texture, bar->x, bar->y, width, bar->height, left, top, width, bar->height,
                                   255);
            }
        }
    }
    DrawShadowedText(font, x - nameWidth / 2, nameY, look.name, argb);
    if (look.title[0])
        DrawShadowedText(font, x - V3D_GetStringWidth(look.title, font) / 2, anchorY, look.title, argb);
    // Both colours are shared drawing state and are handed back as they were found.
    V3D_SetTextColor(savedText);
    V3D_SetColor(savedColour);
}
