// Animation trees: timers, clip nodes with cross-fades and root-motion ramps, blend nodes, applying to a model.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/alloc.h"
#include "core/list.h"
#include "math/v3d_rotation.h"
#include "models/anim/v3d_anim.h"
#include "models/anim/v3d_anim_tree.h"
#include "models/anim/v3d_skeleton.h"
#include "models/v3d_model.h"

namespace {

// Large enough that a normal time step ends a fade at once: 1e24 * 0.016 is far above 1.
constexpr float kImmediateFadeRate = 1e24f;

int ModelNodeCount(V3DMODEL* model) {
    return model && model->nodes ? model->nodes->count : 0;
}

int MinInt(int a, int b) {
    return a < b ? a : b;
}

void IdentityPose(V3DNODEPOSE* p) {
    p->rotation = {0, 0, 0, 1};
    p->position[0] = p->position[1] = p->position[2] = 0;
}

// Rotations turn along the shortest-path interpolation of V3D_QuatSlerp and positions move in a
// straight line. A t of 0 gives a, and 1 gives b.
void Interpolate(const V3DNODEPOSE& a, const V3DNODEPOSE& b, float t, V3DNODEPOSE* out) {
    V3D_QuatSlerp(&a.rotation, &b.rotation, t, &out->rotation);
    for (int c = 0; c < 3; ++c)
        out->position[c] = a.position[c] * (1.0f - t) + b.position[c] * t;
}

V3DBONEMASK* NewBoneMask(int count) {
    auto* mask = static_cast<V3DBONEMASK*>(V3D_Malloc(sizeof(V3DBONEMASK)));
    if (!mask)
        return nullptr;
    mask->count = count;
    // One byte is requested even for a count of 0, so null means failure and not an empty mask.
    mask->bytes = static_cast<uint8_t*>(V3D_Malloc(size_t(count > 0 ? count : 1)));
    if (!mask->bytes) {
        V3D_Free(mask);
        return nullptr;
    }
    std::memset(mask->bytes, 0, size_t(count > 0 ? count : 1));
    return mask;
}

// No filter means that every node passes. An index past the filter's end counts as not set, so the
// bytes aren't read out of bounds.
bool FilterSet(V3DBONEMASK* filter, int i) {
    return !filter || (i < filter->count && filter->bytes[i]);
}

int FilterLimit(V3DBONEMASK* filter, int n) {
    return filter ? MinInt(filter->count, n) : n;
}

// ---- Clip nodes ----

void ResolveTracks(V3DCLIPNODE* node, V3DCLIP* clip, V3DANIMTRACK** tracks) {
    // Clearing first means that a node without a track, or a null clip, leaves null entries, which
    // SampleInto turns into the identity pose.
    std::memset(tracks, 0, sizeof(V3DANIMTRACK*) * size_t(node->nodeCount));
    if (!clip || !clip->anim || !clip->anim->tracks || !node->model)
        return;
    int i = 0;
    for (V3DLISTNODE* n = node->model->nodes->head; n && i < node->nodeCount; n = n->next, ++i) {
        auto* model = static_cast<V3DNODE*>(n->data);
        void* data = nullptr;
        // Tracks are matched to nodes once per clip change, so sampling can use the list index
        // directly instead of searching by name.
        if (model && V3D_ListFindHash(clip->anim->tracks, uint32_t(model->nameHash), model->name, &data))
            tracks[i] = static_cast<V3DANIMTRACK*>(data);
    }
}

// The nodes the playing clips animate: one clip's mask, or the union of both while fading.
void UpdateActiveNodes(V3DCLIPNODE* node) {
    V3DCLIP* a = node->clip;
    V3DCLIP* b = node->nextClip;
    if (a && b) {
        V3DBONEMASK* u = node->unionNodes;
        // The smallest of the three counts keeps each array in range; bytes beyond it stay 0 from
        // the memset.
        const int n = MinInt(u->count, MinInt(a->animatedNodes.count, b->animatedNodes.count));
        std::memset(u->bytes, 0, size_t(u->count > 0 ? u->count : 1));
        for (int i = 0; i < n; ++i)
            u->bytes[i] = a->animatedNodes.bytes[i] | b->animatedNodes.bytes[i];
        node->activeNodes = u;
    } else if (a || b) {
        // Points into the clip itself, so this function has to run again whenever node->clip or
        // node->nextClip changes.
        node->activeNodes = &(a ? a : b)->animatedNodes;
    } else {
        node->activeNodes = node->unionNodes;
    }
}

// Integral of one component of the velocity ramp over [t0, t1].
double RampIntegral(const V3DCLIPNODE* node, double t0, double t1, int c) {
    // The velocity is velFrom before velStart, velTo after velEnd and linear between them. With a
    // ramp from 0 to 4 over times 0 to 2, the integral from 0 to 3 is 4 for the ramp plus 1 * 4
    // after it, so 8. An empty or reversed interval gives 0.
    if (t0 >= t1)
        return 0.0;
    const double s = node->velStart, e = node->velEnd;
    const double from = node->velFrom[c], to = node->velTo[c];
    if (t1 <= s)
        return double(float(t1 - t0)) * from;
    if (t0 >= e)
        return double(float(t1 - t0)) * to;
    // Here the interval touches the ramp. a and g are its start and end inside the ramp, measured
    // from velStart; parts before and after are added at constant velocity.
    double sum = 0.0;
    double a = 0.0;
    if (t0 < s)
        sum += (s - t0) * from;
    else
        a = t0 - s;
    const double g = (t1 < e ? t1 : e) - s;
    // A ramp of zero length, as after an immediate clip change, is skipped to avoid dividing by
    // zero.
    if (e > s) {
        const double slope = (to - from) / (e - s);
        sum += (from * g + 0.5 * slope * g * g) - (from * a + 0.5 * slope * a * a);
    }
    if (t1 > e)
        sum += (t1 - e) * to;
    return sum;
}

// Adds the movement since node->time to the stored total and moves the clock on. An earlier time
// is ignored, so the clock doesn't run backwards here.
void AccumulateRootMotion(V3DCLIPNODE* node, double time) {
    if (time < node->time)
        return;
    for (int c = 0; c < 3; ++c)
        node->rootMotion[c] += RampIntegral(node, node->time, time, c);
    node->time = time;
}

void SampleInto(V3DCLIPNODE* node, V3DNODE* model, V3DANIMTRACK* track, V3DCLIP* clip, float position,
                V3DNODEPOSE* out) {
    if (!track) {
        IdentityPose(out);
        return;
    }
    // Negative, infinite and NaN positions are sampled as frame 0, since converting them to an
    // index would be meaningless or undefined.
    const float f = std::isfinite(position) && position > 0 ? position : 0.0f;
    // The limit is 2^30, which keeps the conversion to int in range.
    const int index = int(f < 1073741824.0f ? f : 1073741824.0f);
    // Position 12.25 gives index 12 and fraction 0.25; the sampler receives 0.25 and its
    // complement 0.75.
    const float fraction = f - float(index);
    const int rangeEnd = clip->length - 1;
    // A looping clip passes 0 as the loop start. A one-shot clip passes its last frame, so both
    // bounds are equal: 30 and 30 for a clip of 31 frames.
    const int loopStart = clip->loop ? 0 : rangeEnd;
    (void)node;
    V3D_SampleTrack(model, track, index, fraction, 1.0f - fraction, loopStart, rangeEnd, &out->rotation, out->position);
}

// ---- Blend nodes ----

bool GrowPose(V3DBLENDNODE* node, int count) {
    // The buffer only grows, so poses from earlier evaluations stay in place and poseCapacity
    // doubles as the pose count that V3D_GetAnimNodePose reports.
    if (count <= node->poseCapacity)
        return true;
    auto* grown = static_cast<V3DNODEPOSE*>(V3D_Realloc(node->pose, sizeof(V3DNODEPOSE) * size_t(count)));
    if (!grown)
        return false;
    for (int i = node->poseCapacity; i < count; ++i)
        IdentityPose(&grown[i]);
    // The node's pointer and capacity change together, and only after the allocation has
    // succeeded.
    node->pose = grown;
    node->poseCapacity = count;
    return true;
}

// Returns the address of the link itself, so setting, reading and unlinking children share one
// slot layout: 0 is the timer input, 1 and 2 are the blended children. Wrong types and slots give
// null.
V3DANIMNODE** ChildSlot(V3DANIMNODE* node, int slot) {
    if (!node)
        return nullptr;
    if (node->type == V3D_ANIMNODE_CLIP && slot == 0)
        return reinterpret_cast<V3DANIMNODE**>(&reinterpret_cast<V3DCLIPNODE*>(node)->frameInput);
    if (node->type == V3D_ANIMNODE_BLEND) {
        auto* blend = reinterpret_cast<V3DBLENDNODE*>(node);
        if (slot == 0)
            return reinterpret_cast<V3DANIMNODE**>(&blend->weightInput);
        if (slot == 1)
            return &blend->childA;
        if (slot == 2)
            return &blend->childB;
    }
    return nullptr;
}

// Only cuts the link back to the parent. Nodes don't own their children, so the child stays alive.
void ClearParent(V3DANIMNODE* child) {
    if (child)
        child->parent = nullptr;
}

}  // namespace

