// The shared entity helpers: angle wrapping and conversion, UID classes, skin palette colours, the view tests, the
// option test and the animation removal hand-off; with the actor's attackable, dead and conformance-reset helpers.
#include "game/entities/actor_utils.h"

#include <cmath>

#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "render/image_readers.h"
#include "scene/visibility/v3d_view.h"

namespace {

// Angles come from the wire and from files: a NaN or infinity is read as 0 so it cannot spread into headings.
template <typename T>
T Finite(T value) {
    return std::isfinite(value) ? value : T(0);
}

template <typename T>
T Wrap3600(T tenths) {
    T r = std::fmod(Finite(tenths), T(3600));
    if (r < 0)
        r += T(3600);
    // A tiny negative remainder rounds to 3600 when the turn is added; the range stays half-open.
    return r >= T(3600) ? T(0) : r;
}

}  // namespace

float WrapAngle3600(float tenths) {
    return Wrap3600(tenths);
}

double WrapAngle3600d(double tenths) {
    return Wrap3600(tenths);
}

float SignedAngle(float a) {
    a = Finite(a);
    if (a > 1800.0f)
        return a - 3600.0f;
    if (a < -1800.0f)
        return a + 3600.0f;
    return a;
}

float AngleDifference(float a, float b) {
    return SignedAngle(Finite(a) - Finite(b));
}

float TenthsToRadians(float tenths) {
    return Finite(tenths) * 3.1415927f * 0.00055555557f;
}

float DegreesToRadians(float degrees) {
    return Finite(degrees) * 0.017453292f;
}

bool IsPlayerUID(const SceneInstance* entity) {
    return entity && IsPlayerUID(entity->uid);
}

bool IsCompanionUID(const SceneInstance* entity) {
    return entity && IsCompanionUID(entity->uid);
}

V3DPALETTE* ResolveSkinPaletteEntry(const SkinPalettes& palettes, int32_t index, int* entry) {
    if (index >= 0 && index <= 255) {
        *entry = index;
        return palettes.main;
    }
    if (index > 255 && index <= 511) {
        *entry = index - 256;
        return palettes.extended;
    }
    return nullptr;
}

void GetSkinPaletteColor(int32_t index, const SkinPalettes& palettes, uint8_t rgba[4]) {
    int entry = 0;
    int r = 255, g = 255, b = 255, a = 255;
    if (V3DPALETTE* palette = ResolveSkinPaletteEntry(palettes, index, &entry))
        V3D_GetPaletteColor(palette, entry, &r, &g, &b, &a);
    rgba[0] = uint8_t(r);
    rgba[1] = uint8_t(g);
    rgba[2] = uint8_t(b);
    rgba[3] = uint8_t(a);
}

uint32_t GetSkinPaletteColorPacked(int32_t index, const SkinPalettes& palettes) {
    uint8_t c[4];
    GetSkinPaletteColor(index, palettes, c);
    return uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16 | uint32_t(c[3]) << 24;
}

bool IsSphereInView(const float centre[3], const V3DCAMERA* camera, float radius) {
    if (!camera || !centre)
        return false;
    const float sphere[4] = {centre[0], centre[1], centre[2], radius};
    // Every comparison of the frustum test is false for a NaN, which would read as "in view".
    for (float v : sphere)
        if (!std::isfinite(v))
            return false;
    return V3D_SphereInFrustum(camera, sphere) != 0;
}

bool IsPointOnScreen(const V3DCAMERA* camera, const float point[3]) {
    float screen[4];
    return camera && point && V3D_ProjectPoint(camera, point, screen) != 0;
}

bool IsOptionOn(uint32_t mask) {
    const auto optionFlags = EntityShell().optionFlags;
    return optionFlags && (optionFlags() & mask) != 0;
}

void QueueAnimationForRemoval(AnimationSet* set, V3DCLIP* animation) {
    if (ResourceLink().queueAnimationForRemoval)
        ResourceLink().queueAnimationForRemoval(set, animation);
}

// ---- Actor ----

bool Actor::IsAttackable() const {
    return !(flags & kActorUnattackable) && !(stateFlags & kStateUnattackable);
}

bool Actor::IsDead() const {
    return (animationFlags & kAnimNotAlive) != 0;
}

void Actor::ResetConformance(bool footprint) {
    conformanceState &= uint8_t(~kConformed);
    conformanceFailures = 4;
    if (footprint)
        conformanceState |= kConformFootprint;
}
