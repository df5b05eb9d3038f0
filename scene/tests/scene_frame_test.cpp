// The scene's frame on the recording device with faked owners: the update's note tracks, weather and flashlight, the
// visible list, the frame's pass order, the reflection height and margins, the shadow schedule and texture matrices,
// the main pass's sky, level lights and pick, the box test, preloading and the clipper display.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "core/list.h"
#include "math/draw_hooks.h"
#include "models/anim/v3d_anim.h"
#include "models/model_draw.h"
#include "platform/gfx/record/record_backend.h"
#include "render/matlib.h"
#include "render/movie_texture.h"
#include "render/shaders/render_funcs.h"
#include "render/shaders/v3d_collection.h"
#include "render/shaders/v3d_shader.h"
#include "render/v3d_2d.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "render/v3d_environment.h"
#include "render/v3d_light.h"
#include "scene/frame_local.h"
#include "scene/lights/v3d_lights.h"
#include "scene/tests/object_test_support.h"
#include "scene/v3d_frame.h"
#include "scene/v3d_queries.h"
#include "scene/visibility/tests/view_test_support.h"
#include "scene/visibility/v3d_occlusion.h"
#include "scene/visibility/v3d_view.h"

namespace {

// What the frame's fakes saw.
struct FrameLog {
    std::vector<int> stages;                    // draw-callback stages in call order
    std::map<int, std::vector<int>> viewports;  // stage -> viewport seen by the callback (x, y, w, h)
    int weatherUpdates = 0, flashesReset = 0, skyDraws = 0;
    float wetness = -1.0f;
    V3DOBJECT* interior = nullptr;  // the interior holding every point, null outdoors
    int leafSees = 1;
    int levelState = 0;
    std::map<V3DLEVEL*, double> levelHits;        // level -> pick distance
    std::vector<std::pair<int, uint32_t>> slots;  // (slot, colour) of lit level slots
    int slotsOff = 0;
    std::vector<std::vector<float>> polygons;
    std::vector<float> waterHeights;
    V3DSKYSTATE sky{};
};

FrameLog& Log() {
    static FrameLog log;
    return log;
}

int RecordStage(V3DCAMERA*, V3DOBJECT*, int stage) {
    Log().stages.push_back(stage);
    std::vector<int> vp(4);
    V3D_GetViewport(&vp[0], &vp[1], &vp[2], &vp[3]);
    Log().viewports[stage] = vp;
    return 1;
}

void InstallFrameFakes() {
    Log() = FrameLog{};
    V3DSCENEOWNERS& o = V3D_SceneOwners();
    o.updateWeather = [](V3DWEATHER*, float) { Log().weatherUpdates++; };
    o.resetLightningFlash = [](V3DWEATHER*) { Log().flashesReset++; };
    o.setTerrainWetness = [](float wetness, V3DTEXTURE*) { Log().wetness = wetness; };
    o.findInteriorLeafAt = [](V3DSCENE*, const double*, int* leaf) {
        *leaf = Log().interior ? 3 : -1;
        return Log().interior;
    };
    o.interiorLeafSees = [](int, void*, int) { return Log().leafSees; };
    o.readSky = [](V3DSKY*, V3DSKYSTATE* out) {
        *out = Log().sky;
        return 1;
    };
    o.drawSky = [](V3DSKY*, V3DCAMERA*) { Log().skyDraws++; };
    o.cameraInLevelState = [](V3DCAMERA*, V3DLEVELINST*, V3DLEVEL*) { return Log().levelState; };
    o.pickLevel = [](V3DLEVEL* level, V3DLEVELINST*, V3DCAMERA*, int, int, double, V3DLEVELHIT* hit) {
        hit->distance = Log().levelHits.count(level) ? Log().levelHits[level] : -1.0;
    };
    o.setLevelLight = [](V3DLEVEL*, V3DLEVELINST*, int slot, uint32_t colour, const V3DLIGHT* light, const float*) {
        if (light)
            Log().slots.emplace_back(slot, colour);
        else
            Log().slotsOff++;
    };
    o.debugPolygon = [](const float* points, int count, int, int green, int, int alpha) {
        EXPECT_EQ(green, 255);
        EXPECT_EQ(alpha, 80);
        Log().polygons.emplace_back(points, points + 3 * count);
    };
    o.collectVisibleWater = [](V3DTERRAIN*, V3DCAMERA*) {
        V3DLIST* list = V3D_ListCreate();
        for (float& h : Log().waterHeights)
            V3D_ListAddTail(list, nullptr, 0, &h);
        return list;
    };
    o.waterBodyInfo = [](void* body, uint32_t* flags, float* height) {
        *flags = 1;
        *height = *static_cast<float*>(body);
    };
}

class FrameTest : public objtest::ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        InstallFrameFakes();
        camera_ = vtest::PerspectiveCamera(V3D_ScreenWidth(), V3D_ScreenHeight(), 900, 700, 10, 100000);
        V3D_SetCameraPositionD(camera_, 0, 0, 0);
        V3D_SetCameraDirection(camera_, 1, 0, 0);
        V3D_UpdateCamera(camera_);
        V3D_SetShadowScheduleStep(-2);
    }
    void TearDown() override {
        V3D_SetOcclusionTestMode(scene_, 0);
        V3D_DestroyCamera(camera_);
        V3D_ShutdownModelDraw();  // the model programs and the shader types go with the device
        V3D_RenderQueueShutdown();
        ObjectTest::TearDown();
    }
    V3DOBJECT* At(double x, double y = 0, double z = 0) {
        const double p[3] = {x, y, z};
        V3DOBJECT* o = Add(BaseModel(), p);
        V3D_UpdateSceneObject(o);
        return o;
    }
    void Frame(float step = 0.1f) {
        V3D_UpdateScene(nullptr, scene_, camera_, step, 0);
        V3D_RenderScene(scene_, camera_, step);
    }
    V3DCAMERA* camera_ = nullptr;
};

