// World sound regions and emitters: "sounds\worldsounds.dat", outdoor polygon regions in a quadtree, interior
// regions (whole-interior and boxes) in a list, the current region and interior, bleed weights, and the emitters
// that run a sound program while the listener is near (fixed ones and object emitters from "sndprog" model nodes).
// Module state of the sound manager; main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "sound/sound_program.h"

struct SoundWorldTable;
struct VFDIR;

enum : int32_t {
    kRegionMusicFlag = 0x01,
    kRegionAmbienceFlag = 0x02,
    kRegionWholeInterior = 0x04,
    kRegionContainsOther = 0x08,
};
enum : int32_t { kEmitterFindRegion = 0x01 };

struct SoundRegion {
    int32_t interiorId;  // 0 outdoors
    SoundProgram* music;
    SoundProgram* ambience;
    float crossfade;  // seconds, at least 0.1
    int32_t flags;
    int32_t parameterRow;  // -1 none
    double outer[6];       // min x, y, z, max x, y, z
    double inner[6];
    float nearDist, nearSq, farDist, farSq;
    int32_t pointCount;
    std::vector<float> points;   // pointCount + 1 (x, y) pairs, the last repeating the first
    std::vector<float> normals;  // pointCount (x, y) outward unit normals
    void* interiorObject;        // a whole-interior region's object once known
    float treeMin[2], treeMax[2];
    bool inTree;
};

struct SoundEmitter {
    SoundProgram* program;
    float position[3];  // world
    SoundInstanceId instance;
    int32_t interiorId;
    SoundRegion* region;
    void* owner;     // object emitters: the scene object
    void* callback;  // object emitters: the scene's move-callback record
    int32_t countdown;
    float local[3];  // the position as given (interior frame for interior emitters)
    float treeMin[2], treeMax[2];
    bool inTree, pending, playing;
};

// What regions and emitters need of interiors and scene objects, filled by the application (null members: no
// interior is ever entered, no object emitter is made).
struct SoundWorldObjects {
    // The interior id and the placement (position, heading/pitch/bank in tenths) of an interior object.
    int32_t (*interiorId)(void* object);
    bool (*placement)(void* object, double* position, float* angles);
    // Calls fn for every node of the object's model with the property key and its value.
    void (*forEachNodeProperty)(void* object, const char* key, void (*fn)(void* node, const char* value, void* user),
                                void* user);
};

namespace SoundMgr {

void SetWorldObjects(const SoundWorldObjects* objects);
// The region and emitter entries of the world table (listener moves, interiors, emitters, tool link).
void FillWorldSoundEntries(SoundWorldTable* table);
// Frees every region and emitter (their instances stopped) and forgets the current region and interior.
void ResetWorldSounds();

// Reads "sounds\worldsounds.dat" from dir; a missing file loads nothing. 1 when the whole file was read (a
// malformed line ends the reading; what came before it stays).
int LoadWorldSounds(VFDIR* dir);
// Reads the file's text (tests, fuzzing): 1 when every line was read, 0 when a line ended the reading.
int ReadWorldSounds(const char* text, size_t size);

SoundRegion* AddPolygonRegion(const char* ambienceName, const char* musicName, float crossfade, int pointCount,
                              const double* points, float nearDist, float farDist, float bleed, int32_t flags,
                              int32_t parameterRow);
SoundRegion* AddInteriorRegion(int32_t interiorId, const char* musicName, const char* ambienceName, float crossfade,
                               int32_t parameterRow);
SoundRegion* AddBoxRegion(const char* ambienceName, const char* musicName, int32_t interiorId, float crossfade,
                          const double* minCorner, const double* maxCorner, float nearDist, float farDist,
                          int32_t flags, float bleed, int32_t parameterRow);
void OnInteriorReady(int32_t interiorId, void* interiorObject);
void SetInterior(void* interiorObject);
void UnloadInterior(int32_t interiorId);

bool IsInsideRegion(const SoundRegion* region, const double* point);
// true with the bleed weight (1 at the inner edge, 0 at the outer) when the point lies in the region's bleed zone.
bool GetRegionWeight(const SoundRegion* region, const double* point, float* weight);
// Region editing (the sound tool's region changes). corners: 2 points (x, y, z each); else pointCount (x, y) pairs.
void ChangeRegion(SoundRegion* region, float crossfade, const char* musicName, const char* ambienceName,
                  const double* corners, int pointCount, const double* points, float nearDist, float farDist,
                  int32_t flags, float bleed, int32_t parameterRow);
void ChangeInteriorRegion(int32_t interiorId, float crossfade, const char* musicName, const char* ambienceName,
                          int32_t parameterRow);
void ChangeBoxRegion(SoundRegion* region, float crossfade, const char* musicName, const char* ambienceName,
                     const double* minCorner, const double* maxCorner, float nearDist, float farDist, int32_t flags,
                     float bleed, int32_t parameterRow);
void ChangePolygonRegion(SoundRegion* region, float crossfade, const char* musicName, const char* ambienceName,
                         int pointCount, const double* points, float nearDist, float farDist, int32_t flags,
                         float bleed, int32_t parameterRow);
void SwitchRegion(SoundRegion* region, float crossfade);

SoundRegion* GetCurrentRegion();
void* GetCurrentInterior();
// The listener's point in the current interior's frame (world outdoors).
void ToInteriorFrame(const double* world, double* local);
// Calls fn for every outdoor region whose tree rectangle holds (x, y); fn returns true to stop.
void ForEachOutdoorRegionAt(double x, double y, bool (*fn)(SoundRegion* region, void* user), void* user);
// Calls fn for every region of the interior list.
void ForEachInteriorRegion(bool (*fn)(SoundRegion* region, void* user), void* user);
int CountRegions();

SoundEmitter* CreateEmitter(const char* programName, const float* position, int32_t interiorId, int32_t flags);
SoundEmitter* CreateProgramEmitter(SoundProgram* program, const float* position, int32_t interiorId, int32_t flags);
SoundEmitter* CreateEmitterAt(const char* programName, const float* position, int32_t interiorId, int32_t flags);
void MoveEmitter(SoundEmitter* emitter, const float* position, SoundProgram* program, int32_t flags);
void RemoveEmitter(SoundEmitter* emitter);
bool FindEmitter(const SoundEmitter* emitter);
void UpdateEmitters(float frameSeconds);
void StopEmitters();
void OnEmitterInstanceEnded(int provider, void* owner, uint32_t instance);
// Scene hook: event 0 an object was added (its "sndprog" nodes become emitters), 1 removed.
void OnSceneObject(void* object, int event);
int CountEmitters();
int CountPlayingEmitters();
int CountPendingEmitters();
// The tool link: playing emitters start their programs again through PlaySound (now the tool).
void RestartEmittersInTool();

}  // namespace SoundMgr
