// Bounds, Ritter spheres, normals, the three builders in their vertex and triangle orders, and tangent frames.
#include <cmath>
#include <cstring>

#include "models/tests/model_test_support.h"

namespace mtest {
namespace {

// The result is flat, three entries per triangle, so entry 3 * t is the first corner of triangle
// t. Being a copy, it compares with a whole expected list in one check.
std::vector<int> Triangles(const V3DNODE* node) {
    return std::vector<int>(node->indices, node->indices + 3 * node->triangleCount);
}

TEST(Builders, PlaneGridOrder) {
    V3DNODE* plane = V3D_CreatePlaneNode(nullptr, "grid", nullptr, 4, 2, 1, 1);
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(plane->vertexCount, 4);
    // Vertices run along x first: 0 is (0, 0), 1 is (4, 0), 2 is (0, 2) and 3 is (4, 2). Both
    // triangles start at vertex 0 and turn counterclockwise seen from +z, so changing this order
    // would flip or re-split the cell.
    EXPECT_EQ(Triangles(plane), (std::vector<int>{0, 3, 2, 0, 1, 3}));
    EXPECT_FLOAT_EQ(plane->vertices[3].position[0], 4.0f);
    EXPECT_FLOAT_EQ(plane->vertices[3].position[1], 2.0f);
    EXPECT_FLOAT_EQ(plane->vertices[2].v, 1.0f);
    EXPECT_EQ(plane->parts[0].triangleCount, 2);
    // Half the diagonal of a 4 by 2 plane is sqrt(2 * 2 + 1 * 1) = sqrt(5); the builder adds a
    // margin of 0.01 to it.
    EXPECT_NEAR(plane->sphereRadius, std::sqrt(5.0f) + 0.01f, 1e-5f);
    V3D_FreeNode(plane);

    const float origin[3] = {1, 1, 7};
    // Three columns and two rows need (3 + 1) * (2 + 1) = 12 vertices and 3 * 2 * 2 = 12
    // triangles, so the two counts agree only by chance.
    V3DNODE* grid = V3D_CreatePlaneNode(origin, "grid", nullptr, 3, 3, 3, 2);
    EXPECT_EQ(grid->vertexCount, 12);
    EXPECT_EQ(grid->triangleCount, 12);
    // Recomputed normals of a flat grid are the plane's normal.
    for (int i = 0; i < grid->vertexCount; ++i)
        std::memset(grid->vertices[i].normal, 0, 12);
    // The normals were cleared just before, so a z of 1 can only come from this call and not from
    // what the builder stored.
    V3D_ComputeNodeNormals(grid);
    for (int i = 0; i < grid->vertexCount; ++i)
        EXPECT_NEAR(grid->vertices[i].normal[2], 1.0f, 1e-3f) << i;
    V3D_FreeNode(grid);

    // Zero and negative counts are refused, and so is a grid too large: 256 by 256 cells would
    // need 257 * 257 = 66049 vertices, more than 16 bits can number.
    for (auto [columns, rows] : std::vector<std::pair<int, int>>{{0, 1}, {1, 0}, {-3, 2}, {256, 256}})
        EXPECT_EQ(V3D_CreatePlaneNode(nullptr, "g", nullptr, 1, 1, columns, rows), nullptr) << columns << "x" << rows;
    EXPECT_EQ(V3D_CreateSphereNode("s", nullptr, 1, 0, 4), nullptr);
}

TEST(Builders, SphereAndBox) {
    // Four slices and two stacks give rows of five vertices, 5 * 3 = 15 in all. The 4 * 2 cells
    // hold two triangles each, with none dropped in the first or last stack.
    V3DNODE* sphere = V3D_CreateSphereNode("ball", nullptr, 2.0f, 4, 2);
    ASSERT_NE(sphere, nullptr);
    EXPECT_EQ(sphere->vertexCount, 15);
    EXPECT_EQ(sphere->triangleCount, 16);
    // The first stack row: (p + 6, p + 1, p) and (p + 5, p + 6, p) with p = 0.
    EXPECT_EQ(Triangles(sphere)[0], 6);
    EXPECT_EQ(Triangles(sphere)[5], 0);
    // The fifth vertex of each row repeats the position of the first. This closes the seam while
    // leaving both ends of the row their own texture coordinates.
    for (int row = 0; row < 3; ++row)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(sphere->vertices[row * 5 + 4].position[k], sphere->vertices[row * 5].position[k], 1e-6f);
    // Middle row, slice 1: theta = 90 degrees gives (-r, 0, 0).
    EXPECT_NEAR(sphere->vertices[6].position[0], -2.0f, 1e-5f);
    // One slice out of four already reaches u = 0.5, so u is not the plain fraction of the turn,
    // which would be 0.25.
    EXPECT_NEAR(sphere->vertices[6].u, 0.5f, 1e-6f);
    V3D_FreeNode(sphere);

    const float origin[3] = {10, 0, 0};
    // The sizes are full extents around the origin: x runs from 9 to 11, y from -2 to 2 and z from
    // -3 to 3.
    V3DNODE* box = V3D_CreateBoxNode(origin, nullptr, 2, 4, 6);
    ASSERT_NE(box, nullptr);
    // The box builder takes no name and uses "base", the node that V3D_GetModelBounds looks for.
    EXPECT_STREQ(box->name, "base");
    // Six faces with four vertices each; corners are not shared, because each face needs its own
    // normals and texture coordinates.
    EXPECT_EQ(box->vertexCount, 24);
    EXPECT_EQ(Triangles(box)[0], 2);
    EXPECT_EQ(Triangles(box)[5], 0);
    // Face 4 (top), its second vertex: (min, max, max).
    EXPECT_FLOAT_EQ(box->vertices[17].position[0], 9.0f);
    // Each face owns four consecutive vertices, so face 4 starts at 4 * 4 = 16 and index 17 is its
    // second.
    EXPECT_FLOAT_EQ(box->vertices[17].position[1], 2.0f);
    EXPECT_FLOAT_EQ(box->vertices[17].position[2], 3.0f);
    EXPECT_FLOAT_EQ(box->vertices[17].normal[2], 1.0f);
    EXPECT_FLOAT_EQ(box->vertices[18].u, 1.0f);
    // The half extents 1, 2 and 3 give a squared radius of 14; the offset of 10 in x plays no
    // part.
    EXPECT_FLOAT_EQ(box->sphereRadiusSq, 1 + 4 + 9);
    // Every triangle's (b - a) x (c - a) points along its face's normal.
    for (int t = 0; t < 12; ++t) {
        const float* a = box->vertices[box->indices[3 * t]].position;
        const float* b = box->vertices[box->indices[3 * t + 1]].position;
        const float* c = box->vertices[box->indices[3 * t + 2]].position;
        const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                            e1[0] * e2[1] - e1[1] * e2[0]};
        const float* face = box->vertices[box->indices[3 * t]].normal;
        // The comparison is strict, so a triangle without area, whose cross product is zero, fails
        // as well as one wound the wrong way.
        EXPECT_GT(n[0] * face[0] + n[1] * face[1] + n[2] * face[2], 0.0f) << t;
    }
    V3D_FreeNode(box);
}

TEST(Bounds, RitterSpheresEncloseTheirVertices) {
    // One vertex and no triangles: the bounds come from the vertices alone, and a single point
    // gives a radius of 0 and a box without extent.
    V3DNODE* one = V3D_CreateNode(1, "one", 1, 0);
    one->vertices[0].position[0] = 3;
    V3D_ComputeNodeBounds(one);
    EXPECT_FLOAT_EQ(one->sphereRadius, 0.0f);
    EXPECT_FLOAT_EQ(one->sphereCentre[0], 3.0f);
    EXPECT_FLOAT_EQ(one->boxMax[0], one->boxMin[0]);
    V3D_FreeNode(one);

    // Octahedron corners: the extreme pairs already give the unit sphere at the origin.
    const float corners[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    V3DNODE* octa = V3D_CreateNode(1, "octa", 6, 0);
    for (int i = 0; i < 6; ++i)
        std::memcpy(octa->vertices[i].position, corners[i], 12);
    V3D_ComputeNodeBounds(octa);
    EXPECT_NEAR(octa->sphereRadius, 1.0f, 1e-3f);
    EXPECT_NEAR(octa->sphereCentre[1], 0.0f, 1e-6f);
    V3D_FreeNode(octa);

    // Pseudo-random clouds: every vertex lies inside (up to the table square root's accuracy).
    uint32_t seed = 12345;
    // The unsigned arithmetic wraps by definition, so each run sees the same clouds. The shift
    // keeps 24 bits, which a float holds exactly, and the result lies from -10 up to but not
    // including 10.
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1 << 24) * 20.0f - 10.0f;
    };
    for (int round = 0; round < 20; ++round) {
        V3DNODE* cloud = V3D_CreateNode(1, "cloud", 50, 0);
        for (int i = 0; i < 50; ++i)
            for (float& c : cloud->vertices[i].position)
                c = next();
        V3D_ComputeNodeBounds(cloud);
        for (int i = 0; i < 50; ++i) {
            const float* p = cloud->vertices[i].position;
            const float dx = p[0] - cloud->sphereCentre[0], dy = p[1] - cloud->sphereCentre[1],
                        dz = p[2] - cloud->sphereCentre[2];
            EXPECT_LE(std::sqrt(dx * dx + dy * dy + dz * dz), cloud->sphereRadius * 1.001f);
        }
        V3D_FreeNode(cloud);
    }
}

