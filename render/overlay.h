// Overlay objects: small pre-lit triangle meshes read from V3O files, culled by their bounding sphere, transformed
// and clipped in software and handed to the immediate batch; and the material library's overlay object records.
#pragma once

#include <cstdint>

struct V3DCAMERA;
struct V3DLIST;
struct V3DMATERIAL;
struct V3DMATLIB;
struct VFDIR;

struct V3DOVERLAYVERTEX {
    int32_t stamp;  // draw stamp of the last transform
    int32_t outcode;
    float position[3];
    float clip[4];  // clip-space x, y, z, w of the last transform
};

struct V3DOVERLAYTRIANGLE {
    V3DOVERLAYVERTEX* corners[3];
    float uv[3][2];     // replaced by sphere-map coordinates for ENVMAP materials
    float color[3][3];  // red, green, blue on the 0-255 scale
    float normals[3][3];
    float faceNormal[3];
    float planeDistance;    // visible when faceNormal . eye > planeDistance
    V3DMATERIAL* material;  // null: never drawn
};

struct V3DOVERLAY {
    float header[11];  // the file's eleven floats: six unused, sphere centre x, y, z, radius, one unused
    V3DOVERLAYVERTEX* vertices;
    V3DOVERLAYTRIANGLE* triangles;
    int32_t drawStamp;
    int32_t vertexCount;
    int32_t triangleCount;
    V3DLIST* list;
};

// The material library's OBJECT entry.
struct V3DOVERLAYRECORD {
    int32_t loaded;
    int32_t animate;      // 0 OFF, 1 HEADING, 2 PITCH, 3 X_OFFSET, 4 Y_OFFSET, 5 Z_OFFSET; | 0x20 when not animated
    int32_t objectClass;  // 0 DEFAULT, 1 DOOR
    V3DOVERLAY* object;
    float value;
    float params[4];
    float drop;
    V3DLIST* list;
};
constexpr int32_t V3D_OVERLAY_STATIC = 0x20;

// Drawing statistics: objects tested, objects drawn, front faces, vertices transformed, triangles clipped,
// polygons queued.
struct V3DOVERLAYSTATS {
    int32_t tested, drawn, frontFaces, transformed, clipped, queued;
};
extern V3DOVERLAYSTATS V3D_OverlayStats;

// Null when the library is null, the file cannot be opened or read whole, the magic or version is wrong, or an
// index or count is out of range (logged "error loading V3O '%s'" style by the caller).
V3DOVERLAY* V3D_OverlayLoad(VFDIR* dir, const char* name, V3DMATLIB* library);
void V3D_OverlayFree(V3DOVERLAY* object);
// Matrices are 3 rows of 4 floats (object to world, world to object).
void V3D_OverlayDraw(V3DCAMERA* camera, const float* objectToWorld, const float* worldToObject, V3DOVERLAY* object);
void V3D_OverlayDrawTriangle(V3DCAMERA* camera, const float* eye, const float* objectToClip,
                             V3DOVERLAYTRIANGLE* triangle, int32_t stamp);
// Colour of ALPHATEST triangles: opaque red, green, blue (opaque white at start).
void V3D_OverlaySetColor(int red, int green, int blue);

V3DOVERLAYRECORD* V3D_NewOverlayRecord();
void V3D_FreeOverlayRecord(V3DOVERLAYRECORD* record);
void V3D_DrawOverlayRecord(V3DOVERLAYRECORD* record, V3DCAMERA* camera, const float* objectToWorld,
                           const float* worldToObject);
