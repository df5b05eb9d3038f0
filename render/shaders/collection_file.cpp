// Mesh collection records: the texture records with their extension retry, the file reader (versions 1 to 7) and
// writer (version 7), the builder from model nodes, the accessors and the material libraries' owner table.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "core/log.h"
#include "math/fast_sqrt.h"
#include "models/byte_cursor.h"
#include "models/v3d_model.h"
#include "platform/os/byte_order.h"
#include "render/image_readers.h"
#include "render/material.h"
#include "render/matlib.h"
#include "render/matlib_owners.h"
#include "render/shaders/v3d_collection.h"
#include "render/texture_manager.h"
#include "render/v3d_format.h"

namespace {

// When set, this hook fills the pixels of both collection textures in place of the texture
// manager. g_textureHookData is handed to it on each call.
V3DCollTextureHook g_textureHook;
void* g_textureHookData;

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Nine floats of 4 bytes: 3 for position, 3 for normal, 2 for u and v, and the ignored one.
constexpr int kOldVertexBytes = 36;  // position, normal, u, v and an ignored float

char* CopyText(const char* text) {
    const size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(V3D_Malloc(n));
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}

// Pass release as false when the texture object must outlive the record, or when the record has
// none yet. The name and the record itself are freed either way.
void FreeTextureRecord(V3DCOLLTEXTURE* record, bool release) {
    if (!record)
        return;
    if (release && record->texture)
        V3D_ReleaseTexture(record->texture);
    V3D_Free(record->name);
    V3D_Free(record);
}

// The other extensions tried, in order, when a file does not open.
struct ExtensionRetry {
    const char* extension;
    const char* others[2];
};
// Each extension heads one row, so a name can match at most one of them.
const ExtensionRetry kExtensionRetries[] = {
    {"tga", {"dds", "mip"}},
    {"dds", {"tga", "mip"}},
    {"mip", {"dds", "tga"}},
};

// Reads the image header by the extension; fills width, height, levels and a format code (0 when none).
bool ReadImageHeader(VFFILE* file, const char* extension, const V3DFORMAT* format, int* width, int* height, int* levels,
                     int* formatCode) {
    // Most of these only satisfy the header readers' output parameters and are dropped on return.
    int alpha = 0, estimate = 0, depth = 0, other = 0, imageWidth = 0, imageHeight = 0, imageType = 0;
    *formatCode = 0;
    // The comparisons are case-sensitive, so the caller must pass the extension in lower case.
    if (std::strcmp(extension, "dds") == 0)
        return V3D_DDS_ReadMagic(file) == 1 &&
               V3D_DDS_ReadHeader(file, 0, width, height, levels, &alpha, &estimate, formatCode, &other) == 1;
    if (std::strcmp(extension, "mip") == 0)
        return V3D_MIP_ReadHeader(file, format, 0, width, height, levels, &other, &alpha, &estimate, formatCode) == 1;
    if (std::strcmp(extension, "tga") == 0)
        return V3D_TGA_ReadHeader(file, format, width, height, levels, &depth, &alpha, &estimate, formatCode,
                                  &imageWidth, &imageHeight, &imageType) == 1;
    return false;
}

// Fills a prepared record's pixels through the hook or the texture manager; false when the image cannot be read.
bool FillTexture(V3DCOLLTEXTURE* record, VFDIR* dir) {
    if (g_textureHook) {
        // The hook reports no result, so with a hook installed filling counts as a success.
        g_textureHook(record, g_textureHookData);
        return true;
    }
    return V3D_TexLoad_File(record->texture, dir, record->name, nullptr) == V3D_TEXLOAD_OK;
}

// ---- Reading --------------------------------------------------------------------------------------------------------

struct Reader {
    // Cursor over the whole file in memory. Its cut flag is tested after a run of reads, not after
    // each value.
    v3dmodel::ByteCursor in;
    int version = 0;
    // Once set it stays set, and every later Count then returns 0.
    bool bad = false;

