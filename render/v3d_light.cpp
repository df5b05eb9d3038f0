// The current light manager pointer, read by the render functions and the terrain and interior light passes.
#include "render/v3d_light.h"

V3DLIGHTMAN* V3D_CurrentLightManager = nullptr;
