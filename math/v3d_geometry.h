// The engine's intersection and overlap tests: cones against spheres, boxes and rectangles, rays against
// boxes, spheres and planes, and a 2D segment-line intersection. Each returns 1 for a hit or overlap and
// 0 otherwise (0 also for null records) and writes optional results through pointers. Pure, reentrant.
#pragma once

// Cone with a single-precision apex. The half-angle is in tenths of a degree; the last three fields
// are precomputed by V3D_ConeInit (invSin is 1 when the sine is 0).
struct V3DCONE {
    float apex[3];
    float axis[3];  // unit
    float halfAngle;
    float sin2;
    float cos2;
    float invSin;
};

// The same cone with a double-precision apex.
struct V3DCONED {
    double apex[3];
    float axis[3];
    float halfAngle;
    float sin2;
    float cos2;
    float invSin;
};

struct V3DSPHERE {
    float centre[3];
    float radius;
    float radius2;
};

struct V3DSPHERED {
    double centre[3];
    double radius;
    double radius2;
};

// A ray in double precision: origin, three words these tests do not read, then the direction.
struct V3DRAYD {
    double origin[3];
    double reserved[3];
    double dir[3];
};

// The plane n . p + d = 0.
struct V3DPLANED {
    float normal[3];
    double d;
};

void V3D_ConeInit(V3DCONE* out, const float* apex, const float* axis, float halfAngle);
// The same for a double-precision apex.
void V3D_ConeInitD(V3DCONED* out, const double* apex, const float* axis, float halfAngle);
int V3D_ConeSphereTestF(const V3DCONE* cone, const V3DSPHERE* sphere);
int V3D_ConeSphereTest(const V3DCONED* cone, const V3DSPHERED* sphere);

// Boxes are six floats (min x, y, z, max x, y, z); touching faces overlap.
int V3D_BoxOverlap(const float* a, const float* b);
// 0 when disjoint; else 1 and out = (max of the mins, min of the maxes). out may alias a or b.
int V3D_BoxIntersection(const float* a, float* out, const float* b);
// Rectangles are four doubles (min x, min y, max x, max y); touching edges overlap.
int V3D_Rect2dOverlap(const double* a, const double* b);

// Segment a1-a2 against the infinite line through b1 and b2 (two floats each); the hit may lie up to
// 1e-6 of the segment beyond either end. Near-parallel (|den| < 0.001) gives 0. out may be null.
int V3D_SegmentLineIntersect2D(const float* a1, const float* a2, const float* b1, const float* b2, float* out);

// Ray from origin along dir against the box; an origin inside gives the origin with parameter 0.
// hit (3 values) and t may be null.
int V3D_RayBoxIntersect(float* hit, const float* origin, const float* dir, float minX, float minY, float minZ,
                        float maxX, float maxY, float maxZ, float* t);
int V3D_RayBoxIntersectD(double* hit, const double* origin, const float* dir, double minX, double minY, double minZ,
                         double maxX, double maxY, double maxZ, double* t);
// First hit of the ray (unit dir) on the sphere within maxDistance; from inside: the origin, distance 0.
int V3D_RaySphereIntersect(const float* origin, const float* dir, float maxDistance, const float* centre, float radius,
                           float* hit, float* distance);
// Hit of the ray on the plane at a non-negative parameter; hit (3 doubles) and t may be null.
int V3D_RayPlaneIntersectD(const V3DRAYD* ray, const V3DPLANED* plane, double* hit, double* t);

// Writes the direction to out unchanged (a cone-sampling helper whose offsets are both zero).
void V3D_ConeDirection(const float* dir, float* out);
