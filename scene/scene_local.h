// What the scene's files share.
#pragma once

#include "scene/v3d_scene.h"

namespace scenedetail {

// Block sizes of the pools whose records the scene-object, effect, callback and collision code define; each record
// fits its block.
constexpr int kObjectBlock = 1024;
constexpr int kEffectBlock = 512;
constexpr int kFadeBlock = 96;
constexpr int kCallbackBlock = 128;
constexpr int kHookBlock = 64;
constexpr int kTriangleBlock = 128;
constexpr int kCylinderBlock = 96;
constexpr int kScratchBlock = 24;  // visible-object nodes: next, distance squared, object

// Frees the three owned lighting states.
void FreeLightingStates(V3DSCENE* scene);

}  // namespace scenedetail
