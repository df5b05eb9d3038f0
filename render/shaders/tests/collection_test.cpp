// Mesh collections on the recording device: the file versions and their round trip, the texture extension retry and
// hook, refused files, the batch's flushes, limits and vertex data, the begin constants, and the ray tests.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "core/list.h"
#include "models/v3d_model.h"
#include "platform/os/temp_dir.h"
#include "render/material.h"
#include "render/matlib_owners.h"
#include "render/shaders/v3d_collection.h"
#include "render/tests/render_test_support.h"
#include "render/v3d_camera.h"
#include "render/v3d_texture.h"
#include "tools/collection_builder.h"
#include "tools/image_builders.h"

namespace {

using collbuilder::Collection;
using collbuilder::Mesh;

std::vector<uint8_t> Tga() {
    return tools::MakeTga(2, 24, 2, 2, false, std::vector<uint8_t>(12, 0x40));
}
std::vector<uint8_t> Dds() {
    return tools::MakeDds("DXT1", 4, 4, 1, std::vector<uint8_t>(8, 0));
}

class CollectionTest : public rtest::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        VF_Init();
        Open();
    }
    void TearDown() override {
        for (V3DCOLLECTION* c : loaded_)
            V3D_CollectionFree(c);
        V3D_SetCollectionTextureHook(nullptr, nullptr);
        V3D_CollectionSystemShutdown();
        if (dir_)
            VF_CloseDir(dir_);
        DeviceTest::TearDown();
    }
    // A fresh archive holding the files.
    void Archive(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files) {
        if (dir_)
            VF_CloseDir(dir_);
        dir_ = VF_CreateDir((tmp_ / ("data" + std::to_string(archives_++) + ".yfs")).c_str());
        ASSERT_NE(dir_, nullptr);
        for (const auto& [name, bytes] : files)
            ASSERT_EQ(VF_AddBuffer(dir_, bytes.data(), uint32_t(bytes.size()), name.c_str(), 0), VF_OK) << name;
    }
    // Loads the collection bytes as "set.col" beside grass.tga (and the extra files); kept until tear-down.
    V3DCOLLECTION* Load(const std::vector<uint8_t>& bytes,
                        std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {{"grass.tga", Tga()}}) {
        files.emplace_back("set.col", bytes);
        Archive(files);
        V3DCOLLECTION* c = V3D_LoadCollection("set.col", dir_, nullptr);
        if (c)
            loaded_.push_back(c);
        return c;
    }
    static Collection TwoQuads(int version) {
        Collection c;
        c.version = version;
        c.meshes = {collbuilder::Quad(2, 0, "low"), collbuilder::Quad(4, 1, "high")};
        return c;
    }

    os::TempDir tmp_{"zx_coll"};
    int archives_ = 0;
    VFDIR* dir_ = nullptr;
    std::vector<V3DCOLLECTION*> loaded_;
};

TEST_F(CollectionTest, AVersionSevenFileWithTwoTexturesRoundTripsByteForByte) {
    Collection c = TwoQuads(7);
    c.texture2 = "bump.tga";
    c.diffuse[0] = 0.5f, c.specular[1] = 0.25f, c.shine = 12, c.shineScale = 0.75f, c.flags = 0x41;
    c.meshes[1].matrix[3] = 7;
    c.meshes[1].vertices[2].tangent[0] = 1;
    const std::vector<uint8_t> bytes = collbuilder::Build(c);
    V3DCOLLECTION* loaded = Load(bytes, {{"grass.tga", Tga()}, {"bump.tga", Tga()}});
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(loaded->texture2, nullptr);
    EXPECT_EQ(V3D_GetCollectionMeshCount(loaded), 2);
    EXPECT_STREQ(V3D_GetCollectionMeshName(loaded, 1), "high");
    EXPECT_EQ(loaded->material->flags, 0x41u);
    EXPECT_FLOAT_EQ(loaded->meshes[1].matrix[3], 7);
    // Half the box diagonal of the 4 x 4 quad.
    EXPECT_NEAR(V3D_GetCollectionMeshRadius(loaded, 1), 0.5f * std::sqrt(32.0f), 1e-3);
    ASSERT_EQ(V3D_SaveCollection((tmp_ / "again.col").c_str(), nullptr, loaded), 1);
    EXPECT_EQ(tools::ReadFileBytes(tmp_ / "again.col"), bytes);
}

