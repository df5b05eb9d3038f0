// Writes a loaded level for modelling tools: 3DS files of its zone polygons (and fragments) and a Wavefront OBJ file
// with its "level.mtl" material library. Level space, no placement.
#include "scene/interior/level_export.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/log.h"
#include "platform/os/path.h"

namespace {

// Export names come from commands: one plain file name in the working folder.
FILE* OpenExport(const char* path, const char* mode) {
    // The null test comes first because the path is then handed to the name check; the log line
    // swaps a null path for an empty string before it reaches the %s.
    if (!path || !os::IsSafeFileName(path)) {
        LogPrintf(0, "Level export: \"%s\" is not a plain file name\n", path ? path : "");
        return nullptr;
    }
    // May still be null when the file cannot be created, so each caller tests the result before
    // writing.
    return std::fopen(path, mode);
}

// Writes the low byte first whatever the host's byte order: 0x3D3E goes out as 3E 3D. Chunk ids,
// counts and face corners all go through here.
void U16(FILE* f, uint32_t v) {
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, f);
}
void U32(FILE* f, uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, f);
}
// Copies the float's bit pattern into an integer so that U32 fixes the byte order: 1.0f is
// 0x3F800000 and goes out as 00 00 80 3F.
void F32(FILE* f, float x) {
    uint32_t v;
    std::memcpy(&v, &x, 4);
    U32(f, v);
}

// The shader-reference index of a surface: through its batch once the level is batched.
int SurfaceRef(const V3DLEVEL* level, const V3DSURFACE& s) {
    // Before batching, s.shader is itself the shader-reference index, and it may be negative.
    // After batching the same field numbers a batch instead, so the two cases must not be mixed.
    if (!level->batched)
        return s.shader;
    if (s.shader < 0 || size_t(s.shader) >= level->batches.size())
        return -1;
    // The batch holds a pointer into level->shaders, and its distance from the array's start is
    // the index: a pointer to shaders[4] gives 4. A null pointer or one outside the array gives
    // -1.
    const V3DLEVELSHADER* shader = level->batches[size_t(s.shader)].shader;
    if (!shader || level->shaders.empty() || shader < level->shaders.data() ||
        shader >= level->shaders.data() + level->shaders.size())
        return -1;
    return int(shader - level->shaders.data());
}

// The name after the last "/" (the whole name without one).
std::string ShortName(const char* name) {
    // "a/b/wall" gives "wall". The OBJ faces and the material library both take their names
    // through here, so a usemtl line matches its newmtl line.
    const char* slash = std::strrchr(name, '/');
    return slash ? slash + 1 : name;
}

std::string SurfaceMaterial(const V3DLEVEL* level, const V3DSURFACE& s) {
    const int ref = SurfaceRef(level, s);
    // A surface without a usable reference gets an empty material name rather than an out-of-range
    // read.
    if (ref < 0 || size_t(ref) >= level->shaderRefs.size())
        return "";
    return ShortName(level->shaderRefs[size_t(ref)].name);
}

// A zone's polygon; a zone may have none (an empty object then).
const V3DSURFACE* ZoneSurface(const V3DLEVEL* level, const V3DZONE& z) {
    // Both bounds are tested here, so callers need only check the result for null.
    return z.surface >= 0 && size_t(z.surface) < level->surfaces.size() ? &level->surfaces[size_t(z.surface)] : nullptr;
}

// The first zone has no number: zones 0, 1 and 2 become "portal", "portal1" and "portal2".
std::string ZoneName(size_t i) {
    return i == 0 ? "portal" : "portal" + std::to_string(i);
}

// Pads to at least four digits: 7 gives "leaf0007", while 12345 gives "leaf12345".
std::string LeafName(int counter) {
    char name[32];
    std::snprintf(name, sizeof name, "leaf%04d", counter);
    return name;
}

