// Helpers shared by the animation sources: the byte cursor they parse with, track freeing, event times.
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

// A face event time in whole milliseconds: truncated, 0 for a non-finite time, held at the int32 range.
int32_t Milliseconds(double seconds);

}  // namespace v3danim
