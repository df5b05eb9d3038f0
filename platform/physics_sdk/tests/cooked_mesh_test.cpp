// Cooked meshes in this client's own layout: what the cooking library writes, what the SDKs of both backends read
// back, and the bytes they refuse.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/physics_sdk/physics_sdk.h"
#include "platform/physics_sdk/tests/byte_stream.h"
#include "platform/physics_sdk/tests/malloc_allocator.h"

using namespace nx;

namespace {

// A tetrahedron: four corners, four faces.
const Vec3 kCorners[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
// Each row is wound so that its normal points out of the solid: 0, 2, 1 gives (0, 0, -1), and 1,
// 2, 3 gives (1, 1, 1). Every index is below 4, the number of corners.
const uint32_t kFaces[12] = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};

// The description only points at the caller's array, which must live until the cook call returns.
// A count below the array's size is allowed, as in the two-point refusal.
ConvexMeshDesc Hull(const Vec3* points, uint32_t count) {
    ConvexMeshDesc desc;
    desc.numVertices = count;
    desc.points = points;
    return desc;
}

// Points at the constant arrays above, so a test can swap in other indices on its own copy without
// touching them.
TriangleMeshDesc Mesh() {
    TriangleMeshDesc desc;
    desc.numVertices = 4;
    desc.numTriangles = 4;
    desc.points = kCorners;
    desc.triangles = kFaces;
    return desc;
}

// Each test runs once per backend name, so both backends are held to the same bytes and the same
// refusals.
class CookedMeshes : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        // The backend is chosen first, so that the SDK and the cooking library made below come
        // from it.
        ASSERT_TRUE(SelectBackend(GetParam()));
        sdk_ = CreatePhysicsSDK(kSdkVersion, &allocator_, nullptr, SdkDesc{});
        ASSERT_NE(sdk_, nullptr);
        cooking_ = GetCookingLib(kSdkVersion);
        ASSERT_NE(cooking_, nullptr);
    }
    void TearDown() override {
        ReleasePhysicsSDK(sdk_);
        // The choice of backend outlives the fixture, so bullet is put back for whatever test runs
        // next in this process.
        SelectBackend("bullet");
    }
    // Owned by the fixture and so destroyed after TearDown has released the SDK that was given it.
    MallocAllocator allocator_;
    PhysicsSDK* sdk_ = nullptr;
    CookingInterface* cooking_ = nullptr;
};

TEST_P(CookedMeshes, WrittenInTheOwnLayoutAndReadBack) {
    ByteStream hull;
    ASSERT_TRUE(cooking_->cookConvexMesh(Hull(kCorners, 4), hull));
    // Tag, version 1, 4 points, no triangles, then 4 x 12 bytes of points.
    ASSERT_EQ(hull.bytes.size(), 16u + 48u);
    EXPECT_EQ(std::string(hull.bytes.begin(), hull.bytes.begin() + 4), "ZXCV");
    // Header fields are four bytes wide, lowest byte first, so checking the first byte of each is
    // enough for these small values.
    EXPECT_EQ(hull.bytes[4], 1);
    EXPECT_EQ(hull.bytes[8], 4);
    EXPECT_EQ(hull.bytes[12], 0);
    ConvexMesh* convex = sdk_->createConvexMesh(static_cast<const Stream&>(hull));
    ASSERT_NE(convex, nullptr);
    EXPECT_EQ(convex->getNbVertices(), 4u);
    // The reader took all 64 bytes and left nothing behind.
    EXPECT_EQ(hull.bytesLeft(), 0u);

    ByteStream mesh;
    ASSERT_TRUE(cooking_->cookTriangleMesh(Mesh(), mesh));
    // Header, 4 points of 12 bytes, then 12 indices of 4 bytes: 112 bytes.
    ASSERT_EQ(mesh.bytes.size(), 16u + 48u + 48u);
    EXPECT_EQ(std::string(mesh.bytes.begin(), mesh.bytes.begin() + 4), "ZXTM");
    TriangleMesh* triangles = sdk_->createTriangleMesh(static_cast<const Stream&>(mesh));
    ASSERT_NE(triangles, nullptr);
    EXPECT_EQ(triangles->getNbVertices(), 4u);
    EXPECT_EQ(triangles->getNbTriangles(), 4u);
}

