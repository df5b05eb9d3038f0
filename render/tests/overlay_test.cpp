// Overlay objects: V3O loading with its checks, sphere culling, back faces, per-draw vertex stamps, screen vertices
// in the batch, ALPHATEST colour, sphere mapping and clipping through the view's clipper.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os/byte_order.h"
#include "render/material.h"
#include "render/overlay.h"
#include "render/tests/matlib_fixture.h"
#include "render/v3d_2d.h"
#include "render/v3d_buffers.h"
#include "render/v3d_camera.h"
#include "tools/matpack_builder.h"

using namespace mltest;

namespace {

// Two triangles facing the camera at z = 10, sharing corners 1 and 2.
tools::V3o TwoTriangles(int material0 = 0, int material1 = 0) {
    tools::V3o o;
    // The space and the carriage return in the first name are deliberate: the load test expects
    // this line to find my_mat in the library, so the loader has to normalise both.
    o.materialLines = {"my mat\r", "env", "cut"};
    o.vertices = {-1, -1, 10, 1, -1, 10, 0, 1, 10, 2, 1, 10};
    o.sphere[2] = 10;
    o.sphere[3] = 2;
    tools::V3oTriangle t;
    // Normal (0, 0, -1) with distance -10 is the plane z = 10. The eye at the origin gives 0 -
    // (-10) = 10, which is positive, so the triangle faces the camera.
    t.faceNormal[2] = -1;
    t.planeDistance = -10;
    t.uv[0][0] = 0.25f;
    t.color[0][0] = 10.4f;
    // The fractions lie on either side of a half so that rounding shows: 10.4 becomes 0x0A and
    // 20.6 becomes 0x15, where truncation would give 0x14.
    t.color[0][1] = 20.6f;
    t.material = material0;
    o.triangles.push_back(t);
    // The same t is pushed again, so the second triangle inherits the plane, uv and colours and
    // differs in corners and material only.
    t.corners[0] = 1;
    t.corners[1] = 3;
    t.corners[2] = 2;
    t.material = material1;
    o.triangles.push_back(t);
    return o;
}

int g_clipCalls = 0;
// Passes the first three corners through: enough to see what the overlay hands over and takes back.
int PassClip(const V3DCLIPVERTEX* in, V3DCLIPVERTEX* out, int) {
    ++g_clipCalls;
    std::memcpy(out, in, sizeof(V3DCLIPVERTEX) * 3);
    return 3;
}

// Fixture with a library of three materials in the order of the names in TwoTriangles, so material
// indices 0, 1 and 2 pick the alpha, environment-mapped and alpha-tested one. A test that stores
// its overlay in object_ leaves the freeing to TearDown.
class OverlayTest : public MatLibTest {
protected:
    void SetUp() override {
        MatLibTest::SetUp();
        lib_ =
            Parse("MATERIAL my_mat {\n  ALPHA (0.5)\n}\nMATERIAL env {\n  ENVMAP\n}\nMATERIAL cut {\n  ALPHATEST\n}\n");
        ASSERT_NE(lib_, nullptr) << error_;
        // The statistics are global and add up over draws, so expected counts hold only from a
        // zeroed start.
        V3D_OverlayStats = {};
        g_clipCalls = 0;
    }
    void TearDown() override {
        // Tests that never fill object_ arrive here with null. The hooks and the default colour
        // are global too and would carry over into the next test if not put back.
        V3D_OverlayFree(object_);
        V3D_SetRenderClipHooks(nullptr);
        V3D_OverlaySetColor(255, 255, 255);
        MatLibTest::TearDown();
    }
    // Returns the overlay without storing it. A test that loads again must free the old object_
    // first, or the pointer to it is lost.
    V3DOVERLAY* Load(const tools::V3o& o, const char* name = "o.v3o") {
        PutBytes(name, tools::MakeV3o(o));
        return V3D_OverlayLoad(nullptr, name, lib_);
    }
    // The vertices of the draw the batch makes when flushed.
    std::vector<V3DTLVERTEX> Drawn() {
        // Clearing the log first ensures that the draw found below comes from this flush. With no
        // draw the result is empty and the callers' size assertion stops the test before any
        // indexing.
        gfx::record::ClearLog();
        V3D_FlushBatch();
        const int at = rtest::Find("DrawIndexedPrimitive");
        if (at < 0)
            return {};
        const auto& data = gfx::record::GetLog()[size_t(at)].data;
        std::vector<V3DTLVERTEX> v(data.size() / sizeof(V3DTLVERTEX));
        std::memcpy(v.data(), data.data(), v.size() * sizeof(V3DTLVERTEX));
        return v;
    }

