// Tree mesh files: the header read when a type is made, and the meshes, collision shapes and billboard loaded into
// the type's shared vertex and index buffers on first use. Files are outside input: every count is checked against
// the bytes left and a cap before anything is allocated.
#include <cstdio>
#include <cstring>

#include "core/alloc.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "core/log.h"
#include "environment/trees_local.h"
#include "render/texture_manager.h"
#include "render/v3d_buffers.h"

namespace {

// Turns a tree mesh file into a drawable type in two stages. V3D_CreateTreeType reads just the
// fixed-size header, which gives bounds and counts; V3D_LoadTreeTypeMeshes later parses the whole
// file in its stored order: header, one mesh per LOD, collision shapes, billboard. Parsing goes
// through a Reader whose failure flag sticks, so a run of reads can be checked once at its end.
// The fields headerRead, loaded and refused steer the type: loading needs the first and is skipped
// once either of the others is set. Names are resolved against the tree materials during the load,
// so a material has to be registered by then to be found.
constexpr int kVertexDecl = 5;
constexpr int kMaxFileBytes = 64 << 20;
constexpr int32_t kMaxParts = 4096;
constexpr int32_t kMaxShapes = 4096;
constexpr int32_t kMaxBlockVertices = 1 << 20;
constexpr int32_t kMaxBlockTriangles = 1 << 20;
constexpr int32_t kMaxPartVertices = 65536;  // 16-bit indices
constexpr int32_t kMaxName = 119;

// A bounded little-endian reader over the file's bytes; any read past the end sets failed and yields zeros.
struct Reader {
    // Borrowed, not owned: the bytes must outlive the reader, and whoever allocated them frees
    // them.
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool failed = false;

