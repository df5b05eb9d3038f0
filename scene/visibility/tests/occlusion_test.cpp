// The occlusion buffer: scan conversion against the per-pixel reference, the fill rule, the occluder rasteriser's
// facing test, lazy clear, limits and allocation failure, and the box and rectangle tests.
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "core/alloc.h"
#include "math/v3d_numeric.h"
#include "models/v3d_model.h"
#include "scene/visibility/tests/occlusion_reference.h"
#include "scene/visibility/tests/view_test_support.h"
#include "scene/visibility/v3d_occlusion.h"

using namespace vtest;

namespace {

using Camera = std::unique_ptr<V3DCAMERA, CameraDeleter>;
struct BufferDeleter {
    void operator()(V3DOCCLUSIONBUFFER* b) const { V3D_DestroyOcclusionBuffer(b); }
};
using Buffer = std::unique_ptr<V3DOCCLUSIONBUFFER, BufferDeleter>;
struct NodeDeleter {
    void operator()(V3DNODE* n) const { V3D_FreeNode(n); }
};
using Node = std::unique_ptr<V3DNODE, NodeDeleter>;

// ---- Scan conversion ----------------------------------------------------------------------------------------------

constexpr int W = 64, H = 48;

struct Coverage {
    std::vector<float> engine = std::vector<float>(W * H, 2.0f), reference = std::vector<float>(W * H, 2.0f);
    void Fill(const float* a, const float* b, const float* c) {
        V3D_OcclusionFillTriangle(engine.data(), W, a, b, c, H);
        occref::FillTriangle(reference.data(), W, H, a, b, c);
    }
    void ExpectEqual(const char* what) {
        for (int i = 0; i < W * H; ++i) {
            ASSERT_EQ(engine[size_t(i)] == 2.0f, reference[size_t(i)] == 2.0f)
                << what << " pixel " << i % W << "," << i / W;
            ASSERT_NEAR(engine[size_t(i)], reference[size_t(i)], 1e-5) << what << " pixel " << i % W << "," << i / W;
        }
    }
};

TEST(OcclusionFill, RandomTrianglesMatchThePerPixelReference) {
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> x(-8, W + 8), y(-8, H + 8), z(0, 1);
    // Half of the vertices snap to a 1/32 grid, so that samples lie exactly on edges and 28.4 rounding meets ties.
    std::uniform_int_distribution<int> gx(-8 * 32, (W + 8) * 32), gy(-8 * 32, (H + 8) * 32);
    for (int n = 0; n < 1500; ++n) {
        float v[3][3];
        for (auto& p : v) {
            if (rng() % 2) {
                p[0] = x(rng);
                p[1] = y(rng);
            } else {
                p[0] = float(gx(rng)) / 32.0f;
                p[1] = float(gy(rng)) / 32.0f;
            }
            p[2] = z(rng);
        }
        Coverage cov;
        cov.Fill(v[0], v[1], v[2]);
        cov.ExpectEqual("random");
        if (HasFatalFailure())
            return;
    }
}

TEST(OcclusionFill, SharedEdgesCoverEachPixelOnce) {
    std::mt19937 rng(4);
    std::uniform_int_distribution<int> g(0, 40 * 4);
    for (int n = 0; n < 300; ++n) {
        float q[4][3];
        for (auto& p : q) {
            p[0] = float(g(rng)) / 4.0f + 0.5f;  // quarter pixels: edges through many centres
            p[1] = float(g(rng)) / 4.0f;
            p[2] = 0.5f;
        }
        // Vertices 1 and 3 on opposite sides of the diagonal 0-2: two triangles that only share that edge.
        auto side = [&](const float* p) {
            return (q[2][0] - q[0][0]) * (p[1] - q[0][1]) - (q[2][1] - q[0][1]) * (p[0] - q[0][0]);
        };
        if (!(side(q[1]) * side(q[3]) < 0))
            continue;
        std::vector<float> a(W * H, 2.0f), b(W * H, 2.0f);
        V3D_OcclusionFillTriangle(a.data(), W, q[0], q[1], q[2], H);
        V3D_OcclusionFillTriangle(b.data(), W, q[0], q[2], q[3], H);
        for (int i = 0; i < W * H; ++i)
            ASSERT_FALSE(a[size_t(i)] != 2.0f && b[size_t(i)] != 2.0f) << "pixel " << i % W << "," << i / W;
    }
}

TEST(OcclusionFill, LeftAndTopEdgesAreInRightAndBottomAreOut) {
    struct Case {
        const char* name;
        float a[3], b[3], c[3];
        int column, row;
        bool covered;
    };
    // Pixel centres lie at (c + 0.5, r + 0.5).
    const Case cases[] = {
        {"LeftEdge", {10.5f, 2, 0}, {10.5f, 30, 0}, {30, 16, 0}, 10, 16, true},
        {"RightEdge", {20.5f, 2, 0}, {2, 16, 0}, {20.5f, 30, 0}, 20, 16, false},
        {"TopEdge", {2, 5.5f, 0}, {30, 5.5f, 0}, {16, 30, 0}, 16, 5, true},
        {"BottomEdge", {16, 1, 0}, {2, 9.5f, 0}, {30, 9.5f, 0}, 16, 9, false},
        {"InsideNearTheEdge", {10.4f, 2, 0}, {10.4f, 30, 0}, {30, 16, 0}, 10, 16, true},
        {"OutsideNearTheEdge", {10.6f, 2, 0}, {10.6f, 30, 0}, {30, 16, 0}, 10, 16, false},
    };
    for (const Case& k : cases) {
        std::vector<float> d(W * H, 2.0f);
        V3D_OcclusionFillTriangle(d.data(), W, k.a, k.b, k.c, H);
        EXPECT_EQ(d[size_t(k.row * W + k.column)] != 2.0f, k.covered) << k.name;
    }
}

TEST(OcclusionFill, NeverWritesOutsideTheRowsAndStride) {
    // Guard floats around the buffer; huge, non-finite and off-buffer triangles leave them alone.
    std::vector<float> d(W * H + 2 * W, 3.0f);
    float* buffer = d.data() + W;
    const float big[3] = {-1e9f, -1e9f, 0}, nan[3] = {NAN, 5, 0}, a[3] = {-50, -50, 0.5f}, b[3] = {3 * W, -50, 0.5f},
                c[3] = {-50, 3 * H, 0.5f}, inf[3] = {5, 5, INFINITY};
    V3D_OcclusionFillTriangle(buffer, W, a, b, c, H);
    V3D_OcclusionFillTriangle(buffer, W, big, b, c, H);
    V3D_OcclusionFillTriangle(buffer, W, nan, b, c, H);
    V3D_OcclusionFillTriangle(buffer, W, inf, b, c, H);
    for (int i = 0; i < W; ++i) {
        EXPECT_EQ(d[size_t(i)], 3.0f);
        EXPECT_EQ(d[size_t(W + W * H + i)], 3.0f);
    }
    // The first triangle covers the whole buffer; the others are refused (beyond 65536 pixels, or not finite).
    EXPECT_EQ(buffer[0], 0.5f);
    EXPECT_EQ(buffer[W * H - 1], 0.5f);
}

// ---- The rasteriser and the tests ----------------------------------------------------------------------------------

// A one-part node with the vertices and triangles given, identity world matrix.
Node Mesh(const std::vector<std::array<float, 3>>& vertices, const std::vector<uint16_t>& indices) {
    const int vc = int(vertices.size()), tc = int(indices.size() / 3);
    Node n(V3D_CreateNode(1, "occluder", vc, tc));
    V3D_SetNodeMesh(n.get(), tc, nullptr, vc);
    for (int i = 0; i < vc; ++i)
        n->vertices[i] =
            V3DVERTEX{{vertices[size_t(i)][0], vertices[size_t(i)][1], vertices[size_t(i)][2]}, {0, 0, 1}, 0, 0};
    for (size_t i = 0; i < indices.size(); ++i)
        n->indices[i] = indices[i];
    n->worldMatrix = V3D_IdentityMatrix;
    return n;
}

// A wall across the view at distance x, seen from the origin looking along +X (screen right is -Y, up is +Z), wound
// counter-clockwise on the screen.
Node Wall(float x, float halfY, float halfZ, bool facing = true) {
    const std::vector<std::array<float, 3>> v = {
        {x, halfY, halfZ}, {x, halfY, -halfZ}, {x, -halfY, -halfZ}, {x, -halfY, halfZ}};
    return facing ? Mesh(v, {0, 1, 2, 0, 2, 3}) : Mesh(v, {0, 2, 1, 0, 3, 2});
}

class OcclusionTest : public ::testing::Test {
protected:
    void SetUp() override {
        camera_.reset(PerspectiveCamera(256, 256, 900, 900, 1, 1000));
        V3D_UpdateCamera(camera_.get());
        buffer_.reset(V3D_CreateOcclusionBuffer());
    }
    int Box(double x0, double y0, double z0, double x1, double y1, double z1) {
        const double box[6] = {x0, y0, z0, x1, y1, z1};
        return V3D_OcclusionTestBox(box, camera_.get(), buffer_.get());
    }
    Camera camera_;
    Buffer buffer_;
};

TEST_F(OcclusionTest, WallHidesWhatIsBehindIt) {
    Node wall = Wall(50, 20, 10);
    buffer_->triangleCount = 0;
    V3D_OcclusionDrawOccluder(camera_.get(), buffer_.get(), wall.get());
    EXPECT_EQ(buffer_->triangleCount, 2);
    EXPECT_EQ(buffer_->drawn, 1);
    EXPECT_EQ(buffer_->capacity, 65536);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer_->depth) % 16, 0u);
    // Centre pixel: the wall's projected depth 0.999999 - 1 / 50; a corner pixel still clear.
    EXPECT_NEAR(buffer_->depth[128 * 256 + 128], 0.999999f - 1.0f / 50.0f, 1e-6f);
    EXPECT_EQ(buffer_->depth[0], 1.0f);
    struct Case {
        const char* name;
        double box[6];
        int visible;
    };
    const Case cases[] = {
        {"BehindTheWall", {60, -5, -5, 70, 5, 5}, 0},     {"BesideTheWall", {60, 30, -5, 70, 40, 5}, 1},
        {"PartlyBeside", {60, 15, -5, 70, 25, 5}, 1},     {"InFrontOfTheWall", {30, -5, -5, 35, 5, 5}, 1},
        {"BehindTheCamera", {-20, -5, -5, -10, 5, 5}, 0}, {"StraddlesTheNearSide", {-5, 2, -1, 10, 4, 1}, 1},
        {"AroundTheEye", {-1, -1, -1, 1, 1, 1}, 1},       {"EyeOnAFace", {0, -1, -1, 1, 1, 1}, 1},
        {"NotFinite", {60, -5, -5, NAN, 5, 5}, 1},
    };
    for (const Case& k : cases)
        EXPECT_EQ(V3D_OcclusionTestBox(k.box, camera_.get(), buffer_.get()), k.visible) << k.name;
    EXPECT_EQ(V3D_OcclusionTestBox(nullptr, camera_.get(), buffer_.get()), 1);
    EXPECT_EQ(V3D_OcclusionTestBox(cases[0].box, camera_.get(), nullptr), 1);
    // A new frame without occluders: every box is visible, whatever the depths hold.
    buffer_->triangleCount = 0;
    EXPECT_EQ(Box(60, -5, -5, 70, 5, 5), 1);
}

