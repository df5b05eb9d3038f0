// Morph targets blended by weights, morph animation files (weights per frame) and vertex animation files (every
// frame of a node's vertices, positions quantised to 16 bits, normals to two angle bytes). Every operation rewrites
// the node's vertices in place and sets NODE_VERTSCHANGED; main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct V3DLIST;
struct V3DMODEL;
struct V3DMORPH;
struct V3DMORPHTARGET;
struct VFDIR;

// One mesh of a morph animation: a named list (by target name) of weight arrays, frameCount floats each.
struct V3DMORPHANIMMESH {
    int32_t frameCount;
    V3DLIST* weights;
};

// Meshes by node name (as the file gives it, a leading '*' kept).
struct V3DMORPHANIM {
    int32_t frameCount;  // largest frame count of the meshes
    int32_t frameRate;
    V3DLIST* meshes;
};

// Packed vertex: position = value x scale of its axis; normal from the two angle indices.
struct V3DPACKEDVERTEX {
    int16_t x, y, z;
    uint8_t longitude, latitude;
};

struct V3DVERTEXTRACK {
    int32_t frameCount;
    int32_t vertexCount;
    float scale[3];
    int32_t nameHash;         // V3D_HashString of the track name
    V3DPACKEDVERTEX* frames;  // frameCount x vertexCount, frame after frame
};

// Tracks by node name.
struct V3DVERTEXANIM {
    int32_t frameCount;   // largest track frame count
    int32_t quarterRate;  // 1 when any track was stored at a quarter of the frame rate
    V3DLIST* tracks;
};

// ---- Morph targets ----
V3DMORPHTARGET* V3D_GetMorphTarget(int index, V3DMORPH* morph);
// Rebuilds the node's vertices from the rest copy plus each target's deltas times its weight (one float per
// target; weights not above 0 leave the target out, weights above 100 act as 100). Runs that pass the node's
// vertices are cut there.
void V3D_ApplyMorph(V3DMORPH* morph, const float* weights);

// ---- Morph animation ----
// Null when the file cannot be opened, is malformed (negative counts, counts past the bytes left, cut inside a
// record; with a log line) or holds no mesh with targets.
V3DMORPHANIM* V3D_LoadMorphAnim(const char* path, VFDIR* dir);
V3DMORPHANIM* V3D_LoadMorphAnimBytes(const uint8_t* data, size_t size);
void V3D_FreeMorphAnim(V3DMORPHANIM* anim);
int V3D_GetMorphAnimFrameCount(V3DMORPHANIM* anim);
int V3D_GetMorphAnimFrameRate(V3DMORPHANIM* anim);
void V3D_SetMorphAnimFrameRate(V3DMORPHANIM* anim, int rate);
// Applies the weights of one frame (clamped to each mesh's frames) to the model's morphs of the meshes' names.
void V3D_ApplyMorphAnimAtKey(V3DMORPHANIM* anim, V3DMODEL* model, int frame);
// Applies weights lerped at a fractional frame; past rangeEnd the next frame is frame 0. Non-finite frames act as 0.
void V3D_ApplyMorphAnim(V3DMORPHANIM* anim, V3DMODEL* model, float frame, int rangeEnd);
// Writes the lerped weights of the animation's first mesh into weights[i] for the morph's target i of the same
// name (other slots are left alone); past rangeEnd the next frame is loopStart.
void V3D_SampleMorphWeights(int rangeEnd, V3DMORPHANIM* anim, V3DMORPH* morph, float* weights, float frame,
                            int loopStart);

// ---- Vertex animation ----
// Null when the file cannot be opened or is malformed (a track name without a NUL, negative or oversized counts,
// cut inside a record; with a log line). An empty file gives an animation without tracks.
V3DVERTEXANIM* V3D_LoadVertexAnim(const char* path, VFDIR* dir);
V3DVERTEXANIM* V3D_LoadVertexAnimBytes(const uint8_t* data, size_t size);
void V3D_FreeVertexAnim(V3DVERTEXANIM* anim);
int V3D_GetVertexAnimFrameCount(V3DVERTEXANIM* anim);
// Copies one stored frame (the index divided by 4 at quarter rate, clamped to each track) into the model's nodes.
void V3D_ApplyVertexAnimAtKey(V3DVERTEXANIM* anim, V3DMODEL* model, int frame);
// Writes a frame interpolated between two stored frames (past rangeEnd the next is loopStart).
void V3D_ApplyVertexAnim(int rangeEnd, V3DVERTEXANIM* anim, V3DMODEL* model, float frame, int loopStart);
// The unit normal of a packed vertex's angle indices.
void V3D_UnpackVertexNormal(int longitude, int latitude, float* normal);
