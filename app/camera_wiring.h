// Fills the camera's tables at start-up: the world's camera entries, the player's camera, the camera's view of the
// player and its collision queries.
#pragma once

void RegisterCameraHooks();

// The background loader's viewpoint: the current camera's position while the camera is free or scripted (modes 4
// and 10); false otherwise (the loader then uses the scene's camera).
bool CameraLoaderViewpoint(double position[3]);