// ---- Trees ----

V3DBONEMASK* V3D_BuildBoneMask(V3DMODEL* model, int excludeFingers) {
    if (!model || !model->nodes)
        return nullptr;
    const int count = ModelNodeCount(model);
    V3DBONEMASK* mask = NewBoneMask(count);
    if (!mask)
        return nullptr;
    // This one finger node decides for the whole model: without it, each node is included and
    // excludeFingers has no effect.
    const bool hasFingers = V3D_FindNode("bip01_l_finger0", model) != nullptr;
    int i = 0;
    for (V3DLISTNODE* n = model->nodes->head; n && i < count; n = n->next, ++i) {
        auto* node = static_cast<V3DNODE*>(n->data);
        if (!hasFingers) {
            mask->bytes[i] = 1;
        } else if (node && ((node->flags & NODE_BONE) || node->vertexCount > 0)) {
            // Bones and nodes with vertices are included. With excludeFingers, "bip01_l_finger1"
            // gets 0 while "bip01_head" gets 1.
            mask->bytes[i] = excludeFingers && std::strstr(node->name, "finger") ? 0 : 1;
        } else {
            // Other helper nodes are left out, except those with the "pfx" prefix, which must keep
            // following the animation.
            mask->bytes[i] = node && std::strncmp(node->name, "pfx", 3) == 0 ? 1 : 0;
        }
    }
    return mask;
}

