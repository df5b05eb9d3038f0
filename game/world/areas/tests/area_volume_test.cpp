// Travel-zone volumes on the physics runtime's recording backend: the group a zone's flags choose, the 25 m skip,
// the build square, the release passes at 300 m and 500 m, one volume per area id, zones that get none, and the
// order in which a volume's resources go.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/quadtree.h"
#include "game/world/areas/area_info.h"
#include "game/world/areas/area_volumes.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_objects.h"
#include "physics/engine/physics_scene.h"
#include "physics/scene/physics_instance.h"
#include "platform/physics_sdk/record/record_backend.h"
#include "tools/physics_test_scenes.h"

namespace {

// The player starts here; zones are placed relative to it.
constexpr double kStartX = 500000, kStartY = 500000;

// The scene pages static parts in around the player.
class Player final : public IPositionObserver {
public:
    void GetPosition(double out[3]) override { out[0] = kStartX, out[1] = kStartY, out[2] = 0; }
};

// A zone whose outline is the square [x0, x0 + size] x [y0, y0 + size] at height 0.
AreaInfo* Zone(int32_t id, int32_t travelFlags, double x0, double y0, double size = 1000) {
    auto* area = new AreaInfo();
    area->Reset(true);
    AreaShape outline;
    outline.Reset();
    for (const auto& [x, y] : {std::pair{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}})
        outline.AddPoint(x, y, 0);
    EXPECT_TRUE(area->AddPolygon(outline, false));
    area->id = id;
    area->travelFlags = travelFlags;
    return area;
}

class AreaVolumes : public ::testing::Test {
protected:
    void SetUp() override {
        V3D_QuadTreeSystemInit();
        ASSERT_TRUE(nx::SelectBackend("record"));
        nx::record::Reset();
        physics_tools::InstallTestScenes();
        InstallPhysicsInstances();
        ASSERT_TRUE(Engine()->Initialize(nullptr, "", 10000.0f, false));
        const double origin[3] = {kStartX, kStartY, 0};
        ASSERT_NE(Engine()->CreateScene(origin, nullptr, 0), nullptr);
        Engine()->GetSceneMgr()->SetPositionObserver(&player_);
        mgr_ = new AreaVolumeMgr();
    }
    void TearDown() override {
        delete mgr_;
        Engine()->Update(0.016f);
        Engine()->Shutdown();
        SetPhysicsObjectCreators({});
        nx::SelectBackend("bullet");
        V3D_QuadTreeSystemShutdown();
    }
    // The first update from the start: a release pass and a build pass.
    void Start() { mgr_->Update(kStartX, kStartY, 0); }
    void Drain() { Engine()->Update(0.016f); }
    // The volume of the only near record.
    AreaVolume* Near() { return mgr_->NearSet().size() == 1 ? mgr_->NearSet()[0] : nullptr; }
    int32_t InstanceGroup(const AreaVolume* volume) {
        IPhysicsInstance* instance = PhysicsHandleMgr<IPhysicsInstance>::Get(volume->instance);
        return instance ? instance->GetCollisionGroup() : -1;
    }

