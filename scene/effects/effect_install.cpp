// Hands the effect code to the scene at start-up: the advance and queueing of objects' effects, the swarms of
// model nodes and the freeing of effects' kind data.
#include "scene/effects/effect_local.h"
#include "scene/scene_owners.h"

void V3D_InstallEffects() {
    V3DSCENEOWNERS& o = V3D_SceneOwners();
    o.updateObjectEffects = V3D_UpdateObjectEffects;
    o.queueObjectEffects = V3D_QueueObjectEffects;
    o.freeEffectKindData = fxdetail::FreeKindData;
    // weights: member size, radius, centre pull, cohesion, separation, alignment and box pull.
    o.addSwarmEffect = [](V3DSCENE* scene, void* owner, const char* texture, V3DNODE* node, const float* offset,
                          int key, int count, const float* weights) -> V3DEFFECT* {
        if (!weights)
            return nullptr;
        return V3D_AddSwarmEffect(scene, static_cast<V3DOBJECT*>(owner), texture, node, offset, key, count, weights[0],
                                  weights[1], weights[2], weights[3], weights[4], weights[5], weights[6]);
    };
}