void V3D_FreeBoneMask(V3DBONEMASK* mask) {
    if (!mask)
        return;
    V3D_Free(mask->bytes);
    V3D_Free(mask);
}

V3DANIMTREE* V3D_CreateAnimTree(V3DMODEL* model, int expectedNodeCount, V3DANIMNODE* top) {
    // Poses and masks are matched to nodes by index alone, so a model with another node count is
    // refused.
    if (!model || ModelNodeCount(model) != expectedNodeCount)
        return nullptr;
    auto* tree = static_cast<V3DANIMTREE*>(V3D_Malloc(sizeof(V3DANIMTREE)));
    if (!tree)
        return nullptr;
    *tree = V3DANIMTREE{top, nullptr, false, {V3D_BuildBoneMask(model, 0), V3D_BuildBoneMask(model, 1)}, 0};
    // V3D_FreeBoneMask accepts null, so the tree can be freed with either mask missing.
    if (!tree->boneMasks[0] || !tree->boneMasks[1]) {
        V3D_FreeAnimTree(tree);
        return nullptr;
    }
    return tree;
}

// Frees the tree's own masks and struct. The animation nodes under top belong to the caller and
// must be freed separately.
void V3D_FreeAnimTree(V3DANIMTREE* tree) {
    if (!tree)
        return;
    V3D_FreeBoneMask(tree->boneMasks[0]);
    V3D_FreeBoneMask(tree->boneMasks[1]);
    V3D_Free(tree);
}

V3DANIMNODE* V3D_GetAnimTreeTop(V3DANIMTREE* tree) {
    return tree ? tree->top : nullptr;
}
void V3D_SetAnimTreeTop(V3DANIMTREE* tree, V3DANIMNODE* node) {
    if (tree)
        tree->top = node;
}

int V3D_UpdateAnimTree(V3DANIMTREE* tree, int noFingers, float dt) {
    if (!tree || !tree->top)
        return 0;
    // Stored as 0 or 1 because it indexes boneMasks: 0 with fingers, 1 without. V3D_ApplyAnimTree
    // reads it later, so evaluating and applying use the same mask.
    tree->noFingers = noFingers ? 1 : 0;
    V3D_EvaluateAnimNode(tree->top, tree->boneMasks[tree->noFingers], dt);
    return 1;
}

void V3D_ApplyAnimTree(V3DANIMTREE* tree, V3DMODEL* model) {
    if (!tree || !model || !tree->top || !model->nodes)
        return;
    // The flag is set even when "base" isn't found, so the search happens once per tree. The
    // cached pointer belongs to that model, so the tree should keep being applied to the same one.
    if (!tree->rootResolved) {
        tree->root = V3D_FindNode("base", model);
        tree->rootResolved = true;
    }
    int count = 0;
    V3DNODEPOSE* pose = V3D_GetAnimNodePose(tree->top, &count);
    V3DBONEMASK* mask = tree->boneMasks[tree->noFingers];
    // Takes the smallest count, so a blend that hasn't produced a pose yet reports 0 and no node
    // is changed.
    const int n = MinInt(MinInt(ModelNodeCount(model), count), mask->count);
    int i = 0;
    for (V3DLISTNODE* entry = model->nodes->head; entry && i < n; entry = entry->next, ++i) {
        auto* node = static_cast<V3DNODE*>(entry->data);
        // The "base" node is left as it is, so its placement isn't overwritten by the animation.
        if (!node || node == tree->root)
            continue;
        if (mask->bytes[i]) {
            V3DMATRIX m;
            V3D_QuatToMatrix(&pose[i].rotation, &m);
            // The matrix is stored by rows with four values each, so elements 3, 7 and 11 are the
            // translation.
            m.m[3] = pose[i].position[0];
            m.m[7] = pose[i].position[1];
            m.m[11] = pose[i].position[2];
            V3D_SetNodeMatrix(node, &m);
        } else if (!(node->flags & NODE_IDENTITY)) {
            // Nodes outside the mask are reset to identity, and the flag saves doing it again on
            // later calls while it stays set.
            node->localMatrix = V3D_IdentityMatrix;
            node->combinedMatrix = V3D_IdentityMatrix;
            node->flags = (node->flags & ~uint32_t(NODE_DIRTY)) | NODE_IDENTITY;
        }
    }
    // Fingers above the detail level copy the joints of the highest finger that is animated.
    const int level = V3D_GetAnimDetail();
    if (level == 0 || !V3D_FindNode("bip01_l_finger1", model))
        return;
    for (char hand : {'l', 'r'}) {
        // k walks along a finger: for the left hand at level 2 the source names are
        // bip01_l_finger2, bip01_l_finger21 and bip01_l_finger22.
        for (int k = 0; k < 3; ++k) {
            char name[48];
            auto format = [&](int finger) {
                if (k > 0)
                    std::snprintf(name, sizeof name, "bip01_%c_finger%d%d", hand, finger, k);
                else
                    std::snprintf(name, sizeof name, "bip01_%c_finger%d", hand, finger);
            };
            format(level);
            V3DNODE* source = V3D_FindNode(name, model);
            if (!source)
                continue;
            // The source's combined matrix is worked out right here, since the copies below need
            // its final value, so the dirty mark is no longer needed.
            source->flags &= ~uint32_t(NODE_DIRTY);
            V3DMATRIX t;
            V3D_MatMultiplyAffine(&source->baseMatrix, &source->localMatrix, &t);
            V3D_MatMultiplyAffine(&t, &source->inverseBaseMatrix, &source->combinedMatrix);
            // With level 2, fingers 3 and 4 copy finger 2. The combined matrix is copied rather
            // than the local one, so the targets follow the source's final movement.
            for (int finger = level + 1; finger <= 4; ++finger) {
                format(finger);
                if (V3DNODE* target = V3D_FindNode(name, model)) {
                    target->combinedMatrix = source->combinedMatrix;
                    target->flags &= ~uint32_t(NODE_DIRTY);
                }
            }
        }
    }
}

