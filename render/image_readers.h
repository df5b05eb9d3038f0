// Texture file readers (MIP, DDS, PVR, TGA, CMP, PCX, PPM, JPEG, the TGA strips), the texture writer, palettes
// and the CPU texel reader.
#pragma once

#include <cstdint>

#include "render/v3d_format.h"
#include "render/v3d_texture.h"

struct VFFILE;
struct VFDIR;

// Every reader comes as a header probe, a body reader and a loader:
// - the probe reads the header from the file's current position, checks it and reports sizes; it returns 1 when
//   accepted and leaves the file at the first texel the body reads; 0 refuses the file (a line is logged);
// - the body decodes into levels that are already locked (level bits and pitches), creating and locking nothing,
//   and never writes outside width x height texels of each given level; 1 on success;
// - the loader probes, creates the texture's device data (the manager's load faces), locks the manager's load face,
//   decodes and unlocks; 1 on success. Loaders neither open nor close the file.
// All of them keep their working state per call (JPEG: per thread between probe and body), so the loader thread
// and the main thread read files at the same time. Bad files are failed loads with a log line, never a crash.

// ---- State the readers consult, held by the texture manager ----------------------------------------------------
int V3D_GetLoadFaces();           // 0: readers create 2D textures, 6: cube textures
int V3D_GetLoadFace();            // the cube face the readers lock, 0-5
int V3D_GetMaxTextureSize();      // files with mip levels skip top levels wider than this
int V3D_GetAllowNonPow2Images();  // 1: round non-power-of-two TGA/JPEG images down; 0: refuse them

constexpr int V3D_IMAGE_ROW_BYTES = 16384;  // longest file row a reader decodes; longer rows are refused
constexpr int V3D_IMAGE_MAX_LEVELS = 16;    // most mip levels a reader locks or fills

// ---- MIP ("3fJQ", versions 1 and 2) ----------------------------------------------------------------------------
// sizeLimit <= 0 means the maximum texture size. format may be null (format code 0).
int V3D_MIP_ReadHeader(VFFILE* file, const V3DFORMAT* format, int sizeLimit, int* width, int* height, int* levels,
                       int* version, int* alpha, int* byteEstimate, int* formatCode);
int V3D_MIP_ReadBody(VFFILE* file, const V3DFORMAT* format, void* const* levelBits, const int* levelPitches, int width,
                     int height, int levels, int version, int alpha, int keyFlag, int keyRed, int keyGreen,
                     int keyBlue);
int V3D_MIP_Load(VFFILE* file, V3DTEXTURE* texture, int keyFlag, int keyRed, int keyGreen, int keyBlue);

// ---- DDS (DXT1-DXT5, ATI2) -------------------------------------------------------------------------------------
// Reads the 4-byte magic that precedes the header: 1 for "DDS ".
int V3D_DDS_ReadMagic(VFFILE* file);
// After the magic. formatCode receives the file's format (DXT1-5, or ATI2 where the device has it, else DXT5);
// blockSize 8 or 16. sizeLimit <= 0 means the maximum texture size.
int V3D_DDS_ReadHeader(VFFILE* file, int sizeLimit, int* width, int* height, int* levels, int* alpha, int* byteEstimate,
                       int* formatCode, int* blockSize);
// Each level is read whole with one read (blocks contiguous, pitch unused).
int V3D_DDS_ReadBody(VFFILE* file, void* const* levelBits, const int* levelPitches, int width, int height, int levels,
                     int blockSize);
// Reads the magic itself; sets the texture's format to the file's.
int V3D_DDS_Load(VFFILE* file, V3DTEXTURE* texture);

// ---- PVR (refused after the header while the format table has no PVRTC format) ---------------------------------
int V3D_PVR_ReadHeader(VFFILE* file, int* width, int* height, int* levels, int* alpha, int* byteEstimate,
                       int* formatCode);
int V3D_PVR_ReadBody(VFFILE* file, void* const* levelBits, const int* levelPitches, int levels);
int V3D_PVR_Load(VFFILE* file, V3DTEXTURE* texture);

