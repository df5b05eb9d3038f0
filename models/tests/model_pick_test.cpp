// Ray queries: 1,000 random rays against a brute-force search in double precision over placed triangles, the pick
// codes by normal, triggers, ties, the distance allowances, heights below and lines of sight.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "math/draw_hooks.h"
#include "math/fast_sqrt.h"
#include "models/model_draw.h"
#include "models/model_local.h"
#include "models/model_queries.h"
#include "models/tests/model_test_support.h"
#include "models/v3d_instance.h"
#include "render/v3d_camera.h"

namespace mtest {
namespace {

float g_rayOrigin[3], g_rayDirection[3];
int TestPickRay(float* origin, float* direction, V3DCAMERA*, int x, int) {
    if (x < 0)
        return 0;  // outside the viewport
    std::memcpy(origin, g_rayOrigin, 12);
    std::memcpy(direction, g_rayDirection, 12);
    return 1;
}

void Transform(V3DNODE* node, float turnTenths, float scale, float x, float y, float z) {
    V3DMATRIX m;
    V3D_MatRotationZ(&m, turnTenths);
    for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10})
        m.m[i] *= scale;
    m.m[3] = x, m.m[7] = y, m.m[11] = z;
    V3D_SetNodeMatrix(node, &m);
}

// The nearest hit of the ray on the model's visible triangles placed through their nodes' world matrices, in
// double precision: t and the node, or t < 0.
double BruteForce(V3DMODEL* model, const float* o, const float* d, V3DNODE** hitNode) {
    double best = -1;
    for (int n = 0; n < V3D_GetNodeCount(model); ++n) {
        V3DNODE* node = V3D_GetNodeAt(model, n);
        if (node->flags & g_nodeHideMask)
            continue;
        for (int part = 0; part < node->partCount; ++part)
            for (int t = 0; t < node->parts[part].triangleCount; ++t) {
                const V3DMESHPART& mesh = node->parts[part];
                double p[3][3];
                for (int k = 0; k < 3; ++k) {
                    const float* v = mesh.vertices[mesh.indices[3 * t + k]].position;
                    for (int r = 0; r < 3; ++r)
                        p[k][r] = double(node->worldMatrix.m[4 * r]) * v[0] +
                                  double(node->worldMatrix.m[4 * r + 1]) * v[1] +
                                  double(node->worldMatrix.m[4 * r + 2]) * v[2] + node->worldMatrix.m[4 * r + 3];
                }
                const double e1[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
                const double e2[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
                const double q[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2],
                                     d[0] * e2[1] - d[1] * e2[0]};
                const double det = e1[0] * q[0] + e1[1] * q[1] + e1[2] * q[2];
                if (std::fabs(det) < 1e-9)
                    continue;
                const double s[3] = {o[0] - p[0][0], o[1] - p[0][1], o[2] - p[0][2]};
                const double u = (s[0] * q[0] + s[1] * q[1] + s[2] * q[2]) / det;
                const double r[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2],
                                     s[0] * e1[1] - s[1] * e1[0]};
                const double v = (d[0] * r[0] + d[1] * r[1] + d[2] * r[2]) / det;
                const double tt = (e2[0] * r[0] + e2[1] * r[1] + e2[2] * r[2]) / det;
                if (u < 0 || v < 0 || u + v > 1 || tt < 0 || (best >= 0 && tt >= best))
                    continue;
                best = tt;
                *hitNode = node;
            }
    }
    return best;
}

struct Lcg {
    uint32_t seed = 12345;
    float operator()(float scale) {
        seed = seed * 1664525u + 1013904223u;
        return (float(seed >> 8) / float(1 << 24) - 0.5f) * scale;
    }
};

// n triangles of random corners around the origin as one part.
Part Soup(Lcg& rand, int n, int material = 0) {
    Part p;
    p.material = material;
    for (int t = 0; t < n; ++t) {
        const float c[3] = {rand(8), rand(8), rand(8)};
        for (int k = 0; k < 3; ++k)
            p.vertices.push_back(V(c[0] + rand(3), c[1] + rand(3), c[2] + rand(3)));
        for (int k = 0; k < 3; ++k)
            p.indices.push_back(uint16_t(3 * t + k));
    }
    return p;
}

class PickTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        saved_ = V3D_GetMathDrawHooks();
        V3DMATHDRAWHOOKS hooks = saved_;
        hooks.GetPickRay = TestPickRay;
        V3D_SetMathDrawHooks(&hooks);
    }
    void TearDown() override {
        V3D_FreeModelInstance(instance_);
        V3D_SetMathDrawHooks(&saved_);
        V3D_EnableHardwareSkinning(1);
        ModelTest::TearDown();
    }
    void Aim(const float* origin, const float* direction) {
        std::memcpy(g_rayOrigin, origin, 12);
        std::memcpy(g_rayDirection, direction, 12);
    }
    V3DMATHDRAWHOOKS saved_{};
    V3DCAMERA camera_{};
    V3DINSTANCE* instance_ = nullptr;
};

TEST_F(PickTest, RandomRaysFindTheNearestTriangleOfAnyNode) {
    Lcg rand;
    ModelWriter w = Head(6);
    w.NodeChunk(Bounded(MakeNode("a", "", {Soup(rand, 60)}), 0, 0, 0, 20));
    w.NodeChunk(Bounded(MakeNode("b", "a", {Soup(rand, 60), Soup(rand, 30)}), 0, 0, 0, 20));
    w.NodeChunk(Bounded(MakeNode("c", "", {Soup(rand, 60)}), 0, 0, 0, 20));
    w.NodeChunk(MakeNode("skin", "", {Soup(rand, 40)}));
    w.End();
    ASSERT_NE(Load(w.bytes()), nullptr) << status_;
    Transform(V3D_FindNode("a", model_), 300, 1.0f, 2, -1, 0);
    Transform(V3D_FindNode("b", model_), -450, 2.0f, 0, 6, 1);  // scaled: the parameter must stay placed-space
    Transform(V3D_FindNode("c", model_), 1200, 0.5f, -8, 0, 3);
    V3D_UpdateModelMatrices(model_);
    // A software-skinned node: vertices already placed, tested one by one inside its sphere.
    V3DNODE* skinned = V3D_FindNode("skin", model_);
    skinned->flags = (skinned->flags | NODE_SKINNED) & ~uint32_t(NODE_SPHERECULL);
    skinned->sphereRadius = 20;
    skinned->sphereRadiusSq = 400;
    std::memset(skinned->sphereCentre, 0, 12);
    V3D_EnableHardwareSkinning(0);
    instance_ = V3D_CreateModelInstance(model_);
    const double at[3] = {1000, 2000, 3000};
    V3D_StoreInstanceTransforms(at, instance_);
    camera_.posD[0] = 1000, camera_.posD[1] = 2000, camera_.posD[2] = 3000;

    int hits = 0;
    for (int r = 0; r < 1000; ++r) {
        const float o[3] = {rand(60), rand(60), rand(60)};
        const float target[3] = {rand(20), rand(20), rand(20)};
        float d[3] = {target[0] - o[0], target[1] - o[1], target[2] - o[2]};
        V3D_FastNormalize(d);
        V3DNODE* expectNode = nullptr;
        const double expect = BruteForce(model_, o, d, &expectNode);
        const float end[3] = {o[0] + d[0] * 100, o[1] + d[1] * 100, o[2] + d[2] * 100};
        float distance = -1, point[3];
        V3DNODE* node = nullptr;
        V3DRAYHIT hit{};
        hit.distance = &distance;
        hit.node = &node;
        hit.hitPoint = point;
        const int found = V3D_IntersectModelSegment(o, end, model_, 200, &hit, 0);
        ASSERT_EQ(found != 0, expect >= 0)
            << "ray " << r << " expected " << expect << " got " << distance << " " << (node ? node->name : "-")
            << " want " << (expectNode ? expectNode->name : "-");
        // The pick of the instance, written back relative to the camera, finds the same.
        Aim(o, d);
        float pickDistance = -1;
        V3DNODE* pickNode = nullptr;
        V3DRAYHIT pickHit{};
        pickHit.distance = &pickDistance;
        pickHit.node = &pickNode;
        const int code = V3D_PickModelInstance(&camera_, 1, 1, instance_, 200, &pickHit, nullptr, nullptr, 0);
        ASSERT_EQ(code != PICK_NONE, expect >= 0) << "ray " << r;
        if (expect < 0)
            continue;
        ++hits;
        EXPECT_NEAR(distance, expect, 1e-3 * (1 + expect)) << "ray " << r;
        EXPECT_EQ(node, expectNode) << "ray " << r;
        EXPECT_NEAR(point[2], o[2] + expect * d[2], 1e-2) << "ray " << r;
        EXPECT_NEAR(pickDistance, expect, 1e-3 * (1 + expect)) << "ray " << r;
        EXPECT_EQ(pickNode, expectNode) << "ray " << r;
    }
    EXPECT_GT(hits, 200);
}

