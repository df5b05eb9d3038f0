// Debug aids for models (hit volumes, the bounding box, a node posed from an animation) and the browser window they
// may open.
#include "game/entities/debug_aids.h"

#include <algorithm>

#include "game/entities/animation_set.h"
#include "game/entities/entity_links.h"
#include "game/entities/object_model.h"
#include "gui/windows/game_window.h"
#include "math/v3d_rotation.h"
#include "models/anim/v3d_anim.h"
#include "models/anim/v3d_skeleton.h"
#include "models/v3d_model.h"
#include "platform/gfx/gfx_types.h"
#include "render/material.h"
#include "render/shaders/v3d_prim.h"
#include "render/v3d_2d.h"
#include "render/v3d_device.h"
#include "scene/v3d_scene_system.h"
#include "scene/visibility/v3d_view.h"

namespace {

// The material flags of an opaque, lit debug shape.
constexpr uint32_t kOpaqueSphereFlags = 257;

void TransformPoint(const float* m, const float* p, float* out) {
    for (int r = 0; r < 3; ++r)
        out[r] = m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] + m[4 * r + 3];
}
void TransformDir(const float* m, const float* d, float* out) {
    for (int r = 0; r < 3; ++r)
        out[r] = m[4 * r] * d[0] + m[4 * r + 1] * d[1] + m[4 * r + 2] * d[2];
}
float Dot(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// toCentre: the centre relative to the ray's origin. A hit when the origin lies inside, or when the centre lies ahead
// along the ray and the ray passes within the radius.
bool RayMeetsSphere(const float* toCentre, const float* direction, float radiusSq) {
    const float distanceSq = Dot(toCentre, toCentre);
    if (distanceSq < radiusSq)
        return true;
    const float along = Dot(toCentre, direction);
    return along >= 0.0f && distanceSq - along * along <= radiusSq;
}

bool RayMeetsVolume(const V3DHITSHAPE& shape, const float* centre, const float* axis, const float* origin,
                    const float* direction) {
    const float toCentre[3] = {centre[0] - origin[0], centre[1] - origin[1], centre[2] - origin[2]};
    if (shape.stretch == 1.0f)
        return RayMeetsSphere(toCentre, direction, shape.radiusSq);
    // In the frame whose third row is the axis, that row scaled by the ratio: the ellipsoid becomes the sphere.
    const V3DVECTOR3 from{axis[0], axis[1], axis[2]}, to{0.0f, 0.0f, 1.0f};
    V3DMATRIX frame;
    V3D_MatRotateVecToVec(&from, &to, &frame);
    for (int i = 8; i < 11; ++i)
        frame.m[i] *= shape.stretch;
    float c[3], d[3];
    TransformDir(frame.m, toCentre, c);
    TransformDir(frame.m, direction, d);
    return RayMeetsSphere(c, d, shape.radiusSq);
}

}  // namespace

void DebugDrawHitVolumes(V3DMODEL* owner, int x, int y, V3DCAMERA* camera) {
    V3DHITVOLUMES* volumes = owner ? owner->hitVolumes : nullptr;
    if (!volumes || !camera)
        return;
    float origin[3], direction[3];
    const bool inView = V3D_GetPickRay(origin, direction, camera, x, y) != 0;
    V3DNODE* sphereNode = nullptr;
    V3DMATERIAL* material = nullptr;
    // The cameras hold the shared sphere; without one the volumes still get their axis lines.
    V3D_GetSharedSphere(&sphereNode, &material);
    if (material && material->flags != kOpaqueSphereFlags) {
        material->flags = kOpaqueSphereFlags;
        material->renderFn = nullptr;  // chosen again from the new flags at the next draw
    }
    for (int b = 0; b < volumes->boneCount; ++b) {
        const V3DHITBONE& group = volumes->bones[b];
        if (!group.node)
            continue;
        const float* world = group.node->worldMatrix.m;
        for (int s = group.firstShape; s < group.firstShape + group.shapeCount && s < volumes->shapeCount; ++s) {
            const V3DHITSHAPE& shape = volumes->shapes[s];
            const bool sphere = shape.stretch == 1.0f;
            float centre[3], axis[3];
            TransformPoint(world, shape.centre, centre);
            TransformDir(world, shape.axis, axis);
            float colour[4] = {1.0f, 0.0f, sphere ? 1.0f : 0.0f, 0.25f};
            if (inView && RayMeetsVolume(shape, centre, axis, origin, direction)) {
                colour[0] = 0.0f, colour[1] = 1.0f, colour[2] = 0.0f;
            }
            const float extent = shape.radius / shape.stretch;
            if (material) {
                std::copy(colour, colour + 4, material->diffuse);
                std::copy(colour, colour + 3, material->selfIllum);
            }
            if (sphereNode) {
                // The unit sphere scaled to (radius, radius, extent), its z axis turned onto the volume's axis.
                const V3DVECTOR3 zAxis{0.0f, 0.0f, 1.0f}, onto{axis[0], axis[1], axis[2]};
                V3DMATRIX m;
                V3D_MatRotateVecToVec(&zAxis, &onto, &m);
                const float scale[3] = {shape.radius, shape.radius, extent};
                for (int r = 0; r < 3; ++r) {
                    for (int c = 0; c < 3; ++c)
                        m.m[4 * r + c] *= scale[c];
                    m.m[4 * r + 3] = centre[r];
                }
                m.m[12] = m.m[13] = m.m[14] = 0.0f;
                m.m[15] = 1.0f;
                V3D_SetNodeMatrix(sphereNode, &m);
                const float bound = std::max(shape.radius, extent);
                sphereNode->sphereRadius = bound;
                sphereNode->sphereRadiusSq = bound * bound;
            }
            V3D_DrawLine3D(camera, centre[0], centre[1], centre[2], 0.0f, 1.0f, 0.0f, 1.0f,
                           centre[0] + axis[0] * extent, centre[1] + axis[1] * extent, centre[2] + axis[2] * extent,
                           0.0f, 1.0f, 0.0f, 1.0f);
        }
    }
}