// ---- TGA (types 1, 2, 10) --------------------------------------------------------------------------------------
// width/height: the texture size (rounded down to powers of two); imageHeight is negative for an image stored
// bottom row first. format may be null (4 bytes a texel in the estimate).
int V3D_TGA_ReadHeader(VFFILE* file, const V3DFORMAT* format, int* width, int* height, int* levels, int* depth,
                       int* alpha, int* byteEstimate, int* formatCode, int* imageWidth, int* imageHeight,
                       int* imageType);
// The header of an image read as data rather than as a texture: its own sides, never rounded to powers of two
// (each side up to the readers' cap), then V3D_TGA_ReadBody with width = imageWidth and height = |imageHeight|.
int V3D_TGA_ReadImageHeader(VFFILE* file, int* depth, int* imageWidth, int* imageHeight, int* imageType);
int V3D_TGA_ReadBody(VFFILE* file, const V3DFORMAT* format, void* bits, int pitch, int width, int height,
                     int imageWidth, int imageHeight, int imageType, int depth, int keyFlag, int keyRed, int keyGreen,
                     int keyBlue);
int V3D_TGA_Load(VFFILE* file, V3DTEXTURE* texture, int keyFlag, int keyRed, int keyGreen, int keyBlue);

// ---- CMP (six square TGA faces stacked top to bottom, +X -X +Y -Y +Z -Z) ---------------------------------------
// width = height = the face size (image width).
int V3D_CMP_ReadHeader(VFFILE* file, const V3DFORMAT* format, int* width, int* height, int* levels, int* depth,
                       int* alpha, int* byteEstimate, int* formatCode, int* imageWidth, int* imageHeight,
                       int* imageType);
// faceBits/facePitches: level 0 of faces 0-5.
int V3D_CMP_ReadBody(VFFILE* file, const V3DFORMAT* format, void* const* faceBits, const int* facePitches,
                     int imageWidth, int imageHeight, int imageType, int depth, int keyFlag, int keyRed, int keyGreen,
                     int keyBlue);
// Creates its own cube texture whatever the load faces.
int V3D_CMP_Load(VFFILE* file, V3DTEXTURE* texture, int keyFlag, int keyRed, int keyGreen, int keyBlue);

// ---- PCX (8-bit indices, one plane, 256-colour palette at the end) ---------------------------------------------
// depth receives bytes per line x 256 + 8 (the body needs the bytes per line back: depth >> 8).
int V3D_PCX_ReadHeader(VFFILE* file, const V3DFORMAT* format, int* width, int* height, int* levels, int* depth,
                       int* alpha, int* byteEstimate, int* formatCode);
// keyRed is a palette index (clamped to 0-255) whose entry becomes 0 in a keyed load.
int V3D_PCX_ReadBody(VFFILE* file, const V3DFORMAT* format, void* bits, int pitch, int width, int height,
                     int bytesPerLine, int keyFlag, int keyRed);
int V3D_PCX_Load(VFFILE* file, V3DTEXTURE* texture, int keyFlag, int keyRed);
// After the header: the 8-bit indices themselves into rows of `pitch` bytes, and the 768-byte palette (optional).
int V3D_PCX_ReadIndices(VFFILE* file, uint8_t* bits, int pitch, int width, int height, int bytesPerLine,
                        uint8_t* palette);

// ---- PPM ("P6") ------------------------------------------------------------------------------------------------
int V3D_PPM_ReadHeader(VFFILE* file, const V3DFORMAT* format, int* width, int* height, int* levels, int* alpha,
                       int* byteEstimate, int* formatCode);
int V3D_PPM_ReadBody(VFFILE* file, const V3DFORMAT* format, void* bits, int pitch, int width, int height, int keyFlag,
                     int keyRed, int keyGreen, int keyBlue);
int V3D_PPM_Load(VFFILE* file, V3DTEXTURE* texture, int keyFlag, int keyRed, int keyGreen, int keyBlue);

// ---- TGA strips --------------------------------------------------------------------------------------------------
// The caller gives the texture its format. Load result codes: 0, 17 no texture or device data, 18 no name or no
// file, 19 header refused, 20 out of memory.
int V3D_LoadVolumeTGA(const char* name, V3DTEXTURE* texture, VFDIR* dir);
int V3D_LoadCubeTGA(V3DTEXTURE* texture, VFDIR* dir, const char* name);

