// Render functions of the families not built yet (alpha, depth, bump, specular, fixed-function, skinned, light,
// shadow, glass and flare; the skinned entries, per-light passes, four-light and depth items): they exist under their
// names so that materials and node drawing can choose them, and draw nothing.
#include "render/shaders/render_funcs.h"

#define V3D_STUB_RENDER_FUNCTION(name) \
    void V3D_Render##name(V3DNODE*, V3DMESHPART*, const float*, const float*) {}
V3D_RENDER_FUNCTIONS(V3D_STUB_RENDER_FUNCTION)
V3D_BONE_RENDER_FUNCTIONS(V3D_STUB_RENDER_FUNCTION)
#undef V3D_STUB_RENDER_FUNCTION

#define V3D_STUB_LIGHT_PASS(name) \
    void V3D_Render##name##Pass(V3DNODE*, V3DMESHPART*, const float*, const float*, void*) {}
V3D_LIGHT_PASS_FUNCTIONS(V3D_STUB_LIGHT_PASS)
#undef V3D_STUB_LIGHT_PASS

void V3D_QueueFourLights(V3DSHADERTYPE*, V3DNODE*, V3DMESHPART*, const float*, const float*, void* const*, int) {}
void V3D_QueueFourLightsBone(V3DSHADERTYPE*, V3DNODE*, V3DMESHPART*, const float*, const float*, void* const*, int) {}
void V3D_QueueDepth(V3DNODE*, V3DMESHPART*, const float*) {}
void V3D_QueueDepthA(V3DNODE*, V3DMESHPART*, const float*) {}
void V3D_QueueDepthbone(V3DNODE*, V3DMESHPART*, const float*) {}
void V3D_QueueDepthboneA(V3DNODE*, V3DMESHPART*, const float*) {}