void DebugDrawModelBox(const V3DMATRIX* placement, ObjectModel* model, V3DCAMERA* view) {
    if (!model || !view)
        return;
    if (std::all_of(model->box, model->box + 6, [](float v) { return v == 0.0f; }) && model->baseNode) {
        std::copy(model->baseNode->boxMin, model->baseNode->boxMin + 3, model->box);
        std::copy(model->baseNode->boxMax, model->baseNode->boxMax + 3, model->box + 3);
    }
    const float offset[3] = {placement ? placement->m[3] : 0.0f, placement ? placement->m[7] : 0.0f,
                             placement ? placement->m[11] : 0.0f};
    float box[6];
    for (int i = 0; i < 6; ++i)
        box[i] = model->box[i] + offset[i % 3];

    V3D_SetRenderState(gfx::RS_ALPHABLENDENABLE, 1);
    V3D_SetRenderState(gfx::RS_SRCBLEND, gfx::BLEND_SRCALPHA);
    V3D_SetRenderState(gfx::RS_DESTBLEND, gfx::BLEND_ONE);
    V3D_SetRenderState(gfx::RS_ZWRITEENABLE, 0);
    if (V3DPRIM* prim = V3D_GetPrimBuilder()) {
        V3DCAMERA* previous = prim->camera;
        V3D_PrimSetCamera(prim, view);
        V3D_PrimColorA(prim, 64, 64, 200, 64);
        // Corner i takes the maximum along x for bit 0, along y for bit 1, along z for bit 2.
        auto corner = [&box](int i, float* out) {
            for (int a = 0; a < 3; ++a)
                out[a] = box[(i >> a & 1) ? 3 + a : a];
        };
        static constexpr int kFaces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                                             {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
        for (const auto& face : kFaces) {
            V3D_PrimBegin(prim, nullptr, nullptr);
            for (int i : face) {
                float p[3];
                corner(i, p);
                V3D_PrimAddVertexV(prim, p);
            }
            V3D_PrimEnd(prim);
        }
        V3D_PrimFlush(prim);
        V3D_PrimSetCamera(prim, previous);
    }
    V3D_SetRenderState(gfx::RS_ALPHABLENDENABLE, 0);
    V3D_SetRenderState(gfx::RS_SRCBLEND, gfx::BLEND_ONE);
    V3D_SetRenderState(gfx::RS_DESTBLEND, 1);
    V3D_SetRenderState(gfx::RS_ZWRITEENABLE, 1);
    V3D_DrawBox(view, nullptr, box, 255, 255, 255);
}

bool PoseNodeFromAnimation(const char* animName, V3DMODEL* model, AnimationSet* set, const char* nodeName) {
    if (!animName || !model || !set || !nodeName)
        return false;
    V3DCLIP* clip = set->FindAnimation(animName);
    V3DNODE* node = V3D_FindNode(nodeName, model);
    if (!clip || !clip->anim || !node)
        return false;
    // Frame 1 is the whole way from the first key to the next: the second key, or the only key of a one-key track.
    V3DQUATERNION rotation;
    float position[3];
    if (!V3D_SampleNodeAnimation(node, clip->anim, 1.0f, 0, 1, &rotation, position))
        return false;
    V3DMATRIX m;
    V3D_QuatToMatrix(&rotation, &m);
    m.m[3] = position[0];
    m.m[7] = position[1];
    m.m[11] = position[2];
    V3D_SetNodeMatrix(node, &m);
    return true;
}

void DeleteWindowOnClose(GameWindow* window) {
    // The frame's close button calls this from the window's own message handler; the GUI watches its glyphs across
    // the call, so the window may go here.
    delete window;
}

int OpenDebugBrowserWindow(const char* url, bool narrow) {
    if (!url || !*url || !EntityShell().openBrowserWindow)
        return 0;
    return EntityShell().openBrowserWindow(url, narrow);
}
