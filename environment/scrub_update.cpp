// The per-frame scrub update: pages refined around the camera and the visible plants sorted into their buckets.
#include <algorithm>

#include "environment/v3d_lodtree.h"
#include "environment/v3d_scrub.h"
#include "render/v3d_camera.h"
#include "scene/visibility/v3d_view.h"

namespace {

// Rebuilds the per-bucket lists of plants in range of the camera. The update hands the camera's
// position, corners and planes to the page tree, lets it refine and collect pages, empties the
// buckets, then tests the plants of the near and mid pages. Accepted plants are chained through
// their own next field. The fade reads the squared distance stored while culling, so culling has
// to run first.
int g_visible = 0;

void CullPage(const V3DLODNODE* node, V3DSCRUB* scrub, V3DCAMERA* camera) {
    auto* page = static_cast<V3DSCRUBPAGE*>(node->userData);
    if (!page)
        return;
    const double* eye = camera->posD;
    // One radius, the largest width, serves all plants, so the test errs towards keeping small
    // ones.
    const float radius = V3D_GetScrubLargestWidth();
    for (V3DSCRUBINST* inst : page->plants) {
        double dx = inst->x - eye[0], dy = inst->y - eye[1], dz = inst->z - eye[2];
        float d2 = float(dx * dx + dy * dy + dz * dz);
        if (!(d2 < scrub->farSquared))
            continue;
        // Plants of pages not flagged as crossing skip the frustum test and pass on distance
        // alone.
        if (node->visibility & V3D_LOD_CROSSING) {
            const float sphere[4] = {float(dx), float(dy), float(dz), radius};
            if (!V3D_SphereInFrustum(camera, sphere))
                continue;
        }
        inst->distanceSquared = d2;
        inst->next = inst->bucket->head;
        inst->bucket->head = inst;
        ++g_visible;
    }
}

}  // namespace

void V3D_UpdateScrub(const double eye[3], int key, V3DSCRUB* scrub, V3DCAMERA* camera) {
    if (!scrub || !eye)
        return;
    std::copy(eye, eye + 3, scrub->eye);
    scrub->key = key;
    if (!V3D_ScrubSystemReady())
        return;
    ++scrub->frame;
    // Cleared before the early returns, so an update without camera or tree reports zero visible
    // plants.
    g_visible = 0;
    V3D_ResetScrubBatchesDrawn();
    if (!camera || !scrub->tree)
        return;
    double points[9][3];
    std::copy(camera->posD, camera->posD + 3, points[0]);
    for (int i = 0; i < 8; ++i)
        std::copy(camera->cornersD[i], camera->cornersD[i] + 3, points[1 + i]);
    V3D_LodTreeSetViewBox(points, scrub->tree);
    float planes[6][5];
    for (int i = 0; i < 6; ++i) {
        const V3DCAMPLANE& p = camera->planes[i];
        planes[i][0] = p.normal[0];
        planes[i][1] = p.normal[1];
        planes[i][2] = p.normal[2];
        planes[i][3] = 0;
        planes[i][4] = p.dist;
    }
    V3D_LodTreeSetFrustum(planes, scrub->tree);
    V3D_LodTreeUpdate(scrub->tree, camera->posD);
    V3D_LodTreeCollectVisible(scrub->tree, camera->posD, scrub->nearDistance, scrub->farDistance);
    const int nearCount = V3D_LodTreeNearCount(scrub->tree), midCount = V3D_LodTreeMidCount(scrub->tree);
    if ((nearCount == 0 && midCount == 0) || !V3D_ScrubFirstBucket())
        return;
    for (V3DSCRUBBUCKET* b = V3D_ScrubFirstBucket(); b; b = b->next)
        b->head = nullptr;
    for (int i = 0; i < nearCount; ++i)
        CullPage(V3D_LodTreeNearNode(scrub->tree, i), scrub, camera);
    for (int i = 0; i < midCount; ++i)
        CullPage(V3D_LodTreeMidNode(scrub->tree, i), scrub, camera);
}

int V3D_GetScrubVisibleCount() {
    return g_visible;
}

float V3D_ScrubInstanceFade(const V3DSCRUBINST* instance) {
    // fadeEnd is a squared distance. With fadeEnd 400, a distanceSquared of 350 gives 50 / 100 =
    // 0.5; up to 300 the fade is 1, from 400 on it is 0.
    float fade = (instance->fadeEnd - instance->distanceSquared) / (instance->fadeEnd * 0.25f);
    return fade < 0 ? 0 : fade > 1 ? 1 : fade;
}
