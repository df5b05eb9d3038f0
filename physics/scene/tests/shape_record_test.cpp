// Shape records: primitives written and read back, records of older versions built by hand, every cut record
// refused, hulls cooked into the record (and the box fallback of a flat hull), and the shapes of level doors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "physics/engine/file_stream.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/tests/identity_matrix.h"
#include "physics/scene/level_view.h"
#include "physics/scene/physics_shape.h"
#include "physics/scene/tests/new_shape.h"
#include "platform/physics_sdk/physics_sdk.h"

namespace {

using Shape = std::unique_ptr<IPhysicsShape>;

// Little-endian record bytes put together by hand.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Bytes& U16(uint16_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
        return *this;
    }
    Bytes& F(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return U32(bits);
    }
    Bytes& Pose(float x, float y, float z) {
        for (float v : {1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f})
            F(v);
        return F(x).F(y).F(z);
    }
    Bytes& Text(const char* text) {
        U32(uint32_t(std::strlen(text) + 1));
        b.insert(b.end(), text, text + std::strlen(text) + 1);
        return *this;
    }
};

uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

std::vector<uint8_t> Saved(IPhysicsShape* shape) {
    PhysicsMemoryStream out;
    EXPECT_TRUE(shape->Save(&out));
    return out.Bytes();
}

bool LoadFrom(IPhysicsShape* shape, const std::vector<uint8_t>& bytes) {
    PhysicsMemoryStream in(bytes.data(), bytes.size());
    return shape->Load(&in);
}

// An initialised engine: hull and mesh bodies are read back into its runtime.
class ShapeRecords : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(nx::SelectBackend("bullet"));
        ASSERT_TRUE(IPhysicsEngine::Instance()->Initialize(nullptr, "", 10000.0f, false));
    }
    void TearDown() override { IPhysicsEngine::Instance()->Shutdown(); }
};

// Every primitive written, read back and written again gives the same bytes; the header fields sit where the layout
// puts them.
TEST_F(ShapeRecords, PrimitivesRoundTripByteExact) {
    const float pose[16] = {0, -1, 0, 100, 1, 0, 0, 200, 0, 0, 1, 300, 0, 0, 0, 1};
    const float half[3] = {10, 20, 30};
    const float normal[3] = {0, 0, 1};
    struct Case {
        const char* name;
        std::function<bool(IPhysicsShape*)> create;
        const char* shapeName;
        int32_t type;
    };
    const Case cases[] = {
        {"standing box", [&](IPhysicsShape* s) { return s->CreateStandingBox(pose, half, 4); }, "ag_box", 2},
        {"capsule", [&](IPhysicsShape* s) { return s->CreateCapsule(pose, 200, 30, 5); }, "ag_capsule", 4},
        {"sphere", [&](IPhysicsShape* s) { return s->CreateSphere(pose, 25, 6); }, "", 5},
        {"plane", [&](IPhysicsShape* s) { return s->CreatePlane(normal, 150, 7); }, "floor", 6},
    };
    for (const Case& c : cases) {
        Shape shape = NewShape();
        ASSERT_TRUE(c.create(shape.get())) << c.name;
        shape->SetName(c.shapeName);
        shape->SetMaterial(9);
        shape->FinishDescriptor();  // the descriptor takes the material, as a read shape's does
        const std::vector<uint8_t> first = Saved(shape.get());
        ASSERT_GT(first.size(), 96u) << c.name;
        EXPECT_EQ(U32At(first, 0), 266u) << c.name;
        EXPECT_EQ(U32At(first, 4), uint32_t(shape->GetUserData())) << c.name;
        EXPECT_EQ(U32At(first, 8), 0u) << c.name;  // no data block
        EXPECT_EQ(U32At(first, 12), uint32_t(c.type)) << c.name;
        EXPECT_EQ(first[16] | first[17] << 8, 9) << c.name;
        // version, user data, data size, type, material, pose, sphere: then the name's length and the name.
        const size_t nameAt = 4 + 4 + 4 + 4 + 2 + 48 + 16;
        EXPECT_EQ(U32At(first, nameAt), uint32_t(std::strlen(c.shapeName) + 1)) << c.name;
        EXPECT_EQ(first[nameAt + 4 + std::strlen(c.shapeName)], 0) << c.name;

        Shape back = NewShape();
        ASSERT_TRUE(LoadFrom(back.get(), first)) << c.name;
        EXPECT_EQ(back->GetType(), c.type) << c.name;
        EXPECT_EQ(back->GetMaterial(), 9) << c.name;
        EXPECT_STREQ(back->GetName(), c.shapeName) << c.name;
        ASSERT_NE(back->GetShapeDesc(), nullptr) << c.name;
        EXPECT_EQ(back->GetShapeDesc()->userData, back.get()) << c.name;
        EXPECT_EQ(back->GetShapeDesc()->materialIndex, 9) << c.name;
        EXPECT_EQ(Saved(back.get()), first) << c.name;
    }
}

