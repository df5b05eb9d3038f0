// The material pack: many material libraries precompiled into one file, each set with its variant chains, the
// texture entries it uses (descriptions without texels, loaded later in the background), tracks and animated
// materials. One pack is loaded at a time.
#pragma once

#include <cstdint>

struct V3DFORMAT;
struct V3DLIST;
struct V3DMATLIB;
struct V3DTEXLOAD;
struct V3DTEXTURE;
struct VFDIR;

struct V3DMATPACKSET {
    V3DMATLIB* library;  // its packSet points back here
    int32_t entryCount;
    int32_t* entryIndices;  // numbers in the pack's entry table
};

struct V3DMATPACK {
    V3DLIST* sets;  // name = set name, data = V3DMATPACKSET
    int32_t libTextureCount;
    int32_t stringCount;
    char* strings;
    int32_t* stringOffsets;
    int32_t packEntryCount;
    uint8_t* entryData;
    int32_t* entryOffsets;
    V3DTEXTURE** entryTextures;  // one per entry (null where the device has no format for it)
};

// Loads "matpack.vmp" through the file layer (dir or null), resolving interface texture names in interfaceLibrary
// (may be null: every such reference is then null). 1 on success. 0 leaving any loaded pack in place when the file
// is missing; 0 with no pack for a version other than 1 or a damaged file (logged).
int V3D_MatPack_Load(VFDIR* dir, V3DMATLIB* interfaceLibrary, const V3DFORMAT* rgb, const V3DFORMAT* rgba,
                     const V3DFORMAT* rgbaTest, const V3DFORMAT* alpha);
void V3D_MatPack_Free();
V3DMATPACKSET* V3D_MatPack_FindSet(const char* name);
// The file name of the set's index-th entry (null when out of range); fills record when given.
const char* V3D_MatPack_GetEntry(V3DMATPACKSET* set, int index, V3DTEXLOAD* record);
// The same by the number in the pack's entry table.
const char* V3D_MatPack_GetPackEntry(int entry, V3DTEXLOAD* record);
const char* V3D_MatPack_GetAsphaltString();
// Entry textures in use and the sum of their byte sizes.
int V3D_MatPack_GetStats(int* usedBytes);
V3DMATLIB* V3D_MatPack_GetSetLibrary(V3DMATPACKSET* set);
V3DMATPACK* V3D_MatPack_Get();
