// The music and ambience theme players: pending switches, kept and bleed themes, the two override layers, the
// fade-out slots, the theme provider and the placement of a main theme's sounds around the listener.
#include "sound/theme_player.h"

#include <strings.h>

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "sound/sound_mgr.h"
#include "sound/sound_tool_link.h"

namespace {

// ResetThemes puts this value back, so the run of placement draws after a reset is repeatable.
constexpr uint32_t kPlacementSeed = 8675309;
constexpr float kFadeLimitSeconds = 10.0f;

// The addresses of music and ambience serve as owner pointers for the instances they start, and
// LoopOf compares against them, so the two loops must stay where they are.
struct ThemeState {
    SoundLoop music{};
    SoundLoop ambience{};
    uint32_t placement = kPlacementSeed;
    // The area below counts only while this is true; SetThemeArea(nullptr) clears the flag and
    // leaves the old values behind it.
    bool hasArea = false;
    SoundThemeArea area{};
};
ThemeState g_theme;

bool ToolMode() {
    return SoundMgr::IsToolConnected() != 0;
}

// Passing the loop itself as owner is what lets GetThemeVariable and OnThemeInstanceEnded find the
// right loop again. A null program yields 0, the id that stands for no instance throughout.
SoundInstanceId StartTheme(SoundLoop& p, SoundProgram* program) {
    if (!program)
        return 0;
    return SoundMgr::PlaySound(program, nullptr, 1.0f, 255, SoundMgr::GetThemeProviderId(), &p);
}

// A theme instance is stopped outright (an evicted fade-out slot, an instance that will not end by itself).
void StopTheme(SoundInstanceId id) {
    if (id)
        SoundMgr::StopInstance(id);
}

// Empty entries are skipped first, so a null program matches nothing. A match may have no
// instance, because its theme has not started or has ended.
SoundLoopBleed* BleedHolding(SoundLoop& p, const SoundProgram* program) {
    for (SoundLoopBleed& b : p.bleed)
        if (b.program && b.program == program)
            return &b;
    return nullptr;
}

void ClearOverride(SoundLoopOverride& o) {
    o = SoundLoopOverride{};
}

// With the countdown at 0, a made-up second takes it to -1 and Tick calls Switch. Passing false
// keeps that second from ageing the fade-out slots. Nothing happens if no switch is pending.
void PerformPendingNow(SoundLoop& p) {
    p.countdown = 0.0f;
    SoundMgr::SoundLoopOps::Tick(p, 1.0f, false);
}

// The switch to the pending theme once its countdown ran out.
void Switch(SoundLoop& p) {
    using namespace SoundMgr::SoundLoopOps;
    // A persistent current theme moves to the kept place instead of fading, and whatever was kept
    // before must fade first or its instance would be lost. A current theme that is not persistent
    // simply fades.
    if (p.pendingKeep && p.currentPersistent) {
        if (p.keptInstance)
            FadeOut(p, p.keptInstance, p.keptProgram);
        p.keptProgram = p.currentProgram;
        p.keptInstance = p.currentInstance;
    } else if (p.currentInstance) {
        FadeOut(p, p.currentInstance, p.currentProgram);
    }
    p.currentInstance = 0;
    if (p.pendingProgram) {
        // A neighbour's theme that already plays is taken over, so it carries on without a
        // restart. Its entry is emptied in the same step, so that the instance has one holder.
        if (SoundLoopBleed* b = BleedHolding(p, p.pendingProgram)) {
            p.currentInstance = b->instance;
            *b = SoundLoopBleed{nullptr, 0, -1.0f};
        } else if (p.pendingPersistent && p.keptProgram) {
            p.currentInstance = p.keptInstance;
            p.keptProgram = nullptr;
            p.keptInstance = 0;
        } else if (!p.lower.active && !p.upper.active) {
            // While an override is active nothing is started here; the program is still recorded
            // below, and Start begins it when the override ends. Otherwise a copy that is still
            // fading is preferred to a second one.
            const SoundInstanceId revived = ReviveFading(p, p.pendingProgram);
            p.currentInstance = revived ? revived : StartTheme(p, p.pendingProgram);
        }
    }
    // A switch without keep also ends the kept theme. One that was taken over above has already
    // left the kept fields, so it is not faded here.
    if (!p.pendingKeep && p.keptProgram) {
        if (p.keptInstance)
            FadeOut(p, p.keptInstance, p.keptProgram);
        p.keptProgram = nullptr;
        p.keptInstance = 0;
    }
    p.currentProgram = p.pendingProgram;
    p.currentPersistent = p.pendingPersistent;
    p.switchPending = 0;
}

// The instance a theme variable is about: the parent of a spawned instance, else the instance itself.
SoundInstanceId ThemeIdOf(const SoundProgramInstance* inst) {
    return inst ? (inst->parent ? inst->parent : inst->id) : 0;
}

// Themes in the bleed entries and fade-out slots are left out on purpose: the former answer with
// their own weight, the latter must read as gone.
bool IsAudible(const SoundLoop& p, SoundInstanceId id) {
    return id && (id == p.currentInstance || id == p.keptInstance || id == p.lower.instance || id == p.upper.instance);
}

// The owner is compared and not cast, so an instance started by other code gives null and is
// ignored by the callers.
SoundLoop* LoopOf(void* owner) {
    return owner == &g_theme.music ? &g_theme.music : owner == &g_theme.ambience ? &g_theme.ambience : nullptr;
}

// The bit pattern travels unchanged in the low 32 bits: 1.0f becomes 0x3F800000, not the integer
// 1. GetThemeVariable returns 2 to tell the reader that the value is a float.
intptr_t FloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return intptr_t(bits);
}