TEST_F(FrameTest, NoteTracksAdvanceRestAndWrap) {
    struct Row {
        const char* name;
        uint32_t mode;
        int frames;
        float frame, stop, rest, step;
        bool far;
        float expected;
        uint32_t flagsAfter;
    } rows[] = {
        {"stop track at -1 restarts", V3D_OBJF_PLAY_TO_STOP, 30, -1, 20, 5, 0.5f, false, 0, V3D_OBJF_PLAY_TO_STOP},
        {"stop reached rests, far", V3D_OBJF_PLAY_TO_STOP, 30, 8, 10, 2, 0.5f, true, 2, 0},
        {"loop wraps", V3D_OBJF_LOOP, 10, 8, 0, 0, 0.5f, false, 3, V3D_OBJF_LOOP},
        {"loop wraps a long step", V3D_OBJF_LOOP, 10, 0, 0, 0, 3.7f, false, 7, V3D_OBJF_LOOP},
        {"far loop ends its loop", V3D_OBJF_LOOP, 10, 8, 0, 0, 0.5f, true, 0, V3D_OBJF_LOOP},
        {"far loop rests at 0", V3D_OBJF_LOOP, 10, 0, 0, 0, 0.5f, true, 0, V3D_OBJF_LOOP},
        {"loop of 0 frames rests", V3D_OBJF_LOOP, 0, 0, 0, 0, 0.5f, false, 0, V3D_OBJF_LOOP},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        V3DOBJECT* o = At(r.far ? 1000 : 50);
        V3D_SetObjectVisibleDistance(o, 200.0f * 200.0f);
        V3DANIM track{r.frames, 10, nullptr, 0, nullptr, 0};
        V3D_SetObjectNoteTrack(o, &track);
        o->flags |= r.mode;
        o->frame = r.frame;
        o->stopFrame = r.stop;
        o->restFrame = r.rest;
        V3D_UpdateScene(nullptr, scene_, camera_, r.step, 0);
        EXPECT_NEAR(o->frame, r.expected, 1e-4);
        EXPECT_EQ(o->flags & (V3D_OBJF_PLAY_TO_STOP | V3D_OBJF_LOOP), r.flagsAfter);
        // Posed in its first update, even far away.
        EXPECT_EQ(o->flags & (V3D_OBJF_POSED | V3D_OBJF_VISIBLE), V3D_OBJF_POSED | V3D_OBJF_VISIBLE);
        V3D_SetObjectNoteTrack(o, nullptr);
        V3D_DeleteSceneObject(o);
    }
}

TEST_F(FrameTest, UpdateMovesClockFlashlightAndWeather) {
    float savedHeight = 0, savedLead = 0;
    V3D_GetFlashlightOffset(&savedHeight, &savedLead);
    V3D_SetFlashlightOffset(40, 25);
    const double player[3] = {100, 200, 300};
    V3D_UpdateScene(player, scene_, camera_, 0.25f, 0);
    V3D_UpdateScene(player, scene_, camera_, 0.5f, 900);
    EXPECT_FLOAT_EQ(V3D_GetSceneTime(scene_), 0.75f);
    EXPECT_FLOAT_EQ(V3D_GetSceneStep(scene_), 0.5f);
    EXPECT_EQ(V3D_GetSceneTime(nullptr), 0.0f);
    V3DLIGHT* flash = V3D_GetFlashlight();
    ASSERT_NE(flash, nullptr);
    // Heading 900: a quarter turn, the lead along y; the height is the stored one.
    EXPECT_NEAR(flash->position[0], 100, 1e-3);
    EXPECT_NEAR(flash->position[1], 225, 1e-3);
    EXPECT_NEAR(flash->position[2], 340, 1e-3);
    V3D_SetFlashlightOffset(savedHeight, savedLead);

    ASSERT_NE(scene_->weather, nullptr);
    scene_->weather->kind = 1;
    V3D_SetSceneWetness(scene_, 1.5f);
    V3DOBJECT* interior = At(5000);
    struct Row {
        const char* name;
        bool indoors;
        bool weatherIndoors;
        int updates, resets;
        float wetness;
        int wetShader;  // the model drawing's wet-surface shader selection
    } rows[] = {
        {"outdoors", false, false, 1, 0, 1.5f, V3D_WET_SHADER_PUDDLE},
        {"indoors without a view out", true, false, 0, 1, 0.0f, V3D_WET_SHADER_NONE},
        {"indoors with bit 18", true, true, 1, 0, 1.5f, V3D_WET_SHADER_PUDDLE},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Log().weatherUpdates = Log().flashesReset = 0;
        Log().interior = r.indoors ? interior : nullptr;
        Log().leafSees = 0;
        scene_->switches = r.weatherIndoors ? (scene_->switches | 0x40000) : (scene_->switches & ~0x40000u);
        V3D_UpdateScene(nullptr, scene_, camera_, 0.1f, 0);
        EXPECT_EQ(Log().weatherUpdates, r.updates);
        EXPECT_EQ(Log().flashesReset, r.resets);
        EXPECT_FLOAT_EQ(Log().wetness, r.wetness);
        EXPECT_EQ(V3D_WetShaderSelection(), r.wetShader);
        EXPECT_EQ(scene_->outsideVisible, r.indoors ? 0 : 1);
    }
    // Dry weather outdoors selects no wet-surface shader either.
    V3D_SetSceneWetness(scene_, 0.0f);
    Log().interior = nullptr;
    V3D_UpdateScene(nullptr, scene_, camera_, 0.1f, 0);
    EXPECT_EQ(V3D_WetShaderSelection(), V3D_WET_SHADER_NONE);
    // The weather box follows the camera: half width 5000, height 8000.
    EXPECT_DOUBLE_EQ(scene_->weather->box[0], -5000);
    EXPECT_DOUBLE_EQ(scene_->weather->box[2], -1600);
    EXPECT_DOUBLE_EQ(scene_->weather->box[5], 8000);
}