// The first occluder of a frame clears every pixel to the far depth: a small wall after a large one leaves only its
// own pixels nearer, the last pixel of the buffer included in the clear.
TEST_F(OcclusionTest, TheFirstOccluderOfAFrameClearsEveryPixel) {
    const auto nearer = [&] {
        int count = 0;
        for (int i = 0; i < 65536; ++i)
            count += buffer_->depth[i] == 1.0f ? 0 : 1;
        return count;
    };
    Node large = Wall(50, 20, 10), small = Wall(50, 2, 1);
    buffer_->triangleCount = 0;
    V3D_OcclusionDrawOccluder(camera_.get(), buffer_.get(), large.get());
    const int largeCount = nearer();
    buffer_->depth[65535] = 0.5f;
    buffer_->triangleCount = 0;
    V3D_OcclusionDrawOccluder(camera_.get(), buffer_.get(), small.get());
    const int smallCount = nearer();
    EXPECT_GT(smallCount, 0);
    // The walls' screen areas go as their sides: 2 x 1 against 20 x 10.
    EXPECT_NEAR(double(smallCount) / largeCount, 0.01, 0.003);
    EXPECT_EQ(buffer_->depth[65535], 1.0f);
}

TEST_F(OcclusionTest, BoxPartlyOffTheBufferIsTestedOnItsInsidePixels) {
    Node wall = Wall(50, 1000, 1000);
    V3D_OcclusionDrawOccluder(camera_.get(), buffer_.get(), wall.get());
    ASSERT_EQ(buffer_->triangleCount, 2);
    EXPECT_EQ(Box(60, -5, -5, 70, 500, 5), 0);
    EXPECT_EQ(Box(60, -5000, -5000, 70, 5000, 5000), 0);
    EXPECT_EQ(Box(40, -5000, -5, 45, 5000, 5), 1);
}

