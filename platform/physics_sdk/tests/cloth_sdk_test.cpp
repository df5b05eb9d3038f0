// Cloth and soft bodies of the physics runtime: their cooked meshes, reference counts and the vertices written after
// each step on both backends; on Bullet, a hanging cloth, a resting soft body, the group matrix, attachments and
// pushes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/physics_sdk/bullet/bullet_backend.h"
#include "platform/physics_sdk/cloth.h"
#include "platform/physics_sdk/record/record_backend.h"
#include "platform/physics_sdk/tests/byte_stream.h"
#include "platform/physics_sdk/tests/malloc_allocator.h"

using namespace nx;

namespace {

// A square of two triangles (1 m a side) and a cube of five tetrahedra (1 m a side).
const Vec3 kSquare[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
// Both triangles share the diagonal 0-2 and wind the same way, so the normals of the flat square
// lie along z.
const uint32_t kSquareTriangles[6] = {0, 1, 2, 0, 2, 3};
const Vec3 kCube[8] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
// Four tetrahedra cut off the corners 0, 2, 5 and 7; the last, 1 3 4 6, is the core between them.
// Its closing 6 is what the vertex test looks for in the last index slot.
const uint32_t kCubeTetrahedra[20] = {0, 1, 3, 4, 1, 2, 3, 6, 1, 4, 5, 6, 3, 4, 6, 7, 1, 3, 4, 6};

// The description points at the constants above and owns nothing, so it can be returned by value
// and spoiled field by field without touching them.
ClothMeshDesc SquareDesc() {
    ClothMeshDesc desc;
    desc.numVertices = 4;
    desc.numTriangles = 2;
    desc.points = kSquare;
    desc.triangles = kSquareTriangles;
    return desc;
}

SoftBodyMeshDesc CubeDesc() {
    SoftBodyMeshDesc desc;
    desc.numVertices = 8;
    desc.numTetrahedra = 5;
    desc.vertices = kCube;
    desc.tetrahedra = kCubeTetrahedra;
    return desc;
}

// Buffers a cloth or soft body writes into.
struct Written {
    // The fill of -7 lies outside the meshes used here, so a test can tell a vertex that was not
    // written from one that was.
    std::vector<Vec3> positions, normals;
    std::vector<uint32_t> indices;
    uint32_t vertexCount = 0, indexCount = 0;
    Written(uint32_t vertices, uint32_t indexSlots)
        : positions(vertices, Vec3{-7, -7, -7}), normals(vertices), indices(indexSlots, 99) {}
    // Hands out pointers into this object, so it must outlive the steps that write through them
    // and its vectors must not be resized. The maxima come from the vector sizes, which lets a
    // test make a buffer too small on purpose. Without normals their pointer is null, while the
    // stride stays set.
    MeshData Data(bool withNormals) {
        MeshData data;
        data.verticesPosBegin = positions.data();
        data.verticesPosByteStride = sizeof(Vec3);
        data.verticesNormalBegin = withNormals ? normals.data() : nullptr;
        data.verticesNormalByteStride = sizeof(Vec3);
        data.maxVertices = static_cast<uint32_t>(positions.size());
        data.numVerticesPtr = &vertexCount;
        data.indicesBegin = indices.data();
        data.indicesByteStride = 4;
        data.maxIndices = static_cast<uint32_t>(indices.size());
        data.numIndicesPtr = &indexCount;
        return data;
    }
};

// The parameter is the name of a backend, so each test of this fixture has to hold on both of
// them.
class SoftRuntime : public testing::TestWithParam<const char*> {
protected:
    // The backend is selected before the SDK is created. A failed ASSERT here leaves SetUp early
    // and gtest then skips the test body, so the tests use sdk_, cooking_ and scene_ without
    // checking them again.
    void SetUp() override {
        record::Reset();
        ASSERT_TRUE(SelectBackend(GetParam()));
        sdk_ = CreatePhysicsSDK(kSdkVersion, &allocator_, nullptr, SdkDesc{});
        ASSERT_NE(sdk_, nullptr);
        cooking_ = GetCookingLib(kSdkVersion);
        ASSERT_NE(cooking_, nullptr);
        SceneDesc desc;
        desc.gravity = {0, 0, -9.81f};
        scene_ = sdk_->createScene(desc);
        ASSERT_NE(scene_, nullptr);
    }
    // The backend choice outlives the fixture, so it goes back to bullet for the tests that
    // follow.
    void TearDown() override {
        ReleasePhysicsSDK(sdk_);
        SelectBackend("bullet");
    }
    // Goes through the cooked bytes rather than straight from the description, so cooking and
    // reading are both exercised. The cast picks the form that takes a stream. EXPECT is used
    // because ASSERT needs a function returning void; callers check the mesh where it matters.
    ClothMesh* CookedSquare() {
        ByteStream bytes;
        EXPECT_TRUE(cooking_->cookClothMesh(SquareDesc(), bytes));
        return sdk_->createClothMesh(static_cast<const Stream&>(bytes));
    }
    SoftBodyMesh* CookedCube() {
        ByteStream bytes;
        EXPECT_TRUE(cooking_->cookSoftBodyMesh(CubeDesc(), bytes));
        return sdk_->createSoftBodyMesh(static_cast<const Stream&>(bytes));
    }
    // One step of a 60th of a second. fetchResults waits for the step to end, so the tests look at
    // the written buffers only after it.
    void Step() {
        scene_->simulate(1.0f / 60.0f);
        scene_->fetchResults(0, true);
    }
    // The SDK holds a pointer to it, so it has to live until TearDown has released the SDK.
    MallocAllocator allocator_;
    PhysicsSDK* sdk_ = nullptr;
    CookingInterface* cooking_ = nullptr;
    Scene* scene_ = nullptr;
};

TEST_P(SoftRuntime, MeshesCookedInTheOwnLayoutAndReadBack) {
    ByteStream cloth;
    ASSERT_TRUE(cooking_->cookClothMesh(SquareDesc(), cloth));
    // Tag, version 1, 4 points, 2 triangles, then 4 x 12 bytes of points and 2 x 12 of indices.
    ASSERT_EQ(cloth.bytes.size(), 16u + 48u + 24u);
    EXPECT_EQ(std::string(cloth.bytes.begin(), cloth.bytes.begin() + 4), "ZXCL");
    // The counts are stored low byte first, points at offset 8 and triangles at 12. Both are below
    // 256, so one byte shows the whole value.
    EXPECT_EQ(cloth.bytes[8], 4);
    EXPECT_EQ(cloth.bytes[12], 2);
    ClothMesh* clothMesh = sdk_->createClothMesh(static_cast<const Stream&>(cloth));
    ASSERT_NE(clothMesh, nullptr);
    EXPECT_EQ(clothMesh->getNbVertices(), 4u);
    EXPECT_EQ(clothMesh->getNbTriangles(), 2u);

    ByteStream body;
    ASSERT_TRUE(cooking_->cookSoftBodyMesh(CubeDesc(), body));
    // The same 16-byte header, then 8 points of 12 bytes and 5 tetrahedra of four 4-byte indices:
    // 192 bytes.
    ASSERT_EQ(body.bytes.size(), 16u + 96u + 80u);
    EXPECT_EQ(std::string(body.bytes.begin(), body.bytes.begin() + 4), "ZXSB");
    // A soft body's bytes are no cloth mesh, and the other way round.
    ByteStream copy;
    // Only the bytes are copied. The refused read moves the position of the copy, and body is
    // still unread when its own mesh is made below.
    copy.bytes = body.bytes;
    EXPECT_EQ(sdk_->createClothMesh(static_cast<const Stream&>(copy)), nullptr);
    SoftBodyMesh* bodyMesh = sdk_->createSoftBodyMesh(static_cast<const Stream&>(body));
    ASSERT_NE(bodyMesh, nullptr);
    EXPECT_EQ(bodyMesh->getNbVertices(), 8u);
    EXPECT_EQ(bodyMesh->getNbTetrahedra(), 5u);
    // The refused creation above must not be counted, so one mesh of each kind is left.
    EXPECT_EQ(sdk_->getNbClothMeshes(), 1u);
    EXPECT_EQ(sdk_->getNbSoftBodyMeshes(), 1u);
}

// What no runtime can simulate is not cooked; cut or foreign bytes are not read.
TEST_P(SoftRuntime, RefusesBadMeshesAndBytes) {
    // Index 4 is the first one past the square's points 0 to 3.
    const uint32_t past[6] = {0, 1, 2, 0, 2, 4};
    const Vec3 notFinite[4] = {{0, 0, 0}, {1, 0, 0}, {1, NAN, 0}, {0, 1, 0}};
    // Every case breaks one thing in a good description, so a refusal can be put down to that. A
    // triangle stride of 8 is short because three 4-byte indices take 12.
    const struct {
        const char* name;
        std::function<void(ClothMeshDesc&)> spoil;
    } cases[] = {
        {"index past the points", [&](ClothMeshDesc& d) { d.triangles = past; }},
        {"point not finite", [&](ClothMeshDesc& d) { d.points = notFinite; }},
        {"no triangles", [](ClothMeshDesc& d) { d.numTriangles = 0; }},
        {"no points", [](ClothMeshDesc& d) { d.points = nullptr; }},
        {"stride short", [](ClothMeshDesc& d) { d.triangleStrideBytes = 8; }},
    };
    for (const auto& c : cases) {
        ClothMeshDesc desc = SquareDesc();
        c.spoil(desc);
        ByteStream out;
        EXPECT_FALSE(cooking_->cookClothMesh(desc, out)) << c.name;
        // A refusal must come before the first byte is stored, or the caller would be left with
        // half a mesh. The next check holds creation straight from the description to the same
        // rules.
        EXPECT_TRUE(out.bytes.empty()) << c.name;
        EXPECT_EQ(sdk_->createClothMesh(desc), nullptr) << c.name;
    }
    SoftBodyMeshDesc tetra = CubeDesc();
    // The cube's points run from 0 to 7. With the count set to 1 only these four indices belong to
    // the mesh.
    const uint32_t pastCube[4] = {0, 1, 2, 8};
    tetra.tetrahedra = pastCube;
    tetra.numTetrahedra = 1;
    ByteStream out;
    EXPECT_FALSE(cooking_->cookSoftBodyMesh(tetra, out));

    ByteStream good;
    ASSERT_TRUE(cooking_->cookSoftBodyMesh(CubeDesc(), good));
    // Offsets follow the layout: version at 4, tetrahedra count at 12, indices after 16 + 96
    // bytes. A count of 6 asks for 96 bytes of indices where 80 follow. ByteStream returns zeros
    // past its end, so a short stream shows in bytesLeft and not in a failed read.
    const struct {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> spoil;
    } bytes[] = {
        {"one byte short", [](std::vector<uint8_t>& b) { b.pop_back(); }},
        {"version 2", [](std::vector<uint8_t>& b) { b[4] = 2; }},
        {"tetrahedra past the bytes", [](std::vector<uint8_t>& b) { b[12] = 6; }},
        {"index past the points", [](std::vector<uint8_t>& b) { b[16 + 96] = 8; }},
    };
    for (const auto& c : bytes) {
        ByteStream in;
        in.bytes = good.bytes;
        c.spoil(in.bytes);
        EXPECT_EQ(sdk_->createSoftBodyMesh(static_cast<const Stream&>(in)), nullptr) << c.name;
    }
}

// A mesh stays while a cloth or soft body uses it; releasing the user lets it go.
TEST_P(SoftRuntime, MeshesAreCountedByTheirUsers) {
    ClothMesh* mesh = CookedSquare();
    ASSERT_NE(mesh, nullptr);
    ClothDesc desc;
    desc.clothMesh = mesh;
    Cloth* cloth = scene_->createCloth(desc);
    ASSERT_NE(cloth, nullptr);
    EXPECT_EQ(scene_->getNbCloths(), 1u);
    // Counts the users and not the creation: 1 with one cloth, back to 0 once the cloth is
    // released.
    EXPECT_EQ(mesh->getReferenceCount(), 1u);
    // A refused release must leave the mesh usable, as the lines below go on reading it.
    EXPECT_FALSE(sdk_->releaseClothMesh(*mesh));
    scene_->releaseCloth(*cloth);
    EXPECT_EQ(scene_->getNbCloths(), 0u);
    EXPECT_EQ(mesh->getReferenceCount(), 0u);
    EXPECT_TRUE(sdk_->releaseClothMesh(*mesh));
    EXPECT_EQ(sdk_->getNbClothMeshes(), 0u);

    // The same for a soft body, except that its user is not released by hand but goes with the
    // scene.
    SoftBodyMesh* cube = CookedCube();
    ASSERT_NE(cube, nullptr);
    SoftBodyDesc body;
    body.softBodyMesh = cube;
    SoftBody* soft = scene_->createSoftBody(body);
    ASSERT_NE(soft, nullptr);
    EXPECT_EQ(scene_->getNbSoftBodies(), 1u);
    EXPECT_FALSE(sdk_->releaseSoftBodyMesh(*cube));
    // Without a mesh of this runtime nothing is made.
    EXPECT_EQ(scene_->createCloth(ClothDesc{}), nullptr);
    EXPECT_EQ(scene_->createSoftBody(SoftBodyDesc{}), nullptr);
    // What is left goes with the scene.
    sdk_->releaseScene(*scene_);
    // The scene is gone, so the pointer must not be used again; TearDown releases just the SDK.
    scene_ = nullptr;
    // Succeeds only if releasing the scene also dropped the soft body's hold on the mesh.
    EXPECT_TRUE(sdk_->releaseSoftBodyMesh(*cube));
}

// Nothing is written before the first step; afterwards the particles (at the pose), normals, indices and counts,
// each within the buffers' maxima.
TEST_P(SoftRuntime, VerticesAreWrittenAfterEachStep) {
    // The first buffers fit the square exactly, 4 vertices and 6 indices; the second are too small
    // for both.
    Written cloth(4, 6), cut(2, 4);
    ClothDesc desc;
    desc.clothMesh = CookedSquare();
    desc.globalPose.t = {10, 20, 30};
    desc.meshData = cloth.Data(true);
    ASSERT_NE(scene_->createCloth(desc), nullptr);
    desc.meshData = cut.Data(true);
    ASSERT_NE(scene_->createCloth(desc), nullptr);
    // Creation alone must leave the count at 0 and the fill of -7 in place.
    EXPECT_EQ(cloth.vertexCount, 0u);
    EXPECT_EQ(cloth.positions[0].x, -7.0f);

    Step();
    EXPECT_EQ(cloth.vertexCount, 4u);
    EXPECT_EQ(cloth.indexCount, 6u);
    EXPECT_EQ(cloth.indices, std::vector<uint32_t>(std::begin(kSquareTriangles), std::end(kSquareTriangles)));
    // Gravity is on, but one step of free fall is about 9.81 / 3600 = 0.003 m, well within 0.05.
    // The normal may point either way along z, hence fabs.
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(cloth.positions[i].x, 10 + kSquare[i].x, 0.05f) << i;
        EXPECT_NEAR(cloth.positions[i].y, 20 + kSquare[i].y, 0.05f) << i;
        EXPECT_NEAR(cloth.positions[i].z, 30.0f, 0.05f) << i;
        EXPECT_NEAR(std::fabs(cloth.normals[i].z), 1.0f, 0.01f) << i;
    }
    // Each count stops at its own maximum. Four indices end in the middle of the second triangle,
    // so the cut is not rounded to whole triangles.
    EXPECT_EQ(cut.vertexCount, 2u);
    EXPECT_EQ(cut.indexCount, 4u);

    Written body(8, 20);
    SoftBodyDesc soft;
    soft.softBodyMesh = CookedCube();
    soft.meshData = body.Data(false);
    ASSERT_NE(scene_->createSoftBody(soft), nullptr);
    // The soft body joins a scene that has already run; its buffers are filled by the first step
    // after it was made.
    Step();
    EXPECT_EQ(body.vertexCount, 8u);
    EXPECT_EQ(body.indexCount, 20u);
    // A soft body writes four indices for a tetrahedron, so slot 19 is the last corner of the
    // fifth one.
    EXPECT_EQ(body.indices[19], 6u);
}

INSTANTIATE_TEST_SUITE_P(Backends, SoftRuntime, testing::Values("bullet", "record"));

// The recording backend writes down what each call was given.
TEST(RecordSoftRuntime, LogsDescriptionsAndCalls) {
    record::Reset();
    ASSERT_TRUE(SelectBackend("record"));
    MallocAllocator allocator;
    PhysicsSDK* sdk = CreatePhysicsSDK(kSdkVersion, &allocator, nullptr, SdkDesc{});
    ASSERT_NE(sdk, nullptr);
    Scene* scene = sdk->createScene(SceneDesc{});
    ClothDesc desc;
    desc.clothMesh = sdk->createClothMesh(SquareDesc());
    desc.flags = 0x70;
    desc.pressure = 0;
    desc.solverIterations = 10;
    desc.name = "flag";
    Cloth* cloth = scene->createCloth(desc);
    ASSERT_NE(cloth, nullptr);
    cloth->attachVertexToGlobalPosition(2, {1, 2, 3});
    cloth->addForceAtPos({4, 5, 6}, 0.5f, 100000, kAcceleration);
    cloth->setGroup(15);
    // Makes the next createCloth fail, so that callers' handling of a null cloth can be tried.
    record::RefuseCalls("createCloth", 1);
    EXPECT_EQ(scene->createCloth(desc), nullptr);
    std::vector<std::string> lines = record::LogTexts({"createCloth ", "cloth."});
    // One creation, three calls on the cloth and the refused creation, which is logged too.
    EXPECT_EQ(lines.size(), 5u);
    // The check above does not stop the test, so this keeps the indexing below in range when fewer
    // lines came back.
    lines.resize(5);
    EXPECT_NE(lines[0].find("createCloth flag "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("pressure 0 iterations 10 group 0 flags 0x70"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "cloth.attachVertexToGlobalPosition 2 1 2 3");
    EXPECT_EQ(lines[2], "cloth.addForceAtPos 4 5 6 magnitude 0.5 radius 100000 mode 5");
    EXPECT_EQ(lines[3], "cloth.setGroup 15");
    EXPECT_EQ(cloth->getGroup(), 15u);
    // No step has run. The square lies at z 0, so the 3 can only come from vertex 2, attached at
    // (1, 2, 3).
    Vec3 min, max;
    cloth->getWorldBounds(min, max);
    EXPECT_EQ(max.z, 3.0f);
    ReleasePhysicsSDK(sdk);
    SelectBackend("bullet");
}

// ---- Bullet ---------------------------------------------------------------------------------------------------------

class BulletSoft : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SelectBackend("bullet"));
        sdk_ = CreatePhysicsSDK(kSdkVersion, &allocator_, nullptr, SdkDesc{});
        ASSERT_NE(sdk_, nullptr);
        SceneDesc desc;
        desc.gravity = {0, 0, -9.81f};
        scene_ = sdk_->createScene(desc);
        ASSERT_NE(scene_, nullptr);
    }
    void TearDown() override { ReleasePhysicsSDK(sdk_); }
    // Adding 0.5 rounds to the nearest whole step: 0.1 s gives 6 steps and 0.5 s gives 30, even if
    // the product falls just short in floating point.
    void Run(float seconds) {
        for (int i = 0; i < int(seconds * 60 + 0.5f); ++i) {
            scene_->simulate(1.0f / 60.0f);
            scene_->fetchResults(0, true);
        }
    }
    // A static or dynamic box of half extents h at a position.
    Actor* Box(const Vec3& at, const Vec3& h, float mass, uint16_t group = 0) {
        ActorDesc desc;
        ShapeDesc shape;
        shape.dimensions = h;
        shape.group = group;
        desc.shapes.push_back(shape);
        // Declared outside the branch because the description keeps its address until createActor.
        // With mass 0 the description gets no body, which makes the box static.
        BodyDesc body;
        body.mass = mass;
        if (mass > 0)
            desc.body = &body;
        desc.globalPose.t = at;
        return scene_->createActor(desc);
    }
    // An n x n grid of `size` metres in the x-y plane from the origin.
    Cloth* Grid(uint32_t n, float size, Written& out, uint32_t flags = 0x70) {
        // n must be at least 2, as the spacing divides by n - 1. Vertices are numbered row by row
        // along x, so vertex i of row j is j * n + i. The buffers in out need n * n vertices and
        // (n - 1) * (n - 1) * 6 indices to take the whole grid.
        points_.clear();
        triangles_.clear();
        for (uint32_t j = 0; j < n; ++j)
            for (uint32_t i = 0; i < n; ++i)
                points_.push_back({size * i / (n - 1), size * j / (n - 1), 0});
        for (uint32_t j = 0; j + 1 < n; ++j)
            for (uint32_t i = 0; i + 1 < n; ++i) {
                // The corner of the grid square nearest the origin. With n = 4 and a = 5 the
                // triangles are 5 6 10 and 5 10 9, sharing the diagonal 5-10.
                const uint32_t a = j * n + i;
                triangles_.insert(triangles_.end(), {a, a + 1, a + n + 1, a, a + n + 1, a + n});
            }
        ClothMeshDesc mesh;
        mesh.numVertices = static_cast<uint32_t>(points_.size());
        mesh.numTriangles = static_cast<uint32_t>(triangles_.size() / 3);
        mesh.points = points_.data();
        mesh.triangles = triangles_.data();
        ClothDesc desc;
        desc.clothMesh = sdk_->createClothMesh(mesh);
        desc.flags = flags;
        desc.solverIterations = 10;
        desc.meshData = out.Data(true);
        return scene_->createCloth(desc);
    }
    // The position is that of the cube's corner and not its middle: the cube reaches from there 1
    // m along each axis.
    SoftBody* Cube(const Vec3& at, Written& out, uint16_t group = 0) {
        SoftBodyDesc desc;
        desc.softBodyMesh = sdk_->createSoftBodyMesh(CubeDesc());
        desc.globalPose.t = at;
        desc.particleRadius = 0.02f;
        desc.collisionGroup = group;
        desc.meshData = out.Data(false);
        return scene_->createSoftBody(desc);
    }
    // Looks at the vertices reported as written, not at the whole buffer. If none were, it returns
    // 1e30, which would pass a check for "higher than".
    static float LowestZ(const Written& w) {
        float z = 1e30f;
        for (uint32_t i = 0; i < w.vertexCount; ++i)
            z = std::min(z, w.positions[i].z);
        return z;
    }
    MallocAllocator allocator_;
    PhysicsSDK* sdk_ = nullptr;
    Scene* scene_ = nullptr;
    std::vector<Vec3> points_;
    std::vector<uint32_t> triangles_;
};

