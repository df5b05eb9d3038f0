// Face actors (runtime actor plus head rig), face instances bound to models, and starting face animations with the
// events of their event curves.
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "core/alloc.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "core/log.h"
#include "models/anim/anim_local.h"
#include "models/anim/v3d_face.h"
#include "models/v3d_model.h"
#include "platform/face/face.h"
#include "platform/os/path.h"

using v3danim::Cursor;

// Scales to milliseconds and drops the fraction toward zero, so 1.2345 s gives 1234. The range
// test comes before the cast because converting a double outside the int32 range is undefined in
// C++; such values end up at INT32_MAX or INT32_MIN. Event keys and poll times both pass through
// here, so they round the same way and compare exactly.
int32_t v3danim::Milliseconds(double seconds) {
    if (!std::isfinite(seconds))
        return 0;
    const double ms = std::trunc(seconds * 1000.0);
    return ms >= double(INT32_MAX) ? INT32_MAX : ms <= double(INT32_MIN) ? INT32_MIN : int32_t(ms);
}

namespace {

// ---- Event option generator ----

struct Lcg {
    // Starting from state 1, the first step gives 2745024, and its bits 16 to 30 make the returned
    // value 41.
    uint32_t state = 1;
};
Lcg g_lcg;

// The classic C library recurrence: 15 bits per call.
uint32_t LcgNext(void* context) {
    Lcg* lcg = static_cast<Lcg*>(context);
    // Unsigned arithmetic wraps modulo 2^32, which the recurrence relies on.
    lcg->state = lcg->state * 214013u + 2531011u;
    return (lcg->state >> 16) & 0x7fff;
}

// The generator and its context belong together: LcgNext casts the context to Lcg, so the two must
// be replaced as a pair.
V3DFACERANDOM g_random = LcgNext;
void* g_randomContext = &g_lcg;
// Holds the result of the last startup, so a failed one is not followed by a shutdown call.
bool g_runtimeUp = false;

constexpr const char* kEyeLeft = "bn_eyeball_dilate_l";
constexpr const char* kEyeRight = "bn_eyeball_dilate_r";

// Lowers the string in place. The cast to unsigned char is needed because std::tolower is
// undefined for negative char values other than EOF.
void LowerCase(char* s) {
    for (; *s; ++s)
        *s = char(std::tolower(static_cast<unsigned char>(*s)));
}

// A null on either side compares as unequal, so the group and animation searches find nothing for
// a null name.
bool EqualNoCase(const char* a, const char* b) {
    return a && b && os::EqualNoCase(a, b);
}

// Whole file through the file layer's default folder; false when it does not open or cannot be read whole.
bool ReadLayerFile(const char* path, uint8_t** data, size_t* size) {
    return v3dmodel::ReadWholeFile(V3D_GetDefaultScanDir(), path, data, size);
}

// The actor's runtime object from the file (a memory store over its bytes, or the runtime reading the path).
face::Actor* ReadRuntimeActor(const char* path) {
    // The caller owns the returned actor and must end it with face::DestroyActor. Null covers both
    // an archive that does not open, which is not logged here, and one that opens but holds no
    // actor, which is.
    uint8_t* data;
    size_t size;
    face::Store* store;
    if (ReadLayerFile(path, &data, &size)) {
        store = face::CreateMemoryStore(data, size);
        V3D_Free(data);
    } else {
        store = face::CreateFileStore(path);
    }
    face::Archive* archive = face::CreateArchive(store);
    if (!store || !face::OpenArchive(archive)) {
        face::DestroyArchive(archive);
        return nullptr;
    }
    face::Actor* actor = face::CreateActor();
    const bool read = face::ReadActor(actor, archive);
    face::DestroyArchive(archive);
    if (!read) {
        LogPrintf(0, "V3D_LoadFaceActor: %s is not a face actor\n", path);
        face::DestroyActor(actor);
        return nullptr;
    }
    face::PrepareActor(actor);
    return actor;
}

// Frees the matrices but keeps the nodes, since their names are still needed to bind bones to
// runtime bones and model nodes. Clearing the data pointer leaves no dangling address in the list.
void FreeRigMatrices(V3DLIST* rig) {
    for (V3DLISTNODE* e = rig->head; e; e = e->next) {
        V3D_Free(e->data);
        e->data = nullptr;
    }
}

// Rig records (32-byte name, rows 0..2 of the bind matrix) into the list; false for a malformed file.
bool ReadRig(const char* path, V3DLIST* rig) {
    // Each record takes 80 bytes: 32 for the name and 48 for twelve floats. On failure the
    // matrices read so far stay in the list, and the caller has to free them.
    uint8_t* data;
    size_t size;
    if (!path || !ReadLayerFile(path, &data, &size))
        return true;  // no rig: no bones
    Cursor in{data, size, 0, false};
    bool ok = true;
    while (ok && !in.AtEnd()) {
        char name[32];
        if (!in.Name(name, 32)) {
            LogPrintf(0, "V3D_LoadFaceActor: %s: %s\n", path,
                      in.cut ? "file ends inside a name" : "name without a NUL");
            ok = false;
            break;
        }
        // Names are lowered here and again on the runtime side, because the two are matched with a
        // case-sensitive strcmp.
        LowerCase(name);
        const uint8_t* rows;
        if (!in.Take(48, &rows)) {
            LogPrintf(0, "V3D_LoadFaceActor: %s: file ends inside a matrix\n", path);
            ok = false;
            break;
        }
        // The skip comes after the matrix has been taken, so the cursor already stands at the next
        // record.
        if (std::strcmp(name, "eye_dummy") == 0)
            continue;
        auto* m = static_cast<V3DMATRIX*>(V3D_Malloc(sizeof(V3DMATRIX)));
        if (!m) {
            ok = false;
            break;
        }
        *m = V3D_IdentityMatrix;
        // The file supplies the first twelve elements; the last row keeps its identity values.
        for (int i = 0; i < 12; ++i)
            m->m[i] = os::LoadLEFloat(rows + 4 * i);
        // When the list does not accept the entry, the matrix has no other owner and must be freed
        // here.
        if (!V3D_ListAddTail(rig, name, 0, m)) {
            V3D_Free(m);
            ok = false;
        }
    }
    V3D_Free(data);
    return ok;
}

// Runtime (w, x, y, z), position and scale in engine axes: q (x, z, y, -w), p (x, z, y), s.
void ToEngineAxes(const face::BoneTransform& t, float* out) {
    // V3D_UpdateFaceBones builds its current transform in this same order and compares it bytewise
    // with the stored rest, so both must change together. The identity rotation (1, 0, 0, 0)
    // becomes (0, 0, 0, -1), which is the same rotation with the opposite sign.
    out[0] = t.rotation[1];
    out[1] = t.rotation[3];
    out[2] = t.rotation[2];
    out[3] = -t.rotation[0];
    out[4] = t.position[0];
    out[5] = t.position[2];
    out[6] = t.position[1];
    out[7] = t.scale[0];
}

// Captures each bound bone's transform in a fresh instance (the actor's reference state).
void CaptureRest(V3DFACEACTOR* actor) {
    // A temporary instance with no animation started on it supplies the rest pose. Bones without a
    // runtime counterpart keep their zeroed rest values.
    face::Instance* temp = face::CreateInstance(actor->fxActor);
    face::BeginUpdate(temp);
    for (int b = 0; b < actor->boneCount; ++b) {
        V3DFACEBONE& bone = actor->bones[b];
        if (bone.fxBone < 0)
            continue;
        face::BoneTransform t{};
        // The fallback is an identity rotation with zero position and scale. V3D_UpdateFaceBones
        // uses the same one, so a bone that yields no transform both times compares as being at
        // rest.
        if (!face::GetBoneTransform(temp, bone.fxBone, &t)) {
            t = face::BoneTransform{};
            t.rotation[0] = 1.0f;
        }
        ToEngineAxes(t, bone.rest);
        // The rest holds eight floats with the scale last. 28 bytes cover rotation and position;
        // the eye bones compare 32, so that a change of scale alone also counts as movement.
        bone.compareBytes = bone.fxBone == actor->leftEyeBone || bone.fxBone == actor->rightEyeBone ? 32 : 28;
    }
    face::EndUpdate(temp);
    face::DestroyInstance(temp);
}

// ---- Event texts ----

// The text of an event curve's name (past the '*'), with one option of a "(a,b,c)" list picked.
std::string EventText(const char* name) {
    // A name without '(' is returned whole and draws no random number. With "hm(a,b,c)x", a pick
    // of 1 yields "hmbx".
    const char* open = std::strchr(name, '(');
    if (!open)
        return name;
    const std::string prefix(name, size_t(open - name));
    // An unclosed list yields just the text before the '(', also without a draw.
    const char* close = std::strchr(open + 1, ')');
    if (!close)
        return prefix;
    // One more option than there are commas before the ')', so "()" counts as a single empty
    // option.
    int options = 1;
    for (const char* p = open + 1; p < close; ++p)
        options += *p == ',';
    int pick = int(g_random(g_randomContext) % uint32_t(options));
    const char* start = open + 1;
    // The pick is below the option count, so strchr finds a comma before the ')' at each step and
    // never returns null here.
    while (pick-- > 0)
        start = std::strchr(start, ',') + 1;
    const char* end = start;
    while (end < close && *end != ',')
        ++end;
    return prefix + std::string(start, size_t(end - start)) + std::string(close + 1);
}

// Each distinct text is stored once in eventTexts, and the time-keyed entries in events point at
// that stored name. The text list must therefore outlive the event list. If a list cannot be
// created, the event is dropped and the animation still plays.
void AddEvent(V3DFACEINSTANCE* instance, const std::string& text, int32_t ms) {
    if (!instance->eventTexts)
        instance->eventTexts = V3D_ListCreate();
    if (!instance->events)
        instance->events = V3D_KeyListCreate();
    if (!instance->eventTexts || !instance->events)
        return;
    V3DLISTNODE* entry = nullptr;
    for (V3DLISTNODE* e = instance->eventTexts->head; e && !entry; e = e->next)
        if (text == e->name)
            entry = e;
    if (!entry)
        entry = V3D_ListAddTail(instance->eventTexts, text.c_str(), 0, nullptr);
    if (entry)
        V3D_KeyListAddSorted(instance->events, ms, entry->name);
}

}  // namespace

