// World objects in the physics world through the shell's links: a writer-made model whose "ag_" nodes declare their
// collision gives its object an instance that rays hit, that follows the opening door's leaf, and that removal gives
// back; which nodes declare what. The local player's world asks the scene: the ground, the trace and the object
// below look through characters' models, and a ladder is an object whose model has a "ladder" node.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/player_physics.h"
#include "app/world_hooks.h"
#include "core/file_layer.h"
#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/object_model.h"
#include "game/entities/world_object.h"
#include "game/player/player_ground.h"
#include "game/world/asset_hooks.h"
#include "game/world/resource.h"
#include "math/v3d_math.h"
#include "models/anim/tests/anim_test_support.h"
#include "physics/cloth/v3d_cloth.h"
#include "physics/engine/file_stream.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_objects.h"
#include "physics/engine/physics_queries.h"
#include "physics/engine/physics_scene.h"
#include "physics/scene/install_physics_scenes.h"
#include "physics/scene/physics_instance.h"
#include "physics/scene/physics_object_def.h"
#include "physics/scene/physics_shape.h"
#include "physics/scene/world_link.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/temp_dir.h"
#include "render/shaders/v3d_shader.h"
#include "render/v3d_device.h"
#include "scene/scene_owners.h"
#include "scene/tests/object_test_support.h"
#include "scene/v3d_frame.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene_system.h"
#include "scene/visibility/tests/view_test_support.h"
#include "scene/visibility/v3d_view.h"

