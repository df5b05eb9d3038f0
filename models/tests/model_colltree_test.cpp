// Triangle trees against brute force, their shapes for one and two triangles, flat parts, the alpha cut-out, box
// collection, and hit volumes.
#include <cmath>
#include <cstring>

#include "core/alloc.h"
#include "models/tests/model_test_support.h"
#include "render/tests/render_test_support.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"

namespace mtest {
namespace {

// A node of one part holding the given triangles (9 floats each, no shared vertices).
V3DNODE* Soup(const std::vector<float>& triangles, V3DMATERIAL* material = nullptr) {
    const int n = int(triangles.size() / 9);
    V3DNODE* node = V3D_CreateNode(1, "soup", 3 * n, n);
    V3D_SetNodeMesh(node, n, material, 3 * n);
    for (int i = 0; i < 3 * n; ++i) {
        std::memcpy(node->vertices[i].position, &triangles[3 * size_t(i)], 12);
        node->indices[i] = uint16_t(i);
    }
    return node;
}

const float* TreeBox(const V3DCOLLTREE* tree, float* box) {
    std::memcpy(box, tree->boxMin, 12);
    std::memcpy(box + 3, tree->boxMax, 12);
    return box;
}

// Nearest hit through the tree: t, or -1 without a hit.
float TreeHit(V3DNODE* node, const float* o, const float* d, const uint16_t** tri = nullptr) {
    const V3DMESHPART& part = node->parts[0];
    float box[6], best = 1e30f, u, v;
    const uint16_t* found = nullptr;
    const int hits = V3D_RayCollTree(part.vertices, TreeBox(part.collisionTree, box), part.collisionTree->nodes, o, d,
                                     &best, &found, &u, &v, part.material);
    if (tri)
        *tri = found;
    return hits ? best : -1.0f;
}

float BruteHit(V3DNODE* node, const float* o, const float* d) {
    float best = -1.0f;
    const V3DMESHPART& part = node->parts[0];
    for (int t = 0; t < part.triangleCount; ++t) {
        float tt, u, v;
        const uint16_t* i = part.indices + 3 * t;
        if (V3D_RayTriangle(part.vertices[i[0]].position, part.vertices[i[1]].position, part.vertices[i[2]].position, o,
                            d, &tt, &u, &v) &&
            tt >= 0 && (best < 0 || tt < best))
            best = tt;
    }
    return best;
}

TEST(CollTree, OneAndTwoTriangles) {
    V3DNODE* one = Soup({0, 0, 0, 1, 0, 0, 0, 1, 0});
    ASSERT_EQ(V3D_BuildCollTrees(one), 1);
    const V3DCOLLNODE& root = one->parts[0].collisionTree->nodes[0];
    EXPECT_EQ(root.flags & 0xC0, 0xC0);
    EXPECT_EQ(root.child0, one->indices);
    EXPECT_EQ(root.child1, nullptr);
    V3D_FreeNode(one);

    V3DNODE* two = Soup({0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 0, 0, 6, 0, 0, 5, 1, 0});
    ASSERT_EQ(V3D_BuildCollTrees(two), 1);
    const V3DCOLLNODE& r2 = two->parts[0].collisionTree->nodes[0];
    EXPECT_EQ(r2.flags & 0xC0, 0xC0);
    EXPECT_EQ(r2.child0, two->indices);
    EXPECT_EQ(r2.child1, two->indices + 3);
    // The second triangle's box is tightened on x from below: 5 of 6 is offset floor(5 * 255 / 6) = 212.
    EXPECT_EQ(r2.minOffset[0], 212);
    EXPECT_EQ(r2.flags & 0x20, 0);
    const float o[3] = {5.2f, 0.2f, 3}, d[3] = {0, 0, -1};
    const uint16_t* tri;
    EXPECT_FLOAT_EQ(TreeHit(two, o, d, &tri), 3.0f);
    EXPECT_EQ(tri, two->indices + 3);
    V3D_FreeNode(two);

    // Skinned nodes and nodes without triangles get no trees.
    V3DNODE* skinned = Soup({0, 0, 0, 1, 0, 0, 0, 1, 0});
    skinned->flags |= NODE_SKINNED;
    EXPECT_EQ(V3D_BuildCollTrees(skinned), 0);
    V3D_FreeNode(skinned);
    EXPECT_EQ(V3D_BuildCollTrees(nullptr), 0);
}

TEST(CollTree, EqualCentroidsAndFlatPartsStillSplit) {
    std::vector<float> same;
    for (int i = 0; i < 7; ++i)
        same.insert(same.end(), {0, 0, 0, 1, 0, 0, 0, 1, 0});
    V3DNODE* stack = Soup(same);
    ASSERT_EQ(V3D_BuildCollTrees(stack), 1);
    const float o[3] = {0.25f, 0.25f, 1}, d[3] = {0, 0, -1};
    EXPECT_FLOAT_EQ(TreeHit(stack, o, d), 1.0f);
    V3D_FreeNode(stack);

    // A flat grid: the z extent is zero and every ray from above finds the plane.
    V3DNODE* grid = V3D_CreatePlaneNode(nullptr, "flat", nullptr, 10, 10, 8, 8);
    ASSERT_EQ(V3D_BuildCollTrees(grid), 1);
    const V3DCOLLNODE* nodes = grid->parts[0].collisionTree->nodes;
    for (int i = 0; i < grid->triangleCount; ++i)
        if (nodes[i].child0 || nodes[i].child1) {
            EXPECT_EQ(nodes[i].minOffset[2], 0);
            EXPECT_EQ(nodes[i].maxOffset[2], 0);
        }
    for (float x = 0.05f; x < 10; x += 0.37f)
        for (float y = 0.05f; y < 10; y += 0.41f) {
            const float from[3] = {x, y, 2};
            EXPECT_FLOAT_EQ(TreeHit(grid, from, d), 2.0f) << x << "," << y;
        }
    V3D_FreeNode(grid);
}

TEST(CollTree, CornersThatAreNotNumbersBuildATree) {
    // A model file may hold any float: an infinite box side gives child offsets of NaN, which must quantise to the
    // parent's own bound rather than reach an integer conversion (clang's undefined-behaviour sanitizer flags that).
    const float nan = std::nanf(""), inf = INFINITY;
    V3DNODE* node = Soup({0, 0, 0, 1, 0, 0, 0, 1, 0, nan, 0, 0, 1, nan, 0, 0, 1, 2, 4, 4, 0, inf, 4, 0, 4, 5, -inf});
    ASSERT_EQ(V3D_BuildCollTrees(node), 1);
    const float o[3] = {0.2f, 0.2f, 1}, d[3] = {0, 0, -1};
    TreeHit(node, o, d);  // the walk ends, whatever the damaged boxes let it reach
    V3D_FreeNode(node);
}

TEST(CollTree, HitsEqualBruteForceOnRandomRays) {
    uint32_t seed = 99;
    auto next = [&seed](float scale) {
        seed = seed * 1664525u + 1013904223u;
        return (float(seed >> 8) / float(1 << 24) - 0.5f) * scale;
    };
    std::vector<float> soup;
    for (int t = 0; t < 400; ++t) {
        const float c[3] = {next(40), next(40), next(10)};
        for (int k = 0; k < 3; ++k)
            for (int a = 0; a < 3; ++a)
                soup.push_back(c[a] + next(4));
    }
    V3DNODE* node = Soup(soup);
    ASSERT_EQ(V3D_BuildCollTrees(node), 1);
    int hits = 0;
    for (int r = 0; r < 10000; ++r) {
        float o[3] = {next(60), next(60), next(30)};
        float d[3] = {next(2), next(2), next(2)};
        const float tree = TreeHit(node, o, d), brute = BruteHit(node, o, d);
        ASSERT_EQ(tree < 0, brute < 0) << "ray " << r;
        if (brute >= 0) {
            EXPECT_NEAR(tree, brute, 1e-4f * (1 + brute)) << "ray " << r;
            ++hits;
        }
    }
    EXPECT_GT(hits, 500);  // the rays do meet the soup

    // Box collection returns exactly the triangles whose boxes meet the query box (up to the tree's looser boxes).
    V3DPOOL* pool = V3D_PoolCreate(nullptr, 64, sizeof(V3DCOLLECTEDTRI));
    V3DCOLLECTEDTRI* head = nullptr;
    const float query[6] = {-5, -5, -5, 5, 5, 5};
    float box[6];
    V3D_CollectCollTree(TreeBox(node->parts[0].collisionTree, box), node->parts[0].collisionTree->nodes, query, 7,
                        node->vertices, node, pool, &head, nullptr);
    int collected = 0, inside = 0;
    for (V3DCOLLECTEDTRI* t = head; t; t = t->next, ++collected)
        EXPECT_EQ(t->tag, 7);
    for (int t = 0; t < node->triangleCount; ++t) {
        float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
        for (int k = 0; k < 3; ++k)
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::fmin(lo[a], node->vertices[3 * t + k].position[a]);
                hi[a] = std::fmax(hi[a], node->vertices[3 * t + k].position[a]);
            }
        inside += lo[0] <= 5 && hi[0] >= -5 && lo[1] <= 5 && hi[1] >= -5 && lo[2] <= 5 && hi[2] >= -5;
    }
    EXPECT_GE(collected, inside);
    EXPECT_LE(collected, inside + inside / 5 + 2);
    V3D_PoolDestroy(pool);
    V3D_FreeNode(node);
}

// ---- The alpha cut-out needs a texture that a texel reader can lock ----

class CutOutTest : public rtest::DeviceTest {};

TEST_F(CutOutTest, RaysPassThroughCutOutsToTheTriangleBehind) {
    Open();
    V3DTEXTURE* texture = V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8));
    ASSERT_TRUE(texture);
    ASSERT_TRUE(V3D_CreateTextureData(texture, 2, 1, 0, 1));
    void* bits = nullptr;
    int pitch = 0;
    ASSERT_TRUE(V3D_LockTexture(texture, 0, 0, &bits, &pitch, nullptr));
    const uint8_t texels[8] = {0, 0, 0, 0, 255, 255, 255, 255};  // left texel clear, right texel solid
    std::memcpy(bits, texels, 8);
    V3D_UnlockTexture(texture, 0, 0);
    V3DMATERIAL* material = V3D_NewMaterial(texture);
    material->flags |= V3D_MAT_ALPHATEST;

    // Behind (z = 0, solid texel) first, in front (z = 1, clear texel) second.
    V3DNODE* node = Soup({-1, -1, 0, 3, -1, 0, -1, 3, 0, -1, -1, 1, 3, -1, 1, -1, 3, 1}, material);
    for (int i = 0; i < 6; ++i) {
        node->vertices[i].u = i < 3 ? 0.75f : 0.25f;
        node->vertices[i].v = 0.5f;
    }
    ASSERT_EQ(V3D_BuildCollTrees(node), 1);
    const float o[3] = {0, 0, 5}, d[3] = {0, 0, -1};
    const uint16_t* tri = nullptr;
    EXPECT_FLOAT_EQ(TreeHit(node, o, d, &tri), 5.0f);
    EXPECT_EQ(tri, node->indices);
    // A texture still loading skips the test for the second child: the front triangle counts.
    texture->flags |= V3D_TEX_LOADING;
    EXPECT_FLOAT_EQ(TreeHit(node, o, d, &tri), 4.0f);
    EXPECT_EQ(tri, node->indices + 3);
    texture->flags &= ~V3D_TEX_LOADING;
    // Without the ALPHATEST flag the front triangle is hit.
    material->flags &= ~V3D_MAT_ALPHATEST;
    EXPECT_FLOAT_EQ(TreeHit(node, o, d), 4.0f);
    V3D_FreeNode(node);
    V3D_FreeMaterial(material);
    V3D_ReleaseTexture(texture);
}

