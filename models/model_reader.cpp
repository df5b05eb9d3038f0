// The ".v3c" model file reader: versions 5 to 7 with every tag, the version-4 reader, and the material name list.
#include <cstdio>
#include <cstring>

#include "core/alloc.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "models/model_local.h"
#include "render/material.h"
#include "render/matlib.h"

using namespace v3dmodel;

namespace {

// The status of the calling thread's last load: the loader thread reads models beside the main thread.
thread_local int t_loadStatus = 0;
// Text added to each material name of a table before the lookup; empty unless
// V3D_SetMaterialNameSuffix has filled it. The setter leaves room for the final zero, so it can be
// printed as a string.
char g_materialSuffix[32];

constexpr int32_t kMagic = 0x46433356;  // "V3CF"

// State of one load, handed by reference through all the readers. The model is built up inside it
// and LoadFromBytes either returns that model or frees it whole, so a reader that fails only has
// to release what it has not yet attached to the model.
struct Loader {
    ByteCursor in;
    V3DMODEL* model = nullptr;
    V3DMATLIB* library = nullptr;
    V3DMATLIB* shared = nullptr;
    // Bytes per stored node name: 16 in version 5, 32 in versions 6 and 7. Version 4 has its own
    // node reader and does not look at this.
    int nameWidth = 32;
    bool tangentsStored = false;
    // Stands in for "[NULL]" lines, unknown names and bad indices. It is null when neither library
    // has a "DEFAULT" material, so users of a part's material must test it.
    V3DMATERIAL* defaultMaterial = nullptr;
    V3DMATERIAL** materials = nullptr;  // the table in file order, for indexing
    int materialCount = 0;
    int status = 0;

