// The game-side sound manager: start-up and shutdown of the sound system with the definition file, sound files
// played in 2D, at a position or on a scene object's node, the four handle lists, per-name limits with
// displacement, occlusion modes, the listener and the per-frame update. Module state; main thread only; every
// call is harmless before Init (file plays then go straight to the output layer).
#pragma once

#include <cstdint>

#include "sound/sound_handle.h"

struct SoundLibrary;
struct VFDIR;

// What the manager needs of the scene: move-callback records on an object's node and their world positions. The
// scene fills it at start-up; without it nothing can be attached and no listener node is tracked.
struct SoundSceneTable {
    // A record that calls fn (record) whenever the object is updated; null on failure. node null: the base node.
    void* (*addObjectCallback)(void* object, void* node, void (*fn)(void* record));
    void (*removeObjectCallback)(void* record);
    // 0 when the record or its object is gone; else 1 with the node's world position (cm).
    int (*getCallbackNodePosition)(void* record, double* position);
    // 0 when the record or its object is gone; else 1 with the node's world position and unit axes.
    int (*getNodeAxes)(void* record, double* position, float* xAxis, float* yAxis, float* zAxis);
    // 0 when the object is gone; else 1 with the world position of the object's node (null: the object's own).
    int (*getNodePosition)(void* object, void* node, double* position);
    // Calls fn for every note of an animation with its command and first argument (null when it has none).
    void (*forEachAnimationNote)(void* animation, void (*fn)(const char* command, const char* argument, void* user),
                                 void* user);
};

// What the manager needs of the world-sound systems (regions and interiors, emitters, the music and ambience theme
// players, directional groups). Their owner fills it at start-up; a null member (or no table) means no interior, no
// group and no theme player.
struct SoundWorldTable {
    // The listener moved: it is expressed in the current interior, the region re-found and the bleed updated.
    void (*onListenerMoved)(const double* position);
    int (*insideInterior)();  // 1 while the listener is inside an interior
    // The per-frame steps, in this order before the program instances: directional groups, the music and
    // ambience theme players, the emitters.
    void (*updateGroups)(float frameSeconds);
    void (*updateThemes)(float frameSeconds);
    void (*updateEmitters)(float frameSeconds);
    // A positional play of a file (with its minimum distance): 1 when it must start muted as a directional-group
    // member; then, once it plays, onMutedStarted takes it into the group (fade at factor 0, nominal volume, member
    // slot).
    int (*startsMuted)(const char* fileName, const float* position, float minDistance);
    void (*onMutedStarted)(const char* fileName, SoundHandle sound, int volume);
    void (*stopEmitters)();  // every emitter's instance (StopAll)
    // A program instance owned by a theme player (provider = theme id) or an emitter ended.
    void (*onInstanceEnded)(int provider, void* owner, uint32_t instance);
    // The point around the listener where a non-positional instance plays a 3D sound: 1 when the instance or its
    // parent is a theme player's main instance, else 0 (nothing plays).
    int (*themePoint)(uint32_t instance, uint32_t parent, float* point);
    // The variable providers of the theme players and the emitters (provider slots 0 and 1; null answers 0).
    int (*themeProvider)(void* instance, void* owner, const char* name, intptr_t* value);
    int (*emitterProvider)(void* instance, void* owner, const char* name, intptr_t* value);
    // ---- The sound tool link (null: nothing restarted, no region, no interior) ----
    // Every playing emitter and the music and ambience players start their instances again through PlaySound,
    // which now goes to the tool.
    void (*restartInTool)();
    // 1 with the current region's outer and inner boxes (minimum, maximum; 3 floats each) and near and far; 0 when
    // there is none or the region is a whole interior.
    int (*toolRegion)(float* outerMin, float* outerMax, float* innerMin, float* innerMax, float* nearFar);
    int (*toolParameterRow)();  // the current parameter-set row, -1 for none
    // 1 with the current interior object's position and its three angles; 0 outside.
    int (*toolInterior)(float* position, float* angles);
};

