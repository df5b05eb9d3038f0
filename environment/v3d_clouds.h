// The cloud layer: a fixed 512 x 512 noise field ("noise.raw") turned into the sky's cloud texture by coverage, edge
// sharpness and a coarse light pass that darkens clouds lying behind other clouds. Nothing here runs per frame: the
// texture is rebuilt when the parameters change. Main thread only.
#pragma once

#include <cstdint>

struct V3DTEXTURE;

constexpr int V3D_CLOUD_SIZE = 512;
constexpr int V3D_CLOUD_NOISE_BYTES = V3D_CLOUD_SIZE * V3D_CLOUD_SIZE * 4;

struct V3DCLOUDS {
    float* noise;  // 512 x 512 values, row by row; -1 everywhere when "noise.raw" is missing or short
    V3DTEXTURE* texture;
    float cover;           // share of the sky that is cloudy, 105 / 255 by default
    float sharpness;       // closer to 1: softer edges
    float densityDivisor;  // a 4 x 4 cell's sum over this is its density
    float absorption;      // light lost per step inside a cloud
    float lightHeight;     // of the light point above the layer's middle, in cells
    float shadeColour[3];  // fully shadowed cloud
    float lightColour[3];  // fully lit cloud
};

// The record with its defaults, the noise read from "noise.raw" in the terrain's data folder (512 rows of 512
// little-endian floats; a missing or short file leaves every value -1, so no cover makes a cloud) and an empty
// 512 x 512 32-bit texture. Null without memory.
V3DCLOUDS* V3D_CreateClouds();
// Replaces the noise with the bytes (V3D_CLOUD_NOISE_BYTES of them, else every value -1); non-finite values read -1.
void V3D_SetCloudNoise(V3DCLOUDS* clouds, const uint8_t* bytes, int size);
void V3D_FreeClouds(V3DCLOUDS* clouds);
V3DTEXTURE* V3D_GetCloudTexture(V3DCLOUDS* clouds);
// Rebuilds the texture from the noise and the parameters; nothing for null or without a texture to lock.
void V3D_BuildCloudTexture(V3DCLOUDS* clouds);
// The build into a caller's 512 x 512 BGRA block (pitch in bytes): what V3D_BuildCloudTexture writes.
void V3D_BuildCloudTexels(V3DCLOUDS* clouds, uint8_t* bits, int pitch);

// Accessors: nothing for null (getters 0; both colour getters 1, 1, 1); no setter rebuilds the texture.
void V3D_SetCloudCover(V3DCLOUDS* clouds, float value);
float V3D_GetCloudCover(V3DCLOUDS* clouds);
void V3D_SetCloudSharpness(V3DCLOUDS* clouds, float value);
float V3D_GetCloudSharpness(V3DCLOUDS* clouds);
void V3D_SetCloudDensityDivisor(V3DCLOUDS* clouds, float value);
float V3D_GetCloudDensityDivisor(V3DCLOUDS* clouds);
void V3D_SetCloudAbsorption(V3DCLOUDS* clouds, float value);
float V3D_GetCloudAbsorption(V3DCLOUDS* clouds);
void V3D_SetCloudLightHeight(V3DCLOUDS* clouds, float value);
float V3D_GetCloudLightHeight(V3DCLOUDS* clouds);
void V3D_SetCloudShadeColor(V3DCLOUDS* clouds, const float* rgb);
void V3D_GetCloudShadeColor(V3DCLOUDS* clouds, float* rgb);
void V3D_SetCloudLightColor(V3DCLOUDS* clouds, const float* rgb);
void V3D_GetCloudLightColor(V3DCLOUDS* clouds, float* rgb);
// The values of "clouds.inf" as its reader scales them: cover, sharpness, density divisor, absorption and light
// height; the shade and light colours as bytes (0-255 map to 0-1).
void V3D_SetCloudFileValues(V3DCLOUDS* clouds, const float values[5]);
void V3D_SetCloudFileColours(V3DCLOUDS* clouds, const int shade[3], const int light[3]);
