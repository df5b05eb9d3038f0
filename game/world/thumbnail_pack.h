// The thumbnail pack "minpack.vtn": a tiny block-compressed picture of every material-pack texture, loaded into
// device textures once so that something can be drawn while the full texture streams in. Main thread only.
#pragma once

#include <cstdint>

struct V3DTEXTURE;
struct VFDIR;

// Loads the pack through the file layer (dir or null for the default search); nothing when the file is missing.
// A damaged file logs "Bad thumbnail file." and leaves the pack empty.
void Thumbnail_LoadPack(VFDIR* dir = nullptr);
// The thumbnail of a texture name hash (the first entry of an equal hash), or null ("Thumbnail_Find Failed: '%s'"
// logged when a pack is loaded).
V3DTEXTURE* Thumbnail_Find(uint32_t hash, const char* name);
void Thumbnail_FreePack();
// The name hash the pack stores for a thumbnail's path: h = 1518, then h = h x 31 + c per byte (unsigned), with
// '/' read as '\\' and A-Z folded to lower case.
uint32_t Thumbnail_NameHash(const char* path);
// The thumbnail index stored under the path's name hash (the first equal hash in its bucket), or -1 when there is
// none or no pack is loaded.
int32_t Thumbnail_FindIndex(const char* path);
// The number of thumbnails loaded.
int32_t Thumbnail_Count();
// Installs Thumbnail_Find as the material pack's thumbnail owner (null uninstalls).
void Thumbnail_InstallOwner(bool install);
