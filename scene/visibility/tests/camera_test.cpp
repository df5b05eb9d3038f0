// The camera record: creation defaults, size and viewport, field of view and projection, the accessors, the shared
// debug sphere and its drawing, and the viewport backdrop on the recording device.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/alloc.h"
#include "models/v3d_model.h"
#include "platform/gfx/gfx_types.h"
#include "render/material.h"
#include "render/shaders/tests/shaders_test_support.h"
#include "scene/visibility/tests/view_test_support.h"

using namespace vtest;

namespace {

// A camera is usable for queries before any setter runs, so each default matters to later callers.
// The field of view is held in tenths of a degree: 900 is 90 degrees.
TEST(CameraRecord, FreshCameraHasTheCreationValues) {
    std::unique_ptr<V3DCAMERA, CameraDeleter> c(V3D_CreateCamera());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->fovX, 900);
    EXPECT_EQ(c->fovY, 900);
    EXPECT_EQ(c->width, 0);
    EXPECT_EQ(c->height, 0);
    EXPECT_EQ(c->kind, 1);
    EXPECT_EQ(c->intAngles, 1);
    EXPECT_EQ(c->doublePos, 0);
    EXPECT_EQ(c->nearDist, 5.0f);
    EXPECT_EQ(c->farDist, 1024.0f);
    // 1 / 1024 is a power of two and so exact in a float, which is why plain equality holds here.
    EXPECT_EQ(c->invFar, 0.0009765625f);
    // The comparison is by bytes, so a negative zero in one of these matrices would fail although
    // it equals zero.
    for (const V3DMATRIX* m : {&c->view, &c->proj, &c->viewProj, &c->projCopy})
        EXPECT_EQ(std::memcmp(m, &V3D_IdentityMatrix, sizeof(V3DMATRIX)), 0);
    EXPECT_EQ(c->lookDir[0], 1.0f);
    EXPECT_EQ(c->lookUp[2], 1.0f);
    EXPECT_EQ(c->flatDir[0], 1.0f);
    EXPECT_EQ(c->vpHalfWidth, 1.0f);
    EXPECT_EQ(c->vpHalfHeight, 1.0f);
    EXPECT_EQ(c->depthScale, 1.0f);
    // No device here: the screen, and so the viewport rectangle, is 0 x 0.
    EXPECT_EQ(c->vpRight, 0.0f);
    EXPECT_EQ(c->vpBottom, 0.0f);
}

// Two separate groups of fields are told apart here: the viewport rectangle, which a size call
// puts back to the full target, and the viewport centre, which it leaves alone.
TEST(CameraRecord, SizeResetsTheViewportEvenWhenUnchanged) {
    std::unique_ptr<V3DCAMERA, CameraDeleter> c(V3D_CreateCamera());
    V3D_SetCameraSize(c.get(), 640, 480);
    // The last pixel index in 16.16 fixed point: 640 - 1 = 639, times 65536. The float limits
    // below are the size less half a pixel instead.
    EXPECT_EQ(c->maxXFixed, 639 * 65536);
    EXPECT_EQ(c->maxYFixed, 479 * 65536);
    EXPECT_EQ(c->maxX, 639.5f);
    EXPECT_EQ(c->maxY, 479.5f);
    // The argument order is width, left, top, height. Centre x = 20 + 100 / 2 = 70, centre y = 30
    // + 50 / 2 = 55, right = 20 + 100, bottom = 30 + 50.
    V3D_SetCameraViewport(c.get(), 100, 20, 30, 50);
    EXPECT_EQ(c->vpCentreX, 70.0f);
    EXPECT_EQ(c->vpCentreY, 55.0f);
    EXPECT_EQ(c->vpRight, 120.0f);
    EXPECT_EQ(c->vpBottom, 80.0f);
    // The same size again: an early return for an unchanged size would leave the rectangle at
    // 20..120 by 30..80 and break the checks below.
    V3D_SetCameraSize(c.get(), 640, 480);
    EXPECT_EQ(c->vpLeft, 0.0f);
    EXPECT_EQ(c->vpTop, 0.0f);
    EXPECT_EQ(c->vpRight, 640.0f);
    EXPECT_EQ(c->vpBottom, 480.0f);
    EXPECT_EQ(c->vpCentreX, 70.0f);  // the viewport mapping is not touched
}

