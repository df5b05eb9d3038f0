// What the light manager's files share: the module's pools and the manager lookup.
#pragma once

#include "scene/lights/v3d_lights.h"

struct V3DPOOL;

namespace lights {

V3DPOOL* LightPool();
V3DPOOL* SchedulePool();
// The scene system's manager, else the current one.
V3DLIGHTMAN* SystemManager();

}  // namespace lights