    // Reads a count and refuses it if the bytes left cannot hold that many items. Dividing the
    // bytes left avoids an overflowing product: with 100 bytes left and 6 bytes each, 16 passes
    // and 17 fails. A bytesEach of 0 skips the size test.
    int32_t Count(size_t bytesEach) {
        const int32_t n = in.I32();
        if (in.cut || n < 0 || (bytesEach && size_t(n) > in.Left() / bytesEach))
            bad = true;
        return bad ? 0 : n;
    }
    // A name of `length` bytes (1..264, ending in its zero) into a new block; false when refused.
    bool Name(int32_t length, char** out) {
        const uint8_t* p = nullptr;
        // The final zero is required so that later strlen calls stop inside the block.
        if (length < 1 || length > V3D_COLL_MAX_NAME || !in.Take(size_t(length), &p) || p[length - 1] != 0) {
            bad = true;
            return false;
        }
        *out = static_cast<char*>(V3D_Malloc(size_t(length)));
        if (!*out) {
            bad = true;
            return false;
        }
        std::memcpy(*out, p, size_t(length));
        return true;
    }
};

// Reads one mesh in file order. On false the mesh may be half filled; its blocks stay attached to
// it, and V3D_LoadCollection frees them through Fail.
bool ReadMesh(Reader& r, V3DCOLLMESH& mesh) {
    // Version 1 files store no matrix, so this identity is what they keep.
    std::memcpy(mesh.matrix, kIdentity, sizeof kIdentity);
    if (r.version >= 7) {
        const int32_t nameLength = r.in.I32();
        // A length of zero or less means the mesh has no name and leaves the pointer null.
        if (nameLength > 0 && !r.Name(nameLength, &mesh.name))
            return false;
    }
    // A triangle is three 16-bit indices, 6 bytes. Both counts come before the data, and each is
    // tested alone against the bytes left; the cut test further down catches the case where the
    // two together do not fit.
    const int32_t triangles = r.Count(6);
    const int vertexBytes = r.version >= 6 ? int(sizeof(V3DCOLLVERTEX)) : kOldVertexBytes;
    const int32_t vertices = r.Count(size_t(vertexBytes));
    // Indices are 16-bit.
    if (r.bad || vertices > 65536)
        return false;
    mesh.triangleCount = triangles;
    mesh.vertexCount = vertices;
    // A count of zero still asks for one element, so a null result can be taken as a failed
    // allocation.
    mesh.vertices = static_cast<V3DCOLLVERTEX*>(V3D_Malloc(sizeof(V3DCOLLVERTEX) * size_t(vertices ? vertices : 1)));
    mesh.indices = static_cast<uint16_t*>(V3D_Malloc(6 * size_t(triangles ? triangles : 1)));
    if (!mesh.vertices || !mesh.indices)
        return false;
    for (int i = 0; i < vertices; ++i) {
        V3DCOLLVERTEX& v = mesh.vertices[i];
        r.in.Floats(v.position, 3);
        r.in.Floats(v.normal, 3);
        v.u = r.in.F32();
        v.v = r.in.F32();
        if (r.version >= 6) {
            v.u2 = r.in.F32();
            v.v2 = r.in.F32();
            r.in.Floats(v.tangent, 3);
            r.in.Floats(v.binormal, 3);
        } else {
            // Steps over the ignored float so that the next vertex starts at the right byte.
            r.in.F32();
            // Old vertices have one coordinate pair and no tangent frame: the second pair repeats
            // the first, and the tangent and binormal get fixed axes, z and y.
            v.u2 = v.u;
            v.v2 = v.v;
            v.tangent[0] = v.tangent[1] = 0, v.tangent[2] = 1;
            v.binormal[0] = v.binormal[2] = 0, v.binormal[1] = 1;
        }
    }
    for (int i = 0; i < 3 * triangles; ++i) {
        mesh.indices[i] = r.in.U16();
        // Every index must name a vertex of this mesh: with 4 vertices, 0 to 3 pass and 4 refuses
        // the file. A mesh without vertices can therefore have no triangles.
        if (mesh.indices[i] >= vertices)
            return false;
    }
    if (r.version >= 2)
        r.in.Floats(mesh.matrix, 16);
    // Versions 3 and 4 store bounds too. They are read to keep the cursor in step, then replaced
    // by computed ones below.
    if (r.version >= 3) {
        r.in.Floats(mesh.boundsMin, 3);
        r.in.Floats(mesh.boundsMax, 3);
    }
    if (r.in.cut)
        return false;
    // Must run after the vertices are read and before the radius, which is derived from these
    // bounds.
    if (r.version < 5)
        V3D_ComputeCollectionBounds(&mesh);
    // The radius is not stored in the file; it is half the diagonal of the bounds. Sides of 2, 3
    // and 6 give 4 + 9 + 36 = 49, a diagonal of about 7 and a radius of about 3.5.
    float d2 = 0;
    for (int k = 0; k < 3; ++k) {
        const float d = mesh.boundsMax[k] - mesh.boundsMin[k];
        d2 += d * d;
    }
    mesh.radius = 0.5f * V3D_FastSqrt(d2);
    return true;
}

// Frees a partly built collection and returns null, so callers can leave with one statement. It
// relies on the collection and its mesh records having been zeroed first.
V3DCOLLECTION* Fail(V3DCOLLECTION* collection) {
    V3D_CollectionFree(collection);
    return nullptr;
}

// ---- Writing --------------------------------------------------------------------------------------------------------

struct Writer {
    // The whole file is gathered here, so the output file is opened once and written with one
    // call.
    std::string bytes;
    void I32(int32_t v) {
        uint8_t b[4];
        os::StoreLE32(b, uint32_t(v));
        bytes.append(reinterpret_cast<char*>(b), 4);
    }
    void F32(float f) {
        uint32_t u;
        // Copies the bit pattern, so the float goes out unrounded in the same byte order as the
        // integers.
        std::memcpy(&u, &f, 4);
        I32(int32_t(u));
    }
    void Floats(const float* f, int n) {
        for (int i = 0; i < n; ++i)
            F32(f[i]);
    }
    void U16(uint16_t v) {
        // Low byte first, matching the 32-bit values.
        bytes.push_back(char(v & 0xFF));
        bytes.push_back(char(v >> 8));
    }
    // Length with the zero, then the text; a null text writes length 0 (when allowed) or nothing.
    void Name(const char* text) {
        if (!text) {
            // The reader takes a length of 0 as absent for a mesh name and for the second texture.
            I32(0);
            return;
        }
        const int32_t n = int32_t(std::strlen(text)) + 1;
        I32(n);
        bytes.append(text, size_t(n));
    }
};

// ---- Building from model nodes --------------------------------------------------------------------------------------

const V3DCOLLRECT* FindRect(const V3DCOLLRECT* rects, int count, const V3DTEXTURE* texture) {
    // Matches by texture pointer and the first match wins. With no rects the result is null, which
    // makes MapUV leave the coordinates alone.
    for (int i = 0; rects && i < count; ++i)
        if (rects[i].texture == texture)
            return &rects[i];
    return nullptr;
}
void MapUV(const V3DCOLLRECT* rect, float* u, float* v) {
    if (!rect)
        return;
    // Clamping comes before scaling, so a coordinate outside 0 to 1 cannot land outside the rect.
    // With uStart 0.5 and uSize 0.25, a u of 2 becomes 1 and then 0.75.
    auto clamp01 = [](float x) { return x < 0 ? 0.0f : x > 1 ? 1.0f : x; };
    *u = rect->uStart + clamp01(*u) * rect->uSize;
    *v = rect->vStart + clamp01(*v) * rect->vSize;
}
// Applies the 3 by 3 part of a matrix with four floats per row and leaves out the translation. The
// two arrays must differ, because out[0] is written before in[0] is read for the next row.
void Turn3(const float* m, const float* in, float* out) {
    for (int r = 0; r < 3; ++r)
        out[r] = m[4 * r] * in[0] + m[4 * r + 1] * in[1] + m[4 * r + 2] * in[2];
}
void AddTextureOnce(V3DLIST* list, V3DTEXTURE* texture) {
    // A negative find result means the texture is not in the list yet, so parts that share one add
    // it once.
    if (list && texture && V3D_ListFindData(texture, list, nullptr) < 0)
        V3D_ListAddTail(list, nullptr, 0, texture);
}

// Merges all parts of a node into one vertex block and one index block, moving positions, normals
// and tangents by the node's inverse world matrix. The mesh counts start at zero and grow part by
// part, so they double as write offsets. On failure V3D_BuildCollection frees what was made.
bool BuildMesh(V3DCOLLECTION* c, V3DNODE* node, const char* name, V3DLIST* textureList, const V3DCOLLRECT* rects,
               int rectCount, const V3DCOLLRECT* rects2, int rect2Count, V3DCOLLMESH& mesh) {
    std::memcpy(mesh.matrix, node->baseMatrix.m, sizeof mesh.matrix);
    mesh.name = CopyText(name);
    int vertices = 0, triangles = 0;
    for (int p = 0; p < node->partCount; ++p) {
        // Totals are taken first so that each block is allocated once at its final size.
        vertices += node->parts[p].vertexCount;
        triangles += node->parts[p].triangleCount;
    }
    // Indices are 16-bit, so the highest vertex number is 65535.
    if (!mesh.name || vertices > 65536)
        return false;
    mesh.vertices = static_cast<V3DCOLLVERTEX*>(V3D_Malloc(sizeof(V3DCOLLVERTEX) * size_t(vertices ? vertices : 1)));
    mesh.indices = static_cast<uint16_t*>(V3D_Malloc(6 * size_t(triangles ? triangles : 1)));
    if (!mesh.vertices || !mesh.indices)
        return false;
    const float* inverse = node->inverseWorldMatrix.m;
    for (int p = 0; p < node->partCount; ++p) {
        const V3DMESHPART& part = node->parts[p];
        // An active material, when set, stands in for the part's own.
        const V3DMATERIAL* material = part.material && part.material->active ? part.material->active : part.material;
        V3DTEXTURE* tex = material ? material->texture : nullptr;
        V3DTEXTURE* tex2 = material ? material->texture2 : nullptr;
        AddTextureOnce(textureList, tex);
        AddTextureOnce(textureList, tex2);
        // The first textured part met across all nodes supplies the collection's one material;
        // later parts leave it as it is. Just the shine values and flags are carried over from the
        // source.
        if (tex && !c->material) {
            c->material = V3D_NewMaterial(tex);
            if (!c->material)
                return false;
            c->material->shine = material->shine;
            c->material->shineScale = material->shineScale;
            c->material->flags = material->flags;
        }
        const V3DCOLLRECT* rect = FindRect(rects, rectCount, tex);
        const V3DCOLLRECT* rect2 = FindRect(rects2, rect2Count, tex2);
        // Where this part's vertices begin in the merged block.
        const int first = mesh.vertexCount;
        for (int i = 0; i < part.vertexCount && part.vertices; ++i) {
            const V3DVERTEX& in = part.vertices[i];
            V3DCOLLVERTEX& out = mesh.vertices[first + i];
            float moved[3];
            Turn3(inverse, in.position, moved);
            // Positions also need the translation, held in elements 3, 7 and 11; the normals and
            // tangents below are directions and go without it.
            for (int k = 0; k < 3; ++k)
                out.position[k] = moved[k] + inverse[4 * k + 3];
            Turn3(inverse, in.normal, out.normal);
            out.u = in.u;
            out.v = in.v;
            MapUV(rect, &out.u, &out.v);
            if (part.tangents) {
                Turn3(inverse, part.tangents[i].tangent, out.tangent);
                Turn3(inverse, part.tangents[i].binormal, out.binormal);
                // Starts again from the unmapped input pair, because out.u and out.v have already
                // been moved into the first rect.
                out.u2 = in.u;
                out.v2 = in.v;
                MapUV(rect2, &out.u2, &out.v2);
            } else {
                // Without tangents the second pair copies the first after mapping, so rect2 has no
                // effect on such a part.
                out.u2 = out.u;
                out.v2 = out.v;
                out.tangent[0] = out.tangent[1] = 0, out.tangent[2] = 1;
                out.binormal[0] = out.binormal[2] = 0, out.binormal[1] = 1;
            }
        }
        // Part indices count from the part's own first vertex. After a first part of 100 vertices,
        // index 5 of the second becomes 105.
        for (int t = 0; t < 3 * part.triangleCount && part.indices; ++t)
            mesh.indices[3 * mesh.triangleCount + t] = uint16_t(part.indices[t] + first);
        // Raised only after both copies, since the offsets above depend on the totals of the
        // earlier parts.
        mesh.vertexCount += part.vertexCount;
        mesh.triangleCount += part.triangleCount;
    }
    V3D_ComputeCollectionBounds(&mesh);
    float d2 = 0;
    for (int k = 0; k < 3; ++k)
        d2 += (mesh.boundsMax[k] - mesh.boundsMin[k]) * (mesh.boundsMax[k] - mesh.boundsMin[k]);
    mesh.radius = 0.5f * V3D_FastSqrt(d2);
    return true;
}

// ---- The material libraries' owner ----------------------------------------------------------------------------------

void* OwnerLoad(const char* fileName, V3DMATLIB* library) {
    // The null directory is passed on to both the collection file and its textures.
    return V3D_LoadCollection(fileName, nullptr, library);
}
void OwnerFree(void* collection) {
    V3D_CollectionFree(static_cast<V3DCOLLECTION*>(collection));
}
void OwnerStamp(void* collection, const char* owner) {
    auto* c = static_cast<V3DCOLLECTION*>(collection);
    // The second texture is optional, hence the null tests.
    for (V3DCOLLTEXTURE* t : {c->texture, c->texture2})
        if (t && t->texture)
            t->texture->owner = owner;
}

}  // namespace

