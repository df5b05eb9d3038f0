// Instanced drawing of one model node: every mesh part once per instance in a single hardware-instanced draw, each
// copy placed by its own 4x4 matrix from a second vertex stream. Main thread only.
#pragma once

struct V3DNODE;
struct V3DCAMERA;
struct V3DVERTEXBUFFER;

// instances: one 64-byte row-major matrix per instance. Nothing without all four arguments; nothing is drawn
// without hardware instancing. The render states it changes are restored before it returns.
void V3D_DrawNodeInstanced(V3DNODE* node, const V3DCAMERA* camera, V3DVERTEXBUFFER* instances, int instanceCount);
// Frees the instancing program (before the device context goes).
void V3D_ShutdownNodeInstanced();