// Points on one line make no hull; a mesh needs its indices inside its points.
TEST_P(CookedMeshes, CookingRefusesWhatMakesNoMesh) {
    const Vec3 line[5] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {0.5f, 0.5f, 0.5f}, {3, 3, 3}};
    const Vec3 twice[3] = {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}};
    ByteStream out;
    EXPECT_FALSE(cooking_->cookConvexMesh(Hull(line, 5), out));
    EXPECT_FALSE(cooking_->cookConvexMesh(Hull(twice, 3), out));
    EXPECT_FALSE(cooking_->cookConvexMesh(Hull(kCorners, 2), out));
    TriangleMeshDesc bad = Mesh();
    // The valid indices are 0 to 3, so 4 is the first one outside.
    const uint32_t past[3] = {0, 1, 4};
    bad.triangles = past;
    bad.numTriangles = 1;
    EXPECT_FALSE(cooking_->cookTriangleMesh(bad, out));
    // All four refusals shared this stream, so its being empty shows that none wrote even a header
    // before failing.
    EXPECT_TRUE(out.bytes.empty());
}

// Other makers' bytes, other versions and counts past the bytes or the limits are refused.
TEST_P(CookedMeshes, ReadingRefusesForeignAndCutBytes) {
    ByteStream good;
    ASSERT_TRUE(cooking_->cookTriangleMesh(Mesh(), good));
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> spoil;
    };
    // The untouched case is the control. A fifth point would need 16 + 60 + 48 = 124 bytes where
    // 112 exist. Setting the third byte of a count adds its value times 65536: 0x20 makes 2097156
    // points, 0x40 makes 4194308 triangles. Byte 64 is the low byte of the first index.
    const Case cases[] = {
        {"whole", [](std::vector<uint8_t>&) {}},
        {"foreign tag", [](std::vector<uint8_t>& b) { b[0] = 'N'; }},
        {"convex tag", [](std::vector<uint8_t>& b) { b[2] = 'C', b[3] = 'V'; }},
        {"version 2", [](std::vector<uint8_t>& b) { b[4] = 2; }},
        {"one byte short", [](std::vector<uint8_t>& b) { b.pop_back(); }},
        {"header only", [](std::vector<uint8_t>& b) { b.resize(16); }},
        {"cut header", [](std::vector<uint8_t>& b) { b.resize(15); }},
        {"points past the bytes", [](std::vector<uint8_t>& b) { b[8] = 5; }},
        {"points past the limit", [](std::vector<uint8_t>& b) { b[10] = 0x20; }},
        {"triangles past the limit", [](std::vector<uint8_t>& b) { b[14] = 0x40; }},
        {"index past the points", [](std::vector<uint8_t>& b) { b[16 + 48] = 4; }},
    };
    for (const Case& c : cases) {
        ByteStream in;
        // A fresh copy for each case keeps one spoiling from hiding behind another.
        in.bytes = good.bytes;
        c.spoil(in.bytes);
        TriangleMesh* mesh = sdk_->createTriangleMesh(static_cast<const Stream&>(in));
        EXPECT_EQ(mesh != nullptr, std::string(c.name) == "whole") << c.name;
    }
    ByteStream empty;
    EXPECT_EQ(sdk_->createConvexMesh(static_cast<const Stream&>(empty)), nullptr);
}

// A point that is not finite, which the cookers never store, is refused by the reader too: a hull computed over a NaN
// point never ends.
TEST_P(CookedMeshes, ReadingRefusesPointsThatAreNotFinite) {
    ByteStream hull, mesh;
    ASSERT_TRUE(cooking_->cookConvexMesh(Hull(kCorners, 4), hull));
    ASSERT_TRUE(cooking_->cookTriangleMesh(Mesh(), mesh));
    struct Case {
        const char* name;
        float value;
        size_t offset;  // of the float within the bytes: the header is 16 bytes, a point 12
    };
    // Points follow the header in both layouts, so one offset serves hull and mesh alike. The
    // last, 60, is the final float before byte 64.
    const Case cases[] = {
        {"NaN x of the second point", std::numeric_limits<float>::quiet_NaN(), 16 + 12},
        {"infinite y of the first point", std::numeric_limits<float>::infinity(), 16 + 4},
        {"minus infinite z of the last point", -std::numeric_limits<float>::infinity(), 16 + 36 + 8},
    };
    for (const Case& c : cases) {
        ByteStream badHull, badMesh;
        badHull.bytes = hull.bytes;
        badMesh.bytes = mesh.bytes;
        std::memcpy(&badHull.bytes[c.offset], &c.value, 4);
        std::memcpy(&badMesh.bytes[c.offset], &c.value, 4);
        EXPECT_EQ(sdk_->createConvexMesh(static_cast<const Stream&>(badHull)), nullptr) << c.name;
        EXPECT_EQ(sdk_->createTriangleMesh(static_cast<const Stream&>(badMesh)), nullptr) << c.name;
    }
}

// The names reach SelectBackend through GetParam; four tests over two backends make eight runs.
INSTANTIATE_TEST_SUITE_P(Backends, CookedMeshes, testing::Values("bullet", "record"));

}  // namespace