// Opens the image, reads its header and creates a texture object of the right format; the pixels
// come later from FillTexture. The slot is written only on full success, so callers learn of a
// failure by finding it still null. A slot already filled is left alone.
void V3D_PrepareCollectionTexture(const char* name, V3DCOLLTEXTURE** slot, VFDIR* dir, const V3DFORMAT* defaultFormat) {
    if (!slot || *slot || !name)
        return;
    const size_t length = std::strlen(name);
    auto* record = static_cast<V3DCOLLTEXTURE*>(V3D_Malloc(sizeof(V3DCOLLTEXTURE)));
    if (!record)
        return;
    std::memset(record, 0, sizeof *record);
    record->format = defaultFormat;
    record->name = CopyText(name);
    // The last three characters are taken as the extension, so a shorter name has nothing to look
    // at.
    if (!record->name || length < 3) {
        FreeTextureRecord(record, false);
        return;
    }
    // The extension is lowered in the record's own copy, and that name is the one opened:
    // "Wall.TGA" becomes "Wall.tga".
    char* extension = record->name + length - 3;
    for (int i = 0; i < 3; ++i)
        extension[i] = char(std::tolower(static_cast<unsigned char>(extension[i])));
    VFFILE* file = VF_Open(dir, record->name, "rb");
    for (const ExtensionRetry& retry : kExtensionRetries) {
        if (file || std::strcmp(extension, retry.extension) != 0)
            continue;
        for (const char* other : retry.others) {
            // Overwrites the extension in place, so the record keeps the name that opened, and
            // FillTexture loads that same file. If "wall.tga" is absent, "wall.dds" is tried, then
            // "wall.mip".
            std::memcpy(extension, other, 3);
            if ((file = VF_Open(dir, record->name, "rb")) != nullptr)
                break;
        }
        // Ends the search after the matching row. The extension has been changed by now and could
        // match a later row, which would repeat the tries.
        break;
    }
    if (!file) {
        FreeTextureRecord(record, false);
        return;
    }
    int width = 0, height = 0, levels = 0, code = 0;
    const bool read = ReadImageHeader(file, extension, record->format, &width, &height, &levels, &code);
    VF_Close(file);
    // A code of 0 or one without a known format keeps the default format.
    if (read && code)
        if (const V3DFORMAT* f = V3D_GetFormatByCode(code))
            record->format = f;
    // The texture is created last in this chain, so when any test fails the record holds no
    // texture to release.
    if (!read || !width || !height || !levels || !(record->texture = V3D_NewTexture(record->format))) {
        FreeTextureRecord(record, false);
        return;
    }
    record->width = width;
    record->height = height;
    record->mipLevels = levels;
    *slot = record;
}

