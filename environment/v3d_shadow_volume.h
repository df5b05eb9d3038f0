// Terrain shadow volumes: greyscale images cast through an extruded box or a projector frustum, kept in the
// terrain's list under a box tree, and the light factor they leave at a point (1 unshadowed, 0 fully shadowed).
// Main thread only: queries write the volumes' link words.
#pragma once

#include <cstdint>

#include "environment/v3d_displacement.h"

struct V3DTERRAIN;

struct V3DSHADOWVOLUME {
    V3DBOXRECORD box;  // result link, chain link, box
    float minZ, maxZ;
    float uRow[4];  // a, b, c, offset
    float uExtent;
    float vRow[4];
    float length;  // at most 5000
    float wRow[4];
    float wExtent;
    float uTexelScale;
    float fade;
    float wTexelScale;
    const uint8_t* image;  // 0 no shadow, 255 full; the caller's
    int32_t imageWidth, imageHeight;
    int32_t projected;
    double origin[3];
    float projector[16];  // rows u, v, depth (4 floats each), near depth, fade start, two unread
};

// A new volume appended to the terrain's list; a projector (16 floats) makes it a projector volume. Null without a
// terrain, origin or direction, or out of memory.
V3DSHADOWVOLUME* V3D_AddShadowVolume(const float* projector, V3DTERRAIN* terrain, float uExtent, float wExtent,
                                     float length, const double* origin, const float* direction, const uint8_t* image,
                                     int imageWidth, int imageHeight);
// Places the volume again; a null image keeps the old image and size.
void V3D_SetShadowVolume(V3DSHADOWVOLUME* volume, V3DTERRAIN* terrain, float uExtent, float wExtent, float length,
                         const double* origin, const float* direction, const uint8_t* image, int imageWidth,
                         int imageHeight);
void V3D_RemoveShadowVolume(V3DSHADOWVOLUME* volume, V3DTERRAIN* terrain);
// Drops the volume tree and re-tessellates the patches under the volume.
void V3D_InvalidateShadowVolume(V3DTERRAIN* terrain, V3DSHADOWVOLUME* volume);
// The volume tree's root when a volume's box and height range overlap the query box, else null.
V3DBOXNODE* V3D_QueryShadowVolumes(V3DTERRAIN* terrain, int minX, int minY, float minZ, int maxX, int maxY, float maxZ);
float V3D_GetShadowFactor(V3DBOXNODE* tree, float z, double x, double y);
float V3D_GetShadowFactorExcept(V3DBOXNODE* tree, const V3DSHADOWVOLUME* excluded, double x, double y, float z);
float V3D_VolumeShadowFactor(const V3DSHADOWVOLUME* volume, float z, double x, double y, int ix, int iy);
// 1.0 as soon as one volume of the terrain darkens the point, else 0.
float V3D_AnyShadowAt(V3DTERRAIN* terrain, double x, double y, float z);
// The same factor with each volume applying at every height over its box.
float V3D_GetShadowFactorAnyHeight(V3DBOXNODE* tree, double x, double y, float z);
float V3D_ShadowFactorInTreeAnyHeight(V3DBOXNODE* node, int ix, int iy, double x, double y, float z);
float V3D_VolumeShadowFactorAnyHeight(const V3DSHADOWVOLUME* volume, double x, double y, float z, int ix, int iy);
