// The physics layer's cloth on the recording runtime, through the engine and the cloth records' entry points: what
// the runtime is given, welding, the kinds a node becomes, pins, write-back, the gust, and the cooking streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "physics/cloth/physics_cloth.h"
#include "physics/cloth/soft_body.h"
#include "physics/cloth/tests/cloth_mesh.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_scene.h"
#include "physics/objects/physics_actor.h"
#include "platform/physics_sdk/record/record_backend.h"
#include "tools/physics_test_scenes.h"

namespace {

// The physics instance a cloth node's object has.
class Owner final : public IPhysicsInstance {
public:
    Owner() : IPhysicsInstance(5) { handle = PhysicsHandleMgr<IPhysicsInstance>::Add(this); }
    ~Owner() override { PhysicsHandleMgr<IPhysicsInstance>::Release(handle); }
    void OnTrigger(IPhysicsCollidable*) override {}
    void GetGlobalPose(float*) override {}
    bool AddToScene(CreationRecord*) override { return true; }
    void Update(float, bool) override {}
    IPhysicsActor* GetActor(uint32_t index) override { return index == 0 ? actor : nullptr; }
    uint32_t handle = 0;
    IPhysicsActor* actor = nullptr;
};

// Properties of a node: entries of a length byte, the key and the value, each ending in a zero.
std::vector<char> Properties(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::vector<char> block;
    for (const auto& [key, value] : entries) {
        block.push_back(static_cast<char>(1 + key.size() + 1 + value.size() + 1));
        block.insert(block.end(), key.begin(), key.end());
        block.push_back(0);
        block.insert(block.end(), value.begin(), value.end());
        block.push_back(0);
    }
    return block;
}

std::vector<std::string> Lines(const char* prefix) {
    return nx::record::LogTexts({prefix});
}

class PhysicsCloth : public testing::Test {
protected:
    void SetUp() override { Start(0); }
    void TearDown() override { Stop(); }
    void Start(uint32_t hardware, VFDIR* archive = nullptr, const char* backend = "record") {
        nx::record::Reset();
        nx::record::SetHardwareVersion(hardware);
        ASSERT_TRUE(nx::SelectBackend(backend));
        physics_tools::InstallTestScenes();
        InstallPhysicsCloth();
        engine_ = IPhysicsEngine::Instance();
        const double origin[3] = {0, 0, 0};
        ASSERT_TRUE(engine_->Initialize(archive, "", 10000.0f, false));
        scene_ = engine_->CreateScene(origin, nullptr, 0);
        ASSERT_NE(scene_, nullptr);
        owner_ = new Owner();
        owner_->SetScene(scene_);
        ClothGustSeed(1);
    }
    void Stop() {
        delete owner_;
        owner_ = nullptr;
        if (engine_)
            engine_->Shutdown();
        engine_ = nullptr;
        SetPhysicsClothHooks({});
        nx::SelectBackend("bullet");
    }
    V3DCLOTH* Create(ClothMesh& mesh, const double at[3] = nullptr) {
        static const double kZero[3] = {0, 0, 0};
        return V3D_ClothCreate(owner_->handle, at ? at : kZero, &mesh.node, nullptr);
    }
    void Frame() {
        engine_->UpdateScenesOnly(1.0f / 60);
        engine_->Update(1.0f / 60);
    }

