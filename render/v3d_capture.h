// Pixels between the screen and textures or files: the device cursor and cursors built from textures, back-buffer
// copies into render targets, read-back of render-target pixels, and screenshots as TGA and JPEG files. Main thread.
#pragma once

#include <cstdint>

struct V3DTEXTURE;

// Render targets owned elsewhere, set by their owners (null while they do not exist): the scene's screen-sized copy,
// the tree impostor target and the application's screen-copy texture.
extern V3DTEXTURE* V3D_SceneScreenTexture;
extern V3DTEXTURE* V3D_ImpostorTexture;
extern V3DTEXTURE* V3D_ScreenCopyTexture;
// The screen passes' full-size work target (set by the start-up beside the other screen targets).
extern V3DTEXTURE* V3D_WorkTexture;

void V3D_ShowCursor(int show);
// In windowed mode the client origin is added.
void V3D_SetCursorPosition(int x, int y);
// Shapes the device cursor from a 32 x 32 texture region (clipped to the texture).
void V3D_SetCursorTexture(V3DTEXTURE* texture, int hotX, int hotY, int sourceX, int sourceY);
// A window-system cursor from a texture region of at most 32 x 32; 0 on failure. The handle is the window layer's
// (platform/window) and is freed there.
intptr_t V3D_CreateCursorFromTexture(V3DTEXTURE* texture, int hotX, int hotY, int sourceX, int sourceY, int width,
                                     int height);

void V3D_CopyBackBufferToTexture(V3DTEXTURE* texture);
void V3D_CopyBackBufferToSceneTexture();
void V3D_CopyBackBufferRect(V3DTEXTURE* texture, int width, int height, int sourceX, int sourceY, int targetX,
                            int targetY);
void V3D_StretchToScreenCopy(V3DTEXTURE* texture, int width, int height, int targetWidth, int targetHeight);
// The same filtered stretch into V3D_WorkTexture.
void V3D_StretchToWork(V3DTEXTURE* texture, int width, int height, int targetWidth, int targetHeight);
// The pixels of a render-target rectangle in a new buffer from the allocation hooks (the caller frees it with the
// free hook); null on failure, for an empty rectangle or a format of unknown size.
void* V3D_ReadRenderTexture(V3DTEXTURE* texture, int x, int y, int width, int height);

// Writers: 0 on success, -1 on a device or encoder failure (or an empty rectangle), -2 when the file cannot be
// created. Every colour byte passes through the gamma table.
int V3D_SaveScreenTGA(const char* path, float gamma);
int V3D_SaveRenderTextureTGA(V3DTEXTURE* texture, const char* path, float gamma, int width, int height);
int V3D_SaveImpostorTextureTGA(const char* path, float gamma);
int V3D_SaveScreenJPEG(const char* path, float gamma, int quality, int x, int y, int width, int height);
int V3D_SaveScreenJPEGFull(const char* path, float gamma, int quality);
// The 256-entry gamma table: truncate(pow(i / 255, g) * 255 + 0.5) limited to 255, g = 1 / gamma (1 for gamma <= 0).
void V3D_BuildGammaTable(float gamma, uint8_t table[256]);
