// Physics queries: 10,000 rays (CastRay then GetClosestHit) and 10,000 sphere sweeps over nine terrain pages (65 x
// 65 heightfields, 1.28 m apart) and 1,000 boxes, through the engine on its Bullet runtime, against the same Bullet
// calls made directly on a world of the same shapes (rayTest with an all-hits callback filtered by group; contactTest,
// then convexSweepTest).
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/rate_reporter.h"
#include "physics/engine/collision_groups.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_objects.h"
#include "physics/engine/physics_queries.h"
#include "physics/engine/physics_scene.h"
#include "tools/physics_test_scenes.h"

namespace {

constexpr int kQueries = 10000;
// The count matches the modulus 1000 in BoxPosition, so each box gets its own x slot and its own y
// slot.
constexpr int kBoxes = 1000;
constexpr int kSamples = 65;
constexpr float kSpacing = 1.28f;
// 65 samples have 64 gaps between them, so a page is 64 x 1.28 = 81.92 m wide, and neighbouring
// pages meet at their edge samples.
constexpr float kPage = kSpacing * (kSamples - 1);  // 81.92 m
constexpr float kHeightScale = 0.001f;

// The sum stays within 2000 + 1500 = 3500 either way, which fits int16_t; times kHeightScale that
// is at most 3.5 m above or below zero. Both worlds take their heights from here, so their terrain
// has the same sample points.
int16_t SampleHeight(int page, int r, int c) {
    return static_cast<int16_t>(2000 * std::sin((page * 64 + r) * 0.11) + 1500 * std::cos(c * 0.07));
}

// Page p of the 3 x 3 grid: its corner (metres), the grid centred on the origin.
btVector3 PageCorner(int p) {
    // Page 4, the middle one, has its corner at (1 - 1.5) * 81.92 = -40.96 on both axes. The whole
    // grid spans -122.88 to 122.88 m.
    return btVector3((p % 3 - 1.5f) * kPage, (p / 3 - 1.5f) * kPage, 0);
}

// 37 and 91 share no factor with 1000, so the boxes scatter without a random generator and land in
// the same places on both sides. Box 30: 1110 % 1000 = 110 gives x = -78, 2730 % 1000 = 730 gives
// y = 46, and 30 % 7 = 2 gives z = 6.
btVector3 BoxPosition(int i) {
    return btVector3(-100.0f + 200.0f * ((i * 37) % 1000) / 1000.0f, -100.0f + 200.0f * ((i * 91) % 1000) / 1000.0f,
                     4.0f + (i % 7));
}

// Query i: a ray straight down from 20 m, or a 0.4 m sphere moved 8 m sideways from 3 m up.
btVector3 QueryStart(int i, float height) {
    // 10007 is prime, so no two of the 10,000 queries share an x or a y. Query 1 starts at about
    // (64.1, -7.6). Starts lie from -110 m to just under 110 m, so even an 8 m sweep east ends
    // over terrain. The largest product, 9999 * 104729, still fits a 32-bit int; a much larger
    // kQueries would overflow it.
    return btVector3(-110.0f + 220.0f * ((i * 7919) % 10007) / 10007.0f,
                     -110.0f + 220.0f * ((i * 104729) % 10007) / 10007.0f, height);
}

// Gives the actors an owner with a group and a handle. The callbacks do nothing, and GetGlobalPose
// leaves its output unwritten, so no owner work adds to the timings.
class Owner final : public IPhysicsCollidable {
public:
    explicit Owner(int32_t group) : IPhysicsCollidable(group) {}
    void OnTrigger(IPhysicsCollidable*) override {}
    void GetGlobalPose(float*) override {}
    bool AddToScene(CreationRecord*) override { return true; }
    void Update(float, bool) override {}
};

// If Initialize fails, the constructor returns early with scene still null and actors empty. Users
// must test scene before querying; the destructor copes with that state because its release loop
// then has nothing to visit.
struct EngineWorld {
    EngineWorld() {
        physics_tools::InstallTestScenes();
        engine = IPhysicsEngine::Instance();
        if (!engine->Initialize(nullptr, "", 10000.0f, false))
            return;
        const double origin[3] = {0, 0, 0};
        scene = engine->CreateScene(origin, nullptr, 0);
        for (int p = 0; p < 9; ++p) {
            std::vector<uint32_t> packed(kSamples * kSamples);
            for (int r = 0; r < kSamples; ++r)
                for (int c = 0; c < kSamples; ++c) {
                    nx::HeightFieldSample s;
                    s.height = SampleHeight(p, r, c);
                    // Set where row plus column is odd, a chequerboard: (0,1) and (1,0) have it,
                    // (0,0) and (1,1) do not.
                    s.tessFlag = (r + c) % 2 == 1;
                    packed[r * kSamples + c] = nx::PackHeightFieldSample(s);
                }
            nx::HeightFieldDesc fieldDesc;
            fieldDesc.nbRows = fieldDesc.nbColumns = kSamples;
            fieldDesc.samples = packed.data();
            nx::ShapeDesc shape;
            shape.type = nx::kShapeHeightfield;
            shape.heightField = engine->GetSDK()->createHeightField(fieldDesc);
            shape.heightScale = kHeightScale;
            shape.rowScale = shape.columnScale = kSpacing;
            // Read as rows applied to a column vector, this turns (row, height, column) into
            // (column, row, height). Columns then run along world x, rows along y and heights
            // along z, the same layout DirectWorld gives its vertices.
            const float rotation[3][3] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
            std::copy(&rotation[0][0], &rotation[0][0] + 9, &shape.localPose.m[0][0]);
            nx::ActorDesc desc;
            desc.shapes.push_back(shape);
            const btVector3 corner = PageCorner(p);
            desc.globalPose = nx::TranslationPose(corner.x(), corner.y(), 0);
            // The pointer field carries the owner's handle as a number, not an address, and must
            // not be dereferenced.
            desc.userData = reinterpret_cast<void*>(static_cast<uintptr_t>(ground.GetHandle()));
            actors.push_back(scene->CreateActor(desc, kTerrain));
            // The result of CreateActor is used at once, so it must not be null here. Every page
            // shares the one ground owner.
            actors.back()->SetOwner(&ground);
        }
        for (int i = 0; i < kBoxes; ++i) {
            const btVector3 p = BoxPosition(i);
            physics_tools::AddBox(scene, box.GetHandle(), kObject, {p.x(), p.y(), p.z()}, {0.5f, 0.5f, 0.5f}, 0);
        }
    }
    // The terrain actors go while the scene still exists, then the engine shuts down, then the
    // scene factory is cleared. Members are destroyed after this body, so ground and box outlive
    // the actors that refer to them.
    ~EngineWorld() {
        for (IPhysicsActor*& actor : actors)
            scene->ReleaseObject(actor);
        engine->Shutdown();
        SetPhysicsSceneMgrFactory(nullptr);
    }
    IPhysicsEngine* engine = nullptr;
    IPhysicsScene* scene = nullptr;
    Owner ground{kTerrain}, box{kObject};
    std::vector<IPhysicsActor*> actors;
};

// Member order matters. The dispatcher is built from config, so config comes first, and
// destruction runs backwards: objects, shapes, meshes, then the index and vertex arrays they read,
// and the world before its broadphase and dispatcher.
struct DirectWorld {
    DirectWorld() {
        world = std::make_unique<btCollisionWorld>(&dispatcher, &broadphase, &config);
        for (int p = 0; p < 9; ++p) {
            // Bullet's vertex array keeps pointers to this data instead of copying it. Growing the
            // outer vector moves the inner ones but leaves their buffers where they are, so
            // earlier pages stay valid; an inner vector must not grow once its mesh is made.
            auto& vertices = meshVertices.emplace_back();
            auto& indices = meshIndices.emplace_back();
            for (int r = 0; r < kSamples; ++r)
                for (int c = 0; c < kSamples; ++c)
                    vertices.emplace_back(c * kSpacing, r * kSpacing, SampleHeight(p, r, c) * kHeightScale);
            for (int r = 0; r + 1 < kSamples; ++r)
                for (int c = 0; c + 1 < kSamples; ++c) {
                    const int a = r * kSamples + c;
                    // Two triangles per cell, split along the same diagonal throughout. Cell (0,0)
                    // gives 0, 1, 65 and 65, 1, 66; a page has 64 x 64 x 2 = 8,192 triangles.
                    for (int k : {a, a + 1, a + kSamples, a + kSamples, a + 1, a + kSamples + 1})
                        indices.push_back(k);
                }
            // The vertex stride is sizeof(btVector3), not three floats, because the type carries a
            // fourth, padding component.
            meshes.push_back(std::make_unique<btTriangleIndexVertexArray>(
                int(indices.size() / 3), indices.data(), int(3 * sizeof(int)), int(vertices.size()),
                &vertices[0][0], int(sizeof(btVector3))));
            Add(std::make_unique<btBvhTriangleMeshShape>(meshes.back().get(), true), PageCorner(p), kTerrain);
        }
        for (int i = 0; i < kBoxes; ++i)
            Add(std::make_unique<btBoxShape>(btVector3(0.5f, 0.5f, 0.5f)), BoxPosition(i), kObject);
    }
    // Bullet takes no ownership, so the vectors keep the shape and object alive; moving the
    // unique_ptrs does not change the addresses already handed over. The group goes into the user
    // index, where InGroups looks for it.
    void Add(std::unique_ptr<btCollisionShape> shape, const btVector3& at, int group) {
        auto object = std::make_unique<btCollisionObject>();
        object->setCollisionShape(shape.get());
        object->setWorldTransform(btTransform(btQuaternion::getIdentity(), at));
        object->setUserIndex(group);
        world->addCollisionObject(object.get());
        shapes.push_back(std::move(shape));
        objects.push_back(std::move(object));
    }
    // Objects leave the world while both still exist, before the members are destroyed.
    ~DirectWorld() {
        for (auto& object : objects)
            world->removeCollisionObject(object.get());
    }
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    std::unique_ptr<btCollisionWorld> world;
    std::vector<std::vector<btVector3>> meshVertices;
    std::vector<std::vector<int>> meshIndices;
    std::vector<std::unique_ptr<btTriangleIndexVertexArray>> meshes;
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btCollisionObject>> objects;
};

bool InGroups(const btCollisionObject* object, uint32_t groups) {
    // The shift binds before the mask, so this reads bit number "user index" of groups: index 3
    // passes with groups 0b1000 and fails with 0b0100. The index must be 0 to 31, so objects have
    // to come in through Add, which sets it.
    return (groups >> object->getUserIndex() & 1u) != 0;
}

void EngineRays(benchmark::State& state) {
    EngineWorld world;
    if (!world.scene) {
        // SkipWithError does not leave the function; without the return, the null scene would be
        // used below.
        state.SkipWithError("the engine did not start");
        return;
    }
    IPhysicsRaycast* rays = world.engine->GetRaycast();
    const float down[3] = {0, 0, -1};
    int hits = 0;
    for (auto _ : state)
        for (int i = 0; i < kQueries; ++i) {
            const btVector3 s = QueryStart(i, 20) * 100.0f;  // game units
            const float origin[3] = {s.x(), s.y(), s.z()};
            // Lengths are in game units, 100 to the metre: 4000 is the 40 m that DirectRays
            // covers. GetClosestHit reads the result of the latest CastRay, so the two must stay
            // paired.
            rays->CastRay(origin, down, (1u << kTerrain) | (1u << kObject), 4000);
            hits += rays->GetClosestHit() != nullptr;
        }
    benchmark::DoNotOptimize(hits);
    // Hits add up over all iterations, so dividing gives hits per pass of 10,000 queries, a figure
    // that can be compared with the direct side's whatever iteration count each ran.
    state.counters["hits"] = double(hits) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kQueries);
}

