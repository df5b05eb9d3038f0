// Tests of the scene record: creation defaults, the switches, margins, view points, wind, interior visibility and
// destruction.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/alloc.h"
#include "core/list.h"
#include "render/v3d_camera.h"
#include "scene/tests/scene_test_support.h"
#include "scene/v3d_scene_system.h"
#include "scene/visibility/v3d_view.h"

using namespace scenetest;

namespace {

using SceneRecordTest = SceneTest;

// Reads the defaults through the getters and, where the test needs the stored form, straight from
// the record, so a change of a default or of a field's unit shows here.
TEST_F(SceneRecordTest, NewSceneHasTheDefaults) {
    V3DSCENE* scene = V3D_CreateScene();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(V3D_LastCreatedScene, scene);
    EXPECT_EQ(V3D_GetSceneSwitches(scene), 0x7885bfu);
    // The water mode lives in bits 21 and 22 of the switches: 0x7885bf has both set, which reads
    // as 3.
    EXPECT_EQ(V3D_GetSceneWaterMode(scene), 3);
    EXPECT_EQ(V3D_GetSceneWetness(scene), 0.0f);
    EXPECT_FLOAT_EQ(V3D_GetSceneEffectRange(scene), 50000.0f);
    EXPECT_EQ(V3D_GetSceneWeatherFollowsCamera(scene), 1);
    EXPECT_EQ(V3D_GetSceneMaxDrops(scene), 15000);
    EXPECT_EQ(scene->weather->box[5], 8000.0f);
    EXPECT_EQ(scene->pass, 1);
    EXPECT_EQ(scene->blendCurrent, 1.0f);
    EXPECT_EQ(scene->outdoorFog, -5.0f);
    EXPECT_EQ(scene->indoorFog, -10.0f);
    float second = 0;
    EXPECT_EQ(V3D_GetSceneDetailDistances(scene, &second), 100000.0f);
    EXPECT_EQ(second, 1000.0f);
    for (int i = 0; i < V3D_SCENE_PALETTE_SIZE; ++i)
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(scene->tints[i][c], 255);
            EXPECT_EQ(scene->addColours[i][c], 0);
        }
    for (V3DLIST* list : scene->lists)
        ASSERT_NE(list, nullptr);
    V3D_SetSceneEffectRange(scene, 1000);
    // Ranges are kept squared, so 1000 is stored as 1e6 while the getter still answers 1000. The
    // video distances below follow the same rule: 650 gives 422500 and 1500 gives 2.25e6.
    EXPECT_EQ(scene->effectRange2, 1e6f);
    EXPECT_EQ(V3D_GetSceneEffectRange(scene), 1000.0f);
    V3D_SetSceneVideoDistances(scene, 650, 1500);
    EXPECT_EQ(scene->videoDistances2[0], 422500.0f);
    EXPECT_EQ(scene->videoDistances2[1], 2.25e6f);
    V3D_DestroyScene(scene);
    // A null scene answers with its zero or default value.
    EXPECT_EQ(V3D_GetSceneSwitches(nullptr), 0x7885bfu);
    // Starts at ones so that a getter that returned early on a null scene without writing would
    // fail the zero check.
    float colour[3] = {1, 1, 1};
    V3D_GetSceneScreenColour(colour, nullptr);
    EXPECT_EQ(colour[0] + colour[1] + colour[2], 0.0f);
    EXPECT_EQ(V3D_GetSceneEffectRange(nullptr), 0.0f);
}