    IPhysicsEngine* engine_ = nullptr;
    IPhysicsScene* scene_ = nullptr;
    Owner* owner_ = nullptr;
};

// The engine's start puts the hooks in and its shutdown takes them out.
TEST_F(PhysicsCloth, EngineInstallsAndRemovesTheHooks) {
    EXPECT_EQ(V3D_ClothHooks().create, PhysicsCloth_CreateHook);
    EXPECT_EQ(V3D_ClothHooks().update, PhysicsCloth_UpdateHook);
    Stop();
    EXPECT_EQ(V3D_ClothHooks().create, nullptr);
    EXPECT_EQ(V3D_ClothHooks().writeVertices, nullptr);
}

// A node of one part becomes a runtime cloth with the layer's description; the runtime's iterations follow its
// hardware version.
TEST_F(PhysicsCloth, RuntimeClothGetsTheLayersDescription) {
    ClothMesh mesh = ClothMesh::Grid(3, 10.0f);
    std::strcpy(mesh.node.name, "sail");
    V3DCLOTH* cloth = Create(mesh);
    ASSERT_NE(cloth, nullptr);
    EXPECT_EQ(cloth->kind, V3D_CLOTH_PHYSICS);
    EXPECT_NE(cloth->physicsHandle, 0u);
    EXPECT_EQ(cloth->particleCount, 9);
    EXPECT_EQ(cloth->gravity[2], -980.0f);
    EXPECT_EQ(cloth->normalDrag, 80.0f);
    EXPECT_EQ(cloth->windDirection[0], 1.0f);
    std::vector<std::string> lines = Lines("createCloth ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("createCloth sail thickness 0.01 density 1 bending 1 stretching 1 damping 0.5 friction "
                            "0.5 pressure 0 iterations 5 group 0 flags 0x70 maxVertices 9 maxIndices 24 wake 0.4"),
              std::string::npos)
        << lines[0];
    EXPECT_EQ(Lines("cloth.wakeUp"), std::vector<std::string>{"cloth.wakeUp 2"});
    V3D_ClothDestroy(cloth);
    EXPECT_EQ(Lines("releaseCloth"), (std::vector<std::string>{"releaseCloth", "releaseClothMesh refs 0"}));
    EXPECT_EQ(PhysicsHandleMgr<IPhysicsCloth>::LiveCount(), 0u);

    Stop();
    Start(1);
    V3DCLOTH* fast = Create(mesh);
    ASSERT_NE(fast, nullptr);
    EXPECT_NE(Lines("createCloth ")[0].find("iterations 10"), std::string::npos);
    V3D_ClothDestroy(fast);
}

// Vertices closer than 0.05 game units on every axis share a particle, which keeps the first one's normal (made
// unit); a zero normal stays zero.
TEST_F(PhysicsCloth, WeldsCloseVerticesIntoParticles) {
    ClothMesh mesh({{{{0, 0, 0}, {0.04f, 0, 0}, {100, 0, 0}, {100.1f, 0, 0}, {0, 100, 0}}, {0, 2, 4, 1, 3, 4}}});
    mesh.vertices[0].normal[0] = 0, mesh.vertices[0].normal[1] = 3, mesh.vertices[0].normal[2] = 4;
    mesh.vertices[4].normal[0] = mesh.vertices[4].normal[1] = mesh.vertices[4].normal[2] = 0;
    V3DCLOTH* cloth = Create(mesh);
    ASSERT_NE(cloth, nullptr);
    auto* object = dynamic_cast<PhysicsClothImpl*>(PhysicsHandleMgr<IPhysicsCloth>::Get(cloth->physicsHandle));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->VertexMap(), (std::vector<int32_t>{0, 0, 1, 2, 3}));
    EXPECT_EQ(cloth->particleCount, 4);
    const std::vector<float>& normals = object->WeldedNormals();
    EXPECT_FLOAT_EQ(normals[1], 0.6f);
    EXPECT_FLOAT_EQ(normals[2], 0.8f);
    EXPECT_EQ(normals[9] + normals[10] + normals[11], 0.0f);
    EXPECT_FLOAT_EQ(object->WeldedVertices()[4], 1.0f);  // 100 game units: 1 metre
    EXPECT_EQ(object->MeshDesc().numTriangles, 2u);
    V3D_ClothDestroy(cloth);
}