// ---- Runtime ----

void V3D_FaceRuntimeStartup() {
    // A repeated startup shuts the running runtime down first, so startups do not stack.
    if (g_runtimeUp)
        face::Shutdown();
    g_runtimeUp = face::Startup();
}

void V3D_FaceRuntimeShutdown() {
    if (g_runtimeUp)
        face::Shutdown();
    g_runtimeUp = false;
}

void V3D_SetFaceEventRandom(V3DFACERANDOM random, void* context) {
    // A null function brings back the built-in generator with its own state, and the passed
    // context is then ignored.
    g_random = random ? random : LcgNext;
    g_randomContext = random ? context : &g_lcg;
}

void V3D_SeedFaceEventRandom(uint32_t seed) {
    // Affects the built-in generator alone; a custom one set through V3D_SetFaceEventRandom keeps
    // its own state.
    g_lcg.state = seed;
}

// ---- Actors ----

V3DFACEACTOR* V3D_LoadFaceActor(const char* actorPath, const char* rigPath) {
    if (!actorPath)
        return nullptr;
    // From here on the runtime actor is owned by this function until it is stored in the record,
    // after which V3D_FreeFaceActor releases it.
    face::Actor* fx = ReadRuntimeActor(actorPath);
    if (!fx)
        return nullptr;
    auto* actor = static_cast<V3DFACEACTOR*>(V3D_Malloc(sizeof(V3DFACEACTOR)));
    if (!actor) {
        face::DestroyActor(fx);
        return nullptr;
    }
    // Zeroing sets refCount to 0, without which V3D_FreeFaceActor would refuse to clean up on the
    // failure paths below.
    std::memset(actor, 0, sizeof *actor);
    actor->fxActor = fx;
    actor->groupCount = face::GroupCount(fx);
    actor->headBone = actor->leftEyeBone = actor->rightEyeBone = -1;
    actor->faceNodes = V3D_ListCreate();
    actor->rigBones = V3D_ListCreate();
    if (!actor->faceNodes || !actor->rigBones) {
        V3D_FreeFaceActor(actor);
        return nullptr;
    }
    // Face nodes get their own dense numbering, with the runtime index kept in the data pointer.
    // If runtime nodes 0 and 2 are of this class, face nodes 0 and 1 map to them.
    int running = 0;
    for (int n = 0; n < face::NodeCount(fx); ++n)
        if (std::strcmp(face::NodeClass(fx, n), "FxFaceGraphNode") == 0)
            V3D_ListAddTail(actor->faceNodes, face::NodeName(fx, n), running++, reinterpret_cast<void*>(intptr_t(n)));

    // A rig that is absent passes and gives an actor with no bones; a malformed one fails the
    // whole load.
    if (!ReadRig(rigPath, actor->rigBones)) {
        FreeRigMatrices(actor->rigBones);
        V3D_FreeFaceActor(actor);
        return nullptr;
    }
    actor->boneCount = actor->rigBones->count;
    if (actor->boneCount > 0) {
        actor->bones = static_cast<V3DFACEBONE*>(V3D_Malloc(sizeof(V3DFACEBONE) * size_t(actor->boneCount)));
        if (!actor->bones) {
            FreeRigMatrices(actor->rigBones);
            actor->boneCount = 0;
            V3D_FreeFaceActor(actor);
            return nullptr;
        }
    }
    int b = 0;
    // bones[b] belongs to the b-th node of rigBones. Later walks pair the two by position, so the
    // list must not be reordered or changed after this.
    for (V3DLISTNODE* e = actor->rigBones->head; e; e = e->next, ++b) {
        V3DFACEBONE& bone = actor->bones[b];
        std::memset(&bone, 0, sizeof bone);
        // Index 0 is a valid runtime bone, so -1 marks a rig bone that has no runtime counterpart.
        bone.fxBone = -1;
        bone.compareBytes = 28;
        bone.bindMatrix = *static_cast<V3DMATRIX*>(e->data);
    }
    FreeRigMatrices(actor->rigBones);

    // Runtime names are cut to 31 characters plus the NUL, the longest a rig record can hold, and
    // lowered before matching. The head and eye indices are recorded even if the rig lacks those
    // bones.
    for (int i = 0; i < face::BoneCount(fx); ++i) {
        char name[32] = {};
        std::strncpy(name, face::BoneName(fx, i), 31);
        LowerCase(name);
        if (std::strcmp(name, "bn_head") == 0)
            actor->headBone = i;
        else if (std::strcmp(name, kEyeLeft) == 0)
            actor->leftEyeBone = i;
        else if (std::strcmp(name, kEyeRight) == 0)
            actor->rightEyeBone = i;
        // The walk does not stop at the first match, so rig bones that share a name all get this
        // runtime index.
        b = 0;
        for (V3DLISTNODE* e = actor->rigBones->head; e; e = e->next, ++b)
            if (std::strcmp(e->name, name) == 0)
                actor->bones[b].fxBone = i;
    }
    // Must follow the binding loop, because it skips bones that are still at -1 and needs the eye
    // indices to choose the compare length.
    CaptureRest(actor);
    return actor;
}

