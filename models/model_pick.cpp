// Ray queries against a posed model or an instance: the pick through a pixel, the segment, the height below a point
// and the line of sight. One node walk serves them all; the query decides which nodes, paths and filters apply.
#include <cmath>
#include <cstring>

#include "core/list.h"
#include "math/draw_hooks.h"
#include "math/fast_sqrt.h"
#include "models/model_local.h"
#include "models/model_queries.h"
#include "models/v3d_instance.h"
#include "render/v3d_camera.h"

using namespace v3dmodel;

namespace {

struct Ray {
    float origin[3];
    float direction[3];
    float best;
    bool normalise = false;
    bool hitVolumes = false;     // skinned nodes answer through the model's hit volumes under hardware skinning
    bool filterTrees = false;    // the material filter on parts searched through their trees
    bool filterSkinned = false;  // ... and on parts tested triangle by triangle
    bool triggers = false;       // trigger nodes are searched although the hide mask covers them
    bool bruteForce = false;     // every node triangle by triangle, stopping at the first hit (line of sight)
};

struct Hit {
    V3DNODE* node = nullptr;
    V3DMESHPART* part = nullptr;
    const uint16_t* triangle = nullptr;
    float u = 0, v = 0;
    bool volume = false;
    float volumeNormal[3] = {0, 0, 0};
    float nodeOrigin[3] = {0, 0, 0};  // the ray in the hit node's space
    float nodeDirection[3] = {0, 0, 0};
};

// A ray starting inside the sphere always passes; otherwise it misses when the centre lies behind it or farther
// from the line than the radius. The distance along the line is divided by the direction's squared length: a node's
// scale leaves the node-space direction of an unnormalised query shorter or longer than 1, and taking it as a unit
// vector would reject spheres the ray passes through.
bool SphereMiss(const float* centre, float radiusSq, const float* origin, const float* direction) {
    const float v[3] = {centre[0] - origin[0], centre[1] - origin[1], centre[2] - origin[2]};
    const float vv = Dot(v, v);
    if (vv < radiusSq)
        return false;
    const float vd = Dot(v, direction);
    const float dd = Dot(direction, direction);
    const float along = dd == 1.0f || dd == 0.0f ? vd * vd : vd * vd / dd;
    const float off = vv - along;
    return vd < 0.0f || radiusSq < off;
}

bool Filtered(const V3DMATERIAL* m) {
    if (!m)
        return false;
    if (m->flags & (V3D_MAT_INVISIBLE | V3D_MAT_NONBLOCK))
        return true;
    return (m->flags & (V3D_MAT_ALPHABLEND | V3D_MAT_ALPHATEST)) && m->diffuse[3] == 0.0f;
}

void Record(Hit& hit, V3DNODE* node, V3DMESHPART* part, const uint16_t* tri, float u, float v, const float* o,
            const float* d) {
    hit.node = node;
    hit.part = part;
    hit.triangle = tri;
    hit.u = u;
    hit.v = v;
    hit.volume = false;
    std::memcpy(hit.nodeOrigin, o, 12);
    std::memcpy(hit.nodeDirection, d, 12);
}

// Tests every triangle of the node's parts; true when the walk is to stop (a line of sight blocked).
bool BruteForce(V3DNODE* node, Ray& ray, Hit& hit, const float* o, const float* d, bool filter) {
    for (int p = 0; p < node->partCount; ++p) {
        V3DMESHPART& part = node->parts[p];
        if (!part.vertices || !part.indices || (filter && Filtered(MaterialInEffect(part.material))))
            continue;
        for (int t = 0; t < part.triangleCount; ++t) {
            const uint16_t* i = part.indices + 3 * t;
            float tt, u, v;
            if (!V3D_RayTriangle(part.vertices[i[0]].position, part.vertices[i[1]].position,
                                 part.vertices[i[2]].position, o, d, &tt, &u, &v) ||
                tt < 0.0f || tt >= ray.best)
                continue;
            if (ray.bruteForce)
                return true;
            ray.best = tt;
            Record(hit, node, &part, i, u, v, o, d);
        }
    }
    return false;
}

void Trees(V3DNODE* node, Ray& ray, Hit& hit, const float* o, const float* d) {
    if (!node->parts[0].collisionTree && (!V3D_BuildCollTrees(node) || !node->parts[0].collisionTree))
        return;
    for (int p = 0; p < node->partCount; ++p) {
        V3DMESHPART& part = node->parts[p];
        V3DMATERIAL* material = MaterialInEffect(part.material);
        if (!part.collisionTree || (ray.filterTrees && Filtered(material)))
            continue;
        float box[6];
        std::memcpy(box, part.collisionTree->boxMin, 12);
        std::memcpy(box + 3, part.collisionTree->boxMax, 12);
        const uint16_t* tri = nullptr;
        float u = 0, v = 0;
        if (V3D_RayCollTree(part.vertices, box, part.collisionTree->nodes, o, d, &ray.best, &tri, &u, &v, material))
            Record(hit, node, &part, tri, u, v, o, d);
    }
}

// Walks the model's nodes by their links; true when a line of sight is blocked.
bool Walk(V3DMODEL* model, Ray& ray, Hit& hit) {
    if (!model || !model->nodes)
        return false;
    const NodeRay into(ray.origin, ray.direction);  // the walk changes only the ray's best distance
    for (V3DLISTNODE* e = model->nodes->head; e; e = e->next) {
        auto* node = static_cast<V3DNODE*>(e->data);
        if ((node->flags & g_nodeHideMask) && !(ray.triggers && (node->flags & NODE_TRIGGER)))
            continue;
        if (node->triangleCount == 0 || node->partCount <= 0 || !node->parts)
            continue;
        const bool skinned = (node->flags & NODE_SKINNED) != 0;
        if (skinned && ray.hitVolumes && V3D_HardwareSkinningEnabled()) {
            float distance = 0, normal[3];
            V3DNODE* hitNode = nullptr;
            if (V3D_RayHitVolumes(model->hitVolumes, ray.best, ray.origin, ray.direction, &distance, &hitNode, normal,
                                  ray.normalise)) {
                ray.best = distance;
                hit = Hit{};
                hit.node = hitNode;
                hit.part = hitNode && hitNode->partCount > 0 ? &hitNode->parts[0] : nullptr;
                hit.volume = true;
                std::memcpy(hit.volumeNormal, normal, 12);
            }
            continue;
        }
        if (skinned && SphereMiss(node->sphereCentre, node->sphereRadiusSq, ray.origin, ray.direction))
            continue;
        float o[4], d[4];
        into.Into(node->inverseWorldMatrix.m, o, d);
        if (ray.normalise) {
            const double length = std::sqrt(double(d[0]) * d[0] + double(d[1]) * d[1] + double(d[2]) * d[2]);
            if (length > 0.0)
                for (int a = 0; a < 3; ++a)
                    d[a] = float(d[a] * (1.0 / length));
        }
        if ((node->flags & NODE_SPHERECULL) && SphereMiss(node->sphereCentre, node->sphereRadiusSq, o, d))
            continue;
        if (skinned || ray.bruteForce) {
            if (BruteForce(node, ray, hit, o, d, ray.filterSkinned))
                return true;
        } else {
            Trees(node, ray, hit, o, d);
        }
    }
    return false;
}

// The hit's normal in placed space: the triangle's (p1 - p0) x (p2 - p1) turned by the node's world matrix, facing
// the origin on a TWOSIDED material; normalised before (pick) or after (segment) that test.
void TriangleNormal(const Ray& ray, const Hit& hit, bool normaliseFirst, float* out) {
    const V3DVERTEX* v = hit.part->vertices;
    const V3DVECTOR3 p0{v[hit.triangle[0]].position[0], v[hit.triangle[0]].position[1], v[hit.triangle[0]].position[2]};
    const V3DVECTOR3 p1{v[hit.triangle[1]].position[0], v[hit.triangle[1]].position[1], v[hit.triangle[1]].position[2]};
    const V3DVECTOR3 p2{v[hit.triangle[2]].position[0], v[hit.triangle[2]].position[1], v[hit.triangle[2]].position[2]};
    V3DVECTOR3 n;
    V3D_TriangleNormal(&p0, &p1, &p2, &n);
    const float local[3] = {n.x, n.y, n.z};
    TransformDir(hit.node->worldMatrix.m, local, out);
    if (normaliseFirst)
        V3D_FastNormalize(out);
    const V3DMATERIAL* material = MaterialInEffect(hit.part->material);
    if (material && (material->flags & V3D_MAT_TWOSIDED) && Dot(out, ray.direction) > 0.0f)
        for (int a = 0; a < 3; ++a)
            out[a] = -out[a];
    if (!normaliseFirst)
        V3D_FastNormalize(out);
}

// Writes the hit report; returns the final normal in n.
void Report(const Ray& ray, const Hit& hit, const V3DRAYHIT* out, bool pick, float* n) {
    if (hit.volume)
        std::memcpy(n, hit.volumeNormal, 12);
    else
        TriangleNormal(ray, hit, pick, n);
    if (!out)
        return;
    if (out->hitPoint)
        for (int a = 0; a < 3; ++a)
            out->hitPoint[a] = ray.origin[a] + ray.best * ray.direction[a];
    if (out->distance)
        *out->distance = ray.best;
    if (out->triangle)
        *out->triangle = hit.triangle;
    if (out->node)
        *out->node = hit.node;
    if (out->material)
        *out->material = hit.part ? MaterialInEffect(hit.part->material) : nullptr;
    if (out->normal)
        std::memcpy(out->normal, n, 12);
}

int PickCode(const float* n) {
    if (double(n[2]) > -double(0.1f) && double(n[2]) < double(0.1f))
        return PICK_WALL;
    if (n[0] == 0.0f && n[1] == 0.0f)
        return n[2] > 0.0f ? PICK_FLOOR : PICK_CEILING;
    return n[2] > 0.0f ? PICK_SLOPE_UP : PICK_SLOPE_DOWN;
}

int Pick(const V3DCAMERA* camera, int x, int y, V3DMODEL* model, float maxDistance, const V3DRAYHIT* out, float* uv,
         int32_t* trigger, int normalise, bool modelForm) {
    auto pickRay = V3D_GetMathDrawHooks().GetPickRay;
    Ray ray;
    if (!camera || !model || !pickRay || !pickRay(ray.origin, ray.direction, const_cast<V3DCAMERA*>(camera), x, y))
        return PICK_NONE;
    ray.best = maxDistance + 1.0f;
    ray.normalise = normalise != 0;
    ray.hitVolumes = modelForm;
    ray.filterTrees = modelForm;
    ray.triggers = trigger != nullptr;
    Hit hit;
    Walk(model, ray, hit);
    if (!hit.node)
        return PICK_NONE;
    float n[3];
    Report(ray, hit, out, true, n);
    if (uv) {
        uv[0] = uv[1] = 0.0f;
        if (hit.triangle)
            HitTexCoords(hit.part->vertices, hit.triangle, hit.u, hit.v, uv);
    }
    if (hit.node->flags & NODE_TRIGGER) {
        if (trigger) {
            int32_t value = 0;
            V3D_GetNodePropertyInt(hit.node, "trigger", &value);
            *trigger = value;
        }
        return PICK_TRIGGER;
    }
    if (trigger)
        *trigger = 0;
    return PickCode(n);
}

int Segment(const float* start, const float* end, V3DMODEL* model, float maxDistance, const V3DRAYHIT* out,
            int normalise, bool modelForm) {
    if (!start || !end || !model)
        return 0;
    Ray ray;
    std::memcpy(ray.origin, start, 12);
    for (int a = 0; a < 3; ++a)
        ray.direction[a] = end[a] - start[a];
    if (ray.direction[0] == 0.0f && ray.direction[1] == 0.0f && ray.direction[2] == 0.0f)
        return 0;  // a zero-length segment has no direction and meets nothing
    V3D_FastNormalize(ray.direction);
    ray.best = maxDistance + 0.1f;
    ray.normalise = normalise != 0;
    ray.hitVolumes = modelForm;
    ray.filterTrees = ray.filterSkinned = modelForm;
    Hit hit;
    Walk(model, ray, hit);
    if (!hit.node)
        return 0;
    float n[3];
    Report(ray, hit, out, false, n);
    return 1;
}

float HeightBelow(const float* point, V3DMODEL* model, V3DMATERIAL** material) {
    Ray ray;
    std::memcpy(ray.origin, point, 12);
    ray.direction[0] = ray.direction[1] = 0.0f;
    ray.direction[2] = -1.0f;
    ray.best = 10000000.0f;
    Hit hit;
    Walk(model, ray, hit);
    if (!hit.node)
        return point[2] - 10000.0f;
    if (material && hit.part)
        *material = MaterialInEffect(hit.part->material);
    float local[3];
    for (int a = 0; a < 3; ++a)
        local[a] = hit.nodeOrigin[a] + ray.best * hit.nodeDirection[a];
    float placed[3];
    TransformPoint(hit.node->worldMatrix.m, local, placed);
    return placed[2];
}

}  // namespace

