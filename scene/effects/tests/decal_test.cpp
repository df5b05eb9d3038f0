// Decals on hand-made triangle lists: creation, the six-plane clip, welding, the facing test, the vertex and triangle
// limits, the texture mapping and rotation, alpha; and their drawing on the recording device.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "models/v3d_model.h"
#include "platform/gfx/record/record_backend.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "render/v3d_texture.h"
#include "scene/effects/v3d_decal.h"

namespace {

struct DecalDeleter {
    void operator()(V3DDECAL* d) const { V3D_FreeDecal(d); }
};
using DecalPtr = std::unique_ptr<V3DDECAL, DecalDeleter>;

// A decal looking down +z at the origin: 16 x 16, depth 6, up (1, 0, 0). Its box is |x| <= 8, |y| <= 8, |z| <= 6;
// U = up x d = (0, -1, 0) and V = d x U = (1, 0, 0).
DecalPtr GroundDecal(const double* at = nullptr) {
    const float direction[3] = {0, 0, 1}, up[3] = {1, 0, 0};
    const double origin[3] = {0, 0, 0};
    return DecalPtr(V3D_CreateDecal(direction, nullptr, 16, 16, 6, at ? at : origin, up));
}

using P3 = std::array<float, 3>;

// A triangle list built by the test, in order.
struct TriList {
    std::vector<V3DCOLLECTEDTRI> nodes;
    void Add(P3 a, P3 b, P3 c) {
        V3DCOLLECTEDTRI t{};
        std::memcpy(t.corner0, a.data(), sizeof t.corner0);
        std::memcpy(t.corner1, b.data(), sizeof t.corner1);
        std::memcpy(t.corner2, c.data(), sizeof t.corner2);
        nodes.push_back(t);
    }
    const V3DCOLLECTEDTRI* Head() {
        for (size_t i = 0; i < nodes.size(); ++i)
            nodes[i].next = i + 1 < nodes.size() ? &nodes[i + 1] : nullptr;
        return nodes.empty() ? nullptr : nodes.data();
    }
};

std::vector<P3> Vertices(const V3DDECAL* d) {
    std::vector<P3> out;
    for (int i = 0; i < d->vertexCount; ++i)
        out.push_back({d->vertices[i].x, d->vertices[i].y, d->vertices[i].z});
    return out;
}

// Every expected point is among the vertices (within a rounding), and the counts agree.
void ExpectSameSet(const std::vector<P3>& got, const std::vector<P3>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (const P3& w : want) {
        const bool found = std::any_of(got.begin(), got.end(), [&](const P3& g) {
            return std::fabs(g[0] - w[0]) < 1e-4f && std::fabs(g[1] - w[1]) < 1e-4f && std::fabs(g[2] - w[2]) < 1e-4f;
        });
        EXPECT_TRUE(found) << w[0] << ", " << w[1] << ", " << w[2];
    }
}

TEST(DecalCreate, RefusesWhatGivesNoAxesAndTakesZeroSizeAsOne) {
    const float z[3] = {0, 0, 1}, x[3] = {1, 0, 0}, zero[3] = {0, 0, 0}, nan[3] = {NAN, 0, 1};
    const double at[3] = {10, 20, 30};
    struct Case {
        const char* name;
        const float* direction;
        const float* up;
        const double* position;
        bool made;
    } cases[] = {
        {"fine", z, x, at, true},
        {"no direction", nullptr, x, at, false},
        {"no up", z, nullptr, at, false},
        {"no position", z, x, nullptr, false},
        {"zero direction", zero, x, at, false},
        {"zero up", z, zero, at, false},
        {"up along direction", z, z, at, false},
        {"not finite", nan, x, at, false},
    };
    for (const Case& c : cases) {
        DecalPtr d(V3D_CreateDecal(c.direction, nullptr, 16, 16, 6, c.position, c.up));
        EXPECT_EQ(d != nullptr, c.made) << c.name;
    }
    DecalPtr d(V3D_CreateDecal(z, nullptr, 0, 4, 6, at, x));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->width, 1.0f);
    EXPECT_EQ(d->radius, 4.0f);
    EXPECT_EQ(d->bounds[0], 6.0);
    EXPECT_EQ(d->bounds[5], 34.0);
    EXPECT_EQ(d->vertexCount, 0);
}