    // The first code recorded wins, so an outer reader that also fails cannot hide the original
    // cause. The constant false lets a reader record the code and leave in one return statement.
    bool Fail(int code) {
        if (!status)
            status = code;
        return false;
    }
    // Gives the default for a negative index, one past the table and a null entry alike, so a bad
    // material index in a file does not fail the load.
    V3DMATERIAL* MaterialAt(int index) const {
        V3DMATERIAL* m = (index >= 0 && index < materialCount) ? materials[index] : nullptr;
        return m ? m : defaultMaterial;
    }
};

// Compacts the line in place; the write position never passes the read position, so no second
// buffer is needed.
void StripLineEnds(char* line) {
    char* out = line;
    for (char* p = line; *p; ++p)
        if (*p != '\r' && *p != '\n')
            *out++ = *p;
    *out = 0;
}

// Applied to table names before lookup, so a stored "old brick" is searched for as "old_brick".
void SpacesToUnderscores(char* line) {
    for (char* p = line; *p; ++p)
        if (*p == ' ')
            *p = '_';
}

// Reads the count line of a text table; -1 for a missing line, -2 for an unusable count.
int ReadCountLine(ByteCursor& in) {
    // The two failure values let ReadMaterialTable tell truncated data from a malformed count,
    // which it reports with different codes.
    char line[32];
    if (!in.Gets(line, sizeof line))
        return -1;
    int count = 0;
    if (std::sscanf(line, "%d", &count) != 1 || count < 0)
        return -2;
    return count;
}

// The model's own library has precedence; the shared one is asked only when the first is absent or
// lacks the name. Null when neither has it.
V3DMATERIAL* FindMaterial(V3DMATLIB* library, V3DMATLIB* shared, const char* name) {
    V3DMATERIAL* m = library ? V3D_MatLib_FindMaterial(library, name) : nullptr;
    if (!m && shared)
        m = V3D_MatLib_FindMaterial(shared, name);
    return m;
}

// The material table; legacy files take a missing material as the default even when that is null.
bool ReadMaterialTable(Loader& L, bool legacy) {
    // Looked up by its bare name, without the suffix, and before any line is read because the
    // lines below fall back on it.
    L.defaultMaterial = FindMaterial(L.library, L.shared, "DEFAULT");
    const int count = ReadCountLine(L.in);
    if (count == -1)
        return L.Fail(V3D_MODEL_BAD_DATA);
    if (count < 0)
        return L.Fail(V3D_MODEL_BAD_MATERIALS);
    if (size_t(count) > L.in.Left())  // every line takes a byte at least
        return L.Fail(V3D_MODEL_BAD_DATA);
    if (count > 0) {
        L.materials = static_cast<V3DMATERIAL**>(V3D_Malloc(sizeof(V3DMATERIAL*) * size_t(count)));
        if (!L.materials)
            return L.Fail(V3D_MODEL_NO_MEMORY);
    }
    for (int i = 0; i < count; ++i) {
        char line[32];
        if (!L.in.Gets(line, sizeof line))
            return L.Fail(V3D_MODEL_BAD_DATA);
        StripLineEnds(line);
        V3DMATERIAL* material = L.defaultMaterial;
        if (std::strncmp(line, "[NULL]", 6) != 0) {
            SpacesToUnderscores(line);
            // Large enough for both parts: at most 31 characters from the line and 31 from the
            // suffix, plus the final zero, make 63 of 64 bytes. The suffix is added after the
            // spaces are replaced, so its own spaces stay.
            char name[64];
            std::snprintf(name, sizeof name, "%s%s", line, g_materialSuffix);
            V3DMATERIAL* found = FindMaterial(L.library, L.shared, name);
            if (found)
                material = found;
            else if (!material && !legacy)
                return L.Fail(V3D_MODEL_BAD_MATERIALS);
        }
        L.materials[i] = material;
        // Raised one entry at a time, so that MaterialAt only ever sees entries that have been
        // filled in.
        L.materialCount = i + 1;
        // One list entry per table line, repeats and defaults included, which keeps the list in
        // step with the file's material indices.
        if (!V3D_ListAddTail(L.model->materials, nullptr, 0, material))
            return L.Fail(V3D_MODEL_NO_MEMORY);
    }
    return true;
}

// An optional 'd' property block after a helper or inside a node: length, then the block when 1..65535.
bool ReadPropertyBlock(Loader& L, char** properties, int32_t* propertySize) {
    const int32_t length = L.in.I32();
    if (L.in.cut)
        return L.Fail(V3D_MODEL_BAD_DATA);
    // A length outside 1..65535 means that no block follows: nothing more is consumed, and a block
    // read earlier stays in place.
    if (length < 1 || length > 65535)
        return true;
    const uint8_t* bytes;
    if (!L.in.Take(size_t(length), &bytes))
        return L.Fail(V3D_MODEL_BAD_DATA);
    // The text is checked while it is still in the file buffer, so a rejected block costs no
    // allocation and leaves the old properties untouched.
    if (!PropertiesValid(reinterpret_cast<const char*>(bytes), length))
        return L.Fail(V3D_MODEL_BAD_DATA);
    // Rounds up to a multiple of four: a length of 5 gives (5 + 3) & ~3 = 8. The clearing below
    // makes the three extra bytes zero, and the rounded size is the one stored.
    const int32_t rounded = (length + 3) & ~3;
    auto* block = static_cast<char*>(V3D_Malloc(size_t(rounded)));
    if (!block)
        return L.Fail(V3D_MODEL_NO_MEMORY);
    std::memset(block, 0, size_t(rounded));
    std::memcpy(block, bytes, size_t(length));
    // The old block goes only after the new one is complete, so a repeated 'd' tag replaces the
    // earlier properties.
    V3D_Free(*properties);
    *properties = block;
    *propertySize = rounded;
    return true;
}

// Helpers come before the nodes in the file, so a helper is only listed under its node's name
// here; FinishModel turns that name into a pointer once the nodes exist.
bool ReadHelpers(Loader& L) {
    const int32_t count = L.in.I32();
    // 108 bytes is the shortest record: the 4-byte form plus 104 more. Dividing what is left, not
    // multiplying the count, keeps a huge count from overflowing the test.
    if (L.in.cut || count < 0 || size_t(count) > L.in.Left() / 108)
        return L.Fail(V3D_MODEL_BAD_DATA);
    for (int i = 0; i < count; ++i) {
        auto* helper = static_cast<V3DHELPER*>(V3D_Malloc(sizeof(V3DHELPER)));
        if (!helper)
            return L.Fail(V3D_MODEL_NO_MEMORY);
        std::memset(helper, 0, sizeof *helper);
        const uint8_t* bytes;
        const int32_t form = L.in.I32();
        char name[32] = {};
        bool ok = !L.in.cut;
        // A form of zero or more is itself the first four bytes of the 108-byte tail, so it is
        // stored back and only 104 bytes remain to be read. A negative form announces the long
        // record with matrices, data and name.
        if (ok && form >= 0) {
            os::StoreLE32(helper->tail, uint32_t(form));
            ok = L.in.Take(104, &bytes);
            if (ok)
                std::memcpy(helper->tail + 4, bytes, 104);
        } else if (ok) {
            ReadMatrix3x4(L.in, &helper->matrixA);
            ReadMatrix3x4(L.in, &helper->matrixB);
            ok = L.in.Take(32, &bytes);
            if (ok)
                std::memcpy(helper->data, bytes, 32);
            ok = ok && L.in.Name(name, 32);
            ok = ok && L.in.Take(108, &bytes);
            if (ok)
                std::memcpy(helper->tail, bytes, 108);
            // Only peeks at the byte: if it is not 'd' it belongs to the next record or to the
            // material table and must stay unread.
            if (ok && !L.in.AtEnd() && L.in.data[L.in.pos] == 'd') {
                L.in.pos++;
                if (!ReadPropertyBlock(L, &helper->properties, &helper->propertySize)) {
                    V3D_Free(helper->properties);
                    V3D_Free(helper);
                    return false;
                }
            }
        }
        // No property block can be held at this point, since a failure while reading one has
        // already returned above; freeing the helper alone is enough.
        if (!ok) {
            V3D_Free(helper);
            return L.Fail(V3D_MODEL_BAD_DATA);
        }
        // An unnamed helper is listed without a key, and FinishModel then leaves its node null.
        if (!V3D_ListAddTail(L.model->helpers, name[0] ? name : nullptr, 0, helper)) {
            V3D_Free(helper->properties);
            V3D_Free(helper);
            return L.Fail(V3D_MODEL_NO_MEMORY);
        }
    }
    return true;
}

// A run list of uint16 pairs (skip, count) that must stay inside its bytes and the given item count.
bool RunsValid(const uint8_t* runs, int32_t size, int32_t items) {
    // Walks the pairs with a running position. With 10 items, (2, 3) moves it to 5 and (1, 4) to
    // 10, which is accepted; one item more would be refused. A skip of 0xffff ends the list early
    // and what follows it is not examined. Without that mark the pairs must fill the size exactly.
    int64_t at = 0;
    int32_t pos = 0;
    while (pos + 2 <= size) {
        const uint16_t skip = os::LoadLE16(runs + pos);
        if (skip == 0xffff)
            return true;
        if (pos + 4 > size)
            return false;
        at += skip;
        at += os::LoadLE16(runs + pos + 2);
        if (at > items)
            return false;
        pos += 4;
    }
    return pos == size;
}

// Reads the group names, then for each part one run list per group, saying which triangles of the
// part belong to the group. The node must already have its parts, because the runs are checked
// against their triangle counts.
bool ReadFaceGroups(Loader& L, V3DNODE* node) {
    const int32_t groupCount = L.in.I32();
    // Each group needs at least its 16-byte name, which bounds the count before anything is
    // allocated from it.
    if (L.in.cut || groupCount < 0 || size_t(groupCount) > L.in.Left() / 16)
        return L.Fail(V3D_MODEL_BAD_DATA);
    auto* fg = static_cast<V3DFACEGROUPS*>(V3D_Malloc(sizeof(V3DFACEGROUPS)));
    if (!fg)
        return L.Fail(V3D_MODEL_NO_MEMORY);
    std::memset(fg, 0, sizeof *fg);
    FreeFaceGroups(node->faceGroups);
    // Attached to the node while still empty, so the failure paths below simply return and
    // ReadNode frees everything with the node. This is also why each array is zeroed as soon as it
    // is allocated.
    node->faceGroups = fg;
    fg->groupCount = groupCount;
    fg->partCount = node->partCount;
    if (groupCount > 0) {
        fg->groups = static_cast<V3DFACEGROUP*>(V3D_Malloc(sizeof(V3DFACEGROUP) * size_t(groupCount)));
        if (!fg->groups)
            return L.Fail(V3D_MODEL_NO_MEMORY);
        std::memset(fg->groups, 0, sizeof(V3DFACEGROUP) * size_t(groupCount));
    }
    for (int g = 0; g < groupCount; ++g)
        if (!L.in.Name(fg->groups[g].name, 16))
            return L.Fail(V3D_MODEL_BAD_DATA);
    if (node->partCount > 0) {
        fg->parts = static_cast<V3DFACEGROUPPART*>(V3D_Malloc(sizeof(V3DFACEGROUPPART) * size_t(node->partCount)));
        if (!fg->parts)
            return L.Fail(V3D_MODEL_NO_MEMORY);
        std::memset(fg->parts, 0, sizeof(V3DFACEGROUPPART) * size_t(node->partCount));
    }
    for (int p = 0; p < node->partCount && groupCount > 0; ++p) {
        V3DFACEGROUPPART& part = fg->parts[p];
        part.blobs = static_cast<V3DFACEGROUPBLOB*>(V3D_Malloc(sizeof(V3DFACEGROUPBLOB) * size_t(groupCount)));
        if (!part.blobs)
            return L.Fail(V3D_MODEL_NO_MEMORY);
        std::memset(part.blobs, 0, sizeof(V3DFACEGROUPBLOB) * size_t(groupCount));
        for (int g = 0; g < groupCount; ++g) {
            const int32_t size = L.in.I32();
            if (L.in.cut)
                return L.Fail(V3D_MODEL_BAD_DATA);
            // A group without triangles in this part stores just its size; its entry keeps the
            // null runs and zero size from the clearing above.
            if (size <= 0)
                continue;
            const uint8_t* bytes;
            if (!L.in.Take(size_t(size), &bytes) || !RunsValid(bytes, size, node->parts[p].triangleCount))
                return L.Fail(V3D_MODEL_BAD_DATA);
            part.blobs[g].runs = static_cast<uint8_t*>(V3D_Malloc(size_t(size)));
            if (!part.blobs[g].runs)
                return L.Fail(V3D_MODEL_NO_MEMORY);
            std::memcpy(part.blobs[g].runs, bytes, size_t(size));
            part.blobs[g].size = size;
        }
    }
    return true;
}

// Loads one index array for the whole node and hands out consecutive slices of it to the parts.
// The parts only borrow their slices; the node owns the array.
bool ReadSectionLists(Loader& L, V3DNODE* node) {
    const int32_t total = L.in.I32();
    const int32_t lists = L.in.I32();
    if (L.in.cut || total < 0 || lists < 0 || size_t(total) > L.in.Left() / 2 || size_t(lists) > L.in.Left() / 8)
        return L.Fail(V3D_MODEL_BAD_DATA);
    V3D_Free(node->sectionIndices);
    node->sectionIndices = nullptr;
    // The slices of an earlier list point into the array just freed, so every part is reset,
    // including those that the new lists do not mention.
    for (int p = 0; p < node->partCount; ++p) {
        node->parts[p].sectionIndexCount = 0;
        node->parts[p].sectionIndices = nullptr;
    }
    if (total > 0) {
        node->sectionIndices = static_cast<uint16_t*>(V3D_Malloc(sizeof(uint16_t) * size_t(total)));
        if (!node->sectionIndices)
            return L.Fail(V3D_MODEL_NO_MEMORY);
    }
    int32_t used = 0;
    for (int k = 0; k < lists; ++k) {
        const int32_t partIndex = L.in.I32();
        const int32_t n = L.in.I32();
        // Comparing with what is left of the total keeps a slice inside the array without an
        // addition that could overflow. With a total of 10, lists of 4 and 6 start at 0 and 4; a
        // third may only be empty.
        if (L.in.cut || partIndex < 0 || partIndex >= node->partCount || n < 0 || n > total - used)
            return L.Fail(V3D_MODEL_BAD_DATA);
        uint16_t* slice = node->sectionIndices + used;
        for (int i = 0; i < n; ++i)
            slice[i] = L.in.U16();
        if (L.in.cut)
            return L.Fail(V3D_MODEL_BAD_DATA);
        node->parts[partIndex].sectionIndexCount = n;
        node->parts[partIndex].sectionIndices = n ? slice : nullptr;
        used += n;
    }
    return true;
}

// Reads the part list of a node chunk into the node's arrays.
bool ReadParts(Loader& L, V3DNODE* node) {
    // The parts share the node's two arrays, each taking the range after the one before. These
    // counters mark the next free vertex and triangle; the parts may use less than the node
    // declared, but not more.
    int32_t verticesUsed = 0, trianglesUsed = 0;
    for (int p = 0; p < node->partCount; ++p) {
        V3DMESHPART& part = node->parts[p];
        const int32_t materialIndex = L.in.I32();
        const int32_t vertexCount = L.in.I32();
        const int32_t triangleCount = L.in.I32();
        if (L.in.cut || vertexCount < 0 || triangleCount < 0 || vertexCount > node->vertexCount - verticesUsed ||
            triangleCount > node->triangleCount - trianglesUsed)
            return L.Fail(V3D_MODEL_BAD_DATA);
        part.material = L.MaterialAt(materialIndex);
        part.vertexCount = vertexCount;
        part.triangleCount = triangleCount;
        part.vertices = node->vertices ? node->vertices + verticesUsed : nullptr;
        part.indices = node->indices ? node->indices + 3 * trianglesUsed : nullptr;
        for (int i = 0; i < vertexCount; ++i) {
            V3DVERTEX& v = part.vertices[i];
            L.in.Floats(v.position, 3);
            L.in.Floats(v.normal, 3);
            v.u = L.in.F32();
            v.v = L.in.F32();
        }
        for (int i = 0; i < 3 * triangleCount; ++i) {
            part.indices[i] = L.in.U16();
            // Indices count from the part's own first vertex, not the node's, so the limit is the
            // part's vertex count.
            if (part.indices[i] >= vertexCount)
                return L.Fail(V3D_MODEL_BAD_DATA);
        }
        if (L.in.cut)
            return L.Fail(V3D_MODEL_BAD_DATA);
        if (L.tangentsStored) {
            const uint8_t* bytes;
            // Nine floats per vertex, 36 bytes. They are consumed even when the material does not
            // use them, since the next part starts right after them.
            if (!L.in.Take(36 * size_t(vertexCount), &bytes))
                return L.Fail(V3D_MODEL_BAD_DATA);
            if (part.material && (part.material->flags & V3D_MAT_DOTBUMP) && vertexCount > 0) {
                part.tangents =
                    static_cast<V3DTANGENTFRAME*>(V3D_Malloc(sizeof(V3DTANGENTFRAME) * size_t(vertexCount)));
                if (!part.tangents)
                    return L.Fail(V3D_MODEL_NO_MEMORY);
                for (int i = 0; i < vertexCount; ++i)
                    for (int k = 0; k < 9; ++k)
                        (&part.tangents[i].tangent[0])[k] = os::LoadLEFloat(bytes + 36 * i + 4 * k);
            }
        }
        // A part with an invisible material starts switched off but keeps its geometry; a part
        // without a material stays on.
        part.enabled = (part.material && (part.material->flags & V3D_MAT_INVISIBLE)) ? 0 : 1;
        verticesUsed += vertexCount;
        trianglesUsed += triangleCount;
    }
    return true;
}

// Sub-chunks after the parts; the first other tag byte is handed back in *nextTag (-1 at the end of the data).
bool ReadNodeSubChunks(Loader& L, V3DNODE* node, int* nextTag) {
    *nextTag = -1;
    // Any number of these tags may follow, in any order. A tag that is not one of them has already
    // been consumed, so it is passed up to ReadChunks, which carries on with it.
    while (!L.in.AtEnd()) {
        const int tag = L.in.Byte();
        if (tag == 'd') {
            if (!ReadPropertyBlock(L, &node->properties, &node->propertySize))
                return false;
            // Trigger nodes are recognised by their properties, so the test has to wait until a
            // block has been stored. They are hidden as well as marked.
            if (node->properties && V3D_NodeHasTrigger(node))
                node->flags |= NODE_HIDDEN | NODE_TRIGGER;
        } else if (tag == 5) {
            if (!ReadFaceGroups(L, node))
                return false;
        } else if (tag == 4) {
            if (!ReadSectionLists(L, node))
                return false;
        } else {
            *nextTag = tag;
            return true;
        }
    }
    return true;
}

// Puts the node under its parent, or among the roots when there is none, and then in the model's
// flat node list. The child list is created on first use. List key and hash are both taken from
// the name after SkipStar, so the two agree.
void LinkNode(V3DMODEL* model, V3DNODE* node, V3DNODE* parent, bool* ok) {
    node->parent = parent;
    if (parent) {
        if (!parent->children)
            parent->children = V3D_ListCreate();
        *ok = parent->children && V3D_ListAddTail(parent->children, nullptr, 0, node);
    } else {
        *ok = V3D_ListAddTail(model->roots, nullptr, 0, node) != nullptr;
    }
    if (*ok)
        *ok = V3D_ListAddTail(model->nodes, SkipStar(node->name), 0, node) != nullptr;
    node->nameHash = static_cast<int32_t>(V3D_HashString(SkipStar(node->name)));
}

// A node chunk; *nextTag receives the tag that ended its sub-chunks. *stop is set when the file ends at the header.
bool ReadNode(Loader& L, int* nextTag, bool* stop) {
    *nextTag = -1;
    if (L.in.AtEnd()) {
        *stop = true;
        return true;
    }
    float header[11];
    L.in.Floats(header, 11);
    const int32_t vertexCount = L.in.I32();
    const int32_t triangleCount = L.in.I32();
    const int32_t partCount = L.in.I32();
    if (L.in.cut)
        return L.Fail(V3D_MODEL_BAD_DATA);
    // The counts read above are not used in this case and no node is created; the load still
    // succeeds with what came before.
    if (L.in.AtEnd()) {  // a file ending right after a node header ends the chunks
        *stop = true;
        return true;
    }
    if (vertexCount < 0 || triangleCount < 0 || partCount < 0)
        return L.Fail(V3D_MODEL_BAD_DATA);
    const size_t width = size_t(L.nameWidth);
    // The fixed part of the chunk: two names, two 48-byte matrices and three 4-byte numbers per
    // part. With 32-byte names and 2 parts that is 64 + 96 + 24 = 184 bytes. Vertices take 32
    // bytes and triangles 6, so 100 and 50 of them add 3500. Checking both here keeps invented
    // counts from causing large allocations.
    const size_t least = 2 * width + 96 + 12 * size_t(partCount);
    const size_t geometry = 32 * size_t(vertexCount) + 6 * size_t(triangleCount);
    if (least > L.in.Left() || geometry > L.in.Left() - least)
        return L.Fail(V3D_MODEL_BAD_DATA);
    V3DNODE* node = V3D_CreateNode(partCount, "", vertexCount, triangleCount);
    if (!node)
        return L.Fail(V3D_MODEL_NO_MEMORY);
    std::memcpy(node->boxMin, header, 12);
    std::memcpy(node->boxMax, header + 3, 12);
    std::memcpy(node->sphereCentre, header + 6, 12);
    node->sphereRadius = header[9];
    node->sphereRadiusSq = header[10];
    char name[33] = {}, parentName[33] = {};
    bool ok = L.in.Name(name, width) && L.in.Name(parentName, width);
    if (!ok) {
        V3D_FreeNode(node);
        return L.Fail(V3D_MODEL_BAD_DATA);
    }
    CopyName32(node->name, name);
    ReadMatrix3x4(L.in, &node->baseMatrix);
    ReadMatrix3x4(L.in, &node->inverseBaseMatrix);
    if (!ReadParts(L, node) || !ReadNodeSubChunks(L, node, nextTag)) {
        V3D_FreeNode(node);
        return false;
    }
    // This node is kept apart from the tree and the node list, with a zero hash. A second one
    // replaces the first.
    if (name[0] == '~') {
        V3D_FreeNode(L.model->tildeNode);
        node->nameHash = 0;
        L.model->tildeNode = node;
        return true;
    }
    // The node is parsed in full before it is dropped, because its chunk carries no length to skip
    // by. A later node that names it as parent finds no such node and becomes a root.
    if (g_stripAgNodes && std::strncmp(name, "ag_", 3) == 0) {
        V3D_FreeNode(node);
        return true;
    }
    if (std::strncmp(name, "clipper", 7) == 0)
        node->flags |= NODE_CLIPPER;
    // The parent is searched among the nodes linked so far, so a parent has to come before its
    // children in the file.
    LinkNode(L.model, node, V3D_FindNode(parentName, L.model), &ok);
    if (!ok) {
        // Whatever list took the node frees it with the model; a node in no list is freed here.
        if (V3D_ListFindData(node, L.model->nodes, nullptr) < 0) {
            // Undoes the link LinkNode may have made under the parent or the roots, so that no
            // list keeps a pointer to the freed node.
            V3D_ListRemoveData(L.model->roots, node);
            if (node->parent)
                V3D_ListRemoveData(node->parent->children, node);
            V3D_FreeNode(node);
        }
        return L.Fail(V3D_MODEL_NO_MEMORY);
    }
    return true;
}

// Attaches a set of vertex offsets to a node that has already been read. The node's geometry must
// be complete by now, since a copy of its vertices is taken.
bool ReadMorph(Loader& L) {
    char name[33] = {};
    if (!L.in.Name(name, size_t(L.nameWidth)))
        return L.Fail(V3D_MODEL_BAD_DATA);
    V3DNODE* node = V3D_FindNode(name, L.model);
    const int32_t targetCount = L.in.I32();
    // A target needs at least 40 bytes: a 32-byte name and two 4-byte counts. A name that matches
    // no node fails the load.
    if (!node || L.in.cut || targetCount < 0 || size_t(targetCount) > L.in.Left() / 40)
        return L.Fail(V3D_MODEL_BAD_DATA);
    auto* morph = static_cast<V3DMORPH*>(V3D_Malloc(sizeof(V3DMORPH)));
    if (!morph)
        return L.Fail(V3D_MODEL_NO_MEMORY);
    std::memset(morph, 0, sizeof *morph);
    // Whatever is read so far belongs to the model's list, so every failure below frees it with the model.
    if (!V3D_ListAddTail(L.model->morphs, SkipStar(node->name), 0, morph)) {
        V3D_Free(morph);
        return L.Fail(V3D_MODEL_NO_MEMORY);
    }
    node->flags |= NODE_MORPH;
    morph->node = node;
    morph->vertexCount = node->vertexCount;
    if (node->vertexCount > 0) {
        // Rounds the allocation up to a multiple of four vertices, so 5 vertices get room for 8.
        // Only the real ones are copied.
        const size_t room = (size_t(node->vertexCount) + 3) & ~size_t{3};
        morph->vertexCopy = static_cast<V3DVERTEX*>(AlignedAlloc(sizeof(V3DVERTEX) * room, &morph->vertexCopyBlock));
        if (!morph->vertexCopy)
            return L.Fail(V3D_MODEL_NO_MEMORY);
        std::memcpy(morph->vertexCopy, node->vertices, sizeof(V3DVERTEX) * size_t(node->vertexCount));
    }
    if (targetCount > 0) {
        morph->targets = static_cast<V3DMORPHTARGET*>(V3D_Malloc(sizeof(V3DMORPHTARGET) * size_t(targetCount)));
        if (!morph->targets)
            return L.Fail(V3D_MODEL_NO_MEMORY);
        std::memset(morph->targets, 0, sizeof(V3DMORPHTARGET) * size_t(targetCount));
    }
    for (int t = 0; t < targetCount; ++t) {
        V3DMORPHTARGET& target = morph->targets[t];
        // Counted before its contents are read, so that a failure part way through still lets the
        // model's cleanup reach this target's arrays; the clearing above left the unread pointers
        // null.
        morph->targetCount = t + 1;
        const bool named = L.in.Name(target.name, 32);
        const int32_t n = L.in.I32();
        if (!named || L.in.cut || n < 0 || size_t(n) > L.in.Left() / 24)
            return L.Fail(V3D_MODEL_BAD_DATA);
        target.vertexCount = n;
        if (n > 0) {
            target.offsets = static_cast<V3DMORPHOFFSET*>(V3D_Malloc(sizeof(V3DMORPHOFFSET) * size_t(n)));
            if (!target.offsets)
                return L.Fail(V3D_MODEL_NO_MEMORY);
            for (int i = 0; i < n; ++i) {
                L.in.Floats(target.offsets[i].position, 3);
                L.in.Floats(target.offsets[i].second, 3);
            }
        }
        const int32_t m = L.in.I32();
        if (L.in.cut || m < 0 || size_t(m) > L.in.Left() / 4)
            return L.Fail(V3D_MODEL_BAD_DATA);
        target.runCount = m;
        if (m > 0) {
            target.runs = static_cast<int32_t*>(V3D_Malloc(sizeof(int32_t) * size_t(m)));
            if (!target.runs)
                return L.Fail(V3D_MODEL_NO_MEMORY);
        }
        // The run lengths may not add up to more than the node's vertices: for 10 vertices, runs
        // of 3, 2 and 5 pass and a further 1 fails. The 64-bit sum cannot wrap before the test.
        int64_t at = 0;
        for (int i = 0; i < m; ++i) {
            target.runs[i] = L.in.I32();
            at += target.runs[i];
            if (target.runs[i] < 0 || at > node->vertexCount)
                return L.Fail(V3D_MODEL_BAD_DATA);
        }
    }
    return true;
}

// Dispatches on one tag byte at a time until tag 8 or the end of the data, both of which count as
// success. Chunks refer to nodes by looking them up in the model, so they must follow the nodes
// they use.
bool ReadChunks(Loader& L) {
    int tag = L.in.AtEnd() ? -1 : L.in.Byte();
    while (tag >= 0 && tag != 8) {
        // A node chunk ends only when its sub-chunk reader meets a foreign tag, which by then is
        // consumed. If a morph follows, that reader returns 2 and the loop goes on with it;
        // reading another byte here would lose the tag. -1 from the node means the end of the
        // data.
        int next = -2;  // -2: read the next tag byte from the file
        switch (tag) {
            case 0: {
                bool stop = false;
                if (!ReadNode(L, &next, &stop))
                    return false;
                if (stop)
                    return true;
                break;
            }
            case 1: {
                const uint8_t* bytes;
                if (!L.in.Take(32, &bytes))
                    return L.Fail(V3D_MODEL_BAD_DATA);
                break;
            }
            case 2:
                if (!ReadMorph(L))
                    return false;
                break;
            case 3:
                // A repeated skin chunk replaces the earlier one. The result is stored before it
                // is tested, so on failure the model holds null and not the freed skin.
                V3D_FreeSkin(L.model->skin);
                L.model->skin = ParseSkin(L.in, L.model);
                if (!L.model->skin)
                    return L.Fail(V3D_MODEL_BAD_SKIN);
                break;
            case 6:
                L.in.Floats(L.model->boundsMin, 3);
                L.in.Floats(L.model->boundsMax, 3);
                if (L.in.cut)
                    return L.Fail(V3D_MODEL_BAD_DATA);
                break;
            case 7:
                V3D_FreeHitVolumes(L.model->hitVolumes);
                L.model->hitVolumes = ParseHitVolumes(L.in, L.model);
                if (!L.model->hitVolumes)
                    return L.Fail(V3D_MODEL_BAD_DATA);
                break;
            // Tags without a case of their own carry a length and are stepped over, so they do not
            // stop the load.
            default: {
                const int32_t length = L.in.I32();
                const uint8_t* bytes;
                if (L.in.cut || length < 0 || !L.in.Take(size_t(length), &bytes))
                    return L.Fail(V3D_MODEL_BAD_DATA);
                break;
            }
        }
        if (next == -2)
            tag = L.in.AtEnd() ? -1 : L.in.Byte();
        else
            tag = next;
    }
    return true;
}

// ---- Version 4 ----

bool ReadLegacyNode(Loader& L, bool* stop) {
    float header[11];
    L.in.Floats(header, 11);
    const int32_t vertexCount = L.in.I32();
    const int32_t triangleCount = L.in.I32();
    L.in.I32();  // part count, unused
    if (L.in.cut)
        return L.Fail(V3D_MODEL_BAD_DATA);
    if (L.in.AtEnd()) {
        *stop = true;
        return true;
    }
    // 128 bytes cover two 16-byte names and two 48-byte matrices. A vertex takes 12 bytes and a
    // triangle 76: three indices (12), three uv pairs (24), three normals (36) and a material
    // index (4).
    if (vertexCount < 0 || triangleCount < 0 || 128 > L.in.Left() ||
        12 * size_t(vertexCount) + 76 * size_t(triangleCount) > L.in.Left() - 128)
        return L.Fail(V3D_MODEL_BAD_DATA);
    char name[17] = {}, parentName[17] = {};
    if (!L.in.Name(name, 16) || !L.in.Name(parentName, 16))
        return L.Fail(V3D_MODEL_BAD_DATA);
    // Created without parts or geometry: the faces go into legacyFaces, and V3D_ConvertLegacyMesh
    // processes them at the end of ReadLegacy.
    V3DNODE* node = V3D_CreateNode(0, name, 0, 0);
    if (!node)
        return L.Fail(V3D_MODEL_NO_MEMORY);
    node->flags &= ~NODE_CLIPPER;  // the name rules of later versions do not apply
    std::memcpy(node->boxMin, header, 12);
    std::memcpy(node->boxMax, header + 3, 12);
    std::memcpy(node->sphereCentre, header + 6, 12);
    node->sphereRadius = header[9];
    node->sphereRadiusSq = header[10];
    ReadMatrix3x4(L.in, &node->baseMatrix);
    ReadMatrix3x4(L.in, &node->inverseBaseMatrix);
    float* positions = nullptr;
    if (vertexCount > 0 && !(positions = static_cast<float*>(V3D_Malloc(12 * size_t(vertexCount))))) {
        V3D_FreeNode(node);
        return L.Fail(V3D_MODEL_NO_MEMORY);
    }
    L.in.Floats(positions, 3 * vertexCount);
    if (triangleCount > 0) {
        node->legacyFaces = static_cast<V3DLEGACYFACE*>(V3D_Malloc(sizeof(V3DLEGACYFACE) * size_t(triangleCount)));
        if (!node->legacyFaces) {
            V3D_Free(positions);
            V3D_FreeNode(node);
            return L.Fail(V3D_MODEL_NO_MEMORY);
        }
    }
    bool ok = true;
    for (int t = 0; t < triangleCount && ok; ++t) {
        V3DLEGACYFACE& face = node->legacyFaces[t];
        for (int k = 0; k < 3; ++k) {
            const int32_t index = L.in.I32();
            if (index < 0 || index >= vertexCount) {
                ok = false;
                break;
            }
            // Each face gets its own copy of its corner positions, so the shared position array is
            // only needed during this loop.
            std::memcpy(face.position[k], positions + 3 * index, 12);
        }
        for (int k = 0; k < 3 && ok; ++k)
            L.in.Floats(face.uv[k], 2);
        for (int k = 0; k < 3 && ok; ++k)
            L.in.Floats(face.normal[k], 3);
        face.material = L.MaterialAt(L.in.I32());
    }
    V3D_Free(positions);
    if (!ok || L.in.cut) {
        V3D_FreeNode(node);
        return L.Fail(V3D_MODEL_BAD_DATA);
    }
    // Set only once all the faces have been read, so a node freed on an earlier failure still has
    // a count of zero.
    node->triangleCount = triangleCount;
    LinkNode(L.model, node, V3D_FindNode(parentName, L.model), &ok);
    if (!ok)
        return L.Fail(V3D_MODEL_NO_MEMORY);
    return true;
}

// Reads the version-4 layout in file order: helpers, material table, then nodes up to the end of
// the data. The table must come first because the faces look up their materials as they are read.
bool ReadLegacy(Loader& L) {
    const int32_t count = L.in.I32();
    // A helper is exactly 64 + 64 + 32 + 12 + 108 = 280 bytes. This test guarantees room for all
    // of them, which is why the reads in the loop are not checked one by one.
    if (L.in.cut || count < 0 || size_t(count) > L.in.Left() / 280)
        return L.Fail(V3D_MODEL_BAD_DATA);
    for (int i = 0; i < count; ++i) {
        auto* helper = static_cast<V3DHELPER*>(V3D_Malloc(sizeof(V3DHELPER)));
        if (!helper)
            return L.Fail(V3D_MODEL_NO_MEMORY);
        std::memset(helper, 0, sizeof *helper);
        L.in.Floats(helper->matrixA.m, 16);
        L.in.Floats(helper->matrixB.m, 16);
        const uint8_t* bytes;
        L.in.Take(32, &bytes);
        std::memcpy(helper->data, bytes, 32);
        L.in.Take(12, &bytes);
        L.in.Take(108, &bytes);
        std::memcpy(helper->tail, bytes, 108);
        if (!V3D_ListAddTail(L.model->helpers, nullptr, 0, helper)) {
            V3D_Free(helper);
            return L.Fail(V3D_MODEL_NO_MEMORY);
        }
    }
    if (!ReadMaterialTable(L, true))
        return false;
    while (!L.in.AtEnd()) {
        const int tag = L.in.Byte();
        if (tag == 1) {
            const uint8_t* bytes;
            if (!L.in.Take(32, &bytes))
                return L.Fail(V3D_MODEL_BAD_DATA);
            continue;
        }
        bool stop = false;
        if (!ReadLegacyNode(L, &stop))
            return false;
        if (stop)
            break;
    }
    // Runs over the flat node list, so children are converted along with roots. One failed
    // conversion fails the whole load.
    for (V3DLISTNODE* e = L.model->nodes->head; e; e = e->next)
        if (!V3D_ConvertLegacyMesh(static_cast<V3DNODE*>(e->data)))
            return L.Fail(V3D_MODEL_BAD_DATA);
    return true;
}

// Steps 6 to 10 of a version 5-7 load.
void FinishModel(Loader& L, VFDIR* dir, const char* path) {
    V3DMODEL* model = L.model;
    // Only a model with a "bip01" node and no hit volumes of its own looks for a companion file.
    // Its path is the model's with the last character replaced by 'P': "man.v3c" becomes
    // "man.v3P". The model loads even when this yields no volumes.
    if (!model->hitVolumes && V3D_FindNode("bip01", model)) {
        char companion[VF_MAX_PATH + 1];
        const size_t length = std::strlen(path);
        if (length > 0 && length <= VF_MAX_PATH) {
            std::memcpy(companion, path, length + 1);
            companion[length - 1] = 'P';
            model->hitVolumes = V3D_LoadHitVolumesFile(dir, companion, model);
        }
    }
    // Done after all chunks because the helpers were read before any node existed.
    for (V3DLISTNODE* e = model->helpers->head; e; e = e->next) {
        auto* helper = static_cast<V3DHELPER*>(e->data);
        helper->node = e->name ? V3D_FindNode(e->name, model) : nullptr;
    }
    // When such nodes are stripped, ReadNode has already dropped them and there is nothing to
    // hide.
    if (!g_stripAgNodes)
        V3D_HideNodes(model, "ag_*");
    // Both of these passes work on the whole model, so they come after every chunk has been read.
    V3D_BuildModelCollisionTrees(model);
    V3D_BuildModelTangents(model);
}

V3DMODEL* LoadFromBytes(const uint8_t* data, size_t size, VFDIR* dir, const char* path, V3DMATLIB* library,
                        V3DMATLIB* shared, int* status) {
    Loader L;
    L.in.data = data;
    L.in.size = size;
    L.library = library;
    L.shared = shared;
    const int32_t magic = L.in.I32();
    const int32_t version = L.in.I32();
    L.in.I32();
    // A file that holds nothing beyond its three header numbers is reported as bad data, whatever
    // its magic and version say.
    if (L.in.cut || L.in.AtEnd()) {
        *status = V3D_MODEL_BAD_DATA;
        return nullptr;
    }
    if (magic != kMagic || version < 4 || version > 7) {
        *status = V3D_MODEL_BAD_VERSION;
        return nullptr;
    }
    L.model = V3D_CreateModel();
    if (!L.model) {
        *status = V3D_MODEL_NO_MEMORY;
        return nullptr;
    }
    bool ok;
    if (version == 4) {
        ok = ReadLegacy(L);
    } else {
        // Both settings must be in place before the chunks are read, as they decide how many bytes
        // a name and a part take up.
        L.nameWidth = version == 5 ? 16 : 32;
        L.tangentsStored = version == 7;
        ok = ReadHelpers(L) && ReadMaterialTable(L, false) && ReadChunks(L);
        if (ok)
            FinishModel(L, dir, path);
    }
    // Frees just the index table, on success and failure alike; the material pointers live on in
    // the parts and in the model's material list.
    V3D_Free(L.materials);
    if (!ok) {
        V3D_FreeModel(L.model);
        *status = L.status;
        return nullptr;
    }
    *status = V3D_MODEL_OK;
    return L.model;
}

}  // namespace

