// Exports of a loaded level for modelling tools: 3DS (zone polygons, or zones and fragments) and Wavefront OBJ.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "scene/interior/v3d_level.h"

// Each writes nothing when enable is 0, the level is null, the path is not one plain file name (no separator, "..",
// drive) or the file cannot be created. Files go to the working folder; the OBJ export also writes "level.mtl".
void V3D_ExportLevelPortals3ds(const char* path, V3DLEVEL* level, int enable);
void V3D_ExportLevel3ds(const char* path, V3DLEVEL* level, int enable);
void V3D_ExportLevelObj(const char* path, V3DLEVEL* level, int enable);

// 3DS chunks: the id and a zero length, the chunk's position pushed on the stack; ending pops it and writes the
// length (header and everything nested) into the chunk.
void V3D_3dsBeginChunk(FILE* file, std::vector<long>* stack, uint16_t id);
void V3D_3dsEndChunk(std::vector<long>* stack, FILE* file);
