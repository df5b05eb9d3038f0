// The sound manager's core: start-up, the handle lists, name limits with displacement, occlusion, the listener and
// the per-frame update.
#include "sound/sound_mgr.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>
#include <vector>

#include "core/link_table.h"
#include "core/list.h"
#include "sound/directional_groups.h"
#include "sound/sound.h"
#include "sound/sound_defs.h"
#include "sound/sound_local.h"
#include "sound/sound_program.h"
#include "sound/sound_tool_link.h"
#include "sound/theme_player.h"
#include "sound/world_sounds.h"

namespace {

constexpr double kMinStealDistanceSquared = 25000000.0;  // 5000 units
constexpr double kJumpSquared = 10000.0;                 // a move of 100 units or more has no velocity
// Compared with the horizontal offsets along the listener's forward and right axes in
// UpdateAttached, and also the length of the push applied there.
constexpr double kNudge = 60.0;                          // sounds this close to the listener are put in front

// One sound following a scene object's node.
struct AttachedSound {
    // What the scene table's addObjectCallback returned. It is the key for reading the node's
    // position each frame and must go back through removeObjectCallback when the sound ends.
    void* record;
    SoundHandle handle;
    // The position last sent to the sound, including any push in front of the listener. The next
    // frame subtracts it to get the sound's velocity.
    double last[3];
    void* object;  // what it follows, for the sound tool's reports
    void* node;
};

// State that lives from Init to Shutdown, apart from the settings that Init leaves alone. An
// attached sound has two entries: its AttachedSound in attachedRecords and its name and handle in
// attached. Both must be added and removed together.
struct MgrState {
    bool started = false;
    V3DLIST* attachedRecords = nullptr;  // data: AttachedSound
    // Handles by file name; value 1 when the play took a count of its name limit.
    V3DLIST* attached = nullptr;
    V3DLIST* positional = nullptr;
    V3DLIST* flat = nullptr;
    V3DLIST* nameLimits = nullptr;  // value: plays allowed now
    double listener[3] = {0, 0, 0};
    float velocity[3] = {0, 0, 0};
    float forward[3] = {0, 1, 0};
    float up[3] = {0, 0, 1};
    float right[3] = {1, 0, 0};
    // Set whenever the listener's position or axes change. Update sends the listener to the sound
    // layer and the tool only when this is set, then clears it.
    bool moved = false;
    void* listenerRecord = nullptr;
    bool reversed = false;
    float frameTime = 0.1f;
    // Turns a move over one frame into a velocity. Update recomputes it as 0.2 / frame time, and
    // the default of 2 matches the default frame time of 0.1.
    float velocityScale = 2.0f;
    // 0 turns occlusion tests off. 1 tests only when a sound starts. 2 also retests attached
    // sounds and endless loops each frame. 3 retests every occludable positional or attached
    // sound.
    int occlusionMode = 2;
    bool gearPitch = false;
    SoundOcclusionProvider occlusion = nullptr;
    SoundLibrary* library = nullptr;
    VFDIR* dir = nullptr;
    int themeProvider = 0, emitterProvider = 0;
};

MgrState g_mgr;
// Both tables are kept outside g_mgr and are not cleared by Shutdown, so they can be set before
// Init and survive a restart.
const SoundSceneTable* g_scene = nullptr;
const SoundWorldTable* g_world = nullptr;

// The handle itself is stored in the node's data pointer, with no allocation behind it. HandleOf
// reverses the conversion, so these nodes' data must not be dereferenced or freed.
void* AsData(SoundHandle h) {
    return reinterpret_cast<void*>(uintptr_t(h));
}
SoundHandle HandleOf(const V3DLISTNODE* n) {
    return SoundHandle(reinterpret_cast<uintptr_t>(n->data));
}

// The limit key of a file name: the name without its extension.
void LimitKey(const char* name, char* out, size_t size) {
    std::snprintf(out, size, "%s", name ? name : "");
    // Only a dot after the last path separator starts an extension: "snd\horn.wav" becomes
    // "snd\horn", while "a.b\horn" stays whole.
    char* dot = std::strrchr(out, '.');
    if (dot && !std::strchr(dot, '\\') && !std::strchr(dot, '/'))
        *dot = 0;
}

// Compares case-sensitively on the name without its extension, so "horn.wav" and "horn.ogg" share
// one limit. The first match in the list wins.
V3DLISTNODE* FindLimit(const char* name) {
    if (!g_mgr.nameLimits || !name)
        return nullptr;
    char key[512];
    LimitKey(name, key, sizeof key);
    for (V3DLISTNODE* n = g_mgr.nameLimits->head; n; n = n->next)
        if (n->name && std::strcmp(n->name, key) == 0)
            return n;
    return nullptr;
}

// took is the value stored with the play. A sound that started while its name had no limit stored
// 0, so ending it must not raise a limit that was added later.
void GiveBack(const char* name, int took) {
    if (!took)
        return;
    if (V3DLISTNODE* limit = FindLimit(name))
        limit->value++;
}

double DistanceSquaredF(const float* p) {
    const double d[3] = {p[0] - g_mgr.listener[0], p[1] - g_mgr.listener[1], p[2] - g_mgr.listener[2]};
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}

V3DLISTNODE* FindNode(V3DLIST* list, SoundHandle h) {
    for (V3DLISTNODE* n = list ? list->head : nullptr; n; n = n->next)
        if (HandleOf(n) == h)
            return n;
    return nullptr;
}

// Stops a positional or 2D sound and forgets it.
void RemoveListed(V3DLIST* list, V3DLISTNODE* node) {
    // The handle, name and value are all read from the node before it is removed, since the node
    // can't be relied on afterwards.
    const SoundHandle h = HandleOf(node);
    GiveBack(node->name, node->value);
    V3D_ListRemoveNode(list, node);
    Sound_Stop(h);
}

// Undoes everything PlayFileAttached set up: the scene callback, the name count, both list
// entries, the sound and the record. The pointer is dead on return, so callers walking
// attachedRecords must collect first or restart from the head.
void RemoveAttached(AttachedSound* a) {
    if (g_scene && a->record)
        g_scene->removeObjectCallback(a->record);
    if (V3DLISTNODE* n = FindNode(g_mgr.attached, a->handle)) {
        GiveBack(n->name, n->value);
        V3D_ListRemoveNode(g_mgr.attached, n);
    }
    V3D_ListRemoveData(g_mgr.attachedRecords, a);
    Sound_Stop(a->handle);
    delete a;
}

AttachedSound* FindAttached(SoundHandle h) {
    for (V3DLISTNODE* n = g_mgr.attachedRecords ? g_mgr.attachedRecords->head : nullptr; n; n = n->next)
        if (static_cast<AttachedSound*>(n->data)->handle == h)
            return static_cast<AttachedSound*>(n->data);
    return nullptr;
}

// The sound of that name in the list farthest from the listener beyond best (a channel and a position needed).
void FarthestOf(V3DLIST* list, const char* key, double* best, SoundHandle* found) {
    // best is both the threshold and the running maximum, so calling this on two lists in turn
    // yields the farthest sound of both. found stays untouched when nothing exceeds the threshold.
    char other[512];
    for (V3DLISTNODE* n = list ? list->head : nullptr; n; n = n->next) {
        LimitKey(n->name, other, sizeof other);
        float p[3];
        const SoundHandle h = HandleOf(n);
        if (std::strcmp(other, key) != 0 || !Sound_GetChannel(h) || !Sound_Get3DPosition(h, p))
            continue;
        const double d = DistanceSquaredF(p);
        if (d > *best) {
            *best = d;
            *found = h;
        }
    }
}

// 0: no limit; 1: the play took a count; -1: refused. With a position and steal, the farthest sound of the name
// beyond max(4 x the new distance squared, 25,000,000) is stopped to make room.
int LimitByName(const char* name, const float* position, bool steal) {
    // Any result other than 0 or -1 means a count is held, and the caller must either store it
    // with the sound or pass it to GiveBack if the play fails.
    V3DLISTNODE* limit = FindLimit(name);
    if (!limit)
        return 0;
    if (limit->value > 0) {
        limit->value--;
        return 1;
    }
    // Sounds without a position never displace another one, because there is no distance to
    // compare.
    if (!position || !steal)
        return -1;
    // For a play 3000 units away, 4 x 9,000,000 = 36,000,000, so a victim must be more than 6000
    // units away. At 1000 units the product is only 4,000,000 and the 5000 unit floor applies.
    double best = std::max(4.0 * DistanceSquaredF(position), kMinStealDistanceSquared);
    SoundHandle victim = 0;
    char key[512];
    LimitKey(name, key, sizeof key);
    // The 2D list is left out since its sounds are played without a position.
    FarthestOf(g_mgr.attached, key, &best, &victim);
    FarthestOf(g_mgr.positional, key, &best, &victim);
    if (!victim)
        return -1;
    SoundMgr::StopSound(victim);
    // The stopped sound gave its count back; the new play takes it.
    limit = FindLimit(name);
    // A victim that started before the limit existed carries a value of 0 and returns nothing, so
    // the count has to be checked again rather than assumed.
    if (!limit || limit->value <= 0)
        return -1;
    limit->value--;
    return 1;
}

void UpdateOcclusion(SoundHandle h, bool attached) {
    const int mode = g_mgr.occlusionMode;
    if (mode == 0 || mode == 1 || !Sound_IsOccludable(h))
        return;
    // In mode 2 an unattached sound that will end by itself keeps the occlusion it was given at
    // the start.
    if (mode == 2 && !attached && !Sound_IsLoopingForever(h))
        return;
    float p[3];
    if (!Sound_Get3DPosition(h, p))
        return;
    const int result = SoundMgr::TestOcclusion(p);
    // Any non-zero result means occluded, and bit 0 means fully occluded. A result of 2 therefore
    // gives partial occlusion, and 1 or 3 gives full.
    Sound_SetOcclusion(h, result != 0, result & 1);
}

void Cross(const float* a, const float* b, float* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// A zero vector is left as it is, which avoids a division by zero.
void Normalise(float* v) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0.0f)
        for (int i = 0; i < 3; ++i)
            v[i] /= length;
}