void DirectRays(benchmark::State& state) {
    DirectWorld world;
    // The override replaces Bullet's own filter group and mask test. With groups at its default of
    // 0 nothing passes, so it must be set before rayTest.
    struct AllHits final : btCollisionWorld::AllHitsRayResultCallback {
        using AllHitsRayResultCallback::AllHitsRayResultCallback;
        bool needsCollision(btBroadphaseProxy* proxy) const override {
            return InGroups(static_cast<const btCollisionObject*>(proxy->m_clientObject), groups);
        }
        uint32_t groups = 0;
    };
    int hits = 0;
    for (auto _ : state)
        for (int i = 0; i < kQueries; ++i) {
            const btVector3 from = QueryStart(i, 20), to = from - btVector3(0, 0, 40);
            AllHits all(from, to);
            all.groups = (1u << kTerrain) | (1u << kObject);
            world.world->rayTest(from, to, all);
            // The closest of them, as the engine's GetClosestHit does.
            float best = 2;
            // Fractions run from 0 to 1 along the ray, so 2 survives only when nothing was hit. A
            // box top at 6.5 m gives 13.5 / 40 = 0.3375 and beats flat ground at 0 m, which gives
            // 0.5.
            for (int h = 0; h < all.m_hitFractions.size(); ++h)
                best = std::min(best, all.m_hitFractions[h]);
            hits += best <= 1;
        }
    benchmark::DoNotOptimize(hits);
    state.counters["hits"] = double(hits) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kQueries);
}