V3DFACEACTOR* V3D_LoadSpeechFaceActor(const char* name) {
    // The name comes from the game's data: it must stay one file name inside "speech".
    if (!name || !os::IsSafeFileName(name) || std::strstr(name, "..")) {
        LogPrintf(0, "V3D_LoadSpeechFaceActor: refused name \"%s\"\n", name ? name : "(null)");
        return nullptr;
    }
    // The name "bob" leads to speech\bob.fxa and speech\head_bob.rig.
    const std::string actorPath = std::string("speech\\") + name + ".fxa";
    const std::string rigPath = std::string("speech\\head_") + name + ".rig";
    V3DFACEACTOR* actor = V3D_LoadFaceActor(actorPath.c_str(), rigPath.c_str());
    if (!actor)
        LogPrintf(0, "Failed to Load FaceFx Actor!\n");
    return actor;
}

void V3D_FreeFaceActor(V3DFACEACTOR* actor) {
    // Each live instance holds a reference, and while there is one this call does nothing. The
    // instances must be freed first and the actor then freed by another call.
    if (!actor || actor->refCount != 0)
        return;
    V3D_Free(actor->bones);
    V3D_ListDestroy(actor->rigBones);
    V3D_ListDestroy(actor->faceNodes);
    face::DestroyActor(actor->fxActor);
    V3D_Free(actor);
}