// Pinned at the two corners of one edge, a 1 m cloth hangs from them: its far edge about 1 m below.
TEST_F(BulletSoft, ClothHangsFromTwoPinnedCorners) {
    // A 16 x 16 grid has 15 x 15 squares of 6 indices. Vertices 0 and 15 end the first row, 240
    // and 255 the last.
    Written out(256, 15 * 15 * 6);
    Cloth* cloth = Grid(16, 1.0f, out);
    ASSERT_NE(cloth, nullptr);
    // Both corners are pinned where they already are, so the cloth starts without a jerk and
    // swings down from its flat pose.
    cloth->attachVertexToGlobalPosition(0, {0, 0, 0});
    cloth->attachVertexToGlobalPosition(15, {1, 0, 0});
    Run(2.0f);
    ASSERT_EQ(out.vertexCount, 256u);
    // Pinned vertices must hold almost exactly; the rest of the cloth gets 0.1 m for stretch and
    // leftover swing.
    EXPECT_NEAR(out.positions[0].z, 0.0f, 1e-4f);
    EXPECT_NEAR(out.positions[15].x, 1.0f, 1e-4f);
    EXPECT_NEAR(LowestZ(out), -1.0f, 0.1f);
    // The free corners hang under the pinned ones.
    EXPECT_NEAR(out.positions[240].x, 0.0f, 0.1f);
    EXPECT_NEAR(out.positions[255].x, 1.0f, 0.1f);
}

