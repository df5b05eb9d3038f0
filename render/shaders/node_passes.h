// What node drawing shares with its pass helpers (node_passes.cpp). Main thread only.
#pragma once

#include <cstdint>

#include "render/material.h"
#include "render/shaders/render_funcs.h"

struct V3DNODE;
struct V3DSHADERTYPE;

// The material flags the choice tables of both files name most.
constexpr uint32_t SPEC3 = V3D_MAT_BUMPEXTRA;
constexpr uint32_t SPEC4 = V3D_MAT_BUMPFOURTH;
constexpr uint32_t ALPHA = V3D_MAT_ALPHABLEND;

// The material in effect: the variant a material set made active, else the material itself (null stays null).
inline V3DMATERIAL* Effective(V3DMATERIAL* material) {
    return material && material->active ? material->active : material;
}

// The per-light pass of a material's flags (pixel-shader-3.0 lighting off): null when the material gets none. The
// plain column's NOGLOW rule is the caller's.
V3DLIGHTPASSFUNC V3D_ChooseLightPass(uint32_t flags, bool skinnedColumn);
// The four-light type of a material's flags (pixel-shader-3.0 lighting on): null when the material gets none or the
// type is not registered.
V3DSHADERTYPE* V3D_ChooseFourLightType(uint32_t flags, bool skinnedColumn);

// Depth pass: every enabled part whose material is not ALPHA queues a depth item (ALPHATEST: the alpha-tested one;
// skinned node: the bone twins), only while programs are enabled.
void V3D_NodeDepthPass(V3DNODE* node, const float* world);
// Per-light passes over the node's light list: the skinned column for a skinned node drawn with hardware skinning,
// else the plain column. Water parts are skipped.
void V3D_NodeLightPasses(V3DNODE* node, const float* world, const float* invWorld, bool skinnedColumn);