int V3D_GetFaceAnimGroupCount(V3DFACEACTOR* actor) {
    return actor ? actor->groupCount : 0;
}

int V3D_FindFaceAnimGroup(V3DFACEACTOR* actor, const char* name) {
    // Compares without regard to case and returns the first match, or -1 for a null actor or name.
    for (int g = 0; actor && g < actor->groupCount; ++g)
        if (EqualNoCase(face::GroupName(actor->fxActor, g), name))
            return g;
    return -1;
}

const char* V3D_GetFaceAnimGroupName(V3DFACEACTOR* actor, int group) {
    return actor ? face::GroupName(actor->fxActor, group) : nullptr;
}

int V3D_GetFaceAnimCount(V3DFACEACTOR* actor, int group) {
    return actor ? face::AnimCount(actor->fxActor, group) : 0;
}

int V3D_FindFaceAnim(V3DFACEACTOR* actor, int group, const char* name) {
    // A null actor has a count of 0, so the loop body never touches it.
    for (int a = 0; a < V3D_GetFaceAnimCount(actor, group); ++a)
        if (EqualNoCase(face::AnimName(actor->fxActor, group, a), name))
            return a;
    return -1;
}

int V3D_FindFaceAnimAnyGroup(V3DFACEACTOR* actor, const char* name, int* group) {
    // Groups are searched in ascending order, so a name present in several groups resolves to the
    // lowest one. On a miss both the result and *group are -1.
    for (int g = 0; actor && g < actor->groupCount; ++g) {
        const int a = V3D_FindFaceAnim(actor, g, name);
        if (a >= 0) {
            if (group)
                *group = g;
            return a;
        }
    }
    if (group)
        *group = -1;
    return -1;
}

