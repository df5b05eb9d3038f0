// The view layer's camera operations over the plain V3DCAMERA record (render/v3d_camera.h): creation, size,
// viewport and projection set-up, the small accessors, the three updates and the camera shake, the projection,
// picking and frustum questions, the shared debug sphere with its drawing, the viewport backdrop, the model's
// hit-volume debug drawing and the start-up registration of the view services. Main thread only.
//
// Angles are tenths of a degree (3600 to the turn), world Z is up, yaw 0 looks along +X, positive pitch looks up.
// Every operation does nothing (or answers 0, or writes zeros where stated) for a null camera.
#pragma once

#include <cstdint>

#include "render/v3d_camera.h"

struct V3DMATERIAL;
struct V3DMODEL;
struct V3DNODE;

// ---- Record, size, viewport, projection
// ------------------------------------------------------------------------------ A new camera from V3D_MallocHook with
// the creation defaults (field of view 900 x 900, kind 1, integer angles, near 5, far 1024, identity matrices, the
// viewport rectangle the device's client area); takes one shared-sphere reference. Null when the allocation fails (no
// reference taken then).
V3DCAMERA* V3D_CreateCamera();
// Frees the record through V3D_FreeHook, then drops its shared-sphere reference.
void V3D_DestroyCamera(V3DCAMERA* camera);
// Stores a changed size with its fixed-point and half-pixel limits; always resets the viewport rectangle to
// (0, 0, width, height). The viewport centre and half sizes are left alone.
void V3D_SetCameraSize(V3DCAMERA* camera, int width, int height);
void V3D_SetCameraViewport(V3DCAMERA* camera, float width, float left, float top, float height);
// Fields of view in tenths of a degree (stored truncated, used unrounded), then the symmetric projection.
void V3D_SetCameraFov(V3DCAMERA* camera, float fovX, float fovY, float nearDist, float farDist);
// The off-centre projection of the camera's kind (2 perspective, else orthographic), the distances and the view-space
// corners. The derived world fields wait for the next update.
void V3D_SetCameraProjection(V3DCAMERA* camera, float left, float right, float bottom, float top, float farDist,
                             float nearDist);
// Shifts the picture by (dx, dy) pixels through the projection's translation column. A camera whose width or height
// is 0 is left unchanged (the shift would be infinite).
void V3D_SetCameraPixelOffset(V3DCAMERA* camera, float dx, float dy);

// ---- Small setters and accessors (null out-pointers are skipped)
// -----------------------------------------------------
void V3D_SetCameraFloatAngles(V3DCAMERA* camera);
void V3D_SetCameraRotate90(V3DCAMERA* camera, int value);
void V3D_SetCameraKind(V3DCAMERA* camera, int value);
int V3D_IsCameraShaking(const V3DCAMERA* camera);
void V3D_SetCameraPosition(V3DCAMERA* camera, float x, float y, float z);
void V3D_SetCameraPositionV(V3DCAMERA* camera, const float* v);
void V3D_GetCameraPosition(float* out, const V3DCAMERA* camera);
// Returns the address of the copied triple (the camera's own position), null for a null camera.
const float* V3D_GetCameraPositionXYZ(const V3DCAMERA* camera, float* x, float* y, float* z);
void V3D_SetCameraPositionD(V3DCAMERA* camera, double x, double y, double z);
void V3D_SetCameraPositionDV(V3DCAMERA* camera, const double* v);
void V3D_GetCameraPositionD(double* out, const V3DCAMERA* camera);
void V3D_GetCameraPositionXYZD(const V3DCAMERA* camera, double* x, double* y, double* z);
void V3D_SetCameraAnglesI(V3DCAMERA* camera, int yaw, int pitch, int roll);
void V3D_GetCameraAnglesI(int* yaw, int* pitch, int* roll, const V3DCAMERA* camera);
void V3D_SetCameraAngles(V3DCAMERA* camera, float yaw, float pitch, float roll);
void V3D_GetCameraYawPitch(float* yaw, float* pitch, const V3DCAMERA* camera);
void V3D_SetCameraLookAt(const float* dir, const float* up, V3DCAMERA* camera);
void V3D_GetCameraVectors(float* dir, float* up, float* flat, const V3DCAMERA* camera);

