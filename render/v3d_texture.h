// The device texture record: reference counts, device data, the texture lists and the reuse pool.
#pragma once

#include <cstdint>

#include "render/v3d_format.h"

namespace gfx {
class Texture;
class Surface;
}  // namespace gfx

constexpr uint32_t V3D_TEX_WHITETEXEL = 0x1;
constexpr uint32_t V3D_TEX_RENDERTARGET = 0x2;
constexpr uint32_t V3D_TEX_COLORKEY = 0x4;
constexpr uint32_t V3D_TEX_LOADING = 0x8;
constexpr uint32_t V3D_TEX_AUTOMIPMAP = 0x10;
// Asked for while a staged load wrote into the texture's locked levels; carried out when the load finishes.
constexpr uint32_t V3D_TEX_RELEASEPENDING = 0x20;
constexpr uint32_t V3D_TEX_FREEPENDING = 0x40;
// The scene's texture streaming asked for a load; cleared when the loader prepares one, or by the stream's reset.
constexpr uint32_t V3D_TEX_STREAMPENDING = 0x80;

// The engine's texture object. Records come from the context's texture pool and live in its texture list.
struct V3DTEXTURE {
    int32_t width;  // 0 while the record has no device data
    int32_t height;
    int32_t depth;   // 1, or the slice count of a volume texture
    int32_t levels;  // 0 asks the device for a full chain
    int32_t faces;   // 1 or 6; render targets: the level count handed to the device
    int32_t byteSize;
    float invWidth;
    float invHeight;
    int32_t lastUsedFrame;
    uint32_t flags;  // V3D_TEX_*
    const V3DFORMAT* format;
    gfx::Texture* deviceTexture;
    gfx::Surface* surface;  // level-0 surface of a render target
    V3DTEXTURE* substitute;
    int32_t refCount;
    int32_t useCount;
    int32_t modified;
    int32_t lockCount;
    const char* owner;
    uint8_t keyRed, keyGreen, keyBlue;
};

// New record (refCount 1, modified 1, lastUsedFrame = frame - 2) in the texture list; null without context/format.
V3DTEXTURE* V3D_NewTexture(const V3DFORMAT* format);
// Drops a reference; at zero the record is released and freed and null returned; otherwise the texture.
// A texture whose own levels a staged load holds locked (V3D_TEX_LOADING) is freed when the load finishes.
V3DTEXTURE* V3D_ReleaseTexture(V3DTEXTURE* texture);
// Gives the record a 2D (faces 0 or 1) or cube (faces above 1) device texture, reusing a pooled one of the same size
// key and the same level-0 size; 1 on success.
int V3D_CreateTextureData(V3DTEXTURE* texture, int width, int height, int faces, int levels);
// Releases the device data into the reuse pool (or at once for render targets, volumes or with pooling off).
// While a staged load writes into the texture's locked levels, the data is released when the load finishes.
void V3D_UnloadTexture(V3DTEXTURE* texture);
// Releases surface and device texture at once (unlocking and unbinding first); modified 1, byteSize 0.
// Deferred like V3D_UnloadTexture during a staged load.
void V3D_ReleaseTextureObjects(V3DTEXTURE* texture);
// The staged load of the texture is over (its levels unlocked): carries out a release or free asked for meanwhile.
// Returns the texture, or null when it was freed.
V3DTEXTURE* V3D_TextureLoadEnded(V3DTEXTURE* texture);
// Locks a level for writing (unbinds, sets modified); 1 on success, outputs zeroed on failure.
int V3D_LockTexture(V3DTEXTURE* texture, int level, int face, void** bits, int* pitch, int* slicePitch);
void V3D_UnlockTexture(V3DTEXTURE* texture, int level, int face);
void V3D_SetTextureSubstitute(V3DTEXTURE* texture, V3DTEXTURE* substitute);
// Clears every stage whose cached binding is this texture (cache and device).
void V3D_UnbindTexture(V3DTEXTURE* texture);
uint32_t V3D_TextureSizeKey(int width, int height, int levels, int faces, int32_t formatCode);
// Switches the reuse pool on or off (on by default).
void V3D_SetTexturePooling(int on);
int V3D_GetTexturePooling();

