// Shared fixture of the animation tests: a byte builder for the clip file forms and model loading through the model
// tests' fixture.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "math/v3d_math.h"
#include "models/anim/v3d_anim.h"
#include "platform/os/byte_order.h"
#include "tools/clip_writer.h"

namespace atest {

// The byte builder and the packed clip come from the clip writer the sample data uses too.
using clipwriter::Bytes;
using clipwriter::PackedClip;

// The identity rotation as a packed quaternion.
constexpr uint32_t kIdentityPacked = 3u | (512u << 22) | (512u << 12) | (512u << 2);

inline V3DANIMTRACK* Track(V3DANIM* clip, const char* name);

}  // namespace atest

#include "core/list.h"

inline V3DANIMTRACK* atest::Track(V3DANIM* clip, const char* name) {
    void* data = nullptr;
    if (!clip || !V3D_ListFind(name, clip->tracks, nullptr, &data))
        return nullptr;
    return static_cast<V3DANIMTRACK*>(data);
}