    // The cursor never passes size, so size - at cannot wrap around; comparing at + bytes with
    // size instead could overflow. Once failed is set, even a request for zero bytes is turned
    // down.
    bool Has(size_t bytes) {
        if (failed || bytes > size - at)
            failed = true;
        return !failed;
    }
    void Bytes(void* out, size_t bytes) {
        if (Has(bytes)) {
            memcpy(out, data + at, bytes);
            at += bytes;
        } else {
            // A failed read still fills the output, so callers may go on parsing with zeros and
            // test failed later without touching uninitialised memory.
            memset(out, 0, bytes);
        }
    }
    int32_t Int() {
        uint8_t b[4];
        Bytes(b, 4);
        // Assembled as unsigned, because shifting a byte of 128 or more into the top of a signed
        // int would overflow. The bytes 2C 01 00 00 give 300 on a host of either byte order.
        return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    }
    float Float() {
        const int32_t v = Int();
        float f;
        memcpy(&f, &v, 4);
        return f;
    }
    // A length-prefixed name; it ends early at a line break, as the names never hold one.
    bool Name(char out[kMaxName + 1]) {
        // The length may be 0 (an empty name) up to kMaxName, which leaves room for the
        // terminator. A bad length also sets failed: the position of whatever follows is then
        // unknown, so nothing after it may be read.
        const int32_t length = Int();
        if (failed || length < 0 || length > kMaxName || !Has(size_t(length))) {
            failed = true;
            out[0] = 0;
            return false;
        }
        memcpy(out, data + at, size_t(length));
        out[length] = 0;
        out[strcspn(out, "\r\n")] = 0;
        // Advances by the stored length even when the name was cut at a line break, which keeps
        // the next field aligned.
        at += size_t(length);
        return true;
    }
};

struct Header {
    int32_t lodCount, shapeCount;
    float radius, height;
    uint8_t canopy;
};

// Consumes 29 bytes: seven 4-byte values and the single canopy byte. The three values that are not
// kept must still be read, as both the header pass and the full load depend on the cursor ending
// here.
Header ReadHeader(Reader& in) {
    Header h{};
    in.Int();
    in.Int();
    h.lodCount = in.Int();
    h.shapeCount = in.Int();
    h.radius = in.Float();
    h.height = in.Float();
    in.Bytes(&h.canopy, 1);
    in.Int();
    return h;
}

// lodCount goes on to index type->meshes, so its upper bound protects that array; at least one LOD
// is required, while a type without shapes is fine.
bool HeaderFits(const Header& h) {
    return h.lodCount >= 1 && h.lodCount <= V3D_TREE_MAX_LODS && h.shapeCount >= 0 && h.shapeCount <= kMaxShapes;
}

// The whole file, or false when it does not open, is empty or is larger than any tree mesh.
bool ReadWholeFile(const V3DTREETYPE* type, uint8_t** bytes, size_t* size) {
    // On success the caller owns the bytes and must release them with V3D_Free; on failure the
    // pointer is null and the size 0.
    VFFILE* file = VF_Open(type->folder, type->path, "rb");
    if (!file)
        return false;
    VF_Seek(file, 0, 2);
    const long length = VF_Tell(file);
    VF_Seek(file, 0, 0);
    bool ok = length > 0 && length <= kMaxFileBytes;
    *bytes = ok ? static_cast<uint8_t*>(V3D_Malloc(size_t(length))) : nullptr;
    // A short read counts as failure, so the size handed back is always the number of bytes really
    // filled.
    ok = ok && *bytes && VF_Read(*bytes, 1, size_t(length), file) == size_t(length);
    VF_Close(file);
    if (!ok) {
        V3D_Free(*bytes);
        *bytes = nullptr;
    }
    *size = ok ? size_t(length) : 0;
    return ok;
}

// A name that is not found leaves a null texture. The index is stored as the lookup gave it,
// negative for no match.
void ResolveTexture(const char* name, V3DTEXTURE** texture, int32_t* index) {
    V3DTEXLOAD* record = nullptr;
    *index = V3D_FindTreeMaterial(name, &record);
    *texture = *index >= 0 && record ? record->texture : nullptr;
}

// Material words count the tree materials from 1, so that 0 says "none".
int32_t MaterialWord(const char* name) {
    if (!g_trees.materials || !name[0])
        return 0;
    // Every node advances the count, even one without a name, so the word is the node's place in
    // the list: the second material gives 2. Reordering the list would invalidate the words
    // already stored in mesh parts.
    int32_t index = 1;
    for (V3DLISTNODE* node = g_trees.materials->head; node; node = node->next, ++index)
        if (node->name && strcmp(node->name, name) == 0)
            return index;
    return 0;
}

template <typename T>
T* AllocZeroed(size_t count) {
    // An empty array still gets one byte, so null means only that the allocation failed; ReadMesh
    // relies on this for a block with no parts or vertices.
    auto* block = static_cast<T*>(V3D_Malloc(count ? count * sizeof(T) : 1));
    if (block)
        memset(block, 0, count * sizeof(T));
    return block;
}

// One mesh block; null when it does not fit its counts or the bytes left.
V3DTREEMESH* ReadMesh(Reader& in) {
    const int32_t partCount = in.Int(), triangleCount = in.Int(), vertexCount = in.Int();
    // The caps come first so that the byte sum below stays small. It is the least the block can
    // occupy, 6 bytes per triangle for three 16-bit indices, and it must be present before memory
    // is taken for it.
    if (in.failed || partCount < 0 || partCount > kMaxParts || triangleCount < 0 ||
        triangleCount > kMaxBlockTriangles || vertexCount < 0 || vertexCount > kMaxBlockVertices ||
        !in.Has(size_t(vertexCount) * V3D_TREE_VERTEX_BYTES + size_t(triangleCount) * 6))
        return nullptr;
    V3DTREEMESH* mesh = V3D_NewTreeMesh();
    if (!mesh)
        return nullptr;
    // Zeroed because the parts may add up to less than the block's counts; the vertices and
    // indices left over then stay zero instead of holding stray memory.
    mesh->vertices = AllocZeroed<uint8_t>(size_t(vertexCount) * V3D_TREE_VERTEX_BYTES);
    mesh->indices = AllocZeroed<uint16_t>(size_t(triangleCount) * 3);
    mesh->parts = AllocZeroed<V3DTREEMESHPART>(size_t(partCount));
    mesh->vertexCount = vertexCount;
    mesh->triangleCount = triangleCount;
    mesh->partCount = partCount;
    bool ok = mesh->vertices && mesh->indices && mesh->parts;
    int32_t vertexTotal = 0, indexTotal = 0;
    for (int32_t p = 0; ok && p < partCount; ++p) {
        V3DTREEMESHPART& part = mesh->parts[p];
        part.vertexCount = in.Int();
        part.triangleCount = in.Int();
        char name[kMaxName + 1];
        in.Name(name);
        part.materialWord = MaterialWord(name);
        part.passKey = in.Int();
        for (int t = 0; t < 2; ++t) {
            in.Name(name);
            ResolveTexture(name, &part.textures[t], &part.materialIndex[t]);
        }
        // Each part has to fit into what earlier parts left over. In a block of 100 vertices whose
        // first part took 60, a second part may have at most 40. Without this the copies below
        // would run past the arrays.
        ok = !in.failed && part.vertexCount >= 0 && part.vertexCount <= kMaxPartVertices &&
             part.vertexCount <= vertexCount - vertexTotal && part.triangleCount >= 0 &&
             part.triangleCount <= (triangleCount * 3 - indexTotal) / 3;
        if (!ok)
            break;
        // Positions are relative to this mesh for now; BuildBuffers moves them onto the shared
        // buffers.
        part.baseVertex = part.drawBaseVertex = vertexTotal;
        part.startIndex = part.drawStartIndex = indexTotal;
        in.Bytes(mesh->vertices + size_t(vertexTotal) * V3D_TREE_VERTEX_BYTES,
                 size_t(part.vertexCount) * V3D_TREE_VERTEX_BYTES);
        uint16_t* indices = mesh->indices + indexTotal;
        for (int32_t i = 0; i < part.triangleCount * 3; ++i) {
            uint8_t b[2];
            in.Bytes(b, 2);
            indices[i] = uint16_t(b[0] | b[1] << 8);
            // Indices count from the part's own first vertex, so a part of 4 vertices may use 0 to
            // 3 whatever its baseVertex is.
            if (indices[i] >= part.vertexCount)
                ok = false;  // would draw a vertex of another part or past the buffer
        }
        ok = ok && !in.failed;
        vertexTotal += part.vertexCount;
        indexTotal += 3 * part.triangleCount;
    }
    if (!ok) {
        V3D_FreeTreeMesh(mesh);
        return nullptr;
    }
    return mesh;
}

V3DTREEBILLBOARD* ReadBillboard(Reader& in) {
    const float w = in.Float(), h = in.Float();
    const float u0 = in.Float(), du = in.Float(), v0 = in.Float(), dv = in.Float();
    char names[2][kMaxName + 1];
    in.Name(names[0]);
    in.Name(names[1]);
    const int32_t views = in.Int();
    // One check covers all the reads above, and nothing has been allocated yet that would need
    // freeing.
    if (in.failed)
        return nullptr;
    V3DTREEBILLBOARD* billboard = V3D_NewTreeBillboard();
    if (!billboard)
        return nullptr;
    for (int t = 0; t < 2; ++t)
        ResolveTexture(names[t], &billboard->textures[t], &billboard->materialIndex[t]);
    billboard->viewCount = views;
    // An upright quad on the x = y diagonal, from the ground up to h and w to either side along
    // both axes. The corners run top, top, bottom, bottom, and uv follows the same order: with u0
    // = 0.25 and du = 0.25 the +w edge gets u = 0.5 and the -w edge 0.25.
    const float corners[4][3] = {{w, w, h}, {-w, -w, h}, {-w, -w, 0}, {w, w, 0}};
    const float uv[4][2] = {{u0 + du, v0}, {u0, v0}, {u0, v0 + dv}, {u0 + du, v0 + dv}};
    memcpy(billboard->corners, corners, sizeof(corners));
    memcpy(billboard->uv, uv, sizeof(uv));
    return billboard;
}

// Works on a partly loaded type as well as a complete one. Each pointer is cleared after its
// release, so V3D_FreeTreeType may follow a Refuse without freeing anything twice.
void FreeLoaded(V3DTREETYPE* type) {
    for (V3DTREEMESH*& mesh : type->meshes) {
        V3D_FreeTreeMesh(mesh);
        mesh = nullptr;
    }
    V3D_FreeTreeBillboard(type->billboard);
    type->billboard = nullptr;
    V3D_DestroyVertexBuffer(type->vertexBuffer);
    V3D_DestroyIndexBuffer(type->indexBuffer);
    type->vertexBuffer = nullptr;
    type->indexBuffer = nullptr;
    V3D_Free(type->shapes);
    type->shapes = nullptr;
}

// Copies every mesh into one static vertex and one static index buffer and moves each mesh's parts onto its region.
// Without a device the meshes keep their own arrays and no buffers.
void BuildBuffers(V3DTREETYPE* type, int vertices, int indices) {
    type->vertexBuffer = V3D_CreateVertexBuffer(kVertexDecl, vertices, 0, 1, 0);
    type->indexBuffer = V3D_CreateIndexBuffer(indices, 0, 1, 0, 0);
    auto* vb = type->vertexBuffer ? static_cast<uint8_t*>(V3D_LockVertexBuffer(type->vertexBuffer, vertices)) : nullptr;
    auto* ib = type->indexBuffer ? static_cast<uint16_t*>(V3D_LockIndexBuffer(type->indexBuffer, indices)) : nullptr;
    int vertexBase = 0, indexBase = 0;
    // The bases are running totals of the meshes before this one. If mesh 0 has 100 vertices and
    // 50 triangles, the parts of mesh 1 move by 100 vertices and 150 indices. The index values are
    // copied unchanged, since they count from each part's baseVertex.
    for (int m = 0; m < type->lodCount; ++m) {
        V3DTREEMESH* mesh = type->meshes[m];
        if (vb)
            memcpy(vb + size_t(vertexBase) * V3D_TREE_VERTEX_BYTES, mesh->vertices,
                   size_t(mesh->vertexCount) * V3D_TREE_VERTEX_BYTES);
        if (ib)
            memcpy(ib + indexBase, mesh->indices, size_t(mesh->triangleCount) * 3 * sizeof(uint16_t));
        for (int p = 0; p < mesh->partCount; ++p) {
            V3DTREEMESHPART& part = mesh->parts[p];
            // Adds to the stored position, so this must run just once per load. From here on only
            // the first mesh's parts still match its own arrays, because its bases are 0.
            part.baseVertex = part.drawBaseVertex = part.baseVertex + vertexBase;
            part.startIndex = part.drawStartIndex = part.startIndex + indexBase;
        }
        // Shared handles: the type owns both buffers and V3D_FreeTreeMesh leaves them alone.
        mesh->vertexBuffer = type->vertexBuffer;
        mesh->indexBuffer = type->indexBuffer;
        vertexBase += mesh->vertexCount;
        indexBase += mesh->triangleCount * 3;
    }
    if (vb)
        V3D_UnlockVertexBuffer(type->vertexBuffer);
    if (ib)
        V3D_UnlockIndexBuffer(type->indexBuffer);
}

// Final for the type: refused makes V3D_LoadTreeTypeMeshes return at once from now on, so the log
// line is not repeated at every use.
void Refuse(V3DTREETYPE* type, const char* why) {
    FreeLoaded(type);
    type->refused = 1;
    LogPrintf(0, "Tree mesh %s is damaged (%s); the type is not drawn\n", type->path, why);
}

}  // namespace