// Which record a node gets: two parts stay software; metal and soft body without the physics card stand still.
TEST_F(PhysicsCloth, NodeKindsFollowPartsPropertiesAndHardware) {
    ClothMesh::Part a{{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, {0, 1, 2}};
    ClothMesh two({a, a});
    V3DCLOTH* software = Create(two);
    ASSERT_NE(software, nullptr);
    EXPECT_EQ(software->kind, V3D_CLOTH_SOFTWARE);
    V3D_ClothDestroy(software);

    const struct {
        const char* key;
        int32_t kind;
    } cases[] = {{"softbody", V3D_CLOTH_SOFTBODY}, {"metal", V3D_CLOTH_METAL}};
    for (const auto& c : cases) {
        ClothMesh one({a});
        std::vector<char> block = Properties({{"cloth", ""}, {c.key, "box.tet"}});
        one.node.properties = block.data();
        one.node.propertySize = static_cast<int32_t>(block.size());
        one.vertices[0].position[0] = 55.0f;
        V3DCLOTH* still = Create(one);
        ASSERT_NE(still, nullptr) << c.key;
        EXPECT_EQ(still->kind, c.kind) << c.key;
        EXPECT_EQ(still->physicsHandle, 0u) << c.key;
        V3D_ClothSetInverseMass(0, still, 0.0f);
        V3D_ClothUpdate(still, 0.1f);
        V3D_ClothWriteVertices(still);
        EXPECT_EQ(one.vertices[0].position[0], 55.0f) << c.key;
        V3D_ClothDestroy(still);
    }
    EXPECT_TRUE(Lines("createCloth ").empty());
    EXPECT_TRUE(Lines("cloth.").empty());
}

// Nothing is written before the runtime's first step; afterwards node vertices come back in game units about the
// placement. Pins hold a particle where it is only for an inverse mass of exactly 0.
TEST_F(PhysicsCloth, WritesBackAfterTheFirstStepAndPinsOnZeroMass) {
    ClothMesh mesh = ClothMesh::Grid(2, 50.0f);
    const double at[3] = {100, 200, 300};
    V3DCLOTH* cloth = Create(mesh, at);
    ASSERT_NE(cloth, nullptr);
    V3D_ClothSetInverseMass(3, cloth, 0.5f);
    EXPECT_TRUE(Lines("cloth.attach").empty());
    V3D_ClothSetInverseMass(3, cloth, 0.0f);
    // Vertex 3 at (50, 50, 0) about the placement: (1.5, 2.5, 3) metres.
    EXPECT_EQ(Lines("cloth.attach"), std::vector<std::string>{"cloth.attachVertexToGlobalPosition 3 1.5 2.5 3"});

    mesh.vertices[1].position[0] = -1;
    V3D_ClothWriteVertices(cloth);
    EXPECT_EQ(mesh.vertices[1].position[0], -1.0f);
    Frame();
    EXPECT_EQ(cloth->sdkVertexCount, 4);
    EXPECT_EQ(cloth->sdkIndexCount, 6);
    V3D_ClothWriteVertices(cloth);
    EXPECT_NEAR(mesh.vertices[1].position[0], 50.0f, 1e-3f);
    EXPECT_NEAR(mesh.vertices[3].position[1], 50.0f, 1e-3f);
    V3D_ClothDestroy(cloth);
}

// Every update posts one gust from a random point behind the cloth along the wind, whatever the frame time.
TEST_F(PhysicsCloth, GustIsTheSameForAnyFrameTime) {
    ClothMesh mesh = ClothMesh::Grid(2, 100.0f);
    V3DCLOTH* cloth = Create(mesh);
    ASSERT_NE(cloth, nullptr);
    const float wind[3] = {0, 1, 0};
    V3D_ClothSetWind(cloth, wind, 20.0f);
    std::vector<std::string> gusts;
    for (float seconds : {0.016f, 0.5f}) {
        ClothGustSeed(1);
        nx::record::ClearLog();
        V3D_ClothUpdate(cloth, seconds);
        Frame();
        const std::vector<std::string> lines = Lines("cloth.addForceAtPos");
        ASSERT_EQ(lines.size(), 1u);
        gusts.push_back(lines[0]);
    }
    EXPECT_EQ(gusts[0], gusts[1]);
    // Bounds (0, 0, 0) - (1, 1, 0): diagonal sqrt 2, centre (0.5, 0.5, 0) moved back to (0.5, 0.5 - sqrt 2, 0); the
    // generator's first draws from seed 1 are 16838, 5758 and 10113.
    const double d = std::sqrt(2.0), h = d / 2;
    const double x = 0.5 - h + d * 16838 / 32768, y = 0.5 - d - h + d * 5758 / 32768, z = -h + d * 10113 / 32768;
    char expected[160];
    std::snprintf(expected, sizeof(expected), "cloth.addForceAtPos %g %g %g magnitude 2 radius 100000 mode 5", float(x),
                  float(y), float(z));
    EXPECT_EQ(gusts[0], expected);
    V3D_ClothDestroy(cloth);
    // A gust queued for a cloth that is gone does nothing.
    ClothMesh other = ClothMesh::Grid(2, 100.0f);
    V3DCLOTH* gone = Create(other);
    V3D_ClothUpdate(gone, 0.1f);
    V3D_ClothDestroy(gone);
    nx::record::ClearLog();
    Frame();
    EXPECT_TRUE(Lines("cloth.addForceAtPos").empty());
}

// A metal cloth needs the card; it is in the scene at once and its attachment waits for the next drain (an owner
// without an actor is not attached).
TEST_F(PhysicsCloth, MetalClothIsInTheSceneAndAttachesLater) {
    Stop();
    Start(1);
    ClothMesh mesh = ClothMesh::Grid(2, 10.0f);
    std::vector<char> block = Properties({{"cloth", ""}, {"metal", ""}});
    mesh.node.properties = block.data();
    mesh.node.propertySize = static_cast<int32_t>(block.size());
    V3DCLOTH* cloth = Create(mesh);
    ASSERT_NE(cloth, nullptr);
    EXPECT_EQ(cloth->kind, V3D_CLOTH_METAL);
    IPhysicsCloth* object = PhysicsHandleMgr<IPhysicsCloth>::Get(cloth->physicsHandle);
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(object->IsInScene());
    EXPECT_EQ(object->GetCollisionGroup(), 22);
    Frame();
    EXPECT_TRUE(Lines("cloth.attachToCore").empty());
    V3D_ClothDestroy(cloth);

    // With a core: its shapes and itself go to group 15, its mass is spread again at the mass it had, and the cloth
    // takes the core's group and is attached with the layer's values.
    nx::Actor* box = physics_tools::AddBox(scene_, owner_->GetHandle(), 3, {0, 0, 0}, {1, 1, 1}, 3.0f);
    ASSERT_NE(box, nullptr);
    PhysicsActorImpl* core = PhysicsActorImpl::Create(3, nullptr, box, scene_, kActorWrapsBody);
    ASSERT_NE(core, nullptr);
    owner_->actor = core;
    V3DCLOTH* held = Create(mesh);
    ASSERT_NE(held, nullptr);
    EXPECT_TRUE(Lines("cloth.attachToCore").empty());
    nx::record::ClearLog();
    Frame();
    // (The actor's own group change sets its shapes' groups once more.)
    const std::vector<std::string> groups = Lines("shape.setGroup");
    ASSERT_FALSE(groups.empty());
    for (const std::string& line : groups)
        EXPECT_EQ(line, "shape.setGroup 15");
    EXPECT_EQ(Lines("actor.updateMassFromShapes"), std::vector<std::string>{"actor.updateMassFromShapes 0 3"});
    EXPECT_EQ(Lines("cloth.setGroup"), std::vector<std::string>{"cloth.setGroup 15"});
    EXPECT_EQ(Lines("cloth.attachToCore"), std::vector<std::string>{"cloth.attachToCore actor 25 0.1 0"});
    V3D_ClothDestroy(held);
    owner_->actor = nullptr;
    delete core;
}

// Shutting the engine down takes the cloth objects with it; their records are then freed without the hooks.
TEST_F(PhysicsCloth, EngineShutdownLeavesRecordsFreeable) {
    ClothMesh mesh = ClothMesh::Grid(2, 10.0f);
    V3DCLOTH* cloth = Create(mesh);
    ASSERT_NE(cloth, nullptr);
    EXPECT_EQ(PhysicsHandleMgr<IPhysicsCloth>::LiveCount(), 1u);
    Stop();
    EXPECT_EQ(PhysicsHandleMgr<IPhysicsCloth>::LiveCount(), 0u);
    V3D_ClothWriteVertices(cloth);
    V3D_ClothDestroy(cloth);
}

// A soft body node on a machine with the card: one tetrahedron, the node's vertices hung inside it.
class SoftBodies : public PhysicsCloth {
protected:
    void SetUp() override {
        // The file's second axis is up: a corner (a, b, c) is stored as (a, -c, b). Corners (0,0,0), (1,0,0),
        // (0,0,1) and (0,-1,0); the surface point (0.5, -0.1, 0.2) is 0.2, 0.5, 0.2 and 0.1 of them.
        text_ =
            "# one tetrahedron\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nvn 0 0 1\nt 0 1 2 3\n"
            "l 0 0.2 0.5 0.2\no 0.5 0.2 0.1\n";
        dir_ = VF_CreateMemoryDir();
        ASSERT_EQ(VF_AddMemoryFile(dir_, text_.data(), uint32_t(text_.size())), 0);
        Start(1, dir_);
    }
    void TearDown() override {
        Stop();
        VF_CloseDir(dir_);
    }
    // Two node vertices at the surface point (game units: x 100), as on a texture seam, and one elsewhere.
    static ClothMesh Node() { return ClothMesh({{{{50, -10, 20}, {50, -10, 20}, {0, 0, 0}}, {0, 1, 2}}}); }
    V3DCLOTH* CreateSoft(ClothMesh& mesh, const char* file = "image.jpg") {
        block_ = Properties({{"cloth", ""}, {"softbody", file}});
        mesh.node.properties = block_.data();
        mesh.node.propertySize = static_cast<int32_t>(block_.size());
        return Create(mesh);
    }
    std::string text_;
    VFDIR* dir_ = nullptr;
    std::vector<char> block_;
};

TEST_F(SoftBodies, RuntimeSoftBodyGetsTheLayersDescription) {
    ClothMesh mesh = Node();
    V3DCLOTH* soft = CreateSoft(mesh);
    ASSERT_NE(soft, nullptr);
    EXPECT_EQ(soft->kind, V3D_CLOTH_SOFTBODY);
    EXPECT_EQ(soft->particleCount, 3);
    std::vector<std::string> lines = Lines("createSoftBody ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("radius 0.2 volume 1 stretching 0.9 damping 1 friction 1 attachment 0.5 tear 200 sleep "
                            "0.05 iterations 10 group 0 flags 0x470 maxVertices 4 maxIndices 4"),
              std::string::npos)
        << lines[0];
    EXPECT_EQ(Lines("softBody.wakeUp"), std::vector<std::string>{"softBody.wakeUp 0.1"});
    IPhysicsCloth* object = PhysicsHandleMgr<IPhysicsCloth>::Get(soft->physicsHandle);
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(object->IsInScene());
    V3D_ClothDestroy(soft);
    EXPECT_EQ(Lines("releaseSoftBody"), (std::vector<std::string>{"releaseSoftBody", "releaseSoftBodyMesh refs 0"}));

    // At the next drain a soft body hangs on every shape of its owner's first actor, all in group 15.
    nx::Actor* box = physics_tools::AddBox(scene_, owner_->GetHandle(), 3, {0, 0, 0}, {1, 1, 1}, 3.0f);
    ASSERT_NE(box, nullptr);
    PhysicsActorImpl* core = PhysicsActorImpl::Create(3, nullptr, box, scene_, kActorWrapsBody);
    ASSERT_NE(core, nullptr);
    owner_->actor = core;
    ClothMesh held = Node();
    V3DCLOTH* attached = CreateSoft(held);
    ASSERT_NE(attached, nullptr);
    EXPECT_TRUE(Lines("softBody.attachToShape").empty());
    Frame();
    EXPECT_EQ(Lines("softBody.attachToShape"),
              std::vector<std::string>{"softBody.attachToShape shape group 15 flags 0x0"});
    EXPECT_EQ(Lines("softBody.setGroup"), std::vector<std::string>{"softBody.setGroup 15"});
    V3D_ClothDestroy(attached);
    owner_->actor = nullptr;
    delete core;
}

