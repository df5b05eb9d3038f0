// Occluder selection for a camera (the five nearest relative to their size), scene preloading, the box test of a
// camera and the scene clock.
#include <climits>
#include <cmath>

#include "core/list.h"
#include "models/model_draw.h"
#include "models/v3d_instance.h"
#include "models/v3d_model.h"
#include "render/v3d_camera.h"
#include "scene/frame_local.h"
#include "scene/visibility/v3d_occlusion.h"

using namespace framedetail;

namespace {

constexpr int kMaxOccluders = 5;
// Computed keys start at 100, because a sphere reaches the division only when r2 <= d2. A negative
// key therefore puts a sphere around the camera ahead of them all.
constexpr int32_t kInsideKey = -100;

// d2 / r2 x 100, truncated and saturated; a sphere without size sorts last.
int32_t OccluderKey(float d2, float r2) {
    if (r2 > d2)
        return kInsideKey;
    // Written as a negation so that a NaN radius is caught along with zero, which also keeps 0 / 0
    // out of the division below.
    if (!(r2 > 0.0f))
        return INT32_MAX;
    // Example: d2 = 50 and r2 = 4 give 12.5, so the key is 1250. The factor 100 keeps two decimals
    // of the ratio in an integer key.
    const double key = std::trunc(double(d2) / double(r2) * 100.0);
    // The clamp comes before the cast because converting a double beyond the int32_t range is
    // undefined.
    return key >= double(INT32_MAX) ? INT32_MAX : int32_t(key);
}

// Writes the instance's transforms relative to the camera, then looks up the node in the model.
// The node belongs to the model, which other instances can share, so its matrix holds only until
// the next pose.
V3DNODE* PoseOccluder(V3DOBJECT* o, const double* cameraPos) {
    V3D_RestoreInstanceTransforms(o->instance, cameraPos);
    return o->model ? V3D_FindNode("occluder", o->model) : nullptr;
}

}  // namespace

// Works in two passes: the first poses each occluder, culls its sphere against the view and sorts
// the survivors by key; the second draws from the head of that list.
void V3D_RasterizeOccluders(V3DSCENE* scene, V3DCAMERA* camera) {
    if (!scene || !camera)
        return;
    V3DLIST* occluders = scene->lists[V3D_SCENELIST_OCCLUDERS];
    if (!occluders || !occluders->head)
        return;
    V3DLIST* keys = V3D_KeyListCreate();
    if (!keys)
        return;
    double cameraPos[3];
    CameraPosition(camera, cameraPos);
    for (V3DLISTNODE* n = occluders->head; n; n = n->next) {
        auto* o = static_cast<V3DOBJECT*>(n->data);
        V3DNODE* node = PoseOccluder(o, cameraPos);
        if (!node)
            continue;
        const float* m = node->worldMatrix.m;
        const float* s = node->sphereCentre;
        float c[3];
        // Sphere centre relative to the camera, so its squared length is the squared distance and
        // no camera position is subtracted.
        for (int r = 0; r < 3; ++r)
            c[r] = m[4 * r] * s[0] + m[4 * r + 1] * s[1] + m[4 * r + 2] * s[2] + m[4 * r + 3];
        const float d2 = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
        const float r = node->sphereRadius;
        const float depth = camera->lookDir[0] * c[0] + camera->lookDir[1] * c[1] + camera->lookDir[2] * c[2];
        // Depth range test along the view direction. With nearDist 1, depth -3 and r 2 the sphere
        // reaches only to -1, so it is outside.
        bool outside = camera->nearDist > depth + r || depth - r > camera->farDist;
        // Plane normals point out of the view: a centre more than r in front of one plane puts the
        // whole sphere outside.
        for (int p = 2; p < 6 && !outside; ++p) {
            const V3DCAMPLANE& plane = camera->planes[p];
            outside = plane.normal[0] * c[0] + plane.normal[1] * c[1] + plane.normal[2] * c[2] + plane.d > r;
        }
        if (!outside)
            V3D_KeyListAddSorted(keys, OccluderKey(d2, node->sphereRadiusSq), o);
    }
    int drawn = 0;
    for (V3DLISTNODE* n = keys->head; n && drawn < kMaxOccluders; n = n->next, ++drawn) {
        // Posed again: another instance of the same model may have been posed since.
        auto* o = static_cast<V3DOBJECT*>(n->data);
        if (V3DNODE* node = PoseOccluder(o, cameraPos))
            V3D_OcclusionDrawOccluder(camera, scene->occlusion, node);
    }
    V3D_KeyListDestroy(keys);
}