// The video switch measures the squared distance in double and rounds it to float once: 300.00001 and 400.00001
// away is 250,000.014 (float 250,000.016), past the pause distance of 500, where rounding each difference to float
// first would give exactly 250,000 and keep the video playing.
TEST_F(FrameTest, VideoDistancesAreMeasuredInDouble) {
    V3DMOVIE movie{};
    V3DMATLIB library{};
    library.movies = V3D_ListCreate();
    V3D_ListAddTail(library.movies, nullptr, 0, &movie);
    struct Row {
        const char* name;
        double x, y;
        int playingAfter;
    } rows[] = {
        {"just past the pause distance", 300.00001, 400.00001, 0},
        {"within it", 300.0, 399.99, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        V3DOBJECT* o = At(r.x, r.y);
        V3DMATLIB* own = o->matLib;
        o->matLib = &library;
        V3DLIST* videos = V3D_ListCreate();
        std::swap(videos, scene_->lists[V3D_SCENELIST_VIDEO]);
        V3D_ListAddTail(scene_->lists[V3D_SCENELIST_VIDEO], nullptr, 0, o);
        scene_->videoDistances2[0] = 250000.0f;
        scene_->videoDistances2[1] = 4e6f;
        movie.playing = 1;
        V3D_UpdateScene(nullptr, scene_, camera_, 0.1f, 0);  // measured from the camera at the origin
        EXPECT_EQ(movie.playing, r.playingAfter);
        std::swap(videos, scene_->lists[V3D_SCENELIST_VIDEO]);
        V3D_ListDestroy(videos);
        o->matLib = own;
        V3D_DeleteSceneObject(o);
    }
    V3D_ListDestroy(library.movies);
}

TEST_F(FrameTest, VisibleListNearestFirstWithLaterTiesFirst) {
    V3DOBJECT* a = At(100);
    V3DOBJECT* b = At(50);
    V3DOBJECT* c = At(80, 60);  // as far as a, inside the 90-degree view
    V3DOBJECT* hidden = At(70);
    V3D_SetObjectHidden(hidden, 1);
    V3D_FlushObjectUpdates(scene_);
    std::vector<V3DOBJECT*> order;
    for (V3DVISNODE* n = V3D_CollectVisibleObjects(scene_, camera_, nullptr, -1, 1); n; n = n->next)
        order.push_back(n->object);
    EXPECT_EQ(order, (std::vector<V3DOBJECT*>{b, c, a}));
    EXPECT_TRUE(a->flags & V3D_OBJF_VISIBLE);

    // Continuous queries: an object whose query drew nothing is occluded in the main pass of the same frame.
    EXPECT_EQ(V3D_SetOcclusionTestMode(scene_, 2), 1);
    V3D_SetVisibilityChecks(1);
    EXPECT_EQ(V3D_IsObjectVisible(a), 1);
    V3D_SetVisibilityChecks(0);
    EXPECT_EQ(V3D_SetOcclusionTestMode(scene_, 0), 0);
    EXPECT_EQ(a->flags & V3D_OBJF_OCCLUDED, 0u);
    EXPECT_TRUE(a->flags & V3D_OBJF_QUERY_PENDING);
}

TEST_F(FrameTest, OcclusionModesOneShotFrozenSetAndContinuousQueries) {
    V3DOBJECT* a = At(100);
    V3DOBJECT* b = At(50);
    V3D_FlushObjectUpdates(scene_);
    auto listed = [&] {
        std::vector<V3DOBJECT*> order;
        for (V3DVISNODE* n = V3D_CollectVisibleObjects(scene_, camera_, nullptr, -1, 1); n; n = n->next)
            order.push_back(n->object);
        return order;
    };
    gfx::record::Machine& machine = gfx::record::GetMachine();
    // Mode 1: the next frame's main pass measures every drawn object; from then on the list is that frozen set (an
    // object added later is not examined). A count of 0 leaves an object out of the set.
    struct Row {
        const char* name;
        uint32_t pixels;
        std::vector<V3DOBJECT*> frozen;
    } rows[] = {{"no pixels", 0, {}}, {"five pixels", 5, {b, a}}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        machine.queryPixels = r.pixels;
        EXPECT_EQ(V3D_SetOcclusionTestMode(scene_, 1), 1);
        Frame();
        V3DOBJECT* late = At(70);
        V3D_FlushObjectUpdates(scene_);
        Frame();
        EXPECT_EQ(listed(), r.frozen);
        EXPECT_EQ(b->flags & V3D_OBJF_QUERY_PENDING, r.pixels ? 0u : uint32_t(V3D_OBJF_QUERY_PENDING));
        V3D_DeleteSceneObject(late);
        V3D_FlushObjectUpdates(scene_);
    }
    // Mode 0 ends the frozen set.
    EXPECT_EQ(V3D_SetOcclusionTestMode(scene_, 0), 0);
    EXPECT_EQ(listed(), (std::vector<V3DOBJECT*>{b, a}));

    // Mode 2: queries in the depth pass; an answer below 1 pixel sets bit 29, a first answer not ready yet leaves
    // the flags as the depth pass left them.
    ASSERT_EQ(V3D_CreateShadowTargets(1), 1);
    V3D_SetSceneDepthPass(1, scene_);
    EXPECT_EQ(V3D_SetOcclusionTestMode(scene_, 2), 1);
    machine.queryPixels = 0;
    Frame();
    EXPECT_TRUE(a->flags & V3D_OBJF_OCCLUDED);
    EXPECT_TRUE(b->flags & V3D_OBJF_OCCLUDED);
    machine.queryPixels = 5;
    Frame();
    EXPECT_FALSE(a->flags & V3D_OBJF_OCCLUDED);
    // (the depth pass and the frame's first resolution by hand: the frame's end waits for late answers)
    machine.queryPixels = 0;
    machine.queryReady = false;
    V3D_DrawDepthPass(scene_, camera_, 0.1f, nullptr, V3D_CollectVisibleObjects(scene_, camera_, nullptr, -1, 1));
    framedetail::ResolveQueries(false, false);
    machine.queryReady = true;
    EXPECT_FALSE(a->flags & V3D_OBJF_OCCLUDED);
    EXPECT_FALSE(b->flags & V3D_OBJF_OCCLUDED);
    framedetail::ResolveQueries(false, false);  // answered now
    EXPECT_TRUE(a->flags & V3D_OBJF_OCCLUDED);
    V3D_SetSceneDepthPass(0, scene_);
    V3D_FreeShadowTargets();
}

// The depth pass switches the families into depth mode, all writing the distance along the view over the far
// distance: the model items with (0, 0, -1/far, 0) in camera space, the terrain with the camera's plane in its clip
// space, (0, 0, 0, 1/far), the collections with the view's depth row times -1/far; after the pass they are off.
TEST_F(FrameTest, DepthPassSetsEachFamilysDepthMode) {
    struct Seen {
        int calls = 0, depthPass = 0, collections = 0;
        float plane[4] = {}, collectionFactor = 0.0f;
    };
    static Seen seen;
    seen = Seen{};
    V3D_SceneOwners().drawTerrain = [](V3DSKY*, V3DTERRAIN*, V3DCAMERA*, float) {
        seen.calls++;
        seen.depthPass = V3D_DepthPass();
        V3D_ShadowCasterPass(seen.plane);  // the depth plane the terrain copies
        seen.collections = V3D_GetCollectionDepthPass(&seen.collectionFactor);
    };
    int terrain = 0;
    V3D_AddTerrainObject(scene_, reinterpret_cast<V3DTERRAIN*>(&terrain));
    scene_->prevOutsideVisible = 1;
    const float far = camera_->farDist;
    V3D_DrawDepthPass(scene_, camera_, 0.1f, nullptr, nullptr);
    ASSERT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.depthPass, 1);
    EXPECT_EQ(std::vector<float>(seen.plane, seen.plane + 4), (std::vector<float>{0, 0, 0, 1.0f / far}));
    EXPECT_EQ(seen.collections, 1);
    EXPECT_EQ(seen.collectionFactor, -1.0f / far);
    EXPECT_EQ(std::vector<float>(g_depthConstant, g_depthConstant + 4), (std::vector<float>{0, 0, -1.0f / far, 0}));
    EXPECT_EQ(V3D_DepthPass(), 0);
    EXPECT_EQ(V3D_GetCollectionDepthPass(nullptr), 0);
    V3D_SceneOwners().drawTerrain = nullptr;
    const float none[4] = {0, 0, 1, 0};
    V3D_SetShadowView(none, 0, 0);
}

