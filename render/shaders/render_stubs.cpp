// Render functions of the families not built yet (alpha, depth, bump, specular, fixed-function, skinned, light,
// shadow, glass and flare): they exist under their names so that materials can choose them, and draw nothing.
#include "render/shaders/render_funcs.h"

#define V3D_STUB_RENDER_FUNCTION(name) \
    void V3D_Render##name(V3DNODE*, V3DMESHPART*, const float*, const float*) {}
V3D_RENDER_FUNCTIONS(V3D_STUB_RENDER_FUNCTION)
#undef V3D_STUB_RENDER_FUNCTION