// One triangle through the clip: what is left of it, as a set of corners.
struct ClipCase {
    const char* name;
    P3 a, b, c;
    std::vector<P3> corners;  // empty: nothing left
};

TEST(DecalClip, TrianglesAgainstTheBox) {
    const ClipCase cases[] = {
        {"inside", {-1, -1, 0}, {1, -1, 0}, {0, 1, 0}, {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}}},
        {"wholly outside", {20, 20, 0}, {30, 20, 0}, {25, 30, 0}, {}},
        {"above the depth", {-1, -1, 7}, {1, -1, 7}, {0, 1, 7}, {}},
        // A flat triangle much larger than the box leaves the box's square.
        {"covering", {-100, -100, 0}, {100, -100, 0}, {0, 100, 0}, {{-8, -8, 0}, {8, -8, 0}, {8, 8, 0}, {-8, 8, 0}}},
        // The plane x + y + z = 0 meets the box's edges in six points (worked out edge by edge).
        {"tilted through the corners",
         {100, -50, -50},
         {-50, 100, -50},
         {-50, -50, 100},
         {{8, -8, 0}, {-8, 8, 0}, {-2, 8, -6}, {2, -8, 6}, {8, -2, -6}, {-8, 2, 6}}},
    };
    for (const ClipCase& c : cases) {
        SCOPED_TRACE(c.name);
        DecalPtr d = GroundDecal();
        float polygon[V3D_DECAL_MAX_POLYGON][3] = {};
        std::memcpy(polygon[0], c.a.data(), 12);
        std::memcpy(polygon[1], c.b.data(), 12);
        std::memcpy(polygon[2], c.c.data(), 12);
        const int n = V3D_ClipDecalPolygon(polygon, d.get());
        std::vector<P3> got;
        for (int i = 0; i < n; ++i)
            got.push_back({polygon[i][0], polygon[i][1], polygon[i][2]});
        ExpectSameSet(got, c.corners);
        // Added to a decal: the same corners, fanned into n - 2 triangles.
        TriList list;
        list.Add(c.a, c.b, c.c);
        V3D_AddDecalTriangles(list.Head(), d.get(), 255, 255, 255, 255);
        ExpectSameSet(Vertices(d.get()), c.corners);
        EXPECT_EQ(d->triangleCount, c.corners.empty() ? 0 : int(c.corners.size()) - 2);
    }
}

TEST(DecalAdd, WeldsSharedCornersAndKeepsOnlyFacingTriangles) {
    DecalPtr d = GroundDecal();
    TriList square;
    square.Add({-2, -2, 0}, {2, -2, 0}, {2, 2, 0});
    square.Add({-2, -2, 0}, {2, 2, 0}, {-2, 2, 0});
    V3D_AddDecalTriangles(square.Head(), d.get(), 255, 255, 255, 255);
    EXPECT_EQ(d->vertexCount, 4);
    EXPECT_EQ(d->triangleCount, 2);

    // A small triangle facing +z turned about x: its normal makes the angle with the direction.
    for (const auto& [degrees, kept] : {std::pair{0, true}, {70, true}, {80, false}, {100, false}, {180, false}}) {
        const double t = degrees * M_PI / 180;
        auto turn = [t](float x, float y) { return P3{x, float(y * std::cos(t)), float(y * std::sin(t))}; };
        DecalPtr e = GroundDecal();
        TriList one;
        one.Add(turn(-2, -2), turn(2, -2), turn(0, 2));
        V3D_AddDecalTriangles(one.Head(), e.get(), 255, 255, 255, 255);
        EXPECT_EQ(e->triangleCount, kept ? 1 : 0) << degrees << " degrees";
    }
}

