// In-world movie screens: the desktop's surface entries (a left press, its release and pointer moves on a scene
// object's Flash surface within 300 units go to its movie) and the pointer-object distance they are measured by.
#pragma once

// Fills DesktopWorld's surfaceButton and surfaceMove and WorldUiLink's setHoverDistance; forgets a remembered press.
void RegisterWorldScreens();
// The distance to what the world's pointer test found under the pointer this frame; -1 when nothing.
float PointerObjectDistance();