int V3D_PickModel(const V3DCAMERA* camera, int x, int y, V3DMODEL* model, float maxDistance, const V3DRAYHIT* hit,
                  float* uv, int32_t* trigger, int normalise) {
    return Pick(camera, x, y, model, maxDistance, hit, uv, trigger, normalise, true);
}

int V3D_PickModelInstance(const V3DCAMERA* camera, int x, int y, V3DINSTANCE* instance, float maxDistance,
                          const V3DRAYHIT* hit, float* uv, int32_t* trigger, int normalise) {
    if (!camera || !instance)
        return PICK_NONE;
    V3D_RestoreInstanceTransforms(instance, camera->posD);
    return Pick(camera, x, y, instance->model, maxDistance, hit, uv, trigger, normalise, false);
}

int V3D_IntersectModelSegment(const float* start, const float* end, V3DMODEL* model, float maxDistance,
                              const V3DRAYHIT* hit, int normalise) {
    return Segment(start, end, model, maxDistance, hit, normalise, true);
}

int V3D_IntersectInstanceSegment(const float* start, const float* end, V3DINSTANCE* instance, float maxDistance,
                                 const V3DRAYHIT* hit, int normalise) {
    if (!start || !end || !instance)
        return 0;
    V3D_RestoreInstanceTransforms(instance, nullptr);
    return Segment(start, end, instance->model, maxDistance, hit, normalise, false);
}