// Matrices are row-major with column vectors, so p[3], p[7] and p[11] are the translation column
// and p[12..15] gives w.
TEST(CameraRecord, FieldOfViewGivesThePerspectiveMatrix) {
    std::unique_ptr<V3DCAMERA, CameraDeleter> c(V3D_CreateCamera());
    V3D_SetCameraKind(c.get(), 2);
    V3D_SetCameraFov(c.get(), 900, 600, 10, 1000);
    EXPECT_EQ(c->fovX, 900);
    EXPECT_EQ(c->fovY, 600);
    EXPECT_FLOAT_EQ(c->tanHalfFovX, 1.0f);
    // 600 tenths are 60 degrees, so the half angle is 30 degrees, or pi / 6.
    EXPECT_FLOAT_EQ(c->tanHalfFovY, float(std::tan(M_PI / 6)));
    const float* p = c->proj.m;
    EXPECT_FLOAT_EQ(p[0], 1.0f);                             // 2n / (r - l) with r = -l = n
    EXPECT_FLOAT_EQ(p[5], float(1.0 / std::tan(M_PI / 6)));  // 2n / (t - b)
    EXPECT_EQ(p[2], 0.0f);
    EXPECT_EQ(p[8], 0.0f);
    EXPECT_EQ(p[9], 0.0f);
    // At eye distance d the depth comes out as (0.999999 d - 10) / d: about 0 at the near distance
    // 10, but only 0.989999 at the far distance 1000, not 1.
    EXPECT_EQ(p[10], -0.999999f);
    EXPECT_EQ(p[11], -10.0f);
    // This term makes w = -z, the eye distance, since the view looks down negative z.
    EXPECT_EQ(p[14], -1.0f);
    EXPECT_EQ(p[15], 0.0f);
    EXPECT_EQ(std::memcmp(&c->proj, &c->projCopy, sizeof(V3DMATRIX)), 0);
    EXPECT_EQ(c->farDist, 1000.0f);
    EXPECT_EQ(c->invFar, 0.001f);
    // Near corners from the tangents, far corners symmetric from the same tangents.
    EXPECT_FLOAT_EQ(c->cornersView[0][0], -10.0f);
    EXPECT_FLOAT_EQ(c->cornersView[0][1], 10.0f * float(std::tan(M_PI / 6)));
    EXPECT_EQ(c->cornersView[0][2], -10.0f);
    // Corner 6 is diagonally opposite corner 0: right, bottom, far. Corners 0 to 3 lie on the near
    // plane and 4 to 7 on the far one, each set starting at top left.
    EXPECT_FLOAT_EQ(c->cornersView[6][0], 1000.0f);
    EXPECT_FLOAT_EQ(c->cornersView[6][1], -1000.0f * float(std::tan(M_PI / 6)));
    EXPECT_EQ(c->cornersView[6][2], -1000.0f);
}

// The integer field loses the fraction, so code that rebuilds an angle from fovX gets a slightly
// narrower view than the tangents describe.
TEST(CameraRecord, FractionalFieldOfViewIsStoredTruncatedButUsedWhole) {
    std::unique_ptr<V3DCAMERA, CameraDeleter> c(V3D_CreateCamera());
    V3D_SetCameraFov(c.get(), 899.9f, 600, 10, 1000);
    EXPECT_EQ(c->fovX, 899);
    // Dividing by 3600 combines three steps: tenths to degrees (10), degrees to radians (180) and
    // the half angle (2).
    EXPECT_FLOAT_EQ(c->halfFovX, float(double(899.9f) * M_PI / 3600.0));
    EXPECT_LT(c->tanHalfFovX, 1.0f);
    // The two bounds enclose the tangent of 44.995 degrees: below 45 degrees, which rounding up to
    // 900 would give, and above 44.95, which the stored 899 would give.
    EXPECT_GT(c->tanHalfFovX, float(std::tan(899.0 * M_PI / 3600.0)));
}