V3DTREETYPE* V3D_CreateTreeType(const char* path, VFDIR* folder, float lod1Distance, float lod2Distance) {
    auto* type = AllocZeroed<V3DTREETYPE>(1);
    if (!type)
        return nullptr;
    // Kept for the later load, which opens the file again through it, so the folder must stay
    // valid until then.
    type->folder = folder;
    // A null path becomes empty, and one longer than the field is cut; the header is read by this
    // stored copy.
    snprintf(type->path, sizeof(type->path), "%s", path ? path : "");
    type->typeIndex = -1;
    type->groupId = -1;
    type->lod1Distance = lod1Distance;
    type->lod2Distance = lod2Distance;
    // The type is returned whether or not this succeeds. If the file does not open, headerRead
    // stays 0 and the meshes are not loaded.
    V3D_ReadTreeTypeHeader(type->path, folder, type);
    return type;
}

void V3D_ReadTreeTypeHeader(const char* path, VFDIR* folder, V3DTREETYPE* type) {
    if (!type || !path)
        return;
    VFFILE* file = VF_Open(folder, path, "rb");
    if (!file)
        return;
    uint8_t bytes[V3D_TREE_HEADER_BYTES];
    const size_t got = VF_Read(bytes, 1, sizeof(bytes), file);
    VF_Close(file);
    // Only the bytes really read are offered, so a file shorter than the fields makes the reader
    // fail.
    Reader in{bytes, got};
    const Header h = ReadHeader(in);
    type->halfHeight = h.height * 0.5f;
    type->radius = h.radius;
    type->canopy = h.canopy;
    type->lodCount = h.lodCount;
    type->shapeCount = h.shapeCount;
    type->hasShapes = h.shapeCount > 0;
    // The foot is at z = 0 and the box is centred on it: radius 100 and height 600 give -100,
    // -100, 0 to 100, 100, 600, with a halfHeight of 300.
    const float bounds[6] = {-h.radius, -h.radius, 0, h.radius, h.radius, h.height};
    memcpy(type->bounds, bounds, sizeof(bounds));
    type->headerRead = 1;
    // A short or impossible header gives the type its size, but it is never loaded.
    if (in.failed || !HeaderFits(h)) {
        type->refused = 1;
        type->hasShapes = 0;
        type->shapeCount = 0;
        type->lodCount = 0;
        LogPrintf(0, "Tree mesh %s has a damaged header; the type is not drawn\n", type->path);
    }
}