// Reads the whole file into memory, closes it and parses the bytes. Returns null on failure, and
// each way out leaves the reason for V3D_GetModelLoadStatus on the same thread.
V3DMODEL* V3D_LoadModelFile(VFDIR* dir, const char* path, V3DMATLIB* library, V3DMATLIB* sharedLibrary) {
    t_loadStatus = V3D_MODEL_OK;
    VFFILE* file = path ? VF_Open(dir, path, "rb") : nullptr;
    if (!file) {
        t_loadStatus = V3D_MODEL_CANNOT_OPEN;
        return nullptr;
    }
    uint8_t* data;
    size_t size;
    const bool read = ReadWholeFile(file, &data, &size);
    VF_Close(file);
    if (!read) {
        t_loadStatus = V3D_MODEL_NO_MEMORY;
        return nullptr;
    }
    int status = V3D_MODEL_OK;
    V3DMODEL* model = LoadFromBytes(data, size, dir, path, library, sharedLibrary, &status);
    // The bytes go away here on both outcomes, so the readers must copy whatever the model keeps
    // and never store a pointer into the buffer.
    V3D_Free(data);
    t_loadStatus = status;
    return model;
}

// Reports on the calling thread's own last load; a load on another thread does not change it.
int V3D_GetModelLoadStatus() {
    return t_loadStatus;
}