TEST(CameraRecord, OrthographicProjectionAndCorners) {
    std::unique_ptr<V3DCAMERA, CameraDeleter> c(V3D_CreateCamera());
    // The order is left, right, bottom, top, far, near, with far before near. Swapping the last
    // two would turn the depth range round.
    V3D_SetCameraProjection(c.get(), -4, 6, -2, 8, 100, 1);
    const float* p = c->proj.m;
    EXPECT_FLOAT_EQ(p[0], 0.2f);
    // The offset is -(right + left) / (right - left) = -(6 - 4) / 10, and p[7] is likewise -(8 -
    // 2) / 10.
    EXPECT_FLOAT_EQ(p[3], -0.2f);
    EXPECT_FLOAT_EQ(p[5], 0.2f);
    EXPECT_FLOAT_EQ(p[7], -0.6f);
    // With the next term, depth at distance d is (d - 1) / 99: 0 at the near distance 1 and 1 at
    // the far distance 100.
    EXPECT_FLOAT_EQ(p[10], -1.0f / 99.0f);
    EXPECT_FLOAT_EQ(p[11], -1.0f / 99.0f);
    EXPECT_EQ(p[15], 1.0f);
    const float expect[8][3] = {{-4, 8, -1},   {6, 8, -1},   {6, -2, -1},   {-4, -2, -1},
                                {-4, 8, -100}, {6, 8, -100}, {6, -2, -100}, {-4, -2, -100}};
    for (int k = 0; k < 8; ++k)
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(c->cornersView[k][i], expect[k][i]) << k << " " << i;
}

TEST(CameraRecord, PixelOffsetShiftsBothProjectionsAndNeedsASize) {
    std::unique_ptr<V3DCAMERA, CameraDeleter> c(V3D_CreateCamera());
    V3D_SetCameraKind(c.get(), 2);
    V3D_SetCameraFov(c.get(), 900, 900, 1, 100);
    const V3DMATRIX before = c->proj;
    // With no size a pixel has no width in clip space and the division would be by zero, so the
    // call must leave the matrix untouched.
    V3D_SetCameraPixelOffset(c.get(), 0.5f, 0.5f);  // width and height still 0
    EXPECT_EQ(std::memcmp(&before, &c->proj, sizeof(V3DMATRIX)), 0);
    V3D_SetCameraSize(c.get(), 200, 100);
    V3D_SetCameraPixelOffset(c.get(), 0.5f, -0.25f);
    // A pixel is 2 / size of the -1..1 range: 0.5 * 2 / 200 = 0.005 across and -0.25 * 2 / 100 =
    // -0.005 down. Both matrices must move together.
    EXPECT_EQ(c->proj.m[3], 0.005f);
    EXPECT_EQ(c->proj.m[7], -0.005f);
    EXPECT_EQ(c->projCopy.m[3], 0.005f);
    EXPECT_EQ(c->projCopy.m[7], -0.005f);
}