namespace {

Actor* g_player = nullptr;

class Observer final : public IPositionObserver {
public:
    void GetPosition(double out[3]) override { out[0] = out[1] = out[2] = 0.0; }
};

// A base and a "leaf" that the clip moves along x (one unit a frame), each with a declared box: the base's stands
// 40 x 40 x 10 on the object's origin, the leaf's 4 x 40 x 40 on the leaf's pivot (the same point at rest).
std::string DoorModel() {
    modelwriter::ModelWriter w(6);
    w.Helpers({});
    w.Materials({"stone"});
    w.NodeChunk(objtest::BoxNode("base", "", objtest::kUnitBox));
    w.NodeChunk(objtest::BoxNode("leaf", "base", objtest::kUnitBox));
    w.NodeChunk(
        objtest::EmptyNode("ag_base", "base", {{"cdef", "box"}, {"width", "40"}, {"length", "40"}, {"height", "10"}}));
    w.NodeChunk(
        objtest::EmptyNode("ag_leaf", "leaf", {{"cdef", "box"}, {"width", "4"}, {"length", "40"}, {"height", "40"}}));
    w.End();
    return w.bytes();
}

// One quad of a node (corners counter-clockwise seen from the side it faces), as a model of its own or a part of one.
modelwriter::Node QuadNode(const std::string& name, const std::string& parent, const float corners[4][3],
                           const objtest::Props& props = {}) {
    modelwriter::Node n = objtest::EmptyNode(name, parent, props);
    modelwriter::Part part;
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for (int c = 0; c < 4; ++c) {
        part.vertices.push_back(modelwriter::Vertex{{corners[c][0], corners[c][1], corners[c][2]}, {0, 0, 1}, 0, 0});
        for (int i = 0; i < 3; ++i)
            lo[i] = std::min(lo[i], corners[c][i]), hi[i] = std::max(hi[i], corners[c][i]);
    }
    part.indices = {0, 1, 2, 0, 2, 3};
    n.parts.push_back(part);
    std::copy(lo, lo + 3, n.box);
    std::copy(hi, hi + 3, n.box + 3);
    modelwriter::SphereAroundBox(n);
    return n;
}

std::string ModelOf(const std::vector<modelwriter::Node>& nodes) {
    modelwriter::ModelWriter w(6);
    w.Helpers({});
    w.Materials({"stone"});
    for (const modelwriter::Node& n : nodes)
        w.NodeChunk(n);
    w.End();
    return w.bytes();
}

std::string StopNotes() {
    atest::Bytes b;
    b.I32(2).I32(10).I32(0).I32(20).I32(5).I32(10);
    b.out += std::string("STOP\0STOP\0", 10);
    return b.out;
}

class WorldPhysicsTest : public ::testing::Test {
protected:
    void SetUp() override {
        gfx::record::Reset();
        ASSERT_EQ(V3D_Init(), 0);
        ASSERT_EQ(V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0), 0);
        VF_Init();
        V3D_MathInit();
        V3D_InitSceneSystem();
        VF_PushPath((dir_.path() + "/").c_str(), nullptr);
        ResetEntityLinks();
        RegisterWorldHooks();
        InstallPhysicsScenes();
        InstallPhysicsInstances();
        InstallPhysicsWorldLink();
        camera_ = vtest::PerspectiveCamera(800, 600, 900, 700, 10, 100000);
        V3D_SetCameraPositionD(camera_, -300, 0, 10);
        V3D_SetCameraDirection(camera_, 1, 0, 0);
        V3D_UpdateCamera(camera_);
    }
    void TearDown() override {
        V3D_DestroyCamera(camera_);
        ResetEntityLinks();
        SetPhysicsWorldLink({});
        VF_PopPath();
        V3D_ShutdownSceneSystem();
        // The drawn frame started the model pass: it goes with the device, as the program's shutdown takes it.
        V3D_ShutdownModelDraw();
        V3D_RenderQueueShutdown();
        V3D_Shutdown();
    }
    ObjectModel* LoadDoor() {
        dir_.Write("door.v3c", DoorModel());
        dir_.Write("door.mat", "MATERIAL stone {\n  SHINE (1)\n}\n");
        dir_.Write("door.v3b", atest::PackedClip("leaf", 31, 1.0f).out);
        dir_.Write("door.v3n", StopNotes());
        ObjectModel* record = LoadModel(nullptr, "door.v3c", true, false);
        if (record)
            record->refWord = 4;
        return record;
    }
    // The distance to the hit of a ray along +y from (x, -300, z) on the object's instance, -1 when it has none. The
    // runtime's ray tests come within a centimetre of a face.
    static float HitDistance(double x, double z, WorldObject* owner) {
        IPhysicsRaycast* ray = IPhysicsEngine::Instance()->GetRaycast();
        const float origin[3] = {float(x), -300.0f, float(z)}, along[3] = {0, 1, 0};
        ray->CastRay(origin, along, ~0u, 1000.0f);
        PhysicsRaycastHit* hit = ray->GetHitByOwner(PhysicsHandleMgr<IPhysicsInstance>::Get(owner->physicsInstance));
        return hit ? hit->gameDistance : -1.0f;
    }
    // The world of a test entered online with its player; its physics scene made with the entry, as online.
    static ::testing::AssertionResult EnterWorld(GameWorld& world) {
        static Actor player(UID{1, 0x100}, kEntityCharacter);
        static int characterRecord = 0;
        g_player = &player;
        PlayerLink().instance = [] { return g_player; };
        EntityShell().online = [] { return true; };
        SetGameWorld(&world);
        if (!world.Init(nullptr, &characterRecord) || !IPhysicsEngine::Instance()->IsInitialized())
            return ::testing::AssertionFailure() << "the world or its physics did not start";
        const double origin[3] = {0, 0, 0};
        world.physicsScene = IPhysicsEngine::Instance()->CreateScene(origin, world.scene, 0);
        if (!world.physicsScene)
            return ::testing::AssertionFailure() << "no physics scene";
        return ::testing::AssertionSuccess();
    }
    void Frame(GameWorld& world) {
        V3D_UpdateScene(nullptr, world.scene, camera_, 0.1f, 0);
        V3D_RenderScene(world.scene, camera_, 0.1f);
        IPhysicsEngine::Instance()->Update(0.1f);
        IPhysicsEngine::Instance()->UpdateScenesOnly(0.1f);
    }

