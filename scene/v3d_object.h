// Scene objects V3DOBJECT: the record, its creators for every kind, deletion, the object event hooks and accessors;
// placement (position, angles, bounds) and the update queue that applies pending changes; object lights, ground-cover
// cut-outs, move callbacks, hook records and note-track stops; interior switching, portal objects and trigger
// volumes. Main thread only. Every operation treats a null object and V3D_NullObject alike (nothing done, 0 or the
// stated default) unless its comment says otherwise; no operation writes into V3D_NullObject.
#pragma once

#include <cstdint>

#include "math/v3d_math.h"

struct V3DANIM;
struct V3DCLOTH;
struct V3DCUTOUTGROUP;
struct V3DINSTANCE;
struct V3DLEVEL;
struct V3DLEVELINST;
struct V3DLIGHT;
struct V3DLIST;
struct V3DMATERIAL;
struct V3DMATLIB;
struct V3DMODEL;
struct V3DNODE;
struct V3DPARTSYS;
struct V3DSCENE;
struct V3DTERRAIN;
struct V3DTREEINSTANCE;
struct V3DHASHITEM;
struct V3DCAMERA;
struct V3DOBJECT;

// Kinds.
enum : int32_t {
    V3D_OBJ_TERRAIN = 0,
    V3D_OBJ_MODEL = 1,
    V3D_OBJ_INTERIOR = 2,
    V3D_OBJ_TREE = 3,
    V3D_OBJ_PORTAL = 6,       // a portal of an interior, found by node name
    V3D_OBJ_PORTAL_NODE = 7,  // a portal following a given node
    V3D_OBJ_BOX = 8,
};

// Physics kinds (the physics layer's scene-object hook builds by them).
enum : int32_t {
    V3D_PHYSICS_INSTANCE = 1,
    V3D_PHYSICS_LEVEL = 2,
    V3D_PHYSICS_TREE = 3,
};

// Flag bits.
enum : uint32_t {
    V3D_OBJF_ADDCOLOUR_MASK = 0x7,  // additive-colour palette index 0..7
    V3D_OBJF_POSED = 0x8,
    V3D_OBJF_VISIBLE = 0x10,
    V3D_OBJF_OCCLUDER = 0x20,
    V3D_OBJF_TRIGGER = 0x40,
    V3D_OBJF_AUDIO_EMITTER = 0x80,
    V3D_OBJF_VIDEO = 0x100,
    V3D_OBJF_FLASH = 0x200,
    V3D_OBJF_OWN_ANIMDIST = 0x400,
    V3D_OBJF_LOOP = 0x800,
    V3D_OBJF_PLAY_TO_STOP = 0x1000,
    V3D_OBJF_NO_COLLIDE = 0x2000,
    V3D_OBJF_NO_SCREEN_PICK = 0x4000,
    V3D_OBJF_CUTOUTS = 0x8000,
    V3D_OBJF_CASTS_SHADOW = 0x10000,
    V3D_OBJF_HIDDEN = 0x20000,
    V3D_OBJF_NO_CELL = 0x40000,
    V3D_OBJF_INTERIOR_OPTION = 0x80000,
    V3D_OBJF_CLIP_PASS = 0x100000,
    V3D_OBJF_NO_SHADOW_PASS = 0x200000,
    V3D_OBJF_TINT_SHIFT = 22,
    V3D_OBJF_TINT_MASK = 0x1c00000,  // tint palette index 0..7
    V3D_OBJF_QUERY_PENDING = 0x10000000,
    V3D_OBJF_OCCLUDED = 0x20000000,
    V3D_OBJF_FORCE_EFFECTS = 0x40000000,
};

// Called as callback(camera, object, stage) in place of the engine's drawing of the instance: stage -1 from the
// scene update, 0 shadow, 1 main (non-zero when it drew), 2 depth, 3 reflection.
using V3DObjectDrawCallback = int (*)(V3DCAMERA* camera, V3DOBJECT* object, int stage);
// Object event hook: event 0 created, 1 about to be deleted, 2 switched between model and interior.
using V3DObjectEventHook = void (*)(V3DOBJECT* object, int event, int32_t word);