// A node holding one triangle whose (p1 - p0) x (p2 - p1) points along n, centred near the origin.
Node Facing(const std::string& name, const float* n, float height = 0.0f) {
    float a[3];
    if (std::fabs(n[2]) < 0.9f) {
        a[0] = -n[1], a[1] = n[0], a[2] = 0;  // n x z, horizontal
    } else {
        a[0] = 1, a[1] = 0, a[2] = 0;
    }
    V3D_FastNormalize(a);
    const float b[3] = {n[1] * a[2] - n[2] * a[1], n[2] * a[0] - n[0] * a[2], n[0] * a[1] - n[1] * a[0]};  // n x a
    Part p;
    p.material = 0;
    p.vertices = {V(-a[0], -a[1], -a[2] + height), V(a[0], a[1], a[2] + height), V(b[0], b[1], b[2] + height)};
    p.indices = {0, 1, 2};
    return Bounded(MakeNode(name, "", {p}), 0, 0, height, 3);
}

TEST_F(PickTest, CodesFollowTheNormal) {
    const float s = std::sqrt(1.0f - 0.05f * 0.05f);
    const struct {
        float n[3];
        int code;
    } cases[] = {
        {{0, 0, 1}, PICK_FLOOR},     {{0, 0, -1}, PICK_CEILING},       {{s, 0, 0.05f}, PICK_WALL},
        {{0, s, -0.05f}, PICK_WALL}, {{0.6f, 0, 0.8f}, PICK_SLOPE_UP}, {{0, -0.6f, -0.8f}, PICK_SLOPE_DOWN},
        {{1, 0, 0}, PICK_WALL},
    };
    for (const auto& c : cases) {
        ModelWriter w = Head(6);
        w.NodeChunk(Facing("tri", c.n));
        w.End();
        ASSERT_NE(Load(w.bytes()), nullptr);
        V3D_UpdateModelMatrices(model_);
        // From in front of the triangle's centre of mass (b / 3) back along the normal.
        V3DNODE* node = V3D_FindNode("tri", model_);
        const float* b = node->vertices[2].position;
        const float o[3] = {b[0] / 3 + 5 * c.n[0], b[1] / 3 + 5 * c.n[1], b[2] / 3 + 5 * c.n[2]};
        const float d[3] = {-c.n[0], -c.n[1], -c.n[2]};
        Aim(o, d);
        float normal[3] = {9, 9, 9}, uv[2];
        int32_t trigger = -1;
        V3DRAYHIT hit{};
        hit.normal = normal;
        EXPECT_EQ(V3D_PickModel(&camera_, 1, 1, model_, 100, &hit, uv, &trigger, 1), c.code)
            << c.n[0] << "," << c.n[1] << "," << c.n[2];
        EXPECT_NEAR(normal[2], c.n[2], 1e-3);
        EXPECT_EQ(trigger, 0);
        // The texture coordinates at the centre of mass of a triangle whose corners carry (0,0), (0,0), (0,0).
        EXPECT_FLOAT_EQ(uv[0], 0);
    }
    // A pixel outside the viewport picks nothing.
    EXPECT_EQ(V3D_PickModel(&camera_, -1, 1, model_, 100, nullptr, nullptr, nullptr, 1), PICK_NONE);
    EXPECT_EQ(V3D_PickModel(nullptr, 1, 1, model_, 100, nullptr, nullptr, nullptr, 1), PICK_NONE);
}

