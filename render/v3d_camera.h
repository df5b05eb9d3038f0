// The engine's camera and view record: the camera's input (position, angles, look vectors, field of view,
// viewport) and everything derived from it (matrices, frustum planes and corners, the pixel mapping). This header
// only declares the plain record; the view code owns its operations.
#pragma once

#include <cstdint>

#include "math/v3d_math.h"

// A frustum plane: unit normal, d = -normal . p and dist = normal . p for a point p of the plane. A point x lies on
// the outer side when normal . x + d > 0.
struct V3DCAMPLANE {
    float normal[3];
    float d;
    float dist;
};

// The same plane measured in absolute (double) world coordinates.
struct V3DCAMPLANED {
    float normal[3];
    double d;
    double dist;
};

// One shake group of three components.
struct V3DSHAKE {
    float current[3];
    float freq[3];
    float amp[3];
    float duration[3];
    float time[3];
};

struct V3DCAMERA {
    int32_t fovX, fovY;  // tenths of a degree
    int32_t width, height;
    int32_t maxXFixed, maxYFixed;  // (size - 1) * 65536
    float maxX, maxY;              // size - 0.5
    int32_t kind;                  // 2 perspective, anything else orthographic
    int32_t intAngles;
    int32_t doublePos;
    int32_t rotate90;
    float pos[3];
    double posD[3];
    float angles[3];  // yaw, pitch, roll
    int32_t iAngles[3];
    float lookDir[3];
    float lookUp[3];
    float flatDir[3];
    float backUpDir[3];
    V3DMATRIX view;
    V3DMATRIX proj;
    V3DMATRIX viewProj;  // rows give clip-space x, y, z and w of (x, y, z, 1)
    V3DMATRIX projCopy;
    // Viewport transform: screen x = ndc x * vpHalfWidth + vpCentreX, screen y = vpCentreY - ndc y * vpHalfHeight.
    float vpCentreX;
    float vpHalfWidth;
    float vpCentreY;
    float vpHalfHeight;
    float depthOffset;
    float depthScale;
    float halfFovX, sinHalfFovX, cosHalfFovX, tanHalfFovX;
    float halfFovY, sinHalfFovY, cosHalfFovY, tanHalfFovY;
    float vpLeft, vpTop, vpRight, vpBottom;  // right and bottom exclusive
    float nearDist;
    float farDist;
    float invFar;
    V3DCAMPLANE planes[6];  // eye, far, left, right, bottom, top
    V3DCAMPLANED planesD[6];
    float cornersView[8][3];
    float corners[8][3];
    double cornersD[8][3];
    int32_t shaking;
    float shakeOffset[3];
    V3DSHAKE shakePos;
    V3DSHAKE shakeAng;
};
