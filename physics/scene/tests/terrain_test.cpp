// Terrain pages on a fake tile tree (quantisation, holes, chessboard, names, refusals), the terrain manager's grid,
// recentring and idle release, a page on Bullet against the triangles of its own samples, and the colliders of the
// trees around the owner.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "physics/engine/collision_groups.h"
#include "physics/engine/file_stream.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_queries.h"
#include "physics/scene/physics_instance.h"
#include "physics/scene/physics_object_def.h"
#include "physics/scene/physics_shape.h"
#include "physics/scene/terrain_mgr.h"
#include "physics/scene/terrain_page.h"
#include "physics/scene/tests/fake_terrain.h"
#include "physics/scene/tests/scene_fakes.h"
#include "platform/os/temp_dir.h"
#include "platform/physics_sdk/record/record_backend.h"
#include "tools/heightfield_surface.h"
#include "tools/physics_test_scenes.h"

namespace {

IPhysicsEngine* Engine() {
    return IPhysicsEngine::Instance();
}

class Terrain : public ::testing::Test {
protected:
    void Start(const char* backend, VFDIR* archive = nullptr) {
        ASSERT_TRUE(nx::SelectBackend(backend));
        nx::record::Reset();
        physics_tools::InstallTestScenes();
        InstallFakeTerrain(&terrain_);
        ASSERT_TRUE(Engine()->Initialize(archive, "", 10000.0f, false));
        const double origin[3] = {0, 0, 0};
        scene_ = Engine()->CreateScene(origin, FakeSceneOwner(&terrain_), 0);
        ASSERT_NE(scene_, nullptr);
    }
    void SetUp() override { Start("record"); }
    void TearDown() override {
        Engine()->Shutdown();
        SetPhysicsWorldLink({});
        nx::SelectBackend("bullet");
    }
    PageRef Build(int32_t x, int32_t y, int32_t spacing = 128, bool* built = nullptr) {
        const int32_t cell[2] = {x, y};
        PageRef page = PhysicsTerrainPageImpl::Adopt(new PhysicsTerrainPageImpl(spacing, cell, 8192));
        PhysicsTerrainPageImpl::Initializer record;
        record.scene = scene_;
        record.cell[0] = x, record.cell[1] = y;
        const bool ok = page->AddToScene(&record);
        if (built)
            *built = ok;
        return page;
    }
    static std::pair<int, int> SampleRange(const PageRef& page) {
        int low = 1 << 20, high = -(1 << 20);
        for (int r = 0; r < page->Rows(); ++r)
            for (int c = 0; c < page->Rows(); ++c) {
                const int h = page->HeightFieldObject()->getSample(r, c).height;
                low = std::min(low, h);
                high = std::max(high, h);
            }
        return {low, high};
    }
    FakeTerrain terrain_;
    IPhysicsScene* scene_ = nullptr;
};

TEST_F(Terrain, PagesQuantiseTheirOwnReliefAroundTheirMidpoint) {
    struct Row {
        const char* name;
        std::function<float(double, double)> height;
        float scale;
        int low, high;
    };
    // 3.2766 m of relief: 0.1 mm per unit, the lowest point at -16382.5 before truncation.
    const Row rows[] = {
        {"relief", [](double x, double) { return float((x - 8192) / 8192 * 327.66); }, 3.2766f / 32766, -16382, 16383},
        {"flat", [](double, double) { return 250.0f; }, 1.0f / 4095, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        terrain_ = FakeTerrain();
        terrain_.height = row.height;
        bool built = false;
        PageRef page = Build(8192, 0, 128, &built);
        ASSERT_TRUE(built);
        EXPECT_EQ(page->Rows(), 65);
        EXPECT_FLOAT_EQ(page->HeightScale(), row.scale);
        EXPECT_EQ(SampleRange(page), std::make_pair(row.low, row.high));
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(page->HeightFieldObject()->getSample(0, c).tessFlag, c % 2 == 1);
            EXPECT_EQ(page->HeightFieldObject()->getSample(1, c).tessFlag, c % 2 == 0);
            EXPECT_EQ(page->HeightFieldObject()->getSample(1, c).materialIndex0, 0u);
        }
        EXPECT_TRUE(page->IsInScene());
        EXPECT_FALSE(page->IsFrozen());
        EXPECT_NE(page->GetActor(0), nullptr);
        EXPECT_EQ(page->GetActor(0)->GetOwner(), page.get());
        EXPECT_EQ(page->GetActor(0)->GetShape(0)->getGroup(), kTerrain);
    }
}

TEST_F(Terrain, CutOutSamplesAreHolesNamesPrintCellsAndBadTreesBuildNothing) {
    // A cut-out from x 9000 to 9300 and y 1000 to 1300: samples 128 apart at 9088, 9216 and 1024, 1152, 1280.
    terrain_.cutout = [](double x, double y, float) { return x > 9000 && x < 9300 && y > 1000 && y < 1300; };
    PageRef page = Build(8192, 0);
    ASSERT_TRUE(page->IsInScene());
    nx::HeightField* field = page->HeightFieldObject();
    int holes = 0;
    for (int r = 0; r < 65; ++r)
        for (int c = 0; c < 65; ++c) {
            const nx::HeightFieldSample s = field->getSample(r, c);
            const double x = 8192 + c * 128.0, y = r * 128.0;
            const bool inside = x > 9000 && x < 9300 && y > 1000 && y < 1300;
            EXPECT_EQ(s.materialIndex0, inside ? 2u : 0u) << r << " " << c;
            EXPECT_EQ(s.materialIndex1, s.materialIndex0);
            holes += inside;
        }
    EXPECT_EQ(holes, 6);
    // A rebuild replaces the collision without a gap: the new actor stands before the old one goes.
    Engine()->Update(0.016f);
    IPhysicsActor* before = page->GetActor(0);
    const uint32_t fields = Engine()->GetSDK()->getNbHeightFields();
    nx::record::ClearLog();
    page->Regenerate();
    Engine()->Update(0.016f);
    EXPECT_NE(page->GetActor(0), before);
    EXPECT_TRUE(page->IsInScene());
    EXPECT_EQ(Engine()->GetSDK()->getNbHeightFields(), fields);
    const auto order = nx::record::LogTexts({"createActor", "releaseActor"});
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0].rfind("createActor", 0), 0u);

    PageRef west = Build(-8192, 8192);
    Engine()->Update(0.016f);  // the unfreeze event held a reference until now
    EXPECT_EQ(west->GetName(), "TerrainPage: 0xffffe000 0x00002000 Lock: 00 RefCnt: 01");
    west->Lock();
    EXPECT_EQ(west->GetName(), "TerrainPage: 0xffffe000 0x00002000 Lock: 01 RefCnt: 01");

    struct Bad {
        const char* name;
        std::function<void(FakeTerrain&)> spoil;
    };
    const Bad bad[] = {
        {"too few tiles", [](FakeTerrain& t) { t.finestStep = 256; }},
        {"a height that is no number",
         [](FakeTerrain& t) {
             t.height = [](double x, double y) {
                 return x == 8192 + 640 && y == 640 ? std::numeric_limits<float>::quiet_NaN() : 0.0f;
             };
         }},
    };
    for (const Bad& row : bad) {
        SCOPED_TRACE(row.name);
        terrain_ = FakeTerrain();
        row.spoil(terrain_);
        nx::record::ClearLog();
        bool built = true;
        PageRef refused = Build(8192, 0, 128, &built);
        EXPECT_FALSE(built);
        EXPECT_EQ(refused->GetActor(0), nullptr);
        EXPECT_TRUE(nx::record::LogTexts({"createHeightField", "createActor"}).empty());
        // Not in the scene: a regeneration asks nothing.
        refused->Regenerate();
    }
}