// The seam's two vertices share a link; after the first step both come back at the surface point, and the third,
// matched by no surface point, keeps its place. Pinning holds the corner the link hangs on most.
TEST_F(SoftBodies, VerticesHangInTheirTetrahedron) {
    ClothMesh mesh = Node();
    V3DCLOTH* soft = CreateSoft(mesh);
    ASSERT_NE(soft, nullptr);
    auto* object = dynamic_cast<PhysicsSoftBodyImpl*>(PhysicsHandleMgr<IPhysicsCloth>::Get(soft->physicsHandle));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->MeshData().vertexMap, (std::vector<int32_t>{0, 0, 1}));
    EXPECT_EQ(object->MeshData().links[0].tetrahedron, 0);
    EXPECT_EQ(object->MeshData().links[1].tetrahedron, -1);

    V3D_ClothSetInverseMass(0, soft, 0.0f);
    EXPECT_EQ(Lines("softBody.attach"), std::vector<std::string>{"softBody.attachVertexToGlobalPosition 1 1 0 0"});

    mesh.vertices[0].position[0] = mesh.vertices[1].position[0] = -1;
    V3D_ClothWriteVertices(soft);
    EXPECT_EQ(mesh.vertices[0].position[0], -1.0f);
    Frame();
    V3D_ClothWriteVertices(soft);
    for (int v : {0, 1}) {
        EXPECT_NEAR(mesh.vertices[v].position[0], 50.0f, 1e-3f) << v;
        EXPECT_NEAR(mesh.vertices[v].position[1], -10.0f, 1e-3f) << v;
        EXPECT_NEAR(mesh.vertices[v].position[2], 20.0f, 1e-3f) << v;
    }
    EXPECT_EQ(mesh.vertices[2].position[0], 0.0f);
    V3D_ClothDestroy(soft);
}