// ---- Updates and shake
// ----------------------------------------------------------------------------------------------- Full update from the
// angles (integer angles through V3D_SinTable, or float angles with the angular shake); the eye is pos + shakeOffset.
// Writes view, viewProj, lookDir, lookUp, flatDir, backUpDir, planes, planesD, corners, cornersD.
void V3D_UpdateCamera(V3DCAMERA* camera);
// Full update from lookDir, lookUp and pos (both vectors normalised and written back).
void V3D_UpdateCameraLookAt(V3DCAMERA* camera);
// Yaw and pitch from a direction (roll 0), then the full update from those angles unrounded, eye pos. A zero or
// non-finite vector changes nothing.
void V3D_SetCameraDirection(V3DCAMERA* camera, float x, float y, float z);
// Each triple may be null (kept). Starts (or restarts) the shake with all times at 0; returns the camera.
V3DCAMERA* V3D_StartCameraShake(V3DCAMERA* camera, const float* posFreq, const float* posAmp, const float* posDuration,
                                const float* angFreq, const float* angAmp, const float* angDuration);
// Advances a running shake by dt. The positional offset is world space along the camera's axes built from the float
// angles: x to the right, y forward, z up.
void V3D_UpdateCameraShake(V3DCAMERA* camera, float dt);

// ---- Projection, picking, view tests
// --------------------------------------------------------------------------------- Screen result: x, y (pixels, y
// down), depth, 1/w.
int V3D_ProjectPoint(const V3DCAMERA* camera, const float* point, float* out);
int V3D_ProjectPointD(const V3DCAMERA* camera, const double* point, float* out);
// The screen rectangle of a sphere: 1 when the centre projects and the rectangle is at least half a pixel wide and
// high (both outputs are filled whenever the centre projects).
int V3D_ProjectSphere(const V3DCAMERA* camera, const float* point, float radius, float* outMax, float* outMin);
int V3D_ProjectSphereD(const V3DCAMERA* camera, const double* point, float radius, float* outMax, float* outMin);
// sphere: x, y, z, radius in render-relative coordinates. 1 when it may be visible.
int V3D_SphereInFrustum(const V3DCAMERA* camera, const float* sphere);
// The render-relative ray under a pixel: 1 with origin and unit direction, 0 outside the viewport.
int V3D_GetPickRay(float* origin, float* direction, const V3DCAMERA* camera, int x, int y);
int V3D_GetPickRayF(float* origin, float* direction, const V3DCAMERA* camera, float x, float y);
// The view volume's cross-section at a distance: four corners (top-left, top-right, bottom-right, bottom-left).
void V3D_GetFrustumSlice(const V3DCAMERA* camera, float distance, float* out);
// box: minimum x, y, z then maximum x, y, z; matrix optional. The projected area in square pixels; -1 with the camera
// inside the box (or an impossible region), -2 when the box lies wholly outside one clip plane; 0 for a null argument.
float V3D_GetBoxScreenArea(const float* box, const V3DCAMERA* camera, const V3DMATRIX* matrix);

// ---- Shared debug sphere and camera drawing -------------------------------------------------------------------------
// The unit sphere (16 x 16) of debug drawing, created with the first reference; every camera holds one.
void V3D_AcquireSharedSphere();
void V3D_ReleaseSharedSphere();
int V3D_SharedSphereRefCount();
// The shared model, with its node and material through the out-pointers (each skipped when null).
V3DMODEL* V3D_GetSharedSphere(V3DNODE** node, V3DMATERIAL** material);
// sphere: centre x, y, z, radius, radius squared. Colour and alpha 0..255; the matrix (optional) moves the centre.
void V3D_DrawDebugSphere(int alpha, const V3DMATRIX* matrix, V3DCAMERA* camera, const float* sphere, int red, int green,
                         int blue);
void V3D_DrawDebugEllipsoid(int alpha, const V3DMATRIX* matrix, V3DCAMERA* camera, const float* centre, float radiusX,
                            float radiusY, float radiusZ, int red, int green, int blue);
// One flat grey quad over the viewport at the far end of the depth range, drawn whatever the depth buffer holds.
void V3D_DrawViewportBackdrop(V3DCAMERA* camera);
// Debug drawing of a model's hit volumes with the shared sphere: stretched shapes red, spheres magenta, every shape
// white with highlightAll, green where the ray (origin, direction; either may be null: no ray) hits it.
void V3D_DrawHitVolumes(V3DMODEL* model, V3DCAMERA* camera, int highlightAll, const float* origin,
                        const float* direction);

// ---- Start-up
// --------------------------------------------------------------------------------------------------------- Fills the
// renderer's clipper table with the view's clipper and the view entries of the maths draw hooks (pick ray, far
// distance, sprite projection), keeping the hooks' other entries. Main thread, at start-up.
void V3D_RegisterViewServices();
