// Per-vertex lighting transfer of static models: baking coefficients from a sample set over the sphere (the cosine to
// the normal, blocked by the model's own triangles), saving them to a small file and reading them back. A node that
// receives coefficients has its parts' materials switched to the TEXBLEND path. Models with a "bip01" node are left
// out. Main thread only.
#pragma once

#include <cstdint>

struct V3DMODEL;
struct V3DNODE;
struct V3DVERTEX;
struct VFDIR;

// The coefficients per vertex that the file operations use; 0 at start, set by a bake or the setter.
extern int32_t g_transferCoeffCount;
void V3D_SetTransferCoeffCount(int count);

struct V3DTRANSFERSAMPLE {
    double direction[3];  // unit
    const double* basis;  // coeffCount values
};
struct V3DSAMPLESET {
    int32_t sampleCount;
    int32_t coeffCount;
    const V3DTRANSFERSAMPLE* samples;
};

// A triangle that may block a vertex's view, from the occluder pool (5000 a chunk).
struct V3DOCCLUDER {
    const V3DVERTEX* corners[3];
    V3DOCCLUDER* next;
};

void V3D_BakeTransferCoeffs(V3DNODE* node, V3DMODEL* model, const V3DSAMPLESET* samples);
// Writes a plain disk file; 1 on success.
int V3D_SaveTransferCoeffs(V3DMODEL* model, const char* path);
// 1 when every record was read; 0 for no model, a "bip01" model, a file that does not open, or a record that names no
// node or runs past the file's end (the records before it stay loaded).
int V3D_LoadTransferCoeffs(V3DMODEL* model, VFDIR* dir, const char* path);
V3DOCCLUDER* V3D_BuildOccluders(V3DMODEL* model, const V3DVERTEX* vertex);
int V3D_IsOccluded(const V3DVERTEX* vertex, const double* direction, const V3DOCCLUDER* occluders);
int V3D_RayTriangleFromPoint(const V3DVERTEX* a, const V3DVERTEX* b, const V3DVERTEX* c, const double* origin,
                             const double* direction, double* t, double* u, double* v);
int V3D_PointsEqual(const float* p, const float* q);
// Empties the occluder pool and forgets the last blocking triangle (each bake starts so).
void V3D_ResetOccluders();
// Frees the occluder pool.
void V3D_ShutdownTransferCoeffs();