TEST_F(CollectionTest, EveryVersionReadsItsOwnLayout) {
    for (int version = 1; version <= 7; ++version) {
        SCOPED_TRACE(version);
        Collection c = TwoQuads(version);
        c.meshes[0].matrix[3] = 5;
        // Stored bounds that do not fit the vertices: versions 3 and 4 recompute them, 5 on keep them.
        c.meshes[0].boundsMax[0] = 99;
        c.meshes[0].vertices[1].u2 = 0.125f;
        V3DCOLLECTION* loaded = Load(collbuilder::Build(c));
        ASSERT_NE(loaded, nullptr);
        const V3DCOLLMESH& m = loaded->meshes[0];
        EXPECT_FLOAT_EQ(m.matrix[3], version >= 2 ? 5.0f : 0.0f);
        EXPECT_FLOAT_EQ(m.boundsMax[0], version >= 5 ? 99.0f : 2.0f);
        // Before version 6: the second uv copies the first, the tangent frame is (0, 0, 1), (0, 1, 0).
        EXPECT_FLOAT_EQ(m.vertices[1].u2, version >= 6 ? 0.125f : m.vertices[1].u);
        EXPECT_FLOAT_EQ(m.vertices[1].tangent[2], 1.0f);
        EXPECT_FLOAT_EQ(m.vertices[1].binormal[1], 1.0f);
        EXPECT_EQ(V3D_GetCollectionMeshName(loaded, 0) != nullptr, version >= 7);
        EXPECT_EQ(loaded->texture2, nullptr);
    }
    EXPECT_EQ(Load(collbuilder::Build(TwoQuads(8))), nullptr);
    EXPECT_EQ(Load(collbuilder::Build(TwoQuads(0))), nullptr);
}

TEST_F(CollectionTest, AMissingImageIsFoundUnderTheOtherExtensions) {
    V3DCOLLECTION* loaded = Load(collbuilder::Build(TwoQuads(7)), {{"grass.dds", Dds()}});
    ASSERT_NE(loaded, nullptr);
    EXPECT_STREQ(loaded->texture->name, "grass.dds");
    EXPECT_EQ(loaded->texture->width, 4);
    // An upper-case extension is lower-cased first; "mip" tries "dds" then "tga".
    Collection c = TwoQuads(7);
    c.texture = "GRASS.MIP";
    loaded = Load(collbuilder::Build(c), {{"GRASS.tga", Tga()}});
    ASSERT_NE(loaded, nullptr);
    EXPECT_STREQ(loaded->texture->name, "GRASS.tga");
    // Other extensions are not retried; no image at all refuses the file.
    c.texture = "grass.png";
    EXPECT_EQ(Load(collbuilder::Build(c)), nullptr);
    EXPECT_EQ(Load(collbuilder::Build(TwoQuads(7)), {}), nullptr);
    // A missing second texture is no error.
    c = TwoQuads(7);
    c.texture2 = "absent.tga";
    loaded = Load(collbuilder::Build(c));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->texture2, nullptr);
}

TEST_F(CollectionTest, TheTextureHookReceivesEachRecordInsteadOfAPixelLoad) {
    std::vector<std::string> seen;
    V3D_SetCollectionTextureHook(
        [](V3DCOLLTEXTURE* record, void* data) {
            static_cast<std::vector<std::string>*>(data)->push_back(record->name);
        },
        &seen);
    Collection c = TwoQuads(7);
    c.texture2 = "bump.tga";
    V3DCOLLECTION* loaded = Load(collbuilder::Build(c), {{"grass.tga", Tga()}, {"bump.tga", Tga()}});
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"grass.tga", "bump.tga"}));
    EXPECT_EQ(loaded->texture->texture->width, 0);  // no pixels were read
    EXPECT_EQ(loaded->texture->width, 2);           // the header was
}