TEST_F(PickTest, TextureCoordinatesAreThoseOfTheHitPoint) {
    // An 8 x 8 floor whose corners carry their position / 8 as (u, v): the coordinates anywhere on it are the point's.
    ModelWriter w = Head(6);
    w.NodeChunk(Bounded(MakeNode("floor", "", {Quad(0, 0.0f, 8.0f)}), 4, 4, 0, 6));
    w.End();
    ASSERT_NE(Load(w.bytes()), nullptr);
    V3D_UpdateModelMatrices(model_);
    // Points in both triangles, away from their diagonals.
    const float points[][2] = {{6, 1}, {7, 2.5f}, {1, 6}, {2.5f, 7}};
    for (const auto& p : points) {
        SCOPED_TRACE(std::to_string(p[0]) + ", " + std::to_string(p[1]));
        const float o[3] = {p[0], p[1], 5}, d[3] = {0, 0, -1};
        Aim(o, d);
        float uv[2] = {-1, -1};
        ASSERT_EQ(V3D_PickModel(&camera_, 1, 1, model_, 100, nullptr, uv, nullptr, 1), PICK_FLOOR);
        EXPECT_NEAR(uv[0], p[0] / 8, 1e-6);
        EXPECT_NEAR(uv[1], p[1] / 8, 1e-6);
    }
}

TEST_F(PickTest, TriggersTiesAndDistanceAllowances) {
    const float up[3] = {0, 0, 1};
    ModelWriter w = Head(6);
    w.NodeChunk(Facing("first", up));
    w.NodeChunk(Facing("second", up));  // the same triangle: the first node found stays
    Node trigger = Facing("volume", up, 2.0f);
    trigger.properties = modelwriter::PropertyBlock({{"trigger", "12"}});
    w.NodeChunk(trigger);
    w.End();
    ASSERT_NE(Load(w.bytes()), nullptr);
    V3D_UpdateModelMatrices(model_);
    ASSERT_TRUE(V3D_FindNode("volume", model_)->flags & NODE_TRIGGER);
    const float d[3] = {0, 0, -1};
    const float above[3] = {0, 0.2f, 10.5f};
    Aim(above, d);
    V3DNODE* node = nullptr;
    float distance = 0;
    V3DRAYHIT hit{};
    hit.node = &node;
    hit.distance = &distance;
    // Without a trigger output the hidden trigger node stays masked.
    EXPECT_EQ(V3D_PickModel(&camera_, 1, 1, model_, 100, &hit, nullptr, nullptr, 1), PICK_FLOOR);
    EXPECT_STREQ(node->name, "first");
    int32_t value = 0;
    EXPECT_EQ(V3D_PickModel(&camera_, 1, 1, model_, 100, &hit, nullptr, &value, 1), PICK_TRIGGER);
    EXPECT_STREQ(node->name, "volume");
    EXPECT_EQ(value, 12);
    EXPECT_FLOAT_EQ(distance, 8.5f);

    // The floor lies 10.5 below: a pick up to 10 reaches 11, a segment up to 10 only 10.1.
    EXPECT_EQ(V3D_PickModel(&camera_, 1, 1, model_, 10, &hit, nullptr, nullptr, 1), PICK_FLOOR);
    const float below[3] = {0, 0.2f, -50};
    EXPECT_EQ(V3D_IntersectModelSegment(above, below, model_, 10, &hit, 1), 0);
    const float nearer[3] = {0, 0.2f, 10.05f};
    EXPECT_EQ(V3D_IntersectModelSegment(nearer, below, model_, 10, &hit, 1), 1);
    EXPECT_STREQ(node->name, "first");
    EXPECT_EQ(V3D_PickModel(&camera_, 1, 1, model_, 9, &hit, nullptr, nullptr, 1), PICK_NONE);
    // A zero-length segment meets nothing.
    EXPECT_EQ(V3D_IntersectModelSegment(nearer, nearer, model_, 10, &hit, 1), 0);
}