// The single and double positions exclude each other: doublePos tells which one holds the value,
// and the setter of one zeroes the other, so no stale position is left behind.
TEST(CameraRecord, PositionsClearEachOtherAndAccessorsReadZerosForNoCamera) {
    std::unique_ptr<V3DCAMERA, CameraDeleter> c(V3D_CreateCamera());
    V3D_SetCameraPositionD(c.get(), 1e7, 2, 3);
    V3D_SetCameraPosition(c.get(), 4, 5, 6);
    EXPECT_EQ(c->doublePos, 0);
    EXPECT_EQ(c->posD[0], 0.0);
    V3D_SetCameraPositionD(c.get(), 1e7, 2, 3);
    EXPECT_EQ(c->doublePos, 1);
    EXPECT_EQ(c->pos[0], 0.0f);
    EXPECT_EQ(c->pos[2], 0.0f);
    double d[3];
    V3D_GetCameraPositionD(d, c.get());
    EXPECT_EQ(d[0], 1e7);
    V3D_SetCameraAngles(c.get(), -12.7f, 33.9f, 0.5f);
    // Conversion truncates towards zero; rounding down would give -13 here.
    EXPECT_EQ(c->iAngles[0], -12);
    EXPECT_EQ(c->iAngles[1], 33);
    EXPECT_EQ(c->iAngles[2], 0);
    // Outputs start at 9 so that a getter which returns early without writing is noticed.
    float f[3] = {9, 9, 9}, up[3] = {9, 9, 9}, flat[3] = {9, 9, 9};
    float x = 9, y = 9, z = 9;
    int yaw = 9, pitch = 9, roll = 9;
    V3D_GetCameraPosition(f, nullptr);
    V3D_GetCameraVectors(f, up, flat, nullptr);
    EXPECT_EQ(V3D_GetCameraPositionXYZ(nullptr, &x, &y, &z), nullptr);
    V3D_GetCameraAnglesI(&yaw, &pitch, &roll, nullptr);
    for (float v : {f[0], f[1], f[2], up[0], up[2], flat[1], x, y, z})
        EXPECT_EQ(v, 0.0f);
    // The OR is zero only when all three angles are.
    EXPECT_EQ(yaw | pitch | roll, 0);
    EXPECT_EQ(V3D_IsCameraShaking(nullptr), 0);
}

// The cameras are raw pointers because the order of destruction is what is being tested.
TEST(CameraRecord, TwoCamerasShareOneSphere) {
    // The count is global state, so a camera leaked by an earlier test shows up here.
    ASSERT_EQ(V3D_SharedSphereRefCount(), 0);
    V3DCAMERA* a = V3D_CreateCamera();
    V3DCAMERA* b = V3D_CreateCamera();
    V3DNODE* node = nullptr;
    V3DMATERIAL* material = nullptr;
    V3DMODEL* model = V3D_GetSharedSphere(&node, &material);
    ASSERT_NE(model, nullptr);
    ASSERT_NE(node, nullptr);
    ASSERT_NE(material, nullptr);
    // Fetching the sphere adds no reference: the count equals the two live cameras.
    EXPECT_EQ(V3D_SharedSphereRefCount(), 2);
    // A grid of 16 by 16 cells needs 17 * 17 = 289 vertices, and two triangles per cell make 512.
    EXPECT_EQ(node->vertexCount, 17 * 17);
    EXPECT_EQ(node->triangleCount, 512);
    EXPECT_EQ(node->parent, nullptr);
    EXPECT_EQ(V3D_FindNode("sphere", model), node);
    EXPECT_EQ(V3D_GetRootAt(model, 0), node);
    EXPECT_NEAR(node->sphereRadius, 1.0f, 1e-3f);
    // One reference remains, so the same model must survive; it goes only with the second camera.
    V3D_DestroyCamera(a);
    EXPECT_EQ(V3D_GetSharedSphere(nullptr, nullptr), model);
    V3D_DestroyCamera(b);
    EXPECT_EQ(V3D_GetSharedSphere(nullptr, nullptr), nullptr);
    EXPECT_EQ(V3D_SharedSphereRefCount(), 0);
}