// Each switch row: setting it off and on touches its own bit and nothing else.
TEST_F(SceneRecordTest, SwitchRowsTouchOnlyTheirOwnBits) {
    V3DSCENE* scene = V3D_CreateScene();
    // The rows come from the switch list macro, each expanding to the name, the setter, the getter
    // and the bit, so a switch added to that list is tested without touching this code.
    const struct {
        const char* name;
        void (*set)(int, V3DSCENE*);
        int (*get)(V3DSCENE*);
        int bit;
    } toggles[] = {
#define ROW(name, bit) {#name, V3D_SetScene##name, V3D_GetScene##name, bit},
        V3D_SCENE_TOGGLE_SWITCHES(ROW)
#undef ROW
    };
    for (const auto& row : toggles) {
        // Read afresh for each row, because the row before leaves its own switch on and the
        // expected values must include that.
        const uint32_t before = V3D_GetSceneSwitches(scene);
        row.set(0, scene);
        EXPECT_EQ(V3D_GetSceneSwitches(scene), before & ~(1u << row.bit)) << row.name;
        EXPECT_EQ(row.get(scene), 0) << row.name;
        // Seven rather than one: any bits of the argument copied straight into the switches would
        // spill into the neighbouring ones. The getter must still answer 1.
        row.set(7, scene);
        EXPECT_EQ(V3D_GetSceneSwitches(scene), before | (1u << row.bit)) << row.name;
        EXPECT_EQ(row.get(scene), 1) << row.name;
    }
    const struct {
        void (*set)(V3DSCENE*);
        int (*get)(V3DSCENE*);
        int bit;
    } setOnly[] = {
#define ROW(name, bit) {V3D_SetScene##name, V3D_GetScene##name, bit},
        V3D_SCENE_SETONLY_SWITCHES(ROW)
#undef ROW
    };
    for (const auto& row : setOnly) {
        // These setters take no value and can only turn a bit on, so the word is cleared first;
        // equality with the single bit then shows that nothing else was touched.
        V3D_SetSceneSwitches(scene, 0);
        row.set(scene);
        EXPECT_EQ(V3D_GetSceneSwitches(scene), 1u << row.bit);
        EXPECT_EQ(row.get(scene), 1);
    }
    V3D_SetSceneSwitches(scene, 0x7885bf);
    V3D_SetSceneWaterMode(4, scene);
    // Mode 4 does not fit in two bits and must not carry into bit 23. It leaves the field at 0, so
    // 0x7885bf becomes 0x1885bf; mode 2 then sets bit 22 alone and gives 0x5885bf.
    EXPECT_EQ(V3D_GetSceneSwitches(scene), 0x7885bfu & ~(3u << 21));
    V3D_SetSceneWaterMode(2, scene);
    EXPECT_EQ(V3D_GetSceneSwitches(scene), (0x7885bfu & ~(3u << 21)) | (2u << 21));
    EXPECT_EQ(V3D_GetSceneWaterMode(scene), 2);
    // The depth pass needs the screen depth target.
    V3D_SetSceneDepthPass(1, scene);
    // Without the target the request is dropped, not remembered: the switch has to be set again
    // once the target exists. The argument 1 of the creation below is what asks for the screen
    // depth target.
    EXPECT_EQ(V3D_GetSceneDepthPass(scene), 0);
    ASSERT_EQ(V3D_CreateShadowTargets(1), 1);
    V3D_SetSceneDepthPass(1, scene);
    EXPECT_EQ(V3D_GetSceneDepthPass(scene), 1);
    V3D_FreeShadowTargets();
    V3D_DestroyScene(scene);
}

// The fields of view of the letterboxed view, computed independently in double precision.
void ExpectedFov(double fovY, int width, int height, int vertical, int horizontal, double* h, double* v) {
    // Angles are whole fields of view in tenths of a degree, and c turns them into half angles in
    // radians: 700 is 70 degrees, so 700 * c is 35 degrees.
    const double c = M_PI / 3600;
    // The horizontal field of the full screen. The two steps after it scale the tangent, not the
    // angle, by the rows and columns left inside the margins. For 700 on 1280 x 1024 with margins
    // 10 and 20, the half angle tangents go from 0.700 to 0.875, then to 0.687 vertically and
    // 0.848 horizontally, giving about 689 and 806.
    const double a = std::atan(std::tan(fovY * c) * width / height) / c;
    *v = std::atan(std::tan(a * c) * (height - 2.0 * vertical) / width) / c;
    *h = std::atan(std::tan(*v * c) * (width - 2.0 * horizontal) / (height - 2.0 * vertical)) / c;
}

