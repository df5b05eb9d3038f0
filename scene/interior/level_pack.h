// The level shader pack "ilvpack.vmp": precompiled shader records of every interior level and their texture rows.
// At most one pack is loaded. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scene/interior/v3d_level.h"

struct V3DFORMAT;
struct V3DLIST;
struct V3DTEXLOAD;
struct V3DTEXTURE;
struct VFDIR;
struct V3DLEVELPACK;

constexpr int V3D_PACK_NAME_MAX = 512;  // bytes read for a zero-terminated name

// Loads "ilvpack.vmp" from dir (null: the default search) with the two formats of uncompressed rows, freeing a
// pack already loaded. 0 when the file does not open (a loaded pack stays) or is malformed (logged; no pack).
int V3D_LoadLevelPack(VFDIR* dir, const V3DFORMAT* format0, const V3DFORMAT* format1);
void V3D_FreeLevelPack();
V3DLEVELPACK* V3D_GetLevelPack();
bool V3D_LevelPackLoaded();
// The row's name (and, when info is given, its description) for 0 <= row < the row count; else null.
const char* V3D_GetLevelPackTexture(V3DTEXLOAD* info, int row);
// The pack rows a level uses that were not loaded when it was bound.
int V3D_GetLevelPackTextureCount(const V3DLEVEL* level);
const char* V3D_GetLevelPackTextureInfo(const V3DLEVEL* level, int i, V3DTEXLOAD* info);
// Reads a zero-terminated name of at most 512 bytes from data (size bytes); the bytes consumed, or -1 when the data
// ends first. A name without its terminator within 512 bytes is cut there.
int V3D_LevelPackReadName(const uint8_t* data, size_t size, std::string* name);

// Shader records of the pack's file form (892 bytes) and its tcmods (32 bytes): the shared reader and writer. The
// texture slots are row indices (-1 empty) in rows, material a name index (-1 none).
constexpr size_t V3D_SHADER_RECORD_BYTES = 892;
constexpr size_t V3D_TCMOD_RECORD_BYTES = 32;
void V3D_ReadShaderRecord(const uint8_t* bytes, V3DLEVELSHADER* shader, int32_t rows[8][8], int32_t* material);
void V3D_WriteShaderRecord(const V3DLEVELSHADER& shader, const int32_t rows[8][8], int32_t material, uint8_t* bytes);

// For the level loader: binds every shader reference from the pack (names missing there to missingNames, else the
// log and a "Bad Shader" box), adds the light stages and builds the batches; and the release of the pending rows.
void LevelBindFromPack(V3DLEVEL* level, V3DLIST* missingNames);
void LevelReleasePending(V3DLEVEL* level);