const char* V3D_GetFaceAnimName(V3DFACEACTOR* actor, int group, int anim) {
    return actor ? face::AnimName(actor->fxActor, group, anim) : nullptr;
}

int V3D_GetFaceNodeCount(V3DFACEACTOR* actor) {
    return actor && actor->faceNodes ? actor->faceNodes->count : 0;
}

int V3D_FindFaceNode(V3DFACEACTOR* actor, const char* name) {
    int32_t index;
    // The index found is the dense face-node number, not the runtime's node index; RuntimeNode
    // translates it.
    if (!actor || !name || !actor->faceNodes || !V3D_ListFind(name, actor->faceNodes, &index, nullptr))
        return -1;
    return index;
}

namespace {
// The runtime node index behind a face-node index, or -1.
int RuntimeNode(V3DFACEACTOR* actor, int index) {
    void* data;
    if (!actor || !actor->faceNodes || !V3D_ListGetAt(actor->faceNodes, index, nullptr, &data))
        return -1;
    return int(reinterpret_cast<intptr_t>(data));
}
}  // namespace

float V3D_GetFaceNodeValue(V3DFACEACTOR* actor, int index) {
    const int n = RuntimeNode(actor, index);
    return n < 0 ? 0.0f : face::NodeValue(actor->fxActor, n);
}