// The tracked node's position and axes become the listener's; false when the node is gone.
bool UpdateListenerAxes() {
    if (!g_scene || !g_mgr.listenerRecord)
        return false;
    // Read into locals first, so a failed lookup leaves the listener at its last known place.
    double position[3];
    float x[3], y[3], z[3];
    if (!g_scene->getNodeAxes(g_mgr.listenerRecord, position, x, y, z))
        return false;
    std::memcpy(g_mgr.listener, position, sizeof position);
    for (int i = 0; i < 3; ++i) {
        // The reversed mode looks along the node's negative y axis instead of its x axis, while up
        // stays the z axis in both modes.
        g_mgr.forward[i] = g_mgr.reversed ? -y[i] : x[i];
        g_mgr.up[i] = z[i];
    }
    Normalise(g_mgr.forward);
    Normalise(g_mgr.up);
    // The order of the operands fixes the side: forward (0, 1, 0) crossed with up (0, 0, 1) gives
    // right (1, 0, 0), the same as the defaults.
    Cross(g_mgr.forward, g_mgr.up, g_mgr.right);
    return true;
}

void TrackListener(void* node, void* object, bool reversed) {
    if (!g_scene)
        return;
    // The old callback is released before the new one is registered, so at most one listener
    // record is held at a time.
    if (g_mgr.listenerRecord)
        g_scene->removeObjectCallback(g_mgr.listenerRecord);
    g_mgr.listenerRecord = g_scene->addObjectCallback(object, node, SoundMgr::OnListenerMoved);
    g_mgr.reversed = reversed;
    if (UpdateListenerAxes()) {
        g_mgr.moved = true;
        // Going from the old node to the new one is a change of viewpoint, not a movement, so it
        // must not produce a velocity.
        std::memset(g_mgr.velocity, 0, sizeof g_mgr.velocity);
    }
}

