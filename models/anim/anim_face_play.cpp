// Face animation playback: stopping, handing out due events, the runtime tick, bone matrices and applying them.
#include <cmath>
#include <cstring>

#include "core/list.h"
#include "models/anim/anim_local.h"
#include "models/anim/v3d_face.h"
#include "models/v3d_model.h"
#include "platform/face/face.h"

namespace {

bool IsEyeBone(const V3DFACEACTOR* actor, int32_t fxBone) {
    return fxBone == actor->leftEyeBone || fxBone == actor->rightEyeBone;
}

// Rotation from (x, y, z, w) with the translation p in the fourth column.
void LocalMatrix(const float* q, const float* p, V3DMATRIX* m) {
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    const float r[16] = {1 - 2 * (y * y + z * z),
                         2 * (x * y - w * z),
                         2 * (x * z + w * y),
                         p[0],
                         2 * (x * y + w * z),
                         1 - 2 * (x * x + z * z),
                         2 * (y * z - w * x),
                         p[1],
                         2 * (x * z - w * y),
                         2 * (y * z + w * x),
                         1 - 2 * (x * x + y * y),
                         p[2],
                         0,
                         0,
                         0,
                         1};
    std::memcpy(m->m, r, sizeof r);
}

}  // namespace

int V3D_StopFaceAnimation(V3DFACEINSTANCE* instance) {
    if (!instance || instance->group == -1)
        return -1;
    instance->group = instance->anim = -1;
    instance->audioTime = -1.0;
    if (face::HasAnimation(instance->fxInstance))
        face::Stop(instance->fxInstance);
    if (instance->events)
        V3D_KeyListDestroy(instance->events);
    if (instance->eventTexts)
        V3D_ListDestroy(instance->eventTexts);
    instance->events = nullptr;
    instance->eventTexts = nullptr;
    return 0;
}

const char* V3D_PollFaceEvent(V3DFACEINSTANCE* instance, float time, float* eventTime) {
    if (!instance || !instance->events)
        return nullptr;
    V3DLIST* events = instance->events;
    const int32_t ms = v3danim::Milliseconds(double(time));
    if (instance->audioTime > double(time)) {
        // The audio went back: skip what lies before the new time. The instance then counts as being at that
        // time, so that further polls before the next tick go on from here instead of rewinding again (which
        // would hand out the event at exactly this time forever).
        events->cursor = events->head;
        while (events->cursor && events->cursor->key < ms)
            events->cursor = events->cursor->next;
        instance->audioTime = double(time);
    }
    // The cursor node is walked directly: an event at 0 ms is a real key, not the list's end marker.
    V3DLISTNODE* next = events->cursor;
    if (!next || next->key > ms)
        return nullptr;
    events->cursor = next->next;
    if (eventTime)
        *eventTime = float(double(next->key) / 1000.0);
    return static_cast<const char*>(next->data);
}

void V3D_TickFaceAnimation(V3DFACEINSTANCE* instance, float frameTime, float audioTime) {
    if (!instance)
        return;
    instance->audioTime = instance->group == -1 ? -1.0 : double(audioTime);
    instance->clock += double(frameTime);
    face::Tick(instance->fxInstance, instance->audioTime, instance->clock);
}

void V3D_UpdateFaceBones(V3DFACEINSTANCE* instance) {
    if (!instance)
        return;
    const V3DFACEACTOR* actor = instance->actor;
    face::BeginUpdate(instance->fxInstance);
    for (int i = 0; i < actor->boneCount; ++i) {
        const V3DFACEBONE& bone = actor->bones[i];
        V3DMATRIX& out = instance->boneMatrices[i];
        if (bone.fxBone < 0)
            continue;
        face::BoneTransform t;
        if (!face::GetBoneTransform(instance->fxInstance, bone.fxBone, &t)) {
            t = face::BoneTransform{};
            t.rotation[0] = 1.0f;
        }
        // Engine axes: the runtime's y and z swap and the rotation's handedness flips.
        const float current[8] = {t.rotation[1], t.rotation[3], t.rotation[2], -t.rotation[0],
                                  t.position[0], t.position[2], t.position[1], t.scale[0]};
        const int compare = bone.compareBytes < 0 ? 0 : bone.compareBytes > 32 ? 32 : bone.compareBytes;
        if (std::memcmp(current, bone.rest, size_t(compare)) == 0) {
            out.m[0] = V3D_FACE_AT_REST;
            continue;
        }
        float q[4] = {current[0], current[1], current[2], current[3]};
        if (bone.fxBone == actor->headBone) {
            const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
            if (length > 0.0f)
                for (float& c : q)
                    c /= length;
        }
        V3DMATRIX local;
        LocalMatrix(q, current + 4, &local);
        const float s = current[7];
        if (IsEyeBone(actor, bone.fxBone) && s != bone.rest[7]) {
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    local.m[r * 4 + c] *= s;
        }
        V3D_MatMultiplyAffine(&bone.bindMatrix, &local, &out);
    }
    face::EndUpdate(instance->fxInstance);
}

void V3D_ApplyFaceBones(V3DFACEINSTANCE* instance) {
    if (!instance)
        return;
    for (int i = 0; i < instance->actor->boneCount; ++i) {
        V3DNODE* node = instance->boneNodes[i];
        if (!node)
            continue;
        const V3DMATRIX& m = instance->boneMatrices[i];
        if (instance->actor->bones[i].fxBone >= 0 && m.m[0] != V3D_FACE_AT_REST)
            V3D_SetNodeMatrix(node, &m);
        else
            V3D_SetNodeMatrix(node, nullptr);
    }
}

const V3DMATRIX* V3D_GetFaceHeadMatrix(V3DFACEINSTANCE* instance) {
    if (!instance || instance->actor->headBone < 0)
        return nullptr;
    for (int i = 0; i < instance->actor->boneCount; ++i) {
        if (instance->actor->bones[i].fxBone != instance->actor->headBone)
            continue;
        const V3DMATRIX* m = &instance->boneMatrices[i];
        return m->m[0] == V3D_FACE_AT_REST ? nullptr : m;
    }
    return nullptr;
}

void V3D_ClearFaceBoneMatrix(V3DMATRIX* matrix) {
    if (matrix)
        matrix->m[0] = V3D_FACE_AT_REST;
}