void V3D_PreloadSceneBuffers(V3DSCENE* scene) {
    if (!scene)
        return;
    for (int which : {int(V3D_SCENELIST_MODELS), int(V3D_SCENELIST_INTERIORS)})
        if (V3DLIST* list = scene->lists[which])
            for (V3DLISTNODE* n = list->head; n; n = n->next) {
                V3DMODEL* model = static_cast<V3DOBJECT*>(n->data)->model;
                if (!model)
                    continue;
                // A missing list and an empty one both count as not built, so a model that already
                // has buffers is left alone and the preload can be repeated.
                if (!model->vertexBuffers || !model->vertexBuffers->head)
                    V3D_BuildModelVertexBuffers(model);
                if (!model->indexBuffers || !model->indexBuffers->head)
                    V3D_BuildModelIndexBuffers(model);
            }
}

// Conservative test: 0 means all eight corners lie beyond one common clip plane, while 1 can also
// be given for a box that just misses the view near a frustum corner.
int V3D_CameraSeesBox(const V3DCAMERA* camera, const double* box) {
    if (!camera || !box)
        return 0;
    double p[3];
    CameraPosition(camera, p);
    // The box is min x, y, z, then max x, y, z. A camera inside it must be answered here, since
    // corners all around the eye say little about visibility.
    if (box[0] <= p[0] && p[0] <= box[3] && box[1] <= p[1] && p[1] <= box[4] && box[2] <= p[2] && p[2] <= box[5])
        return 1;
    const float* m = camera->viewProj.m;
    uint32_t all = ~0u;
    for (int corner = 0; corner < 8; ++corner) {
        // Subtracting in double before narrowing keeps precision far from the origin. Bits 0, 1
        // and 2 of corner choose max over min for x, y and z: corner 5 takes max x, min y, max z.
        const float v[3] = {float(box[(corner & 1) ? 3 : 0] - p[0]), float(box[(corner & 2) ? 4 : 1] - p[1]),
                            float(box[(corner & 4) ? 5 : 2] - p[2])};
        float clip[4];
        for (int r = 0; r < 4; ++r)
            clip[r] = m[4 * r] * v[0] + m[4 * r + 1] * v[1] + m[4 * r + 2] * v[2] + m[4 * r + 3];
        const float x = clip[0], y = clip[1], z = clip[2], w = clip[3];
        uint32_t code = 0;
        // One bit per clip plane, with depth running from 0 to w and x and y from -w to w.
        code |= z >= w ? 1u : 0u;
        code |= z < 0.0f ? 2u : 0u;
        code |= x >= w ? 4u : 0u;
        code |= x <= -w ? 8u : 0u;
        code |= y >= w ? 16u : 0u;
        code |= y <= -w ? 32u : 0u;
        // A bit survives only if every corner sets it. Corners with codes 4 and 8 leave 0, so a
        // box spanning the view from right to left counts as seen.
        all &= code;
    }
    return all == 0 ? 1 : 0;
}

float V3D_GetSceneTime(V3DSCENE* scene) {
    return scene ? scene->time : 0.0f;
}

float V3D_GetSceneStep(V3DSCENE* scene) {
    return scene ? scene->lastStep : 0.0f;
}