// Reads the version and mesh count, the texture names, the material and then the meshes. The first
// texture is required and the second optional; any failure after the collection is allocated goes
// through Fail.
V3DCOLLECTION* V3D_LoadCollection(const char* path, VFDIR* dir, V3DMATLIB* library) {
    uint8_t* data = nullptr;
    size_t size = 0;
    if (!path || !v3dmodel::ReadWholeFile(dir, path, &data, &size))
        return nullptr;
    // Frees the file bytes on every return path below.
    struct Bytes {
        uint8_t* data;
        ~Bytes() { V3D_Free(data); }
    } hold{data};
    Reader r;
    r.in.data = data;
    r.in.size = size;
    r.version = r.in.I32();
    const int32_t meshCount = r.Count(8);  // a mesh record holds at least its two counts
    if (r.bad || r.version < 1 || r.version > V3D_COLL_VERSION)
        return nullptr;
    auto* c = static_cast<V3DCOLLECTION*>(V3D_Malloc(sizeof(V3DCOLLECTION)));
    if (!c)
        return nullptr;
    // Zeroed pointers let Fail run at any later step.
    std::memset(c, 0, sizeof *c);
    char* name = nullptr;
    if (!r.Name(r.in.I32(), &name))
        return Fail(c);
    const V3DFORMAT* format =
        library && library->formatRGB ? library->formatRGB : V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
    V3D_PrepareCollectionTexture(name, &c->texture, dir, format);
    // The record holds its own copy of the name, so this block can go at once.
    V3D_Free(name);
    if (!c->texture || !FillTexture(c->texture, dir) || !(c->material = V3D_NewMaterial(c->texture->texture)))
        return Fail(c);
    if (r.version >= 6) {
        const int32_t length = r.in.I32();
        if (length > 0) {
            if (!r.Name(length, &name))
                return Fail(c);
            V3D_PrepareCollectionTexture(name, &c->texture2, dir, format);
            V3D_Free(name);
            // A second texture that cannot be loaded is dropped and the load goes on, whereas a
            // malformed name fails the whole collection.
            if (c->texture2 && !FillTexture(c->texture2, dir)) {
                FreeTextureRecord(c->texture2, true);
                c->texture2 = nullptr;
            }
        }
    }
    V3DMATERIAL* m = c->material;
    r.in.Floats(m->extraColor, 4);
    r.in.Floats(m->diffuse, 4);
    r.in.Floats(m->specular, 4);
    r.in.Floats(m->selfIllum, 4);
    m->shine = r.in.F32();
    m->shineScale = r.in.F32();
    m->flags = r.in.U32();
    if (r.in.cut)
        return Fail(c);
    c->meshes = static_cast<V3DCOLLMESH*>(V3D_Malloc(sizeof(V3DCOLLMESH) * size_t(meshCount ? meshCount : 1)));
    if (!c->meshes)
        return Fail(c);
    // Meshes not reached yet must hold null pointers for V3D_CollectionFree.
    std::memset(c->meshes, 0, sizeof(V3DCOLLMESH) * size_t(meshCount ? meshCount : 1));
    for (int i = 0; i < meshCount; ++i) {
        c->meshCount = i + 1;  // the record being read is freed with the rest on failure
        if (!ReadMesh(r, c->meshes[i]))
            return Fail(c);
    }
    c->meshCount = meshCount;
    return c;
}

