// The engine's cloth record: a mass-spring cloth over one model node, simulated on the CPU (Verlet sub-steps of
// 0.01 s, constraint relaxation, simple colliders), and the six hooks through which the physics layer takes records
// over.
#pragma once

#include <cstdint>

struct V3DNODE;
struct V3DLIST;
struct V3DLISTNODE;
struct V3DMATRIX;
struct V3DCAMERA;

// What a record is; everything but V3D_CLOTH_SOFTWARE belongs to the physics layer.
enum ClothKind : int32_t {
    V3D_CLOTH_SOFTWARE = 0,
    V3D_CLOTH_PHYSICS = 1,
    V3D_CLOTH_METAL = 2,
    V3D_CLOTH_SOFTBODY = 3,
};

enum V3DCLOTHCONSTRAINTKIND : int32_t {
    V3D_CLOTHCONSTRAINT_EDGE = 0,
    V3D_CLOTHCONSTRAINT_BEND = 1,
};

struct V3DCLOTHCONSTRAINT {
    int32_t kind;  // V3DCLOTHCONSTRAINTKIND
    int32_t i;
    int32_t j;
    float restLength;
    float factor;  // 1 / (w_i + w_j), or 0 when both ends are pinned
};

// Collider kinds and the layout of their float blocks (indices into the block).
enum V3DCLOTHCOLLIDER : int32_t {
    V3D_CLOTHCOL_PLANE = 0,    // 0-2 normal, 3 offset, 4 limit
    V3D_CLOTHCOL_SPHERE = 1,   // 0-2 centre, 3 radius
    V3D_CLOTHCOL_DISC = 2,     // 0-2 normal, 3 offset, 4 limit, 5-7 centre, 8 unused, 9 squared radius, 10 thickness
    V3D_CLOTHCOL_BOX = 3,      // 0-2 minimum corner, 3-5 maximum corner (axis-aligned in node space)
    V3D_CLOTHCOL_CAPSULE = 4,  // 0-2 end A, 3 radius, 4 squared radius, 5-7 end B
};

struct V3DCLOTH {
    int32_t dirty;  // constraint factors must be recomputed before the next step
    int32_t particleCount;
    int32_t constraintCount;
    V3DNODE* node;  // not owned; cloth positions live in its space
    union {
        V3DCLOTHCONSTRAINT* constraints;  // software records: owned
        uintptr_t physicsHandle;          // physics-layer records: the physics object's handle
    };
    float* accelerations;  // particleCount x 3, scratch of a sub-step
    float* normals;        // particleCount x 3
    float* positionsA;     // particleCount x 4: x, y, z, inverse mass
    float* positionsB;
    float* previous;     // A or B
    float* current;      // the other one
    int32_t* vertexMap;  // node vertex -> particle
    V3DLIST* colliders;  // value: V3DCLOTHCOLLIDER, data: the caller's float block
    float gravity[3];
    float windDirection[3];
    float windStrength;
    float normalDrag;
    double simulatedTime;
    double targetTime;
    int32_t kind;  // ClothKind
    int32_t sdkVertexCount;
    int32_t sdkIndexCount;
};

// The physics layer's hooks. A hook that answers non-zero has done the work.
using V3DClothCreateHook = V3DCLOTH* (*)(V3DNODE* node, int one, const V3DMATRIX* matrix, const double* position,
                                         uint32_t physicsInstance);
using V3DClothDestroyHook = int (*)(V3DCLOTH* cloth);
using V3DClothTransformHook = int (*)(V3DCLOTH* cloth, const V3DMATRIX* matrix, const double* position);
using V3DClothInverseMassHook = int (*)(V3DCLOTH* cloth, int vertex, float inverseMass);
using V3DClothWriteVerticesHook = int (*)(V3DCLOTH* cloth);
using V3DClothUpdateHook = int (*)(V3DCLOTH* cloth, float seconds);

struct V3DCLOTHHOOKS {
    V3DClothCreateHook create;
    V3DClothDestroyHook destroy;
    V3DClothTransformHook transform;
    V3DClothInverseMassHook inverseMass;
    V3DClothWriteVerticesHook writeVertices;
    V3DClothUpdateHook update;
};

const V3DCLOTHHOOKS& V3D_ClothHooks();
void V3D_ClothClearHooks();
void V3D_ClothSetCreateHook(V3DClothCreateHook hook);
void V3D_ClothSetDestroyHook(V3DClothDestroyHook hook);
void V3D_ClothSetTransformHook(V3DClothTransformHook hook);
void V3D_ClothSetInverseMassHook(V3DClothInverseMassHook hook);
void V3D_ClothSetWriteVerticesHook(V3DClothWriteVerticesHook hook);
void V3D_ClothSetUpdateHook(V3DClothUpdateHook hook);

// Every entry point accepts a null record and then does nothing (null where a pointer is answered). Records of the
// physics layer go to their hook and never reach the software code.

// A cloth over the node's vertices and triangles: the create hook's record when it makes one, else a software
// record. Null for a null node, one without vertices or triangle indices, or when memory runs out (nothing leaks).
// physicsInstance: the physics instance handle of the node's object; matrix and position: its placement.
V3DCLOTH* V3D_ClothCreate(uint32_t physicsInstance, const double* position, V3DNODE* node, const V3DMATRIX* matrix);
// A physics-layer record goes to the destroy hook; with no hook set it is freed here.
void V3D_ClothDestroy(V3DCLOTH* cloth);
// Software records are not moved: the answer is the record's address. Physics-layer records: the transform hook's
// answer (the record's address when no hook is set).
intptr_t V3D_ClothSetTransform(V3DCLOTH* cloth, const V3DMATRIX* matrix, const double* position);
// A null direction clears both direction and strength.
V3DCLOTH* V3D_ClothSetWind(V3DCLOTH* cloth, const float* direction, float strength);
float V3D_ClothGetWind(V3DCLOTH* cloth, float* direction);
V3DCLOTH* V3D_ClothSetGravity(V3DCLOTH* cloth, const float* gravity);  // null: no gravity
float* V3D_ClothGetGravity(float* out, V3DCLOTH* cloth);
// Software records only (a physics-layer record adds nothing and is answered itself, as a list entry would not
// exist). The block must outlive the record.
void* V3D_ClothAddCollider(V3DCLOTH* cloth, int kind, float* block);
// The particle of a node vertex gets the inverse mass (0 pins it); out-of-range indices are ignored.
void V3D_ClothSetInverseMass(int vertex, V3DCLOTH* cloth, float inverseMass);
// Current particle positions and normals into the node's vertices (the rest of each vertex is left alone).
void V3D_ClothWriteVertices(V3DCLOTH* cloth);
// Advances the cloth by the frame time in seconds (above 0.75 counts as 0.1; negative or non-finite is ignored).
void V3D_ClothUpdate(V3DCLOTH* cloth, float seconds);
// Debug lines of the constraints through the view: edges green, bends yellow.
void V3D_ClothDrawConstraints(V3DCLOTH* cloth, V3DCAMERA* view);
