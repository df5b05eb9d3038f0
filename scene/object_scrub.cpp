// Scene objects: ground-cover cut-outs, the outlines of a model's "noscrub" node placed and turned with the object as
// exclusion polygons of the ground cover.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "math/fast_sqrt.h"
#include "models/v3d_model.h"
#include "scene/object_local.h"

using namespace objdetail;

namespace {

// NaN becomes 0 and the value is clamped before the cast, because converting a double outside the
// int32 range is undefined. Rounding is toward zero: -3.7 gives -3.
int32_t Truncate(double v) {
    if (!(v == v))
        return 0;
    return int32_t(std::clamp(std::trunc(v), double(INT32_MIN), double(INT32_MAX)));
}

}  // namespace

// The first call creates one exclusion per usable outline and keeps them in object->cutouts; later
// calls walk that list in the same order and only rewrite the points.
void V3D_UpdateObjectScrubShape(V3DOBJECT* object) {
    if (!Real(object) || !object->scene || !object->scene->scrub || !object->model)
        return;
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    if (!owners.scrubFirstContainer || !owners.createScrubExclusion || !owners.addScrubExclusion ||
        !owners.setScrubExclusionPoints)
        return;
    V3DNODE* node = V3D_FindNode("noscrub", object->model);
    void* container = node ? owners.scrubFirstContainer(object->scene->scrub) : nullptr;
    const int count = V3D_GetNodePropertyCount(node);
    const char *key, *value;
    // Property 0 must be the pair shape = line. Note that the value comes out before the key.
    if (!container || count < 1 || !V3D_GetNodePropertyAt(node, 0, &value, &key) || std::strcmp(key, "shape") != 0 ||
        std::strcmp(value, "line") != 0)
        return;
    // With this flag set, V3D_UpdateSceneObject calls back here whenever the object's transform is
    // dirty.
    object->flags |= V3D_OBJF_CUTOUTS;
    V3DMATRIX r;
    V3D_MatRotationZ(&r, object->angles[0]);
    const bool first = !object->cutouts;
    if (first && !(object->cutouts = V3D_ListCreate()))
        return;
    V3DLISTNODE* next = object->cutouts->head;
    const float tx = object->baseMatrix.m[3], ty = object->baseMatrix.m[7];
    auto property = [&](int k) {
        const char *kk, *v;
        return V3D_GetNodePropertyAt(node, k, &v, &kk) ? v : "";
    };
    // Property 1 holds the number of outlines. Each outline is then a point count followed by that
    // many point properties: with six properties and one triangle, k is 2, m is 3 and exactly
    // count - k - 1 = 3 points remain.
    const int outlines = count > 1 ? LeadingInt(property(1)) : 0;
    int k = 2;
    float maxX = 0.0f, maxY = 0.0f;
    std::vector<int32_t> points;
    for (int outline = 0; outline < outlines; ++outline) {
        const int m = k < count ? LeadingInt(property(k)) : -1;
        // Each point takes one property: an outline that claims more than are left ends the list.
        if (m < 0 || m > count - k - 1) {
            LogPrintf(1, "noscrub outline %d of %d: %d points past the node's properties\n", outline, outlines, m);
            break;
        }
        ++k;
        points.assign(size_t(m) * 2, 0);
        for (int i = 0; i < m; ++i, ++k) {
            const char* text = property(k);
            // The base matrix translation is taken off first, so the outline turns about the
            // object's pivot.
            const float a = ItemFloat(text, 0) - tx, b = ItemFloat(text, 1) - ty;
            const float x = r.m[0] * a + r.m[1] * b, y = r.m[4] * a + r.m[5] * b;
            maxX = std::max(maxX, std::fabs(x));
            maxY = std::max(maxY, std::fabs(y));
            // The position is added in double, so a large world coordinate does not swallow the
            // fraction of the offset before truncation.
            points[size_t(i) * 2] = Truncate(double(x) + object->position[0]);
            points[size_t(i) * 2 + 1] = Truncate(double(y) + object->position[1]);
        }
        // A polygon needs three points.
        if (m < 3)
            continue;
        if (first) {
            void* exclusion = owners.createScrubExclusion(points.data(), m);
            if (!exclusion)
                continue;
            owners.addScrubExclusion(exclusion, container);
            if (!V3D_ListAddTail(object->cutouts, nullptr, 0, exclusion) && owners.freeScrubExclusion)
                owners.freeScrubExclusion(exclusion, container);
        } else if (next) {
            owners.setScrubExclusionPoints(next->data, points.data());
            next = next->next;
        }
    }
    // The radius reaches the corner of the box formed by the largest offsets, plus one: 3 and 4
    // give about 6.
    object->cutoutRadius = V3D_FastSqrt(maxX * maxX + maxY * maxY) + 1.0f;
    if (owners.scrubInvalidateArea)
        owners.scrubInvalidateArea(object->scene->scrub, object->position, object->cutoutRadius);
}