// A 3DS object of the surfaces' vertices and triangles, indices raised by the vertices of earlier surfaces.
void Object3ds(FILE* f, std::vector<long>* stack, const V3DLEVEL* level, const std::string& name,
               const V3DSURFACE* const* surfaces, size_t count) {
    // The chunks nest: the named object holds the mesh, and the mesh holds the vertex list and the
    // face list side by side. Each begin here needs its own end, or the lengths of the enclosing
    // chunks come out wrong.
    V3D_3dsBeginChunk(f, stack, 0x4000);
    // The extra byte is the string's terminating zero, which marks the end of the name in the
    // file.
    std::fwrite(name.c_str(), 1, name.size() + 1, f);
    V3D_3dsBeginChunk(f, stack, 0x4100);
    V3D_3dsBeginChunk(f, stack, 0x4110);
    // Both totals are needed before any data, since each list starts with its count.
    uint32_t vertices = 0, triangles = 0;
    for (size_t k = 0; k < count; ++k) {
        vertices += surfaces[k]->vertexCount;
        // Rounds down per surface, as the face loop below does: 7 indices count as 2 triangles and
        // the last index is dropped. The two must agree, or the count would not match the faces
        // written.
        triangles += surfaces[k]->indexCount / 3u;
    }
    U16(f, vertices);
    for (size_t k = 0; k < count; ++k)
        for (uint32_t v = 0; v < surfaces[k]->vertexCount; ++v)
            for (float x : level->vertices[surfaces[k]->firstVertex + v].position)
                F32(f, x);
    V3D_3dsEndChunk(stack, f);
    V3D_3dsBeginChunk(f, stack, 0x4120);
    U16(f, triangles);
    uint32_t base = 0;
    for (size_t k = 0; k < count; ++k) {
        const V3DSURFACE& s = *surfaces[k];
        for (uint32_t i = 0; i + 3 <= s.indexCount; i += 3) {
            // Indices are relative to their own surface. If the first surface has 4 vertices,
            // index 2 of the second one is written as 6.
            for (int j = 0; j < 3; ++j)
                U16(f, base + level->indices[s.firstIndex + i + uint32_t(j)]);
            // Every face record ends with a flags word after its three corners; none are set.
            U16(f, 0);
        }
        base += s.vertexCount;
    }
    // Closes the face list, the mesh and the object in that order, innermost first, as the stack
    // demands.
    V3D_3dsEndChunk(stack, f);
    V3D_3dsEndChunk(stack, f);
    V3D_3dsEndChunk(stack, f);
}

void Export3ds(const char* path, V3DLEVEL* level, int enable, bool full) {
    // Tested before the file is opened, so a disabled export leaves an existing file untouched.
    if (!enable || !level)
        return;
    FILE* f = OpenExport(path, "wb");
    if (!f)
        return;
    std::vector<long> stack;
    // This outermost chunk and the 0x3D3D one stay open while the objects are written, so their
    // lengths cover everything inside them.
    V3D_3dsBeginChunk(f, &stack, 0x4D4D);
    V3D_3dsBeginChunk(f, &stack, 0x0002);
    U32(f, 3);
    V3D_3dsEndChunk(&stack, f);
    V3D_3dsBeginChunk(f, &stack, 0x3D3D);
    if (full) {
        V3D_3dsBeginChunk(f, &stack, 0x3D3E);
        U32(f, 3);
        V3D_3dsEndChunk(&stack, f);
    }
    for (size_t i = 0; i < level->zones.size(); ++i) {
        const V3DSURFACE* s = ZoneSurface(level, level->zones[i]);
        // A zone without a polygon passes a count of 0, so the null pointer in s is never followed
        // and the object is written with two empty lists.
        Object3ds(f, &stack, level, ZoneName(i), &s, s ? 1 : 0);
    }
    if (full) {
        int counter = 0;
        std::vector<const V3DSURFACE*> surfaces;
        for (const V3DFRAGMENT& fr : level->fragments) {
            // Skipped fragments use up no number: if fragment 1 of 0, 1, 2 is empty, fragment 2
            // becomes "leaf0001".
            if (fr.surfaceCount <= 0)
                continue;
            surfaces.clear();
            for (int32_t k = 0; k < fr.surfaceCount; ++k)
                surfaces.push_back(&level->surfaces[size_t(fr.firstSurface + k)]);
            Object3ds(f, &stack, level, LeafName(counter++), surfaces.data(), surfaces.size());
        }
    }
    // Ends the chunks still open. This has to happen before the file is closed, because ending a
    // chunk goes back to fill in its length.
    while (!stack.empty())
        V3D_3dsEndChunk(&stack, f);
    std::fclose(f);
}