TEST_F(SceneRecordTest, ViewMarginsKeepThePictureInProportion) {
    V3DSCENE* scene = V3D_CreateScene();
    V3DCAMERA* camera = V3D_CreateCamera();
    V3D_SetCameraFov(camera, 900, 700, 5, 30000);
    // The vertical margin comes first and the horizontal one last, with the scene and the camera
    // between them. The getter returns the vertical margin and writes the horizontal one through
    // the pointer.
    V3D_SetViewMargins(10, scene, camera, 20);
    int horizontal = 0;
    EXPECT_EQ(V3D_GetViewMargins(scene, &horizontal), 10);
    EXPECT_EQ(horizontal, 20);
    double h, v;
    ExpectedFov(700, 1280, 1024, 10, 20, &h, &v);
    // The scene's camera holds half angles in radians; doubling and multiplying by 1800 / pi
    // brings them back to tenths of a degree.
    EXPECT_NEAR(scene->camera->halfFovX * 2 * 1800 / M_PI, h, 1e-3);
    EXPECT_NEAR(scene->camera->halfFovY * 2 * 1800 / M_PI, v, 1e-3);
    EXPECT_EQ(scene->camera->farDist, 30000.0f);
    // Margins beyond half the screen stop there; the view keeps one pixel and finite angles.
    V3D_SetViewMargins(5000, scene, camera, 5000);
    // The screen is 1280 x 1024, so the limits are its halves, 640 and 512. Those margins would
    // leave no rows at all, and the horizontal angle is found by dividing by the rows left, hence
    // the one pixel that is kept.
    EXPECT_EQ(V3D_GetViewMargins(scene, &horizontal), 512);
    EXPECT_EQ(horizontal, 640);
    EXPECT_TRUE(std::isfinite(scene->camera->halfFovX));
    EXPECT_TRUE(std::isfinite(scene->camera->halfFovY));
    EXPECT_GT(scene->camera->halfFovY, 0.0f);
    V3D_DestroyCamera(camera);
    V3D_DestroyScene(scene);
}

TEST_F(SceneRecordTest, ViewPointsStopAt128AndOutOfRangeReadsZero) {
    V3DSCENE* scene = V3D_CreateScene();
    // One more than fits: the point with i = 128 is dropped and the stored ones stay, so the last
    // is i = 127 with y = 254. Point 5 is added without a direction and must read back as a zero
    // one.
    for (int i = 0; i < 129; ++i) {
        const double p[3] = {double(i), 2.0 * i, 3.0};
        const float d[3] = {1, 0, 0};
        V3D_AddSceneViewPoint(scene, p, i == 5 ? nullptr : d);
    }
    EXPECT_EQ(V3D_GetSceneViewPointCount(scene), 128);
    double p[3];
    float d[3] = {9, 9, 9};
    V3D_GetSceneViewPoint(127, p, d, scene);
    EXPECT_EQ(p[1], 254.0);
    EXPECT_EQ(d[0], 1.0f);
    V3D_GetSceneViewPoint(5, p, d, scene);
    EXPECT_EQ(d[0], 0.0f);
    for (int index : {-1, 128}) {
        // An index out of range zeroes the position but leaves the direction as the caller had it,
        // so a caller must not rely on the direction then.
        float untouched[3] = {7, 7, 7};
        V3D_GetSceneViewPoint(index, p, untouched, scene);
        EXPECT_EQ(p[0] + p[1] + p[2], 0.0);
        EXPECT_EQ(untouched[0], 7.0f);
    }
    V3D_ClearSceneViewPoints(scene);
    EXPECT_EQ(V3D_GetSceneViewPointCount(scene), 0);
    V3D_DestroyScene(scene);
}