    // The engine is made anew after each shutdown.
    static IPhysicsEngine* Engine() { return IPhysicsEngine::Instance(); }
    AreaVolumeMgr* mgr_ = nullptr;
    Player player_;
};

TEST_F(AreaVolumes, TravelFlagsChooseTheGroup) {
    struct Case {
        const char* name;
        int32_t flags;
        int32_t group;  // -1: no instance
    };
    const Case cases[] = {
        {"walking forbidden", kTravelMount | kTravelDrive, kAreaNoWalkGroup},
        {"mounts forbidden", kTravelWalk | kTravelDrive, kAreaNoRideGroup},
        {"driving forbidden", kTravelWalk | kTravelMount, kAreaNoRideGroup},
        {"all allowed", kTravelWalk | kTravelMount | kTravelDrive, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        mgr_->AddArea(Zone(1, c.flags, kStartX + 2000, kStartY - 500));
        Start();
        AreaVolume* volume = Near();
        ASSERT_NE(volume, nullptr);
        if (c.group < 0) {
            // Built and released again in the same pass.
            EXPECT_EQ(volume->instance, 0u);
            EXPECT_EQ(volume->object, 0u);
            EXPECT_EQ(nx::record::LogTexts({"createConvexMesh"}).size(), 1u);
            continue;
        }
        EXPECT_EQ(InstanceGroup(volume), c.group);
        Drain();
        // A prism of the 4 outline points 40 m up and down, placed static in the group at the outline's centre.
        const auto meshes = nx::record::LogTexts({"createConvexMesh"});
        ASSERT_EQ(meshes.size(), 1u);
        EXPECT_EQ(meshes[0].rfind("createConvexMesh 8 points", 0), 0u) << meshes[0];
        const auto actors = nx::record::LogTexts({"createActor"});
        ASSERT_EQ(actors.size(), 1u);
        EXPECT_NE(actors[0].find("createActor static shapes 1"), std::string::npos) << actors[0];
        EXPECT_NE(actors[0].find("group " + std::to_string(c.group)), std::string::npos) << actors[0];
        double at[3];
        PhysicsHandleMgr<IPhysicsInstance>::Get(volume->instance)->GetInstancePosition(at);
        EXPECT_DOUBLE_EQ(at[0], kStartX + 2500);
        EXPECT_DOUBLE_EQ(at[1], kStartY);
    }
}

// Moves under 25 m since the last processed update do nothing; the build square reaches the zone's bounds, not its
// outline.
TEST_F(AreaVolumes, ShortMovesAreSkippedAndTheBuildSquareMeetsTheBounds) {
    struct Case {
        const char* name;
        double move;
        bool built;
    };
    // The zone's bounds begin 120 m east of the start: out of the 100 m square until the player walks 20 m east.
    for (const Case c : {Case{"24 m", 2400, false}, Case{"26 m", 2600, true}}) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        mgr_->AddArea(Zone(1, 0, kStartX + 12000, kStartY - 500));
        Start();
        ASSERT_NE(Near(), nullptr);  // within the release square
        EXPECT_EQ(Near()->instance, 0u);
        mgr_->Update(kStartX + c.move, kStartY, 0);
        EXPECT_EQ(PhysicsHandleMgr<IPhysicsInstance>::IsValid(Near()->instance), c.built);
    }
}

// After 100 m of movement the release passes run: a zone 300 m away keeps its object and shape, one 500 m away
// loses everything and leaves the near set; the instance goes before the object.
TEST_F(AreaVolumes, ReleasePassesByDistance) {
    struct Case {
        const char* name;
        double edgeDistance;
        bool kept;
    };
    for (const Case c : {Case{"300 m", 30000, true}, Case{"500 m", 50000, false}}) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // The zone's east edge at the start's x; the player then walks west until that edge is the distance away.
        mgr_->AddArea(Zone(1, 0, kStartX - 1000, kStartY - 500));
        Start();
        AreaVolume* volume = Near();
        ASSERT_NE(volume, nullptr);
        const uint32_t instance = volume->instance, object = volume->object;
        ASSERT_TRUE(PhysicsHandleMgr<IPhysicsInstance>::IsValid(instance));
        Drain();
        nx::record::ClearLog();

        mgr_->Update(kStartX + c.edgeDistance, kStartY, 0);
        EXPECT_EQ(volume->instance, 0u);
        EXPECT_EQ(mgr_->NearSet().size(), c.kept ? 1u : 0u);
        EXPECT_EQ(volume->object != 0, c.kept);
        EXPECT_EQ(volume->shape != nullptr, c.kept);
        Drain();
        EXPECT_FALSE(PhysicsHandleMgr<IPhysicsInstance>::IsValid(instance));
        EXPECT_EQ(PhysicsHandleMgr<IPhysicsObject>::IsValid(object), c.kept);
        const auto released = nx::record::LogTexts({"releaseActor", "releaseConvexMesh"});
        std::vector<std::string> expected{"releaseActor"};
        if (!c.kept)
            expected.push_back("releaseConvexMesh");
        ASSERT_EQ(released.size(), expected.size());
        for (size_t i = 0; i < released.size(); ++i)
            EXPECT_EQ(released[i].rfind(expected[i], 0), 0u) << released[i];

        // Coming back rebuilds what is missing.
        mgr_->Update(kStartX, kStartY, 0);
        ASSERT_NE(Near(), nullptr);
        EXPECT_TRUE(PhysicsHandleMgr<IPhysicsInstance>::IsValid(Near()->instance));
        EXPECT_EQ(Near()->object == object, c.kept);
    }
}