// ---- Nodes ----

void V3D_EvaluateAnimNode(V3DANIMNODE* node, V3DBONEMASK* filter, float dt) {
    // A disabled node is skipped with all its children and keeps its last pose or value.
    if (!node || !node->enabled)
        return;
    switch (node->type) {
        case V3D_ANIMNODE_TIMER:
            V3D_UpdateTimerNode(reinterpret_cast<V3DTIMERNODE*>(node), dt);
            break;
        case V3D_ANIMNODE_CLIP:
            V3D_EvaluateClipNode(reinterpret_cast<V3DCLIPNODE*>(node), filter, dt);
            break;
        case V3D_ANIMNODE_BLEND: {
            auto* blend = reinterpret_cast<V3DBLENDNODE*>(node);
            // The timer is updated first because its value decides which children need evaluating.
            // Without a timer the weight is 0 and the blend shows child A.
            V3D_EvaluateAnimNode(reinterpret_cast<V3DANIMNODE*>(blend->weightInput), filter, dt);
            blend->weight = blend->weightInput ? blend->weightInput->value : 0.0f;
            const float w = blend->weight;
            // At exactly 1 child A is still evaluated, because a mask can give some nodes weight 0
            // and those take A's pose.
            if (w <= 1.0f)
                V3D_EvaluateAnimNode(blend->childA, filter, dt);
            if (w > 0.0f)
                V3D_EvaluateAnimNode(blend->childB, filter, dt);
            int countA = 0, countB = 0;
            V3DNODEPOSE* a = V3D_GetAnimNodePose(blend->childA, &countA);
            V3DNODEPOSE* b = V3D_GetAnimNodePose(blend->childB, &countB);
            // The negated test also sends a NaN weight here, so the result is a plain copy of A.
            if (!(w > 0.0f)) {
                if (a && GrowPose(blend, countA))
                    std::memcpy(blend->pose, a, sizeof(V3DNODEPOSE) * size_t(countA));
                break;
            }
            // Finds the blend's own mask or, failing that, one from the B side. At full weight
            // without a mask, B can be copied whole.
            V3DANIMMASK* m = V3D_FindAnimNodeMask(node);
            if (w >= 1.0f && !m) {
                if (b && GrowPose(blend, countB))
                    std::memcpy(blend->pose, b, sizeof(V3DNODEPOSE) * size_t(countB));
                break;
            }
            if (!GrowPose(blend, w < 1.0f ? (countA > countB ? countA : countB) : countB) || !a || !b)
                break;
            // Limits the loop to nodes that both children, the filter and the mask cover. Poses
            // outside that range or filtered out keep their earlier value.
            int n = FilterLimit(filter, MinInt(countA, countB));
            if (m)
                n = MinInt(n, m->count);
            for (int i = 0; i < n; ++i) {
                if (!FilterSet(filter, i))
                    continue;
                // The mask scales the blend weight per node: a byte of 51 is 0.2, and with w = 0.5
                // the node takes 0.1 of B. At w of 1 or more the mask alone decides.
                float t = m ? float(m->weights[i]) / 255.0f : 1.0f;
                if (w < 1.0f)
                    t *= w;
                // Copying at both ends avoids an interpolation whose result is already known.
                if (t <= 0.0f)
                    blend->pose[i] = a[i];
                else if (t >= 1.0f)
                    blend->pose[i] = b[i];
                else
                    Interpolate(a[i], b[i], t, &blend->pose[i]);
            }
            break;
        }
        default:
            break;
    }
}