// OBJ writes y up: (x, z, -y).
void ObjVertices(FILE* f, const V3DLEVEL* level, const V3DSURFACE& s, const float* normal) {
    for (uint32_t v = 0; v < s.vertexCount; ++v) {
        const V3DLEVELVERTEX& p = level->vertices[s.firstVertex + v];
        // The point (1, 2, 3) becomes (1, 3, -2). This is a pure rotation, so the triangles keep
        // their winding; the normal below is turned the same way.
        std::fprintf(f, "v %0.6f %0.6f %0.6f\n", p.position[0], p.position[2], -p.position[1]);
        // Flips the second texture coordinate, so 0.25 is written as 0.75.
        std::fprintf(f, "vt %0.6f %0.6f\n", p.uv[0], 1.0f - p.uv[1]);
        // The one normal is repeated for each vertex, so that positions, texture coordinates and
        // normals share a single numbering, which ObjFaces relies on.
        std::fprintf(f, "vn %0.6f %0.6f %0.6f\n", normal[0], normal[2], -normal[1]);
    }
}

// The surface's triangles, corners numbered from base (1-based over the whole file).
void ObjFaces(FILE* f, const V3DLEVEL* level, const V3DSURFACE& s, uint32_t base) {
    for (uint32_t i = 0; i + 3 <= s.indexCount; i += 3) {
        uint32_t c[3];
        for (int j = 0; j < 3; ++j)
            c[j] = base + level->indices[s.firstIndex + i + uint32_t(j)];
        // Each corner uses its number three times, for position, texture coordinate and normal.
        std::fprintf(f, "f %u/%u/%u %u/%u/%u %u/%u/%u\n", c[0], c[0], c[0], c[1], c[1], c[1], c[2], c[2], c[2]);
    }
}

// The normal of the surface's first triangle, normalise((P1 - P0) x (P2 - P1)); zero length leaves it zero.
void FirstTriangleNormal(const V3DLEVEL* level, const V3DSURFACE& s, float* n) {
    n[0] = n[1] = n[2] = 0;
    // Without a full triangle the normal stays zero, and nothing is read from the index array.
    if (s.indexCount < 3)
        return;
    const float* p[3];
    for (int j = 0; j < 3; ++j)
        p[j] = level->vertices[s.firstVertex + level->indices[s.firstIndex + uint32_t(j)]].position;
    // The edges are taken in double before the cross product. With P0 (0,0,0), P1 (1,0,0) and P2
    // (1,1,0) they are (1,0,0) and (0,1,0), giving the normal (0,0,1).
    const double a[3] = {double(p[1][0]) - p[0][0], double(p[1][1]) - p[0][1], double(p[1][2]) - p[0][2]};
    const double b[3] = {double(p[2][0]) - p[1][0], double(p[2][1]) - p[1][1], double(p[2][2]) - p[1][2]};
    const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const double len = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    if (len > 0)
        for (int i = 0; i < 3; ++i)
            n[i] = float(c[i] / len);
}

}  // namespace

void V3D_3dsBeginChunk(FILE* file, std::vector<long>* stack, uint16_t id) {
    // The position is taken before the header is written, so it points at the id and the length
    // can later be found 2 bytes further on.
    stack->push_back(std::ftell(file));
    U16(file, id);
    U32(file, 0);
}

