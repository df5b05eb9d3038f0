// The world's projected textures: impact decals (made, aged and recycled in the world's 100 slots), the blob shadows
// and decals of the scene's decal pass, and the target marker's rings. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

class Actor;
class SceneInstance;
struct V3DCOLLECTEDTRI;

// Impact decals.
constexpr int kDecalSlots = 100;
constexpr float kDecalLife = 41.0f;  // seconds
constexpr size_t kDecalCrowd = 75;   // from this many live decals on, each ages twice as fast
constexpr float kDecalSize = 16.0f;  // units a side
constexpr float kDecalDepth = 6.0f;
constexpr int kDecalNameLimit = 28;  // characters of the material name in "dcl_<name>"
// The target marker.
constexpr uint32_t kOptionTargetMarker = 0x4000;
constexpr uint32_t kTargetNoMarker = 0x200;  // entity flag: no marker under it
constexpr float kMarkerDepth = 60.0f;
constexpr float kMarkerOverlaySpin = 450.0f;  // tenths of a degree a second, backwards
// The terrain's collection step while a decal is clipped to the ground: at its own coarser step the collected ground
// lies below the drawn one and small decals vanish under it.
constexpr int kDecalTerrainStep = 64;
constexpr int kLevelAttribute = 31;

// The C library's rand() formula, of the world's own sequence (seed 1 at start): impact decals pick their texture
// quarter from it the same way on every platform.
int DecalRandom();
void SeedDecalRandom(uint32_t seed);

// Moller-Trumbore: whether the ray meets the triangle (parallel when |determinant| < 1e-6), with the distance along
// the ray (in direction lengths, either side of the origin) and the barycentric u, v of the hit.
bool RayHitsTriangle(const float* origin, const float* direction, const V3DCOLLECTEDTRI* triangle, float* t, float* u,
                     float* v);

// What the marker ring shows under a target: its texture (null: none, and alpha 0 for the local player), the
// colour-table index (0 for none) and the spin in tenths of a degree for this frame.
struct MarkerLook {
    const char* texture;
    int colour;
    float spin;
    int alpha;
};
MarkerLook TargetMarkerLook(const SceneInstance* target, const Actor* player, float dt);

// The ring and overlay angles (tenths of a degree, kept for the program's life).
extern float g_markerRingAngle;
extern float g_markerOverlayAngle;