// Returns 1 when linked and 0 when refused. A null child is refused too; V3D_UnlinkAnimNode is the
// way to empty a slot.
int V3D_SetAnimNodeChild(V3DANIMNODE* parent, int slot, V3DANIMNODE* child) {
    V3DANIMNODE** target = ChildSlot(parent, slot);
    if (!target || !child)
        return 0;
    const bool wantsTimer = slot == 0;
    // Slot 0 takes nothing but a timer and the other slots refuse one. ChildSlot casts the slot's
    // pointer type, so a wrong node here would be read as the wrong struct.
    if (wantsTimer != (child->type == V3D_ANIMNODE_TIMER))
        return 0;
    if (!wantsTimer && child->type != V3D_ANIMNODE_CLIP && child->type != V3D_ANIMNODE_BLEND)
        return 0;
    // A node linked under itself would evaluate forever.
    for (V3DANIMNODE* up = parent; up; up = up->parent)
        if (up == child)
            return 0;
    if (*target && *target != child)
        ClearParent(*target);  // else it would point at us after we are freed
    *target = child;
    child->parent = parent;
    return 1;
}

V3DANIMNODE* V3D_GetAnimNodeChild(V3DANIMNODE* node, int slot) {
    V3DANIMNODE** target = ChildSlot(node, slot);
    return target ? *target : nullptr;
}

// Clears both directions of the link. A node without a parent passes through unchanged, because
// ChildSlot returns null for a null parent.
void V3D_UnlinkAnimNode(V3DANIMNODE* node) {
    if (!node)
        return;
    V3DANIMNODE* parent = node->parent;
    node->parent = nullptr;
    for (int slot = 0; slot < 3; ++slot) {
        V3DANIMNODE** target = ChildSlot(parent, slot);
        if (target && *target == node)
            *target = nullptr;
    }
}

// Frees this one node by its type. Its children survive with their parent link cleared, so the
// caller has to free each node itself.
void V3D_FreeAnimNode(V3DANIMNODE* node) {
    if (!node)
        return;
    switch (node->type) {
        case V3D_ANIMNODE_TIMER:
            V3D_FreeTimerNode(reinterpret_cast<V3DTIMERNODE*>(node));
            break;
        case V3D_ANIMNODE_CLIP:
            V3D_FreeClipNode(reinterpret_cast<V3DCLIPNODE*>(node));
            break;
        case V3D_ANIMNODE_BLEND:
            V3D_FreeBlendNode(reinterpret_cast<V3DBLENDNODE*>(node));
            break;
        default:
            break;
    }
}

V3DNODEPOSE* V3D_GetAnimNodePose(V3DANIMNODE* node, int* count) {
    // Zeroed first, so a null node or a timer reports no poses along with the null result.
    if (count)
        *count = 0;
    if (!node)
        return nullptr;
    if (node->type == V3D_ANIMNODE_CLIP) {
        auto* clip = reinterpret_cast<V3DCLIPNODE*>(node);
        if (count)
            *count = clip->nodeCount;
        return clip->pose;
    }
    if (node->type == V3D_ANIMNODE_BLEND) {
        auto* blend = reinterpret_cast<V3DBLENDNODE*>(node);
        if (count)
            *count = blend->poseCapacity;
        // The array belongs to the node, and a later evaluation may move it when GrowPose enlarges
        // it, so don't keep the pointer across updates.
        return blend->pose;
    }
    return nullptr;
}

V3DANIMMASK* V3D_FindAnimNodeMask(V3DANIMNODE* node) {
    // Bounded walk down the B side: a blend without its own mask defers to child B.
    for (int depth = 0; node && depth < 1024; ++depth) {
        // A clip node ends the search even when its mask is null.
        if (node->type == V3D_ANIMNODE_CLIP)
            return reinterpret_cast<V3DCLIPNODE*>(node)->mask;
        if (node->type != V3D_ANIMNODE_BLEND)
            return nullptr;
        auto* blend = reinterpret_cast<V3DBLENDNODE*>(node);
        if (blend->mask)
            return blend->mask;
        node = blend->childB;
    }
    return nullptr;
}

int V3D_GetAnimNodeType(V3DANIMNODE* node) {
    return node ? node->type : 0;
}
int V3D_IsAnimNodeEnabled(V3DANIMNODE* node) {
    return node ? node->enabled : 0;
}
void V3D_SetAnimNodeEnabled(V3DANIMNODE* node, int enabled) {
    if (node)
        node->enabled = enabled ? 1 : 0;
}
V3DANIMNODE* V3D_GetAnimNodeParent(V3DANIMNODE* node) {
    return node ? node->parent : nullptr;
}

// ---- Timers ----

V3DTIMERNODE* V3D_CreateTimerNode(int mode, float value, float duration) {
    auto* timer = static_cast<V3DTIMERNODE*>(V3D_Malloc(sizeof(V3DTIMERNODE)));
    if (!timer)
        return nullptr;
    *timer = V3DTIMERNODE{{V3D_ANIMNODE_TIMER, 1, nullptr}, mode, 0, 1, value, 0, value};
    // Called instead of writing the field so that invDuration is set along with it; ramps multiply
    // by that inverse.
    V3D_SetTimerDuration(timer, duration);
    return timer;
}

