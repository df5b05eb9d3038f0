// The live lighting head and the engine-wide wind.
#include "render/v3d_environment.h"

V3DLIVELIGHTING V3D_LiveLighting = {-5.0f, -10.0f, 0.0f, nullptr};
V3DWIND V3D_Wind = {};