float V3D_GetModelHeightBelow(const float* point, V3DMODEL* model, V3DMATERIAL** material) {
    if (!point)
        return 0.0f;
    return model ? HeightBelow(point, model, material) : point[2];
}

float V3D_GetInstanceHeightBelow(const float* point, V3DINSTANCE* instance, V3DMATERIAL** material) {
    if (!point)
        return 0.0f;
    if (!instance)
        return point[2];
    V3D_RestoreInstanceTransforms(instance, nullptr);
    return HeightBelow(point, instance->model, material);
}

int V3D_ModelBlocksSegment(const float* start, const float* end, V3DMODEL* model, float eyeHeight) {
    if (!start || !end || !model)
        return 0;
    const double delta[3] = {double(end[0]) - start[0], double(end[1]) - start[1], double(end[2]) - start[2]};
    const double length = std::sqrt(delta[0] * delta[0] + delta[1] * delta[1] + delta[2] * delta[2]);
    if (length == 0.0)
        return 0;  // nothing lies on a line of sight of no length
    Ray ray;
    const float inverse = float(1.0 / length);
    for (int a = 0; a < 3; ++a) {
        ray.direction[a] = float(delta[a]) * inverse;
        ray.origin[a] = start[a];
    }
    ray.origin[2] += eyeHeight * 0.5f;
    ray.best = float(length);
    ray.bruteForce = true;
    Hit hit;
    return Walk(model, ray, hit) ? 1 : 0;
}