void OnAttachedMoved(void*) {
    // Attached sounds are placed by the frame update.
}

void UpdateAttached() {
    if (!g_mgr.attachedRecords)
        return;
    // RemoveAttached changes the list being walked and deletes the record, so ended sounds are
    // gathered here and removed after the loop.
    std::vector<AttachedSound*> ended;
    for (V3DLISTNODE* n = g_mgr.attachedRecords->head; n; n = n->next) {
        AttachedSound* a = static_cast<AttachedSound*>(n->data);
        double p[3];
        if (!g_scene || !g_scene->getCallbackNodePosition(a->record, p) || !Sound_IsPlaying(a->handle)) {
            ended.push_back(a);
            continue;
        }
        // The sound is dropped at 1.2 times its maximum distance, for example at 1200 units when
        // the maximum is 1000.
        if (SoundMgr::IsBeyondRange(p, Sound_Get3DMaxDistance(a->handle))) {
            ended.push_back(a);
            continue;
        }
        const double d[3] = {p[0] - g_mgr.listener[0], p[1] - g_mgr.listener[1], p[2] - g_mgr.listener[2]};
        const double along = d[0] * g_mgr.forward[0] + d[1] * g_mgr.forward[1] + d[2] * g_mgr.forward[2];
        const double across = d[0] * g_mgr.right[0] + d[1] * g_mgr.right[1] + d[2] * g_mgr.right[2];
        // The test uses forward and right only, so a sound directly above or below the listener is
        // pushed as well. With a unit forward vector, a sound 20 units behind ends up 40 units in
        // front.
        if (along > -kNudge && along < kNudge && across > -kNudge && across < kNudge)
            for (int i = 0; i < 3; ++i)
                p[i] += kNudge * g_mgr.forward[i];
        float velocity[3] = {0, 0, 0};
        // Sounds get a velocity only while a listener node is tracked. Moves of 100 units or more
        // in a frame count as teleports and leave the velocity at zero.
        if (g_mgr.listenerRecord) {
            const double m[3] = {p[0] - a->last[0], p[1] - a->last[1], p[2] - a->last[2]};
            if (m[0] * m[0] + m[1] * m[1] + m[2] * m[2] < kJumpSquared)
                for (int i = 0; i < 3; ++i)
                    velocity[i] = float(m[i] * g_mgr.velocityScale);
        }
        std::memcpy(a->last, p, sizeof p);
        const float point[3] = {float(p[0]), float(p[1]), float(p[2])};
        Sound_Set3DAttributes(a->handle, point, velocity);
        // Must follow Sound_Set3DAttributes, because UpdateOcclusion reads the position back from
        // the sound.
        UpdateOcclusion(a->handle, true);
    }
    for (AttachedSound* a : ended)
        RemoveAttached(a);
}