    os::TempDir dir_{"zx_world_physics"};
    V3DCAMERA* camera_ = nullptr;
    ObjectModel* model_ = nullptr;
};

}  // namespace

TEST_F(WorldPhysicsTest, ObjectsGetTheirModelsCollisionFollowTheirDoorAndGiveItBack) {
    {
        GameWorld world;
        ASSERT_TRUE(EnterWorld(world));
        IPhysicsEngine* engine = IPhysicsEngine::Instance();
        Observer observer;
        engine->GetSceneMgr()->SetPositionObserver(&observer);
        ObjectModel* model = model_ = LoadDoor();
        ASSERT_NE(model, nullptr);

        // A plain object: one static body per declared box.
        auto* crate = new WorldObject(UID{1, 0x20}, kEntityObject);
        crate->SetModelRecord(model);
        crate->SetPosition(0.0, 0.0, 0.0);
        crate->Build(world.scene);
        world.objects.Add(crate);
        ASSERT_TRUE(PhysicsLink().instanceValid(crate->physicsInstance));
        EXPECT_EQ(crate->physicsTrigger, crate->physicsInstance);
        const uint32_t definition = model->physicsObject;
        ASSERT_NE(definition, 0u);
        Frame(world);
        auto* instance = PhysicsHandleMgr<IPhysicsInstance>::Get(crate->physicsInstance);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->GetKind(), kStaticInstance);
        EXPECT_EQ(instance->GetActorCount(), 2u);
        EXPECT_NEAR(HitDistance(0, 5, crate), 280.0f, 1.0f);   // the base's box: its face at y = -20
        EXPECT_NEAR(HitDistance(15, 25, crate), -1.0f, 0.0f);  // beside the leaf's, above the base's
        EXPECT_NEAR(HitDistance(0, 60, crate), -1.0f, 0.0f);   // above both

        // An animated door: kinematic parts, the leaf's following the clip to its note.
        auto* door = new WorldObject(UID{2, 0x20}, kEntityObject);
        door->SetModelRecord(model);
        door->flags |= 0x40;
        door->doorId = 2;
        door->SetPosition(500.0, 0.0, 0.0);
        door->Build(world.scene);
        world.objects.Add(door);
        EXPECT_EQ(model->physicsObject, definition);  // one definition per model
        ASSERT_TRUE(PhysicsLink().instanceValid(door->physicsInstance));
        Frame(world);
        EXPECT_EQ(PhysicsHandleMgr<IPhysicsInstance>::Get(door->physicsInstance)->GetKind(), kKinematicInstance);
        EXPECT_NEAR(HitDistance(500, 25, door), 280.0f, 1.0f);  // the leaf at x 498 .. 502
        EXPECT_EQ(HitDistance(510, 25, door), -1.0f);
        ASSERT_TRUE(world.SetObjectDoor(door->uid, 2, 1));
        for (int i = 0; i < 8; ++i)
            Frame(world);
        EXPECT_EQ(HitDistance(500, 25, door), -1.0f);
        EXPECT_NEAR(HitDistance(510, 25, door), 280.0f, 1.0f);  // moved 10 units with the leaf

        // A rebuild in place replaces the instance; the new one keeps the scene object.
        const uint32_t first = crate->physicsInstance;
        crate->stateWord |= kObjBuiltInPlace;
        crate->Build(world.scene);
        ASSERT_NE(crate->physicsInstance, first);
        Frame(world);
        EXPECT_FALSE(PhysicsLink().instanceValid(first));
        EXPECT_TRUE(PhysicsHandleMgr<IPhysicsInstance>::Get(crate->physicsInstance)->IsInScene());
        EXPECT_NEAR(HitDistance(0, 5, crate), 280.0f, 1.0f);
        crate->stateWord &= uint16_t(~kObjBuiltInPlace);  // (removing an in-place object would rebuild it)

        // Removal gives the instance back and the ray passes.
        const uint32_t handle = crate->physicsInstance;
        world.RemoveObject(crate);
        Frame(world);
        EXPECT_FALSE(PhysicsLink().instanceValid(handle));
        IPhysicsRaycast* ray = engine->GetRaycast();
        const float from[3] = {0, -300, 5}, along[3] = {0, 1, 0};
        EXPECT_EQ(ray->CastRay(from, along, ~0u, 1000.0f), 0);
        engine->GetSceneMgr()->SetPositionObserver(nullptr);
        // The door goes with the world.
    }
    EXPECT_FALSE(IPhysicsEngine::Instance()->IsInitialized());
    FreeModel(model_, true);
    SetPhysicsObjectCreators({});
    IPhysicsEngine::Instance()->Shutdown();
}