TEST_F(CollectionTest, MalformedTablesAreRefusedWithNothingLeftBehind) {
    const int texturesBefore = V3D_GetTextureCount();
    auto patched = [](std::function<void(Collection&)> change, std::function<void(std::vector<uint8_t>&)> bytes = {}) {
        Collection c;
        c.meshes = {collbuilder::Quad(2, 0, "a"), collbuilder::Quad(2, 0, "b")};
        change(c);
        std::vector<uint8_t> b = collbuilder::Build(c);
        if (bytes)
            bytes(b);
        return b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"mesh count past the bytes", patched([](Collection& c) { c.meshCountOverride = 1000000; })},
        {"negative mesh count", patched([](Collection& c) { c.meshCountOverride = INT32_MIN; })},
        {"texture name of 265 bytes", patched([](Collection& c) { c.texture = std::string(260, 'a') + ".tga"; })},
        {"empty texture name", patched([](Collection&) {}, [](std::vector<uint8_t>& b) { b[8] = 0; })},
        {"texture name without its zero",
         patched([](Collection&) {}, [](std::vector<uint8_t>& b) { b[12 + 9] = 'x'; })},
        {"mesh name of 300 bytes", patched([](Collection& c) { c.meshes[1].name = std::string(299, 'n'); })},
        {"index past the vertices", patched([](Collection& c) { c.meshes[1].indices[4] = 4; })},
        {"vertex count past the bytes", patched([](Collection& c) { c.meshes[1].vertexCountOverride = 5000; })},
        {"negative triangle count", patched([](Collection& c) { c.meshes[0].triangleCountOverride = -1; })},
        {"cut in the last mesh", patched([](Collection&) {}, [](std::vector<uint8_t>& b) { b.resize(b.size() - 7); })},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Load(c.bytes), nullptr) << c.what;
    EXPECT_EQ(V3D_GetTextureCount(), texturesBefore);
    // The same file unharmed loads.
    EXPECT_NE(Load(patched([](Collection&) {})), nullptr);
}

// ---- The batch ----

class CollectionBatchTest : public CollectionTest {
protected:
    void SetUp() override {
        CollectionTest::SetUp();
        V3D_CollectionSystemInit();
        camera_.view = camera_.proj = camera_.projCopy = V3D_IdentityMatrix;
        V3D_CollectionBatchSetup(&camera_);
    }
    // A loaded collection holding the meshes.
    V3DCOLLECTION* With(std::vector<Mesh> meshes, const std::string& texture2 = "") {
        Collection c;
        c.meshes = std::move(meshes);
        c.texture2 = texture2;
        return Load(collbuilder::Build(c), {{"grass.tga", Tga()}, {"bump.tga", Tga()}});
    }
    static std::vector<std::string> Draws() { return rtest::Log({"DrawIndexedPrimitive"}); }
    // The 64-byte vertices of the last indexed draw.
    static std::vector<V3DCOLLVERTEX> LastDrawVertices() {
        std::vector<V3DCOLLVERTEX> out;
        const auto& log = gfx::record::GetLog();
        for (size_t i = log.size(); i-- > 0;)
            if (log[i].text.rfind("DrawIndexedPrimitive", 0) == 0) {
                out.resize(log[i].data.size() / sizeof(V3DCOLLVERTEX));
                std::memcpy(out.data(), log[i].data.data(), out.size() * sizeof(V3DCOLLVERTEX));
                break;
            }
        return out;
    }
    // Register r of the last upload of that kind that covers it (uploads cover the widened dirty range).
    static std::vector<float> Reg(const char* method, unsigned r) {
        const auto& log = gfx::record::GetLog();
        for (size_t i = log.size(); i-- > 0;) {
            unsigned first = 0, count = 0;
            if (sscanf(log[i].text.c_str(), (std::string(method) + " %u %u").c_str(), &first, &count) == 2 &&
                r >= first && r < first + count) {
                std::vector<float> v(4);
                std::memcpy(v.data(), log[i].data.data() + 16 * (r - first), 16);
                return v;
            }
        }
        return {};
    }
    static constexpr float kIdentity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    V3DCAMERA camera_{};
};

