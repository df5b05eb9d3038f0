// Hit reactions of actors (the flinch, blood, pose, edge flash and camera shake of a hit) and their floating combat
// texts (classification, life, rise and drawing over the head).
#include "game/entities/actor_combat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/actor_utils.h"
#include "game/entities/entity_links.h"
#include "game/entities/flying_models.h"
#include "game/entities/game_sounds.h"
#include "game/entities/game_world.h"
#include "game/entities/world_local.h"
#include "models/anim/v3d_anim.h"
#include "models/anim/v3d_anim_tree.h"
#include "models/anim/v3d_notes.h"
#include "models/anim/v3d_skeleton.h"
#include "models/v3d_model.h"
#include "render/v3d_2d.h"
#include "render/v3d_camera.h"
#include "render/v3d_font.h"
#include "scene/visibility/v3d_view.h"

namespace {

// The damage types 32-51 by name.
constexpr int kFirstDamageType = 32;
// A type's index is its number minus 32, so the order is fixed: type 35 is index 3, "Fire". The
// count below follows the table's length, so a name appended here also extends the accepted range.
const char* const kDamageTypeNames[] = {"Slashing",  "Piercing", "Crushing", "Fire",     "Cold",
                                        "Acid",      "Chemical", "Radiation", "Ballistic", "Poison",
                                        "Sonic",     "Laser",    "Explosive", "Plasma",   "Electric",
                                        "Psionic",   "EMP",      "Gamma",     "Gas",      "Disease"};
constexpr int kDamageTypeCount = int(std::size(kDamageTypeNames));

// The result kinds that name a code of their own; any other kind is 'A' (typed damage) or 'H'.
struct KindCode {
    int kind;
    char code;
};
constexpr KindCode kKindCodes[] = {{0, 'M'}, {4, 'S'}, {6, 'F'}, {7, 'C'}, {8, 'G'}};
constexpr int kResistedKind = 9;
constexpr int kKnockdownType = 44;
constexpr int kStunType = 52;

// The texts of the codes; 'A' adds the damage-type name, 'H' and 'S' show the amount alone.
struct CodeText {
    char code;
    const char* format;
};
// One call serves all rows: snprintf ignores the amount where a format has no %d. 'H' and 'S' have
// no row on purpose, which sends them to the bare number at the end of FormatCombatText.
constexpr CodeText kCodeTexts[] = {{'C', "%d Critical!"}, {'F', "%d Falling"}, {'G', "%d Glance"},
                                   {'K', "!Knockdown!"},  {'M', "Miss"},        {'R', "Resisted"},
                                   {'T', "!Stun!"}};

// The two blood routines of a hit. The first: the splat's sound at the impact. The second: a pool of blood on
// whatever lies under the struck actor, facing up, from the world's "dcl_blood" texture (none without one: blood
// never falls back to a scorch mark).
constexpr const char* kBloodDecal = "blood";
constexpr double kBloodDecalRaise = 4.0;  // above the actor's feet, so the projection starts above the ground

void SplatBloodAt(const double impact[3], const char* sound) {
    PlaySoundAt(sound, float(impact[0]), float(impact[1]), float(impact[2]), 255);
}

void PoolBloodUnder(GameWorld* world, const double position[3]) {
    if (!world || !world->scene)
        return;
    static constexpr float kUp[3] = {0, 0, 1};
    const double at[3] = {position[0], position[1], position[2] + kBloodDecalRaise};
    world->AddDecal(kBloodDecal, at, kUp, false);
}

// A busy actor that is never drawn keeps its texts until they are shown; past this many the oldest go.
constexpr size_t kMaxCombatTexts = 64;

// Hit reactions.
constexpr int kMaxReactingStance = 9;
// This is 800 squared, so it can be compared with viewDistanceSq without a square root.
constexpr float kReactionRangeSq = 640000.0f;  // out of view beyond 800 units nothing more happens
constexpr double kReactionRaise = 100.0;
constexpr double kReactionSpeed = 15000.0;      // units per second a hit takes to arrive
constexpr int kSpecialReaction = 150;
constexpr double kQueuedReactionDelay = 0.25, kSpecialReactionDelay = 0.5;
constexpr float kPoseFadeIn = 0.08f, kPoseHold = 0.05f, kPoseFadeOut = 0.08f;
// These are frame numbers in the overlay clip, not clip names. ApplyHitReaction draws one of the
// three at random for the side it has chosen.
constexpr int kFrontPoses[3] = {1, 2, 9};
constexpr int kBackPoses[3] = {10, 11, 18};
constexpr int kCriticalKind = 7, kGlanceKind = 8;

// This accepts kind 4, which ScheduleHitReaction turns away; the two lists differ and must be
// changed separately.
bool ReactsToKind(int kind) {
    return kind == 1 || kind == 4 || kind == 7 || kind == 8;
}

// The differences are taken in double and only the result is narrowed, so large world coordinates
// don't lose the small distance between two actors.
float Distance(const double a[3], const double b[3]) {
    const double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    return float(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
}

// The screen edge a hit from that relative angle (tenths of a degree) flashes.
int EdgeOf(float relative) {
    // This quarter straddles zero, hence the "or": 200 and 3400 both give edge 3. The later tests
    // rely on it having taken everything up to 450 and from 3150, and expect an angle already
    // wrapped to one turn.
    if (relative <= 450.0f || relative >= 3150.0f)
        return 3;
    if (relative <= 1350.0f)
        return 1;
    if (relative <= 2250.0f)
        return 2;
    return 0;
}

}  // namespace

// ---- The rules of the texts ----

char ClassifyCombatText(int kind, int damageType) {
    // The order of the tests settles overlaps. A resisted result stays 'R' whatever its type, and
    // type 44 becomes 'K' although the name table also holds it. Kind 7 with type 35 gives 'C',
    // since the kind table is read before the damage name; kind 1 with type 35 gives 'A'.
    if (kind == kResistedKind)
        return 'R';
    if (damageType == kKnockdownType)
        return 'K';
    if (damageType == kStunType)
        return 'T';
    for (const KindCode& row : kKindCodes)
        if (row.kind == kind)
            return row.code;
    return DamageTypeName(damageType) ? 'A' : 'H';
}

const char* DamageTypeName(int damageType) {
    const int index = damageType - kFirstDamageType;
    return index >= 0 && index < kDamageTypeCount ? kDamageTypeNames[index] : nullptr;
}

void FormatCombatText(const CombatText& entry, char* out, size_t size) {
    if (!out || !size)
        return;
    // Terminating first means that the paths which write nothing still leave a valid empty string.
    out[0] = 0;
    const int amount = entry.amount;
    // A head hit replaces the text of every code but the miss: a critical of 120 at location 1
    // reads "120 Head Shot!".
    if (entry.location == 1 && entry.code != 'M') {
        std::snprintf(out, size, "%d Head Shot!", amount);
        return;
    }
    if (entry.code == 'A') {
        // A typed result prints its amount even when that is 0, unlike the bare number below. A
        // type without a name leaves the text empty.
        if (const char* name = DamageTypeName(entry.damageType))
            std::snprintf(out, size, "%d %s", amount, name);
        return;
    }
    for (const CodeText& row : kCodeTexts) {
        if (row.code == entry.code) {
            std::snprintf(out, size, row.format, amount);
            return;
        }
    }
    // A zero leaves the text empty, and DrawCombatText skips empty texts.
    if (amount != 0)
        std::snprintf(out, size, "%d", amount);
}

// Each place further from the newest starts 35 ms later but climbs faster. At age 200, k = 1 gives
// 165 / 24.8, so 6 pixels, and k = 2 gives 130 / 23.6, so 5. From k = 22 the span is no longer
// positive and the result is -1, which CombatTextAlpha turns into "not drawn".
int CombatTextRise(float age, int k) {
    const float span = 26.0f - 1.2f * float(k);
    if (!(span > 0))
        return -1;
    return int((age - 35.0f * float(k)) / span);
}

int CombatTextAlpha(int rise) {
    // The product is taken before the division to keep integer precision: a rise of 100 gives 255
    // - 102 = 153. A negative rise, from a text whose stagger has not passed, lands above 255 and
    // is rejected below.
    const int alpha = std::abs(255 - rise * 255 / 250);
    return alpha > 255 || alpha == 0 ? -1 : alpha;
}

// The index climbs from 0 to 4 during the first 420 ms and then settles at 3, so the text swells
// briefly before taking its lasting font.
int CombatTextFont(float age) {
    if (age <= 60.0f)
        return -1;
    if (age <= 120.0f)
        return 0;
    if (age <= 180.0f)
        return 1;
    if (age <= 240.0f)
        return 2;
    if (age <= 360.0f)
        return 3;
    if (age < 420.0f)
        return 4;
    return 3;
}

int CombatTextPalette(const CombatText& entry, bool onLocalPlayer) {
    char text[64];
    FormatCombatText(entry, text, sizeof text);
    // The colour follows the text actually shown, not the code, so a result whose text was
    // replaced by "Head Shot!" isn't coloured as a miss.
    if (std::strcmp(text, "Miss") == 0 || std::strcmp(text, "Resisted") == 0)
        return kCombatPaletteMiss;
    const bool typed = entry.code == 'A';
    // Being struck is tested before striking, so a result the local player causes on itself takes
    // the "on player" colours.
    if (onLocalPlayer)
        return typed ? kCombatPaletteTypedOnPlayer : kCombatPaletteOnPlayer;
    if (entry.byLocalPlayer)
        return typed ? kCombatPaletteTypedByPlayer : kCombatPaletteByPlayer;
    return kCombatPaletteOther;
}

// ---- Hit reactions ----

void Actor::ScheduleHitReaction(int amount, int reactionKind, const Actor* attacker, int arg) {
    (void)amount;
    if (!inView || !IsAlive() || stance > kMaxReactingStance || (animationFlags & kAnimPlayOnce) || IsVehicle())
        return;
    if (reactionKind != 1 && reactionKind != 7 && reactionKind != 8)
        return;
    double delay = 0;
    if (attacker) {
        // Both ends get the same raise, so it cancels out and the distance is that between the two
        // positions. An attacker 3000 units away gives a delay of 0.2 seconds.
        const double from[3] = {attacker->Pos.x, attacker->Pos.y, attacker->Pos.z + kReactionRaise};
        const double to[3] = {Pos.x, Pos.y, Pos.z + kReactionRaise};
        const double d = Distance(from, to);
        // A distance that isn't finite leaves the delay at 0, which keeps a bad position from
        // producing a queue time that isn't a number.
        if (std::isfinite(d))
            delay = d / kReactionSpeed;
    }
    char name[kNameBuffer];
    std::snprintf(name, sizeof name, "%s%02d", "uar", 1);
    QueueActorAnimation(TheGameWorld(), attacker, name, 0, arg, reactionKind, GameTime() + delay, this);
}

void Actor::PlayHitReaction(int value, int reactionKind, const Actor* attacker, bool weapon, int arg) {
    if (!IsAlive() || stance > kMaxReactingStance || (animationFlags & kAnimPlayOnce) || IsVehicle())
        return;
    // A plain assignment, so all other animation flags are dropped. It comes before the range
    // test: a distant actor out of view still takes the combat idle and the new reaction time, but
    // plays nothing.
    animationFlags = kAnimCombatIdle;
    lastReactionTime = Clock();
    if (!inView && viewDistanceSq > kReactionRangeSq)
        return;
    char name[kNameBuffer] = "";
    if (weapon) {
        // Values from 150 select a special animation that plays at once; 150 gives "uwsp1", as 150
        // - 149 = 1.
        bool playNow = value >= kSpecialReaction;
        if (value >= kSpecialReaction) {
            std::snprintf(name, sizeof name, "%s%s%d", "uw", "sp", value - 149);
        } else if (variantCounts[2] > 0) {
            // The test above keeps the remainder from dividing by zero, and the unsigned cast
            // keeps it from going negative. With three variants the names run from "uaa1" to
            // "uaa3".
            std::snprintf(name, sizeof name, "%s%u", "uaa", unsigned(g_actorRandom()) % variantCounts[2] + 1);
            playNow = (g_actorRandom() & 1) != 0;
        } else {
            return;
        }
        LoadSecondaryAnimation(name, playNow, true);
        if (actorClass == kMountClass && rider) {
            char riderName[2 * kNameBuffer];
            // Skipping the first letter swaps the leading "u" for "m": "uwsp1" becomes "mwsp1_"
            // plus the mount's own set name. The rider gets the same playNow, so both start alike.
            std::snprintf(riderName, sizeof riderName, "m%s_%s", name + 1, animationSetName);
            rider->LoadSecondaryAnimation(riderName, playNow, true);
        }
        return;
    }
    if (!ReactsToKind(reactionKind))
        return;
    std::snprintf(name, sizeof name, "%s%02d", "uar", 1);
    GameWorld* world = TheGameWorld();
    if (value < kSpecialReaction)
        QueueActorAnimation(world, attacker, name, value, arg, reactionKind, GameTime() + kQueuedReactionDelay, this);
    else
        QueueActorAnimation(world, nullptr, name, 0, 0, 0, GameTime() + kSpecialReactionDelay, this);
}

void Actor::ApplyHitReaction(const char* poseName, const Actor* attacker, int blood, int kind, int amount) {
    // The local player passes even when out of view, because the edge flash, keyboard and camera
    // steps at the end still have to run.
    if (!model || (!inView && !localPlayer))
        return;
    GameWorld* world = TheGameWorld();
    // 1. The impact: high on a standing actor, lower on a crouching one, moved out towards the attacker.
    double impact[3] = {Pos.x, Pos.y, Pos.z + double(model->height) * (stance < 2 ? 0.75 : 0.35)};
    // This stays zero without an attacker. The impact is then not moved out, and the angle
    // computed below is a constant, so the side depends on the struck actor's heading alone.
    float towards[3] = {0, 0, 0};
    if (attacker) {
        // The height comes from the impact, not from the attacker, so the direction always slopes
        // upwards: an attacker 100 units away on the flat gives 45 degrees.
        const double from[3] = {attacker->Pos.x, attacker->Pos.y, impact[2] + kReactionRaise};
        const double length = Distance(impact, from);
        if (length > 0 && std::isfinite(length)) {
            // A fifth of the wider horizontal side of the model's box: a box 50 units wide moves
            // the impact out by 10.
            const double extent = std::max(model->box[3] - model->box[0], model->box[4] - model->box[1]) * 0.2;
            for (int i = 0; i < 3; ++i) {
                towards[i] = float((from[i] - impact[i]) / length);
                impact[i] += double(towards[i]) * extent;
            }
        }
    }
    // 2. Blood at the impact.
    if (blood) {
        SplatBloodAt(impact, kind == kCriticalKind ? "blood_splat_crit" : "blood_splat");
        const char* effect = kind == kGlanceKind ? "blood_sm" : kind == kCriticalKind ? "blood_lrg" : "blood_med";
        if (world && ResourceLink().addParticleEffectAt)
            ResourceLink().addParticleEffectAt(world->scene, effect, impact, towards, nullptr);
    }
    // 3. The pose frame by the side the hit came from.
    const double fromAttacker[2] = {-double(towards[0]), -double(towards[1])};
    // The angle is that of the hit's travel, from attacker to actor, in tenths of a degree: pi / 2
    // radians becomes 900.
    const float angle = float(std::atan2(fromAttacker[1], fromAttacker[0]) * 1800.0 / std::numbers::pi);
    const float relative = WrapAngle3600(angle - GetPerpendicularHeading());
    int pose = 0;
    if (isCharacter) {
        // A hit travelling against the reference heading reads about 1800, so the half turn around
        // that value takes the front poses. Models that aren't characters keep frame 0.
        const bool front = relative >= 900.0f && relative <= 2700.0f;
        const unsigned pick = unsigned(g_actorRandom()) % 3u;
        pose = front ? kFrontPoses[pick] : kBackPoses[pick];
    }
    // 4. The flinch, and the notes of its frame.
    const float strength = float(amount) * 0.01f * (kind == kCriticalKind ? 2.0f : 1.0f) + 0.5f;
    if (PlayOverlayAnimation(poseName, float(pose), strength, kPoseFadeIn, kPoseHold, kPoseFadeOut) && overlayClip &&
        overlayClip->clip && overlayClip->clip->anim) {
        V3DCAMERA* camera = CameraLink().view ? CameraLink().view() : nullptr;
        // The pair pose and pose - 1 spans a single frame, since the overlay holds one pose
        // instead of playing through the clip.
        RunNotes(overlayClip->clip->anim, camera, float(pose), float(pose) - 1.0f, overlayClip->clip->length,
                 0x7fffffff);
    }
    // 5. Blood under the actor.
    if (blood) {
        const double position[3] = {Pos.x, Pos.y, Pos.z};
        PoolBloodUnder(world, position);
    }
    // 6. The local player feels it: the edge towards the attacker flashes, the keyboard glows red, the camera shakes.
    if (!localPlayer)
        return;
    const int edge = EdgeOf(relative);
    int percent = 0;
    // Attribute 10 is preferred and 13 stands in when it is 0. If both are 0, percent stays 0 and
    // nothing is divided.
    const int32_t maximum = attributes[10] != 0 ? attributes[10] : attributes[13];
    if (maximum != 0)
        percent = int(int64_t(amount) * 100 / maximum);
    if (WorldUiLink().startEdgeFlash)
        WorldUiLink().startEdgeFlash(edge, percent);
    // The single-precision 2.55 multiplies in double: a full-health hit gives 254 (in float it would round to 255).
    if (EntityShell().keyboardLightingHit)
        EntityShell().keyboardLightingHit(int(double(std::clamp(percent, 0, 100)) * double(2.55f)));
    // The percentage isn't clamped here as it is for the keyboard, so an amount above the maximum
    // shakes harder still. At 20 percent the shake is 4.0 and the last argument 0.14.
    const float shake = float(percent) / 10.0f + 2.0f;
    if (CameraLink().shakeFromEdge)
        CameraLink().shakeFromEdge(edge, shake, shake / 100.0f + 0.1f);
}

// ---- Combat texts ----

void Actor::AddCombatText(const Actor* other, int kind, int damageType, int amount, int location) {
    // The list exists only while there are texts: it is made here on demand, and DrawCombatText
    // frees it once it is empty.
    if (!combatTexts)
        combatTexts = new CombatTextList;
    const float now = Clock();
    auto& list = combatTexts->entries;
    // Texts that have outlived their time would go at the next drawing; a flood of results is bounded.
    while (!list.empty() && (now - list.back().created > kCombatTextLifeMs || list.size() >= kMaxCombatTexts))
        list.pop_back();
    CombatText entry;
    entry.code = ClassifyCombatText(kind, damageType);
    entry.location = location;
    entry.kind = uint8_t(kind);
    entry.damageType = uint8_t(damageType);
    // The entry keeps 16 bits of the amount and 8 of the kind and type, so only 0 to 65535 and 0
    // to 255 are stored unchanged. The code above was chosen from the full values.
    entry.amount = uint16_t(amount);
    entry.created = now;
    if (other && other->localPlayer)
        entry.byLocalPlayer = true;
    else
        entry.group = groupRelation != 0;
    // Adding at the front keeps the list newest first, which both the trimming above and the
    // counting of k in DrawCombatText depend on.
    list.push_front(entry);
}

void Actor::DrawCombatText() {
    if (!combatTexts)
        return;
    const float now = Clock();
    auto& list = combatTexts->entries;
    V3DCAMERA* camera = CameraLink().view ? CameraLink().view() : nullptr;
    const double anchor[3] = {Pos.x, Pos.y, Pos.z + (model ? double(model->height) : 0.0)};
    float screen[4] = {0, 0, 0, 0};
    // When this is false the loop still runs, so texts expire and start ageing off screen; only
    // the drawing is skipped.
    const bool projected = camera && V3D_ProjectPointD(camera, anchor, screen) && std::isfinite(screen[0]) &&
                           std::isfinite(screen[1]) && screen[0] >= camera->vpLeft && screen[0] < camera->vpRight &&
                           screen[1] >= camera->vpTop && screen[1] < camera->vpBottom;
    const uint32_t savedText = V3D_GetTextColor();
    int k = 0;
    for (size_t i = 0; i < list.size();) {
        CombatText& entry = list[i];
        if (now - entry.created > kCombatTextLifeMs) {
            // The next text moves into this index, so the loop continues without advancing i, and
            // the erased one isn't counted in k.
            list.erase(list.begin() + std::ptrdiff_t(i));
            continue;
        }
        ++i;
        ++k;
        if (!entry.startedFlag) {
            // Only the ten newest may start. The first unstarted text beyond them ends the loop,
            // so those behind it are neither drawn nor expired in this call.
            if (k > kCombatTextsRising)
                break;
            // The rise is timed from the first drawing that reaches the text, while its life runs
            // from when it was added.
            entry.started = now;
            entry.startedFlag = true;
        }
        if (!projected)
            continue;
        const float age = now - entry.started;
        const int rise = CombatTextRise(age, k);
        const int alpha = CombatTextAlpha(rise);
        const int fontIndex = CombatTextFont(age);
        if (alpha < 0 || fontIndex < 0)
            continue;
        V3DFONT* font = ActorLink().combatFont ? ActorLink().combatFont(fontIndex) : nullptr;
        if (!font)
            continue;
        char text[64];
        FormatCombatText(entry, text, sizeof text);
        if (!text[0])
            continue;
        const uint32_t rgba = ActorLink().paletteColour ? ActorLink().paletteColour(CombatTextPalette(entry, localPlayer))
                                                        : 0xFFFFFFFFu;
        // The palette keeps red in the lowest byte and the text colour wants it above green and
        // blue, so the two outer bytes swap and the faded alpha replaces the palette's own. With
        // alpha 0x99, 0xFF0080FF becomes 0x99FF8000.
        const uint32_t argb = uint32_t(alpha) << 24 | (rgba & 0xFF) << 16 | (rgba >> 8 & 0xFF) << 8 | (rgba >> 16 & 0xFF);
        const int x = int(screen[0]) - V3D_GetStringWidth(text, font) / 2;
        const int y = int(screen[1]) - rise;
        // Black at the same alpha, drawn first and one pixel right and down, makes a shadow that
        // fades with the text and lies under it.
        V3D_SetTextColor(uint32_t(alpha) << 24);
        V3D_DrawString(font, x + 1, y + 1, 0.0f, text);
        V3D_SetTextColor(argb);
        V3D_DrawString(font, x, y, 0.0f, text);
    }
    V3D_SetTextColor(savedText);
    // This must stay last, as list refers into the object that is freed here.
    if (list.empty())
        FreeCombatTexts();
}

void Actor::FreeCombatTexts() {
    delete combatTexts;
    // Clearing the pointer makes a second call harmless and lets AddCombatText allocate a new
    // list.
    combatTexts = nullptr;
}