// A cloth node is made while its object is created: the object's instance is there by then, so that the cloth can
// hang on it in the physics runtime (an instance placed after creation left every cloth to the scene's own code).
// Nothing is left pending for an object without collision built next.
TEST_F(WorldPhysicsTest, ClothNodesSeeTheirObjectsInstance) {
    static std::vector<uint32_t> seen;
    static V3DCLOTH record{};
    seen.clear();
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    const V3DSCENEOWNERS saved = owners;
    owners.createCloth = [](uint32_t physicsWord, const double*, V3DNODE*, const V3DMATRIX*) -> V3DCLOTH* {
        seen.push_back(physicsWord);
        return &record;
    };
    owners.freeCloth = [](V3DCLOTH*) {};
    owners.setClothWind = nullptr;
    owners.pinClothVertex = nullptr;
    std::vector<ObjectModel*> models;
    {
        GameWorld world;
        ASSERT_TRUE(EnterWorld(world));
        // With and without a collision box; each has a cloth node.
        for (const bool collision : {true, false}) {
            modelwriter::ModelWriter w(6);
            w.Helpers({});
            w.Materials({"stone"});
            w.NodeChunk(objtest::BoxNode("base", "", objtest::kUnitBox));
            if (collision)
                w.NodeChunk(objtest::EmptyNode("ag_base", "base", {{"cdef", "box"}, {"width", "40"}}));
            w.NodeChunk(objtest::BoxNode("flag", "base", objtest::kUnitBox, {{"cloth", "0"}}));
            w.End();
            const std::string name = collision ? "flagpole" : "flag";
            dir_.Write(name + ".v3c", w.bytes());
            dir_.Write(name + ".mat", "MATERIAL stone {\n  SHINE (1)\n}\n");
            models.push_back(LoadModel(nullptr, (name + ".v3c").c_str(), true, false));
            ASSERT_NE(models.back(), nullptr);
        }
        auto* pole = new WorldObject(UID{1, 0x20}, kEntityObject);
        pole->SetModelRecord(models[0]);
        pole->Build(world.scene);
        world.objects.Add(pole);
        auto* bare = new WorldObject(UID{2, 0x20}, kEntityObject);
        bare->SetModelRecord(models[1]);
        bare->SetPosition(500.0, 0.0, 0.0);
        bare->Build(world.scene);
        world.objects.Add(bare);

        ASSERT_TRUE(PhysicsLink().instanceValid(pole->physicsInstance));
        EXPECT_EQ(seen, (std::vector<uint32_t>{pole->physicsInstance, 0u}));
        EXPECT_EQ(bare->physicsInstance, 0u);
        EXPECT_EQ(PhysicsHandleMgr<IPhysicsInstance>::LiveCount(), 1u);
    }
    for (ObjectModel* model : models)
        FreeModel(model, true);
    owners = saved;
    SetPhysicsObjectCreators({});
    IPhysicsEngine::Instance()->Shutdown();
}