TEST_F(OcclusionTest, BackFacingAloneLeavesTheBufferUncleared) {
    Node back = Wall(50, 20, 10, false);
    V3D_OcclusionDrawOccluder(camera_.get(), buffer_.get(), back.get());
    EXPECT_EQ(buffer_->triangleCount, 0);
    EXPECT_EQ(buffer_->drawn, 0);
    EXPECT_EQ(buffer_->capacity, 0);
    EXPECT_EQ(buffer_->depth, nullptr);
    EXPECT_EQ(Box(60, -5, -5, 70, 5, 5), 1);
}

TEST_F(OcclusionTest, PartVertexLimitAndBadIndices) {
    for (int count : {512, 513}) {
        std::vector<std::array<float, 3>> v(size_t(count), std::array<float, 3>{50, 0, 0});
        v[0] = {50, 20, 10};
        v[1] = {50, 20, -10};
        v[2] = {50, -20, -10};
        Node n = Mesh(v, {0, 1, 2});
        buffer_->triangleCount = 0;
        V3D_OcclusionDrawOccluder(camera_.get(), buffer_.get(), n.get());
        EXPECT_EQ(buffer_->triangleCount, count == 512 ? 1 : 0) << count;
    }
    Node bad = Mesh({{50, 20, 10}, {50, 20, -10}, {50, -20, -10}}, {0, 1, 2, 0, 1, 3, 2, 1, 0});
    buffer_->triangleCount = 0;
    V3D_OcclusionDrawOccluder(camera_.get(), buffer_.get(), bad.get());
    EXPECT_EQ(buffer_->triangleCount, 1);  // index 3 is past the vertex count; the last one faces away
}