struct V3DOBJECT {
    // The fields are grouped by who reads them, in 64-byte lines from the start of the record (the object pool hands
    // out blocks that start on a line): every object loop of a frame (the visibility, the shadow cascades, the main
    // pass) reads lines 0 to 2 of each object it walks, plus the two matrix lines; moving and turning an object
    // touches lines 0 and 1; the update of a moved object reads lines 0 to 8. A field that a loop reads per object
    // belongs in those lines, one that nothing reads per frame after them.
    // Line 0: whether and how the object draws (and, for the update queue, what it draws with and where), and its
    // bounding sphere's centre.
    uint32_t flags;
    float cameraDistance2;
    float visibleDistance2;
    float shellDistance2;
    V3DObjectDrawCallback drawCallback;
    V3DINSTANCE* instance;
    V3DSCENE* scene;
    double centre[3];
    // Line 1: what the setters write (the loops measure distances from the position), with the update-queue links.
    double position[3];  // world, z up
    float angles[3];     // tenths of a degree about z, y and x
    int32_t transformDirty, cellDirty, rotationDirty;
    V3DOBJECT** queueBack;  // update queue: the pointer that points at this object; null when not queued
    V3DOBJECT* queueNext;
    // Line 2: the interior cell, the detail switches and the rest of what every loop reads.
    double radius;
    V3DMATLIB* matLib;
    V3DOBJECT* cellInterior;  // the interior holding the object, null outdoors
    int32_t cellLeaf;
    int32_t lightVolume;
    V3DLIST* detailList;   // value: squared switch distance; data: the node's instance state
    void* shellNodeState;  // V3DINSTANCENODE of the "shellobj" node
    void* baseNodeState;   // V3DINSTANCENODE of the base node; only with a shell node
    V3DLIST* effects;
    // Line 3: the world box (the main pass's light query) and what the main pass and the cloth switch add.
    double bounds[6];
    V3DLIST* cloth;  // data: V3DOBJCLOTH
    int32_t shadowStamp;
    float factor;
    // Line 4: what the update of a moved object reads besides (transform, pose, hash entry, callbacks).
    int32_t kind;
    int32_t scaledPicking;
    V3DMODEL* model;
    V3DHASHITEM* hashEntry;
    V3DNODE* baseNode;
    V3DANIM* noteTrack;
    V3DLIST* lights;  // value 1 for "lightmap" lights
    V3DLIST* callbacks;
    V3DLEVELINST* placement;
    // Lines 5 to 7: the matrices, a line each. The loops put the base translation back into the rotation.
    V3DMATRIX rotation;
    V3DMATRIX baseMatrix;
    V3DMATRIX inverseBaseMatrix;
    // Line 8 on: the rest, beginning with what the update reads.
    double animDistance2;
    V3DCUTOUTGROUP* clipper;
    V3DOBJECT* parent;  // portals: the interior or portal they belong to
    intptr_t userData;
    V3DLIST* childPortals;  // value: the portal number (kind 6); data: the portal object
    // The physics this object carries: kind 1 an object instance, 2 a level, 3 a tree (set by the creators; other
    // values carry none), and the physics layer's instance handle (0 none; the cloth builder is handed it).
    int32_t physicsKind;
    uint32_t physicsWord;
    int32_t words[3];     // stored as passed by model-object creation
    V3DNODE* portalNode;  // interiors: the "portal" node; portals: the node followed
    V3DNODE* occludeeNode;
    V3DLIST* cutouts;  // ground-cover exclusion polygons, in outline order
    float cutoutRadius;
    V3DTERRAIN* terrain;
    V3DTREEINSTANCE* treeInstance;
    V3DLEVEL* level;
    float frame, previousFrame, stopFrame, restFrame;
    V3DLIST* hooks;
    float floatPair[2];
    V3DMODEL* ownModel;         // kind 8: the generated box model
    V3DNODE* portalFollowNode;  // kind 7 portals: the node given at creation (kept beside its list entry)
    struct V3DTRIGGER* trigger;
    // The scene's count of list entries when the object last joined its kind's list: box queries over the object
    // hash put their answers back into list order with it.
    uint64_t listOrder;
};

