// Shared between the files of the shader library: the public declarations plus the sun colour the builders read.
#pragma once

#include "render/shaders/v3d_shader.h"

extern float g_sunFactors[3];  // sun colour / 255

// The material part of the base constant block, registers c12-c17: self-illumination, diffuse x sun with alpha,
// specular x sun, (0, 0, strength, exponent or 0), texture offset, additive colour (written also without material).
void V3D_FillBaseMaterialBlock(const V3DMATERIAL* material, float (*c12)[4]);

// Nulls every built-in type handle (the registry freed the types).
void V3D_ForgetShaderHandles();

// The device's pixel shader version as major x 256 + minor (the device layer answers with the full version token).
uint32_t V3D_PixelShaderLevel();

// Connects the model drawing code to node drawing (done by the first model-drawing run).
void V3D_InstallModelDrawHooks();
