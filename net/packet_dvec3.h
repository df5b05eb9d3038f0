// Double-precision positions in messages: three little-endian doubles.
#pragma once

#include "math/dgeometry.h"

class PacketBuffer;

// Appends x, y, z to the message being written.
void WriteDVec3(PacketBuffer& buffer, const velmora::math::DVec3& v);
// Reads x, y, z from the open message; a missing field reads as 0, as every reader does.
void ReadDVec3(PacketBuffer& buffer, velmora::math::DVec3& out);