TEST_F(CollectionBatchTest, LimitsAreTestedBeforeAMeshIsAdded) {
    V3DCOLLECTION* c = With({collbuilder::Triangles(5000), collbuilder::Triangles(333), collbuilder::Triangles(334)});
    ASSERT_NE(c, nullptr);
    V3D_CollectionBatchBegin(c, 1);
    gfx::record::ClearLog();
    V3D_CollectionBatchAdd(kIdentity, c, 0, 1.0f);  // 15,000 vertices
    V3D_CollectionBatchAdd(kIdentity, c, 1, 1.0f);  // + 999 = 15,999: still fits
    EXPECT_TRUE(Draws().empty());
    V3D_CollectionBatchAdd(kIdentity, c, 0, 1.0f);  // 15,999 + 15,000 reaches the limit: the batch is drawn first
    ASSERT_EQ(Draws().size(), 1u);
    int vertices = 0, triangles = 0, meshes = 0;
    V3D_GetCollectionBatchCounts(&vertices, &triangles, &meshes);
    EXPECT_EQ(vertices, 15000);
    EXPECT_EQ(meshes, 1);
    // 15,000 + 1,002 reaches 16,000: flushed before it goes in.
    V3D_CollectionBatchAdd(kIdentity, c, 2, 1.0f);
    EXPECT_EQ(Draws().size(), 2u);
    V3D_GetCollectionBatchCounts(&vertices, &triangles, &meshes);
    EXPECT_EQ(vertices, 1002);
    EXPECT_EQ(triangles, 334);
    // The draws name the vertex and triangle counts of their batches.
    EXPECT_NE(Draws()[0].find(" 15999 0 5333"), std::string::npos) << Draws()[0];
    V3D_CollectionBatchEnd();
    EXPECT_EQ(Draws().size(), 3u);
}

TEST_F(CollectionBatchTest, MeshesBeyondTheBatchAreSkippedAndTheLastIndexStandsForLarger) {
    Mesh huge = collbuilder::Triangles(5334);  // 16,002 vertices: can never fit
    Mesh fan;                                  // 3 vertices, 24,000 triangles: neither
    fan.vertices.resize(3);
    fan.indices.assign(72000, 0);
    V3DCOLLECTION* c = With({huge, fan, collbuilder::Quad(1)});
    ASSERT_NE(c, nullptr);
    V3D_CollectionBatchBegin(c, 1);
    V3D_CollectionBatchAdd(kIdentity, c, 0, 1.0f);
    V3D_CollectionBatchAdd(kIdentity, c, 1, 1.0f);
    V3D_CollectionBatchAdd(kIdentity, c, -1, 1.0f);
    int vertices = -1;
    V3D_GetCollectionBatchCounts(&vertices, nullptr, nullptr);
    EXPECT_EQ(vertices, 0);
    V3D_CollectionBatchAdd(kIdentity, c, 99, 1.0f);  // past the end: the last mesh (the quad)
    V3D_GetCollectionBatchCounts(&vertices, nullptr, nullptr);
    EXPECT_EQ(vertices, 4);
}

TEST_F(CollectionBatchTest, VerticesAreTransformedAndCarryTheShadeOrTheirSecondSet) {
    Mesh quad = collbuilder::Quad(1);
    quad.vertices[1].u2 = 0.75f;
    quad.vertices[1].tangent[0] = 1, quad.vertices[1].tangent[2] = 0;
    // Turned a quarter about z (x -> y) and moved by (10, 20, 30).
    const float turn[12] = {0, -1, 0, 10, 1, 0, 0, 20, 0, 0, 1, 30};
    for (const bool two : {false, true}) {
        SCOPED_TRACE(two);
        V3DCOLLECTION* c = With({quad}, two ? "bump.tga" : "");
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(c->texture2 != nullptr, two);
        V3D_CollectionBatchBegin(c, 1);
        V3D_CollectionBatchAdd(turn, c, 0, 0.25f);
        V3D_CollectionBatchFlush();
        const auto v = LastDrawVertices();  // one a drawn index: 0, 1, 2, 0, 2, 3
        ASSERT_EQ(v.size(), 6u);
        // Vertex 1 at (1, 0, 0) goes to (10, 21, 30); its normal (0, 0, 1) stays.
        EXPECT_FLOAT_EQ(v[1].position[0], 10);
        EXPECT_FLOAT_EQ(v[1].position[1], 21);
        EXPECT_FLOAT_EQ(v[1].position[2], 30);
        EXPECT_FLOAT_EQ(v[1].normal[2], 1);
        EXPECT_FLOAT_EQ(v[1].u, 1);
        if (two) {
            EXPECT_FLOAT_EQ(v[1].u2, 0.75f);
            EXPECT_FLOAT_EQ(v[1].tangent[1], 1);  // (1, 0, 0) turned
        } else {
            EXPECT_FLOAT_EQ(v[1].u2, 0.25f);  // the shade
        }
    }
}