// A model's object file is read in the engine's next drain and placed under the model's id; a damaged one is
// dropped there and the model's "ag_" nodes are built under the same id; a model without one asks no more.
TEST_F(WorldPhysicsTest, ModelsUseTheirObjectFileWhenItReadsWhole) {
    {
        GameWorld world;
        ASSERT_TRUE(EnterWorld(world));
        IPhysicsEngine* engine = IPhysicsEngine::Instance();
        Observer observer;
        engine->GetSceneMgr()->SetPositionObserver(&observer);
        ObjectModel* model = model_ = LoadDoor();
        ASSERT_NE(model, nullptr);
        const PhysicsPreload& preload = PhysicsPreloadHooks();
        ASSERT_TRUE(preload.isInitialized && preload.isInitialized());
        ASSERT_NE(preload.loadPreloaded, nullptr);
        // The physics' part of a frame (nothing is drawn here).
        auto step = [&] {
            V3D_UpdateScene(nullptr, world.scene, camera_, 0.1f, 0);
            engine->Update(0.1f);
            engine->UpdateScenesOnly(0.1f);
        };

        // The door's collision written as its object file, whole and cut short.
        PhysicsObjectImpl built(nullptr);
        ASSERT_TRUE(built.BuildFromModel(model->model, 0));
        PhysicsMemoryStream out;
        ASSERT_TRUE(built.Save(&out));
        const std::vector<uint8_t> bytes = out.Bytes();
        VFDIR* archive = VF_OpenDirFile((dir_ / "objects.dir").c_str());
        ASSERT_NE(archive, nullptr);
        ASSERT_EQ(VF_AddBuffer(archive, bytes.data(), uint32_t(bytes.size()), "door.pxo", 0), VF_OK);
        ASSERT_EQ(VF_AddBuffer(archive, bytes.data(), 16, "broken.pxo", 0), VF_OK);  // its shapes cut off

        const uint32_t read = preload.loadPreloaded(archive, "door.v3c", 77, model->model);
        const uint32_t broken = preload.loadPreloaded(archive, "broken.v3c", 78, model->model);
        EXPECT_EQ(preload.loadPreloaded(archive, "missing.v3c", 79, model->model), 0u);
        ASSERT_NE(read, 0u);
        ASSERT_NE(broken, 0u);
        step();
        EXPECT_FALSE(PhysicsHandleMgr<IPhysicsObject>::IsValid(broken));
        EXPECT_EQ(engine->FindPreloaded(78), 0u);

        struct Case {
            int32_t id;
            double x;
        };
        for (const Case c : {Case{77, 0}, Case{78, 500}}) {
            model->definitionId = c.id;
            model->physicsObject = 0;
            auto* object = new WorldObject(UID{uint32_t(c.id), 0x20}, kEntityObject);
            object->SetModelRecord(model);
            object->SetPosition(c.x, 0.0, 0.0);
            object->Build(world.scene);
            world.objects.Add(object);
            if (c.id == 77)
                EXPECT_EQ(model->physicsObject, read);  // the file's definition
            else
                EXPECT_NE(model->physicsObject, broken);  // the "ag_" nodes' one
            EXPECT_EQ(engine->FindPreloaded(c.id), model->physicsObject) << c.id;
            step();
            EXPECT_NEAR(HitDistance(c.x, 5, object), 280.0f, 1.0f) << c.id;  // the base's box either way
        }
        engine->GetSceneMgr()->SetPositionObserver(nullptr);
        VF_CloseDir(archive);
    }
    FreeModel(model_, true);
    SetPhysicsObjectCreators({});
    IPhysicsEngine::Instance()->Shutdown();
}