    V3DMATLIB* lib_ = nullptr;
    V3DOVERLAY* object_ = nullptr;
    V3DCAMERA camera_ = ForwardCamera();
};

TEST_F(OverlayTest, LoadResolvesMaterialNamesWithUnderscores) {
    tools::V3o o = TwoTriangles(0, 1);
    // With skipRecords at 2, the counts and values checked below must still be those of
    // TwoTriangles.
    o.skipRecords = 2;
    object_ = Load(o);
    ASSERT_NE(object_, nullptr);
    EXPECT_EQ(object_->vertexCount, 4);
    EXPECT_EQ(object_->triangleCount, 2);
    EXPECT_FLOAT_EQ(object_->header[9], 2.0f);
    EXPECT_EQ(object_->triangles[0].material, V3D_MatLib_FindMaterial(lib_, "my_mat"));
    EXPECT_EQ(object_->triangles[1].material, V3D_MatLib_FindMaterial(lib_, "env"));
    // File indices become pointers into the object's own vertex table, so that table must stay in
    // place as long as the triangles are used.
    EXPECT_EQ(object_->triangles[1].corners[1], &object_->vertices[3]);
    EXPECT_FLOAT_EQ(object_->vertices[3].position[0], 2.0f);
    EXPECT_FLOAT_EQ(object_->triangles[0].color[0][1], 20.6f);
    EXPECT_EQ(V3D_OverlayLoad(nullptr, "o.v3o", nullptr), nullptr);
    EXPECT_EQ(V3D_OverlayLoad(nullptr, "none.v3o", lib_), nullptr);
}

TEST_F(OverlayTest, BadFilesLoadNothing) {
    struct Case {
        const char* name;
        void (*damage)(tools::V3o& o);
    };
    // The bad indices are the nearest ones out of range: four vertices make 3 the last valid
    // corner, three names make 2 the last valid material.
    const Case cases[] = {
        {"version2", [](tools::V3o& o) { o.version = 2; }},
        {"vertexIndexBeyondTable", [](tools::V3o& o) { o.triangles[1].corners[2] = 4; }},
        {"negativeVertexIndex", [](tools::V3o& o) { o.triangles[0].corners[0] = -1; }},
        {"materialIndexBeyondNames", [](tools::V3o& o) { o.triangles[0].material = 3; }},
    };
    for (const Case& c : cases) {
        tools::V3o o = TwoTriangles();
        c.damage(o);
        EXPECT_EQ(Load(o), nullptr) << c.name;
    }
    std::vector<uint8_t> bytes = tools::MakeV3o(TwoTriangles());
    bytes[0] = 'X';
    PutBytes("magic.v3o", bytes);
    EXPECT_EQ(V3D_OverlayLoad(nullptr, "magic.v3o", lib_), nullptr);
    const std::vector<uint8_t> good = tools::MakeV3o(TwoTriangles());
    // A step of 7 shares no factor with 4, so the cuts fall inside four-byte fields as well as
    // between them. Length 0 covers the empty file.
    for (size_t cut = 0; cut < good.size(); cut += 7) {
        PutBytes("cut.v3o", std::vector<uint8_t>(good.begin(), good.begin() + long(cut)));
        ASSERT_EQ(V3D_OverlayLoad(nullptr, "cut.v3o", lib_), nullptr) << cut;
    }
    std::vector<uint8_t> huge = good;
    // The count is far beyond what the file holds, and multiplied by the size of a record it no
    // longer fits 32 bits, so the loader must refuse it before relying on such a product.
    os::StoreLE32(huge.data() + 24, 0x7FFFFFFF);  // triangle count
    PutBytes("huge.v3o", huge);
    EXPECT_EQ(V3D_OverlayLoad(nullptr, "huge.v3o", lib_), nullptr);
}

TEST_F(OverlayTest, DrawQueuesFrontFacesWithScreenVertices) {
    object_ = Load(TwoTriangles());
    ASSERT_NE(object_, nullptr);
    V3D_OverlayDraw(&camera_, kIdentity, kIdentity, object_);
    EXPECT_EQ(V3D_OverlayStats.drawn, 1);
    EXPECT_EQ(V3D_OverlayStats.queued, 2);
    // A vertex shared by both triangles is transformed once per draw; the next draw transforms again.
    EXPECT_EQ(V3D_OverlayStats.transformed, 4);
    const std::vector<V3DTLVERTEX> v = Drawn();
    // The batch holds three vertices per triangle, so the shared corners appear twice although
    // they were transformed once.
    ASSERT_EQ(v.size(), 6u);
    // Corner (-1, -1, 10): clip (-1, -1, 0.1, 10).
    EXPECT_FLOAT_EQ(v[0].x, 360.0f);
    // With w = 10 on an 800 x 600 view, x = 400 - 400 / 10 = 360 and y = 300 + 300 / 10 = 330,
    // since screen y grows downwards.
    EXPECT_FLOAT_EQ(v[0].y, 330.0f);
    EXPECT_FLOAT_EQ(v[0].z, 0.01f);
    EXPECT_FLOAT_EQ(v[0].rhw, 0.1f);
    EXPECT_FLOAT_EQ(v[0].u, 0.25f);
    // Colours rounded; the material's alpha 0.5 scaled to a byte.
    EXPECT_EQ(v[0].diffuse, 0x800A15FFu);
    EXPECT_EQ(v[0].specular, 0xFF000000u);
    // The statistics are not reset here: the second draw raises the stamp to 2, the vertices
    // stamped 1 count as stale, and 4 + 4 gives 8.
    V3D_OverlayDraw(&camera_, kIdentity, kIdentity, object_);
    EXPECT_EQ(V3D_OverlayStats.transformed, 8);
    EXPECT_EQ(object_->drawStamp, 2);
    V3D_FlushBatch();
}

TEST_F(OverlayTest, CullingBySphereAndFace) {
    // The sphere ends at depth 10 + 2 = 12, so near distances 12 and 12.01 bracket the limit. With
    // plane distance 0 the eye lies in the triangles' plane: the object counts as drawn, but
    // neither triangle is queued.
    struct Case {
        const char* name;
        float nearDist;
        float planeDistance;
        int drawn, queued;
    };
    // The sphere's depth is 10 and its radius 2.
    const Case cases[] = {
        {"sphereTouchingNear", 12.0f, -10.0f, 1, 2},
        {"sphereBeforeNear", 12.01f, -10.0f, 0, 0},
        {"edgeOn", 1.0f, 0.0f, 1, 0},
    };
    for (const Case& c : cases) {
        tools::V3o o = TwoTriangles();
        for (tools::V3oTriangle& t : o.triangles)
            t.planeDistance = c.planeDistance;
        V3D_OverlayFree(object_);
        object_ = Load(o);
        ASSERT_NE(object_, nullptr);
        V3D_OverlayStats = {};
        camera_.nearDist = c.nearDist;
        V3D_OverlayDraw(&camera_, kIdentity, kIdentity, object_);
        EXPECT_EQ(V3D_OverlayStats.drawn, c.drawn) << c.name;
        EXPECT_EQ(V3D_OverlayStats.queued, c.queued) << c.name;
        V3D_FlushBatch();
    }
    // A side plane x = 0.5 facing outwards: the centre moved to x = 3 lies 2.5 beyond it, more than the radius.
    camera_ = ForwardCamera();
    camera_.planes[2].normal[0] = 1;
    // Here d is added: 3 - 0.5 = 2.5 is positive and thus outside. A triangle's planeDistance has
    // the opposite sign convention.
    camera_.planes[2].d = -0.5f;
    const float moved[12] = {1, 0, 0, 3, 0, 1, 0, 0, 0, 0, 1, 0};
    V3D_OverlayStats = {};
    // The object is still the one from the edgeOn case, which counted as drawn, so a count of 0
    // comes from the side plane.
    V3D_OverlayDraw(&camera_, moved, kIdentity, object_);
    EXPECT_EQ(V3D_OverlayStats.drawn, 0);
    // An undefined material is never drawn.
    tools::V3o o = TwoTriangles();
    // A name missing from the library does not fail the load; the triangles that use it are left
    // out at draw time.
    o.materialLines[0] = "nothing";
    V3D_OverlayFree(object_);
    object_ = Load(o);
    ASSERT_NE(object_, nullptr);
    camera_ = ForwardCamera();
    V3D_OverlayStats = {};
    V3D_OverlayDraw(&camera_, kIdentity, kIdentity, object_);
    EXPECT_EQ(V3D_OverlayStats.queued, 0);
}

TEST_F(OverlayTest, AlphaTestTrianglesTakeTheDefaultColour) {
    object_ = Load(TwoTriangles(2, 2));
    ASSERT_NE(object_, nullptr);
    V3D_OverlaySetColor(1, 2, 3);
    V3D_OverlayDraw(&camera_, kIdentity, kIdentity, object_);
    const std::vector<V3DTLVERTEX> v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    for (const V3DTLVERTEX& x : v)
        EXPECT_EQ(x.diffuse, 0xFF010203u);
}

TEST_F(OverlayTest, EnvironmentMappedTrianglesGetSphereMapCoordinates) {
    tools::V3o o = TwoTriangles(1, 1);
    // The normal has unit length (0.36 + 0.64 = 1), as the reflection formula below requires.
    const float n[3] = {0.6f, 0.0f, -0.8f};
    for (tools::V3oTriangle& t : o.triangles)
        for (auto& corner : t.normals)
            std::copy(n, n + 3, corner);
    object_ = Load(o);
    ASSERT_NE(object_, nullptr);
    V3D_OverlayDraw(&camera_, kIdentity, kIdentity, object_);
    V3D_FlushBatch();
    // Corner (-1, -1, 10) seen from the origin, reflected about n, in exact arithmetic.
    const double len = std::sqrt(1.0 + 1.0 + 100.0);
    const double d[3] = {-1 / len, -1 / len, 10 / len};
    const double nd = 2 * (n[0] * d[0] + n[1] * d[1] + n[2] * d[2]);
    // Worked through, r is about (0.923, -0.099, -0.372) and m about 0.446, which gives
    // coordinates near (0.912, 0.456).
    const double r[3] = {d[0] - nd * n[0], d[1] - nd * n[1], d[2] - nd * n[2]};
    const double m = 0.5 / std::sqrt(r[0] * r[0] + r[1] * r[1] + (r[2] + 1) * (r[2] + 1));
    // Drawing writes the coordinates into the loaded triangle itself, replacing the 0.25 from the
    // file, so they can be read after the flush.
    EXPECT_NEAR(object_->triangles[0].uv[0][0], r[0] * m + 0.5, 2e-3);
    EXPECT_NEAR(object_->triangles[0].uv[0][1], r[1] * m + 0.5, 2e-3);
}

TEST_F(OverlayTest, PartlyOutsideTrianglesGoThroughTheClipper) {
    tools::V3o o = TwoTriangles();
    o.vertices[9] = 20;  // corner 3 at x = 20: outside x >= w for the second triangle only
    object_ = Load(o);
    ASSERT_NE(object_, nullptr);
    V3D_OverlayDraw(&camera_, kIdentity, kIdentity, object_);  // no clipper: that triangle is skipped
    EXPECT_EQ(V3D_OverlayStats.queued, 1);
    V3D_FlushBatch();
    const V3DRENDERCLIPHOOKS hooks = {PassClip, nullptr};
    V3D_SetRenderClipHooks(&hooks);
    V3D_OverlayStats = {};
    V3D_OverlayDraw(&camera_, kIdentity, kIdentity, object_);
    EXPECT_EQ(g_clipCalls, 1);
    EXPECT_EQ(V3D_OverlayStats.clipped, 1);
    EXPECT_EQ(V3D_OverlayStats.queued, 2);
    const std::vector<V3DTLVERTEX> v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    // The second triangle lists corners 1, 3, 2 and starts at v[3], so corner 3 is v[4]. Its x is
    // 1200, off the screen, because PassClip cuts nothing.
    EXPECT_FLOAT_EQ(v[4].x, 400.0f + 20.0f / 10.0f * 400.0f);  // corner 3 as the clipper returned it
    // Entirely outside one plane: rejected without the clipper.
    o.vertices = {11, -1, 10, 12, -1, 10, 11, 1, 10, 12, 1, 10};
    V3D_OverlayFree(object_);
    // The bounding sphere is unchanged, so the object still passes culling. With x at least 11
    // against w = 10 the triangles themselves are rejected, and the clip count stays at 1.
    object_ = Load(o);
    V3D_OverlayStats = {};
    V3D_OverlayDraw(&camera_, kIdentity, kIdentity, object_);
    EXPECT_EQ(g_clipCalls, 1);
    EXPECT_EQ(V3D_OverlayStats.queued, 0);
}

TEST_F(OverlayTest, RecordsDrawOnlyWhenLoaded) {
    V3DOVERLAYRECORD* record = V3D_NewOverlayRecord();
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->list, nullptr);
    // The record is not marked loaded yet, so the call returns before the object is even counted
    // as tested.
    V3D_DrawOverlayRecord(record, &camera_, kIdentity, kIdentity);
    EXPECT_EQ(V3D_OverlayStats.tested, 0);
    // The record holds this overlay and object_ stays null, so TearDown does not free it a second
    // time.
    record->object = Load(TwoTriangles());
    record->loaded = 1;
    V3D_DrawOverlayRecord(record, &camera_, kIdentity, kIdentity);
    EXPECT_EQ(V3D_OverlayStats.tested, 1);
    V3D_FlushBatch();
    V3D_FreeOverlayRecord(record);
    V3D_FreeOverlayRecord(nullptr);
}

}  // namespace