TEST_F(CollectionBatchTest, ADeviceResetWhileTheBatchFillsStartsItOnTheRenewedBuffers) {
    V3DCOLLECTION* c = With({collbuilder::Quad(1), collbuilder::Quad(2)});
    ASSERT_NE(c, nullptr);
    V3D_CollectionBatchBegin(c, 1);
    V3D_CollectionBatchAdd(kIdentity, c, 0, 1.0f);  // the batch's buffers are locked now
    // The device is lost and reset: its dynamic buffers are released and made again, empty.
    ASSERT_NO_FATAL_FAILURE(rtest::LoseAndResetDevice());
    gfx::record::ClearLog();
    // What was added before the reset went with the old buffers; the next mesh starts a batch in the new ones.
    V3D_CollectionBatchAdd(kIdentity, c, 1, 1.0f);
    int vertices = 0, triangles = 0;
    V3D_GetCollectionBatchCounts(&vertices, &triangles, nullptr);
    EXPECT_EQ(vertices, 4);
    EXPECT_EQ(triangles, 2);
    V3D_CollectionBatchFlush();
    ASSERT_EQ(Draws().size(), 1u);
    const auto v = LastDrawVertices();
    ASSERT_EQ(v.size(), 6u);  // the two triangles' corners, as drawn
    for (const V3DCOLLVERTEX& corner : v)
        EXPECT_TRUE(corner.position[0] == 0 || corner.position[0] == 2) << corner.position[0];
    EXPECT_FLOAT_EQ(v[2].position[0] + v[2].position[1], 4.0f);  // (2, 2): the second quad's far corner
}

TEST_F(CollectionBatchTest, BeginSetsStatesProgramsAndTheMaterialConstants) {
    V3DCOLLECTION* c = With({collbuilder::Quad(1)}, "bump.tga");
    ASSERT_NE(c, nullptr);
    c->material->diffuse[0] = 0.5f, c->material->diffuse[3] = 0.8f;
    c->material->specular[1] = 0.4f;
    c->material->shine = 10, c->material->shineScale = 0;
    V3D_SetCollectionColor(255, 51, 102);
    const float light[3] = {0.25f, 0.5f, 0.75f};
    V3D_SetCollectionLightColor(light);
    gfx::record::ClearLog();
    V3D_CollectionBatchBegin(c, 0);
    V3D_CollectionBatchAdd(kIdentity, c, 0, 1.0f);
    V3D_CollectionBatchEnd();
    EXPECT_EQ(V3D_GetRenderState(gfx::RS_ZWRITEENABLE), 0u);
    EXPECT_EQ(V3D_GetRenderState(gfx::RS_ZFUNC), gfx::CMP_ALWAYS);
    EXPECT_EQ(Reg("SetVertexShaderConstantF", 9), (std::vector<float>{1, 0, 0, 0}));
    EXPECT_EQ(Reg("SetVertexShaderConstantF", 12), (std::vector<float>{0, 0, 0, 1}));
    const auto c14 = Reg("SetVertexShaderConstantF", 14);
    ASSERT_EQ(c14.size(), 4u);
    EXPECT_FLOAT_EQ(c14[0], 0.5f);
    EXPECT_FLOAT_EQ(c14[1], 0.2f);  // diffuse 1 x 51 / 255
    EXPECT_FLOAT_EQ(c14[3], 0.8f);
    EXPECT_FLOAT_EQ(Reg("SetVertexShaderConstantF", 15)[1], 0.4f * 0.2f);
    EXPECT_EQ(Reg("SetVertexShaderConstantF", 16), (std::vector<float>{0, 0, 0, 0}));  // no shine without a scale
    EXPECT_EQ(Reg("SetPixelShaderConstantF", 0), (std::vector<float>{0.25f, 0.5f, 0.75f, 1}));
    EXPECT_EQ(rtest::Count("SetVertexShader vs:vs_coll_two#"), 1);
    EXPECT_EQ(rtest::Count("SetPixelShader ps:ps_coll_two#"), 1);
    EXPECT_EQ(rtest::Count("SetTexture 1 "), 1);
    V3D_SetCollectionColor(255, 255, 255);
}