TEST_F(AreaVolumes, OneVolumePerAreaId) {
    mgr_->AddArea(Zone(7, 0, kStartX + 1000, kStartY));
    mgr_->AddArea(Zone(7, 0, kStartX - 3000, kStartY));
    mgr_->AddArea(Zone(8, 0, kStartX, kStartY + 2000));
    Start();
    ASSERT_EQ(mgr_->NearSet().size(), 2u);
    EXPECT_NE(mgr_->NearSet()[0]->area->id, mgr_->NearSet()[1]->area->id);
    EXPECT_EQ(PhysicsHandleMgr<IPhysicsInstance>::LiveCount(), 2u);
}

// Zones that are not one polygon, and a prism the runtime refuses, get no object and no instance.
TEST_F(AreaVolumes, ZonesWithoutAPrismGetNothing) {
    auto* empty = new AreaInfo();
    empty->Reset(true);
    empty->id = 1;
    empty->AddBoxFromCorners({kStartX - 100, kStartY - 100, 0}, {kStartX + 100, kStartY + 100, 0});
    AreaInfo* twoShapes = Zone(2, 0, kStartX, kStartY);
    AreaInfo* second = Zone(99, 0, kStartX + 2000, kStartY);
    twoShapes->AppendShapes(*second);
    delete second;
    mgr_->AddArea(empty);
    mgr_->AddArea(twoShapes);
    mgr_->AddArea(Zone(3, 0, kStartX - 2000, kStartY));
    nx::record::RefuseCalls("createConvexMesh", 1);
    Start();
    ASSERT_EQ(mgr_->NearSet().size(), 3u);
    for (const AreaVolume* volume : mgr_->NearSet()) {
        EXPECT_EQ(volume->shape, nullptr) << volume->area->id;
        EXPECT_EQ(volume->object, 0u) << volume->area->id;
        EXPECT_EQ(volume->instance, 0u) << volume->area->id;
    }
    EXPECT_EQ(PhysicsHandleMgr<IPhysicsInstance>::LiveCount(), 0u);
}

// Reset forgets handles the engine's restart took, and updates from the start position again.
TEST_F(AreaVolumes, ResetForgetsTheEnginesResources) {
    mgr_->AddArea(Zone(1, 0, kStartX + 1000, kStartY));
    Start();
    ASSERT_NE(Near(), nullptr);
    AreaVolume* volume = Near();
    mgr_->Reset();
    EXPECT_TRUE(mgr_->NearSet().empty());
    EXPECT_EQ(volume->instance, 0u);
    EXPECT_EQ(volume->object, 0u);
    Engine()->Shutdown();
    ASSERT_TRUE(Engine()->Initialize(nullptr, "", 10000.0f, false));
    const double origin[3] = {kStartX, kStartY, 0};
    ASSERT_NE(Engine()->CreateScene(origin, nullptr, 0), nullptr);
    Start();
    ASSERT_EQ(Near(), volume);
    EXPECT_EQ(InstanceGroup(volume), kAreaNoWalkGroup);
}

}  // namespace