// Which nodes of a model declare collision: only "ag_" nodes with a known "cdef" word (case counts), never hidden,
// clipper, portal or occluder nodes; a chair base gives every shape the scene's chair material.
TEST_F(WorldPhysicsTest, ModelsDeclareTheirCollisionOnAgNodes) {
    IPhysicsEngine* engine = IPhysicsEngine::Instance();
    ASSERT_TRUE(engine->Initialize(nullptr, "", 10000.0f, false));
    const double origin[3] = {0, 0, 0};
    IPhysicsScene* scene = engine->CreateScene(origin, nullptr, 0);
    ASSERT_NE(scene, nullptr);
    using Props = objtest::Props;
    struct Row {
        const char* name;
        Props base;
        std::vector<std::pair<std::string, Props>> nodes;
        bool built;
        std::vector<int32_t> types;
        uint16_t material;
    };
    const Row rows[] = {
        {"no ag_ node", {}, {{"box", {{"cdef", "box"}}}}, false, {}, 0},
        {"every word",
         {},
         {{"ag_a", {{"cdef", "box"}, {"width", "10"}}},
          {"ag_b", {{"cdef", "sphere"}, {"radius", "5"}}},
          {"ag_c", {{"cdef", "capsule"}, {"radius", "5"}, {"height", "50"}}},
          {"ag_d", {{"cdef", "cylinder"}, {"radius", "5"}, {"height", "50"}}},
          {"ag_e", {{"cdef", "cone"}, {"radius1", "5"}, {"radius2", "2"}, {"height", "50"}}}},
         true,
         {kShapeTypeBox, kShapeTypeSphere, kShapeTypeCapsule, kShapeTypeCylinder, kShapeTypeCone},
         0},
        {"unknown or missing words",
         {},
         {{"ag_a", {{"cdef", "Box"}}}, {"ag_b", {}}, {"ag_portal", {{"cdef", "box"}}}, {"ag_c", {{"cdef", "box"}}}},
         true,
         {kShapeTypeBox},
         0},
        {"a chair", {{"objtype", "chair"}}, {{"ag_seat", {{"cdef", "box"}}}}, true, {kShapeTypeBox}, 2},
        // Hulls and meshes take the node's triangles (a quad here), cooked into the runtime's convex and triangle
        // meshes.
        {"triangles",
         {},
         {{"ag_quad_hull", {{"cdef", "hull"}}}, {"ag_quad_mesh", {{"cdef", "trimesh"}}}},
         true,
         {kShapeTypeHull, kShapeTypeMesh},
         0},
    };
    int made = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        modelwriter::ModelWriter w(6);
        w.Helpers({});
        w.Materials({"stone"});
        w.NodeChunk(objtest::BoxNode("base", "", objtest::kUnitBox, row.base));
        for (const auto& node : row.nodes)
            w.NodeChunk(node.first.find("quad") != std::string::npos
                            ? objtest::BoxNode(node.first, "base", objtest::kUnitBox, node.second)
                            : objtest::EmptyNode(node.first, "base", node.second));
        w.End();
        const std::string name = "model" + std::to_string(made++);
        dir_.Write(name + ".v3c", w.bytes());
        dir_.Write(name + ".mat", "MATERIAL stone {\n  SHINE (1)\n}\n");
        ObjectModel* record = LoadModel(nullptr, (name + ".v3c").c_str(), false, false);
        ASSERT_NE(record, nullptr);
        PhysicsObjectImpl definition(nullptr);
        EXPECT_EQ(definition.BuildFromModel(record->model, 0), row.built);
        std::vector<int32_t> types;
        for (int32_t i = 0; i < definition.GetShapeCount(); ++i) {
            IPhysicsShape* shape = definition.GetShape(i);
            types.push_back(shape->GetType());
            EXPECT_EQ(shape->GetMaterial(), row.material);
            const ShapeGeometry* kept = static_cast<PhysicsShapeImpl*>(shape)->Geometry();
            if (shape->GetType() == kShapeTypeHull || shape->GetType() == kShapeTypeMesh) {
                ASSERT_NE(kept, nullptr);
                EXPECT_EQ(kept->points.size(), 6u);  // two triangles, their corners not shared
                EXPECT_EQ(kept->indices.size(), shape->GetType() == kShapeTypeMesh ? 6u : 0u);
                ASSERT_NE(shape->GetShapeDesc(), nullptr);
                EXPECT_EQ(shape->GetShapeDesc()->type,
                          shape->GetType() == kShapeTypeMesh ? nx::kShapeMesh : nx::kShapeConvex);
            }
        }
        EXPECT_EQ(types, row.types);
        FreeModel(record, true);
    }
    engine->Shutdown();
}