// Dropped on a box, a soft cube comes to rest on its top; with the two groups switched off it falls through.
TEST_F(BulletSoft, SoftBodyRestsOnABoxUnlessTheGroupsPass) {
    // The box's top is at z 0 and its underside at -1. The cubes start 0.3 m above it, 1 m apart
    // in x and wholly over the box, so neither can slip off the edge or lean on the other.
    ASSERT_NE(Box({0, 0, -0.5f}, {2, 2, 0.5f}, 0, 3), nullptr);
    Written resting(8, 20), passing(8, 20);
    ASSERT_NE(Cube({-1.5f, -0.5f, 0.3f}, resting, 4), nullptr);
    ASSERT_NE(Cube({0.5f, -0.5f, 0.3f}, passing, 5), nullptr);
    // Switches off the pair 3 and 5 alone, before the first step; the cube in group 4 still
    // collides with the box.
    scene_->setGroupCollisionFlag(3, 5, false);
    Run(2.0f);
    EXPECT_NEAR(LowestZ(resting), 0.0f, 0.08f);
    // Below the underside of the box, so the cube has passed right through and is not just sunk
    // into it.
    EXPECT_LT(LowestZ(passing), -1.0f);
}

// A cloth held inside a dynamic box moves with it; when the box goes, the cloth is let go and falls.
TEST_F(BulletSoft, AttachedClothLeavesWithItsCore) {
    // Without gravity the box is the one thing that moves the cloth.
    scene_->setGravity({0, 0, 0});
    // Covers 0.3 to 0.7 in x and y. The 4 x 4 grid has its particles a third of a metre apart, so
    // those at 1/3 and 2/3 lie inside: 5, 6, 9 and 10.
    Actor* core = Box({0.5f, 0.5f, 0}, {0.2f, 0.2f, 0.2f}, 100.0f);
    ASSERT_NE(core, nullptr);
    Written out(16, 9 * 6);
    Cloth* cloth = Grid(4, 1.0f, out);
    ASSERT_NE(cloth, nullptr);
    cloth->attachToCore(core, 25.0f, 0.1f, 0.0f);
    // Set after attaching, while the box still surrounds those four particles.
    core->setLinearVelocity({0, 0, 1});
    Run(0.5f);
    // The four middle particles lie within the box and ride with it; the rest follow.
    for (int i : {5, 6, 9, 10})
        EXPECT_NEAR(out.positions[i].z, core->getGlobalPosition().z, 0.05f) << i;
    // Half a second at 1 m/s would be 0.5 m; the margin allows for the drag of the cloth.
    EXPECT_GT(core->getGlobalPosition().z, 0.4f);
    EXPECT_GT(LowestZ(out), 0.1f);
    scene_->releaseActor(*core);
    scene_->setGravity({0, 0, -9.81f});
    const float before = LowestZ(out);
    Run(0.5f);
    // Free fall over 0.5 s is about 1.2 m. Even if the cloth keeps its upward 1 m/s, it ends about
    // 0.7 m lower, so a drop of more than 0.5 m shows that nothing holds it.
    EXPECT_LT(LowestZ(out), before - 0.5f);
}