// A cloth piece and the node it belongs to.
struct V3DOBJCLOTH {
    V3DCLOTH* cloth;
    V3DNODE* node;
};

// The effect record's common part and the particle-system fields that node properties set. Other kinds' fields
// follow in the effect code's own record.
struct V3DEFFECT {
    V3DEFFECT* drawNext;
    float distance2;
    int32_t frameStamp;
    int32_t kind;   // 1 particle system, 2 beam, 4 trail, 8 shockwave, 16 muzzle flash, 32 swarm
    int32_t state;  // the creator's key; -99 for node-property effects; -1 stopping, -2 ending
    V3DOBJECT* owner;
    V3DINSTANCE* instance;
    V3DNODE* node;
    V3DPARTSYS* system;
    float graceTime;
    int32_t oriented;
};
constexpr int32_t V3D_EFFECT_NODE_KEY = -99;
// Takes the effect out of the scene's effect draw list (nothing when it is not in it), before it is freed.
void V3D_UnqueueEffect(V3DSCENE* scene, V3DEFFECT* effect);

// Move callback: called as function(record, user word) after its object moved, and once when the object is deleted.
struct V3DMOVECALLBACK;
using V3DMoveCallbackFn = void (*)(V3DMOVECALLBACK* record, intptr_t userWord);
struct V3DMOVECALLBACK {
    int32_t attached;
    void* object;  // the V3DOBJECT; after its deletion, the scene
    V3DNODE* node;
    V3DMoveCallbackFn function;
    intptr_t userWord;
};

// Hook record: two words of the game tied to an object (read as a model instance and a material library).
struct V3DHOOKRECORD {
    V3DOBJECT* object;
    intptr_t first;
    intptr_t second;
};

// Trigger volume, zeroed at creation.
struct V3DTRIGGER {
    int32_t state;  // 0 idle, 1..4
    V3DOBJECT* object;
    double box[6];
    float normal[3];
    float threshold;  // at most 0.01: the view direction is not tested
    float upperOffset;
    float lowerOffset;
    float value;
    float resetValue;
    float timer;
    float delay;
};

// The one object that stands for "no object" where a handle must not be null.
extern V3DOBJECT V3D_NullObject;

// ---- Creation and deletion ------------------------------------------------------------------------------------------
// Each returns the new object, or null for a null scene or required argument, an exhausted pool, or as stated.
// Refused also when the library plays Flash movies and another object of the scene's Flash list uses it.
V3DOBJECT* V3D_AddModelObject(const double* position, V3DSCENE* scene, V3DMODEL* model, V3DMATLIB* library, float a,
                              float b, float c, int word1, int word2, int word3);
V3DOBJECT* V3D_AddInteriorObject(V3DSCENE* scene, V3DMODEL* model, V3DMATLIB* library, V3DLEVEL* level,
                                 const double* position, float a, float b, float c);
V3DOBJECT* V3D_AddTreeObject(V3DSCENE* scene, void* treeType, const double* position);
V3DOBJECT* V3D_AddTerrainObject(V3DSCENE* scene, V3DTERRAIN* terrain);
// box: minimum x, y, z, maximum x, y, z.
V3DOBJECT* V3D_AddBoxObject(const double* position, V3DSCENE* scene, const float* box, V3DMATERIAL* material, float a,
                            float b, float c);
