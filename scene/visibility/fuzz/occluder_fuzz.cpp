// Fuzz target: a camera, an occluder mesh (raw float bits, so NaN, infinities and huge values, and any indices), its
// world matrix and boxes from the input, through the occluder rasteriser, the box and rectangle tests, the triangle
// fill, and the clip-space and user-plane clippers on polygons of up to 256 vertices.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "math/v3d_numeric.h"
#include "models/v3d_model.h"
#include "scene/visibility/v3d_clip.h"
#include "scene/visibility/v3d_occlusion.h"
#include "scene/visibility/v3d_view.h"

namespace {

// Drives the visibility code with one input and checks no results, so a finding can only come from
// a crash, a hang or a sanitizer report. The bytes are spent in a set order: camera, mesh, box and
// sphere queries, a direct triangle fill, then the clippers. Adding or moving a read therefore
// changes what existing inputs mean from that point on. The occlusion buffer and the clip state
// are shared by successive inputs, so the triangle count and the clip state are put back on each
// run.
float AnyFloat(FuzzedDataProvider& in) {
    const uint32_t bits = in.ConsumeIntegral<uint32_t>();
    float f;
    // Copying the bits keeps special values: 0x7F800000 becomes infinity, where a numeric
    // conversion would give 2139095040.0.
    std::memcpy(&f, &bits, 4);
    return f;
}

// Mostly sensible values, sometimes raw bits.
float Value(FuzzedDataProvider& in, float lo, float hi) {
    // Once the input runs out, ConsumeBool gives false and the range draw gives lo, so later
    // values settle at their lower bound.
    return in.ConsumeBool() ? AnyFloat(in) : in.ConsumeFloatingPointInRange(lo, hi);
}

void Camera(FuzzedDataProvider& in, V3DCAMERA* c) {
    V3D_SetCameraKind(c, in.ConsumeBool() ? 2 : 1);
    if (in.ConsumeBool())
        V3D_SetCameraFloatAngles(c);
    V3D_SetCameraSize(c, in.ConsumeIntegralInRange(0, 4096), in.ConsumeIntegralInRange(0, 4096));
    V3D_SetCameraViewport(c, Value(in, 1, 2000), Value(in, 0, 100), Value(in, 0, 100), Value(in, 1, 2000));
    V3D_SetCameraFov(c, Value(in, 1, 1790), Value(in, 1, 1790), Value(in, 0.1f, 10), Value(in, 10, 10000));
    V3D_SetCameraRotate90(c, in.ConsumeBool());
    V3D_SetCameraAngles(c, Value(in, -3600, 3600), Value(in, -900, 900), Value(in, -3600, 3600));
    V3D_SetCameraAnglesI(c, in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>());
    if (in.ConsumeBool())
        V3D_SetCameraPositionD(c, in.ConsumeFloatingPoint<double>(), in.ConsumeFloatingPoint<double>(),
                               in.ConsumeFloatingPoint<double>());
    else
        V3D_SetCameraPosition(c, Value(in, -100, 100), Value(in, -100, 100), Value(in, -100, 100));
    switch (in.ConsumeIntegralInRange(0, 2)) {
        case 0:
            V3D_UpdateCamera(c);
            break;
        case 1:
            V3D_UpdateCameraLookAt(c);
            break;
        default:
            V3D_SetCameraDirection(c, Value(in, -1, 1), Value(in, -1, 1), Value(in, -1, 1));
    }
}

// The caller owns the returned node and must release it with V3D_FreeNode; null means that the
// node could not be created.
V3DNODE* Mesh(FuzzedDataProvider& in) {
    const int vertices = in.ConsumeIntegralInRange(1, 520), triangles = in.ConsumeIntegralInRange(1, 300);
    V3DNODE* node = V3D_CreateNode(1, "occluder", vertices, triangles);
    if (!node)
        return nullptr;
    V3D_SetNodeMesh(node, triangles, nullptr, vertices);
    for (int i = 0; i < vertices; ++i)
        for (float& p : node->vertices[i].position)
            p = Value(in, -200, 200);
    // About half the indices are raw 16-bit values up to 65535, far past the 520 vertices a mesh
    // can have; the rest stay within 0 to vertices - 1.
    for (int i = 0; i < 3 * triangles; ++i)
        node->indices[i] =
            in.ConsumeBool() ? in.ConsumeIntegral<uint16_t>() : uint16_t(in.ConsumeIntegralInRange(0, vertices - 1));
    node->worldMatrix = V3D_IdentityMatrix;
    if (in.ConsumeBool())
        for (float& m : node->worldMatrix.m)
            m = Value(in, -10, 10);
    return node;
}

void Clippers(FuzzedDataProvider& in) {
    const int count = in.ConsumeIntegralInRange(0, 260);
    std::vector<float> records(size_t(count) * 20 + 20);
    for (float& f : records)
        f = Value(in, -3, 3);
    // The lists are filled only up to their capacity, but the full count is still passed on, so
    // the clippers' own n > N check is reached.
    const int stored = count < V3D_CLIP_LIST_SIZE ? count : V3D_CLIP_LIST_SIZE;
    // Must come before the lists are filled: it points `in` at listB, rewinds the scratch and
    // clears userChannels, which would otherwise reject another format after the previous input.
    V3D_ResetClipState();
    V3DCLIPCHANNEL* channels[6] = {&V3D_ClipState.pos, &V3D_ClipState.uv,   &V3D_ClipState.aux2,
                                   &V3D_ClipState.rgb, &V3D_ClipState.rgba, &V3D_ClipState.aux3};
    // A record is 20 floats with channel c starting at 3 * c, so the last, aux3, covers 15 to 17.
    // Neighbours may overlap (pos covers 0 to 3, uv 3 to 4), which does no harm because cuts are
    // written to scratch, not here.
    for (int i = 0; i < stored; ++i)
        for (int c = 0; c < 6; ++c)
            channels[c]->listB[i] = &records[size_t(i) * 20 + size_t(c) * 3];
    if (in.ConsumeBool()) {
        switch (in.ConsumeIntegralInRange(0, 3)) {
            case 0:
                V3D_ClipToFrustumPosUvAux2RgbaAux3(count);
                break;
            case 1:
                V3D_ClipToFivePlanesPosUvRgb(count);
                break;
            case 2:
                if (stored >= 4)  // the fixed-size forms read four (or three) filled entries
                    V3D_ClipQuadToFrustumPosUvRgba();
                break;
            default:
                // Unlike the quad form, this one does not select listB itself and relies on the
                // reset above.
                if (stored >= 3)
                    V3D_ClipTriangleToFrustumPosUvRgb();
        }
        return;
    }
    // A chain of user planes, as the callers run it, until a result drops below 3.
    int n = count;
    for (int step = 0; step < 8 && in.remaining_bytes() > 0; ++step) {
        const int plane = in.ConsumeIntegralInRange(-2, 66);
        const float abcd[4] = {Value(in, -1, 1), Value(in, -1, 1), Value(in, -1, 1), Value(in, -1, 1)};
        V3D_SetClipPlane(plane, abcd);
        // Switching format after a successful pass returns 0 and ends the chain. The PosUv form
        // accepts counts from 1, the other from 3, so a count of 2 gets through only here.
        n = in.ConsumeBool() ? V3D_ClipToPlanePosUvAux2RgbAux3(plane, n) : V3D_ClipToPlanePosUv(plane, n);
        if (n < 3)
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Created once and reused by all inputs, so it is not freed.
    static V3DOCCLUSIONBUFFER* buffer = V3D_CreateOcclusionBuffer();
    static bool init = (V3D_MathInit(), true);
    (void)init;
    FuzzedDataProvider in(data, size);
    V3DCAMERA camera{};
    std::memcpy(&camera.view, &V3D_IdentityMatrix, sizeof(V3DMATRIX));
    camera.depthScale = 1.0f;
    Camera(in, &camera);
    buffer->triangleCount = 0;
    if (V3DNODE* node = Mesh(in)) {
        V3D_OcclusionDrawOccluder(&camera, buffer, node);
        V3D_FreeNode(node);
    }
    for (int i = 0; i < 4 && in.remaining_bytes() > 0; ++i) {
        double box[6];
        // These draws are always finite, unlike AnyFloat, and the six are independent, so opposite
        // sides may come in either order.
        for (double& b : box)
            b = in.ConsumeBool() ? in.ConsumeFloatingPoint<double>() : in.ConsumeFloatingPointInRange(-300.0, 300.0);
        V3D_OcclusionTestBox(box, &camera, buffer);
        V3D_OcclusionTestRect(in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>(), buffer, in.ConsumeIntegral<int>(),
                              in.ConsumeIntegral<int>(), AnyFloat(in));
        const float sphere[4] = {Value(in, -100, 100), Value(in, -100, 100), Value(in, -100, 100), Value(in, 0, 50)};
        V3D_SphereInFrustum(&camera, sphere);
        float out[4], out2[4], o[3], d[3];
        V3D_ProjectSphere(&camera, sphere, sphere[3], out, out2);
        V3D_GetPickRayF(o, d, &camera, Value(in, 0, 2000), Value(in, 0, 2000));
        const float area[6] = {Value(in, -100, 100), Value(in, -100, 100), Value(in, -100, 100),
                               Value(in, -100, 100), Value(in, -100, 100), Value(in, -100, 100)};
        V3D_GetBoxScreenArea(area, &camera, nullptr);
    }
    if (buffer->depth) {
        const float a[3] = {Value(in, -20, 280), Value(in, -20, 280), AnyFloat(in)};
        const float b[3] = {Value(in, -20, 280), Value(in, -20, 280), AnyFloat(in)};
        const float c[3] = {Value(in, -20, 280), Value(in, -20, 280), AnyFloat(in)};
        V3D_OcclusionFillTriangle(buffer->depth, buffer->width, a, b, c, buffer->height);
    }
    Clippers(in);
    return 0;
}