TEST(DecalAdd, StopsAtTheFirstPolygonThatDoesNotFitAndStillColoursEverything) {
    struct Case {
        const char* name;
        int vertices, triangles;
        int wantVertices, wantTriangles;
    } cases[] = {
        // The hexagon needs 6 vertices and 4 triangles; the small triangle after it would fit but is not read.
        {"vertices", 253, 0, 253, 0},
        {"triangles", 0, 509, 0, 509},
        {"room for both", 247, 505, 256, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecalPtr d = GroundDecal();
        for (int i = 0; i < c.vertices; ++i)
            d->vertices[i] = V3DDECALVERTEX{1000.0f + float(i), 0, 0, 0, 0, 0, {0, 0}};
        d->vertexCount = c.vertices;
        std::memset(d->triangles, 0, sizeof d->triangles);
        d->triangleCount = c.triangles;
        TriList list;
        list.Add({100, -50, -50}, {-50, 100, -50}, {-50, -50, 100});
        list.Add({-1, -1, 0}, {1, -1, 0}, {0, 1, 0});
        V3D_AddDecalTriangles(list.Head(), d.get(), 1, 2, 3, 4);
        if (c.wantVertices == 256) {
            EXPECT_EQ(d->vertexCount, 247 + 6 + 3);
            EXPECT_EQ(d->triangleCount, 505 + 4 + 1);
        } else {
            EXPECT_EQ(d->vertexCount, c.wantVertices);
            EXPECT_EQ(d->triangleCount, c.wantTriangles);
        }
        for (int i = 0; i < d->vertexCount; ++i)
            ASSERT_EQ(d->vertices[i].colour, 0x04010203u) << i;
    }
}

TEST(DecalMapping, RectRotationAlphaAndCopy) {
    DecalPtr d = GroundDecal();
    TriList list;
    list.Add({-8, -8, 0}, {8, -8, 0}, {8, 8, 0});
    V3D_AddDecalTriangles(list.Head(), d.get(), 255, 255, 255, 255);
    ASSERT_EQ(d->vertexCount, 3);
    auto vertex = [&](float x, float y) -> const V3DDECALVERTEX& {
        for (int i = 0; i < d->vertexCount; ++i)
            if (d->vertices[i].x == x && d->vertices[i].y == y)
                return d->vertices[i];
        ADD_FAILURE() << "no vertex at " << x << ", " << y;
        return d->vertices[0];
    };
    // u = p . (0, -1, 0) / 16 + 0.5, v = p . (1, 0, 0) / 16 + 0.5.
    EXPECT_FLOAT_EQ(vertex(8, -8).u, 1.0f);
    EXPECT_FLOAT_EQ(vertex(8, -8).v, 1.0f);
    EXPECT_FLOAT_EQ(vertex(-8, -8).u, 1.0f);
    EXPECT_FLOAT_EQ(vertex(-8, -8).v, 0.0f);
    EXPECT_FLOAT_EQ(vertex(8, 8).u, 0.0f);

    // The lower right quarter: scale 0.5 / 16, offset 0.25 + 0.5 / 16 + 0.5.
    V3D_SetDecalTextureRect(d.get(), 0.5f, 0.5f, 0.5f, 0.5f);
    EXPECT_FLOAT_EQ(vertex(8, -8).u, 8 * 0.5f / 16 + 0.25f + 0.5f / 16 + 0.5f);
    EXPECT_FLOAT_EQ(vertex(8, 8).v, 8 * 0.5f / 16 + 0.25f + 0.5f / 16 + 0.5f);

    // A quarter turn about +z brings U onto (1, 0, 0) and V onto (0, 1, 0); the stored axes stay.
    DecalPtr r = GroundDecal();
    V3D_AddDecalTriangles(list.Head(), r.get(), 255, 255, 255, 255);
    V3D_RotateDecalTexture(r.get(), 900);
    V3D_RotateDecalTexture(r.get(), 900);
    for (int i = 0; i < r->vertexCount; ++i) {
        EXPECT_NEAR(r->vertices[i].u, r->vertices[i].x / 16 + 0.5f, 1e-5f);
        EXPECT_NEAR(r->vertices[i].v, r->vertices[i].y / 16 + 0.5f, 1e-5f);
    }

    V3D_SetDecalAlpha(r.get(), 128);
    EXPECT_EQ(V3D_GetDecalAlpha(r.get()), 128);
    EXPECT_EQ(r->vertices[2].colour, 0x80FFFFFFu);
    DecalPtr empty = GroundDecal();
    EXPECT_EQ(V3D_GetDecalAlpha(empty.get()), 0);

    // The copy: the source's vertices, white, turned; its own stale triangles dropped with the new count.
    DecalPtr copy = GroundDecal();
    copy->triangleCount = 7;
    auto* texture = reinterpret_cast<V3DTEXTURE*>(0x1000);
    V3D_CopyDecalRotated(texture, d.get(), copy.get(), 0);
    EXPECT_EQ(copy->vertexCount, 3);
    EXPECT_EQ(copy->triangleCount, 0);
    EXPECT_EQ(copy->texture, texture);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(copy->vertices[i].colour, 0xFFFFFFFFu);
        EXPECT_FLOAT_EQ(copy->vertices[i].u, d->vertices[i].u);
    }
}