TEST_F(SceneRecordTest, WindReachesWeatherVegetationAndEveryClothObject) {
    V3DSCENE* scene = V3D_CreateScene();
    // Only the addresses matter, as marks to recognise in the recorded calls. They are stack
    // addresses, so the test relies on the scene's destruction leaving the payloads of the cloth
    // list alone.
    int cloth[2];
    V3D_ListAddTail(scene->lists[V3D_SCENELIST_CLOTH], nullptr, 0, &cloth[0]);
    V3D_ListAddTail(scene->lists[V3D_SCENELIST_CLOTH], nullptr, 0, &cloth[1]);
    // A null direction is accepted: the strength is kept, the direction reads back as zero and the
    // cloth objects are still told.
    V3D_SetSceneWind(scene, nullptr, 7);
    float d[3] = {1, 1, 1};
    EXPECT_EQ(V3D_GetSceneWind(d, scene), 7.0f);
    EXPECT_EQ(d[0] + d[1] + d[2], 0.0f);
    ASSERT_EQ(TheFakes().clothWind.size(), 2u);
    EXPECT_EQ(TheFakes().clothWind[1], std::make_pair(static_cast<void*>(&cloth[1]), 7.0f));
    const float dir[3] = {0.6f, -0.8f, 0};
    V3D_SetSceneWind(scene, dir, 100);
    // The weather gets direction times strength at half scale: -0.8 * 100 * 0.5 = -40. The shared
    // wind keeps the direction as given and takes its own strength, 0.15 for an input of 100.
    EXPECT_FLOAT_EQ(scene->weather->windVelocity[1], -40.0f);
    EXPECT_FLOAT_EQ(V3D_Wind.strength, 0.15f);
    EXPECT_EQ(V3D_Wind.direction[0], 0.6f);
    V3D_DestroyScene(scene);
}

TEST_F(SceneRecordTest, WeatherAccessorsGoThroughTheWeatherRecord) {
    V3DSCENE* scene = V3D_CreateScene();
    V3D_SetScenePrecipitation(scene, 1);
    V3D_SetScenePrecipitation(scene, 2);
    EXPECT_EQ(TheFakes().restarts, 1);  // only when starting from none
    EXPECT_EQ(V3D_GetScenePrecipitation(scene), 2);
    V3D_SetSceneLightning(scene, 5);
    EXPECT_EQ(V3D_GetSceneLightning(scene), 1);
    // Wetness is held between 0 and 2. NaN needs its own row because it fails every ordered
    // comparison, so a plain pair of limit checks would let it through.
    const struct { float in, out; } wet[] = {{-1, 0}, {1.5f, 1.5f}, {3, 2}, {NAN, 0}};
    for (const auto& w : wet) {
        V3D_SetSceneWetness(scene, w.in);
        EXPECT_EQ(V3D_GetSceneWetness(scene), w.out);
    }
    V3D_DestroyScene(scene);
    // Without a weather owner a scene has no weather and the accessors do nothing.
    V3D_SceneOwners().createWeather = nullptr;
    // The owner is taken away before the creation because that is when the weather is made; the
    // scene must still be usable and be destroyed without one.
    scene = V3D_CreateScene();
    V3D_SetSceneDropSpeed(scene, 5000);
    EXPECT_EQ(V3D_GetSceneDropSpeed(scene), 0.0f);
    V3D_DestroyScene(scene);
}