// Affects material tables read from now on. Null clears the suffix, and longer text is cut to 31
// characters so that the cleared last byte still ends the string.
void V3D_SetMaterialNameSuffix(const char* text) {
    std::memset(g_materialSuffix, 0, sizeof g_materialSuffix);
    if (text)
        std::strncpy(g_materialSuffix, text, sizeof g_materialSuffix - 1);
}

// Lists the names in a model's material table without building the model. Null when the file
// cannot be read or its header, helpers or count line are unusable. The names are as looked up by
// the loader but without the suffix, and "[NULL]" lines are left out.
V3DLIST* V3D_ReadModelMaterialNames(VFDIR* dir, const char* path) {
    uint8_t* data;
    size_t size;
    if (!ReadWholeFile(dir, path, &data, &size))
        return nullptr;
    ByteCursor in{data, size, 0, false};
    const int32_t magic = in.I32();
    const int32_t version = in.I32();
    in.I32();
    V3DLIST* names = nullptr;
    bool ok = !in.cut && magic == kMagic && version >= 4 && version <= 6;
    if (ok) {
        const int32_t helpers = in.I32();
        ok = !in.cut && helpers >= 0;
        const uint8_t* bytes;
        // The helpers have to be walked because the table follows them and their size varies. The
        // steps must match ReadHelpers and ReadLegacy byte for byte, or the count line would be
        // looked for in the wrong place.
        for (int i = 0; ok && i < helpers; ++i) {
            if (version == 4) {
                ok = in.Take(280, &bytes);
                continue;
            }
            const int32_t form = in.I32();
            ok = !in.cut && in.Take(form >= 0 ? 104 : 48 + 48 + 32 + 32 + 108, &bytes);
            if (ok && form < 0 && !in.AtEnd() && in.data[in.pos] == 'd') {
                in.pos++;
                const int32_t length = in.I32();
                ok = !in.cut && (length < 1 || length > 65535 || in.Take(size_t(length), &bytes));
            }
        }
    }
    const int count = ok ? ReadCountLine(in) : -1;
    if (count >= 0 && (names = V3D_ListCreate()) != nullptr) {
        char line[32];
        // A table that ends early is not an error here: the names read up to that point are
        // returned.
        for (int i = 0; i < count && in.Gets(line, sizeof line); ++i) {
            StripLineEnds(line);
            if (std::strncmp(line, "[NULL]", 6) == 0)
                continue;
            SpacesToUnderscores(line);
            V3D_ListAddTail(names, line, 0, nullptr);
        }
    }
    V3D_Free(data);
    return names;
}