TEST(DecalMove, ReplacesEverythingButTheTexture) {
    auto* texture = reinterpret_cast<V3DTEXTURE*>(0x2000);
    const float z[3] = {0, 0, 1}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    const double at[3] = {0, 0, 0}, there[3] = {100, 0, 0};
    DecalPtr d(V3D_CreateDecal(z, texture, 16, 16, 6, at, x));
    TriList list;
    list.Add({-1, -1, 0}, {1, -1, 0}, {0, 1, 0});
    V3D_AddDecalTriangles(list.Head(), d.get(), 255, 255, 255, 255);
    V3D_SetDecalTextureRect(d.get(), 0.5f, 0.5f, 0, 0);
    V3D_MoveDecal(x, z, d.get(), 32, 8, 60, there);
    EXPECT_EQ(d->vertexCount, 0);
    EXPECT_EQ(d->triangleCount, 0);
    EXPECT_EQ(d->texture, texture);
    EXPECT_EQ(d->position[0], 100.0);
    EXPECT_FLOAT_EQ(d->scaleU, 1.0f / 32);
    EXPECT_EQ(d->offsetU, 0.5f);
    EXPECT_EQ(d->radius, 32.0f);
    // Refused values leave it where it was.
    V3D_MoveDecal(x, x, d.get(), 16, 16, 6, at);
    EXPECT_EQ(d->position[0], 100.0);
    V3D_MoveDecal(y, nullptr, d.get(), 16, 16, 6, at);
    EXPECT_EQ(d->position[0], 100.0);
}

// ---- Drawing on the recording device ----

class DecalDraw : public ::testing::Test {
protected:
    void SetUp() override {
        gfx::record::Reset();
        ASSERT_EQ(V3D_Init(), 0);
        ASSERT_EQ(V3D_CreateContext(0, 77, 640, 480, 22, 0, 75, 60, 0), 0);
        camera.view = V3D_IdentityMatrix;
        camera.proj = V3D_IdentityMatrix;
        camera.nearDist = 1;
        camera.farDist = 1000;
        V3D_CreateDecalBuffers();
    }
    void TearDown() override {
        V3D_FreeDecalBuffers();
        V3D_Shutdown();
        EXPECT_EQ(gfx::record::LiveObjects(), 0);
    }
    // A decal of n small separate triangles (3 n vertices) at the position.
    static DecalPtr Filled(int n, double x, V3DTEXTURE* texture = nullptr) {
        const double at[3] = {x, 0, 0};
        DecalPtr d = GroundDecal(at);
        d->texture = texture;
        TriList list;
        for (int i = 0; i < n; ++i) {
            const float o = -6 + 2.0f * float(i);
            list.Add({o, -1, 0}, {o + 1, -1, 0}, {o, 1, 0});
        }
        V3D_AddDecalTriangles(list.Head(), d.get(), 255, 255, 255, 255);
        return d;
    }
    static std::vector<gfx::record::Call> Draws() {
        std::vector<gfx::record::Call> out;
        for (const gfx::record::Call& c : gfx::record::GetLog())
            if (c.text.rfind("DrawIndexedPrimitive", 0) == 0)
                out.push_back(c);
        return out;
    }
    V3DCAMERA camera{};
};