void V3D_LoadTreeTypeMeshes(V3DTREETYPE* type) {
    if (!type || type->headerRead != 1 || type->loaded || type->refused)
        return;
    uint8_t* bytes = nullptr;
    size_t size = 0;
    if (!ReadWholeFile(type, &bytes, &size))
        return;  // tried again at the next use
    Reader in{bytes, size};
    const Header h = ReadHeader(in);
    // The file may have changed since its header was read: the type's counts must still describe it.
    if (in.failed || !HeaderFits(h) || h.lodCount != type->lodCount || h.shapeCount != type->shapeCount) {
        V3D_Free(bytes);
        Refuse(type, "header");
        return;
    }
    int64_t vertices = 0, indices = 0;
    for (int m = 0; m < type->lodCount; ++m) {
        // Stored at once, so that Refuse also frees the meshes read before a bad block.
        type->meshes[m] = ReadMesh(in);
        if (!type->meshes[m]) {
            V3D_Free(bytes);
            Refuse(type, "mesh block");
            return;
        }
        vertices += type->meshes[m]->vertexCount;
        indices += int64_t(type->meshes[m]->triangleCount) * 3;
    }
    // ReadMesh caps single meshes, but several could together exceed the limit. The sums are
    // 64-bit, and passing this check is what makes the casts to int for BuildBuffers lossless.
    if (vertices == 0 || indices == 0 || vertices > kMaxBlockVertices || indices > 3 * int64_t(kMaxBlockTriangles)) {
        V3D_Free(bytes);
        Refuse(type, "empty or oversized meshes");
        return;
    }
    if (type->shapeCount > 0) {
        // The bytes are checked before the allocation, so the loop below cannot run out of data
        // halfway.
        if (!in.Has(size_t(type->shapeCount) * V3D_TREE_SHAPE_BYTES) ||
            !(type->shapes = AllocZeroed<V3DTREESHAPE>(size_t(type->shapeCount)))) {
            V3D_Free(bytes);
            Refuse(type, "shapes");
            return;
        }
        for (int s = 0; s < type->shapeCount; ++s) {
            V3DTREESHAPE& shape = type->shapes[s];
            shape.kind = in.Int();
            for (float& f : shape.offset)
                f = in.Float();
            for (float& f : shape.size)
                f = in.Float();
            for (float& f : shape.matrix)
                f = in.Float();
        }
        type->hasShapes = 1;
    }
    type->billboard = ReadBillboard(in);
    // Everything parsed was copied into the type's own records, so the file bytes can go before
    // the result is checked.
    V3D_Free(bytes);
    if (!type->billboard) {
        Refuse(type, "billboard");
        return;
    }
    // Comes last, so no device buffers are created for a file that fails any check; loaded is set
    // only once the type is complete.
    BuildBuffers(type, int(vertices), int(indices));
    type->loaded = 1;
}

void V3D_FreeTreeType(V3DTREETYPE* type) {
    if (!type)
        return;
    FreeLoaded(type);
    V3D_Free(type);
}

V3DTREEMESH* V3D_NewTreeMesh() {
    return AllocZeroed<V3DTREEMESH>(1);
}

void V3D_FreeTreeMesh(V3DTREEMESH* mesh) {
    if (!mesh)
        return;
    V3D_Free(mesh->parts);
    V3D_Free(mesh->indices);
    V3D_Free(mesh->vertices);
    V3D_Free(mesh);
}

V3DTREEBILLBOARD* V3D_NewTreeBillboard() {
    auto* billboard = AllocZeroed<V3DTREEBILLBOARD>(1);
    // Zero would be a valid material index, so -1 marks both slots as having none until
    // ResolveTexture fills them.
    if (billboard)
        billboard->materialIndex[0] = billboard->materialIndex[1] = -1;
    return billboard;
}

void V3D_FreeTreeBillboard(V3DTREEBILLBOARD* billboard) {
    // The textures it points to are not released here.
    V3D_Free(billboard);
}