// A typed door keeps its data block; an empty name is written as one zero byte.
TEST_F(ShapeRecords, DataBlockAndEmptyName) {
    Shape door = NewShape();
    door->SetType(kShapeTypeTypedDoor);
    door->SetData(new int32_t[2]{3, 17}, 8, false);
    const std::vector<uint8_t> bytes = Saved(door.get());
    // version, user data, size 8, the 8 bytes, type, material, pose, sphere, name length 1, one zero: no body.
    ASSERT_EQ(bytes.size(), 4u + 4 + 4 + 8 + 4 + 2 + 48 + 16 + 4 + 1);
    EXPECT_EQ(U32At(bytes, 8), 8u);
    EXPECT_EQ(U32At(bytes, 12), 3u);
    EXPECT_EQ(U32At(bytes, 16), 17u);
    EXPECT_EQ(U32At(bytes, bytes.size() - 5), 1u);
    EXPECT_EQ(bytes.back(), 0);
    Shape back = NewShape();
    ASSERT_TRUE(LoadFrom(back.get(), bytes));
    EXPECT_EQ(back->GetShapeDesc(), nullptr);
    ASSERT_EQ(back->GetDataSize(), 8);
    EXPECT_EQ(static_cast<const int32_t*>(back->GetData())[1], 17);
    EXPECT_STREQ(back->GetName(), "");
}

// Older records: 263 has no sphere and no pose in its primitive header, 4 bytes more after the groups mask, and its
// shape pose goes into the descriptor; 265 carries bounds from which the sphere is worked out.
TEST_F(ShapeRecords, OlderVersionsByHand) {
    Bytes v263;
    v263.U32(263).U32(5).U32(0).U32(kShapeTypeSphere).U16(3).Pose(1, 2, 3).Text("s");
    v263.U16(4).U16(8).F(-1).F(1).F(0.025f).U32(1).U32(2).U32(3).U32(4).U32(0xDEAD).F(0.25f);
    Shape sphere = NewShape();
    ASSERT_TRUE(LoadFrom(sphere.get(), v263.b));
    EXPECT_EQ(static_cast<PhysicsShapeImpl*>(sphere.get())->RecordVersion(), 263);
    const nx::ShapeDesc* desc = sphere->GetShapeDesc();
    ASSERT_NE(desc, nullptr);
    EXPECT_FLOAT_EQ(desc->radius, 0.25f);
    EXPECT_FLOAT_EQ(desc->localPose.t.y, 2.0f);
    EXPECT_FLOAT_EQ(sphere->GetLocalPose().t.y, 0.0f);
    EXPECT_EQ(desc->group, 4);
    EXPECT_EQ(desc->materialIndex, 3);  // the record's material wins over the header's
    EXPECT_FLOAT_EQ(desc->skinWidth, 0.025f);
    EXPECT_EQ(desc->groupsMask[3], 4u);
    EXPECT_STREQ(desc->name, "s");
    EXPECT_EQ(sphere->GetUserData(), 5);

    Bytes v265;
    v265.U32(265).U32(0xFFFFFFFF).U32(0).U32(kShapeTypeBox).U16(0).Pose(0, 0, 1);
    for (float v : {-1.f, -2.f, 0.f, 1.f, 2.f, 6.f})
        v265.F(v);
    v265.Text("b").Pose(0, 0, 0.5f).U16(0).U16(0).F(-1).F(1).F(-1).U32(0).U32(0).U32(0).U32(0);
    v265.F(1).F(2).F(3);
    Shape box = NewShape();
    ASSERT_TRUE(LoadFrom(box.get(), v265.b));
    const float* sphereOf = box->GetBoundingSphere();
    EXPECT_FLOAT_EQ(sphereOf[0], 0.0f);
    EXPECT_FLOAT_EQ(sphereOf[2], 3.0f);
    EXPECT_FLOAT_EQ(sphereOf[3], 3.0f);  // the largest half extent
    EXPECT_FLOAT_EQ(box->GetLocalPose().t.z, 1.0f);
    EXPECT_FLOAT_EQ(box->GetShapeDesc()->localPose.t.z, 0.5f);
    EXPECT_FLOAT_EQ(box->GetShapeDesc()->dimensions.z, 3.0f);
}

