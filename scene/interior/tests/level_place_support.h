// Shared by the placement tests: a level record of n clusters whose bit rows let every cluster see every other.
#pragma once

#include "scene/interior/v3d_level.h"

inline V3DLEVEL ClusterLevel(int n) {
    V3DLEVEL l;
    l.header[V3D_LH_CLUSTERS] = uint32_t(n);
    l.clusterBitRowBytes = (n + 7) / 8;
    l.clusterBits.assign(size_t(n) * size_t(l.clusterBitRowBytes), 0xFF);
    return l;
}