// Accepts null and partly built collections. Both textures are released here, including those
// given through the set functions.
void V3D_CollectionFree(V3DCOLLECTION* c) {
    if (!c)
        return;
    for (int i = 0; c->meshes && i < c->meshCount; ++i) {
        V3D_Free(c->meshes[i].vertices);
        V3D_Free(c->meshes[i].indices);
        V3D_Free(c->meshes[i].name);
    }
    V3D_Free(c->meshes);
    FreeTextureRecord(c->texture, true);
    FreeTextureRecord(c->texture2, true);
    V3D_FreeMaterials(c->material);
    V3D_Free(c);
}

// Returns 1 when the whole file was written and closed, otherwise 0. The collection needs a named
// first texture and a material.
int V3D_SaveCollection(const char* path, VFDIR* dir, const V3DCOLLECTION* c) {
    if (!path || !c || !c->texture || !c->texture->name || !c->material)
        return 0;
    Writer w;
    w.I32(V3D_COLL_VERSION);
    w.I32(c->meshCount);
    w.Name(c->texture->name);
    w.Name(c->texture2 ? c->texture2->name : nullptr);
    const V3DMATERIAL* m = c->material;
    w.Floats(m->extraColor, 4);
    w.Floats(m->diffuse, 4);
    w.Floats(m->specular, 4);
    w.Floats(m->selfIllum, 4);
    w.F32(m->shine);
    w.F32(m->shineScale);
    w.I32(int32_t(m->flags));
    for (int i = 0; i < c->meshCount; ++i) {
        const V3DCOLLMESH& mesh = c->meshes[i];
        w.Name(mesh.name);
        w.I32(mesh.triangleCount);
        w.I32(mesh.vertexCount);
        // Writes the vertex as 16 consecutive floats, so the field order of V3DCOLLVERTEX must
        // match the order in which ReadMesh reads them.
        for (int k = 0; k < mesh.vertexCount; ++k)
            w.Floats(&mesh.vertices[k].position[0], 16);
        for (int k = 0; k < 3 * mesh.triangleCount; ++k)
            w.U16(mesh.indices[k]);
        w.Floats(mesh.matrix, 16);
        w.Floats(mesh.boundsMin, 3);
        w.Floats(mesh.boundsMax, 3);
    }
    // Opened after everything has been laid out in memory, so a refused collection does not touch
    // the file.
    VFFILE* file = VF_Open(dir, path, "wb");
    if (!file)
        return 0;
    const bool written = VF_Write(w.bytes.data(), 1, w.bytes.size(), file) == w.bytes.size();
    // The close comes first in the test so that it also happens after a short write.
    return VF_Close(file) == 0 && written ? 1 : 0;
}