TEST_F(OcclusionTest, ClippedOccluderThroughTheNearPlane) {
    // A floor from behind the camera to far ahead: only the part in the view is drawn, below the horizon.
    Node floor = Mesh({{-100, 100, -5}, {200, 100, -5}, {200, -100, -5}, {-100, -100, -5}}, {0, 1, 2, 0, 2, 3});
    V3D_OcclusionDrawOccluder(camera_.get(), buffer_.get(), floor.get());
    if (buffer_->triangleCount == 0) {  // wound the other way on screen
        Node other = Mesh({{-100, 100, -5}, {200, 100, -5}, {200, -100, -5}, {-100, -100, -5}}, {0, 2, 1, 0, 3, 2});
        V3D_OcclusionDrawOccluder(camera_.get(), buffer_.get(), other.get());
    }
    ASSERT_EQ(buffer_->triangleCount, 2);
    EXPECT_EQ(buffer_->depth[10 * 256 + 128], 1.0f);   // sky
    EXPECT_LT(buffer_->depth[250 * 256 + 128], 1.0f);  // floor near the bottom edge
    // A box under the floor is hidden, one above it is not.
    EXPECT_EQ(Box(40, -2, -20, 45, 2, -10), 0);
    EXPECT_EQ(Box(40, -2, 0, 45, 2, 3), 1);
}

