// Developer exports of the displacement terrain into the working folder: a top-down colour map as a 24-bit TGA and
// the tessellated patches around a point as a Wavefront OBJ mesh. File names must be plain basenames.
#pragma once

#include <cstdio>

struct V3DTERRAIN;
struct V3DPATCHNODE;

// An n x n map at `unitsPerPixel` over the root's side (p = side / u): one pixel per grid point of the patches of
// step p / 16 with `detail` set, else one per patch of step p. Nothing for a bad name, u <= 0, n outside 1 to
// 16384, a step that is none of the tree's, or a file that cannot be made.
void V3D_ExportTerrainMap(V3DTERRAIN* terrain, const char* name, int unitsPerPixel, int side, int detail);
// Writes the colours of the patches of one step into the open map export.
void V3D_ExportPatchColours(V3DTERRAIN* terrain, V3DPATCHNODE* node, int level);
// The tessellated leaves within r of x, y as an OBJ mesh (vertices numbered from 1 across patches).
void V3D_ExportTerrainObj(V3DTERRAIN* terrain, const char* name, double x, double y, double r);
void V3D_ExportPatchObj(V3DTERRAIN* terrain, V3DPATCHNODE* node, FILE* file, const double* box);
