// The processor vertex lighting and the preparation shared by the fixed-function drawers (the base, alpha and DOT3
// fallbacks, the deferred glass and flare drawers and the lit batch). Main thread only.
#pragma once

#include <cstdint>

struct V3DMATERIAL;
struct V3DNODE;
struct V3DMESHPART;
struct V3DVERTEXBUFFER;

// What the lighting of one part reads: the node's model-space light, fill and half vectors, the material's colours
// times the sun (0..255), its self-illumination x 255, the exponent (0 when the strength is not above 0) and the
// additive colour when it applies.
struct V3DFixedLight {
    float light[3], fill[3], half[3];
    float diffuse[3], specular[3], self[3];
    float shine, shineScale;
    bool addOn;
    int add[3];
};
V3DFixedLight V3D_FixedLightFor(const V3DMATERIAL* material, bool addColour);

// The sun term with the band from -0.1 to 0.2 squeezed onto 0 to 0.2.
float V3D_WrappedSunTerm(float d);
// Lights one vertex of normal n: the diffuse colour (alpha baseAlpha) and, when specular is given, the specular
// colour. Returns the wrapped sun term.
float V3D_FixedLightVertex(const V3DFixedLight& light, const float* n, int baseAlpha, uint32_t* diffuse,
                           uint32_t* specular);
// The specular colour: the highlight when computed (n may be null otherwise), then the additive colour.
uint32_t V3D_FixedSpecular(const V3DFixedLight& light, const float* n, bool computed);
// A unit vector as a colour: each component round(c x 127.5 + 128) limited to 0..255, alpha 255.
uint32_t V3D_EncodeUnitVector(const float* v);

// World matrix (when given), cull mode (when asked), address modes, the preset (only when it changes), the pending
// 2D batch drawn and no vertex program.
void V3D_FixedPrepare(const V3DMATERIAL* material, int preset, const float* world, bool setCull, uint32_t addressModes);
// Draws the part from the vertices just written into vb: with its own index buffer, or through copied indices whose
// hidden face-group triangles are zeroed when faceGroups is set and the node hides some.
void V3D_FixedDrawPart(const V3DNODE* node, const V3DMESHPART* part, V3DVERTEXBUFFER* vb, bool faceGroups);