void CullFinished(V3DLIST* list, bool occlusion) {
    if (!list)
        return;
    std::vector<V3DLISTNODE*> ended;
    for (V3DLISTNODE* n = list->head; n; n = n->next) {
        const SoundHandle h = HandleOf(n);
        // A sound stays listed while it has a channel and either loops forever or has not reached
        // its length. Losing the channel ends even an endless loop.
        if (Sound_GetChannel(h) && (Sound_IsLoopingForever(h) || Sound_GetPosition(h) < Sound_GetLength(h))) {
            if (occlusion)
                UpdateOcclusion(h, false);
        } else {
            ended.push_back(n);
        }
    }
    // Removal waits until the walk is over because RemoveListed takes nodes out of the same list.
    for (V3DLISTNODE* n : ended)
        RemoveListed(list, n);
}

// Stands in for a provider that the world table does not supply, so the provider slot is still
// taken and answers 0.
int AnswerNothing(void*, void*, const char*, intptr_t* value) {
    *value = 0;
    return 0;
}

bool HookIsValid(SoundHandle sound) {
    return SoundMgr::IsValidSound(sound);
}
void HookStop(SoundHandle sound) {
    SoundMgr::StopSound(sound);
}
// The sound layer reaches the manager through these two pointers. They are installed by Init and
// withdrawn by Shutdown.
const SoundManagerHooks kHooks = {HookIsValid, HookStop};

}  // namespace