void V3D_3dsEndChunk(std::vector<long>* stack, FILE* file) {
    // An unmatched end does nothing.
    if (stack->empty())
        return;
    const long start = stack->back();
    stack->pop_back();
    std::fseek(file, 0, SEEK_END);
    const long end = std::ftell(file);
    std::fseek(file, start + 2, SEEK_SET);
    // The length lies just after the 2-byte id. A chunk begun at 100 in a file now 140 bytes long
    // gets 40 written at 102, so the file must not be open in append mode, which would send this
    // write to the end.
    U32(file, uint32_t(end - start));
    // Returns to the end so that the next write appends rather than overwriting the chunk's
    // contents.
    std::fseek(file, 0, SEEK_END);
}

void V3D_ExportLevelPortals3ds(const char* path, V3DLEVEL* level, int enable) {
    Export3ds(path, level, enable, false);
}

void V3D_ExportLevel3ds(const char* path, V3DLEVEL* level, int enable) {
    Export3ds(path, level, enable, true);
}

void V3D_ExportLevelObj(const char* path, V3DLEVEL* level, int enable) {
    if (!enable || !level)
        return;
    FILE* f = OpenExport(path, "w");
    if (!f)
        return;
    std::fputs("#\nmtllib ./level.mtl\n", f);
    // OBJ numbers vertices from 1 across the whole file, so base carries on from the zones into
    // the fragments.
    uint32_t base = 1;
    for (size_t i = 0; i < level->zones.size(); ++i) {
        const V3DZONE& z = level->zones[i];
        const V3DSURFACE* s = ZoneSurface(level, z);
        const std::string name = ZoneName(i);
        std::fprintf(f, "g\n# starting object %s\n", name.c_str());
        if (s)
            ObjVertices(f, level, *s, z.normal);
        std::fprintf(f, "g %s\n", name.c_str());
        if (!s)
            continue;
        std::fprintf(f, "usemtl %s\n", SurfaceMaterial(level, *s).c_str());
        ObjFaces(f, level, *s, base);
        base += s->vertexCount;
    }
    int counter = 0;
    for (const V3DFRAGMENT& fr : level->fragments) {
        if (fr.surfaceCount <= 0)
            continue;
        const std::string name = LeafName(counter++);
        std::fprintf(f, "g\n# starting object %s\n", name.c_str());
        // All vertices of the fragment come first, then its faces. The second loop must take the
        // surfaces in the same order, since base advances one surface at a time through the
        // vertices already written.
        for (int32_t k = 0; k < fr.surfaceCount; ++k) {
            const V3DSURFACE& s = level->surfaces[size_t(fr.firstSurface + k)];
            float n[3];
            FirstTriangleNormal(level, s, n);
            ObjVertices(f, level, s, n);
        }
        std::fprintf(f, "g %s\n", name.c_str());
        int previous = -2;
        for (int32_t k = 0; k < fr.surfaceCount; ++k) {
            const V3DSURFACE& s = level->surfaces[size_t(fr.firstSurface + k)];
            const int ref = SurfaceRef(level, s);
            // Names a material only where it changes between neighbouring surfaces. The test on k
            // makes sure the first surface always gets one, whatever its reference is.
            if (k == 0 || ref != previous)
                std::fprintf(f, "usemtl %s\n", SurfaceMaterial(level, s).c_str());
            previous = ref;
            ObjFaces(f, level, s, base);
            base += s.vertexCount;
        }
    }
    std::fputs("g\n", f);
    std::fclose(f);
    // The library always sits in the working folder beside the exports; without it the OBJ file still reads.
    FILE* m = std::fopen("level.mtl", "w");
    if (!m) {
        LogPrintf(0, "Level export: level.mtl could not be created\n");
        return;
    }
    for (const V3DSHADERREF& r : level->shaderRefs)
        std::fprintf(m, "#\nnewmtl %s\nKa  0.6 0.6 0.6\nKd  0.6 0.6 0.6\nKs  0.9 0.9 0.9\nd  1.0\nNs  0.0\nillum 2\n",
                     ShortName(r.name).c_str());
    std::fputs("#\n# EOF\n", m);
    std::fclose(m);
}