// The names of the world table's entries still null (all of them while no table is set), for the census of link
// tables: appends up to capacity names and returns their number.
int SoundWorldTableMissing(const char** names, int capacity);

// (listener position, point, listener inside an interior) -> 0 clear, else occluded; bit 0: fully blocked.
using SoundOcclusionProvider = int (*)(const float* listener, const float* point, int insideInterior);

namespace SoundMgr {

// Starts the output layer and loads "sounds.kxm" from the archive dir. The definition table (also installed as the
// current library), or null with the message in error: "FMOD initialization failed" or the definition file's own.
SoundLibrary* Init(char* error, int errorSize, VFDIR* archiveDir);
void Shutdown();  // stops and frees everything; safe when not started
bool IsStarted();
void Update(float frameSeconds);

void SetSceneTable(const SoundSceneTable* table);  // null removes it
const SoundSceneTable* GetSceneTable();
// The world-sound table; set it before Init so that the provider slots get its providers. Null removes it.
void SetWorldTable(const SoundWorldTable* table);
const SoundWorldTable* GetWorldTable();
int GetThemeProviderId();  // the ids of provider slots 0 and 1 (0 before Init)
int GetEmitterProviderId();
// The world position of an object's node (the object's position plus the node offset turned by its matrix); false
// without a scene or when the object is gone.
bool GetNodeSoundPosition(void* object, void* node, float* position);

// ---- Sound files ----------------------------------------------------------------------------------------------------
SoundHandle PlaySoundFile(const char* fileName, int group, int loop, int volume, int startOffset);
SoundHandle PlayFile3D(const float* position, const char* fileName, int group, int loop, int volume, float minDistance,
                       float maxDistance, int startOffset, int checkOcclusion);
// Follows the object's node; position (optional) is where it starts, else the node's position.
SoundHandle PlayFileAttached(const float* position, const char* fileName, int group, int loop, void* object, void* node,
                             int volume, float minDistance, float maxDistance, int startOffset, int checkOcclusion);
int StopSound(SoundHandle sound);  // 0 when stopped, 1 when null or unknown
bool IsSoundPlaying(SoundHandle sound);
bool IsValidSound(SoundHandle sound);
void StopAll();

// ---- Limits -------------------------------------------------------------------------------------------------------
// Appends a limit for a file name (its extension is not part of the key); count: plays allowed at once.
void SetNameLimit(const char* name, int count);
int GetNameLimitRemaining(const char* name);  // -1 when the name has no limit

// ---- Listener and occlusion -----------------------------------------------------------------------------------------
void SetListener(const double* position, const float* velocity, const float* forward, const float* up);
void GetListener(double* position, float* velocity, float* forward, float* up, float* right);
// Follows the node of a scene object, facing along its x axis (reversed: against its y axis).
void SetListenerNode(void* node, void* object);
void SetListenerNodeReversed(void* node, void* object);
void OnListenerMoved(void* record);  // the listener's move callback
int GetOcclusionMode();
void SetOcclusionMode(int mode);  // values outside 0..3 are ignored
void SetOcclusionProvider(SoundOcclusionProvider provider);
SoundOcclusionProvider GetOcclusionProvider();
// The gear-pitch effect switch that the sound tuning command toggles (off at start); no sound reads it yet.
void SetGearPitch(bool on);
bool GetGearPitch();
int TestOcclusion(const float* point);
double DistanceSquared(const double* point);
// range^2 exceeds the point's squared distance to the listener; true before Init.
bool IsInRange(const double* point, float range);
// The point is at least 1.2 x range from the listener; false before Init.
bool IsBeyondRange(const double* point, float range);
float GetFrameTime();

// Handles in the attached, positional and 2D lists (tests and diagnostics).
int CountHandles();
// Calls fn with the file name and handle of every sound of the attached list and then of the positional list.
void ForEachPlacedSound(void (*fn)(const char* fileName, SoundHandle sound, void* user), void* user);

}  // namespace SoundMgr