// Builds one mesh per list entry, up to meshCount; a shorter list gives fewer meshes. No texture
// record is made, so V3D_SetCollectionTexture must supply a name before V3D_SaveCollection accepts
// the result. The material stays null if no part had a texture, and saving refuses that as well.
V3DCOLLECTION* V3D_BuildCollection(int meshCount, V3DLIST* nodes, V3DLIST* textureList, const V3DCOLLRECT* rects,
                                   int rectCount, const V3DCOLLRECT* rects2, int rect2Count) {
    if (!nodes || meshCount < 0)
        return nullptr;
    auto* c = static_cast<V3DCOLLECTION*>(V3D_Malloc(sizeof(V3DCOLLECTION)));
    if (!c)
        return nullptr;
    std::memset(c, 0, sizeof *c);
    c->meshes = static_cast<V3DCOLLMESH*>(V3D_Malloc(sizeof(V3DCOLLMESH) * size_t(meshCount ? meshCount : 1)));
    if (!c->meshes)
        return Fail(c);
    std::memset(c->meshes, 0, sizeof(V3DCOLLMESH) * size_t(meshCount ? meshCount : 1));
    int i = 0;
    for (V3DLISTNODE* e = nodes->head; e && i < meshCount; e = e->next, ++i) {
        // Counted before it is built, so that a failure also frees this mesh's blocks.
        c->meshCount = i + 1;
        auto* node = static_cast<V3DNODE*>(e->data);
        if (!node || !BuildMesh(c, node, e->name && e->name[0] ? e->name : "unnamed", textureList, rects, rectCount,
                                rects2, rect2Count, c->meshes[i]))
            return Fail(c);
    }
    c->meshCount = i;
    return c;
}

