// The sound definition file "sounds.kxm": clips, sound definitions with their variants, and the three name tables
// that sound programs compare against. Loaded once by the sound manager's start-up; main thread only.
#pragma once

#include <cstdint>

struct V3DKEYWORD;
struct V3DLIST;
struct VFDIR;

// A list of interchangeable sound files.
struct SoundClip {
    V3DLIST* files;  // file names in file order, no data
    float loopEnd;   // milliseconds; -1.0 when not given
};

// One choice of a definition: a clip with eight cumulative chances and eight volumes.
struct SoundVariant {
    SoundClip* clip;    // owned by the library's clip list (or null)
    uint8_t chance[8];  // chance[i]: sum of the first i + 1 percentages, kept to 8 bits
    uint8_t volume[8];  // 0..255
};

struct SoundDef {
    int32_t volume;  // 255
    int32_t priority;
    int32_t type;
    float rangeMin, rangeMax;  // 100, 10000
    float freqMin, freqMax;    // 1, 1
    SoundVariant defaultVariant;
    V3DLIST* variants;  // SoundVariant by variant path name ("a", "a/b")
};

// The five named lists of a loaded file, in this order.
struct SoundLibrary {
    V3DLIST* environments;
    V3DLIST* types;
    V3DLIST* materials;
    V3DLIST* clips;        // SoundClip by clip id
    V3DLIST* definitions;  // SoundDef by definition id
};

// Loads "sounds.kxm" from folder (the engine file layer's dir; null for the search paths). On failure the error
// buffer holds one message ("<file> (line <n>): <what>" or "Unable to open file '<name>'") and the result is null.
SoundLibrary* SoundLibrary_Load(VFDIR* folder, char* error, int errorSize);
// The file's keyword table (ended by an empty word), for tools that speak the format.
const V3DKEYWORD* SoundLibrary_Keywords();
void SoundLibrary_Destroy(SoundLibrary* library);

// The library that the application received at start-up (searched by SoundLibrary_FindSoundDef); null for none.
void SoundLibrary_SetCurrent(SoundLibrary* library);
SoundLibrary* SoundLibrary_GetCurrent();

// Lookups find the first record of an id in file order; null when absent.
SoundClip* SoundLibrary_FindClip(SoundLibrary* library, const char* id);
SoundDef* SoundLibrary_FindSoundDef(const char* id);

int SoundLibrary_GetEnvironmentCount(SoundLibrary* library);
int SoundLibrary_GetTypeCount(SoundLibrary* library);
int SoundLibrary_GetMaterialCount(SoundLibrary* library);
int SoundLibrary_GetClipCount(SoundLibrary* library);
int SoundLibrary_GetSoundDefCount(SoundLibrary* library);
// Index -> name (the list placeholder for an unnamed entry), null out of range.
const char* SoundLibrary_GetEnvironmentName(SoundLibrary* library, int index);
const char* SoundLibrary_GetTypeName(SoundLibrary* library, int index);
const char* SoundLibrary_GetMaterialName(SoundLibrary* library, int index);
// Index -> id with the record through out; null out of range.
const char* SoundLibrary_GetClipAt(SoundLibrary* library, int index, SoundClip** clip);
const char* SoundLibrary_GetSoundDefAt(SoundLibrary* library, int index, SoundDef** def);

int SoundClip_GetFileCount(SoundClip* clip);
const char* SoundClip_GetFile(SoundClip* clip, int index);
float SoundClip_GetLoopEnd(SoundClip* clip);  // -1.0 for no clip

int SoundDef_GetVolume(SoundDef* def);
int SoundDef_GetPriority(SoundDef* def);
int SoundDef_GetType(SoundDef* def);
void SoundDef_GetRange(SoundDef* def, float* minimum, float* maximum);
void SoundDef_GetFrequencyRange(SoundDef* def, float* minimum, float* maximum);
int SoundDef_GetVariantCount(SoundDef* def);
const char* SoundDef_GetVariantAt(SoundDef* def, int index, SoundVariant** variant);

// Chooses the variant of that name (else the default) and one of its eight entries by a draw 0..99 from the
// definitions' own generator. Writes the clip, and the volume (entry volume x definition volume >> 8) unless no
// chance exceeds the draw; returns the entry index (0 without a definition or name: clip null, volume 0).
int SoundDef_ChooseVariant(SoundDef* def, const char* variantName, SoundClip** clip, int* volume);
// Seeds the generator behind the variant draws (state = state x 134775813 + 1; a draw is bits 16..30 mod 100).
void SoundDef_SeedRandom(uint32_t seed);

// Fills the variant's 16 bytes: chances summed from the percentages (chance[0] 100 without them), volumes kept to
// 8 bits (volume[0] 255 without them).
void SoundVariant_Build(SoundVariant* variant, const int32_t* percentages, const int32_t* volumes);

// ---- Editing: the loader's own building steps, on the definition it began last and its token buffer ------------
SoundClip* SoundClip_Create();
void SoundClip_Destroy(SoundClip* clip);
void SoundClip_SetLoopEnd(SoundClip* clip, float milliseconds);
void SoundClip_AddFile(SoundClip* clip);  // the last word read
void SoundClip_RemoveFile(SoundClip* clip, const char* name);
void SoundLibrary_AddEnvironment(SoundLibrary* library);
void SoundLibrary_AddType(SoundLibrary* library);
void SoundLibrary_AddMaterial(SoundLibrary* library);
void SoundLibrary_RemoveEnvironment(SoundLibrary* library, const char* name);
void SoundLibrary_RemoveType(SoundLibrary* library, const char* name);
void SoundLibrary_RemoveMaterial(SoundLibrary* library, const char* name);
void SoundLibrary_AddClip(SoundLibrary* library, SoundClip* clip);        // under the current block id
void SoundLibrary_AddCurrentSoundDef(SoundLibrary* library);              // under the current block id
void SoundLibrary_RemoveClip(SoundLibrary* library, const char* id);      // not freed
void SoundLibrary_RemoveSoundDef(SoundLibrary* library, const char* id);  // not freed
SoundDef* SoundDef_Create();                                              // becomes the definition being built
void SoundDef_Destroy(SoundDef* def);
void SoundDef_SetVolume(int volume);
void SoundDef_SetPriority(int priority);
void SoundDef_SetType(int type);
void SoundDef_SetFrequencyRange(float minimum, float maximum);
void SoundDef_SetRange(float minimum, float maximum);
// Adds a variant to the definition being built under the current variant name.
void SoundDef_AddVariant(SoundClip* clip, const int32_t* percentages, const int32_t* volumes);
void SoundDef_RemoveVariant(SoundDef* def, const char* name);