// A node's file is read and linked once: the second soft body takes the cache (and still cooks its own mesh); the
// engine's shutdown empties the cache. A file that cannot be read leaves the node to the software cloth.
TEST_F(SoftBodies, FileIsReadOncePerNodeAndFailuresFallBack) {
    ClothMesh mesh = Node();
    V3DCLOTH* first = CreateSoft(mesh);
    ASSERT_NE(first, nullptr);
    text_.assign(text_.size(), '#');  // the file is now all comment: a second read would find no vertex
    V3DCLOTH* second = CreateSoft(mesh);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->kind, V3D_CLOTH_SOFTBODY);
    EXPECT_EQ(SoftBody_CacheSize(), 1u);
    EXPECT_EQ(Lines("createSoftBodyMesh").size(), 2u);

    ClothMesh other = Node();
    V3DCLOTH* missing = CreateSoft(other, "missing.tet");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->kind, V3D_CLOTH_SOFTWARE);
    EXPECT_EQ(Lines("createSoftBody ").size(), 2u);
    V3D_ClothDestroy(missing);
    V3D_ClothDestroy(first);
    V3D_ClothDestroy(second);
    Stop();
    EXPECT_EQ(SoftBody_CacheSize(), 0u);
}

// On Bullet, through the records' entry points: a 1 m grid of 16 x 16 vertices pinned at the two corners of one
// edge hangs from them after 2 s, its far edge about 1 m (100 game units) below, written back in game units.
TEST_F(PhysicsCloth, GridHangsFromItsPinsOnBullet) {
    Stop();
    Start(0, nullptr, "bullet");
    ClothMesh mesh = ClothMesh::Grid(16, 100.0f / 15);
    const double at[3] = {500, 500, 1000};
    V3DCLOTH* cloth = Create(mesh, at);
    ASSERT_NE(cloth, nullptr);
    ASSERT_EQ(cloth->kind, V3D_CLOTH_PHYSICS);
    V3D_ClothSetInverseMass(0, cloth, 0.0f);
    V3D_ClothSetInverseMass(15, cloth, 0.0f);
    for (int frame = 0; frame < 120; ++frame) {
        V3D_ClothUpdate(cloth, 1.0f / 60);
        Frame();
    }
    V3D_ClothWriteVertices(cloth);
    EXPECT_NEAR(mesh.vertices[0].position[2], 0.0f, 0.5f);
    EXPECT_NEAR(mesh.vertices[15].position[0], 100.0f, 0.5f);
    float lowest = 0;
    for (const V3DVERTEX& v : mesh.vertices)
        lowest = std::min(lowest, v.position[2]);
    EXPECT_NEAR(lowest, -100.0f, 10.0f);
    V3D_ClothDestroy(cloth);
}

// The write buffer grows to what is needed plus 4096; the read buffer stops at its end.
TEST(ClothStreams, WriteGrowsByASlackAndReadStopsAtTheEnd) {
    MemoryWriteBuffer out;
    const std::vector<uint8_t> bytes(5000, 7);
    out.storeBuffer(bytes.data(), 5000);
    EXPECT_EQ(out.Size(), 5000u);
    EXPECT_EQ(out.Capacity(), 9096u);
    out.storeByte(1);
    EXPECT_EQ(out.Capacity(), 9096u);
    out.storeDword(0x04030201u);
    EXPECT_EQ(out.Size(), 5005u);
    EXPECT_EQ(out.readDword(), 0u);

    MemoryReadBuffer in(out.Data() + 5000, 5);
    EXPECT_EQ(in.readByte(), 1u);
    EXPECT_EQ(in.readDword(), 0x04030201u);
    EXPECT_EQ(in.bytesLeft(), 0u);
    EXPECT_EQ(in.readDword(), 0u);
    MemoryReadBuffer cut(out.Data(), 3);
    EXPECT_EQ(cut.readDword(), 0u);
    EXPECT_EQ(cut.bytesLeft(), 0u);
}

}  // namespace