void V3D_SetTimerTarget(V3DTIMERNODE* timer, float x) {
    if (!timer)
        return;
    switch (timer->mode) {
        case V3D_TIMER_SET:
            timer->value = timer->target = x;
            break;
        case V3D_TIMER_RAMP:
            timer->target = x;
            // The rate starts from the present value, so a new target in mid-ramp causes no jump.
            // From 2 to 10 with duration 4 it is 8 * 0.25 = 2 per second.
            timer->rate = (x - timer->value) * timer->invDuration;
            break;
        case V3D_TIMER_WRAP:
            // In wrap mode x moves the current value. The period is kept in target and is changed
            // through V3D_SetTimerPeriod.
            timer->value = x;
            break;
        default:
            break;
    }
}

void V3D_SetTimerPeriod(V3DTIMERNODE* timer, float x) {
    if (timer && timer->mode == V3D_TIMER_WRAP)
        timer->target = x;
}
void V3D_SetTimerDuration(V3DTIMERNODE* timer, float duration) {
    if (!timer)
        return;
    timer->duration = duration;
    // A duration of 0 gets the inverse 1, which avoids a division by zero and makes the ramp take
    // one second. A ramp already running keeps its old rate.
    timer->invDuration = duration != 0.0f ? 1.0f / duration : 1.0f;
}
float V3D_GetTimerDuration(V3DTIMERNODE* timer) {
    return timer ? timer->duration : 0.0f;
}
float V3D_GetTimerValue(V3DTIMERNODE* timer) {
    return timer ? timer->value : 0.0f;
}

void V3D_UpdateTimerNode(V3DTIMERNODE* timer, float dt) {
    if (!timer || !timer->base.enabled)
        return;
    if (timer->mode == V3D_TIMER_RAMP) {
        // A rate of 0 marks a finished ramp, so the timer rests until V3D_SetTimerTarget gives it
        // a new one.
        if (timer->rate != 0.0f) {
            timer->value += timer->rate * dt;
            // The direction decides what counts as overshoot. At 9.5 with rate 2, a step of 0.5
            // gives 10.5, which is set back to the target 10.
            if ((timer->rate > 0 && timer->value > timer->target) ||
                (timer->rate < 0 && timer->value < timer->target)) {
                timer->value = timer->target;
                timer->rate = 0;
            }
        }
    } else if (timer->mode == V3D_TIMER_WRAP) {
        timer->value += dt;
        // Without a positive period the value just keeps growing. With period 30, a value of 29.5
        // plus a step of 1 becomes 0.5.
        if (timer->target > 0.0f && std::isfinite(timer->value)) {
            // fmod rather than repeated subtraction: a huge step must not spin.
            if (timer->value >= timer->target)
                timer->value = std::fmod(timer->value, timer->target);
        }
    }
}

void V3D_FreeTimerNode(V3DTIMERNODE* timer) {
    if (!timer)
        return;
    // The parent must drop its pointer before the memory goes, or the next evaluation would read a
    // freed timer.
    V3D_UnlinkAnimNode(&timer->base);
    V3D_Free(timer);
}

// ---- Clip nodes ----

V3DCLIPNODE* V3D_CreateClipNode(V3DMODEL* model, V3DCLIP* clip, int normalised, double time) {
    auto* node = static_cast<V3DCLIPNODE*>(V3D_Malloc(sizeof(V3DCLIPNODE)));
    if (!node)
        return nullptr;
    // Zeroed at once so that V3D_FreeClipNode can clean up a node whose later allocations failed.
    std::memset(node, 0, sizeof *node);
    node->base = V3DANIMNODE{V3D_ANIMNODE_CLIP, 1, nullptr};
    node->model = model;
    node->nodeCount = ModelNodeCount(model);
    const size_t n = size_t(node->nodeCount > 0 ? node->nodeCount : 1);
    node->tracks = static_cast<V3DANIMTRACK**>(V3D_Malloc(sizeof(V3DANIMTRACK*) * n));
    node->nextTracks = static_cast<V3DANIMTRACK**>(V3D_Malloc(sizeof(V3DANIMTRACK*) * n));
    node->pose = static_cast<V3DNODEPOSE*>(V3D_Malloc(sizeof(V3DNODEPOSE) * n));
    node->unionNodes = NewBoneMask(node->nodeCount);
    if (!node->tracks || !node->nextTracks || !node->pose || !node->unionNodes) {
        V3D_FreeClipNode(node);
        return nullptr;
    }
    std::memset(node->tracks, 0, sizeof(V3DANIMTRACK*) * n);
    std::memset(node->nextTracks, 0, sizeof(V3DANIMTRACK*) * n);
    std::memset(node->pose, 0, sizeof(V3DNODEPOSE) * n);
    node->normalised = normalised ? 1 : 0;
    // Marks that no input has been sampled yet, so the first evaluation doesn't mistake the pose
    // for up to date.
    node->lastInput = -1.0f;
    node->fadeRate = 1.0f;
    node->time = time;
    node->velStart = node->velEnd = time;
    node->activeNodes = node->unionNodes;
    // A negative fade time switches at once, which takes the first clip reference, copies its
    // mask, matches its tracks and sets the starting velocity.
    V3D_SetAnimClip(node, clip, -1.0f, time);
    return node;
}