// ---- Ray tests ----

TEST_F(CollectionTest, RaysReportTheLastHitWhenAPointIsAskedAndTheFirstOtherwise) {
    Collection c;
    Mesh two = collbuilder::Quad(2, 0);
    const Mesh upper = collbuilder::Quad(2, 1);
    for (const auto& v : upper.vertices)
        two.vertices.push_back(v);
    for (uint16_t i : upper.indices)
        two.indices.push_back(uint16_t(i + 4));
    c.meshes = {two};
    V3DCOLLECTION* loaded = Load(collbuilder::Build(c));
    ASSERT_NE(loaded, nullptr);
    const float start[3] = {0.5f, 0.25f, 5}, end[3] = {0.5f, 0.25f, -5};
    float x = 0, y = 0, z = 0, distance = 0, normal[3] = {};
    // The quad at z = 0 comes first in index order (t = 5), the one at z = 1 later (t = 4).
    ASSERT_EQ(V3D_CollectionRayTest(0, loaded, nullptr, start, end, 100, &x, &y, &z, &distance, normal), 1);
    EXPECT_FLOAT_EQ(z, 1);
    EXPECT_FLOAT_EQ(distance, 4);
    ASSERT_EQ(V3D_CollectionRayTest(0, loaded, nullptr, start, end, 100, nullptr, nullptr, nullptr, &distance, nullptr),
              1);
    EXPECT_FLOAT_EQ(distance, 5);
    // The limit is the distance + 0.1: 3.95 reaches t = 4, 3.85 does not.
    EXPECT_EQ(V3D_CollectionRayTest(0, loaded, nullptr, start, end, 3.95f, &x, &y, &z, &distance, nullptr), 1);
    EXPECT_EQ(V3D_CollectionRayTest(0, loaded, nullptr, start, end, 3.85f, &x, &y, &z, &distance, nullptr), 0);
    // Placed 10 up and turned over (z -> -z): the z = 1 quad sits at 9, the other at 10; the normal turns with it.
    const float placed[16] = {1, 0, 0, 0, 0, -1, 0, 0.5f, 0, 0, -1, 10, 0, 0, 0, 1};
    const float high[3] = {0.5f, 0.25f, 20}, low[3] = {0.5f, 0.25f, -20};
    ASSERT_EQ(V3D_CollectionRayTest(0, loaded, placed, high, low, 100, &x, &y, &z, &distance, normal), 1);
    EXPECT_FLOAT_EQ(z, 9);
    EXPECT_NEAR(std::fabs(normal[2]), 1.0f, 1e-5);
    // Bad calls answer 0.
    EXPECT_EQ(V3D_CollectionRayTest(1, loaded, nullptr, start, end, 100, &x, &y, &z, &distance, normal), 0);
    EXPECT_EQ(V3D_CollectionRayTest(0, nullptr, nullptr, start, end, 100, &x, &y, &z, &distance, normal), 0);
    EXPECT_EQ(V3D_CollectionRayTest(0, loaded, nullptr, nullptr, end, 100, &x, &y, &z, &distance, normal), 0);
}

TEST(CollectionRayTriangleTest, BothSidesHitInsideAndMissOutsideOrEdgeOn) {
    const float a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0, 1, 0};
    struct Case {
        float origin[3], direction[3];
        int hit;
        float t;
    } cases[] = {
        {{0.25f, 0.25f, 1}, {0, 0, -1}, 1, 1},    // from the front
        {{0.25f, 0.25f, -2}, {0, 0, 1}, 1, 2},    // from the back
        {{0.25f, 0.25f, -2}, {0, 0, -1}, 1, -2},  // behind the origin: t negative, the caller decides
        {{0.75f, 0.75f, 1}, {0, 0, -1}, 0, 0},    // outside u + v <= 1
        {{-0.1f, 0.25f, 1}, {0, 0, -1}, 0, 0},    // outside u >= 0
        {{0.25f, 0.25f, 0}, {1, 0, 0}, 0, 0},     // edge-on
    };
    for (const Case& k : cases) {
        float t = 0, u = 0, v = 0;
        EXPECT_EQ(V3D_CollectionRayTriangle(a, b, c, k.origin, k.direction, &t, &u, &v), k.hit) << k.origin[0];
        if (k.hit) {
            EXPECT_FLOAT_EQ(t, k.t);
        }
    }
}

}  // namespace