// Every prefix of a record is refused, as are versions above 266, unknown types and lengths past the bytes.
TEST_F(ShapeRecords, CutAndBadRecordsRefused) {
    Shape box = NewShape();
    const float half[3] = {10, 10, 10};
    ASSERT_TRUE(box->CreateStandingBox(kIdentity, half, -1));
    box->SetName("ag_box");
    box->SetData(new uint8_t[3]{1, 2, 3}, 3, false);
    Shape hull = NewShape();
    ShapeGeometry corners;
    corners.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    ASSERT_TRUE(hull->CreateHull(kIdentity, corners, -1));
    for (IPhysicsShape* shape : {box.get(), hull.get()}) {
        const std::vector<uint8_t> whole = Saved(shape);
        for (size_t n = 0; n < whole.size(); ++n)
            EXPECT_FALSE(LoadFrom(NewShape().get(), {whole.begin(), whole.begin() + std::ptrdiff_t(n)}))
                << shape->GetType() << " cut at " << n;
        EXPECT_TRUE(LoadFrom(NewShape().get(), whole));
    }
    const std::vector<uint8_t> whole = Saved(box.get());
    struct Case {
        const char* name;
        size_t at;
        uint32_t value;
    };
    const Case cases[] = {
        {"version 267", 0, 267},
        {"data past the end", 8, 0x7FFFFFFF},
        {"type 9", 15, 9},
        {"type -1", 15, 0xFFFFFFFF},
        {"name past the end", 15 + 4 + 2 + 48 + 16, 0x10000},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = whole;
        for (int i = 0; i < 4; ++i)
            bad[c.at + size_t(i)] = uint8_t(c.value >> (8 * i));
        EXPECT_FALSE(LoadFrom(NewShape().get(), bad)) << c.name;
    }
}

// A hull is cooked into its record and read back as the runtime's convex mesh; a hull whose points lie on one line
// cannot be cooked and is kept as the box of its bounds while it has at most 12 points.
TEST_F(ShapeRecords, HullsCookedIntoTheRecord) {
    struct Case {
        size_t points;
        bool saved;
    };
    for (const Case c : {Case{12, true}, Case{13, false}}) {
        ShapeGeometry line;
        for (size_t i = 0; i < c.points; ++i)
            line.points.push_back({0.1f * float(i), 0.2f * float(i), 0.05f * float(i)});
        Shape hull = NewShape();
        ASSERT_TRUE(hull->CreateHull(kIdentity, line, -1));
        PhysicsMemoryStream out;
        EXPECT_EQ(hull->Save(&out), c.saved) << c.points;
        if (!c.saved) {
            EXPECT_EQ(out.bytesLeft(), 0u);  // nothing of the record written
            continue;
        }
        Shape back = NewShape();
        ASSERT_TRUE(back->Load(&out));
        const nx::ConvexMesh* mesh = back->GetShapeDesc()->convexMesh;
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->getNbVertices(), 8u);  // the corners of (0, 0, 0) .. (1.1, 2.2, 0.55)
    }
    // A mesh of a door, read back with its triangles.
    ShapeGeometry tetra;
    tetra.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    tetra.indices = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
    Shape mesh = NewShape();
    ASSERT_TRUE(mesh->CreateMesh(kIdentity, tetra, 2));
    Shape back = NewShape();
    ASSERT_TRUE(LoadFrom(back.get(), Saved(mesh.get())));
    ASSERT_NE(back->GetShapeDesc()->triangleMesh, nullptr);
    EXPECT_EQ(back->GetShapeDesc()->triangleMesh->getNbTriangles(), 4u);
    EXPECT_EQ(back->GetUserData(), 2);
}

// A level of doors, each a row of faces made of one triangle fan of quads (game units).
struct DoorLevel {
    std::vector<PhysicsLevelDoor> doors;
    std::vector<PhysicsLevelFace> faces;
    std::vector<float> vertices;
    std::vector<uint32_t> indices;
    std::vector<int32_t> kinds = {1, 3};
    // A door of `points` vertices in faces of up to 4 (two triangles each), with material `material`.
    void AddDoor(int points, uint32_t flags, uint16_t material = 0) {
        PhysicsLevelDoor door;
        door.firstFace = int32_t(faces.size());
        door.flags = flags;
        for (int done = 0; done < points;) {
            const int n = std::min(4, points - done);
            PhysicsLevelFace face;
            face.material = material;
            face.firstVertex = int32_t(vertices.size() / kLevelVertexFloats);
            face.firstIndex = int32_t(indices.size());
            face.vertexCount = uint16_t(n);
            for (int v = 0; v < n; ++v) {
                const int k = done + v;
                const float at[8] = {
                    100.0f + 10 * float(k % 7), 200.0f + 20 * float(k % 5), 300.0f + float(k), 0, 0, 1, 0, 0};
                vertices.insert(vertices.end(), at, at + 8);
            }
            if (n >= 3)
                for (uint32_t i : {0u, 1u, 2u})
                    indices.push_back(i);
            if (n == 4)
                for (uint32_t i : {0u, 2u, 3u})
                    indices.push_back(i);
            face.indexCount = uint16_t(indices.size() - size_t(face.firstIndex));
            faces.push_back(face);
            ++door.faceCount;
            done += n;
        }
        doors.push_back(door);
    }
    PhysicsLevelView View() const {
        PhysicsLevelView view;
        view.doors = doors.data(), view.doorCount = int32_t(doors.size());
        view.faces = faces.data(), view.faceCount = int32_t(faces.size());
        view.vertices = vertices.data(), view.vertexCount = int32_t(vertices.size() / kLevelVertexFloats);
        view.indices = indices.data(), view.indexCount = int32_t(indices.size());
        view.materialKinds = kinds.data(), view.materialCount = int32_t(kinds.size());
        return view;
    }
};