void EngineSweeps(benchmark::State& state) {
    EngineWorld world;
    if (!world.scene) {
        state.SkipWithError("the engine did not start");
        return;
    }
    IPhysicsSweepTest* sweep = world.engine->GetSweepTest();
    const float east[3] = {1, 0, 0};
    int hits = 0;
    for (auto _ : state)
        for (int i = 0; i < kQueries; ++i) {
            const btVector3 s = QueryStart(i, 3) * 100.0f;
            const float origin[3] = {s.x(), s.y(), s.z()};
            // In metres this is a 0.4 m radius swept 8 m, the same as DirectSweeps.
            hits += sweep->Sweep(origin, 40, east, 800, (1u << kTerrain) | (1u << kObject));
        }
    benchmark::DoNotOptimize(hits);
    state.counters["hits"] = double(hits) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kQueries);
}

void DirectSweeps(benchmark::State& state) {
    DirectWorld world;
    // Looks only for boxes already overlapping the sphere at its start; terrain is left to the
    // sweep. Once one is found, needsCollision turns away the remaining objects to save their
    // narrow-phase tests.
    struct Touch final : btCollisionWorld::ContactResultCallback {
        bool needsCollision(btBroadphaseProxy* proxy) const override {
            return !found && InGroups(static_cast<const btCollisionObject*>(proxy->m_clientObject), 1u << kObject);
        }
        btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper*, int, int,
                                 const btCollisionObjectWrapper*, int, int) override {
            // Bullet also reports near contacts with a positive distance, so only touching or
            // overlapping points count.
            found = found || point.getDistance() <= 0;
            return 0;
        }
        bool found = false;
    };
    struct Closest final : btCollisionWorld::ClosestConvexResultCallback {
        using ClosestConvexResultCallback::ClosestConvexResultCallback;
        bool needsCollision(btBroadphaseProxy* proxy) const override {
            return InGroups(static_cast<const btCollisionObject*>(proxy->m_clientObject),
                            (1u << kTerrain) | (1u << kObject));
        }
    };
    btSphereShape sphere(0.4f);
    // The probe is never added to the world, so queries cannot hit it; only its transform changes
    // from query to query.
    btCollisionObject probe;
    probe.setCollisionShape(&sphere);
    int hits = 0;
    for (auto _ : state)
        for (int i = 0; i < kQueries; ++i) {
            const btVector3 from = QueryStart(i, 3), to = from + btVector3(8, 0, 0);
            probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), from));
            Touch touch;
            world.world->contactTest(&probe, touch);
            // A sphere that starts in a box is a hit already and skips the sweep, so a query adds
            // at most one hit.
            if (touch.found) {
                ++hits;
                continue;
            }
            Closest closest(from, to);
            world.world->convexSweepTest(&sphere, btTransform(btQuaternion::getIdentity(), from),
                                         btTransform(btQuaternion::getIdentity(), to), closest);
            hits += closest.hasHit();
        }
    benchmark::DoNotOptimize(hits);
    state.counters["hits"] = double(hits) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kQueries);
}

// No fixed iteration count is set, so the reported names are the bare function names that main
// looks up; adding Iterations or Arg would append a suffix and break the lookup.
BENCHMARK(EngineRays)->Unit(benchmark::kMillisecond);
BENCHMARK(DirectRays)->Unit(benchmark::kMillisecond);
BENCHMARK(EngineSweeps)->Unit(benchmark::kMillisecond);
BENCHMARK(DirectSweeps)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    RatioTable table;
    // A limit of 1.3 means that 10 ms of direct calls allow the engine 13 ms. The table does not
    // feed the return value, which is 0 once the benchmarks have run.
    table.AtMost("10,000 rays through the engine / rayTest direct (processor time)",
                 Ratio(reporter.CpuTime("EngineRays"), reporter.CpuTime("DirectRays")), 1.3);
    table.AtMost("10,000 sphere sweeps through the engine / contactTest + convexSweepTest direct (processor time)",
                 Ratio(reporter.CpuTime("EngineSweeps"), reporter.CpuTime("DirectSweeps")), 1.3);
    table.Print();
    benchmark::Shutdown();
    return 0;
}
