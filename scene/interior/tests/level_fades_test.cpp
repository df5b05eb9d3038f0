// Light-volume fades: at once with no record, over seconds towards the target with the volume's world direction as
// the start, re-fading from where a fade is, colour-only fades, two interiors following one fade, leaving a fade,
// a scene destroyed while fades run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>

#include "core/alloc.h"
#include "core/list.h"
#include "scene/interior/v3d_level_place.h"
#include "scene/scene_owners.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"

namespace {

// Blocks taken through the engine's allocation hooks while the tracking hooks are in.
std::set<void*> g_live;
void* TrackedMalloc(size_t size) {
    void* p = std::malloc(size);
    g_live.insert(p);
    return p;
}
void* TrackedRealloc(void* block, size_t size) {
    g_live.erase(block);
    void* p = std::realloc(block, size);
    g_live.insert(p);
    return p;
}
void TrackedFree(void* block) {
    g_live.erase(block);
    std::free(block);
}

class LevelFades : public ::testing::Test {
protected:
    void SetUp() override {
        scene_ = V3D_CreateScene();
        ASSERT_NE(scene_, nullptr);
        for (int i = 0; i < 2; ++i) {
            V3DLEVEL& l = levels_[i];
            l.header[V3D_LH_CLUSTERS] = 1;
            V3DLIGHTVOLUME v{};
            std::strcpy(v.name, i == 0 ? "hall" : "cellar");
            v.direction[0] = 1;
            v.colour[0] = 100;
            l.lvVolumes = {v};
            std::strcpy(v.name, "hall");
            l.lvVolumes.push_back(v);  // the second level's "hall" is its volume 1
            placements_[i] = V3D_CreateLevelInstance(&l, 0);
            objects_[i] = new V3DOBJECT{};
            objects_[i]->level = &l;
            objects_[i]->placement = placements_[i];
            V3D_ListAddTail(scene_->lists[V3D_SCENELIST_INTERIORS], nullptr, 0, objects_[i]);
        }
    }
    void TearDown() override {
        if (scene_)
            DestroyScene();
        for (int i = 0; i < 2; ++i) {
            V3D_FreeLevelInstance(placements_[i]);
            delete objects_[i];
        }
    }
    void DestroyScene() {
        V3D_ListClear(scene_->lists[V3D_SCENELIST_INTERIORS]);
        V3D_DestroyScene(scene_);
        scene_ = nullptr;
    }
    const V3DLVOVERRIDE& Hall(int i) const { return placements_[i]->lightVolumeOverrides[size_t(i)]; }
    int Running() const { return scene_->lists[V3D_SCENELIST_FADES]->count; }

    V3DSCENE* scene_ = nullptr;
    V3DLEVEL levels_[2];
    V3DLEVELINST* placements_[2] = {};
    V3DOBJECT* objects_[2] = {};
};

TEST_F(LevelFades, AtOnceLeavesNoRecord) {
    const float colour[3] = {10, 20, 30};
    EXPECT_EQ(V3D_FadeLightVolume(scene_, "hall", nullptr, colour, 0), nullptr);
    EXPECT_EQ(Running(), 0);
    for (int i : {0, 1}) {
        EXPECT_FLOAT_EQ(Hall(i).colour[2], 30);
        EXPECT_FLOAT_EQ(Hall(i).direction[0], 1);  // a colour-only change
    }
    EXPECT_EQ(V3D_FadeLightVolume(scene_, "nowhere", nullptr, colour, 2), nullptr);
    EXPECT_EQ(V3D_FadeLightVolume(scene_, "hall", nullptr, nullptr, 2), nullptr);
}

TEST_F(LevelFades, BothInteriorsFollowOneFadeToItsEnd) {
    const float colour[3] = {200, 0, 0}, dir[3] = {0, 2, 0};
    ASSERT_NE(V3D_FadeLightVolume(scene_, "hall", nullptr, colour, 2), nullptr);
    EXPECT_EQ(Running(), 1);
    const struct {
        float step, red;
        int running;
    } steps[] = {{0.5f, 125, 1}, {1.0f, 175, 1}, {1.0f, 200, 0}};  // 100 -> 200 over 2 s; arrives and ends
    for (const auto& s : steps) {
        V3D_UpdateLightVolumeFades(scene_, s.step);
        for (int i : {0, 1}) {
            EXPECT_FLOAT_EQ(Hall(i).colour[0], s.red);
            EXPECT_FLOAT_EQ(Hall(i).direction[0], 1);
        }
        EXPECT_EQ(Running(), s.running);
    }
    // A direction fade starts from the volume's direction and writes it normalised.
    V3D_FadeLightVolume(scene_, "hall", dir, nullptr, 1);
    V3D_UpdateLightVolumeFades(scene_, 0.5f);  // (1, 0, 0) -> (0.5, 1, 0)
    EXPECT_NEAR(Hall(1).direction[0], 0.5 / std::sqrt(1.25), 1e-6);
    EXPECT_NEAR(Hall(1).direction[1], 1 / std::sqrt(1.25), 1e-6);
    // Re-fading keeps the current values: from (0.5, 1, 0) back to (1, 0, 0) over 0 s means over 1 s.
    const float back[3] = {1, 0, 0};
    V3D_FadeLightVolume(scene_, "hall", back, nullptr, 0);
    EXPECT_EQ(Running(), 1);
    V3D_UpdateLightVolumeFades(scene_, 0.5f);  // (0.75, 0.5, 0)
    EXPECT_NEAR(Hall(0).direction[1] / Hall(0).direction[0], 0.5 / 0.75, 1e-6);
    // An interior that leaves is no longer written.
    V3D_LeaveLightVolumeFades(scene_, objects_[0]);
    V3D_UpdateLightVolumeFades(scene_, 1.0f);
    EXPECT_FLOAT_EQ(Hall(1).direction[0], 1);
    EXPECT_NEAR(Hall(0).direction[1] / Hall(0).direction[0], 0.5 / 0.75, 1e-6);
    EXPECT_EQ(Running(), 0);
}

// A scene destroyed while fades run gives back everything the fades took (their blocks and target lists).
TEST_F(LevelFades, DestroyingTheSceneEndsRunningFades) {
    V3D_SceneOwners().freeLightVolumeFades = V3D_FreeLightVolumeFades;
    g_live.clear();
    V3D_MallocHook = TrackedMalloc;
    V3D_ReallocHook = TrackedRealloc;
    V3D_FreeHook = TrackedFree;
    const float colour[3] = {200, 0, 0};
    ASSERT_NE(V3D_FadeLightVolume(scene_, "hall", nullptr, colour, 2), nullptr);
    ASSERT_NE(V3D_FadeLightVolume(scene_, "cellar", nullptr, colour, 2), nullptr);
    EXPECT_EQ(Running(), 2);
    EXPECT_FALSE(g_live.empty());
    DestroyScene();
    const size_t left = g_live.size();
    V3D_ResetAllocHooks();
    V3D_SceneOwners().freeLightVolumeFades = nullptr;
    EXPECT_EQ(left, 0u);
}

}  // namespace