TEST_F(SceneRecordTest, PaletteEntriesOneToSevenOnly) {
    V3DSCENE* scene = V3D_CreateScene();
    V3D_SetSceneTint(7, scene, 1, 2, 3);
    // Entries 0 and 8 lie just outside the writable range, and both writes must be ignored.
    V3D_SetSceneTint(0, scene, 9, 9, 9);
    V3D_SetSceneTint(8, scene, 9, 9, 9);
    V3D_SetSceneAddColour1(scene, 4, 5, 6);
    int r, g, b;
    V3D_GetSceneTint(7, &r, &g, &b, scene);
    EXPECT_EQ(r * 100 + g * 10 + b, 123);
    V3D_GetSceneAddColour(1, &r, &g, &b, scene);
    EXPECT_EQ(r * 100 + g * 10 + b, 456);
    EXPECT_EQ(scene->tints[0][0], 255);
    // Reading entry 0 is refused as well: the answer is black, not the 255 that the record still
    // holds.
    V3D_GetSceneTint(0, &r, &g, &b, scene);
    EXPECT_EQ(r + g + b, 0);
    V3D_DestroyScene(scene);
}

// A fake interior of four leaves: leaf i sees leaf j when sees[i][j]; leaves 0 and 2 see outside (-1).
int FakeLeafSees(int leaf, void*, int other) {
    // The columns are shifted by one so that -1, the outside, has a place: leaf 2 seeing the
    // outside is sees[2][0]. Between leaves the table is symmetric, so the result does not depend
    // on which leaf is passed first.
    static const bool sees[4][5] = {
        // other: -1, 0, 1, 2, 3
        {true, true, true, false, false},
        {false, true, true, false, false},
        {true, false, false, true, true},
        {false, false, false, true, true},
    };
    return leaf >= 0 && leaf < 4 && other >= -1 && other < 4 && sees[leaf][other + 1];
}

