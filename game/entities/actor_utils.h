// Small helpers the entities share: angles in tenths of a degree, the classes of a UID, the packed colours of the
// skin palette pair, the sphere and point view tests, the option test and the animation removal queue.
#pragma once

#include <cstdint>

#include "game/entities/uid.h"

class AnimationSet;
class SceneInstance;
struct V3DCAMERA;
struct V3DCLIP;
struct V3DPALETTE;

// ---- Angles (tenths of a degree). A non-finite angle is read as 0. ----
// Into [0, 3600): the remainder by 3600, plus 3600 when negative.
float WrapAngle3600(float tenths);
double WrapAngle3600d(double tenths);
// a - b brought once into [-1800, 1800] (one correction by 3600, no more).
float AngleDifference(float a, float b);
// a brought once into [-1800, 1800].
float SignedAngle(float a);
// Single-precision conversions: tenths times pi / 1800, degrees times pi / 180.
float TenthsToRadians(float tenths);
float DegreesToRadians(float degrees);

// ---- Classes of a UID by its high word ----
// Players below 0xA0000000; companions (pets, companions, mounts) above 0xAFFFFFFF; non-player characters between,
// for which neither is true. A null entity is neither.
constexpr bool IsPlayerUID(const UID& uid) {
    return uid.high < 0xA0000000u;
}
constexpr bool IsCompanionUID(const UID& uid) {
    return uid.high > 0xAFFFFFFFu;
}
bool IsPlayerUID(const SceneInstance* entity);
bool IsCompanionUID(const SceneInstance* entity);

// ---- The skin palette pair ----
// The "default" palette (entries 0-255) and the "extended" one (entries from 256 on). Either may be null.
struct SkinPalettes {
    V3DPALETTE* main = nullptr;
    V3DPALETTE* extended = nullptr;
};
// The palette and entry an index names: 0-255 the default palette's, 256-511 the extended one's; null (entry
// untouched) outside both.
V3DPALETTE* ResolveSkinPaletteEntry(const SkinPalettes& palettes, int32_t index, int* entry);
// The entry as four bytes (red, green, blue, alpha); 255 each for a missing palette or entry.
void GetSkinPaletteColor(int32_t index, const SkinPalettes& palettes, uint8_t rgba[4]);
// The same packed as red in the lowest byte, then green, blue and alpha (opaque white when missing).
uint32_t GetSkinPaletteColorPacked(int32_t index, const SkinPalettes& palettes);

// ---- View tests ----
// The sphere (centre render-relative, as the camera's float planes) lies at least partly between the near and far
// distances and inside the camera's four side planes. False for a null camera and for a non-finite centre or radius.
bool IsSphereInView(const float centre[3], const V3DCAMERA* camera, float radius);
// The point projects inside the camera's frustum (absolute for a camera placed by doubles, else render-relative).
bool IsPointOnScreen(const V3DCAMERA* camera, const float point[3]);

// ---- Application state ----
// The application's option word shares a bit with the mask (false while no option word is linked).
bool IsOptionOn(uint32_t mask);

// Hands an animation of a set to the resource manager's removal queue, which owns and frees the pair's record.
// Nothing while no removal queue is linked.
void QueueAnimationForRemoval(AnimationSet* set, V3DCLIP* animation);

// The live-instance counter of equipment bolt-ons, as the resource manager counts character parts
// (ResourceLinks::countPartInstance).
inline constexpr int kBoltonInstanceCounter = 4;