// Replaces the first texture record. The new record is allocated before the old one is dropped, so
// a failed allocation changes nothing. The old texture object is not released here, but the new
// one will be when the collection is freed.
void V3D_SetCollectionTexture(V3DCOLLECTION* c, const char* name, V3DTEXTURE* texture) {
    if (!c)
        return;
    auto* record = static_cast<V3DCOLLTEXTURE*>(V3D_Malloc(sizeof(V3DCOLLTEXTURE)));
    if (!record)
        return;
    std::memset(record, 0, sizeof *record);
    record->name = name ? CopyText(name) : nullptr;
    record->texture = texture;
    if (texture) {
        record->format = texture->format;
        record->width = texture->width;
        record->height = texture->height;
        record->mipLevels = texture->levels;
    }
    FreeTextureRecord(c->texture, false);
    c->texture = record;
}

void V3D_SetCollectionTexture2(V3DCOLLECTION* c, const char* name, V3DTEXTURE* texture) {
    if (!c)
        return;
    // Puts the second record in the first slot, lets V3D_SetCollectionTexture replace it there,
    // then moves both back. If that call fails, the old second record returns to its place.
    V3DCOLLTEXTURE* first = c->texture;
    c->texture = c->texture2;
    V3D_SetCollectionTexture(c, name, texture);
    c->texture2 = c->texture;
    c->texture = first;
}