V3DOBJECT* V3D_CreateBlankObject(V3DSCENE* scene);
// Kinds 1 to 3 only.
V3DOBJECT* V3D_CloneSceneObject(V3DOBJECT* object);
void V3D_DeleteSceneObject(V3DOBJECT* object);
// Deletes every object of the scene (the scene's destruction calls it).
void V3D_DeleteSceneObjects(V3DSCENE* scene);

void V3D_AddObjectEventHook(V3DObjectEventHook hook, int32_t word);
// Removes every entry whose function is the physics layer's hook (V3D_PhysicsEventHook when it is set).
void V3D_RemovePhysicsEventHook();
extern V3DObjectEventHook V3D_PhysicsEventHook;

// ---- Accessors ------------------------------------------------------------------------------------------------------
void V3D_SetObjectUserData(V3DOBJECT* object, intptr_t word);
intptr_t V3D_GetObjectUserData(V3DOBJECT* object);
V3DSCENE* V3D_GetObjectScene(V3DOBJECT* object);  // the current scene for the null object
V3DINSTANCE* V3D_GetObjectInstance(V3DOBJECT* object);
V3DMODEL* V3D_GetObjectModel(V3DOBJECT* object);
V3DTERRAIN* V3D_GetObjectTerrain(V3DOBJECT* object);
V3DMATLIB* V3D_GetObjectMatLib(V3DOBJECT* object);
V3DLEVEL* V3D_GetObjectLevel(V3DOBJECT* object);
V3DLEVELINST* V3D_GetObjectLevelPlacement(V3DOBJECT* object);
void* V3D_GetObjectTreeType(V3DOBJECT* object);
int V3D_GetObjectKind(V3DOBJECT* object);  // -1 for null, 1 for the null object
void V3D_SetObjectVisibleDistance(V3DOBJECT* object, float distance2);
float V3D_GetObjectVisibleDistance(V3DOBJECT* object);  // 1e38 by default
float V3D_GetObjectCameraDistance(V3DOBJECT* object);
void V3D_SetObjectShellDistance(V3DOBJECT* object, float distance, int addRadius);
void V3D_SetObjectScaledPicking(V3DOBJECT* object);
int V3D_GetObjectScaledPicking(V3DOBJECT* object);
void V3D_SetObjectAddColor(V3DOBJECT* object, int on);
void V3D_SetObjectAddColor2(V3DOBJECT* object);
int V3D_GetObjectAddColor(V3DOBJECT* object);
void V3D_SetObjectTintFlag(int on, V3DOBJECT* object);
void V3D_SetObjectTint(int index, V3DOBJECT* object);  // below 0: 0; above 7: 1
int V3D_GetObjectTint(V3DOBJECT* object);
void V3D_SetObjectNoCollide(V3DOBJECT* object, int on);
void V3D_SetObjectNoScreenPick(V3DOBJECT* object, int on);
void V3D_SetObjectHidden(V3DOBJECT* object, int on);
void V3D_SetObjectInteriorOption(V3DOBJECT* object, int on);
void V3D_SetObjectClipPass(V3DOBJECT* object, int on);
void V3D_SetObjectLoop(V3DOBJECT* object, int on);
int V3D_GetObjectNoCollide(V3DOBJECT* object);
int V3D_GetObjectNoScreenPick(V3DOBJECT* object);
int V3D_GetObjectHidden(V3DOBJECT* object);
int V3D_GetObjectInteriorOption(V3DOBJECT* object);
int V3D_GetObjectClipPass(V3DOBJECT* object);
int V3D_GetObjectLoop(V3DOBJECT* object);
void V3D_SetObjectNoCell(V3DOBJECT* object);
int V3D_GetObjectNoCell(V3DOBJECT* object);
void V3D_SetObjectCastsShadow(V3DOBJECT* object, int on);  // never clears
int V3D_GetObjectCastsShadow(V3DOBJECT* object);
void V3D_SetObjectNoShadowPass(V3DOBJECT* object);
int V3D_GetObjectInShadowPass(V3DOBJECT* object);
void V3D_SetObjectForceEffects(V3DOBJECT* object);
int V3D_GetObjectEffectsOptional(V3DOBJECT* object);
void V3D_SetObjectFloatPair(V3DOBJECT* object, float first, float second);
int V3D_GetObjectFloatPair(float* first, float* second, V3DOBJECT* object);  // 1 when the first is not 0
// A callback entered where none was adds the object to the scene's draw-callback list; clearing removes it.
void V3D_SetObjectDrawCallback(V3DOBJECT* object, V3DObjectDrawCallback callback);
// Kinds 2 and 6: updates the object, writes its instance into the model relative to the reference point, re-places
// the level and writes the placement's translation (3 floats) to out.
void V3D_GetInteriorOrigin(V3DOBJECT* object, const double* reference, float* out);
void V3D_SetInstanceFlagBit(V3DINSTANCE* instance, int bit, int on);
int V3D_GetInstanceFlagBit(V3DINSTANCE* instance, int bit);