TEST(LevelDoorShapes, ByPointsFlagsAndType) {
    DoorLevel level;
    level.AddDoor(2, 0);         // 0: a box
    level.AddDoor(32, 0);        // 1: a hull
    level.AddDoor(33, 0);        // 2: a mesh
    level.AddDoor(8, 5u << 11);  // 3: door type 5
    level.AddDoor(8, 0x04);      // 4: no collision
    level.AddDoor(0, 0);         // 5: no faces
    level.AddDoor(3, 0, 1);      // 6: a hull of swapped axes
    const PhysicsLevelView view = level.View();
    struct Case {
        int32_t door;
        bool made;
        int32_t type;
        int32_t userData;
    };
    const Case cases[] = {
        {0, true, kShapeTypeBox, -1},       {1, true, kShapeTypeHull, 1}, {2, true, kShapeTypeMesh, 2},
        {3, true, kShapeTypeTypedDoor, -1}, {4, false, -1, -1},           {5, false, -1, -1},
        {6, true, kShapeTypeHull, 6},       {-1, false, -1, -1},          {7, false, -1, -1}};
    for (const Case& c : cases) {
        Shape shape = NewShape();
        EXPECT_EQ(shape->CreateFromLevelDoor(&view, c.door), c.made) << c.door;
        if (!c.made)
            continue;
        EXPECT_EQ(shape->GetType(), c.type) << c.door;
        EXPECT_EQ(shape->GetUserData(), c.userData) << c.door;
        ASSERT_EQ(shape->GetDataSize(), 8) << c.door;
        const auto* data = static_cast<const int32_t*>(shape->GetData());
        EXPECT_EQ(data[0], c.door);
        EXPECT_EQ(data[1], c.type == kShapeTypeTypedDoor ? 5 : 0);
    }
    EXPECT_FALSE(NewShape()->CreateFromLevelDoor(nullptr, 0));

    // The two points (100, 200, 300) and (110, 220, 301) cm: thin in z only, so z is widened by 0.01 m each side.
    Shape box = NewShape();
    ASSERT_TRUE(box->CreateFromLevelDoor(&view, 0));
    EXPECT_FLOAT_EQ(box->GetShapeDesc()->dimensions.x, 0.05f);
    EXPECT_FLOAT_EQ(box->GetShapeDesc()->dimensions.y, 0.1f);
    EXPECT_NEAR(box->GetShapeDesc()->dimensions.z, 0.015f, 1e-6f);
    EXPECT_NEAR(box->GetLocalPose().t.x, 1.05f, 1e-6f);
    EXPECT_NEAR(box->GetLocalPose().t.z, 3.005f, 1e-6f);

    // The 33-point mesh keeps every point, less their centroid; the swapped hull reads its vertices as z, y, x.
    Shape mesh = NewShape();
    ASSERT_TRUE(mesh->CreateFromLevelDoor(&view, 2));
    const ShapeGeometry* geometry = static_cast<PhysicsShapeImpl*>(mesh.get())->Geometry();
    ASSERT_EQ(geometry->points.size(), 33u);
    double sum = 0;
    for (const nx::Vec3& p : geometry->points)
        sum += p.x;
    EXPECT_NEAR(sum, 0.0, 1e-4);
    Shape swapped = NewShape();
    ASSERT_TRUE(swapped->CreateFromLevelDoor(&view, 6));
    // Points (300, 200, 100), (301, 220, 110), (302, 240, 120) cm: the centroid (301, 220, 110).
    EXPECT_NEAR(swapped->GetLocalPose().t.x, 3.01f, 1e-5f);
    EXPECT_NEAR(swapped->GetLocalPose().t.z, 1.10f, 1e-5f);
}

}  // namespace
