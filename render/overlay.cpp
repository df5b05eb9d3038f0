// Overlay objects: V3O loading with its bounds checks, sphere culling, per-draw vertex transforms with stamps,
// sphere mapping, clipping through the view's clipper and queueing into the immediate batch.
#include "render/overlay.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/alloc.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "math/fast_sqrt.h"
#include "math/v3d_math.h"
#include "platform/os/byte_order.h"
#include "render/material.h"
#include "render/matlib.h"
#include "render/v3d_2d.h"
#include "render/v3d_buffers.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"

// Turns a V3O mesh file into an overlay object and draws it in software. Loading checks the
// header, resolves material names against the library, then reads the vertices and the triangles,
// which keep pointers into the vertex array. A draw tests the bounding sphere, builds one
// object-to-clip matrix and takes each triangle through facing, outcodes, optional sphere mapping
// and clipping to screen vertices for the immediate batch. Triangles share vertices, so a draw
// stamp marks those already transformed. V3D_OverlayStats keeps running counts that nothing here
// resets.
V3DOVERLAYSTATS V3D_OverlayStats = {};

namespace {

// Magic, version and counts fill the first 28 bytes and eleven floats follow: 28 + 11 x 4 = 72.
constexpr int kHeaderBytes = 72;
constexpr int kSkipRecordBytes = 32;
constexpr int kVertexBytes = 12;
// Fields are read by offset: corner indices at 24, uv at 36, colours at 84, corner normals at 120,
// face normal at 156, plane distance at 172, material index at 176. The remaining bytes are
// ignored but still count towards the stride.
constexpr int kTriangleBytes = 184;
constexpr int kNameChars = 31;
constexpr uint32_t kCmpGreaterEqual = 7;
constexpr uint32_t kCmpAlways = 8;
constexpr int kMaxClipped = 16;

uint32_t g_defaultColor = 0xFFFFFFFFu;

// Outcode bits of a clip-space vertex.
int Outcode(const float* c) {
    // Code 0 means 0 <= z < w and -w < x, y < w, which also forces w > 0. Fill divides by w and
    // relies on this for triangles that skip the clipper.
    int code = 0;
    if (c[2] >= c[3])
        code |= 1;
    if (c[2] < 0.0f)
        code |= 2;
    if (c[0] >= c[3])
        code |= 4;
    if (c[0] <= -c[3])
        code |= 8;
    if (c[1] >= c[3])
        code |= 16;
    if (c[1] <= -c[3])
        code |= 32;
    return code;
}

// Row r of a 3 x 4 matrix applied to (x, y, z, 1).
float Row(const float* m, int r, const float* p) {
    return m[r * 4] * p[0] + m[r * 4 + 1] * p[1] + m[r * 4 + 2] * p[2] + m[r * 4 + 3];
}

float Dot3(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

uint32_t Byte(float value) {
    // The mask keeps the low eight bits and does not clamp, so the value must round to 0..255;
    // 127.5 gives 128.
    return uint32_t(std::lround(value)) & 0xFFu;
}

// A name the library lacks gives null. The load still succeeds, and V3D_OverlayDrawTriangle skips
// the triangles that use it. The active entry is resolved once, at load, so a later change of it
// is not followed.
V3DMATERIAL* LookupMaterial(V3DMATLIB* lib, const char* name) {
    void* data = nullptr;
    if (!lib->materials || !V3D_ListFind(name, lib->materials, nullptr, &data) || !data)
        return nullptr;
    auto* chain = static_cast<V3DMATERIAL*>(data);
    return chain->active ? chain->active : chain;
}

bool ReadTriangles(VFFILE* file, V3DOVERLAY* o, const std::vector<V3DMATERIAL*>& materials) {
    std::vector<uint8_t> bytes(size_t(o->triangleCount) * kTriangleBytes);
    if (!bytes.empty() &&
        VF_Read(bytes.data(), kTriangleBytes, size_t(o->triangleCount), file) != size_t(o->triangleCount))
        return false;
    for (int t = 0; t < o->triangleCount; ++t) {
        const uint8_t* p = bytes.data() + size_t(t) * kTriangleBytes;
        V3DOVERLAYTRIANGLE& tri = o->triangles[t];
        for (int c = 0; c < 3; ++c) {
            // Indices become pointers here, so the range check must come first; drawing follows
            // the pointers without another test.
            const int32_t index = int32_t(os::LoadLE32(p + 24 + 4 * c));
            if (index < 0 || index >= o->vertexCount)
                return false;
            tri.corners[c] = &o->vertices[index];
            tri.uv[c][0] = os::LoadLEFloat(p + 36 + 8 * c);
            tri.uv[c][1] = os::LoadLEFloat(p + 40 + 8 * c);
            for (int k = 0; k < 3; ++k) {
                tri.color[c][k] = os::LoadLEFloat(p + 84 + 12 * c + 4 * k);
                tri.normals[c][k] = os::LoadLEFloat(p + 120 + 12 * c + 4 * k);
            }
        }
        for (int k = 0; k < 3; ++k)
            tri.faceNormal[k] = os::LoadLEFloat(p + 156 + 4 * k);
        tri.planeDistance = os::LoadLEFloat(p + 172);
        const int32_t material = int32_t(os::LoadLE32(p + 176));
        // The index counts the name lines of the file, so a null entry is valid and only a number
        // outside the list fails the load.
        if (material < 0 || size_t(material) >= materials.size())
            return false;
        tri.material = materials[size_t(material)];
    }
    return true;
}

// Everything after the header; false for a file shorter than its counts or with an index out of range.
bool ReadBody(VFFILE* file, V3DOVERLAY* o, V3DMATLIB* lib, int32_t nameCount, int32_t skipCount, long fileSize) {
    std::vector<V3DMATERIAL*> materials;
    materials.reserve(size_t(nameCount));
    for (int32_t i = 0; i < nameCount; ++i) {
        char line[kNameChars + 1];
        if (!VF_Gets(line, sizeof line, file))
            return false;
        // Both line-end characters are cut, so files with either line ending give the same name.
        // Blanks become underscores before the lookup.
        line[std::strcspn(line, "\r")] = 0;
        line[std::strcspn(line, "\n")] = 0;
        for (char* c = line; *c; ++c)
            if (*c == ' ')
                *c = '_';
        // Names that were not found are stored too; dropping one would shift the index of the
        // names after it.
        materials.push_back(LookupMaterial(lib, line));
    }
    // The fixed-size records must all be in the file before anything is allocated for them.
    const long left = fileSize - VF_Tell(file);
    // The products are taken in 64 bits because a damaged count can overflow 32: 20,000,000
    // triangles x 184 bytes is 3,680,000,000.
    const int64_t need = int64_t(skipCount) * kSkipRecordBytes + int64_t(o->vertexCount) * kVertexBytes +
                         int64_t(o->triangleCount) * kTriangleBytes;
    if (left < 0 || need > left)
        return false;
    if (skipCount && VF_Seek(file, long(skipCount) * kSkipRecordBytes, 1) != 0)
        return false;
    // The extra byte keeps the request above zero for an empty mesh, so a null result means that
    // the allocation failed.
    o->vertices = static_cast<V3DOVERLAYVERTEX*>(V3D_Malloc(sizeof(V3DOVERLAYVERTEX) * size_t(o->vertexCount) + 1));
    o->triangles =
        static_cast<V3DOVERLAYTRIANGLE*>(V3D_Malloc(sizeof(V3DOVERLAYTRIANGLE) * size_t(o->triangleCount) + 1));
    if (!o->vertices || !o->triangles)
        return false;
    // Vertex stamps start at 0 while the first draw uses stamp 1, so no vertex looks transformed
    // before it is.
    std::memset(o->vertices, 0, sizeof(V3DOVERLAYVERTEX) * size_t(o->vertexCount));
    std::memset(o->triangles, 0, sizeof(V3DOVERLAYTRIANGLE) * size_t(o->triangleCount));
    for (int32_t v = 0; v < o->vertexCount; ++v) {
        uint8_t p[kVertexBytes];
        if (VF_Read(p, kVertexBytes, 1, file) != 1)
            return false;
        for (int k = 0; k < 3; ++k)
            o->vertices[v].position[k] = os::LoadLEFloat(p + 4 * k);
    }
    return ReadTriangles(file, o, materials);
}

void Fill(V3DTLVERTEX& out, const V3DCAMERA* cam, const float* clip, const float* uv, const float* rgb,
          const V3DMATERIAL* m) {
    const float w = 1.0f / clip[3];
    // With vpHalfWidth and vpCentreX both 320, clip x = 1 and w = 2 give 0.5 x 320 + 320 = 480.
    // The y term is subtracted because clip y points up and screen y points down.
    out.x = clip[0] * w * cam->vpHalfWidth + cam->vpCentreX;
    out.y = cam->vpCentreY - clip[1] * w * cam->vpHalfHeight;
    out.z = clip[2] * w * cam->depthScale + cam->depthOffset;
    out.rhw = w;
    // Materials keep alpha on a 0-1 scale; the vertex takes it scaled to a byte (0 or 1 would hide the overlay).
    const uint32_t alpha = Byte(m->diffuse[3] * 255.0f);
    out.diffuse = alpha << 24 | Byte(rgb[0]) << 16 | Byte(rgb[1]) << 8 | Byte(rgb[2]);
    out.specular = 0xFF000000u;
    out.u = m->scrollU + uv[0];
    out.v = m->scrollV + uv[1];
}

void Queue(const V3DTLVERTEX* vertices, int count, V3DMATERIAL* m) {
    const bool alphaTest = (m->flags & V3D_MAT_ALPHATEST) != 0;
    // The alpha test is set before the polygon is requested and put back afterwards, even when no
    // space was given, so later polygons do not inherit it.
    if (alphaTest) {
        V3D_SetAlphaTest(1);
        V3D_SetAlphaFunc(kCmpGreaterEqual);
    }
    V3DTLVERTEX* out = V3D_AllocPolygon(count, m->texture);
    if (out) {
        std::memcpy(out, vertices, sizeof(V3DTLVERTEX) * size_t(count));
        // Alpha-tested polygons lose the lit colour and material alpha that Fill computed and take
        // the colour of V3D_OverlaySetColor instead.
        if (alphaTest)
            for (int i = 0; i < count; ++i)
                out[i].diffuse = g_defaultColor;
        V3D_OverlayStats.queued++;
    }
    if (alphaTest) {
        V3D_SetAlphaTest(0);
        V3D_SetAlphaFunc(kCmpAlways);
    }
}

}  // namespace

// The caller owns the result and releases it with V3D_OverlayFree. The file is closed on each path
// out, and a failure after allocation frees the partly built object.
V3DOVERLAY* V3D_OverlayLoad(VFDIR* dir, const char* name, V3DMATLIB* lib) {
    if (!lib || !name)
        return nullptr;
    VFFILE* file = VF_Open(dir, name, "rb");
    if (!file)
        return nullptr;
    VF_Seek(file, 0, 2);
    const long fileSize = VF_Tell(file);
    VF_Seek(file, 0, 0);
    uint8_t h[kHeaderBytes];
    if (VF_Read(h, kHeaderBytes, 1, file) != 1 || std::memcmp(h, "V3OF", 4) != 0 || os::LoadLE32(h + 4) != 1) {
        VF_Close(file);
        return nullptr;
    }
    const int32_t nameCount = int32_t(os::LoadLE32(h + 12));
    const int32_t skipCount = int32_t(os::LoadLE32(h + 16));
    const int32_t vertexCount = int32_t(os::LoadLE32(h + 20));
    const int32_t triangleCount = int32_t(os::LoadLE32(h + 24));
    // Each name takes at least its line end, so a count beyond the file size is damage.
    if (nameCount < 0 || skipCount < 0 || vertexCount < 0 || triangleCount < 0 || nameCount > fileSize) {
        VF_Close(file);
        return nullptr;
    }
    auto* o = static_cast<V3DOVERLAY*>(V3D_Malloc(sizeof(V3DOVERLAY)));
    if (!o) {
        VF_Close(file);
        return nullptr;
    }
    // Zeroing first means that V3D_OverlayFree finds null, not garbage, in members that a failed
    // load never reached.
    std::memset(o, 0, sizeof *o);
    for (int i = 0; i < 11; ++i)
        o->header[i] = os::LoadLEFloat(h + 28 + 4 * i);
    o->vertexCount = vertexCount;
    o->triangleCount = triangleCount;
    o->list = V3D_ListCreate();
    const bool ok = o->list && ReadBody(file, o, lib, nameCount, skipCount, fileSize);
    VF_Close(file);
    if (!ok) {
        V3D_OverlayFree(o);
        return nullptr;
    }
    return o;
}

// The members go before the object that holds their pointers. Materials belong to the library and
// are left alone.
void V3D_OverlayFree(V3DOVERLAY* o) {
    if (!o)
        return;
    V3D_Free(o->triangles);
    V3D_Free(o->vertices);
    V3D_ListDestroy(o->list);
    V3D_Free(o);
}

void V3D_OverlaySetColor(int red, int green, int blue) {
    // The colour is shared by all overlays and affects polygons queued after the call. Each part
    // keeps its low eight bits, so 256 becomes 0.
    g_defaultColor = 0xFF000000u | uint32_t(red & 0xFF) << 16 | uint32_t(green & 0xFF) << 8 | uint32_t(blue & 0xFF);
}

void V3D_OverlayDraw(V3DCAMERA* cam, const float* objectToWorld, const float* worldToObject, V3DOVERLAY* o) {
    if (!o || !cam || !objectToWorld || !worldToObject)
        return;
    V3D_OverlayStats.tested++;
    // Header floats 6 to 8 are the sphere centre in object space and float 9 is the radius. The
    // radius is compared in world units without scaling, so the matrix must not enlarge the
    // object.
    const float* centre = o->header + 6;
    const float radius = o->header[9];
    const float world[3] = {Row(objectToWorld, 0, centre), Row(objectToWorld, 1, centre),
                            Row(objectToWorld, 2, centre)};
    const float toCentre[3] = {world[0] - cam->pos[0], world[1] - cam->pos[1], world[2] - cam->pos[2]};
    const float depth = Dot3(cam->lookDir, toCentre);
    // The sphere is dropped when it lies wholly before the near distance or beyond the far one.
    // With nearDist 1 and radius 2, depth -2 is culled because 1 > 0, while depth 0 stays.
    if (cam->nearDist > depth + radius || depth - radius > cam->farDist)
        return;
    // Plane normals point out of the view: a centre more than one radius on the positive side puts
    // the whole sphere outside.
    for (int i = 2; i < 6; ++i)
        if (Dot3(cam->planes[i].normal, world) + cam->planes[i].d > radius)
            return;
    // The camera is taken into object space once, so face planes, corner normals and positions can
    // be used as loaded.
    const float eye[3] = {Row(worldToObject, 0, cam->pos), Row(worldToObject, 1, cam->pos),
                          Row(worldToObject, 2, cam->pos)};
    V3DMATRIX model = {};
    // The twelve floats fill the first three rows; with m[15] set, the last row becomes 0, 0, 0,
    // 1.
    std::memcpy(model.m, objectToWorld, sizeof(float) * 12);
    model.m[15] = 1.0f;
    V3DMATRIX combined;
    V3D_MatMultiplyAffine(&cam->viewProj, &model, &combined);
    V3D_OverlayStats.drawn++;
    // Each draw takes a new stamp because the matrix may have changed. Reusing the old one would
    // leave the vertices with the clip positions of the previous draw.
    const int32_t stamp = ++o->drawStamp;
    for (int t = 0; t < o->triangleCount; ++t)
        V3D_OverlayDrawTriangle(cam, eye, combined.m, &o->triangles[t], stamp);
}

void V3D_OverlayDrawTriangle(V3DCAMERA* cam, const float* eye, const float* m, V3DOVERLAYTRIANGLE* tri, int32_t stamp) {
    V3DMATERIAL* material = tri->material;
    // The facing test runs before any transform, so vertices used by back faces alone cost
    // nothing. An eye exactly in the plane counts as behind it.
    if (!material || Dot3(tri->faceNormal, eye) <= tri->planeDistance)
        return;
    V3D_OverlayStats.frontFaces++;
    // The AND starts with all six bits set and the OR with none. Corner codes 4, 20, 4 give AND 4,
    // so the triangle is wholly outside one plane and is dropped. Codes 4, 0, 0 give AND 0 and OR
    // 4, so it is clipped.
    int andCode = 0x3F;
    int orCode = 0;
    for (V3DOVERLAYVERTEX* v : tri->corners) {
        if (v->stamp != stamp) {
            v->stamp = stamp;
            for (int r = 0; r < 4; ++r)
                v->clip[r] = m[r * 4] * v->position[0] + m[r * 4 + 1] * v->position[1] + m[r * 4 + 2] * v->position[2] +
                             m[r * 4 + 3];
            v->outcode = Outcode(v->clip);
            V3D_OverlayStats.transformed++;
        }
        andCode &= v->outcode;
        orCode |= v->outcode;
    }
    if (andCode)
        return;
    if (material->flags & V3D_MAT_ENVMAP) {
        for (int c = 0; c < 3; ++c) {
            const float* p = tri->corners[c]->position;
            // The view direction is mirrored about the corner normal in object space and the
            // result overwrites the loaded uv. It depends on the eye, so it is worked out again at
            // each draw, and before clipping, which interpolates it.
            float d[3] = {p[0] - eye[0], p[1] - eye[1], p[2] - eye[2]};
            V3D_FastNormalize(d);
            const float* n = tri->normals[c];
            const float nd = 2.0f * Dot3(n, d);
            const float r[3] = {d[0] - nd * n[0], d[1] - nd * n[1], d[2] - nd * n[2]};
            // For d = (0, 0, -1) and n = (0, 0, 1) the mirrored vector is (0, 0, 1), scale is 0.5
            // / 2 = 0.25 and uv is the map centre (0.5, 0.5).
            const float scale = 0.5f * V3D_FastRSqrt(r[0] * r[0] + r[1] * r[1] + (r[2] + 1.0f) * (r[2] + 1.0f));
            tri->uv[c][0] = r[0] * scale + 0.5f;
            tri->uv[c][1] = r[1] * scale + 0.5f;
        }
    }
    V3DTLVERTEX screen[kMaxClipped];
    int count = 3;
    if (orCode) {
        // The view's clipper takes quads: the triangle goes in with its last corner twice.
        const V3DRENDERCLIPHOOKS& hooks = V3D_GetRenderClipHooks();
        if (!hooks.ClipQuad)
            return;
        V3DCLIPVERTEX in[4];
        for (int c = 0; c < 4; ++c) {
            const int k = c < 3 ? c : 2;
            std::memcpy(in[c].pos, tri->corners[k]->clip, sizeof in[c].pos);
            std::memcpy(in[c].uv, tri->uv[k], sizeof in[c].uv);
            std::memcpy(in[c].rgba, tri->color[k], sizeof(float) * 3);
            // This only fills the slot: Fill reads three colour parts and takes alpha from the
            // material.
            in[c].rgba[3] = 255.0f;
        }
        V3DCLIPVERTEX out[kMaxClipped];
        count = hooks.ClipQuad(in, out, kMaxClipped);
        V3D_OverlayStats.clipped++;
        // Fewer than three points means that nothing is left in view; the triangle has still been
        // counted as clipped.
        if (count < 3)
            return;
        if (count > kMaxClipped)
            count = kMaxClipped;
        for (int i = 0; i < count; ++i)
            Fill(screen[i], cam, out[i].pos, out[i].uv, out[i].rgba, material);
    } else {
        for (int c = 0; c < 3; ++c)
            Fill(screen[c], cam, tri->corners[c]->clip, tri->uv[c], tri->color[c], material);
    }
    Queue(screen, count, material);
}

// The record starts zeroed, hence not loaded, and drawing it does nothing until both object and
// loaded are set. A record without its list is never returned.
V3DOVERLAYRECORD* V3D_NewOverlayRecord() {
    auto* record = static_cast<V3DOVERLAYRECORD*>(V3D_Malloc(sizeof(V3DOVERLAYRECORD)));
    if (!record)
        return nullptr;
    std::memset(record, 0, sizeof *record);
    record->list = V3D_ListCreate();
    if (!record->list) {
        V3D_Free(record);
        return nullptr;
    }
    return record;
}

void V3D_FreeOverlayRecord(V3DOVERLAYRECORD* record) {
    if (!record)
        return;
    // The record owns its object only while loaded is set; otherwise the object pointer is
    // ignored.
    if (record->loaded)
        V3D_OverlayFree(record->object);
    V3D_ListDestroy(record->list);
    V3D_Free(record);
}

void V3D_DrawOverlayRecord(V3DOVERLAYRECORD* record, V3DCAMERA* cam, const float* objectToWorld,
                           const float* worldToObject) {
    if (record && record->loaded)
        V3D_OverlayDraw(cam, objectToWorld, worldToObject, record->object);
}