// A null hook brings back loading through the texture manager.
void V3D_SetCollectionTextureHook(V3DCollTextureHook hook, void* data) {
    g_textureHook = hook;
    g_textureHookData = data;
}
V3DCollTextureHook V3D_GetCollectionTextureHook() {
    return g_textureHook;
}

// Grows the bounds from an inverted start, so the first vertex sets both ends. Without vertices
// they stay inverted, at 1e38 and -1e38.
void V3D_ComputeCollectionBounds(V3DCOLLMESH* mesh) {
    if (!mesh)
        return;
    for (int k = 0; k < 3; ++k) {
        mesh->boundsMin[k] = 1e38f;
        mesh->boundsMax[k] = -1e38f;
    }
    for (int i = 0; mesh->vertices && i < mesh->vertexCount; ++i)
        for (int k = 0; k < 3; ++k) {
            const float p = mesh->vertices[i].position[k];
            mesh->boundsMin[k] = p < mesh->boundsMin[k] ? p : mesh->boundsMin[k];
            mesh->boundsMax[k] = p > mesh->boundsMax[k] ? p : mesh->boundsMax[k];
        }
}

int V3D_GetCollectionMeshCount(const V3DCOLLECTION* c) {
    return c ? c->meshCount : 0;
}
float V3D_GetCollectionMeshRadius(const V3DCOLLECTION* c, int index) {
    return c && index >= 0 && index < c->meshCount ? c->meshes[index].radius : 0.0f;
}
// Either output may be null when the caller wants just the other. The return is 0 for a bad index,
// and the outputs are then left untouched.
int V3D_GetCollectionMeshBounds(const V3DCOLLECTION* c, int index, float* boundsMin, float* boundsMax) {
    if (!c || index < 0 || index >= c->meshCount)
        return 0;
    if (boundsMin)
        std::memcpy(boundsMin, c->meshes[index].boundsMin, 12);
    if (boundsMax)
        std::memcpy(boundsMax, c->meshes[index].boundsMax, 12);
    return 1;
}
const char* V3D_GetCollectionMeshName(const V3DCOLLECTION* c, int index) {
    // The text belongs to the collection and goes when it is freed. It is null for meshes loaded
    // without a name, as in files before version 7.
    return c && index >= 0 && index < c->meshCount ? c->meshes[index].name : nullptr;
}

void V3D_RegisterCollectionOwner() {
    // Static, so the address handed over stays valid after this function returns.
    static const V3DCOLLECTIONOWNER owner = {OwnerLoad, OwnerFree, OwnerStamp};
    V3D_SetCollectionOwner(&owner);
}
