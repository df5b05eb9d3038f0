// The Bullet backend's conversions between the stand-in's vectors and poses and Bullet's.
#pragma once

#include <LinearMath/btTransform.h>
#include <LinearMath/btVector3.h>

#include "platform/physics_sdk/physics_sdk.h"

namespace nx::bullet {

// Copies vectors and poses component by component between the two type systems, with ToBt and
// FromBt overloaded so that callers use the same two names for either kind.
inline btVector3 ToBt(const Vec3& v) {
    return btVector3(v.x, v.y, v.z);
}
inline Vec3 FromBt(const btVector3& v) {
    return {v.x(), v.y(), v.z()};
}

inline btTransform ToBt(const Mat34& pose) {
    // btMatrix3x3 takes its nine values row by row, so m[r][c] lands in basis[r][c], just where
    // FromBt reads it back.
    btMatrix3x3 basis(pose.m[0][0], pose.m[0][1], pose.m[0][2], pose.m[1][0], pose.m[1][1], pose.m[1][2], pose.m[2][0],
                      pose.m[2][1], pose.m[2][2]);
    return btTransform(basis, btVector3(pose.t.x, pose.t.y, pose.t.z));
}

inline Mat34 FromBt(const btTransform& transform) {
    Mat34 pose;
    const btMatrix3x3& basis = transform.getBasis();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            pose.m[r][c] = basis[r][c];
    const btVector3& o = transform.getOrigin();
    pose.t = {o.x(), o.y(), o.z()};
    return pose;
}

}  // namespace nx::bullet