TEST(RayTriangle, ParallelRaysNeverHit) {
    const float a[3] = {0, 0, 0}, b[3] = {0, 1, 0}, c[3] = {1, 0, 0};
    const float o[3] = {0.2f, 0.2f, 1}, along[3] = {1, 0, 0}, down[3] = {0, 0, -1};
    float t, u, v;
    EXPECT_EQ(V3D_RayTriangle(a, b, c, o, along, &t, &u, &v), 0);
    ASSERT_EQ(V3D_RayTriangle(a, b, c, o, down, &t, &u, &v), 1);
    EXPECT_FLOAT_EQ(t, 1.0f);
    // The hit point is a + u (c - a) + v (b - a).
    EXPECT_FLOAT_EQ(u, 0.2f);
    EXPECT_FLOAT_EQ(v, 0.2f);
}

// ---- Hit volumes ----

TEST_F(ModelTest, HitVolumesPickTheNearestBone) {
    ModelWriter w = Head(6);
    Node bip = MakeNode("bip01", "", {Quad(0)});
    bip.box[3] = bip.box[4] = bip.box[5] = 2;
    w.NodeChunk(bip);
    w.NodeChunk(MakeNode("head", "bip01"));
    w.NodeChunk(MakeNode("arm", "bip01"));
    modelwriter::HitVolumes hv;
    hv.bones = {{"head", 0, 1}, {"arm", 1, 2}, {"nobody", 3, 0}};
    hv.shapes = {{{0, 0, 10}, 1, {0, 0, 1}, 1}, {{5, 0, 0}, 1, {1, 0, 0}, 1}, {{8, 0, 0}, 1, {1, 0, 0}, 4}};
    w.HitVolumesChunk(hv);
    ASSERT_NE(Load(w.bytes()), nullptr) << status_;
    V3DHITVOLUMES* vol = model_->hitVolumes;
    ASSERT_NE(vol, nullptr);
    EXPECT_EQ(vol->rootNode, V3D_FindNode("bip01", model_));
    EXPECT_FLOAT_EQ(vol->centre[0], 1.0f);
    EXPECT_FLOAT_EQ(vol->radius, 1.8f);
    EXPECT_EQ(vol->bones[0].node, V3D_FindNode("head", model_));
    EXPECT_EQ(vol->bones[2].node, nullptr);

    // Node world matrices are identity: shapes sit at their bone-space centres. The rejection sphere around
    // (1, 1, 1) of radius 1.8 is met by rays through the middle.
    V3DNODE* hit = nullptr;
    float distance = -1, normal[3];
    const float o[3] = {1, 1, 1};
    const float toArm[3] = {1, -0.2f, -0.2f};
    float dir[3] = {toArm[0], toArm[1], toArm[2]};
    const float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    for (float& x : dir)
        x /= len;
    ASSERT_EQ(V3D_RayHitVolumes(vol, 100, o, dir, &distance, &hit, normal, 0), 1);
    EXPECT_EQ(hit, V3D_FindNode("arm", model_));
    EXPECT_NEAR(distance, std::sqrt(18.0f) - 1.0f, 1e-5f);  // |(5, 0, 0) - (1, 1, 1)| - radius
    EXPECT_NEAR(normal[0], -dir[0], 1e-6f);
    // Too far away: the maximum distance cuts the hit.
    EXPECT_EQ(V3D_RayHitVolumes(vol, 3, o, dir, &distance, &hit, normal, 0), 0);
    // Distances run from the ray's origin: coming back along x from (12, 0, 0), the stretched shape at (8, 0, 0) is
    // met first (4 - 1 away) although the sphere at (5, 0, 0) lies nearer the coordinate origin.
    const float fromRight[3] = {12, 0, 0}, left[3] = {-1, 0, 0};
    ASSERT_EQ(V3D_RayHitVolumes(vol, 100, fromRight, left, &distance, &hit, normal, 0), 1);
    EXPECT_FLOAT_EQ(distance, 3.0f);
    // A ray pointing away from the root sphere is refused at once.
    const float away[3] = {-1, 0, 0}, far[3] = {-10, 1, 1};
    EXPECT_EQ(V3D_RayHitVolumes(vol, 100, far, away, &distance, &hit, normal, 0), 0);
}

}  // namespace
}  // namespace mtest
