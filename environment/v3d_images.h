// Writing 8-bit palette images as run-length PCX files, and reading the engine's "3fJQ" mip-chain images.
#pragma once

#include <cstdint>

struct VFDIR;

// Writes width x height palette indices (rows top first, srcStride bytes apart) with a 768-byte palette (256 entries
// of red, green, blue) to a disk file. 1, or 0 when the file cannot be created or the size does not fit the header.
int V3D_WritePCX(const char* fileName, int height, const uint8_t* palette, const uint8_t* pixels, int width,
                 int srcStride);

// Reads every level of a "3fJQ" image in one buffer (freed with V3D_Free); null when the file cannot be opened, is
// not version 1, promises more than it holds, or memory runs out. Out pointers may be null.
uint8_t* V3D_ReadMipImage(const char* path, VFDIR* dir, int* width, int* height, int* levels, int* alpha);