namespace SoundMgr {

SoundLibrary* Init(char* error, int errorSize, VFDIR* archiveDir) {
    // Makes a second Init a full restart. It returns at once when the manager was not started.
    Shutdown();
    if (error && errorSize > 0)
        error[0] = 0;
    if (!Sound_Init()) {
        if (error && errorSize > 0)
            std::snprintf(error, size_t(errorSize), "%s", "FMOD initialization failed");
        return nullptr;
    }
    V3DLIST** lists[] = {&g_mgr.attachedRecords, &g_mgr.attached, &g_mgr.positional, &g_mgr.flat, &g_mgr.nameLimits};
    for (V3DLIST** list : lists)
        *list = V3D_ListCreate();
    const float forward[3] = {0, 1, 0}, up[3] = {0, 0, 1}, right[3] = {1, 0, 0};
    std::memset(g_mgr.listener, 0, sizeof g_mgr.listener);
    std::memset(g_mgr.velocity, 0, sizeof g_mgr.velocity);
    std::memcpy(g_mgr.forward, forward, sizeof forward);
    std::memcpy(g_mgr.up, up, sizeof up);
    std::memcpy(g_mgr.right, right, sizeof right);
    // Makes the first Update send the default listener even if nobody has moved it.
    g_mgr.moved = true;
    g_mgr.listenerRecord = nullptr;
    g_mgr.occlusion = nullptr;
    g_mgr.dir = archiveDir;
    // Set before the library loads, so the manager counts as started whatever SoundLibrary_Load
    // returns. Only a failed Sound_Init leaves it stopped.
    g_mgr.started = true;
    Sound_SetManagerHooks(&kHooks);
    g_mgr.library = SoundLibrary_Load(archiveDir, error, errorSize);
    SoundLibrary_SetCurrent(g_mgr.library);
    ResetThemes();
    ResetPrograms();
    LoadArchive("sonmarch._ar", archiveDir, "sounds");
    // Slots 0 and 1 belong to the theme players and the emitters; they answer 0 until those land.
    g_mgr.themeProvider =
        AddVariableProvider(g_world && g_world->themeProvider ? g_world->themeProvider : AnswerNothing);
    g_mgr.emitterProvider =
        AddVariableProvider(g_world && g_world->emitterProvider ? g_world->emitterProvider : AnswerNothing);
    return g_mgr.library;
}

void Shutdown() {
    if (!g_mgr.started)
        return;
    // Runs first, while the lists, the scene callbacks and the sound system are all still there,
    // since removing a sound uses each of them.
    StopAll();
    ResetWorldSounds();
    ResetToolLink();
    if (g_scene && g_mgr.listenerRecord)
        g_scene->removeObjectCallback(g_mgr.listenerRecord);
    g_mgr.listenerRecord = nullptr;
    V3DLIST** lists[] = {&g_mgr.attachedRecords, &g_mgr.attached, &g_mgr.positional, &g_mgr.flat, &g_mgr.nameLimits};
    for (V3DLIST** list : lists) {
        V3D_ListDestroy(*list);
        *list = nullptr;
    }
    UnloadArchive();
    ClearGroups();
    // The current library is cleared before it is destroyed, so that nobody can look up a deleted
    // one.
    SoundLibrary_SetCurrent(nullptr);
    SoundLibrary_Destroy(g_mgr.library);
    g_mgr.library = nullptr;
    Sound_SetManagerHooks(nullptr);
    Sound_Shutdown();
    g_mgr.dir = nullptr;
    g_mgr.started = false;
}

bool IsStarted() {
    return g_mgr.started;
}

const SoundSceneTable* GetSceneTable() {
    return g_scene;
}

bool GetNodeSoundPosition(void* object, void* node, float* position) {
    double p[3];
    // position is written only on success. A missing table, function or object simply gives false.
    if (!g_scene || !g_scene->getNodePosition || !object || !g_scene->getNodePosition(object, node, p))
        return false;
    for (int i = 0; i < 3; ++i)
        position[i] = float(p[i]);
    return true;
}

// Init reads the theme and emitter providers from this table once, so they take effect only if the
// table is set before Init. The other callbacks used here are looked up at each call.
void SetWorldTable(const SoundWorldTable* table) {
    g_world = table;
}

const SoundWorldTable* GetWorldTable() {
    return g_world;
}

int GetThemeProviderId() {
    return g_mgr.started ? g_mgr.themeProvider : 0;
}

int GetEmitterProviderId() {
    return g_mgr.started ? g_mgr.emitterProvider : 0;
}

void SetSceneTable(const SoundSceneTable* table) {
    g_scene = table;
}

void Update(float t) {
    // A hitch (or a nonsense time) reuses the previous frame time so that velocities stay sane.
    if (!(t > 0.0f) || t > 0.1f)
        t = g_mgr.frameTime;
    // Here t is above 0 and at most 0.1, since a NaN also fails the first comparison and is
    // replaced. The division below therefore never sees zero.
    g_mgr.frameTime = t;
    Sound_SetFrameTime(t);
    // A frame of 0.05 s gives 4, so a move of 10 units becomes a velocity of 40. It is set before
    // UpdateAttached, which uses it.
    g_mgr.velocityScale = 0.2f / t;
    if (g_mgr.moved) {
        Sound_SetListenerOrientation(g_mgr.forward, g_mgr.up);
        Sound_SetListener(g_mgr.listener, g_mgr.velocity);
        ToolSendListener(g_mgr.listener, g_mgr.forward, g_mgr.up);
        if (g_world && g_world->onListenerMoved)
            g_world->onListenerMoved(g_mgr.listener);
        g_mgr.moved = false;
    }
    std::memset(g_mgr.velocity, 0, sizeof g_mgr.velocity);
    UpdateAttached();
    CullFinished(g_mgr.positional, true);
    CullFinished(g_mgr.flat, false);
    if (g_world) {
        // The steps run in this fixed order: groups, themes, emitters. A null entry is skipped.
        for (void (*step)(float) : {g_world->updateGroups, g_world->updateThemes, g_world->updateEmitters})
            if (step)
                step(t);
    }
    RunPrograms(t);
    // Comes after the passes that place and cull sounds, so their changes are made before the
    // sound layer's own update.
    Sound_Update();
    ToolFrame();
}

SoundHandle PlaySoundFile(const char* fileName, int group, int loop, int volume, int startOffset) {
    // Without a running manager no list would track the sound, so it is started with the
    // auto-release flag. The listed plays below omit that flag and are ended by CullFinished or
    // StopSound.
    if (!g_mgr.started)
        return Sound_Play(fileName, group, volume, nullptr, 10.0f, 100.0f, startOffset,
                          kSoundPlayAutoRelease | (loop ? kSoundPlayLoop : 0));
    // A 2D play is refused as soon as its name has no count left, without stopping another sound.
    const int took = LimitByName(fileName, nullptr, false);
    if (took < 0)
        return 0;
    const SoundHandle h =
        Sound_Play(fileName, group, volume, nullptr, 10.0f, 100.0f, startOffset, loop ? kSoundPlayLoop : 0);
    if (!h) {
        GiveBack(fileName, took);
        return 0;
    }
    // took travels in the node's value, which lets RemoveListed return exactly what this play
    // used.
    V3D_ListAddTail(g_mgr.flat, fileName, took, AsData(h));
    ToolSoundStarted(h, fileName, nullptr, nullptr);
    return h;
}

SoundHandle PlayFile3D(const float* position, const char* fileName, int group, int loop, int volume, float minDistance,
                       float maxDistance, int startOffset, int checkOcclusion) {
    if (!g_mgr.started)
        return Sound_Play(fileName, group, volume, position, minDistance, maxDistance, startOffset,
                          kSoundPlayAutoRelease | (loop ? kSoundPlayLoop : 0));
    if (!fileName || !position)
        return 0;
    // The count is taken before the occlusion test, so each later refusal has to give it back.
    const int took = LimitByName(fileName, position, true);
    if (took < 0)
        return 0;
    // A muted sound starts at volume 0, and the volume asked for goes to onMutedStarted along with
    // the handle.
    const bool muted = g_world && g_world->startsMuted && g_world->startsMuted(fileName, position, minDistance);
    int flags = loop ? kSoundPlayLoop : 0;
    if (checkOcclusion) {
        const int result = TestOcclusion(position);
        // A fully blocked sound is refused when no later test could open it up again. In mode 2
        // that means a one-shot; a loop starts occluded because it is retested each frame. Mode 3
        // refuses neither.
        if ((result & 1) && (g_mgr.occlusionMode <= 1 || (g_mgr.occlusionMode == 2 && !loop))) {
            GiveBack(fileName, took);
            return 0;
        }
        flags |= kSoundPlayOccludable;
        if (result)
            flags |= kSoundPlayOccluded;
        if (result & 1)
            flags |= kSoundPlayOccludedFull;
    }
    const SoundHandle h =
        Sound_Play(fileName, group, muted ? 0 : volume, position, minDistance, maxDistance, startOffset, flags);
    if (!h) {
        GiveBack(fileName, took);
        return 0;
    }
    if (muted && g_world->onMutedStarted)
        g_world->onMutedStarted(fileName, h, volume);
    V3D_ListAddTail(g_mgr.positional, fileName, took, AsData(h));
    ToolSoundStarted(h, fileName, nullptr, nullptr);
    return h;
}

SoundHandle PlayFileAttached(const float* position, const char* fileName, int group, int loop, void* object, void* node,
                             int volume, float minDistance, float maxDistance, int startOffset, int checkOcclusion) {
    if (!g_mgr.started)
        return position ? Sound_Play(fileName, group, volume, position, minDistance, maxDistance, startOffset,
                                     kSoundPlayAutoRelease | (loop ? kSoundPlayLoop : 0))
                        : 0;
    if (!fileName || !g_scene)
        return 0;
    // Registered first because the node's position is read through the record. From here on, each
    // failing path must remove the callback again.
    void* record = g_scene->addObjectCallback(object, node, OnAttachedMoved);
    if (!record)
        return 0;
    double at[3];
    float point[3];
    // A given position is only the starting point; the next update moves the sound to its node.
    if (position) {
        std::memcpy(point, position, sizeof point);
    } else if (g_scene->getCallbackNodePosition(record, at)) {
        for (int i = 0; i < 3; ++i)
            point[i] = float(at[i]);
    } else {
        g_scene->removeObjectCallback(record);
        return 0;
    }
    int flags = loop ? kSoundPlayLoop : 0;
    if (checkOcclusion) {
        const int result = TestOcclusion(point);
        // Unlike PlayFile3D, mode 2 lets a fully blocked sound start whether it loops or not,
        // because attached sounds are retested every frame.
        if ((result & 1) && g_mgr.occlusionMode <= 1) {
            g_scene->removeObjectCallback(record);
            return 0;
        }
        // The values nest: each stronger result keeps the bits of the weaker one and adds one
        // more.
        flags |= (result & 1) ? 0x1C : result ? 0x0C : 0x04;
    }
    // Taken after the occlusion test, so a sound refused there has neither used a count nor
    // displaced another sound.
    const int took = LimitByName(fileName, point, true);
    const bool muted =
        took >= 0 && g_world && g_world->startsMuted && g_world->startsMuted(fileName, point, minDistance);
    SoundHandle h = 0;
    if (took >= 0)
        h = Sound_Play(fileName, group, muted ? 0 : volume, point, minDistance, maxDistance, startOffset, flags);
    if (h && muted && g_world->onMutedStarted)
        g_world->onMutedStarted(fileName, h, volume);
    // Allocated without exceptions, so running out of memory ends in the same cleanup as a failed
    // play. The starting point becomes the first reference for the velocity.
    AttachedSound* a =
        h ? new (std::nothrow) AttachedSound{record, h, {point[0], point[1], point[2]}, object, node} : nullptr;
    if (!a) {
        if (h)
            Sound_Stop(h);
        // A refused play has took = -1, which GiveBack would treat as a held count, hence the
        // check.
        if (took >= 0)
            GiveBack(fileName, took);
        g_scene->removeObjectCallback(record);
        return 0;
    }
    V3D_ListAddTail(g_mgr.attachedRecords, nullptr, 0, a);
    V3D_ListAddTail(g_mgr.attached, fileName, took, AsData(h));
    ToolSoundStarted(h, fileName, object, node);
    return h;
}

// Returns 0 when the sound was stopped and 1 when the handle is zero or in none of the lists.
// Before Init any non-zero handle is passed on and gives 0.
int StopSound(SoundHandle sound) {
    if (!sound)
        return 1;
    if (!g_mgr.started) {
        Sound_Stop(sound);
        return 0;
    }
    if (AttachedSound* a = FindAttached(sound)) {
        RemoveAttached(a);
        ToolSoundStopped(sound);
        return 0;
    }
    for (V3DLIST* list : {g_mgr.positional, g_mgr.flat}) {
        if (V3DLISTNODE* n = FindNode(list, sound)) {
            RemoveListed(list, n);
            ToolSoundStopped(sound);
            return 0;
        }
    }
    return 1;
}

bool IsValidSound(SoundHandle sound) {
    // Without lists there is nothing to look the handle up in, so any non-zero handle is accepted.
    if (!g_mgr.started)
        return sound != 0;
    return sound &&
           (FindNode(g_mgr.attached, sound) || FindNode(g_mgr.positional, sound) || FindNode(g_mgr.flat, sound));
}

bool IsSoundPlaying(SoundHandle sound) {
    if (!g_mgr.started)
        return sound != 0;
    return IsValidSound(sound) && Sound_IsPlaying(sound);
}

void StopAll() {
    ToolSendStopAll();
    // Takes the head again each time, because every removal changes the list.
    while (g_mgr.attachedRecords && g_mgr.attachedRecords->head)
        RemoveAttached(static_cast<AttachedSound*>(g_mgr.attachedRecords->head->data));
    for (V3DLIST* list : {g_mgr.positional, g_mgr.flat})
        while (list && list->head)
            RemoveListed(list, list->head);
    if (g_world && g_world->stopEmitters)
        g_world->stopEmitters();
    StopAllInstances();
    // Comes last and reaches sounds that are in none of the manager's lists.
    Sound_StopAll();
}

void SetNameLimit(const char* name, int count) {
    if (!g_mgr.nameLimits || !name)
        return;
    // The key is stored without its extension because FindLimit strips the names it looks for in
    // the same way.
    char key[512];
    LimitKey(name, key, sizeof key);
    V3D_ListAddTail(g_mgr.nameLimits, key, count, nullptr);
}

// -1 means the name has no limit, while 0 means it has one and all its plays are in use.
int GetNameLimitRemaining(const char* name) {
    const V3DLISTNODE* limit = FindLimit(name);
    return limit ? limit->value : -1;
}

// A null argument keeps the current value. Forward and up are copied without normalising, so the
// caller should pass unit vectors: the push in UpdateAttached scales with forward.
void SetListener(const double* position, const float* velocity, const float* forward, const float* up) {
    if (position)
        std::memcpy(g_mgr.listener, position, sizeof g_mgr.listener);
    if (velocity)
        std::memcpy(g_mgr.velocity, velocity, sizeof g_mgr.velocity);
    if (forward)
        std::memcpy(g_mgr.forward, forward, sizeof g_mgr.forward);
    if (up)
        std::memcpy(g_mgr.up, up, sizeof g_mgr.up);
    Cross(g_mgr.forward, g_mgr.up, g_mgr.right);
    g_mgr.moved = true;
}

void ForEachPlacedSound(void (*fn)(const char* fileName, SoundHandle sound, void* user), void* user) {
    // The next node is read after fn returns, so fn must not stop the sound it is given.
    for (V3DLIST* list : {g_mgr.attached, g_mgr.positional})
        for (V3DLISTNODE* n = list ? list->head : nullptr; n; n = n->next)
            fn(n->name, HandleOf(n), user);
}

void GetListener(double* position, float* velocity, float* forward, float* up, float* right) {
    if (position)
        std::memcpy(position, g_mgr.listener, sizeof g_mgr.listener);
    if (velocity)
        std::memcpy(velocity, g_mgr.velocity, sizeof g_mgr.velocity);
    if (forward)
        std::memcpy(forward, g_mgr.forward, sizeof g_mgr.forward);
    if (up)
        std::memcpy(up, g_mgr.up, sizeof g_mgr.up);
    if (right)
        std::memcpy(right, g_mgr.right, sizeof g_mgr.right);
}

void SetListenerNode(void* node, void* object) {
    TrackListener(node, object, false);
}

void SetListenerNodeReversed(void* node, void* object) {
    TrackListener(node, object, true);
}

void OnListenerMoved(void* record) {
    // A callback from a node that is no longer tracked is ignored.
    if (record != g_mgr.listenerRecord)
        return;
    // Copied before UpdateListenerAxes overwrites the listener, because the velocity comes from
    // the difference.
    const double old[3] = {g_mgr.listener[0], g_mgr.listener[1], g_mgr.listener[2]};
    g_mgr.moved = true;
    // When the node is gone, tracking ends but the listener stays at its last position, with no
    // velocity.
    if (!UpdateListenerAxes()) {
        std::memset(g_mgr.velocity, 0, sizeof g_mgr.velocity);
        if (g_scene)
            g_scene->removeObjectCallback(g_mgr.listenerRecord);
        g_mgr.listenerRecord = nullptr;
        return;
    }
    const double m[3] = {g_mgr.listener[0] - old[0], g_mgr.listener[1] - old[1], g_mgr.listener[2] - old[2]};
    // A move of (60, 80, 0) gives 3600 + 6400 = 10,000 and already counts as a jump.
    const bool jump = m[0] * m[0] + m[1] * m[1] + m[2] * m[2] >= kJumpSquared;
    for (int i = 0; i < 3; ++i)
        g_mgr.velocity[i] = jump ? 0.0f : float(m[i] * g_mgr.velocityScale);
}

int GetOcclusionMode() {
    return g_mgr.occlusionMode;
}

void SetOcclusionMode(int mode) {
    // Values outside 0 to 3 are ignored and the old mode stays.
    if (mode >= 0 && mode <= 3)
        g_mgr.occlusionMode = mode;
}

void SetGearPitch(bool on) {
    g_mgr.gearPitch = on;
}

bool GetGearPitch() {
    return g_mgr.gearPitch;
}

void SetOcclusionProvider(SoundOcclusionProvider provider) {
    g_mgr.occlusion = provider;
}

SoundOcclusionProvider GetOcclusionProvider() {
    return g_mgr.occlusion;
}

int TestOcclusion(const float* point) {
    // With tests off, no provider or no point, the sound counts as not occluded.
    if (g_mgr.occlusionMode == 0 || !g_mgr.occlusion || !point)
        return 0;
    const float listener[3] = {float(g_mgr.listener[0]), float(g_mgr.listener[1]), float(g_mgr.listener[2])};
    return g_mgr.occlusion(listener, point, g_world && g_world->insideInterior ? g_world->insideInterior() : 0);
}

double DistanceSquared(const double* point) {
    const double d[3] = {point[0] - g_mgr.listener[0], point[1] - g_mgr.listener[1], point[2] - g_mgr.listener[2]};
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}

bool IsInRange(const double* point, float range) {
    // The comparison is strict, so a point exactly at the range is outside. Before Init every
    // point counts as in range.
    return !g_mgr.started || double(range) * range > DistanceSquared(point);
}

bool IsBeyondRange(const double* point, float range) {
    // The 20 percent margin stops sounds at the edge from flickering: with a range of 100, a point
    // at 110 is neither in range nor beyond it. A range of 0 puts every point beyond.
    const double beyond = 1.2 * double(range);
    return g_mgr.started && DistanceSquared(point) >= beyond * beyond;
}

float GetFrameTime() {
    return g_mgr.frameTime;
}

int CountHandles() {
    int count = 0;
    // Counts attached but not attachedRecords, which holds the same sounds and would count them
    // twice.
    for (V3DLIST* list : {g_mgr.attached, g_mgr.positional, g_mgr.flat})
        count += list ? list->count : 0;
    return count;
}

}  // namespace SoundMgr