TEST_F(FrameTest, FramePassesInOrderWithReflectionOneFrameLateAndMargins) {
    ASSERT_EQ(V3D_CreateShadowTargets(1), 1);
    V3D_SetSceneShadowMaps(1, scene_);
    V3D_SetSceneDepthPass(1, scene_);
    V3D_SetSceneWaterMode(1, scene_);
    V3D_SetViewMargins(20, scene_, camera_, 10);
    V3DOBJECT* low = At(100, 0, -200);  // top at -180: below the reflection height
    V3DOBJECT* high = At(100, 0, 100);  // top at 120
    for (V3DOBJECT* o : {low, high})
        V3D_SetObjectDrawCallback(o, RecordStage);
    Log().waterHeights = {-100, 300};  // average 100
    Frame();
    // The first frame sees the water and asks for the reflection; it draws none.
    EXPECT_EQ(std::count(Log().stages.begin(), Log().stages.end(), 3), 0);
    Log().stages.clear();
    Frame();
    std::vector<int> order;
    for (int s : Log().stages)
        if (s >= 0 && (order.empty() || order.back() != s))
            order.push_back(s);
    EXPECT_EQ(order, (std::vector<int>{0, 3, 2, 1}));
    // Only the object reaching above the average height is reflected.
    EXPECT_EQ(std::count(Log().stages.begin(), Log().stages.end(), 3), 1);
    EXPECT_EQ(scene_->pass, 1);
    const int w = V3D_ScreenWidth(), h = V3D_ScreenHeight();
    EXPECT_EQ(Log().viewports[1], (std::vector<int>{10, 20, w - 20, h - 40}));
    EXPECT_EQ(Log().viewports[2], (std::vector<int>{10, 20, w - 20, h - 40}));
    V3D_FreeShadowTargets();
}