// Drawing on the recording device, with the shader library's model-drawing runs.
class CameraDrawTest : public stest::ShadersTest {
protected:
    // The adapter is described before Open so that the device starts with the wanted capabilities.
    // The log is cleared last, which leaves only the test's own calls to search.
    void OpenWith(bool wBuffer) {
        auto adapter = gfx::record::MakeAdapter(0x10DE, 0x1, "card", gfx::VertexShaderVersion(3, 0),
                                                gfx::PixelShaderVersion(2, 0));
        if (wBuffer)
            adapter.caps.rasterCaps |= gfx::RASTERCAPS_WBUFFER;
        gfx::record::GetMachine().adapters = {adapter};
        Open();
        camera_.reset(PerspectiveCamera(800, 600, 900, 700, 10, 1000));
        V3D_SetCameraFov(camera_.get(), 900, 700, 10, 1000);
        V3D_UpdateCamera(camera_.get());
        gfx::record::ClearLog();
    }
    void TearDown() override {
        camera_.reset();  // frees the shared sphere with its device buffers
        ShadersTest::TearDown();
    }
    // The drawn vertices of the first draw: x, y, z, rhw, diffuse of each.
    struct Drawn {
        float x, y, z, rhw;
        uint32_t diffuse;
    };
    // Returns an empty list when nothing was drawn, so callers assert the size first; a loop over
    // no vertices would otherwise pass.
    static std::vector<Drawn> DrawnVertices() {
        std::vector<Drawn> out;
        const int at = rtest::Find("DrawIndexedPrimitive");
        if (at < 0)
            return out;
        const auto& data = gfx::record::GetLog()[size_t(at)].data;
        for (size_t i = 0; i + 32 <= data.size(); i += 32) {
            Drawn v{};
            // The stride is 32 bytes, of which the five leading 4-byte fields, 20 bytes, are kept.
            memcpy(&v, data.data() + i, 20);
            out.push_back(v);
        }
        return out;
    }
    std::unique_ptr<V3DCAMERA, CameraDeleter> camera_;
};

TEST_F(CameraDrawTest, DebugSphereAlphaChoosesTheBlendFlags) {
    OpenWith(false);
    V3DMATERIAL* material = nullptr;
    V3DNODE* node = nullptr;
    V3D_GetSharedSphere(&node, &material);
    ASSERT_NE(material, nullptr);
    // Centre, radius, then the radius squared, which has to agree with the radius.
    const float sphere[5] = {100, 0, 0, 2, 4};
    // Alpha comes first and red, green, blue last; 51 / 255 is the 0.2 expected below.
    V3D_DrawDebugSphere(255, nullptr, camera_.get(), sphere, 255, 0, 51);
    EXPECT_EQ(material->flags, 257u);
    EXPECT_FLOAT_EQ(material->diffuse[0], 1.0f);
    EXPECT_FLOAT_EQ(material->diffuse[2], 0.2f);
    EXPECT_FLOAT_EQ(material->selfIllum[2], 0.2f);
    // Opaque parts wait in the render queue until the scene flushes it.
    EXPECT_GT(V3D_RenderQueueCount(), 0);
    V3D_RenderQueueFlush(camera_.get());
    EXPECT_GT(rtest::Count("DrawIndexedPrimitive"), 0);
    // The node's local matrix scales by the radius and moves to the centre.
    EXPECT_EQ(node->localMatrix.m[0], 2.0f);
    EXPECT_EQ(node->localMatrix.m[3], 100.0f);
    EXPECT_EQ(node->sphereRadiusSq, 4.0f);
    // One step below full alpha is already enough to change the flags.
    V3D_DrawDebugSphere(254, nullptr, camera_.get(), sphere, 255, 0, 0);
    EXPECT_EQ(material->flags, 3u);
    // A matrix moves the centre.
    V3DMATRIX m = V3D_IdentityMatrix;
    m.m[7] = 5.0f;
    V3D_DrawDebugEllipsoid(255, &m, camera_.get(), sphere, 1, 2, 3, 0, 255, 0);
    EXPECT_EQ(node->localMatrix.m[7], 5.0f);
    EXPECT_EQ(node->localMatrix.m[10], 3.0f);
    // The bounding radius has to cover the longest of the three half-axes 1, 2 and 3.
    EXPECT_EQ(node->sphereRadius, 3.0f);
    EXPECT_EQ(material->flags, 257u);
}