// The world object's callbacks on its instance: when the instance is added and when it starts following its
// animation, an animated object's parts take the group its state gives (open 25, closed the door group 9); other
// objects keep theirs, and a callback after the object left the world changes nothing.
TEST_F(WorldPhysicsTest, AnimatedObjectsPartsTakeTheGroupOfTheirState) {
    ASSERT_NE(PhysicsLink().installContactHandlers, nullptr);
    GameWorld world;
    SetGameWorld(&world);
    struct Case {
        const char* name;
        bool animated;
        bool open;
        int32_t group;
        int32_t expected;
    };
    const Case cases[] = {
        {"open door", true, true, 9, 25},    {"closed door", true, false, 25, 9}, {"still open", true, true, 25, 25},
        {"still closed", true, false, 9, 9}, {"not animated", false, true, 9, 9}, {"other group", true, true, 5, 5},
    };
    uint32_t low = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* object = new WorldObject(UID{low++, 0x20}, kEntityObject);
        if (c.animated)
            object->flags |= 0x40;
        if (c.open)
            object->stateWord |= kObjStateOn;
        world.objects.Add(object);
        uint32_t handle = 0;
        ASSERT_NE(PhysicsInstanceImpl::Create(nullptr, &handle, c.group, 0, nullptr, kKinematicInstance, "", nullptr),
                  nullptr);
        auto* instance = static_cast<PhysicsInstanceImpl*>(PhysicsHandleMgr<IPhysicsInstance>::Get(handle));
        PhysicsLink().installContactHandlers(handle, object, false);
        EXPECT_EQ(instance->StartAnimationFollow(), instance);
        EXPECT_EQ(instance->GetCollisionGroup(), c.expected);
        // Gone from the world: its state no longer reaches the instance.
        instance->SetCollisionGroup(c.group);
        world.objects.Erase(object);
        instance->StartAnimationFollow();
        EXPECT_EQ(instance->GetCollisionGroup(), c.group);
        PhysicsHandleMgr<IPhysicsInstance>::Destroy(handle);
    }
    SetGameWorld(nullptr);
}

