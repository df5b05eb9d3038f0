// State shared by the world-sound region and emitter files.
#pragma once

#include <vector>

#include "math/v3d_math.h"
#include "sound/world_sounds.h"

struct V3DQUADTREE;

namespace world_sounds {

struct State {
    std::vector<SoundRegion*> interiorRegions;  // whole-interior and box regions, in creation order
    std::vector<SoundRegion*> outdoorRegions;   // owners of the tree's regions
    V3DQUADTREE* regionTree = nullptr;
    V3DQUADTREE* emitterTree = nullptr;
    std::vector<SoundEmitter*> emitters;  // every emitter made (owner)
    std::vector<SoundEmitter*> playing;
    std::vector<SoundEmitter*> pending;
    SoundRegion* current = nullptr;
    void* interior = nullptr;
    int32_t interiorId = 0;
    double interiorPosition[3] = {};
    float interiorAngles[3] = {};
    V3DMATRIX worldToLocal{}, localToWorld{};
    const SoundWorldObjects* objects = nullptr;
};
State& S();

// The region tree and the emitter tree, made on first use (null when out of memory).
V3DQUADTREE* RegionTree();
V3DQUADTREE* EmitterTree();
// The whole-interior region of an interior, or null.
SoundRegion* WholeInteriorRegion(int32_t interiorId);
// p' = m p for the 3x3 part.
void Rotate(const V3DMATRIX& m, const double* in, double* out);
// The point test with the point in the interior frame (interior regions) and world x, y (outdoor regions).
bool InsideRegion(const SoundRegion* region, const double* local, const double* world);
// The first region holding the (local) point for an emitter's flag 0x01, or null.
SoundRegion* FindEmitterRegion(int32_t interiorId, const float* local, const float* world);
// The emitter's world position from its given one; false when its interior is not placed yet.
bool PlaceEmitter(SoundEmitter* emitter);
void FreeEmitters(int32_t interiorId, bool all);
// The world table's listener step: the current region found again and the bleed updated.
void OnListenerMovedEntry(const double* world);

}  // namespace world_sounds
