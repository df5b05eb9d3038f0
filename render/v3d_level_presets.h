// The fixed-function presets of interior level drawing: the normal-map stage and the two dynamic-light passes.
#pragma once

// Stage 0 the texture (coordinates 0), stage 1 a direction map (coordinates 1) by a three-component dot product,
// stage 2 times the texture factor (coordinates 2); stage 3 off and unbound.
void V3D_TexBlend_NormalMap();
// Stages 0 and 1 take the camera-space position; colour = the vertex colour, alpha = the sum of the two textures'
// alphas.
void V3D_TexBlend_LightPoint();
// Stages 0 and 1 take the camera-space position; colour and alpha = texture 0 x vertex colour x texture 1.
void V3D_TexBlend_LightSpot();