void Sound_ReportPlayingToTool() {
    for (V3DLISTNODE* n = g_mgr.attachedRecords ? g_mgr.attachedRecords->head : nullptr; n; n = n->next) {
        const AttachedSound* a = static_cast<AttachedSound*>(n->data);
        // The file name is kept only in the attached list, so it is found there through the
        // handle.
        const V3DLISTNODE* named = FindNode(g_mgr.attached, a->handle);
        SoundMgr::ToolSoundStarted(a->handle, named ? named->name : "", a->object, a->node);
    }
    for (V3DLIST* list : {g_mgr.positional, g_mgr.flat})
        for (V3DLISTNODE* n = list ? list->head : nullptr; n; n = n->next)
            SoundMgr::ToolSoundStarted(HandleOf(n), n->name, nullptr, nullptr);
}

namespace {
const char* const kWorldNames[] = {
    "SoundWorldTable.onListenerMoved", "SoundWorldTable.insideInterior",  "SoundWorldTable.updateGroups",
    "SoundWorldTable.updateThemes",    "SoundWorldTable.updateEmitters",  "SoundWorldTable.startsMuted",
    "SoundWorldTable.onMutedStarted",  "SoundWorldTable.stopEmitters",    "SoundWorldTable.onInstanceEnded",
    "SoundWorldTable.themePoint",      "SoundWorldTable.themeProvider",   "SoundWorldTable.emitterProvider",
    "SoundWorldTable.restartInTool",   "SoundWorldTable.toolRegion",      "SoundWorldTable.toolParameterRow",
    "SoundWorldTable.toolInterior"};
}  // namespace

int SoundWorldTableMissing(const char** names, int capacity) {
    // With no world table set, the check runs on a table whose members are all null.
    const SoundWorldTable none{};
    return linktable::Missing(g_world ? *g_world : none, kWorldNames, names, capacity, 0);
}