TEST_F(SceneRecordTest, InteriorVisibilityFollowsTheLeafTest) {
    V3D_SceneOwners().interiorLeafSees = FakeLeafSees;
    int a = 0, b = 0;
    // Within one interior the leaf test decides alone. Otherwise both sides must see the outside,
    // and being outdoors counts as seeing it. In {2, &b, 1, &a, 0, 1} the camera's flag is 1 and
    // leaf 2 sees -1, so the object is visible; with the flag at 0, or the object in leaf 1, it is
    // not.
    const struct {
        int objectLeaf;
        void* objectInterior;
        int cameraSeesOutside;
        void* cameraInterior;
        int cameraLeaf;
        int visible;
    } cases[] = {
        {-1, nullptr, 1, nullptr, -1, 1},  // both outdoors
        {-1, nullptr, 1, &a, 0, 1},        // outdoor object from a leaf that sees outside
        {-1, nullptr, 0, &a, 1, 0},        // ... from one that does not
        {2, &a, 1, nullptr, -1, 1},        // object in a leaf that sees outside, camera outdoors
        {1, &a, 1, nullptr, -1, 0},
        {1, &a, 0, &a, 0, 1},  // same interior, camera leaf 0 sees leaf 1
        {2, &a, 1, &a, 0, 0},  // ... but not leaf 2
        {2, &b, 1, &a, 0, 1},  // different interiors, both see outside
        {2, &b, 0, &a, 1, 0},
        {1, &b, 1, &a, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(V3D_ObjectVisibleFromCell(c.objectLeaf, c.objectInterior, c.cameraSeesOutside, c.cameraInterior,
                                            c.cameraLeaf),
                  c.visible)
            << c.objectLeaf << " " << c.cameraLeaf;
    // Without the leaf test every leaf sees every other.
    V3D_SceneOwners().interiorLeafSees = nullptr;
    // The same pair answered 0 above, while the fake leaf test was installed.
    EXPECT_EQ(V3D_ObjectVisibleFromCell(2, &a, 1, &a, 0), 1);
}

TEST_F(SceneRecordTest, DestroyFreesWeatherStatesAndTriggerDataAndForgetsTheCurrentScene) {
    V3DSCENE* scene = V3D_CreateScene();
    V3D_LoadSceneLightingStates(scene);
    // Guards the last check: with no states made, freed equal to made would hold without anything
    // being freed.
    EXPECT_GE(TheFakes().statesMade, 2);
    // The data must come from the V3D allocator because destroying the scene frees it; a stack
    // address would not do here.
    V3D_ListAddTail(scene->lists[V3D_SCENELIST_TRIGGERS], nullptr, 0, V3D_MallocHook(40));
    V3D_CurrentScene = scene;
    V3D_DestroyScene(scene);
    EXPECT_EQ(V3D_CurrentScene, nullptr);
    EXPECT_EQ(TheFakes().weathersFreed, TheFakes().weathersMade);
    EXPECT_EQ(TheFakes().statesFreed, TheFakes().statesMade);
}

// A scene made after another was destroyed starts with an object pool as empty as a new one: whether the last
// scene's pool handed out some blocks, took some back and was unlocked, or grew a second chunk.
TEST_F(SceneRecordTest, ASceneMadeAfterAnotherWasDestroyedHasAnEmptyObjectPool) {
    // A chunk holds 256 blocks, so 3 stays within the first and 300 forces a second.
    for (const int used : {3, 300}) {
        SCOPED_TRACE(used);
        V3DSCENE* first = V3D_CreateScene();
        ASSERT_NE(first, nullptr);
        std::vector<void*> blocks;
        for (int i = 0; i < used; ++i)
            blocks.push_back(V3D_PoolAlloc(first->objectPool));
        // Puts a block on the free list, and the next line clears the locked flag, so that every
        // field checked on the second scene has first been moved away from its starting value.
        V3D_PoolFree(first->objectPool, blocks[1]);
        V3D_PoolSetUnlocked(first->objectPool);
        V3D_DestroyScene(first);
        V3DSCENE* second = V3D_CreateScene();
        ASSERT_NE(second, nullptr);
        const V3DPOOL* pool = second->objectPool;
        EXPECT_EQ(pool->flags, uint32_t{V3D_POOL_LOCKED});
        EXPECT_EQ(pool->chunkCount, 1);
        EXPECT_EQ(pool->blocksPerChunk, 256u);
        EXPECT_EQ(pool->blockSize, 1024u);
        EXPECT_EQ(pool->blocksLeft, 256);
        EXPECT_EQ(pool->freeList, nullptr);
        EXPECT_EQ(pool->currentChunk, pool->firstChunk);
        // A fresh pool hands out blocks by moving nextFree through the chunk; at the start of the
        // memory, with an empty free list, nothing is in use.
        EXPECT_EQ(pool->nextFree, pool->firstChunk->memory);
        V3D_DestroyScene(second);
    }
}

TEST_F(SceneRecordTest, OwnersStillMissingAreListedByName) {
    V3D_SceneOwners() = V3DSCENEOWNERS{};
    const char* names[4];
    // The return value counts all the missing owners, not just the names that fit in the array, so
    // it may exceed the capacity passed in.
    EXPECT_EQ(V3D_SceneOwnersMissing(names, 4), 121);
    EXPECT_STREQ(names[0], "gameSky");
    InstallFakeOwners();
    V3D_SceneOwners().interiorLeafSees = FakeLeafSees;
    const char* left[64];
    const int count = V3D_SceneOwnersMissing(left, 64);
    // The bound keeps the copy within the names actually written should fewer than eight be
    // missing.
    std::vector<std::string> missing(left, left + std::min(count, 8));
    EXPECT_EQ(missing, (std::vector<std::string>{"setLightning", "initWeatherSystem", "shutdownWeatherSystem",
                                                 "weatherTexture", "createPrimBuilder", "freePrimBuilder",
                                                 "skyShadowCounter", "terrainAddClipper"}));
    // 121 owners less the 11 filled in by the fakes and the leaf test. Adding an owner, or a fake
    // for one, changes these numbers and possibly the names above.
    EXPECT_EQ(count, 110);
}

}  // namespace