// A stopped instance is forgotten first, so that its ended report finds nothing of this player to change.
void RestartLocal(SoundLoop& p, SoundInstanceId* instance, SoundProgram* program) {
    const SoundInstanceId old = *instance;
    *instance = 0;
    StopTheme(old);
    *instance = StartTheme(p, program);
}

// The topmost active layer decides which instance is asked. An active upper override without a
// program gives id 0, even when a lower override exists beneath it. In tool mode no local record
// is read.
SoundHandle SlotSound(SoundLoop& p, int slot) {
    if (ToolMode() || slot < 0 || slot > 3)
        return 0;
    SoundInstanceId id = p.currentInstance;
    if (p.upper.active)
        id = p.upper.program ? p.upper.instance : 0;
    else if (p.lower.active)
        id = p.lower.instance;
    const SoundProgramInstance* inst = SoundMgr::ResolveInstance(id);
    if (!inst)
        return 0;
    const SoundHandle h = inst->slots[slot];
    return h && SoundMgr::IsValidSound(h) ? h : 0;
}

}  // namespace

namespace SoundMgr {

SoundLoop& MusicLoop() {
    return g_theme.music;
}

SoundLoop& AmbienceLoop() {
    return g_theme.ambience;
}

namespace SoundLoopOps {

// Only the records are cleared; instances that still play are not stopped here.
void Init(SoundLoop& p) {
    p = SoundLoop{};
    for (SoundLoopBleed& b : p.bleed)
        b.weight = -1.0f;
}

// The first free slot wins. With all six in use, the one that has faded longest is evicted; if all
// times are still 0, that is slot 0.
int TakeFadeSlot(SoundLoop& p) {
    int oldest = 0;
    float largest = 0.0f;
    for (int i = 0; i < 6; ++i) {
        if (!p.fades[i].instance)
            return i;
        if (p.fades[i].time > largest) {
            largest = p.fades[i].time;
            oldest = i;
        }
    }
    const SoundInstanceId id = p.fades[oldest].instance;
    // The slot is emptied before the stop, so an ended report arriving during it finds no slot to
    // clear.
    p.fades[oldest] = SoundLoopFade{};
    StopTheme(id);
    return oldest;
}

// Nothing is stopped here. Once the instance sits in a slot and the caller has cleared its own
// field, "isinarea" reads 0 and the program can end by itself. A caller that left its field set
// would keep the answer at 1.
void FadeOut(SoundLoop& p, SoundInstanceId instance, SoundProgram* program) {
    const int slot = TakeFadeSlot(p);
    if (instance) {
        if (ToolMode()) {
            ToolFadeInstance(instance);
        } else if (SoundProgramInstance* inst = ResolveInstance(instance)) {
            inst->wait = 0.0f;  // runs at once and sees "isinarea" drop
        }
    }
    p.fades[slot] = SoundLoopFade{instance, program, 0.0f};
}

// Used before starting a theme, so that one still fading out carries on instead of playing twice.
// Tick may already have marked it as finishing, so the mark is removed; tool ids have no local
// record to clear.
SoundInstanceId ReviveFading(SoundLoop& p, SoundProgram* program) {
    for (SoundLoopFade& f : p.fades)
        if (f.instance && f.program == program) {
            const SoundInstanceId id = f.instance;
            f = SoundLoopFade{};
            if (!ToolMode())
                ClearInstanceFinishing(id);
            return id;
        }
    return 0;
}

void Tick(SoundLoop& p, float frameSeconds, bool ageFades) {
    if (ageFades) {
        for (SoundLoopFade& f : p.fades) {
            if (!f.instance)
                continue;
            f.time += frameSeconds;
            // With frames of 0.5 seconds a slot at exactly 10.0 is left alone and is acted on at
            // 10.5. If the instance accepts the finishing request, its slot stays taken until the
            // ended report and the request repeats each tick; otherwise it is stopped outright.
            if (!(f.time > kFadeLimitSeconds))
                continue;
            // In tool-link mode the id is the tool's: it is stopped there, no record is read.
            if (!ToolMode() && SetInstanceFinishing(f.instance))
                continue;
            const SoundInstanceId id = f.instance;
            f = SoundLoopFade{};
            StopTheme(id);
        }
    }
    if (p.switchPending) {
        // A crossfade of 1.0 with frames of 0.25 switches on the fourth tick; a crossfade of 0
        // switches on the next one.
        p.countdown -= frameSeconds;
        if (p.countdown <= 0.0f)
            Switch(p);
    }
}

// Only a persistent pending theme is brought forward; others keep their countdown.
void CompletePending(SoundLoop& p, int flag) {
    if (flag && p.switchPending && p.pendingPersistent)
        PerformPendingNow(p);
}

void SetTheme(SoundLoop& p, SoundProgram* program, float crossfade, int persistent, int keep, int dropOverrides) {
    if (dropOverrides) {
        // The instance must be handed to a fade-out slot before ClearOverride wipes its id, or
        // nothing here could end it any more.
        for (SoundLoopOverride* o : {&p.upper, &p.lower})
            if (o->active && (o->flags & kOverrideDropOnTheme)) {
                if (o->instance)
                    FadeOut(p, o->instance, o->program);
                ClearOverride(*o);
            }
    }
    if (program == p.currentProgram) {
        if (p.switchPending && p.pendingPersistent && keep)
            PerformPendingNow(p);
        // Persistence only accumulates: a later request for the same theme without it does not
        // take it away.
        p.currentPersistent = p.currentPersistent || persistent;
        p.switchPending = 0;
        return;
    }
    if (p.switchPending) {
        // Repeating the pending request leaves countdown and keep untouched, so a caller may ask
        // again each frame without postponing the switch.
        if (program == p.pendingProgram) {
            p.pendingPersistent = p.pendingPersistent || persistent;
            return;
        }
        // Say A plays, persistent B is pending and C is requested with keep. B is made current at
        // once, so that C's own switch finds a persistent current theme to keep; without this step
        // B would be overwritten and lost.
        if (p.pendingPersistent && keep)
            PerformPendingNow(p);
    }
    p.pendingProgram = program;
    p.pendingPersistent = persistent;
    p.countdown = crossfade;
    p.switchPending = 1;
    p.pendingKeep = keep;
    // The theme is already held as a neighbour's, so there is no silence to bridge and the
    // countdown is skipped.
    if (program && BleedHolding(p, program))
        PerformPendingNow(p);
}

// The current and kept programs stay recorded, because Start needs them to bring the themes back
// after an override. Bleed entries are forgotten whole, since neighbours are offered anew by
// UpdateBleed.
void FadeOutAll(SoundLoop& p) {
    if (p.currentInstance)
        FadeOut(p, p.currentInstance, p.currentProgram);
    if (p.keptInstance)
        FadeOut(p, p.keptInstance, p.keptProgram);
    p.currentInstance = 0;
    p.keptInstance = 0;
    for (SoundLoopBleed& b : p.bleed)
        if (b.program) {
            if (b.instance)
                FadeOut(p, b.instance, b.program);
            b.program = nullptr;
            b.instance = 0;
        }
}

void Start(SoundLoop& p) {
    if (p.currentProgram)
        p.currentInstance = StartTheme(p, p.currentProgram);
    if (p.keptProgram)
        p.keptInstance = StartTheme(p, p.keptProgram);
}

// While the upper override is active this layer only keeps its records: no main theme is faded or
// started and the new program gets no instance. UpdateTop starts it later. An active override with
// a null program silences the main themes.
void Update(SoundLoop& p, int active, SoundProgram* program, int flags, int restart) {
    SoundLoopOverride& o = p.lower;
    if (!p.upper.active) {
        if (active && !o.active)
            FadeOutAll(p);
        else if (!active && o.active && restart)
            Start(p);
    }
    // Clearing the program makes the comparison below see a change, so a swapped override starts
    // its new theme, and the same program starts afresh when it is activated again later.
    if (o.active && (!active || program != o.program)) {
        if (o.instance)
            FadeOut(p, o.instance, o.program);
        o.instance = 0;
        o.program = nullptr;
    }
    if (active) {
        if (program != o.program) {
            o.program = program;
            o.instance = p.upper.active ? 0 : StartTheme(p, program);
        }
        o.flags = flags;
        o.active = 1;
    } else {
        o.flags = flags;
        o.active = 0;
    }
}

// The upper override covers exactly one layer, the lower override if that is active and otherwise
// the main themes. Only that layer is faded on the way in and, if restart is set, started again on
// the way out.
void UpdateTop(SoundLoop& p, int active, SoundProgram* program, int flags, int restart) {
    SoundLoopOverride& o = p.upper;
    if (p.lower.active) {
        if (active && !o.active) {
            const SoundInstanceId lower = p.lower.instance;
            // Only the instance is dropped; the lower program stays recorded so that it can be
            // started again when the upper override goes.
            p.lower.instance = 0;
            FadeOut(p, lower, p.lower.program);
        } else if (!active && o.active && restart) {
            p.lower.instance = StartTheme(p, p.lower.program);
        }
    } else if (active && !o.active) {
        FadeOutAll(p);
    } else if (!active && o.active && restart) {
        Start(p);
    }
    if (o.active && (!active || program != o.program)) {
        if (o.instance)
            FadeOut(p, o.instance, o.program);
        o.instance = 0;
        o.program = nullptr;
    }
    if (active && program != o.program) {
        o.program = program;
        o.instance = StartTheme(p, program);
    }
    o.flags = flags;
    o.active = active ? 1 : 0;
}

// A main, kept or bleed theme that ends keeps its program and loses just its instance id. For an
// override the one-shot flag decides: with it the layer is cleared and the one beneath resumes,
// without it the layer stays active and silent.
void OnInstanceEnded(SoundLoop& p, SoundInstanceId instance) {
    if (!instance)
        return;
    if (instance == p.currentInstance) {
        p.currentInstance = 0;
    } else if (instance == p.keptInstance) {
        p.keptInstance = 0;
    } else if (instance == p.lower.instance) {
        p.lower.instance = 0;
        if (p.lower.flags & kOverrideOneShot) {
            // Under an active upper override the main themes must stay silent. Clearing the lower
            // layer is enough then, as the end of the upper one will find no lower override and
            // start them.
            if (!p.upper.active && p.lower.active)
                Start(p);
            ClearOverride(p.lower);
        }
    } else if (instance == p.upper.instance) {
        p.upper.instance = 0;
        if (p.upper.flags & kOverrideOneShot) {
            if (p.upper.active) {
                if (p.lower.active)
                    p.lower.instance = StartTheme(p, p.lower.program);
                else
                    Start(p);
            }
            ClearOverride(p.upper);
        }
    } else {
        // The program stays in the entry, so ApplyBleed starts the theme again if the neighbour is
        // offered once more.
        for (SoundLoopBleed& b : p.bleed)
            if (b.instance == instance) {
                b.instance = 0;
                return;
            }
        for (SoundLoopFade& f : p.fades)
            if (f.instance == instance) {
                f = SoundLoopFade{};
                return;
            }
    }
}

// The sign tells offered from stale. A weight of 0.6 becomes -0.6; a new offer of 0.4 overwrites
// it with 0.4, while an entry that gets no offer stays negative and is removed by ApplyBleed.
void AgeBleed(SoundLoop& p) {
    for (SoundLoopBleed& b : p.bleed)
        b.weight = -b.weight;
}

void AddBleed(SoundProgram* program, SoundLoop& p, float weight) {
    // The theme that is current, or about to be, needs no second copy. During a pending switch the
    // outgoing theme may be offered, which ApplyBleed relies on.
    if (!program || program == (p.switchPending ? p.pendingProgram : p.currentProgram))
        return;
    if (p.lower.active || p.upper.active)
        return;
    if (SoundLoopBleed* b = BleedHolding(p, program)) {
        b->weight = weight;
        return;
    }
    int chosen = -1;
    // The bar drops to each weaker entry found, so the weakest is replaced. With entries 0.3 and
    // -0.5 and an offer of 0.4, the first is chosen and the bar becomes 0.3, which the second does
    // not undercut. A free entry wins over both; if neither is weaker, the offer is dropped.
    float d = weight;
    for (int i = 0; i < 2; ++i) {
        const SoundLoopBleed& b = p.bleed[i];
        if (!b.program) {
            chosen = i;
            break;
        }
        if ((b.weight > 0.0f && b.weight < d) || (b.weight < 0.0f && b.weight > -d)) {
            chosen = i;
            d = std::fabs(b.weight);
        }
    }
    if (chosen < 0)
        return;
    SoundLoopBleed& b = p.bleed[chosen];
    if (b.instance)
        FadeOut(p, b.instance, b.program);
    // The theme is not started yet: a stronger offer in the same round may still push it out.
    b = SoundLoopBleed{program, 0, weight};
}

void ApplyBleed(SoundLoop& p) {
    for (SoundLoopBleed& b : p.bleed) {
        if (!b.program)
            continue;
        if (b.instance) {
            if (b.weight < 0.0f || p.lower.active || p.upper.active) {
                FadeOut(p, b.instance, b.program);
                b.program = nullptr;
                b.instance = 0;
            }
        } else if (b.weight > 0.0f) {
            // The outgoing theme belongs to a neighbour as well, so its instance changes holder
            // and plays on. Clearing the current id keeps Switch from fading it.
            if (p.switchPending && b.program == p.currentProgram) {
                b.instance = p.currentInstance;
                p.currentInstance = 0;
            } else {
                const SoundInstanceId revived = ReviveFading(p, b.program);
                b.instance = revived ? revived : StartTheme(p, b.program);
            }
        } else if (b.weight < 0.0f) {
            // A neighbour no longer offered whose theme never started: forgotten, so that the next ageing does not
            // turn its weight positive again and start it while the listener is nowhere near.
            b.program = nullptr;
        }
    }
}

// Fading themes are stopped and not restarted. Of the layers, only the topmost active one starts
// again, since those it covers are meant to be silent. An override restarts even if its instance
// has ended, a main or kept theme only if it still has one.
void RestartInTool(SoundLoop& p) {
    for (SoundLoopFade& f : p.fades) {
        const SoundInstanceId id = f.instance;
        f = SoundLoopFade{};
        StopTheme(id);
    }
    for (SoundLoopBleed& b : p.bleed)
        if (b.instance)
            RestartLocal(p, &b.instance, b.program);
    if (p.upper.active) {
        RestartLocal(p, &p.upper.instance, p.upper.program);
    } else if (p.lower.active) {
        RestartLocal(p, &p.lower.instance, p.lower.program);
    } else {
        if (p.currentInstance)
            RestartLocal(p, &p.currentInstance, p.currentProgram);
        if (p.keptInstance)
            RestartLocal(p, &p.keptInstance, p.keptProgram);
    }
}

}  // namespace SoundLoopOps

void ResetThemes() {
    SoundLoopOps::Init(g_theme.music);
    SoundLoopOps::Init(g_theme.ambience);
    g_theme.placement = kPlacementSeed;
    g_theme.hasArea = false;
}

void UpdateThemes(float frameSeconds) {
    SoundLoopOps::Tick(g_theme.music, frameSeconds, true);
    SoundLoopOps::Tick(g_theme.ambience, frameSeconds, true);
}

// The order matters: ageing marks old entries stale, the offers refresh or replace them, and only
// then are themes started and faded. With no offers, all neighbour themes are let go.
void UpdateBleed(const SoundThemeBleedOffer* offers, int count) {
    SoundLoopOps::AgeBleed(g_theme.music);
    SoundLoopOps::AgeBleed(g_theme.ambience);
    for (int i = 0; offers && i < count; ++i) {
        SoundLoopOps::AddBleed(offers[i].music, g_theme.music, offers[i].weight);
        SoundLoopOps::AddBleed(offers[i].ambience, g_theme.ambience, offers[i].weight);
    }
    SoundLoopOps::ApplyBleed(g_theme.music);
    SoundLoopOps::ApplyBleed(g_theme.ambience);
}

void SetThemeArea(const SoundThemeArea* area) {
    g_theme.hasArea = area != nullptr;
    if (area)
        g_theme.area = *area;
}

float NextPlacementDraw() {
    // Unsigned arithmetic wraps at 32 bits by design. The state is shared, so each draw shifts the
    // results of all later ones.
    g_theme.placement = g_theme.placement * 134775813u + 1u;
    // The result runs from 0 to 1 inclusive, because narrowing to float can round the largest
    // states up to 1.
    return float(double(g_theme.placement) / 4294967296.0);
}

// Up to four random points in the inner box are tried, and the first within the near and far
// distance of the listener is taken. If none fits, a point is built around the listener, so this
// always succeeds.
bool RandomAmbientPosition(float* point) {
    double listener[3];
    GetListener(listener, nullptr, nullptr, nullptr, nullptr);
    const SoundThemeArea& a = g_theme.area;
    const float nearSq = a.nearDistance * a.nearDistance;
    const float farSq = a.farDistance * a.farDistance;
    for (int attempt = 0; attempt < 4; ++attempt) {
        float local[3];
        for (int k = 0; k < 3; ++k)
            local[k] = a.innerMin[k] + NextPlacementDraw() * (a.innerMax[k] - a.innerMin[k]);
        float at[3];
        // For an interior the box is in its local space: the row-major rotation is applied and
        // then the offset, so component 1 uses rotation elements 3 to 5. Otherwise the box is
        // already in listener space.
        for (int k = 0; k < 3; ++k)
            at[k] = a.inInterior ? a.rotation[3 * k] * local[0] + a.rotation[3 * k + 1] * local[1] +
                                       a.rotation[3 * k + 2] * local[2] + a.offset[k]
                                 : local[k];
        // Squared distances are compared, which saves the root; the differences are taken in
        // double because the listener position is double.
        double d2 = 0.0;
        for (int k = 0; k < 3; ++k)
            d2 += (double(at[k]) - listener[k]) * (double(at[k]) - listener[k]);
        if (float(d2) >= nearSq && float(d2) <= farSq) {
            std::memcpy(point, at, sizeof at);
            return true;
        }
    }
    const float u1 = NextPlacementDraw(), u2 = NextPlacementDraw(), u3 = NextPlacementDraw(),
                u4 = NextPlacementDraw();
    // Each component gets what the earlier ones left, so their absolute values add up to at most
    // 1. Draws of 0.75, 0.75 and 0.5 give 0.5, 0.25 and 0. With near 10, far 30 and a fourth draw
    // of 0.5, r is 20 and the offset is 10, 5, 0.
    const float e = 2.0f * u1 - 1.0f;
    const float across = 1.0f - std::fabs(e);
    const float h = across * (2.0f * u2 - 1.0f);
    const float b = across - std::fabs(h);
    const float z = b * (2.0f * u3 - 1.0f);
    const float r = a.nearDistance + (a.farDistance - a.nearDistance) * u4;
    const float v[3] = {e, h, z};
    for (int k = 0; k < 3; ++k)
        point[k] = float(listener[k] + double(r * v[k]));
    return true;
}

// Returns 0 with the point untouched when there is nothing to place. Only the current main theme
// and sounds whose parent it is are placed; kept, bleed and override themes are not.
int PlaceThemeSound(SoundInstanceId instance, SoundInstanceId parent, float* point) {
    if (!g_theme.hasArea || (g_theme.area.wholeInterior && g_theme.area.inInterior))
        return 0;
    for (const SoundLoop* p : {&g_theme.music, &g_theme.ambience}) {
        const SoundInstanceId main = p->currentInstance;
        if (main && (instance == main || parent == main))
            return RandomAmbientPosition(point) ? 1 : 0;
    }
    return 0;
}

// The return value gives the type: 0 for the integer "isinarea", 2 for the float "bleedRange".
// Other names, and owners that are neither loop, go to the game's provider, or read as 0 if there
// is none.
int GetThemeVariable(void* instance, void* owner, const char* name, intptr_t* value) {
    *value = 0;
    const SoundLoop* p = LoopOf(owner);
    const bool inArea = name && strcasecmp(name, "isinarea") == 0;
    const bool bleedRange = name && strcasecmp(name, "bleedRange") == 0;
    if (!p || (!inArea && !bleedRange)) {
        SoundVariableProvider game = GetVariableProvider();
        return game && name ? game(nullptr, nullptr, name, value) : 0;
    }
    // A request of the sound tool comes without a record: its themes are told to end by message 12 instead.
    if (!instance) {
        *value = inArea ? 1 : FloatBits(1.0f);
        return inArea ? 0 : 2;
    }
    const SoundInstanceId id = ThemeIdOf(static_cast<const SoundProgramInstance*>(instance));
    float weight = IsAudible(*p, id) ? 1.0f : 0.0f;
    // Kept apart from the weight, so that "isinarea" depends on a bleed entry holding the instance
    // and not on its weight. A theme in a fade-out slot is not held and reads 0 for both
    // variables.
    bool held = weight > 0.0f;
    if (!held)
        for (const SoundLoopBleed& b : p->bleed)
            if (b.instance && b.instance == id) {
                weight = b.weight;
                held = true;
                break;
            }
    if (inArea) {
        *value = held ? 1 : 0;
        return 0;
    }
    *value = FloatBits(weight);
    return 2;
}

void OnThemeInstanceEnded(void* owner, SoundInstanceId instance) {
    if (SoundLoop* p = LoopOf(owner))
        SoundLoopOps::OnInstanceEnded(*p, instance);
}

void RestartThemesInTool() {
    SoundLoopOps::RestartInTool(g_theme.music);
    SoundLoopOps::RestartInTool(g_theme.ambience);
}

void SetMusicOverride(int active, SoundProgram* program, int flags) {
    SoundLoopOps::Update(g_theme.music, active, program, flags, 1);
}

// Ambience overrides pass no flags, so they are neither one-shot nor dropped by SetTheme.
void SetAmbienceOverride(int active, SoundProgram* program) {
    SoundLoopOps::Update(g_theme.ambience, active, program, 0, 1);
}

void SetMusicTopOverride(int active, SoundProgram* program, int flags) {
    SoundLoopOps::UpdateTop(g_theme.music, active, program, flags, 1);
}

void SetAmbienceTopOverride(int active, SoundProgram* program) {
    SoundLoopOps::UpdateTop(g_theme.ambience, active, program, 0, 1);
}

SoundHandle GetMusicSlotSound(int slot) {
    return SlotSound(g_theme.music, slot);
}

SoundHandle GetAmbienceSlotSound(int slot) {
    return SlotSound(g_theme.ambience, slot);
}

void FillThemeEntries(SoundWorldTable* table) {
    table->updateThemes = UpdateThemes;
    table->themePoint = PlaceThemeSound;
    table->themeProvider = GetThemeVariable;
}

}  // namespace SoundMgr