TEST_F(ModelTest, ModelBoundsSphereAndBoxAbove) {
    model_ = V3D_CreateModel();
    float box[6];
    V3D_GetModelBounds(model_, box);  // no "base": not computed, searched again next time
    // The box stores its minimum in entries 0 to 2 and its maximum in 3 to 5. Without a "base" it
    // is unbounded, from -V3D_BIG to V3D_BIG.
    EXPECT_EQ(box[0], -V3D_BIG);
    EXPECT_EQ(box[5], V3D_BIG);

    V3DNODE* base = V3D_CreateBoxNode(nullptr, Mat("stone"), 2, 2, 2);
    V3D_AttachNode(nullptr, base, model_);
    const float up[3] = {0, 0, 5};
    V3DNODE* top = V3D_CreatePlaneNode(up, "top", Mat("stone"), 1, 1, 1, 1);
    V3D_AttachNode(base, top, model_);
    V3D_GetModelBounds(model_, box);
    EXPECT_FLOAT_EQ(box[0], -1.0f);
    EXPECT_FLOAT_EQ(box[5], 5.0f);

    // Only the plane at z = 5 reaches above 4, so the box starts at z = 5 and ends at the plane's
    // x of 1.
    V3D_GetModelBoxAbove(box, model_, 4.0f);
    EXPECT_FLOAT_EQ(box[2], 5.0f);
    EXPECT_FLOAT_EQ(box[3], 1.0f);
    V3D_GetModelBoxAbove(box, model_, 100.0f);
    // With nothing above the height the minimum stays at V3D_BIG, an inverted box, unlike the
    // unbounded one of a model without "base".
    EXPECT_EQ(box[0], V3D_BIG);

    float sphere[5];
    // A sphere that still included the plane would span z from -1 to 5 and need a radius of at
    // least 3, well over the upper limit of about 2.08 below.
    V3D_HideNode(top);
    V3D_ComputeModelSphere(model_, sphere);
    EXPECT_GE(sphere[3], std::sqrt(3.0f) - 2e-3f);  // Ritter's sphere holds the eight corners, a little loosely
    EXPECT_LE(sphere[3], 1.2f * std::sqrt(3.0f));
    V3D_ComputeModelSphere(nullptr, sphere);
    EXPECT_EQ(sphere[3], 0.0f);

    EXPECT_EQ(V3D_HasValidTexCoords(model_), 1);
    top->vertices[3].u = 0.5f;  // (0, 0), (1, 0)... the first triangle (0, 3, 2) becomes collinear in uv
    top->vertices[3].v = 0.0f;
    top->vertices[2].v = 0.0f;
    // The plane is still hidden from the sphere check above, so hidden nodes count here too.
    EXPECT_EQ(V3D_HasValidTexCoords(model_), 0);

    V3DMATRIX shift;
    V3D_MatTranslation(&shift, 0, 0, 1);
    V3D_TransformNodeVertices(top, &shift);
    // Moving the vertices also refreshes the node's box, 5 + 1 = 6, without a separate bounds
    // call.
    EXPECT_FLOAT_EQ(top->boxMin[2], 6.0f);
}

TEST(Tangents, FramesStayFiniteForZeroNormals) {
    V3DNODE* plane = V3D_CreatePlaneNode(nullptr, "p", nullptr, 1, 1, 1, 1);
    std::memset(plane->vertices[0].normal, 0, 12);
    plane->vertices[1].u = plane->vertices[0].u;  // a triangle without texture area adds nothing
    // A zero normal and a triangle without texture area both invite a division by zero, which
    // would show up below as infinities or NaNs.
    V3D_ComputePartTangents(&plane->parts[0]);
    ASSERT_NE(plane->parts[0].tangents, nullptr);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 9; ++k)
            EXPECT_TRUE(std::isfinite((&plane->parts[0].tangents[i].tangent[0])[k])) << i << " " << k;
    V3D_FreeNodeTangents(plane);
    // The pointer is cleared as well as freed, so V3D_FreeNode does not meet a stale one.
    EXPECT_EQ(plane->parts[0].tangents, nullptr);
    V3D_FreeNode(plane);
}

}  // namespace
}  // namespace mtest