TEST_F(CameraDrawTest, BackdropWithoutWBufferSitsAtTheFixedFarDepth) {
    OpenWith(false);
    V3D_SetCameraViewport(camera_.get(), 200, 10, 20, 100);
    V3D_DrawViewportBackdrop(camera_.get());
    const auto v = DrawnVertices();
    ASSERT_EQ(v.size(), 6u);  // one fan of four vertices as two triangles
    // Width 200 from left 10 gives 10 and 210; height 100 from top 20 gives 20 and 120, with no
    // half-pixel shift.
    for (const auto& p : v) {
        EXPECT_TRUE(p.x == 10.0f || p.x == 210.0f);
        EXPECT_TRUE(p.y == 20.0f || p.y == 120.0f);
        EXPECT_EQ(p.z, 0.99997711f);
        EXPECT_EQ(p.rhw, 1.0f);
        EXPECT_EQ(p.diffuse, 0xFF646464u);
    }
    // State 23 holds a depth comparison, as the last check shows. It must change before the draw
    // and be put back afterwards, or later draws would inherit it.
    const int z = rtest::Find("SetRenderState 23 8");
    ASSERT_GE(z, 0);
    EXPECT_LT(z, rtest::Find("DrawIndexedPrimitive"));
    EXPECT_EQ(V3D_GetRenderState(23), uint32_t(gfx::CMP_LESSEQUAL));  // restored
}

TEST_F(CameraDrawTest, BackdropWithWBufferSitsOneUnitBeforeTheFarDistance) {
    OpenWith(true);
    V3D_DrawViewportBackdrop(camera_.get());
    const auto v = DrawnVertices();
    ASSERT_EQ(v.size(), 6u);
    // Eye distance 999: w = 999, depth = (0.999999 * 999 - 10) / 999.
    const double depth = (double(0.999999f) * 999.0 - 10.0) / 999.0;
    for (const auto& p : v) {
        EXPECT_NEAR(p.z, depth, 1e-6);
        // rhw is the reciprocal of w, here the eye distance 999, whereas the backdrop without a
        // w-buffer uses 1.
        EXPECT_FLOAT_EQ(p.rhw, 1.0f / 999.0f);
    }
}

}  // namespace