// The object loops read ahead of the object they are at: a draw callback may still delete its own object in every
// pass, with more objects than the loops look ahead (a read of a deleted entry is reported by the sanitizer).
int DeleteOddObjects(V3DCAMERA*, V3DOBJECT* object, int stage) {
    if (stage >= 0 && V3D_GetObjectUserData(object) % 2 == 1) {
        Log().stages.push_back(stage);
        V3D_DeleteSceneObject(object);
        return 0;
    }
    return RecordStage(nullptr, object, stage);
}

TEST_F(FrameTest, DrawCallbacksDeleteTheirOwnObjectsWhileTheLoopsLookAhead) {
    ASSERT_EQ(V3D_CreateShadowTargets(1), 1);
    V3D_SetSceneShadowMaps(1, scene_);
    V3D_SetSceneDepthPass(1, scene_);
    constexpr int kObjects = 3 * framedetail::kPrefetchObjectsAhead;
    for (int i = 0; i < kObjects; ++i) {
        V3DOBJECT* o = At(100 + 10 * i, (i % 5) * 10.0, 0);
        V3D_SetObjectUserData(o, i);
        V3D_SetObjectDrawCallback(o, DeleteOddObjects);
    }
    Frame();
    Frame();
    ASSERT_NE(scene_->lists[V3D_SCENELIST_MODELS], nullptr);
    EXPECT_EQ(scene_->lists[V3D_SCENELIST_MODELS]->count, kObjects / 2);
    // Each odd object went in the first pass that drew it; the even ones were drawn by the main pass of both frames.
    EXPECT_EQ(std::count(Log().stages.begin(), Log().stages.end(), 1), kObjects);
    V3D_FreeShadowTargets();
}

// The sky's sun colour (blue, green, red bytes) reaches sunlit particles each frame.
TEST_F(FrameTest, SkySunColourReachesTheParticles) {
    static int published[3];
    V3D_SceneOwners().setParticleSunColour = [](int red, int green, int blue) {
        published[0] = red, published[1] = green, published[2] = blue;
    };
    scene_->switches |= 0x2;  // the sky step
    Log().sky.sunColour = 0x203040;
    Frame();
    EXPECT_EQ(std::vector<int>(published, published + 3), (std::vector<int>{0x20, 0x30, 0x40}));
}