// Returns 1 when a change was started and 0 when the clip is already current or already fading in.
// A fade time of 0 or less switches at once.
int V3D_SetAnimClip(V3DCLIPNODE* node, V3DCLIP* clip, float fadeTime, double time) {
    if (!node)
        return 0;
    if (clip && clip == node->clip) {
        if (!node->nextClip)
            return 0;
        // Turn the fade around: the clip fading in becomes current and we fade back to the requested one.
        V3D_SetClipRef(&node->clip, node->nextClip);
        V3D_SetClipRef(&node->nextClip, nullptr);
        // The tracks must follow their clip. With nextClip now null, the code below starts an
        // ordinary fade: going from walk to run, a request for walk makes run current and fades
        // walk in.
        std::memcpy(node->tracks, node->nextTracks, sizeof(V3DANIMTRACK*) * size_t(node->nodeCount));
    }
    if (clip) {
        // Set before the early return, so the mask belongs to the requested clip even if its fade
        // is already under way.
        node->mask = clip->mask;
        if (clip == node->nextClip)
            return 0;
    }
    node->lastInput = -1.0f;
    // Must come before the velocity fields change: the time passed so far has to be integrated
    // with the old ramp.
    AccumulateRootMotion(node, time);
    // The new ramp starts from the velocity reached at this moment, so the movement has no jump.
    // Halfway through a ramp from 0 to 4, velFrom becomes 2.
    if (time >= node->velEnd) {
        std::memcpy(node->velFrom, node->velTo, sizeof node->velFrom);
    } else if (time > node->velStart) {
        const double k = (time - node->velStart) / (node->velEnd - node->velStart);
        for (int c = 0; c < 3; ++c)
            node->velFrom[c] += (node->velTo[c] - node->velFrom[c]) * k;
    }
    // With no clip the velocity runs down to 0 over the fade time.
    for (int c = 0; c < 3; ++c)
        node->velTo[c] = clip ? clip->velocity[c] : 0.0;
    node->velStart = time;
    node->velEnd = time + (fadeTime > 0 ? double(fadeTime) : 0.0);
    if (!(fadeTime > 0)) {
        V3D_SetClipRef(&node->clip, clip);
        V3D_SetClipRef(&node->nextClip, nullptr);
        node->fade = 0;
        node->fadeRate = kImmediateFadeRate;
        UpdateActiveNodes(node);
        ResolveTracks(node, clip, node->tracks);
        return 1;
    }
    V3D_SetClipRef(&node->nextClip, clip);
    // The outgoing clip is frozen at this frame during the fade, while node->frame goes on driving
    // the incoming one.
    node->heldFrame = node->frame;
    node->fade = 0;
    node->fadeRate = 1.0f / fadeTime;
    ResolveTracks(node, clip, node->nextTracks);
    UpdateActiveNodes(node);
    return 1;
}

void V3D_EvaluateClipNode(V3DCLIPNODE* node, V3DBONEMASK* filter, float dt) {
    if (!node || !node->base.enabled)
        return;
    // Remembered before the fade can finish, so the step that completes it still resamples the
    // pose even if the input hasn't changed.
    const bool wasFading = node->nextClip != nullptr;
    if (node->nextClip) {
        node->fade += node->fadeRate * dt;
        if (node->fade >= 1.0f) {
            node->fade = 0;
            // The incoming clip gets its second reference before nextClip gives up the first, so
            // its count doesn't drop to 0 on the way.
            V3D_SetClipRef(&node->clip, node->nextClip);
            V3D_SetClipRef(&node->nextClip, nullptr);
            UpdateActiveNodes(node);
            std::memcpy(node->tracks, node->nextTracks, sizeof(V3DANIMTRACK*) * size_t(node->nodeCount));
        }
    }
    if (!node->frameInput)
        return;
    V3D_EvaluateAnimNode(&node->frameInput->base, filter, dt);
    const float v = node->frameInput->value;
    // With the same input and no fade the stored pose is still right, so sampling is skipped.
    if (v == node->lastInput && !wasFading)
        return;
    if (v != node->lastInput) {
        node->lastInput = v;
        // A normalised input is a share of the clip: 0.5 with length 30 gives frame 15. Otherwise
        // the input is the frame itself.
        if (!node->normalised)
            node->frame = v;
        else if (node->clip)
            node->frame = v * float(node->clip->length);
    }
    if (!node->clip) {
        std::memset(node->pose, 0, sizeof(V3DNODEPOSE) * size_t(node->nodeCount));
        return;
    }
    const bool fading = node->nextClip && node->fade > 0.0f;
    const int n = FilterLimit(filter, node->nodeCount);
    int i = 0;
    for (V3DLISTNODE* entry = node->model->nodes->head; entry && i < n; entry = entry->next, ++i) {
        // Filtered nodes keep the pose from an earlier evaluation.
        if (!FilterSet(filter, i))
            continue;
        auto* model = static_cast<V3DNODE*>(entry->data);
        if (fading) {
            V3DNODEPOSE out, in;
            SampleInto(node, model, node->tracks[i], node->clip, node->heldFrame, &out);
            SampleInto(node, model, node->nextTracks[i], node->nextClip, node->frame, &in);
            // At fade 0.25 the result is three quarters the held outgoing frame and one quarter
            // the incoming clip.
            Interpolate(out, in, node->fade, &node->pose[i]);
        } else {
            SampleInto(node, model, node->tracks[i], node->clip, node->frame, &node->pose[i]);
        }
    }
}

