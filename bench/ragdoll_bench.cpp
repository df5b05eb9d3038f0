// Ragdolls: 20 ragdolls of the writer's 15-bone body falling for 300 frames through the engine (each instance's
// update driving its model's nodes, then the engine's step), against the same bodies and joints built in a Bullet
// world directly, stepped and their poses copied out.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/rate_reporter.h"
#include "core/file_layer.h"
#include "math/v3d_math.h"
#include "models/v3d_model.h"
#include "physics/engine/collision_groups.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_events.h"
#include "physics/engine/physics_objects.h"
#include "physics/scene/physics_ragdoll.h"
#include "platform/os/temp_dir.h"
#include "render/material.h"
#include "render/matlib.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"
#include "scene/v3d_scene_system.h"
#include "tools/model_writer.h"
#include "tools/physics_test_scenes.h"
#include "tools/ragdoll_writer.h"

namespace {

// Compares the engine's ragdoll layer with bare Bullet on the same skeleton. EngineRagdolls loads
// one ragdoll description and adds an instance of it for each model object, while DirectRagdolls
// turns the same collection into rigid bodies and constraints by hand. Both place their ragdolls
// with Spot above the same ground box and time only the frame loop, not the setup. Each pass
// carries the simulation on from the last, so the iteration count is fixed to give both sides the
// same stretch of the fall.
constexpr float kFrame = 1.0f / 60.0f;
// Google Benchmark appends a fixed iteration count to the benchmark's name, so the strings ending
// in "/iterations:300" in main have to change together with this number. At 60 frames a second it
// covers 5 seconds.
constexpr int kFrames = 300;
constexpr int kRagdolls = 20;

// Ragdoll i stands on a 5 x 4 grid, 2 m apart.
double Spot(int i, int axis) {
    // The result is in scene units, 100 to the metre: ragdoll 7 gets x = 400 and y = 200, which
    // DirectRagdolls scales by 0.01 to 4 m and 2 m.
    return axis == 0 ? 200.0 * (i % 5) : axis == 1 ? 200.0 * (i / 5) : 0.0;
}

class Ground final : public IPhysicsCollidable {
public:
    Ground() : IPhysicsCollidable(kTerrain) {}
    void OnTrigger(IPhysicsCollidable*) override {}
    void GetGlobalPose(float*) override {}
    bool AddToScene(CreationRecord*) override { return true; }
    void Update(float, bool) override {}
};

// Zeroes the handle on every status but the added one, so that a slot does not go on naming an
// instance that has left.
class Sink final : public IPhysicsHandleNotify<IPhysicsRagdollInstance> {
public:
    void Notify(uint32_t* handle, uint32_t status) override {
        if (status != kEventAdded)
            *handle = 0;
    }
};

// Writes a model with a node for each bone of Skeleton15 and loads it through a memory folder, so
// no model file is needed on disk. The caller frees the result with V3D_FreeModel.
V3DMODEL* BodyModel(V3DMATLIB* library) {
    modelwriter::ModelWriter w(6);
    w.Helpers({});
    w.Materials({"DEFAULT"});
    modelwriter::Node base;
    base.name = "base";
    w.NodeChunk(base);
    modelwriter::Node root;
    root.name = "bip01";
    root.parent = "base";
    w.NodeChunk(root);
    modelwriter::Skin skin;
    skin.meshes = {"body"};
    for (const ragdollwriter::Bone& bone : ragdollwriter::Skeleton15()) {
        modelwriter::Node node;
        node.name = bone.name;
        node.parent = bone.nodeParent;
        for (int i = 0; i < 3; ++i) {
            // The elements 3, 7 and 11 are the translation column of a row-major 3 x 4 matrix.
            // Only the translation is set, so the inverse just negates it: a bone head at 0.9 m
            // gives 90 here and -90 in the inverse.
            node.base[3 + 4 * i] = bone.head[i] * 100;
            node.inverseBase[3 + 4 * i] = -bone.head[i] * 100;
        }
        w.NodeChunk(node);
        skin.bones.push_back({bone.name, {}});
    }
    modelwriter::Node body;
    body.name = "body";
    w.NodeChunk(body);
    w.SkinChunk(skin);
    w.End();
    const std::string bytes = w.bytes();
    VFDIR* memory = VF_CreateMemoryDir();
    // The folder is handed a pointer into bytes, so the string has to stay alive and unchanged
    // until the model is loaded; here it lasts until after the folder is closed.
    VF_AddMemoryFile(memory, const_cast<char*>(bytes.data()), uint32_t(bytes.size()));
    V3DMODEL* model = V3D_LoadModelFile(memory, "image.jpg", library, nullptr);
    VF_CloseDir(memory);
    return model;
}

void EngineRagdolls(benchmark::State& state) {
    os::TempDir dir("zx_ragdoll_bench");
    VF_Init();
    V3D_MathInit();
    V3D_InitSceneSystem();
    V3DSCENE* scene = V3D_CreateScene();
    V3DMATLIB* library = V3D_MatLib_New(nullptr, nullptr, nullptr, nullptr);
    // Added before BodyModel runs, because the model's material list names DEFAULT.
    V3D_MatLib_Add(library, V3D_ML_MATERIALS, "DEFAULT", V3D_NewMaterial(nullptr));
    V3DMODEL* model = BodyModel(library);
    VFDIR* files = VF_OpenDirFile((dir / "ragdolls.dir").c_str());
    const std::string xml = ragdollwriter::Write(ragdollwriter::Skeleton15Collection());
    physics_tools::InstallTestScenes();
    InstallPhysicsRagdolls();
    IPhysicsEngine* engine = IPhysicsEngine::Instance();
    if (!scene || !model || !files || VF_AddBuffer(files, xml.data(), uint32_t(xml.size()), "body_ragdoll.xml", 0) ||
        !engine->Initialize(nullptr, "", 10000.0f, false)) {
        state.SkipWithError("the world did not start");
        return;
    }
    const double origin[3] = {0, 0, 0};
    IPhysicsScene* physics = engine->CreateScene(origin, scene, 0);
    Ground ground;
    // Centred half a metre down with a half height of half a metre, the box has its top at z = 0,
    // as the ground in DirectRagdolls has.
    physics_tools::AddBox(physics, ground.GetHandle(), kTerrain, {0, 0, -0.5f}, {50, 50, 0.5f}, 0);
    const uint32_t description = engine->LoadRagdoll(files, "body_ragdoll.xml");
    Sink sink;
    // The engine is given the address of each element, so the vector gets its full size here and
    // must not grow afterwards.
    std::vector<uint32_t> handles(kRagdolls, 0);
    for (int i = 0; i < kRagdolls; ++i) {
        const double at[3] = {Spot(i, 0), Spot(i, 1), Spot(i, 2)};
        V3DOBJECT* object = V3D_AddModelObject(at, scene, model, library, 0, 0, 0, 0, 0, 0);
        engine->AddRagdollInstance(&handles[i], kRagdoll, description, physics, object, object->rotation.m,
                                   object->position, &sink);
    }
    engine->Update(kFrame);  // the adds
    // Checked before the timing starts, because the frame loop silently passes over a ragdoll
    // whose handle finds nothing and would then measure too little work.
    for (uint32_t handle : handles) {
        IPhysicsRagdollInstance* ragdoll = PhysicsHandleMgr<IPhysicsRagdollInstance>::Get(handle);
        if (!ragdoll || !ragdoll->IsInScene()) {
            state.SkipWithError("a ragdoll was not made");
            return;
        }
    }
    for (auto _ : state) {
        for (uint32_t handle : handles)
            if (IPhysicsRagdollInstance* ragdoll = PhysicsHandleMgr<IPhysicsRagdollInstance>::Get(handle))
                ragdoll->Update(kFrame, false);
        engine->UpdateScenesOnly(kFrame);
        engine->Update(kFrame);
    }
    // The engine stops first, while the sink, scene, model and files that its ragdolls were set up
    // with still exist.
    engine->Shutdown();
    SetPhysicsSceneMgrFactory(nullptr);
    V3D_DestroyScene(scene);
    V3D_FreeModel(model);
    V3D_MatLib_Free(library);
    VF_CloseDir(files);
    V3D_ShutdownSceneSystem();
    state.SetItemsProcessed(state.iterations());
}

// The same bodies and joints in Bullet: capsules along the bones (a box at the hips), density 1000, the writer's
// damping, cone-twist joints with hinges at the knees and locked-position six-degree ankles.
btTransform Frame(const btRigidBody& body, const btVector3& anchor, const btVector3& x, const btVector3& y) {
    // Builds a world frame at the anchor and expresses it in the body's own space. btMatrix3x3
    // takes its values row by row, so this order puts the axes in the columns; x and y must be
    // perpendicular unit vectors for a true rotation. Called for both bodies with the same
    // arguments, it gives frames that coincide at the start pose, so a joint begins at angle zero.
    const btVector3 z = x.cross(y);
    const btMatrix3x3 basis(x.x(), y.x(), z.x(), x.y(), y.y(), z.y(), x.z(), y.z(), z.z());
    return body.getWorldTransform().inverse() * btTransform(basis, anchor);
}

void DirectRagdolls(benchmark::State& state) {
    auto config = std::make_unique<btDefaultCollisionConfiguration>();
    auto dispatcher = std::make_unique<btCollisionDispatcher>(config.get());
    auto broadphase = std::make_unique<btDbvtBroadphase>();
    auto solver = std::make_unique<btSequentialImpulseConstraintSolver>();
    auto world =
        std::make_unique<btDiscreteDynamicsWorld>(dispatcher.get(), broadphase.get(), solver.get(), config.get());
    world->setGravity(btVector3(0, 0, -9.8f));
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btTypedConstraint>> joints;
    auto ground = std::make_unique<btBoxShape>(btVector3(50, 50, 0.5f));
    btRigidBody groundBody(0, nullptr, ground.get());
    groundBody.getWorldTransform().setOrigin(btVector3(0, 0, -0.5f));
    world->addRigidBody(&groundBody);
    const ragdollwriter::Collection c = ragdollwriter::Skeleton15Collection();
    for (int r = 0; r < kRagdolls; ++r) {
        const btVector3 offset(float(Spot(r, 0)) * 0.01f, float(Spot(r, 1)) * 0.01f, 0);
        std::vector<btRigidBody*> made;
        for (const ragdollwriter::Actor& a : c.actors) {
            const ragdollwriter::Shape& s = a.shapes[0];
            auto compound = std::make_unique<btCompoundShape>();
            std::unique_ptr<btCollisionShape> part;
            float volume;
            if (s.type == "box") {
                part = std::make_unique<btBoxShape>(btVector3(s.dimensions[0], s.dimensions[1], s.dimensions[2]));
                // The dimensions are half extents, hence the factor 8 (2 * 2 * 2).
                volume = 8 * s.dimensions[0] * s.dimensions[1] * s.dimensions[2];
            } else {
                part = std::make_unique<btCapsuleShapeZ>(s.radius, s.height);
                // The height is that of the cylinder alone, and the two caps add one whole sphere.
                // With radius 0.05 and height 0.3 this is about 0.00288 cubic metres, or 2.88 kg
                // at density 1000.
                volume = float(M_PI) * s.radius * s.radius * (s.height + 4.0f / 3.0f * s.radius);
            }
            const btMatrix3x3 rotation(s.pose[0], s.pose[1], s.pose[2], s.pose[3], s.pose[4], s.pose[5], s.pose[6],
                                       s.pose[7], s.pose[8]);
            const btVector3 local(s.pose[9], s.pose[10], s.pose[11]);
            // The body about its shape's centre, as a lone shape.
            const float mass = a.density * volume;
            btVector3 inertia;
            part->calculateLocalInertia(mass, inertia);
            btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, part.get(), inertia);
            info.m_startWorldTransform =
                btTransform(rotation, btVector3(a.pose[9], a.pose[10], a.pose[11]) + offset + local);
            info.m_linearDamping = a.linearDamping;
            info.m_angularDamping = a.angularDamping;
            bodies.push_back(std::make_unique<btRigidBody>(info));
            world->addRigidBody(bodies.back().get());
            // Filled in the order of c.actors, so that a position found by index() below picks the
            // matching body of this ragdoll.
            made.push_back(bodies.back().get());
            shapes.push_back(std::move(part));
        }
        // Finds an actor's position by its name; a name that no actor has yields 0, the first
        // actor.
        auto index = [&](const std::string& name) {
            for (size_t i = 0; i < c.actors.size(); ++i)
                if (c.actors[i].name == name)
                    return i;
            return size_t(0);
        };
        for (const ragdollwriter::Joint& j : c.joints) {
            btRigidBody& a = *made[index(j.actor0)];
            btRigidBody& b = *made[index(j.actor1)];
            const btVector3 anchor = btVector3(j.anchor[0], j.anchor[1], j.anchor[2]) + offset;
            const btVector3 axis(j.axis[0], j.axis[1], j.axis[2]), normal(j.normal[0], j.normal[1], j.normal[2]);
            if (j.type == "revolute") {
                const btVector3 binormal = axis.cross(normal);
                // Bullet's hinge turns about the z axis of its frame. With x = normal and y = axis
                // x normal, the z that Frame derives is the joint axis itself.
                auto hinge = std::make_unique<btHingeConstraint>(a, b, Frame(a, anchor, normal, binormal),
                                                                 Frame(b, anchor, normal, binormal));
                hinge->setLimit(j.twistLow, j.twistHigh);
                joints.push_back(std::move(hinge));
            } else if (j.type == "d6") {
                auto six = std::make_unique<btGeneric6DofSpring2Constraint>(a, b, Frame(a, anchor, axis, normal),
                                                                            Frame(b, anchor, axis, normal));
                six->setLinearLowerLimit(btVector3(0, 0, 0));
                six->setLinearUpperLimit(btVector3(0, 0, 0));
                // Frame got the joint axis as x, so the twist limits come first and the swings,
                // symmetric about zero, follow on y and z. The equal linear limits above lock the
                // position.
                six->setAngularLowerLimit(btVector3(j.twistLow, -j.swing1, -j.swing2));
                six->setAngularUpperLimit(btVector3(j.twistHigh, j.swing1, j.swing2));
                joints.push_back(std::move(six));
            } else {
                auto cone = std::make_unique<btConeTwistConstraint>(a, b, Frame(a, anchor, axis, normal),
                                                                    Frame(b, anchor, axis, normal));
                // The cone-twist joint takes one symmetric twist limit, so the larger magnitude is
                // used: -0.2 and 0.5 would give 0.5 both ways. Passing swing1 twice makes the cone
                // round.
                cone->setLimit(j.swing1, j.swing1, std::max(std::fabs(j.twistLow), std::fabs(j.twistHigh)));
                joints.push_back(std::move(cone));
            }
            // The true turns off collisions between the two joined bodies, which would otherwise
            // push each other apart where their shapes overlap at the joint.
            world->addConstraint(joints.back().get(), true);
        }
    }
    // The plain pose copy: every body's matrix each frame.
    std::vector<float> poses(bodies.size() * 16);
    for (auto _ : state) {
        // The fixed substep equals the frame time, so a call makes one substep and the limit of 8
        // does not come into play.
        world->stepSimulation(kFrame, 8, kFrame);
        for (size_t i = 0; i < bodies.size(); ++i)
            bodies[i]->getWorldTransform().getOpenGLMatrix(&poses[i * 16]);
        benchmark::DoNotOptimize(poses.data());
    }
    // The world keeps plain pointers and, being declared before the vectors, is destroyed after
    // them, so everything has to be taken out first. The joints go before the bodies they refer
    // to.
    for (auto& joint : joints)
        world->removeConstraint(joint.get());
    for (auto& body : bodies)
        world->removeRigidBody(body.get());
    world->removeRigidBody(&groundBody);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(EngineRagdolls)->Iterations(kFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(DirectRagdolls)->Iterations(kFrames)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    RatioTable table;
    // The names have to match the reported ones exactly, suffix included, for the two times to be
    // found.
    table.AtMost(
        "engine ragdolls / direct Bullet bodies and joints, 20 x 15 bones (processor time)",
        Ratio(reporter.CpuTime("EngineRagdolls/iterations:300"), reporter.CpuTime("DirectRagdolls/iterations:300")),
        1.3);
    table.Print();
    benchmark::Shutdown();
    return 0;
}