// The player's world over the scene, from a floor slab 50 up under a character whose body has a flat top at 80 and a
// front at x -20, a wall at x 300 and a ladder (its "ladder" node, an 80 x 10 x 300 box that collides): the ground and
// the object below a point are the slab's, the trace from behind the character meets the wall, and only the ladder
// is a ladder, at its own place, heading and the height its base names.
TEST_F(WorldPhysicsTest, ThePlayersWorldAsksTheSceneAndLooksThroughCharacters) {
    std::vector<ObjectModel*> models;
    {
        GameWorld world;
        ASSERT_TRUE(EnterWorld(world));
        Observer observer;
        IPhysicsEngine::Instance()->GetSceneMgr()->SetPositionObserver(&observer);
        const float slab[4][3] = {{-50, -50, 50}, {50, -50, 50}, {50, 50, 50}, {-50, 50, 50}};
        const float top[4][3] = {{-40, -40, 80}, {40, -40, 80}, {40, 40, 80}, {-40, 40, 80}};
        // Both upright quads face -x, towards the trace's start.
        const float front[4][3] = {{-20, 40, 0}, {-20, -40, 0}, {-20, -40, 200}, {-20, 40, 200}};
        const float wall[4][3] = {{0, 100, 0}, {0, -100, 0}, {0, -100, 300}, {0, 100, 300}};
        dir_.Write("slab.v3c", ModelOf({QuadNode("base", "", slab)}));
        dir_.Write("body.v3c", ModelOf({QuadNode("base", "", top), QuadNode("front", "base", front)}));
        dir_.Write("wall.v3c", ModelOf({QuadNode("base", "", wall)}));
        dir_.Write(
            "ladder.v3c",
            ModelOf({objtest::EmptyNode("base", "", {{"height", "300"}}), objtest::EmptyNode("ladder", "base"),
                     objtest::EmptyNode("ag_ladder", "base",
                                        {{"cdef", "box"}, {"width", "80"}, {"length", "10"}, {"height", "300"}})}));
        for (const char* name : {"slab", "body", "wall", "ladder"})
            dir_.Write(std::string(name) + ".mat", "MATERIAL stone {\n  SHINE (1)\n}\n");
        for (const char* name : {"slab.v3c", "body.v3c", "wall.v3c", "ladder.v3c"}) {
            models.push_back(LoadModel(nullptr, name, false, false));
            ASSERT_NE(models.back(), nullptr) << name;
            models.back()->refWord = 4;
        }
        // What the asset cache marks on a model with a "ladder" node.
        V3D_SetModelUserFlags(models[3]->model, kObjectKindLadder >> 16);
        auto place = [&](uint32_t low, ObjectModel* model, double x, float heading) {
            auto* object = new WorldObject(UID{low, 0x20}, kEntityObject);
            object->SetModelRecord(model);
            object->SetPosition(x, 0.0, 0.0);
            object->heading = heading;
            object->Build(world.scene);
            world.objects.Add(object);
            return object;
        };
        WorldObject* slabObject = place(1, models[0], 0, 0);
        WorldObject* wallObject = place(2, models[2], 300, 0);
        WorldObject* ladder = place(3, models[3], 1000, 0);
        Actor character(UID{4, 0xA0000001u}, kEntityCharacter);
        character.SetPosition(0.0, 0.0, 0.0);
        ASSERT_TRUE(character.AddTo3dScene(models[1], world.scene));
        for (int i = 0; i < 2; ++i)
            Frame(world);

        PlayerWorld* w = PlayerPhysicsWorld();
        ASSERT_NE(w, nullptr);
        double h = 0;
        const double onSlab[3] = {0, 0, 100};
        ASSERT_TRUE(w->GroundHeight(onSlab, &h));
        EXPECT_NEAR(h, 50.0, 0.01);  // the slab, not the body's top at 80
        const double probe[3] = {0, 0, 200};
        EXPECT_EQ(w->ObjectBelow(probe), slabObject->sceneObject);
        const double beside[3] = {600, 0, 200};
        EXPECT_EQ(w->ObjectBelow(beside), nullptr);
        double hit[3] = {0, 0, 0};
        const double from[3] = {-100, 0, 100}, to[3] = {500, 0, 100};
        ASSERT_TRUE(w->Trace(from, to, hit));
        EXPECT_NEAR(hit[0], 300.0, 0.01);  // through the body's front to the wall
        const double pastFrom[3] = {-100, 500, 100}, pastTo[3] = {500, 500, 100};
        EXPECT_FALSE(w->Trace(pastFrom, pastTo, hit));

        LadderInfo info;
        EXPECT_FALSE(w->Ladder(slabObject->sceneObject, &info));
        EXPECT_FALSE(w->Ladder(wallObject->sceneObject, &info));
        EXPECT_FALSE(w->Ladder(character.sceneObject, &info));
        EXPECT_FALSE(w->Ladder(nullptr, &info));
        // The physics ray meets the ladder's box: its scene object is the ladder.
        const double rayFrom[3] = {1000, -200, 100}, along[3] = {0, 1, 0};
        void* rayHit = w->RayObject(rayFrom, along, 400);
        EXPECT_EQ(rayHit, ladder->sceneObject);
        ASSERT_TRUE(w->Ladder(rayHit, &info));
        EXPECT_EQ(info.base[0], 1000.0);
        EXPECT_EQ(info.base[1], 0.0);
        EXPECT_EQ(info.height, 300.0f);
        ladder->heading = 900;
        ASSERT_TRUE(w->Ladder(ladder->sceneObject, &info));
        EXPECT_EQ(info.heading, 900.0f);

        character.RemoveFrom3dScene();
        IPhysicsEngine::Instance()->GetSceneMgr()->SetPositionObserver(nullptr);
        // The objects go with the world.
    }
    for (ObjectModel* m : models)
        FreeModel(m, true);
    SetPhysicsObjectCreators({});
    IPhysicsEngine::Instance()->Shutdown();
}