// ---- Placement ------------------------------------------------------------------------------------------------------
// Setters only store, mark and queue; the matrices and bounds follow when the queue is drained.
void V3D_SetObjectPosition(V3DOBJECT* object, const double* position);
void V3D_GetObjectPosition(double* out, V3DOBJECT* object);
void V3D_SetObjectRotation(V3DOBJECT* object, float a, float b, float c);
void V3D_GetObjectRotation(float* a, float* b, float* c, V3DOBJECT* object);
void V3D_ComputeObjectTransform(V3DOBJECT* object);
// Zeros for null; -1e38..1e38 for the null object.
void V3D_GetObjectBounds(double* out, V3DOBJECT* object);
// out (6 doubles) starts empty (1e38 / -1e38); corners (8 x 3 doubles) optional.
void V3D_GetObjectBoundsAbove(double* corners, V3DOBJECT* object, double* out, double height);
void V3D_GetInteriorWorldBounds(V3DOBJECT* object, double* out);
void V3D_ResetObjectFactor(V3DOBJECT* object);
int V3D_CountObjectParticleEffects(V3DOBJECT* object);
void V3D_SetObjectParticleEffectsActive(V3DOBJECT* object, int on);
int V3D_GetObjectParticleEffectsActive(V3DOBJECT* object);
int V3D_GetObjectLightCount(V3DOBJECT* object);
V3DLIGHT* V3D_GetObjectLight(V3DOBJECT* object, int index);
void V3D_SetObjectLightMask(uint32_t mask, V3DOBJECT* object);
uint32_t V3D_GetObjectLightMask(V3DOBJECT* object);
// Angle utilities: radians; tenths of a degree; the length of a 2-float vector.
void V3D_SinCos(float angle, float* sine, float* cosine);
void V3D_SinCosTenths(float angle, float* sine, float* cosine);
float V3D_Vec2Length(const float* v);

// ---- Update queue ---------------------------------------------------------------------------------------------------
// Queues an object with a model instance, or a tree, that is not queued yet. Returns the object.
V3DOBJECT* V3D_QueueObjectUpdate(V3DOBJECT* object);
// Applies a queued object's pending changes; nothing when it is not queued.
void V3D_UpdateSceneObject(V3DOBJECT* object);
// Poses an object where it stands, as the update poses one without a draw callback: pending changes applied, the
// base node from the object's own transform, the model's nodes (at its note track's frame) and the instance's stored
// transforms that drawing and the screen pick read. The owner of a self-drawing object calls it from its update.
void V3D_PoseSceneObject(V3DOBJECT* object);
// Applies every queued object, newest first.
void V3D_FlushObjectUpdates(V3DSCENE* scene);
void V3D_UpdateObjectLights(V3DOBJECT* object);
void V3D_SettleTreesOnTerrain(V3DSCENE* scene, double x, double y, double radius);
void V3D_SetObjectMaterialSet(V3DOBJECT* object, const char* name);

