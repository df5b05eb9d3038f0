// Procedural textures: a fire that blurs, rises and is fed by a circling spark, and rippling water fed by
// drops, shown through a palette or as a refracted background. Each writes its texture's level 0 per update.
#pragma once

#include <cstdint>

struct V3DFORMAT;
struct V3DPALETTE;
struct V3DTEXTURE;

enum { V3D_PTEX_FIRE = 0, V3D_PTEX_WATER = 1 };

// One step of the cell rule for a fixed size pair; chosen once, at creation.
using V3DPTEXFIREKERNEL = void (*)(const uint8_t* current, uint8_t* next);
using V3DPTEXWATERKERNEL = void (*)(const int16_t* current, int16_t* previous);

struct V3DPTEXFIRE {
    int32_t kind;  // V3D_PTEX_FIRE
    V3DTEXTURE* texture;
    V3DPALETTE* palette;  // not owned
    int32_t width, height;
    int32_t cellCount;
    int32_t output16;  // 1: two bytes a texel, 0: four
    V3DPTEXFIREKERNEL kernel;
    uint8_t* current;  // heat 0-255, row by row
    uint8_t* next;
    int32_t rising;
    int32_t riseWrap;
    int32_t sparkAngle;  // tenths of a degree
};

struct V3DPTEXWATER {
    int32_t kind;  // V3D_PTEX_WATER
    V3DTEXTURE* texture;
    V3DPALETTE* palette;  // not owned
    int32_t width, height;
    int32_t bufferBytes;
    int32_t output16;
    V3DPTEXWATERKERNEL kernel;
    int16_t* current;        // heights
    int16_t* previous;       // heights of the step before; the kernel writes the next heights here
    V3DTEXTURE* background;  // seen through the water (not owned); null: palette shading
    int32_t stepCounter;
};

// Sizes are 4, 8, ..., 256 each. Null for a null palette or format, another size, a format whose texels the
// output cannot write (fire: 2 or 4 bytes, water: 2 bytes), or a texture or buffer that cannot be made.
V3DPTEXFIRE* V3D_NewPTexFire(int width, const V3DFORMAT* format, V3DPALETTE* palette, int height);
V3DPTEXWATER* V3D_NewPTexWater(int width, const V3DFORMAT* format, V3DPALETTE* palette, int height);
// One step each; null ignored. A texture that cannot be locked keeps its texels (the cells still advance).
void V3D_UpdatePTexFire(V3DPTEXFIRE* fire);
void V3D_UpdatePTexWater(V3DPTEXWATER* water);
// Either record, by its kind.
void V3D_UpdatePTex(void* ptex);
// Frees both cell buffers, releases the texture and frees the record; null ignored.
void V3D_FreePTexFire(V3DPTEXFIRE* fire);
void V3D_FreePTexWater(V3DPTEXWATER* water);
void V3D_FreePTex(void* ptex);

// The drop row all water textures share (100 at start); tests set it.
extern int32_t V3D_PTexDropRow;