void V3D_GetFaceNodeRange(V3DFACEACTOR* actor, int index, float* minimum, float* maximum) {
    // An unknown index leaves *minimum and *maximum untouched, so callers should set them
    // beforehand.
    const int n = RuntimeNode(actor, index);
    if (n >= 0)
        face::NodeRange(actor->fxActor, n, minimum, maximum);
}

V3DFACENAME* V3D_CreateFaceName(const char* text) {
    // The caller owns the holder and gives it back through V3D_FreeFaceName, which releases the
    // runtime name before the holder.
    if (!text)
        return nullptr;
    auto* holder = static_cast<V3DFACENAME*>(V3D_Malloc(sizeof(V3DFACENAME)));
    if (holder)
        holder->name = face::CreateName(text);
    return holder;
}

void V3D_FreeFaceName(V3DFACENAME* name) {
    if (!name)
        return;
    face::FreeName(name->name);
    V3D_Free(name);
}

void V3D_FreeFaceArchive(void* archive) {
    if (archive)
        face::DestroyArchive(static_cast<face::Archive*>(archive));
}

// ---- Instances ----

V3DFACEINSTANCE* V3D_CreateFaceInstance(V3DFACEACTOR* actor, V3DMODEL* model) {
    if (!actor)
        return nullptr;
    auto* instance = static_cast<V3DFACEINSTANCE*>(V3D_Malloc(sizeof(V3DFACEINSTANCE)));
    if (!instance)
        return nullptr;
    std::memset(instance, 0, sizeof *instance);
    // At least one element is requested, so an actor without bones does not lead to a zero-size
    // allocation, whose null result could be taken for failure.
    const size_t bones = size_t(actor->boneCount > 0 ? actor->boneCount : 1);
    instance->boneNodes = static_cast<V3DNODE**>(V3D_Malloc(sizeof(V3DNODE*) * bones));
    instance->boneMatrices = static_cast<V3DMATRIX*>(V3D_Malloc(sizeof(V3DMATRIX) * bones));
    instance->fxInstance = face::CreateInstance(actor->fxActor);
    if (!instance->boneNodes || !instance->boneMatrices || !instance->fxInstance) {
        face::DestroyInstance(instance->fxInstance);
        V3D_Free(instance->boneNodes);
        V3D_Free(instance->boneMatrices);
        V3D_Free(instance);
        return nullptr;
    }
    // The reference is counted only after every allocation has succeeded, so the failure path
    // above has nothing to undo on the actor.
    ++actor->refCount;
    instance->actor = actor;
    // A group of -1 means that nothing is playing; stopping, playing and ticking all test it.
    instance->group = instance->anim = -1;
    instance->audioTime = -1.0;
    for (int b = 0; b < actor->boneCount; ++b) {
        instance->boneMatrices[b] = V3D_IdentityMatrix;
        // Puts the at-rest marker in the first element, so applying the bones before the first
        // update resets the nodes instead of setting an identity matrix.
        V3D_ClearFaceBoneMatrix(&instance->boneMatrices[b]);
    }
    V3D_BindFaceInstance(instance, model);
    return instance;
}

