// Debug drawing of a model's hit volumes with the shared debug sphere: one sphere or stretched ellipsoid per shape,
// coloured by kind, highlight and ray hit, with a line along the shape's axis.
#include <cmath>

#include "math/v3d_rotation.h"
#include "models/v3d_model.h"
#include "render/v3d_2d.h"
#include "scene/visibility/view_local.h"

namespace {

double Dot(const float* a, const float* b) {
    return double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2];
}

void Rotate(const float* m, const float* v, float* out) {
    for (int r = 0; r < 3; ++r)
        out[r] = float(double(m[4 * r]) * v[0] + double(m[4 * r + 1]) * v[1] + double(m[4 * r + 2]) * v[2]);
}

// The hit volumes' sphere test: inside counts; otherwise the ray must point towards the centre and pass within the
// radius. d is the centre minus the ray origin.
bool SphereHit(const float* d, const float* direction, float radiusSq) {
    const double dd = Dot(d, d), along = Dot(d, direction);
    return !(dd >= radiusSq && (along < 0.0 || radiusSq < dd - along * along));
}

}  // namespace

void V3D_DrawHitVolumes(V3DMODEL* model, V3DCAMERA* camera, int highlightAll, const float* origin,
                        const float* direction) {
    if (!model || !camera || !model->hitVolumes)
        return;
    const V3DHITVOLUMES* hv = model->hitVolumes;
    float k = 1.0f;
    if (V3DNODE* base = V3D_FindNode("base", model)) {
        const float* w = base->worldMatrix.m;
        k = float(std::sqrt(double(w[0]) * w[0] + double(w[1]) * w[1] + double(w[2]) * w[2]));
    }
    for (int b = 0; b < hv->boneCount && hv->bones; ++b) {
        const V3DHITBONE& bone = hv->bones[b];
        // Shape ranges outside the array are not drawn.
        if (!bone.node || !hv->shapes || bone.firstShape < 0 || bone.shapeCount < 0 ||
            bone.firstShape > hv->shapeCount - bone.shapeCount)
            continue;
        const float* world = bone.node->worldMatrix.m;
        for (int s = bone.firstShape; s < bone.firstShape + bone.shapeCount; ++s) {
            const V3DHITSHAPE& shape = hv->shapes[s];
            float centre[3], axis[3];
            Rotate(world, shape.centre, centre);
            for (int i = 0; i < 3; ++i)
                centre[i] += world[4 * i + 3];
            Rotate(world, shape.axis, axis);
            const double length = std::sqrt(Dot(axis, axis));
            if (length > 0.0)
                for (float& a : axis)
                    a = float(a / length);
            else
                axis[0] = axis[1] = 0.0f, axis[2] = 1.0f;
            // The frame that turns the axis onto z; its third row is the axis.
            const V3DVECTOR3 from{axis[0], axis[1], axis[2]}, to{0.0f, 0.0f, 1.0f};
            V3DMATRIX frame;
            V3D_MatRotateVecToVec(&from, &to, &frame);
            const bool stretched = shape.stretch != 1.0f;
            int red = 255, green = 0, blue = stretched ? 0 : 255;
            if (highlightAll)
                red = green = blue = 255;
            if (origin && direction) {
                const float offset[3] = {centre[0] - origin[0], centre[1] - origin[1], centre[2] - origin[2]};
                const float radiusSq = shape.radiusSq * k * k;
                bool hit;
                if (!stretched) {
                    hit = SphereHit(offset, direction, radiusSq);
                } else {
                    V3DMATRIX squash = frame;
                    for (int i = 8; i < 11; ++i)
                        squash.m[i] *= shape.stretch;
                    float o2[3], d2[3];
                    Rotate(squash.m, offset, o2);
                    Rotate(squash.m, direction, d2);
                    hit = SphereHit(o2, d2, radiusSq);
                }
                if (hit)
                    red = 0, green = 255, blue = 0;
            }
            const float scale = shape.radius * k;
            const float along = shape.stretch != 0.0f ? scale / shape.stretch : scale;
            // Sphere space to world: the transpose of the frame (z onto the axis) after the scale.
            V3DMATRIX local = V3D_IdentityMatrix;
            const float scales[3] = {scale, scale, along};
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c)
                    local.m[4 * r + c] = frame.m[4 * c + r] * scales[c];
                local.m[4 * r + 3] = centre[r];
            }
            const float bound = std::fmax(std::fabs(scale), std::fabs(along));
            ViewSetSphereColour(255, red, green, blue);
            ViewDrawSphereModel(camera, local, bound, bound * bound);
            V3D_DrawLine3D(camera, centre[0], centre[1], centre[2], 0.0f, 1.0f, 0.0f, 1.0f, centre[0] + axis[0] * scale,
                           centre[1] + axis[1] * scale, centre[2] + axis[2] * scale, 0.0f, 1.0f, 0.0f, 1.0f);
        }
    }
}