TEST_F(Terrain, ManagerGridFollowsItsOwnerAndReleasesPagesAfterSixHundredSteps) {
    terrain_.cutout = [](double x, double y, float) { return x > 20000 && x < 20100 && y > 100 && y < 200; };
    const double start[3] = {10000, -100, 0};
    IPhysicsTerrainMgr* base = Engine()->CreateTerrainMgr(scene_, start);
    ASSERT_NE(base, nullptr);
    auto* mgr = static_cast<PhysicsTerrainMgrImpl*>(base);
    // Division truncates toward zero: -100 lies in the cell that starts at 0.
    EXPECT_EQ(mgr->Cell(4)[0], 8192);
    EXPECT_EQ(mgr->Cell(4)[1], 0);
    EXPECT_EQ(mgr->Cell(0)[0], 0);
    EXPECT_EQ(mgr->Cell(0)[1], 8192);
    EXPECT_EQ(mgr->Cell(8)[0], 16384);
    EXPECT_EQ(mgr->Cell(8)[1], -8192);
    EXPECT_EQ(PhysicsTerrainMgrImpl::CachedPages(), 9u);
    EXPECT_EQ(mgr->GetPage(4)->GetActor(0), nullptr);  // built at the drain
    Engine()->Update(0.016f);
    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE(mgr->GetPage(i)->IsInScene()) << i;
    EXPECT_TRUE(Engine()->AnyTerrainMgr(start));
    const double beyond[3] = {40000, 0, 0};
    EXPECT_FALSE(Engine()->AnyTerrainMgr(beyond));
    // Terrain changed under a box: the pages that meet it rebuild, the others stay.
    IPhysicsActor* centre = mgr->GetPage(4)->GetActor(0);
    IPhysicsActor* corner = mgr->GetPage(0)->GetActor(0);
    const float changed[6] = {9000, 1000, -1e6f, 9100, 1100, 1e6f};
    Engine()->ForEachTerrainMgr(changed);
    Engine()->Update(0.016f);
    EXPECT_NE(mgr->GetPage(4)->GetActor(0), centre);
    EXPECT_EQ(mgr->GetPage(0)->GetActor(0), corner);
    // The east column meets the cut-out: 257 samples a side there.
    EXPECT_EQ(mgr->GetPage(5)->Rows(), 257);
    EXPECT_EQ(mgr->GetPage(4)->Rows(), 65);

    // Into the page at slot 5: every cell moves one page east; the west column is let go.
    PageRef westCentre = mgr->GetPage(3);
    const double east[3] = {17000, 100, 0};
    mgr->Update(east);
    EXPECT_EQ(mgr->Cell(4)[0], 16384);
    EXPECT_EQ(westCentre->GetLockCount(), 0);
    EXPECT_EQ(mgr->GetPage(4)->GetLockCount(), 1);
    Engine()->Update(0.016f);
    EXPECT_EQ(PhysicsTerrainMgrImpl::CachedPages(), 12u);

    // 600 steps later the next recentring keeps the old pages; 601 steps later it lets them go.
    Engine()->SetSimulationPaused(true);
    for (int i = 0; i < 600; ++i)
        Engine()->UpdateScenesOnly(0.016f);
    const double back[3] = {10000, 100, 0};
    mgr->Update(back);
    mgr->Update(east);
    Engine()->Update(0.016f);
    EXPECT_EQ(PhysicsTerrainMgrImpl::CachedPages(), 12u);
    // Back and forth touched the west column again; from now on nobody does.
    for (int i = 0; i < 601; ++i)
        Engine()->UpdateScenesOnly(0.016f);
    const double north[3] = {17000, 9000, 0};
    mgr->Update(north);
    Engine()->Update(0.016f);
    EXPECT_FALSE(PhysicsTerrainMgrImpl::CachedPage(0, 0));
    EXPECT_TRUE(PhysicsTerrainMgrImpl::CachedPage(16384, 8192));

    // A position in none of the nine pages: the grid starts again there.
    const double far[3] = {-15000, -15000, 0};
    mgr->Update(far);
    EXPECT_EQ(mgr->Cell(4)[0], -8192);
    Engine()->RemoveTerrainMgr(base);
    EXPECT_EQ(base, nullptr);
}