void V3D_TakeRootMotion(V3DCLIPNODE* node, double time, float* out) {
    if (!out)
        return;
    out[0] = out[1] = out[2] = 0;
    if (!node)
        return;
    for (int c = 0; c < 3; ++c) {
        // Brings the total up to the given time, then hands it out and resets it, so each stretch
        // of movement is delivered once. A time that isn't later adds nothing.
        node->rootMotion[c] += RampIntegral(node, node->time, time, c);
        out[c] = float(node->rootMotion[c]);
        node->rootMotion[c] = 0;
    }
    node->time = time;
}

// Discards the stored movement but leaves node->time alone, so the next integration still starts
// from the last accumulated time.
void V3D_ClearRootMotion(V3DCLIPNODE* node) {
    if (node)
        node->rootMotion[0] = node->rootMotion[1] = node->rootMotion[2] = 0;
}

float V3D_GetClipNodeSpeed(V3DCLIPNODE* node) {
    if (!node)
        return 0.0f;
    const float current = V3D_GetClipSpeed(node->clip);
    if (!node->nextClip)
        return current;
    // Mixes both speeds by the fade: at 0.25 between 100 and 200 the result is 125.
    return (1.0f - node->fade) * current + node->fade * V3D_GetClipSpeed(node->nextClip);
}

V3DCLIP* V3D_GetClipNodeClip(V3DCLIPNODE* node) {
    return node ? node->clip : nullptr;
}
// While fading this is the clip being faded to, whereas V3D_GetClipNodeClip returns the outgoing
// one.
V3DCLIP* V3D_GetClipNodeTargetClip(V3DCLIPNODE* node) {
    return node ? (node->nextClip ? node->nextClip : node->clip) : nullptr;
}
int V3D_IsClipNodeFading(V3DCLIPNODE* node) {
    return node && node->nextClip ? 1 : 0;
}
float V3D_GetClipNodeFrame(V3DCLIPNODE* node) {
    return node ? node->frame : 0.0f;
}
int V3D_IsClipNodeNormalised(V3DCLIPNODE* node) {
    return node ? node->normalised : 0;
}
// Takes effect when the input next changes, because the frame is recomputed only then.
void V3D_SetClipNodeNormalised(V3DCLIPNODE* node, int normalised) {
    if (node)
        node->normalised = normalised ? 1 : 0;
}
V3DANIMMASK* V3D_GetClipNodeMask(V3DCLIPNODE* node) {
    return node ? node->mask : nullptr;
}
// The mask is borrowed, not owned. A later V3D_SetAnimClip that starts another clip replaces it
// with that clip's mask.
void V3D_SetClipNodeMask(V3DCLIPNODE* node, V3DANIMMASK* mask) {
    if (node)
        node->mask = mask;
}

void V3D_FreeClipNode(V3DCLIPNODE* node) {
    if (!node)
        return;
    V3D_UnlinkAnimNode(&node->base);
    // The timer isn't freed with the node; it just loses its parent link and can be used again.
    if (node->frameInput) {
        ClearParent(&node->frameInput->base);
        node->frameInput = nullptr;
    }
    V3D_Free(node->pose);
    V3D_Free(node->tracks);
    V3D_Free(node->nextTracks);
    V3D_FreeBoneMask(node->unionNodes);
    // Setting the references to null lowers the counts and may run the clips' release callbacks,
    // so the node itself is freed only afterwards.
    V3D_SetClipRef(&node->clip, nullptr);
    V3D_SetClipRef(&node->nextClip, nullptr);
    V3D_Free(node);
}

// ---- Blend nodes ----

V3DBLENDNODE* V3D_CreateBlendNode() {
    auto* node = static_cast<V3DBLENDNODE*>(V3D_Malloc(sizeof(V3DBLENDNODE)));
    if (!node)
        return nullptr;
    // Leaves pose null with capacity 0, so the first evaluation allocates the buffer through
    // GrowPose.
    std::memset(node, 0, sizeof *node);
    node->base = V3DANIMNODE{V3D_ANIMNODE_BLEND, 1, nullptr};
    node->weight = -1.0f;
    return node;
}

V3DANIMMASK* V3D_GetBlendNodeMask(V3DBLENDNODE* node) {
    return node ? node->mask : nullptr;
}
// A mask set here goes before one from child B; setting null brings that fallback back. The mask
// is borrowed and not freed with the node.
void V3D_SetBlendNodeMask(V3DBLENDNODE* node, V3DANIMMASK* mask) {
    if (node)
        node->mask = mask;
}

void V3D_FreeBlendNode(V3DBLENDNODE* node) {
    if (!node)
        return;
    V3D_UnlinkAnimNode(&node->base);
    // The timer and both children outlive the blend, so their parent links are cleared to keep
    // them from pointing at freed memory.
    if (node->weightInput)
        ClearParent(&node->weightInput->base);
    ClearParent(node->childA);
    ClearParent(node->childB);
    V3D_Free(node->pose);
    V3D_Free(node);
}