// A push at a point moves the particles within its radius away from it; a cloth past the radius stays.
TEST_F(BulletSoft, ForceAtAPointPushesWithinItsRadius) {
    scene_->setGravity({0, 0, 0});
    Written near(16, 54), far(16, 54);
    Cloth* pushed = Grid(4, 1.0f, near);
    Cloth* missed = Grid(4, 1.0f, far);
    ASSERT_NE(pushed, nullptr);
    ASSERT_NE(missed, nullptr);
    // The point is 1 m under the middle of the cloth, so the push is upwards. The nearest
    // particles are about 1.03 m away: the first radius takes in the whole cloth, the second, 0.9,
    // none of it.
    pushed->addForceAtPos({0.5f, 0.5f, -1.0f}, 100.0f, 100000.0f, kAcceleration);
    missed->addForceAtPos({0.5f, 0.5f, -1.0f}, 100.0f, 0.9f, kAcceleration);
    Run(0.1f);
    EXPECT_GT(LowestZ(near), 0.01f);
    // Exact on purpose: with no gravity and no push the particles must not move at all.
    EXPECT_EQ(LowestZ(far), 0.0f);
    Vec3 min, max;
    pushed->getWorldBounds(min, max);
    // The bounds and the written vertices must describe the same state after a step.
    EXPECT_NEAR(min.z, LowestZ(near), 1e-5f);
}

// The hardware version is 0 unless the backend is told otherwise, for the SDKs made after.
TEST(BulletHardware, VersionIsAnOption) {
    MallocAllocator allocator;
    ASSERT_TRUE(SelectBackend("bullet"));
    bullet::SetHardwareVersion(2);
    PhysicsSDK* sdk = CreatePhysicsSDK(kSdkVersion, &allocator, nullptr, SdkDesc{});
    // Put back before the ASSERT, which could otherwise leave the option at 2 for later tests. The
    // SDK already made still reports 2, as it took the version when it was created.
    bullet::SetHardwareVersion(0);
    ASSERT_NE(sdk, nullptr);
    EXPECT_EQ(sdk->getHWVersion(), 2u);
    ReleasePhysicsSDK(sdk);
    sdk = CreatePhysicsSDK(kSdkVersion, &allocator, nullptr, SdkDesc{});
    EXPECT_EQ(sdk->getHWVersion(), 0u);
    ReleasePhysicsSDK(sdk);
}

}  // namespace
