// Test-only writers of interior level files: ".ilv" (versions 6 and 7), its ".lvol" and ".tangent" companions, and
// "ilvpack.vmp". The inputs are the level's own record types; every field is written by hand, little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "scene/interior/v3d_level.h"

namespace levelwriter {

struct Level {
    uint32_t version = 7;
    uint32_t clusterCount = 0;
    std::vector<V3DSHADERREF> shaderRefs;
    std::vector<std::string> names;
    std::vector<V3DCULLNODE> cullNodes;
    std::vector<V3DBSPNODE> bspNodes;
    std::vector<V3DCULLLEAF> cullLeaves;
    std::vector<int32_t> fragmentRefs;
    std::vector<V3DFRAGMENT> fragments;
    std::vector<V3DSURFACE> surfaces;  // link, light bits and frame mark are not written
    std::vector<V3DLEVELVERTEX> vertices;
    std::vector<uint32_t> indices;
    std::vector<uint8_t> opaque;
    std::vector<V3DDOOR> doors;
    std::vector<V3DZONE> zones;
    std::vector<uint16_t> groupWords;
    std::vector<std::array<uint16_t, 8>> clusterLists;
    std::vector<uint8_t> clusterBytes;  // clusterCount bytes (zeros when shorter)
    std::vector<V3DDOOREVENT> doorEvents;
    std::vector<uint8_t> clusterBits;  // clusterCount rows of (clusterCount + 7) / 8 bytes (zeros when shorter)
    std::vector<std::vector<uint8_t>> lightmaps;  // 196608 bytes each, blue-green-red
};

// The file's bytes; arrayOffsets (when given) receives the file offset of each of the 18 arrays and, last, the
// offset of the lightmap pixels.
std::string Ilv(const Level& level, std::vector<size_t>* arrayOffsets = nullptr);

// A shader reference.
V3DSHADERREF Ref(const char* name, uint32_t surfaceFlags = 0, uint32_t contentFlags = 0);
// A surface of one shader reference over a run of vertices and indices.
V3DSURFACE Surface(int shader, int lightmap, uint32_t firstVertex, uint16_t vertexCount, uint32_t firstIndex,
                   uint16_t indexCount, int door = -1);
// A door over a run of surfaces, everything else none (-1) or 0.
V3DDOOR Door(int32_t firstSurface, int32_t surfaceCount);
// One 256 x 256 lightmap of a single colour.
std::vector<uint8_t> FlatLightmap(uint8_t blue, uint8_t green, uint8_t red);
// A quad (two triangles) in the plane z of the rectangle, appended to the level with its surface; returns the
// surface index.
int AddQuad(Level* level, int shader, int lightmap, float x0, float y0, float x1, float y1, float z, int door = -1);
// Wraps every surface in one box-tree leaf and fragment seen from cluster 0, with one cluster and a one-node BSP
// whose front side is cluster 0.
void AddSingleCluster(Level* level);
// A surface over the given corner positions (3 floats each, at most 65535 of them) and triangle indices into them;
// returns the surface index.
int AddMesh(Level* level, int shader, int lightmap, const std::vector<float>& positions,
            const std::vector<uint32_t>& indices, int door = -1);
// One cluster and a one-node BSP as AddSingleCluster, but a real box tree: the world surfaces (door -1), one
// fragment each, are split at the median of their centres along the box's longest axis until a leaf holds at most
// leafSurfaces of them. Children follow their parent.
void AddBoxTree(Level* level, int leafSurfaces = 4);

struct LightVolumes {
    std::vector<V3DLVPLANE> planes;
    std::vector<V3DLVBOX> boxes;
    std::vector<V3DLIGHTVOLUME> volumes;
};
std::string Lvol(const LightVolumes& volumes);
// vertexCount tangent frames (9 floats a vertex), then the second lightmap set.
std::string Tangents(const std::vector<float>& frames, const std::vector<std::vector<uint8_t>>& lightmaps);

// Gives every surface of four corners (the first 16) its texture coordinates, repeating every `tile` along its two
// edges from its first corner, and its own 64 x 64 tile of lightmap 0 holding the light of the two-room building's
// lamps (one under each room's ceiling, 3.5 up, warm; lengths in units of m) over it.
void LightSurfaces(Level* level, float m, float tile);
// A small building: two rooms along x (room 0 at x 0..10, room 1 at x 10..20, y 0..10, floors at z 0) with
// the shaders "textures/base/floor" (the floors), "textures/base/wall" (the walls) and "textures/base/door" (the
// three moving parts) and one lightmap lit by LightSurfaces (texture tiles of 2); door 0 (a panel 1.5 up) slides +y by
// 2 between the rooms (box x 9.5..10.5, y 4..6, z 0..3, trigger margin 1, speed 1, stay-open 3 s); door 1 is a door of
// model 1 in the back wall of room 1; door 2 a lift in room 1 (box x 15..17, y 2..4, z 0..0.2, no trigger margin)
// rising 3 at speed 1, 3 s after it is set off. Walls 4 high close the rooms: the front one (x 0) and the middle one
// (x 10) leave a doorway at y 4..6 under a lintel from 3 up; the back (x 20) and side walls are whole. Zone 0 anchors
// in room 0, zone 100 (an exit) lies in room 1. The light volumes are "front" over room 0 and "back" over room 1
// (priority 0 each). Every length (and speed) is multiplied by m, the level's units to one of these.
struct Building {
    Level level;
    LightVolumes volumes;
};
Building TwoRoomBuilding(float m = 1.0f);

// "ilvpack.vmp".
struct PackRow {
    uint8_t formatCode = 0;
    uint32_t hash = 0;
    uint16_t size0 = 0, size1 = 0;
    uint8_t bytes[6] = {};
    std::string name;
};
struct PackShader {
    std::string name;
    V3DLEVELSHADER record{};  // pointers are not written
    int32_t rows[8][8];       // texture rows (-1 empty)
    int32_t material = -1;
    std::vector<std::vector<V3DTCMOD>> tcMods;  // per stage, tcModCount entries each
    PackShader();
};
struct Pack {
    std::vector<std::string> names;
    std::vector<PackRow> rows;
    std::vector<PackShader> shaders;
    int32_t tcModTotal = -1;  // -1: the sum of the shaders' tcmods
};
std::string LevelPack(const Pack& pack);

}  // namespace levelwriter