TEST_F(FrameTest, ShadowScheduleStaggersCascades) {
    ASSERT_EQ(V3D_CreateShadowTargets(1), 1);  // with the screen depth target the depth pass needs
    V3D_SetSceneShadowMaps(1, scene_);
    Log().sky.sunDirection[0] = 1.0f;
    Log().sky.sunDirection[2] = 0.1f;  // below the minimum height
    std::vector<std::vector<int>> drawn;
    for (int i = 0; i < 5; ++i) {
        Frame();
        int c[4];
        drawn.emplace_back(c, c + V3D_GetLastShadowCascades(c));
    }
    EXPECT_EQ(drawn, (std::vector<std::vector<int>>{{0, 1, 2, 3}, {0, 1}, {0, 2}, {0, 1}, {0, 3}}));
    V3D_SetShadowScheduleStep(-1);
    Frame();
    Frame();
    int c[4];
    EXPECT_EQ(V3D_GetLastShadowCascades(c), 4);
    EXPECT_EQ(V3D_GetShadowScheduleStep(), -1);

    // The sun is raised to sin 25 degrees before normalising: the cascade cameras stand along it.
    const double s = 0.4226182699203491, x = 1 / std::sqrt(1.01), len = std::sqrt(x * x + s * s);
    double p[3];
    V3D_GetCameraPositionD(p, V3D_GetShadowCamera(0));
    // (within the sky step's fast normalisation)
    EXPECT_NEAR(p[0], 26331.509765625 * x / len, 3.0);
    EXPECT_NEAR(p[2], 26331.509765625 * s / len, 3.0);

    // Texture matrix: the quadrant transform after the cascade camera's projection and view.
    for (int cascade = 0; cascade < 4; ++cascade) {
        SCOPED_TRACE(cascade);
        const V3DCAMERA* cc = V3D_GetShadowCamera(cascade);
        const float tx = (cascade & 1) ? 0.75f : 0.25f, ty = (cascade & 2) ? 0.75f : 0.25f;
        const float t[4][4] = {{0.25f, 0, 0, tx}, {0, -0.25f, 0, ty}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        const float* m = V3D_GetShadowMatrix(cascade)->m;
        for (int r = 0; r < 4; ++r)
            for (int col = 0; col < 4; ++col) {
                double expected = 0;
                for (int k = 0; k < 4; ++k) {
                    double pv = 0;
                    for (int j = 0; j < 4; ++j)
                        pv += double(cc->proj.m[4 * k + j]) * cc->view.m[4 * j + col];
                    expected += t[r][k] * pv;
                }
                EXPECT_NEAR(m[4 * r + col], expected, 1e-4 * (1 + std::fabs(expected)));
            }
    }

    // Switching to high quality (pixel shader 3.0 and the depth pass) refreshes all four cascades once, fitted to a
    // far distance of 10000 (the logarithmic and linear halves both end there), and hands none to the receivers; the
    // every-frame step -1 is kept through a switch.
    static int handed;
    V3D_SceneOwners().setTerrainShadowCascade = [](int, const float* matrix, float, V3DTEXTURE*, V3DCAMERA*) {
        handed += matrix ? 1 : 0;
    };
    V3D_SetShadowScheduleStep(2);
    V3D_SetSceneDepthPass(1, scene_);
    handed = 0;
    Frame();
    EXPECT_EQ(V3D_GetLastShadowCascades(c), 4);
    EXPECT_EQ(V3D_GetShadowScheduleStep(), 0);
    EXPECT_EQ(handed, 0);
    float splits[4];
    V3D_GetShadowSplits(splits);
    EXPECT_NEAR(splits[3], 10000.0f, 0.05f);
    Frame();
    EXPECT_EQ(V3D_GetLastShadowCascades(c), 2);
    V3D_SetShadowScheduleStep(-1);
    V3D_SetSceneDepthPass(0, scene_);
    Frame();
    EXPECT_EQ(V3D_GetShadowScheduleStep(), -1);
    EXPECT_EQ(handed, 4);  // back to the receivers: every cascade
    V3D_GetShadowSplits(splits);
    EXPECT_NEAR(splits[3], 20000.0f, 0.1f);
    V3D_FreeShadowTargets();
}

TEST_F(FrameTest, MainPassSkyLevelLightsAndPick) {
    V3DMODEL* model = BaseModel();
    auto* levelA = reinterpret_cast<V3DLEVEL*>(&Log().slotsOff);
    auto* levelB = reinterpret_cast<V3DLEVEL*>(&Log().skyDraws);
    const double pa[3] = {1000, 0, 0}, pb[3] = {2000, 0, 0};
    V3DOBJECT* far = V3D_AddInteriorObject(scene_, model, nullptr, levelB, pb, 0, 0, 0);
    V3DOBJECT* near = V3D_AddInteriorObject(scene_, model, nullptr, levelA, pa, 0, 0, 0);
    ASSERT_TRUE(near && far);
    V3D_FlushObjectUpdates(scene_);
    // A point light of colour (1, 0.5, 0) beside the camera.
    V3DLIGHT* light = V3D_CreateLight(V3D_LIGHT_POINT, 1, nullptr);
    V3D_SetLightPosition(light, 100, 0, 0);
    V3D_SetLightRange(light, 500);
    const float colour[3] = {1.0f, 0.5f, 0.0f};
    V3D_SetLightColorF(light, colour);
    V3D_AddLight("lamp", light, V3D_CurrentLightManager);
    V3D_UpdateLights(0.0f, 0.0f);

    // The far interior is listed first; the nearer level hit wins anyway.
    Log().levelHits = {{levelB, 300.0}, {levelA, 100.0}};
    scene_->pickWord = 1;
    scene_->pick = V3DPICKRECORD{};
    scene_->pick.range = 1e6;
    scene_->pass = 1;
    V3D_DrawSceneMainPass(scene_, camera_, camera_, 0.1f, nullptr, nullptr, nullptr);
    EXPECT_EQ(scene_->pick.hitObject, near);
    EXPECT_DOUBLE_EQ(scene_->pick.range, 100.0);
    EXPECT_EQ(scene_->pickWord, 0);                             // answered once, hit or not
    ASSERT_EQ(Log().slots.size(), 2u);                          // slot 0 of each level
    EXPECT_EQ(Log().slots[0], std::make_pair(0, 0xFF804000u));  // blue 0, green 64, red 128, alpha 255
    EXPECT_EQ(Log().slotsOff, 14);
    EXPECT_EQ(scene_->prevOutsideVisible, 1);

    Log().levelState = 2;  // the camera is inside, without a view out
    V3D_DrawSceneMainPass(scene_, camera_, camera_, 0.1f, nullptr, nullptr, nullptr);
    EXPECT_EQ(scene_->prevOutsideVisible, 0);
    EXPECT_EQ(scene_->prevInterior, far);

    // The next frame sees no outside: grey clear, no sky dome.
    Log().skyDraws = 0;
    V3D_SetSceneSkyDome(1, scene_);
    V3D_SetClearColor(0, 0, 1, 1);
    Log().levelState = 0;
    V3D_DrawSceneMainPass(scene_, camera_, camera_, 0.1f, nullptr, nullptr, nullptr);
    float clear[4];
    V3D_GetClearColor(&clear[0], &clear[1], &clear[2], &clear[3]);
    EXPECT_FLOAT_EQ(clear[0], 0.2f);
    EXPECT_FLOAT_EQ(clear[2], 0.2f);
    EXPECT_EQ(Log().skyDraws, 0);
    V3D_RemoveLight(light, V3D_CurrentLightManager);
    V3D_FreeLight(light);
}

TEST_F(FrameTest, ScreenPickOfDrawnObjectsPassesOverNonBlockingParts) {
    // A pane in front of a stone face, both square to the ray through the screen's centre: the pick of the drawn
    // objects answers the pane, unless the pane's material blocks nothing; then the face behind it.
    V3D_RegisterViewServices();  // the pick ray under a pixel
    V3DMATERIAL* glass = V3D_NewMaterial(nullptr);
    V3D_MatLib_Add(modelLib_, V3D_ML_MATERIALS, "glass", glass);
    auto face = [&](const char* material) {
        modelwriter::Node n;
        n.name = "base";
        const float box[6] = {-10, -10, -10, -10, 10, 10};
        std::copy(box, box + 6, n.box);
        modelwriter::SphereAroundBox(n);
        modelwriter::Part part;
        for (const auto& yz :
             {std::pair{10.f, -10.f}, std::pair{-10.f, -10.f}, std::pair{-10.f, 10.f}, std::pair{10.f, 10.f}})
            part.vertices.push_back({{-10, yz.first, yz.second}, {-1, 0, 0}, 0, 0});
        part.indices = {0, 1, 2, 0, 2, 3};
        n.parts.push_back(part);
        return Model({n}, {material});
    };
    const double panePlace[3] = {100, 0, 0}, stonePlace[3] = {300, 0, 0};
    V3DOBJECT* pane = Add(face("glass"), panePlace);
    V3DOBJECT* stone = Add(face("stone"), stonePlace);
    ASSERT_TRUE(pane && stone);
    V3D_UpdateSceneObject(pane);
    V3D_UpdateSceneObject(stone);
    struct Row {
        const char* name;
        uint32_t paneFlags;
        V3DOBJECT* hit;
        double range;
    } rows[] = {{"solid pane", 0, pane, 90.0}, {"non-blocking pane", V3D_MAT_NONBLOCK, stone, 290.0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        glass->flags = row.paneFlags;
        V3D_RequestPick(V3D_ScreenWidth() / 2, V3D_ScreenHeight() / 2, 100000.0f, scene_, camera_, 0);
        V3DVISNODE second{nullptr, 90000.0f, stone}, first{&second, 10000.0f, pane};
        V3D_DrawSceneObjects(scene_, camera_, camera_, 0, &first, 200.0f, 100.0f, 50.0f);
        EXPECT_EQ(scene_->pick.hitObject, row.hit);
        EXPECT_NEAR(scene_->pick.range, row.range, 0.5);
        EXPECT_NEAR(scene_->pick.hitPoint[0], row.range, 0.5);
    }
    V3D_SetRenderClipHooks(nullptr);
    V3D_SetMathDrawHooks(nullptr);
}

TEST_F(FrameTest, OutdoorLightingRestoredAfterIndoorObjects) {
    // An outdoor object, then one inside an interior (the interior default light): the loop ends with the outdoor
    // sun, colour and floor colour back.
    V3DOBJECT* outdoor = At(50);
    V3DOBJECT* indoor = At(60);
    V3DOBJECT* interior = At(5000);
    indoor->cellInterior = interior;
    indoor->cellDirty = 0;
    indoor->lightVolume = -1;
    V3D_SetSunDirectionRaw(0.6f, 0.0f, 0.8f);
    const float floor[3] = {0.1f, 0.2f, 0.3f};
    V3D_SetAmbientFloor(floor);
    V3DVISNODE second{nullptr, 3600.0f, indoor}, first{&second, 2500.0f, outdoor};
    V3D_DrawSceneObjects(scene_, camera_, camera_, 0, &first, 200.0f, 100.0f, 50.0f);
    float direction[3], colour[3], fog[3];
    V3D_GetSunDirection(direction);
    V3D_GetSunColor(colour);
    V3D_GetAmbientFloor(fog);
    const float expected[3][3] = {{0.6f, 0.0f, 0.8f}, {200, 100, 50}, {0.1f, 0.2f, 0.3f}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(direction[i], expected[0][i]) << i;
        EXPECT_NEAR(colour[i], expected[1][i], 1.0f) << i;
        EXPECT_FLOAT_EQ(fog[i], expected[2][i]) << i;
    }
}

TEST_F(FrameTest, CameraSeesBoxPreloadAndClipperDisplay) {
    struct Row {
        const char* name;
        double box[6];
        int expected;
    } rows[] = {
        {"camera on a face", {0, -10, -10, 10, 10, 10}, 1},
        {"behind the camera", {-100, -10, -10, -50, 10, 10}, 0},
        {"straddling the left plane in front", {100, -1000, -10, 200, 0, 10}, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(V3D_CameraSeesBox(camera_, r.box), r.expected);
    }
    EXPECT_EQ(V3D_CameraSeesBox(nullptr, rows[0].box), 0);

    V3DOBJECT* o = At(100);
    V3D_PreloadSceneBuffers(scene_);
    const int built = o->model->vertexBuffers ? o->model->vertexBuffers->count : 0;
    EXPECT_GT(built, 0);
    V3D_PreloadSceneBuffers(scene_);
    EXPECT_EQ(o->model->vertexBuffers->count, built);

    // A cube of side 20 whose triangles are wound clockwise seen from outside, as front faces are.
    modelwriter::Node n;
    n.name = "clipperbox";
    const float b[6] = {-10, -10, -10, 10, 10, 10};
    std::copy(b, b + 6, n.box);
    modelwriter::Part part;
    for (int i = 0; i < 8; ++i)
        part.vertices.push_back(
            {{(i & 1) ? 10.f : -10.f, (i & 2) ? 10.f : -10.f, (i & 4) ? 10.f : -10.f}, {0, 0, 1}, 0, 0});
    // Each face's corners counter-clockwise from outside; its two triangles take them in the other order.
    const uint16_t faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& f : faces)
        for (uint16_t i : {f[0], f[2], f[1], f[0], f[3], f[2]})
            part.indices.push_back(i);
    n.parts.push_back(part);
    V3DMODEL* cube = Model({objtest::EmptyNode("base", ""), n, objtest::BoxNode("clip", "", objtest::kUnitBox)});
    V3D_UpdateModelMatrices(cube);
    V3D_DrawClipperVolumes(cube, camera_);
    // Two triangles a face, each shown as the whole face square.
    ASSERT_EQ(Log().polygons.size(), 12u);
    for (const auto& poly : Log().polygons) {
        float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
        for (size_t i = 0; i < poly.size(); ++i) {
            lo[i % 3] = std::min(lo[i % 3], poly[i]);
            hi[i % 3] = std::max(hi[i % 3], poly[i]);
        }
        int flat = 0;
        for (int k = 0; k < 3; ++k) {
            if (std::fabs(hi[k] - lo[k]) < 1e-3f) {
                flat++;
                EXPECT_NEAR(std::fabs(hi[k]), 10.0f, 1e-3);
            } else {
                EXPECT_NEAR(lo[k], -10.0f, 1e-3);
                EXPECT_NEAR(hi[k], 10.0f, 1e-3);
            }
        }
        EXPECT_EQ(flat, 1);
    }
    EXPECT_EQ(V3D_DebugPrimsDrawn, 1);
}

// An "occluder" node of double-sided squares of side 10 across the view axis (one side of each faces the camera).
modelwriter::Node OccluderNode(int squares, float radius) {
    modelwriter::Node n;
    n.name = "occluder";
    const float box[6] = {-1, -5, -5, 1, 5, 5};
    std::copy(box, box + 6, n.box);
    n.sphere[3] = radius;
    n.sphere[4] = radius * radius;
    modelwriter::Part part;
    for (int q = 0; q < squares; ++q) {
        const auto first = uint16_t(part.vertices.size());
        const float x = float(q);
        for (const auto& yz : {std::pair{-5.f, -5.f}, std::pair{5.f, -5.f}, std::pair{5.f, 5.f}, std::pair{-5.f, 5.f}})
            part.vertices.push_back({{x, yz.first, yz.second}, {-1, 0, 0}, 0, 0});
        for (int i : {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2})
            part.indices.push_back(uint16_t(first + i));
    }
    n.parts.push_back(part);
    return n;
}

TEST_F(FrameTest, FiveNearestOccludersRelativeToSizeAreRasterised) {
    // Six small occluders at relative distances 100 x k (keys 10^4 k^2) and one whose sphere holds the camera (key
    // -100) listed last, with two squares so that it counts twice.
    for (int k = 1; k <= 6; ++k) {
        const double p[3] = {100.0 * k, 0, 0};
        V3DOBJECT* o = Add(Model({objtest::BoxNode("base", "", objtest::kUnitBox), OccluderNode(1, 10)}), p);
        ASSERT_TRUE(o->flags & V3D_OBJF_OCCLUDER);
    }
    const double near[3] = {700, 0, 0};
    Add(Model({objtest::BoxNode("base", "", objtest::kUnitBox), OccluderNode(2, 1000)}), near);
    V3D_FlushObjectUpdates(scene_);
    scene_->occlusion->triangleCount = 0;
    V3D_RasterizeOccluders(scene_, camera_);
    // The holding one (2 squares) and the four nearest small ones: 2 + 4 front-facing triangles of squares.
    EXPECT_EQ(scene_->occlusion->triangleCount, 2 * 2 + 4 * 2);

    // An empty list leaves the buffer as it was.
    V3DSCENE* empty = V3D_CreateScene();
    empty->occlusion->triangleCount = 3;
    V3D_RasterizeOccluders(empty, camera_);
    EXPECT_EQ(empty->occlusion->triangleCount, 3);
    V3D_DestroyScene(empty);
}

}  // namespace