namespace {

TEST_F(CollectionTest, ModelNodesBecomeMeshesInTheirOwnSpaceWithTheirTextureRectangles) {
    V3DTEXTURE* atlas = V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8));
    ASSERT_NE(atlas, nullptr);
    V3DMATERIAL* source = V3D_NewMaterial(atlas);
    source->shine = 7, source->shineScale = 0.5f, source->flags = V3D_MAT_TWOSIDED;
    source->diffuse[0] = 0.25f;
    // Two nodes of one quad part each; the second is placed 10 along x, which its mesh takes back out.
    V3DNODE* nodes[2];
    for (int n = 0; n < 2; ++n) {
        nodes[n] = V3D_CreateNode(1, n ? "moved" : "plain", 4, 2);
        V3D_SetNodeMesh(nodes[n], 2, source, 4);
        const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int i = 0; i < 4; ++i)
            nodes[n]->vertices[i] = V3DVERTEX{{corners[i][0] + 10.0f * float(n), corners[i][1], 0},
                                              {0, 0, 1},
                                              corners[i][0] * 2 - 0.5f,
                                              corners[i][1]};
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        std::memcpy(nodes[n]->indices, indices, sizeof indices);
    }
    nodes[1]->worldMatrix.m[3] = 10;
    V3D_MatInverse(&nodes[1]->worldMatrix, &nodes[1]->inverseWorldMatrix);
    nodes[1]->baseMatrix.m[7] = 3;
    V3DLIST* list = V3D_ListCreate();
    V3D_ListAddTail(list, "plain", 0, nodes[0]);
    V3D_ListAddTail(list, "", 0, nodes[1]);
    V3DLIST* textures = V3D_ListCreate();
    const V3DCOLLRECT rect = {atlas, 0.5f, 0.25f, 0.5f, 0.5f};
    V3DCOLLECTION* c = V3D_BuildCollection(2, list, textures, &rect, 1, nullptr, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->meshCount, 2);
    EXPECT_STREQ(c->meshes[0].name, "plain");
    ASSERT_NE(c->meshes[1].name, nullptr);  // unnamed entries get a placeholder
    EXPECT_FLOAT_EQ(c->meshes[1].matrix[7], 3);
    // The moved node's corner (11, 0, 0) comes back to (1, 0, 0); u = 1.5 clamps to 1 -> 0.5 + 0.5.
    EXPECT_FLOAT_EQ(c->meshes[1].vertices[1].position[0], 1);
    EXPECT_FLOAT_EQ(c->meshes[1].vertices[1].u, 1.0f);
    // u = -0.5 clamps to 0 -> 0.5; v = 1 -> 0.25 + 0.5.
    EXPECT_FLOAT_EQ(c->meshes[0].vertices[3].u, 0.5f);
    EXPECT_FLOAT_EQ(c->meshes[0].vertices[3].v, 0.75f);
    // Without tangent frames the second set copies the first and the frame is the default.
    EXPECT_FLOAT_EQ(c->meshes[0].vertices[3].u2, 0.5f);
    EXPECT_FLOAT_EQ(c->meshes[0].vertices[3].tangent[2], 1);
    EXPECT_FLOAT_EQ(c->meshes[1].boundsMax[0], 1);
    // The material is new, for the texture, with the part's shine, scale and flags but default colours.
    ASSERT_NE(c->material, nullptr);
    EXPECT_NE(c->material, source);
    EXPECT_EQ(c->material->texture, atlas);
    EXPECT_FLOAT_EQ(c->material->shine, 7);
    EXPECT_EQ(c->material->flags, uint32_t(V3D_MAT_TWOSIDED));
    EXPECT_FLOAT_EQ(c->material->diffuse[0], 1);
    EXPECT_EQ(textures->count, 1);
    // Replacing the texture record keeps the texture alive (the record held no reference of its own).
    V3D_SetCollectionTexture(c, "atlas.dds", atlas);
    V3D_SetCollectionTexture2(c, nullptr, atlas);
    ASSERT_NE(c->texture2, nullptr);
    EXPECT_STREQ(c->texture->name, "atlas.dds");
    EXPECT_EQ(c->texture2->texture, atlas);
    c->texture->texture = c->texture2->texture = nullptr;  // borrowed, not released by the free
    V3D_CollectionFree(c);
    V3D_ListDestroy(textures);
    V3D_ListDestroy(list);
    for (V3DNODE* n : nodes)
        V3D_FreeNode(n);
    V3D_FreeMaterial(source);
    V3D_ReleaseTexture(atlas);
}

}  // namespace

