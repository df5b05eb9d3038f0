// Shared by the effect tests: a scene on the recording device with the scene system, a primitive builder, the particle
// pools and the effect owners up, a material library of plain textures, a camera away from the origin, and an
// independent copy of the scene's random generator.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/file_layer.h"
#include "math/v3d_math.h"
#include "render/matlib.h"
#include "render/shaders/v3d_prim.h"
#include "render/v3d_camera.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"
#include "scene/effects/v3d_effects.h"
#include "scene/effects/v3d_particles.h"
#include "scene/scene_owners.h"
#include "scene/tests/scene_test_support.h"
#include "scene/v3d_scene.h"
#include "scene/v3d_scene_system.h"

namespace fxtest {

// The scene generator's formula, stepped on its own from the scene system's seed.
struct Generator {
    uint32_t state = 0x5231882bu;
    int Next() {
        state = state * 214013u + 2531011u;
        return int((state >> 16) & 0x7fffu);
    }
    float Signed() { return float(Next() * 6.103701889514923e-05 - 1.0); }
};

class EffectTest : public scenetest::SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        VF_Init();
        V3D_MathInit();
        V3DSCENEOWNERS& o = V3D_SceneOwners();
        o.createPrimBuilder = [](void* view) { return V3D_PrimCreate(static_cast<V3DCAMERA*>(view)); };
        o.freePrimBuilder = V3D_PrimDestroy;
        V3D_InitSceneSystem();
        V3D_ParticleInit();
        V3D_InstallEffects();
        V3D_FillParticleSceneOwners();
        scene_ = V3D_CreateScene();
        ASSERT_NE(scene_, nullptr);
        lib_ = V3D_MatLib_New(nullptr, nullptr, nullptr, nullptr);
        for (const char* name : {"beam", "ring", "trail", "flash", "streak", "bug"})
            AddTexture(name);
        V3D_SetSceneMatLib(scene_, lib_);
        camera_.posD[0] = 100;
        camera_.posD[1] = 200;
        for (int i = 0; i < 16; ++i)
            camera_.view.m[i] = camera_.proj.m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
        camera_.lookDir[0] = 1;
        for (int i = 0; i < 3; ++i)
            scene_->lastCameraPosition[i] = camera_.posD[i];
        V3D_PrimSetCamera(V3D_GetPrimBuilder(), &camera_);
        V3D_SeedSceneRandom();
    }
    void TearDown() override {
        V3D_PrimFlush(V3D_GetPrimBuilder());  // what a test left in the builder uses the library's textures
        V3D_DestroyScene(scene_);
        V3D_MatLib_Free(lib_);
        V3D_ParticleShutdown();
        V3D_ShutdownSceneSystem();
        SceneTest::TearDown();
    }
    V3DTEXTURE* AddTexture(const char* name) {
        V3DTEXTURE* t = V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8));
        EXPECT_EQ(V3D_MatLib_AddTexture(lib_, name, t, 0, 0, ""), 1);
        return t;
    }
    // An object of the scene to hang effects on (freed with the scene's pool).
    V3DOBJECT* Owner() {
        V3DOBJECT* o = V3D_CreateBlankObject(scene_);
        o->scene = scene_;
        return o;
    }
    V3DTEXTURE* Texture(const char* name) { return V3D_MatLib_FindTexture(name, lib_); }
    // A free shockwave at the world point, standing still for `life` seconds.
    V3DEFFECT* Shockwave(double x, double y, double z, float life = 10, float radius = 5, float thickness = 2,
                         int alpha = 200, V3DOBJECT* owner = nullptr) {
        const double centre[3] = {x, y, z};
        return V3D_AddShockwaveEffect(scene_, owner, "ring", centre, nullptr, nullptr, radius, 0, thickness, life, 10,
                                      20, 30, alpha);
    }
    // The effects of the draw list, in order.
    std::vector<V3DEFFECT*> DrawList() const {
        std::vector<V3DEFFECT*> out;
        for (auto* e = static_cast<V3DEFFECT*>(scene_->effectDrawList); e && out.size() < 1000; e = e->drawNext)
            out.push_back(e);
        return out;
    }
    // The free-effect list's entries (effect, value).
    std::vector<std::pair<V3DEFFECT*, int>> FreeList() const {
        std::vector<std::pair<V3DEFFECT*, int>> out;
        for (V3DLISTNODE* n = scene_->lists[V3D_SCENELIST_FREE_EFFECTS]->head; n; n = n->next)
            out.push_back({static_cast<V3DEFFECT*>(n->data), n->value});
        return out;
    }
    // One frame: the main pass empties the draw list, then the free effects advance and queue.
    void Update(float step) {
        scene_->frame++;
        scene_->effectDrawList = nullptr;
        V3D_UpdateSceneEffects(scene_, &camera_, step);
    }
    // The vertices written to the builder since its last flush.
    static std::vector<V3DPRIMVERTEX> Written() {
        V3DPRIM* prim = V3D_GetPrimBuilder();
        return prim && prim->vertexRun ? std::vector<V3DPRIMVERTEX>(prim->vertexRun, prim->vertexWrite)
                                       : std::vector<V3DPRIMVERTEX>{};
    }

    V3DSCENE* scene_ = nullptr;
    V3DMATLIB* lib_ = nullptr;
    V3DCAMERA camera_{};
};

}  // namespace fxtest