void V3D_BindFaceInstance(V3DFACEINSTANCE* instance, V3DMODEL* model) {
    if (!instance)
        return;
    // The instance keeps plain pointers to the model and its nodes until the next bind. Binding a
    // null model clears the nodes, and V3D_ApplyFaceBones then skips those bones.
    instance->model = model;
    int b = 0;
    for (V3DLISTNODE* e = instance->actor->rigBones->head; e && b < instance->actor->boneCount; e = e->next, ++b)
        instance->boneNodes[b] = model ? V3D_FindNode(e->name, model) : nullptr;
}

void V3D_FreeFaceInstance(V3DFACEINSTANCE* instance) {
    if (!instance)
        return;
    // Stopping comes first because it still uses fxInstance and releases the event lists. The
    // actor must still be alive here, since its count is lowered below.
    V3D_StopFaceAnimation(instance);
    V3D_Free(instance->boneNodes);
    V3D_Free(instance->boneMatrices);
    --instance->actor->refCount;
    face::DestroyInstance(instance->fxInstance);
    V3D_Free(instance);
}

void V3D_PlayFaceAnimation(V3DFACEINSTANCE* instance, int group, int anim) {
    if (!instance)
        return;
    // The old animation is stopped before the new indices are checked, so an invalid request still
    // ends what was playing.
    if (instance->group != -1)
        V3D_StopFaceAnimation(instance);
    V3DFACEACTOR* actor = instance->actor;
    if (group < 0 || group >= actor->groupCount || anim < 0 || anim >= V3D_GetFaceAnimCount(actor, group))
        return;
    // The copy serves to read curves and times; playback itself is started by name on the
    // instance.
    face::Anim* copy = face::CopyAnim(actor->fxActor, group, anim);
    if (!copy)
        return;
    for (int c = 0; c < face::CurveCount(copy); ++c) {
        const char* name = face::CurveName(copy, c);
        // A leading '*' marks an event curve, and the rest of its name is the event text.
        if (name[0] != '*')
            continue;
        for (int k = 0; k < face::KeyCount(copy, c); ++k) {
            float time, value;
            // Keys above 0.5 fire and lower ones do not. EventText runs once per firing key, so
            // two keys of the same curve can end up with different options.
            if (face::GetKey(copy, c, k, &time, &value) && value > 0.5f)
                AddEvent(instance, EventText(name + 1), v3danim::Milliseconds(time));
        }
    }
    // Adding keys moves no cursor, so it is set to the first key here, once the list is complete,
    // for V3D_PollFaceEvent to advance.
    if (instance->events)
        instance->events->cursor = instance->events->head;
    instance->group = group;
    instance->anim = anim;
    face::Play(instance->fxInstance, face::GroupName(actor->fxActor, group),
               face::AnimName(actor->fxActor, group, anim));
    // Start and end are read before the copy is released. Setting audioTime to the start means
    // that a poll with an earlier time is treated as a rewind.
    instance->animStart = face::AnimStart(copy);
    instance->audioTime = instance->animStart;
    instance->animEnd = face::AnimEnd(copy);
    face::ReleaseAnim(copy);
}

float V3D_GetFaceRegister(V3DFACEINSTANCE* instance, V3DFACENAME* name) {
    // A missing instance or name reads as 0, which looks the same as a register that holds 0.
    if (!instance || !instance->fxInstance || !name)
        return 0.0f;
    return face::GetRegister(instance->fxInstance, name->name);
}

void V3D_SetFaceRegister(V3DFACEINSTANCE* instance, V3DFACENAME* name, float value) {
    if (instance && instance->fxInstance && name)
        face::SetRegister(instance->fxInstance, name->name, value);
}

V3DFACEACTOR* V3D_GetFaceInstanceActor(V3DFACEINSTANCE* instance) {
    return instance ? instance->actor : nullptr;
}

V3DMODEL* V3D_GetFaceInstanceModel(V3DFACEINSTANCE* instance) {
    return instance ? instance->model : nullptr;
}