// Texture lists of the context.
void V3D_InitTextures();
void V3D_ShutdownTextures();
int V3D_ExpireTexturePool();
void V3D_FlushTexturePool();
void V3D_EvictTextures();
void V3D_PreloadTextures();
void V3D_ReleaseRenderTargets();
void V3D_RestoreRenderTargets();
int V3D_GetTextureMemory();
int V3D_GetTextureCount();
// The OWNER name in force while a material library text is parsed (set by that parser; null outside one).
extern const char* V3D_TextureOwnerInForce;
// Stamps V3D_TextureOwnerInForce into the texture (the pointer, not a copy) / reads it.
void V3D_SetTextureOwner(V3DTEXTURE* texture);
const char* V3D_GetTextureOwner(V3DTEXTURE* texture);

// ---- Names, use counts, device data moves, clearing, mip-maps and colour keys

// As V3D_NewTexture, entered in the texture list under the name and value.
V3DTEXTURE* V3D_NewTextureNamed(const V3DFORMAT* format, const char* name, int32_t value);
// A 1 x 1 A8R8G8B8 texture of one opaque white texel (all bytes 255), for drawing plain colour through a textured
// path; null without a device or when it cannot be made. The caller releases it.
V3DTEXTURE* V3D_NewWhiteTexel();
// Increments useCount; 1 when it was 0 before (the caller then loads the texels), else 0.
int V3D_AddTextureUse(V3DTEXTURE* texture);
// Decrements a positive useCount; at 0 the device data is unloaded and 1 returned; else 0.
int V3D_RemoveTextureUse(V3DTEXTURE* texture);
int V3D_GetTextureUseCount(V3DTEXTURE* texture);
// A volume device texture of one level; a depth below 2 makes a 2D texture of one face and one level. 1 on success.
int V3D_CreateVolumeTextureData(V3DTEXTURE* texture, int width, int height, int depth);
// Render targets only: new size (and, with create, a new device texture and level-0 surface); 1 on success.
int V3D_ResizeRenderTexture(V3DTEXTURE* texture, int width, int height, int create);
// Locks a level read-only without unbinding or marking modified; 1 on success, outputs zeroed on failure.
int V3D_LockTextureRead(V3DTEXTURE* texture, int level, int face, void** bits, int* pitch);
void V3D_ClearTextureModified(V3DTEXTURE* texture);
// Hands the source's device texture to the target (whose own data is unloaded first); neither may be a render
// target and the source must hold device data. 1 on success.
int V3D_MoveTextureData(V3DTEXTURE* source, V3DTEXTURE* target);
// Fills level 0 with opaque black (render targets on the device; block-compressed textures are left alone).
void V3D_ClearTexture(V3DTEXTURE* texture);
// Rebuilds the texture with a box-filtered mip chain from its level 0; 1 on success (and, unchanged, for
// block-compressed textures).
int V3D_GenerateMipmaps(V3DTEXTURE* texture);
// The same for a normal map: children are the renormalised, weighted sum of their 2 x 2 parents.
int V3D_GenerateNormalMipmaps(V3DTEXTURE* texture);
// A new one-level texture of the source's size whose texels are the source's with red, green and blue each multiplied
// by the given 0-255 value (clamped) and divided by 256, alpha kept. Only 32-bit ARGB sources with device data are
// copied; any other gives null.
V3DTEXTURE* V3D_CopyTextureTinted(V3DTEXTURE* source, int red, int green, int blue);
void V3D_SetTextureColorKey(V3DTEXTURE* texture, int red, int green, int blue);
// Reads the key colour bytes (outputs optional); 1 when V3D_TEX_COLORKEY is set.
int V3D_GetTextureColorKey(V3DTEXTURE* texture, int* red, int* green, int* blue);
void V3D_ClearTextureColorKey(V3DTEXTURE* texture);
// The device frame number (V3D_BeginFrame advances it); lastUsedFrame is compared against it.
int V3D_GetFrameNumber();
