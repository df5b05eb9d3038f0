// The spline file: a point count, the closed flag and eight little-endian floats per point.
#include <cstdint>

#include "core/file_layer.h"
#include "core/log.h"
#include "math/spline.h"
#include "platform/os/byte_order.h"

namespace {

constexpr int kFloatsPerPoint = 8;  // key, x, y, z, w, tension, continuity, bias
constexpr long kPointBytes = kFloatsPerPoint * 4;

bool ReadInt32(VFFILE* file, int32_t* out) {
    uint8_t b[4];
    if (VF_Read(b, 4, 1, file) != 1)
        return false;
    *out = static_cast<int32_t>(os::LoadLE32(b));
    return true;
}

// Bytes from the current position to the end, or -1 when the file cannot tell.
long BytesLeft(VFFILE* file) {
    const long here = VF_Tell(file);
    if (here < 0 || VF_Seek(file, 0, 2) != 0)
        return -1;
    const long end = VF_Tell(file);
    if (VF_Seek(file, here, 0) != 0 || end < here)
        return -1;
    return end - here;
}

}  // namespace

V3DSPLINE* V3D_SplineRead(VFFILE* file) {
    int32_t count = 0;
    int32_t closed = 0;
    if (!file || !ReadInt32(file, &count) || count <= 0 || !ReadInt32(file, &closed))
        return nullptr;
    // The count comes from the file: it must fit in the bytes that follow before anything is allocated.
    const long left = BytesLeft(file);
    if (left < 0 || count > left / kPointBytes) {
        LogPrintf(2, "Spline file: %d points do not fit in %ld bytes\n", count, left);
        return nullptr;
    }
    V3DSPLINE* spline = V3D_SplineCreate(closed);
    if (!spline)
        return nullptr;
    for (int32_t i = 0; i < count; ++i) {
        uint8_t b[kPointBytes];
        if (VF_Read(b, kPointBytes, 1, file) != 1) {
            V3D_SplineFree(spline);
            return nullptr;
        }
        float f[kFloatsPerPoint];
        for (int k = 0; k < kFloatsPerPoint; ++k)
            f[k] = os::LoadLEFloat(b + 4 * k);
        V3D_SplineAddPoint(f + 1, spline, f[0], f[5], f[6], f[7]);
    }
    return spline;
}

int V3D_SplineWrite(V3DSPLINE* spline, VFFILE* file) {
    if (!spline || !file)
        return 0;
    const int count = V3D_SplineGetCount(spline);
    uint8_t head[8];
    os::StoreLE32(head, static_cast<uint32_t>(count));
    os::StoreLE32(head + 4, static_cast<uint32_t>(spline->closed));
    if (VF_Write(head, count > 0 ? 8 : 4, 1, file) != 1)
        return 0;
    for (int i = 0; i < count; ++i) {
        float key = 0.0f, tension = 0.0f, continuity = 0.0f, bias = 0.0f;
        float pos[4] = {};
        V3D_SplineGetPoint(spline, i, &key, pos, &tension, &continuity, &bias);
        const float f[kFloatsPerPoint] = {key, pos[0], pos[1], pos[2], pos[3], tension, continuity, bias};
        uint8_t b[kPointBytes];
        for (int k = 0; k < kFloatsPerPoint; ++k)
            os::StoreLEFloat(b + 4 * k, f[k]);
        if (VF_Write(b, kPointBytes, 1, file) != 1)
            return 0;
    }
    return 1;
}
