// The script module Camera: the camera facade as the object TheCamera, its 22 functions (each also a method of
// TheCamera) and the exported camera-mode constants.
#pragma once

struct lua_State;

namespace velmora::camera {

// Leaves the module table on the stack; returns 1.
int luaopen_Camera(lua_State* L);
// Fills the script host's "Camera" row with this module, for every Lua state made from then on. At start-up.
void RegisterCameraScriptModule();

}  // namespace velmora::camera