TEST_F(DecalDraw, OneDecalPairsAndNothingOutsideThePass) {
    DecalPtr a = Filled(2, 10), b = Filled(2, 10), c = Filled(1, 10);
    gfx::record::ClearLog();
    V3D_DrawDecal(a.get());  // no pass yet
    EXPECT_TRUE(Draws().empty());

    V3D_BeginDecals(&camera);
    V3D_DrawDecal(a.get());
    auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    // The draw reads the decal's six vertices, relative to the decal.
    ASSERT_EQ(draws[0].data.size(), 6u * sizeof(V3DDECALVERTEX));
    V3DDECALVERTEX first;
    std::memcpy(&first, draws[0].data.data(), sizeof first);
    EXPECT_EQ(first.x, a->vertices[a->triangles[0][0]].x);

    gfx::record::ClearLog();
    V3D_DrawDecalPair(a.get(), b.get());
    EXPECT_EQ(Draws().size(), 2u);
    gfx::record::ClearLog();
    V3D_DrawDecalPair(a.get(), c.get());  // different vertex counts: the first alone
    EXPECT_EQ(Draws().size(), 1u);
    V3D_EndDecals();

    gfx::record::ClearLog();
    V3D_DrawDecal(a.get());  // the pass is over
    V3D_AddDecalToBatch(a.get());
    EXPECT_TRUE(Draws().empty());
}

TEST_F(DecalDraw, TheBatchDrawsOnceATextureWithPositionsRelativeToTheCamera) {
    auto* t1 = reinterpret_cast<V3DTEXTURE*>(0);
    DecalPtr a = Filled(2, 100, t1), b = Filled(1, 200, t1);
    gfx::record::ClearLog();
    V3D_BeginDecals(&camera);
    V3D_AddDecalToBatch(a.get());
    V3D_AddDecalToBatch(b.get());
    EXPECT_TRUE(Draws().empty());
    V3D_EndDecals();
    auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    // 9 vertices, 3 triangles; the last triangle is b's, moved by its offset from the camera (at the origin).
    EXPECT_NE(draws[0].text.find(" 9 0 3"), std::string::npos) << draws[0].text;
    ASSERT_EQ(draws[0].data.size(), 9u * sizeof(V3DDECALVERTEX));
    V3DDECALVERTEX last;
    std::memcpy(&last, draws[0].data.data() + 8 * sizeof(V3DDECALVERTEX), sizeof last);
    EXPECT_FLOAT_EQ(last.x, 200.0f + b->vertices[b->triangles[0][2]].x);
}

}  // namespace

namespace {

TEST_F(DecalDraw, ANewContextGetsNewBuffers) {
    // The buffers went with the old context; the new one's are made without touching them.
    V3D_Shutdown();
    ASSERT_EQ(V3D_Init(), 0);
    ASSERT_EQ(V3D_CreateContext(0, 77, 640, 480, 22, 0, 75, 60, 0), 0);
    DecalPtr a = Filled(1, 0);
    V3D_BeginDecals(&camera);
    V3D_AddDecalToBatch(a.get());
    V3D_EndDecals();
    EXPECT_TRUE(Draws().empty());  // no buffers yet
    V3D_CreateDecalBuffers();
    V3D_BeginDecals(&camera);
    V3D_AddDecalToBatch(a.get());
    V3D_EndDecals();
    EXPECT_EQ(Draws().size(), 1u);
}

}  // namespace
