// Helpers shared by the animation sources: the byte cursor they parse with and track freeing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "models/byte_cursor.h"

struct VFFILE;
struct V3DANIMTRACK;

namespace v3danim {

// Animation files are parsed with the model readers' bounded cursor.
using Cursor = v3dmodel::ByteCursor;

// Frees a track record and its keys.
void FreeTrack(V3DANIMTRACK* track);

}  // namespace v3danim
