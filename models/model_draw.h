// Model geometry buffers, node matrices and the model draw walk. The node renderer lies above the models: it
// installs its entry points here when the first model-drawing run starts.
#pragma once

#include <cstdint>

#include "math/v3d_math.h"

struct V3DMODEL;
struct V3DNODE;
struct V3DMESHPART;
struct V3DCAMERA;

// world: model-to-camera matrix; invWorld: the node's inverse world rows; cullMatrix: the node's world matrix.
using V3DNodeDrawFn = void (*)(V3DNODE* node, const float* world, const float* invWorld, const V3DCAMERA* camera,
                               const float* cullMatrix);
// Returns whether a render function changed the texture-stage setup since the last call, and clears the mark.
using V3DTakeStageSetupFn = int (*)();
void V3D_SetModelDrawHooks(V3DNodeDrawFn drawNode, V3DTakeStageSetupFn takeStageSetup);

extern int32_t g_softwareVertexProcessing;  // 1 when the device's vertex shader version is below 2.0
extern V3DMODEL* g_drawModel;               // the model and camera being drawn
extern const V3DCAMERA* g_drawCamera;
// The bone palette of the model or instance being drawn: its bone matrices (12 floats each) and their count; null
// and 0 without a skin.
extern const float* g_currentSkinMatrices;
extern int32_t g_currentSkinBoneCount;
// Bumped whenever the palette is set or one of its bones is written: items built under one serial may share one
// copy of the palette.
extern uint32_t g_currentSkinSerial;

void V3D_BuildModelIndexBuffers(V3DMODEL* model);
void V3D_BuildModelVertexBuffers(V3DMODEL* model);
void V3D_BuildModelBuffers(V3DMODEL* model);

void V3D_UpdateModelMatrices(V3DMODEL* model);
void V3D_UpdateNodeFromParent(V3DNODE* node);
void V3D_UpdateSkinnedModelMatrices(V3DMODEL* model, int noSkinRefresh);
void V3D_UpdateSkinnedNodeFromParent(V3DNODE* node);

void V3D_DrawModel(V3DMODEL* model, const V3DCAMERA* camera, const V3DMATRIX* rootMatrix, int keepStates,
                   int noSkinRefresh);
void V3D_DrawModelSimple(const V3DCAMERA* camera, V3DMODEL* model);
// Adds the model's stencil shadow volumes for the camera to the frame's store (V3D_DrawModel calls it while
// shadow volumes are on).
void V3D_BuildShadowVolumes(V3DMODEL* model, const V3DCAMERA* camera);

// Share of indices that miss a first-in-first-out post-transform cache of cacheSize entries (1.0 when there is
// nothing to measure).
float V3D_MeasureVertexCache(V3DMODEL* model, int cacheSize);