namespace {

int g_clutterInits;

TEST_F(CollectionBatchTest, TheDepthPassUsesItsProgramsAndTheViewsDepthRow) {
    V3DCOLLECTION* c = With({collbuilder::Quad(1)});
    ASSERT_NE(c, nullptr);
    camera_.view.m[8] = 0.5f, camera_.view.m[11] = 4;
    V3D_SetCollectionDepthPass(1, 0.01f);
    gfx::record::ClearLog();
    V3D_CollectionBatchSetup(&camera_);
    V3D_CollectionBatchBegin(c, 1);
    V3D_CollectionBatchAdd(kIdentity, c, 0, 1.0f);
    V3D_CollectionBatchEnd();
    V3D_SetCollectionDepthPass(0, 0);
    EXPECT_EQ(rtest::Count("SetVertexShader vs:vs_coll_depth#"), 1);
    EXPECT_EQ(rtest::Count("SetPixelShader ps:ps_depth#"), 1);
    EXPECT_EQ(V3D_GetCullMode(), gfx::CULL_CW);
    // c18: the view's third row over the far distance.
    EXPECT_EQ(Reg("SetVertexShaderConstantF", 18), (std::vector<float>{0.005f, 0, 0.01f, 0.04f}));
}

TEST_F(CollectionTest, TheStartUpMakesTheBatchBuffersAndTheClutterTilesAndTheOwnerLoadsThroughTheSearchPath) {
    g_clutterInits = 0;
    V3D_SetClutterTilesInit([] { ++g_clutterInits; });
    gfx::record::ClearLog();
    V3D_CollectionSystemInit();
    V3D_SetClutterTilesInit(nullptr);
    EXPECT_EQ(g_clutterInits, 1);
    EXPECT_EQ(rtest::Count("CreateVertexBuffer 1024000 "), 1) << testing::PrintToString(rtest::Log({"Create"}));
    EXPECT_EQ(rtest::Count("CreateIndexBuffer 144000 "), 1);
    // The material libraries' owner: a library's COLLECTION file is found on the search path, and the OWNER
    // name in force is stamped on its textures.
    tmp_.Write("set.col", [] {
        const std::vector<uint8_t> b = collbuilder::Build(Collection{7,
                                                                     "grass.tga",
                                                                     "",
                                                                     {1, 1, 1, 1},
                                                                     {1, 1, 1, 1},
                                                                     {0, 0, 0, 0},
                                                                     {0, 0, 0, 1},
                                                                     0,
                                                                     0,
                                                                     0,
                                                                     {collbuilder::Quad(1)},
                                                                     {}});
        return std::string(b.begin(), b.end());
    }());
    const std::vector<uint8_t> tga = Tga();
    tmp_.Write("grass.tga", std::string(tga.begin(), tga.end()));
    VF_PushPath((tmp_.path() + "/").c_str(), nullptr);
    V3D_RegisterCollectionOwner();
    const V3DCOLLECTIONOWNER& owner = V3D_CollectionOwner();
    ASSERT_NE(owner.load, nullptr);
    void* loaded = owner.load("set.col", nullptr);
    ASSERT_NE(loaded, nullptr);
    owner.setOwner(loaded, "clutter");
    EXPECT_STREQ(static_cast<V3DCOLLECTION*>(loaded)->texture->texture->owner, "clutter");
    owner.free(loaded);
    V3D_SetCollectionOwner(nullptr);
    VF_ClearPaths();
}

}  // namespace