// ---- JPEG (libjpeg) ----------------------------------------------------------------------------------------------
// Starts a decode of the file on this thread (a decode left over on this thread is ended first). The file must
// stay open until V3D_JPEG_ReadBody or V3D_JPEG_Abort.
int V3D_JPEG_ReadHeader(VFFILE* file, const V3DFORMAT* format, int* width, int* height, int* levels, int* depth,
                        int* alpha, int* byteEstimate, int* formatCode);
// Decodes the image started on this thread into level 0 and ends the decode (also on failure).
int V3D_JPEG_ReadBody(int keyFlag, const V3DFORMAT* format, void* bits, int pitch, int width, int height, int keyRed,
                      int keyGreen, int keyBlue);
// Ends a decode started by the probe without reading it; nothing when none is open on this thread.
void V3D_JPEG_Abort();
int V3D_JPEG_Load(V3DTEXTURE* texture, VFFILE* file, int keyFlag, int keyRed, int keyGreen, int keyBlue);

// ---- Writer ----------------------------------------------------------------------------------------------------
// Level 0 as a 32-bit bottom-up TGA (name ending in "tga", any case) or as raw rows. 0 written, 17 no texture or
// no lock, 23 the file cannot be created or written.
int V3D_SaveTexture(const char* name, V3DTEXTURE* texture);

// ---- Palettes ----------------------------------------------------------------------------------------------------
struct V3DPALETTE {
    V3DPIXELDESC desc;
    uint32_t packed[256];
    float colors[256][4];
    const char* owner;
};

V3DPALETTE* V3D_NewPalette(const V3DPIXELDESC* desc);
V3DPALETTE* V3D_CopyPalette(const V3DPALETTE* palette);
void V3D_FreePalette(V3DPALETTE* palette);
void V3D_SetPaletteColor(int index, V3DPALETTE* palette, int red, int green, int blue, int alpha);
// Outputs are optional; 255 in each for a null palette or an index outside 0-255.
void V3D_GetPaletteColor(const V3DPALETTE* palette, int index, int* red, int* green, int* blue, int* alpha);
// Stamps the owner name in force during a material-library parse (V3D_TextureOwnerInForce).
void V3D_SetPaletteOwner(V3DPALETTE* palette);
const char* V3D_GetPaletteOwner(const V3DPALETTE* palette);
void V3D_PaletteExpand16(const uint8_t* indices, void* destination, const uint32_t* packed, int count);
void V3D_PaletteExpand16Rows(const uint8_t* indices, void* destination, const uint32_t* packed, int width, int height,
                             int rowSlack);
void V3D_PaletteExpand32(const uint8_t* indices, void* destination, const uint32_t* packed, int count);
void V3D_PaletteExpand32Rows(const uint8_t* indices, void* destination, const uint32_t* packed, int width, int height,
                             int rowSlack);

// ---- Texel reader ------------------------------------------------------------------------------------------------
struct V3DTEXELREADER {
    int32_t face;
    int32_t level;
    V3DTEXTURE* texture;
    uint8_t* bits;
    int32_t pitch;
    int32_t bytesPerPixel;
    int32_t code;  // FourCC of a block-compressed format, else 21 (unpack through the descriptor)
    int32_t blockRowBytes;
    int32_t cachedBlock;  // byte offset of the decoded block, -1 for none
    int32_t cache[16];    // DXT1-3: four colours of red, green, blue, alpha; DXT4-5: the 16 packed texels
    int32_t widthMask, heightMask;
    float width, height;
    const V3DPIXELDESC* desc;
    int32_t levelWidth, levelHeight;  // the locked level's size, so reads stay inside it
};

// Locks the level (the last one for a level beyond it) read-only until V3D_CloseTexelReader; null on failure.
V3DTEXELREADER* V3D_OpenTexelReader(V3DTEXTURE* texture, int level);
void V3D_CloseTexelReader(V3DTEXELREADER* reader);
void V3D_ReadTexel(V3DTEXELREADER* reader, unsigned x, unsigned y, int* red, int* green, int* blue, int* alpha);
void V3D_SampleTexel(V3DTEXELREADER* reader, float u, float v, int* red, int* green, int* blue, int* alpha);
// Decodes one 16-byte DXT4/DXT5 block into 16 texels (alpha in the low byte, then blue, green, red), texel
// (x & 3) + 4 * (y & 3).
void V3D_DecodeDXT5Block(const uint8_t* block, uint32_t* texels);