namespace {

// A model with one bone node (world translation 100, 0, 0) carrying hit shapes; optionally a "base" node scaled by k.
struct HitModel {
    V3DMODEL* model = V3D_CreateModel();
    V3DNODE* bone = nullptr;
    // The shapes are copied into blocks from V3D_Malloc and hung on the model; the destructor here
    // frees nothing but the model. A factor k of exactly 1 leaves the "base" node out, which
    // covers models without one.
    HitModel(const std::vector<V3DHITSHAPE>& shapes, float k) {
        bone = V3D_CreateNode(0, "bip01 spine", 0, 0);
        V3D_AttachNode(nullptr, bone, model);
        bone->worldMatrix = V3D_IdentityMatrix;
        bone->worldMatrix.m[3] = 100.0f;
        if (k != 1.0f) {
            V3DNODE* base = V3D_CreateNode(0, "base", 0, 0);
            V3D_AttachNode(nullptr, base, model);
            base->worldMatrix = V3D_IdentityMatrix;
            for (int i = 0; i < 3; ++i)
                base->worldMatrix.m[5 * i] = k;
        }
        auto* hv = static_cast<V3DHITVOLUMES*>(V3D_Malloc(sizeof(V3DHITVOLUMES)));
        *hv = V3DHITVOLUMES{};
        hv->shapeCount = int32_t(shapes.size());
        hv->boneCount = 2;
        hv->shapes = static_cast<V3DHITSHAPE*>(V3D_Malloc(sizeof(V3DHITSHAPE) * shapes.size()));
        std::copy(shapes.begin(), shapes.end(), hv->shapes);
        hv->bones = static_cast<V3DHITBONE*>(V3D_Malloc(2 * sizeof(V3DHITBONE)));
        hv->bones[0] = V3DHITBONE{"bip01 spine", bone, 0, int32_t(shapes.size())};
        // With two shapes the range starts at a valid index, 1, but would end at 101, so checking
        // the start alone is not enough.
        hv->bones[1] = V3DHITBONE{"bad range", bone, 1, 100};  // past the shape array: not drawn
        model->hitVolumes = hv;
    }
    ~HitModel() { V3D_FreeModel(model); }
};

TEST_F(CameraDrawTest, HitVolumesTakeTheirColoursAndShapes) {
    OpenWith(false);
    V3DMATERIAL* material = nullptr;
    V3DNODE* node = nullptr;
    V3D_GetSharedSphere(&node, &material);
    const V3DHITSHAPE sphere{{0, 0, 0}, 2, 4, {0, 0, 1}, 1};
    const V3DHITSHAPE stretched{{10, 0, 0}, 3, 9, {1, 0, 0}, 2};
    // All shapes are drawn with the one shared material, so this reads the colour of the shape
    // drawn last. Rounding undoes the division by 255.
    auto colour = [&] {
        return std::array<int, 3>{int(std::lround(material->diffuse[0] * 255)),
                                  int(std::lround(material->diffuse[1] * 255)),
                                  int(std::lround(material->diffuse[2] * 255))};
    };
    // The ray starts 50 units below the bone on y and runs straight through its position (100, 0,
    // 0); "away" is the same line reversed.
    const float origin[3] = {100, -50, 0}, along[3] = {0, 1, 0}, away[3] = {0, -1, 0};
    {
        HitModel one({sphere}, 1.0f);
        V3D_DrawHitVolumes(one.model, camera_.get(), 0, nullptr, nullptr);
        EXPECT_EQ(colour(), (std::array<int, 3>{255, 0, 255}));
        V3D_DrawHitVolumes(one.model, camera_.get(), 1, nullptr, nullptr);
        EXPECT_EQ(colour(), (std::array<int, 3>{255, 255, 255}));
        // A hit overrides the colour chosen by the third argument; the miss below falls back to
        // it.
        V3D_DrawHitVolumes(one.model, camera_.get(), 1, origin, along);
        EXPECT_EQ(colour(), (std::array<int, 3>{0, 255, 0}));
        V3D_DrawHitVolumes(one.model, camera_.get(), 0, origin, away);  // pointing away: no hit
        EXPECT_EQ(colour(), (std::array<int, 3>{255, 0, 255}));
        EXPECT_EQ(node->localMatrix.m[3], 100.0f);
        EXPECT_EQ(node->sphereRadius, 2.0f);
    }
    {
        // The stretched shape comes last; the ray passes it 10 units off its centre. With the base node scaled by 2,
        // the shape's radius is 6, squashed to 3 along its axis (x).
        HitModel two({sphere, stretched}, 2.0f);
        V3D_DrawHitVolumes(two.model, camera_.get(), 0, origin, along);
        EXPECT_EQ(colour(), (std::array<int, 3>{255, 0, 0}));
        const float* m = node->localMatrix.m;
        // Elements 2, 6 and 10 form the column that the z axis maps to. Its length is 3 * 2 / 2 =
        // 3: shape radius times base scale, divided by the shape's last field.
        EXPECT_NEAR(m[0 * 4 + 2], 3.0f, 1e-5f);  // the sphere's z axis goes along the shape's axis, scaled
        EXPECT_NEAR(m[1 * 4 + 2], 0.0f, 1e-5f);
        EXPECT_NEAR(m[2 * 4 + 2], 0.0f, 1e-5f);
        // The direction of this column is free around the shape's axis, so only its length is
        // checked.
        EXPECT_NEAR(std::hypot(m[0], m[4], m[8]), 6.0f, 1e-5f);
        // Bone 100 plus shape offset 10: the base scale enlarges the radius but not the offset,
        // which would otherwise give 120.
        EXPECT_EQ(m[3], 110.0f);
        EXPECT_EQ(node->sphereRadius, 6.0f);
        // Empties the queue while the camera and the shared sphere still exist, as TearDown
        // releases both.
        V3D_RenderQueueFlush(camera_.get());
    }
}

}  // namespace