TEST_F(OcclusionTest, EqualDepthIsHiddenAndTheRectangleClampsToTheBuffer) {
    Node wall = Wall(50, 20, 10);
    V3D_OcclusionDrawOccluder(camera_.get(), buffer_.get(), wall.get());
    const float d = buffer_->depth[128 * 256 + 128];
    EXPECT_EQ(V3D_OcclusionTestRect(126, 126, buffer_.get(), 131, 131, d), 0);
    EXPECT_EQ(V3D_OcclusionTestRect(126, 126, buffer_.get(), 131, 131, std::nextafter(d, 0.0f)), 1);
    EXPECT_EQ(V3D_OcclusionTestRect(5, 5, buffer_.get(), 5, 9, 0.0f), 0);  // empty
    EXPECT_EQ(V3D_OcclusionTestRect(-100, -100, buffer_.get(), 1000, 1000, 0.5f), 1);
    EXPECT_EQ(V3D_OcclusionTestRect(300, 0, buffer_.get(), 400, 10, 0.0f), 0);
}

TEST_F(OcclusionTest, RectangleAnswersMatchAPlainScan) {
    std::mt19937 rng(9);
    Node wall = Wall(50, 20, 10);
    V3D_OcclusionDrawOccluder(camera_.get(), buffer_.get(), wall.get());
    std::uniform_real_distribution<float> depth(0.9f, 1.0f);
    for (int i = 0; i < 65536; ++i)
        buffer_->depth[i] = depth(rng) < 0.995f ? 0.9f : depth(rng);
    std::uniform_int_distribution<int> coord(-10, 266);
    for (int n = 0; n < 3000; ++n) {
        int r0 = coord(rng), c0 = coord(rng), r1 = coord(rng), c1 = coord(rng);
        const float limit = depth(rng);
        int expect = 0;
        for (int r = std::max(r0, 0); r < std::min(r1, 256) && !expect; ++r)
            for (int c = std::max(c0, 0); c < std::min(c1, 256); ++c)
                if (buffer_->depth[r * 256 + c] > limit) {
                    expect = 1;
                    break;
                }
        ASSERT_EQ(V3D_OcclusionTestRect(r0, c0, buffer_.get(), c1, r1, limit), expect)
            << r0 << " " << c0 << " " << r1 << " " << c1;
    }
}

TEST_F(OcclusionTest, FailedDepthAllocationDrawsNothing) {
    Node wall = Wall(50, 20, 10);
    const V3DMallocFn saved = V3D_MallocHook;
    V3D_MallocHook = [](size_t) -> void* { return nullptr; };
    V3D_OcclusionDrawOccluder(camera_.get(), buffer_.get(), wall.get());
    V3D_MallocHook = saved;
    EXPECT_EQ(buffer_->triangleCount, 0);
    EXPECT_EQ(buffer_->capacity, 0);
    EXPECT_EQ(Box(60, -5, -5, 70, 5, 5), 1);
    // The next frame allocates and draws.
    V3D_OcclusionDrawOccluder(camera_.get(), buffer_.get(), wall.get());
    EXPECT_EQ(buffer_->triangleCount, 2);
    EXPECT_EQ(Box(60, -5, -5, 70, 5, 5), 0);
}

TEST_F(OcclusionTest, FieldsForTheDebugView) {
    V3DOCCLUSIONFIELDS f{};
    buffer_->triangleCount = 3;
    V3D_OcclusionFields(buffer_.get(), &f);
    EXPECT_EQ(f.width, 256);
    EXPECT_EQ(f.count, 65536);
    EXPECT_EQ(f.enabled, 3);
    EXPECT_EQ(f.flag2, &buffer_->drawn);
    EXPECT_EQ(f.texture, &buffer_->debugTexture);
    buffer_->triangleCount = 0;
}

}  // namespace