TEST_F(Terrain, IndoorsTheManagerBuildsNothing) {
    PhysicsWorldLink link = GetPhysicsWorldLink();
    // Indoors is asked 10 units above the owner: a position at 95 is inside only when raised past 100.
    link.positionIndoors = [](V3DSCENE*, const double p[3]) { return p[2] > 100; };
    SetPhysicsWorldLink(link);
    const double inside[3] = {10000, 100, 95};
    IPhysicsTerrainMgr* base = Engine()->CreateTerrainMgr(scene_, inside);
    ASSERT_NE(base, nullptr);
    auto* mgr = static_cast<PhysicsTerrainMgrImpl*>(base);
    EXPECT_EQ(PhysicsTerrainMgrImpl::CachedPages(), 0u);
    EXPECT_EQ(mgr->PageBox()[3], 0.0f);
    mgr->Update(inside);
    EXPECT_EQ(PhysicsTerrainMgrImpl::CachedPages(), 0u);
    const double outside[3] = {10000, 100, 80};
    mgr->Update(outside);  // no page holds it: the grid is built there
    EXPECT_EQ(PhysicsTerrainMgrImpl::CachedPages(), 9u);
    Engine()->RemoveTerrainMgr(base);
}

TEST_F(Terrain, OnBulletAPageIsTheTrianglesOfItsSamplesWithHoles) {
    Engine()->Shutdown();
    terrain_ = FakeTerrain();
    terrain_.height = [](double x, double y) { return float(150 * std::sin(x / 900) + 80 * std::cos(y / 700)); };
    terrain_.cutout = [](double x, double y, float) { return x > 9000 && x < 9300 && y > 1000 && y < 1300; };
    Start("bullet");
    PageRef page = Build(8192, 0);
    ASSERT_TRUE(page->IsInScene());
    nx::HeightField* field = page->HeightFieldObject();
    const float scale = page->HeightScale();
    const double base = page->Origin()[2] * 0.01;  // the heights' midpoint, metres
    auto sample = [&](int r, int c) { return base + field->getSample(r, c).height * double(scale); };
    // The height of the page's surface at (x, y) metres from its corner, from its two triangles per cell.
    auto expected = [&](double x, double y, bool* hole) {
        *hole = field->getSample(std::min(int(y / 1.28), 63), std::min(int(x / 1.28), 63)).materialIndex0 == 2;
        return heightfield::Surface(y / 1.28, x / 1.28, 65, 65, sample,
                                    [&](int r, int c) { return field->getSample(r, c).tessFlag; });
    };
    uint32_t seed = 99;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) / double(1u << 24);
    };
    IPhysicsRaycast* rays = Engine()->GetRaycast();
    for (int i = 0; i < 1000; ++i) {
        const double x = 0.01 + next() * 81.9, y = 0.01 + next() * 81.9;
        bool hole = false;
        const double z = expected(x, y, &hole);
        const int hits = rays->CastRayPhysics(float(81.92 + x), float(y), 20, 0, 0, -1, 1u << kTerrain, 100);
        if (hole) {
            EXPECT_EQ(hits, 0);
            continue;
        }
        ASSERT_EQ(hits, 1) << x << " " << y;
        EXPECT_NEAR(rays->GetHit(0)->point[2], z, 1e-4) << x << " " << y;
        EXPECT_EQ(rays->GetHit(0)->owner, page.get());
    }
    // Straight down the middle of the cut-out.
    EXPECT_EQ(rays->CastRayPhysics(91.5f, 11.5f, 20, 0, 0, -1, 1u << kTerrain, 100), 0);
}

}  // namespace