// ---- Lights ---------------------------------------------------------------------------------------------------------
void V3D_CreateObjectLights(V3DOBJECT* object);
// Minutes after midnight of "hh:mm" or "hh"; saturates instead of overflowing.
int V3D_ParseClockTime(const char* text);

// ---- Ground-cover cut-outs ------------------------------------------------------------------------------------------
void V3D_UpdateObjectScrubShape(V3DOBJECT* object);

// ---- Move callbacks, hook records, note tracks ----------------------------------------------------------------------
V3DMOVECALLBACK* V3D_AddObjectCallback(V3DOBJECT* object, V3DNODE* node, intptr_t userWord, V3DMoveCallbackFn function);
void V3D_RemoveObjectCallback(V3DMOVECALLBACK* record);
int V3D_IsCallbackAttached(V3DMOVECALLBACK* record);
void V3D_SetCallbackFunction(V3DMOVECALLBACK* record, V3DMoveCallbackFn function);
V3DMoveCallbackFn V3D_GetCallbackFunction(V3DMOVECALLBACK* record);
void V3D_SetCallbackUserWord(V3DMOVECALLBACK* record, intptr_t word);
intptr_t V3D_GetCallbackUserWord(V3DMOVECALLBACK* record);
int V3D_GetCallbackNodePosition(V3DMOVECALLBACK* record, double* out);
// The move callback the sound system is servicing and the frame position V3D_GetCurrentCallbackFrame writes.
extern V3DMOVECALLBACK* V3D_CurrentCallback;
extern double V3D_CallbackFramePosition[3];
int V3D_GetCurrentCallbackFrame(float* axis1, float* axis2, float* axis3);
V3DHOOKRECORD* V3D_AddObjectHookRecord(V3DOBJECT* object, intptr_t first, intptr_t second);
void V3D_RemoveObjectHookRecord(V3DHOOKRECORD* record);
void V3D_SetObjectNoteTrack(V3DOBJECT* object, V3DANIM* clip);
V3DANIM* V3D_GetObjectNoteTrack(V3DOBJECT* object);
void V3D_PlayToNextStop(V3DOBJECT* object);
void V3D_PlayFromStop(V3DOBJECT* object, int n);
int V3D_CountStops(V3DOBJECT* object, int* segments);
int V3D_IsPlayingToStop(V3DOBJECT* object);
float V3D_GetObjectFrame(V3DOBJECT* object);
void V3D_SetObjectFrame(V3DOBJECT* object, float frame);

// ---- Interiors, portals, trigger volumes ----------------------------------------------------------------------------
int V3D_SetObjectInterior(V3DOBJECT* object, int on, V3DLEVEL* level);
V3DOBJECT* V3D_AddPortalObject(V3DSCENE* scene, V3DOBJECT* parent, int number, V3DLEVEL* level, int zoneKey);
V3DOBJECT* V3D_AddPortalNodeObject(V3DSCENE* scene, V3DOBJECT* parent, V3DNODE* node, V3DLEVEL* level, int zoneKey);
V3DTRIGGER* V3D_AddTriggerVolume(V3DOBJECT* object, V3DSCENE* scene);
void V3D_RemoveTriggerVolume(V3DTRIGGER* trigger);
void V3D_UpdateTriggerVolumes(V3DSCENE* scene);
// The game's setters of a trigger's box (6 doubles), plane, offsets, values and delay; state back to 0 with
// V3D_SetTriggerState.
void V3D_SetTriggerBox(V3DTRIGGER* trigger, const double* box);
void V3D_SetTriggerPlane(V3DTRIGGER* trigger, const float* normal, float threshold);
void V3D_SetTriggerOffsets(V3DTRIGGER* trigger, float lower, float upper);
void V3D_SetTriggerValues(V3DTRIGGER* trigger, float value, float resetValue);
void V3D_SetTriggerDelay(V3DTRIGGER* trigger, float delay);
void V3D_SetTriggerState(V3DTRIGGER* trigger, int state);
int V3D_GetTriggerState(V3DTRIGGER* trigger);