TEST_F(PickTest, HeightsBelowAndLinesOfSight) {
    const float up[3] = {0, 0, 1};
    ModelWriter w = Head(6);
    w.NodeChunk(Facing("floor", up, 1.5f));
    w.End();
    ASSERT_NE(Load(w.bytes()), nullptr);
    V3D_UpdateModelMatrices(model_);
    V3DMATERIAL* material = nullptr;
    const float over[3] = {0, 0.2f, 7}, under[3] = {0, 0.2f, 1};
    EXPECT_FLOAT_EQ(V3D_GetModelHeightBelow(over, model_, &material), 1.5f);
    EXPECT_EQ(material, Mat("stone"));
    EXPECT_FLOAT_EQ(V3D_GetModelHeightBelow(under, model_, nullptr), 1 - 10000.0f);  // a surface above is not seen
    EXPECT_FLOAT_EQ(V3D_GetModelHeightBelow(under, nullptr, nullptr), 1.0f);
    instance_ = V3D_CreateModelInstance(model_);
    EXPECT_FLOAT_EQ(V3D_GetInstanceHeightBelow(over, instance_, nullptr), 1.5f);

    const struct {
        float start[3], end[3], eye;
        int blocked;
    } cases[] = {
        {{0, 0.2f, 5}, {0, 0.2f, -5}, 0, 1},
        {{0, 0.2f, 5}, {0, 0.2f, 1.5f}, 0, 0},  // the triangle lies exactly at the end: t = L is not blocked
        {{0, 0.2f, 5}, {0, 0.2f, 1.49f}, 0, 1},
        {{0, 0.2f, 5}, {0, 0.2f, 5}, 0, 0},  // no length, nothing lies on it
        {{0, 0.2f, 1}, {0, 0.2f, 0}, 0, 0},  // below the floor from the start
        {{0, 0.2f, 1}, {0, 0.2f, 0}, 2, 1},  // raised by half the eye height, the start is above it
        {{5, 5, 5}, {5, 5, -5}, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(V3D_ModelBlocksSegment(c.start, c.end, model_, c.eye), c.blocked)
            << c.start[2] << " -> " << c.end[2] << " eye " << c.eye;
}

TEST_F(PickTest, SkinnedNodesAnswerThroughHitVolumesOnlyInTheModelForms) {
    const float back[3] = {-1, 0, 0};
    Node skin = Facing("skin", back);
    for (Vertex& v : skin.parts[0].vertices)
        v.position[0] += 10;  // a wall at x = 10 facing the origin
    ModelWriter w = Head(6);
    w.NodeChunk(Bounded(skin, 10, 0, 0, 3));
    w.End();
    ASSERT_NE(Load(w.bytes()), nullptr);
    V3D_UpdateModelMatrices(model_);
    V3DNODE* node = V3D_FindNode("skin", model_);
    node->flags |= NODE_SKINNED;
    // One bone on the node with a sphere of radius 1 around (10, 0, 0).
    V3DHITBONE bone{};
    bone.node = node;
    bone.shapeCount = 1;
    V3DHITSHAPE shape{{10, 0, 0}, 1, 1, {0, 0, 1}, 1};
    V3DHITVOLUMES volumes{};
    volumes.boneCount = 1;
    volumes.shapeCount = 1;
    volumes.bones = &bone;
    volumes.shapes = &shape;
    model_->hitVolumes = &volumes;
    instance_ = V3D_CreateModelInstance(model_);

    const float origin[3] = {0, 0, 0.2f}, along[3] = {1, 0, 0};
    Aim(origin, along);
    const uint16_t* triangle = nullptr;
    float distance = 0, normal[3], uv[2] = {5, 5};
    V3DRAYHIT hit{};
    hit.triangle = &triangle;
    hit.distance = &distance;
    hit.normal = normal;
    EXPECT_EQ(V3D_PickModel(&camera_, 1, 1, model_, 100, &hit, uv, nullptr, 1), PICK_WALL);
    EXPECT_EQ(triangle, nullptr);  // a hit volume, not a triangle
    EXPECT_NEAR(distance, 9, 0.01);
    EXPECT_FLOAT_EQ(normal[0], -1);  // the reversed ray direction
    EXPECT_EQ(uv[0], 0.0f);
    // The segment query of the model form takes the same volume and reports its normal as it came.
    const float end[3] = {50, 0, 0.2f};
    normal[0] = 0;
    EXPECT_EQ(V3D_IntersectModelSegment(origin, end, model_, 100, &hit, 1), 1);
    EXPECT_EQ(triangle, nullptr);
    EXPECT_FLOAT_EQ(normal[0], -1);
    // The instance form tests the node's triangles inside its sphere.
    EXPECT_EQ(V3D_PickModelInstance(&camera_, 1, 1, instance_, 100, &hit, nullptr, nullptr, 1), PICK_WALL);
    EXPECT_NE(triangle, nullptr);
    EXPECT_NEAR(distance, 10, 1e-4);
    model_->hitVolumes = nullptr;
}

// The ray taken into node space by the walk's per-node transform gives the bits of TransformPoint and TransformDir,
// signed zeros, denormals and overflow to infinity included.
TEST(NodeRayTest, MatchesThePointAndDirectionTransforms) {
    const float big = 3e38f, tiny = 1e-40f, negZero = -0.0f;
    const V3DMATRIX matrices[] = {
        V3D_IdentityMatrix,
        {{1.7320508f, -1, 0, 1000.5f, 1, 1.7320508f, 0, -3, 0, 0, 2, 7, 0, 0, 0, 1}},  // turned, scaled, moved
        {{negZero, 1, negZero, negZero, 1, negZero, 0, negZero, negZero, 0, -1, 0, 0, 0, 0, 1}},
        {{big, big, -big, big, tiny, -tiny, tiny, 0, 0.1f, 0.2f, 0.3f, -big, 0, 0, 0, 1}},
        {{0.123f, -4.56f, 7.89f, -0.5f, 3.1f, 0.01f, -2.2f, 1e6f, -1e-3f, 5.5f, 0.25f, -1e6f, 0, 0, 0, 1}},
    };
    const float rays[][6] = {
        {0, 0, 0, 0, 0, -1},
        {negZero, negZero, negZero, negZero, negZero, negZero},
        {12.5f, -7.25f, 1e5f, 0.6f, -0.8f, 0.0f},
        {big, -big, tiny, 1, 1, 1},
        {-3.3f, 4.4f, -5.5f, 1e-20f, -2.0f, 0.5f},
    };
    for (const V3DMATRIX& m : matrices)
        for (const float* ray : rays) {
            const v3dmodel::NodeRay into(ray, ray + 3);
            float o[4], d[4], expectO[3], expectD[3];
            into.Into(m.m, o, d);
            v3dmodel::TransformPoint(m.m, ray, expectO);
            v3dmodel::TransformDir(m.m, ray + 3, expectD);
            SCOPED_TRACE(testing::Message() << "matrix " << &m - matrices << " ray " << (ray - rays[0]) / 6);
            EXPECT_EQ(std::memcmp(o, expectO, 12), 0) << o[0] << " " << o[1] << " " << o[2];
            EXPECT_EQ(std::memcmp(d, expectD, 12), 0) << d[0] << " " << d[1] << " " << d[2];
        }
}

}  // namespace
}  // namespace mtest