// --- trees around the owner
// -------------------------------------------------------------------------------------------

// A tree type as the tree system hands it out: a model name, a load flag and 92-byte primitive records.
struct FakeTreeType {
    const char* model;
    bool loaded = false;
    int32_t count = 0;
    std::vector<uint8_t> records;
    void Add(int32_t kind, const float offset[3], const float size[3]) {
        std::vector<uint8_t> r(kTreePrimitiveBytes, 0);
        std::memcpy(&r[0], &kind, 4);
        std::memcpy(&r[4], offset, 12);
        std::memcpy(&r[16], size, 12);
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        std::memcpy(&r[28], identity, 64);
        records.insert(records.end(), r.begin(), r.end());
        ++count;
    }
};

struct FakeForest {
    std::vector<PhysicsTreeSpot> trees;
    std::vector<std::array<int32_t, 4>> asked;
    V3DTERRAIN* terrain = nullptr;
    double updatedAt[3] = {0, 0, 0};
};
FakeForest* g_forest = nullptr;

FakeTreeType* TypeOf(V3DTREETYPE* type) {
    return reinterpret_cast<FakeTreeType*>(type);
}

void InstallFakeForest(FakeForest* forest) {
    g_forest = forest;
    PhysicsWorldLink link = GetPhysicsWorldLink();
    link.treeSystemSetTerrain = [](V3DTERRAIN* terrain) { g_forest->terrain = terrain; };
    link.treeSystemUpdateAt = [](const double p[3]) { std::copy(p, p + 3, g_forest->updatedAt); };
    link.queryTrees = [](const int32_t rect[4], std::vector<PhysicsTreeSpot>& out) {
        g_forest->asked.push_back({rect[0], rect[1], rect[2], rect[3]});
        for (const PhysicsTreeSpot& tree : g_forest->trees)
            if (tree.position[0] >= rect[0] && tree.position[0] <= rect[2] && tree.position[1] >= rect[1] &&
                tree.position[1] <= rect[3])
                out.push_back(tree);
    };
    // Rotation 15 is a quarter turn: x goes to y.
    link.treeRotationMatrix = [](float out[16], int32_t index) {
        const float c = std::cos(float(index) * 6 * 3.14159265f / 180),
                    s = std::sin(float(index) * 6 * 3.14159265f / 180);
        const float m[16] = {c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        std::copy(m, m + 16, out);
        return int32_t(1);
    };
    link.treeModelName = [](char* buffer, V3DTREETYPE* type, size_t size) {
        if (!TypeOf(type)->model)
            return false;
        snprintf(buffer, size, "%s", TypeOf(type)->model);
        return true;
    };
    link.treeTypeLoaded = [](V3DTREETYPE* t) { return TypeOf(t)->loaded; };
    link.loadTreeType = [](V3DTREETYPE* t) { TypeOf(t)->loaded = true; };
    link.treePrimitiveCount = [](V3DTREETYPE* t) { return TypeOf(t)->count; };
    link.setTreePrimitiveCount = [](V3DTREETYPE* t, int32_t n) { TypeOf(t)->count = n; };
    link.treePrimitives = [](V3DTREETYPE* t) { return static_cast<const uint8_t*>(TypeOf(t)->records.data()); };
    SetPhysicsWorldLink(link);
}

TEST_F(Terrain, OnBulletTreesAroundTheOwnerGetTheirTypesColliders) {
    Engine()->Shutdown();
    Start("bullet");
    InstallPhysicsInstances();
    FakeTreeType oak{"Trees2\\oak", false, 0, {}}, bare{nullptr, false, 0, {}}, shapeless{"Trees2\\reed", false, 0, {}};
    const float base[3] = {0, 0, 0}, trunk[3] = {40, 600, 0};  // radius 40, height 600
    oak.Add(1, base, trunk);
    const float aside[3] = {200, 0, 0}, block[3] = {60, 60, 60};
    oak.Add(2, aside, block);
    bare.Add(1, base, trunk);
    FakeForest forest;
    auto at = [&](FakeTreeType& type, int32_t rotation, double x, double y) {
        forest.trees.push_back({reinterpret_cast<V3DTREETYPE*>(&type), rotation, {x, y, 0}});
    };
    at(oak, 0, 10300, 500);        // beside the owner
    at(oak, 15, 11000, 3000);      // a quarter turn: its block stands north of the trunk
    at(bare, 0, 12000, 500);       // no model: no collision
    at(shapeless, 0, 13000, 500);  // no primitives: no collision
    at(oak, 0, 22600, 500);        // past the outer square
    InstallFakeForest(&forest);

    const double start[3] = {10000, 500, 0};
    IPhysicsTerrainMgr* base_ = Engine()->CreateTerrainMgr(scene_, start);
    ASSERT_NE(base_, nullptr);
    auto* mgr = static_cast<PhysicsTerrainMgrImpl*>(base_);
    // The tree system was given the terrain and brought up to date at the owner before it was asked.
    EXPECT_NE(forest.terrain, nullptr);
    EXPECT_EQ(forest.updatedAt[0], 10000);
    // The centre page (8192, 0) has its middle at (12288, 4096): asked over 2.5 pages around it.
    ASSERT_EQ(forest.asked.size(), 1u);
    EXPECT_EQ(forest.asked[0], (std::array<int32_t, 4>{2048, -6144, 22528, 14336}));

    const auto& made = mgr->TreeInstances();
    ASSERT_EQ(made.size(), 2u);
    ASSERT_TRUE(made.count({10300, 500}) && made.count({11000, 3000}));
    EXPECT_EQ(shapeless.count, 0);  // its count was cleared after the failed build
    // One name counter: the second tree's number follows the first's, seven digits after the model name.
    IPhysicsInstance* first = PhysicsHandleMgr<IPhysicsInstance>::Get(made.at({10300, 500}));
    IPhysicsInstance* second = PhysicsHandleMgr<IPhysicsInstance>::Get(made.at({11000, 3000}));
    ASSERT_TRUE(first && second);
    const std::string a = first->GetName(), b = second->GetName();
    ASSERT_EQ(a.size(), std::string("Trees2\\oak").size() + 7);
    EXPECT_EQ(a.substr(0, 10), "Trees2\\oak");
    EXPECT_EQ(std::stoi(b.substr(10)), std::stoi(a.substr(10)) + 1);
    EXPECT_EQ(first->GetKind(), kTreeInstance);
    EXPECT_EQ(first->GetCollisionGroup(), kTree);
    Engine()->Update(0.016f);

    // A ray from the owner along +x meets the trunk's near side at 10260; the second tree's block is north of it.
    IPhysicsRaycast* rays = Engine()->GetRaycast();
    const float east[3] = {1, 0, 0}, down[3] = {0, 0, -1};
    const float from[3] = {10000, 500, 300};
    ASSERT_EQ(rays->CastRay(from, east, 1u << kTree, 1000), 1);
    EXPECT_NEAR(rays->GetHit(0)->gamePoint[0], 10260, 3);
    const float aboveNorth[3] = {11000, 3200, 500}, aboveEast[3] = {11200, 3000, 500};
    EXPECT_EQ(rays->CastRay(aboveNorth, down, 1u << kTree, 1000), 1);
    EXPECT_EQ(rays->CastRay(aboveEast, down, 1u << kTree, 1000), 0);
    const float pastBare[3] = {11500, 500, 300};
    EXPECT_EQ(rays->CastRay(pastBare, east, 1u << kTree, 3000), 0);

    // A release takes every tree away and makes none; the grid built again gives them back.
    mgr->Release();
    EXPECT_TRUE(mgr->TreeInstances().empty());
    ASSERT_TRUE(mgr->Initialize(scene_, start, 128, 8192));
    EXPECT_EQ(mgr->TreeInstances().size(), 2u);

    // Far away: the old grid's trees go with it, and none stand around the new one.
    const double far[3] = {-15000, -15000, 0};
    mgr->Update(far);
    EXPECT_TRUE(mgr->TreeInstances().empty());
    Engine()->Update(0.016f);
    EXPECT_EQ(rays->CastRay(from, east, 1u << kTree, 1000), 0);
    Engine()->RemoveTerrainMgr(base_);
    SetPhysicsWorldLink({});
}

// --- clutter around the owner
// -----------------------------------------------------------------------------------------

// A clutter type as the clutter hands it out: one model name per mesh (null: the mesh has none).
struct FakeClutterType {
    std::vector<const char*> meshes;
};

struct FakeClutter {
    std::vector<PhysicsClutterSpot> spots;
    std::vector<std::array<int32_t, 4>> asked;
    V3DTERRAIN* terrain = nullptr;
    double updatedAt[3] = {0, 0, 0};
};
FakeClutter* g_clutter = nullptr;

void InstallFakeClutter(FakeClutter* clutter) {
    g_clutter = clutter;
    PhysicsWorldLink link = GetPhysicsWorldLink();
    link.clutterSystemSetTerrain = [](V3DTERRAIN* terrain) { g_clutter->terrain = terrain; };
    link.clutterSystemUpdateAt = [](const double p[3]) { std::copy(p, p + 3, g_clutter->updatedAt); };
    link.queryClutter = [](const int32_t rect[4], std::vector<PhysicsClutterSpot>& out) {
        g_clutter->asked.push_back({rect[0], rect[1], rect[2], rect[3]});
        for (const PhysicsClutterSpot& spot : g_clutter->spots)
            if (spot.position[0] >= rect[0] && spot.position[0] <= rect[2] && spot.position[1] >= rect[1] &&
                spot.position[1] <= rect[3])
                out.push_back(spot);
    };
    link.clutterModelName = [](char* buffer, V3DCLUTTERTYPE* type, int32_t object, size_t size) {
        const auto* fake = reinterpret_cast<const FakeClutterType*>(type);
        if (object < 0 || size_t(object) >= fake->meshes.size() || !fake->meshes[size_t(object)])
            return false;
        snprintf(buffer, size, "%s", fake->meshes[size_t(object)]);
        return true;
    };
    SetPhysicsWorldLink(link);
}

TEST_F(Terrain, OnBulletClutterNearTheOwnerGetsColliders) {
    // The engine reads the meshes' collision from its own archive; it keeps the archive past its shutdown, so the
    // archive lives as long as the test program.
    static os::TempDir folder("zx_clutter_objects");
    static VFDIR* archive = [] {
        VF_Init();
        VFDIR* dir = VF_OpenDirFile((folder / "objects.dir").c_str());
        const std::string stone = SphereDefinitionFile();
        if (dir)
            VF_AddBuffer(dir, stone.data(), uint32_t(stone.size()), "stone.pxo", 0);
        return dir;
    }();
    ASSERT_NE(archive, nullptr);
    Engine()->Shutdown();
    Start("bullet", archive);
    InstallPhysicsInstances();
    FakeClutterType rocks{{"stone.v3c", nullptr, "pebble.v3c"}};  // a mesh without model, one without file
    FakeClutter clutter;
    auto at = [&](int32_t object, double x, double y) {
        PhysicsClutterSpot spot{{x, y, 0}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, nullptr, object};
        spot.type = reinterpret_cast<V3DCLUTTERTYPE*>(&rocks);
        clutter.spots.push_back(spot);
    };
    at(0, 10300, 500);   // beside the owner
    at(0, 11000, 3000);  // another stone
    at(1, 12000, 500);   // no model: no collision
    at(2, 13000, 500);   // no collision file: none
    at(0, 22600, 500);   // past the outer square
    InstallFakeClutter(&clutter);

    const double start[3] = {10000, 500, 0};
    IPhysicsTerrainMgr* base = Engine()->CreateTerrainMgr(scene_, start);
    ASSERT_NE(base, nullptr);
    auto* mgr = static_cast<PhysicsTerrainMgrImpl*>(base);
    // The clutter was given the terrain and grown at the owner before it was asked over 2.5 pages around the
    // centre page's middle (12288, 4096).
    EXPECT_NE(clutter.terrain, nullptr);
    EXPECT_EQ(clutter.updatedAt[0], 10000);
    ASSERT_EQ(clutter.asked.size(), 1u);
    EXPECT_EQ(clutter.asked[0], (std::array<int32_t, 4>{2048, -6144, 22528, 14336}));

    const auto& made = mgr->ClutterInstances();
    ASSERT_EQ(made.size(), 2u);
    ASSERT_TRUE(made.count({10300, 500}) && made.count({11000, 3000}));
    IPhysicsInstance* first = PhysicsHandleMgr<IPhysicsInstance>::Get(made.at({10300, 500}));
    IPhysicsInstance* second = PhysicsHandleMgr<IPhysicsInstance>::Get(made.at({11000, 3000}));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->GetKind(), kClutterInstance);
    EXPECT_EQ(first->GetCollisionGroup(), kClutter);
    // The model's name and the clutter's own seven-digit counter.
    const std::string a = first->GetName(), b = second->GetName();
    ASSERT_EQ(a.size(), std::string("stone.v3c").size() + 7);
    EXPECT_EQ(a.substr(0, 9), "stone.v3c");
    EXPECT_EQ(std::stoi(b.substr(9)), std::stoi(a.substr(9)) + 1);
    EXPECT_TRUE(mgr->TreeInstances().empty());
    Engine()->Update(0.016f);

    // A ray from the owner along +x meets the first stone's near side at 10250, in the clutter's group only.
    IPhysicsRaycast* rays = Engine()->GetRaycast();
    const float east[3] = {1, 0, 0};
    const float from[3] = {10000, 500, 0};
    ASSERT_EQ(rays->CastRay(from, east, 1u << kClutter, 1000), 1);
    EXPECT_NEAR(rays->GetHit(0)->gamePoint[0], 10250, 3);
    EXPECT_EQ(rays->CastRay(from, east, 1u << kTree, 1000), 0);
    const float pastFirst[3] = {10400, 500, 0};
    EXPECT_EQ(rays->CastRay(pastFirst, east, 1u << kClutter, 3000), 0);  // nothing at 12000 and 13000

    // Moving within the inner square keeps the colliders; far away they go and none stand around the new grid.
    const double near[3] = {10500, 600, 0};
    mgr->Update(near);
    EXPECT_EQ(mgr->ClutterInstances().size(), 2u);
    const double far[3] = {-15000, -15000, 0};
    mgr->Update(far);
    EXPECT_TRUE(mgr->ClutterInstances().empty());
    Engine()->Update(0.016f);
    EXPECT_EQ(rays->CastRay(from, east, 1u << kClutter, 1000), 0);
    Engine()->RemoveTerrainMgr(base);
    SetPhysicsWorldLink({});
}
