// Test-only writers of interior level files (".ilv", ".lvol", ".tangent") and the level shader pack.
#include "tools/level_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace levelwriter {
namespace {

// Growing byte buffer behind the writers here. The wider integers are built from U8 by shifting,
// so the output is little-endian whatever the host's byte order.
struct Out {
    std::string bytes;
    void U8(uint8_t v) { bytes.push_back(char(v)); }
    // Low byte first: 0x1234 is stored as 34 12. U32 does the same with its two halves.
    void U16(uint16_t v) {
        U8(uint8_t(v));
        U8(uint8_t(v >> 8));
    }
    void U32(uint32_t v) {
        U16(uint16_t(v));
        U16(uint16_t(v >> 16));
    }
    void I32(int32_t v) { U32(uint32_t(v)); }
    // Copies the bit pattern into an integer instead of converting the value, so the float's exact
    // bits reach the file in the same byte order as U32.
    void F32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    void Floats(const float* f, int n) {
        for (int i = 0; i < n; ++i)
            F32(f[i]);
    }
    // Writes exactly width bytes. Shorter text is filled up with zeros, so "front" in 16 bytes
    // gets 11 of them; text of width or more characters is cut and has no terminator.
    void Fixed(const char* text, size_t width) {
        std::string s(text, strnlen(text, width));
        s.resize(width, '\0');
        bytes += s;
    }
    void Raw(const std::vector<uint8_t>& v) { bytes.append(v.begin(), v.end()); }
    // Pads relative to start, not to the beginning of the buffer: an array of 5 bytes with a
    // multiple of 4 gets 3 zeros, and one of 8 gets none.
    void PadTo(size_t multiple, size_t start) {
        while ((bytes.size() - start) % multiple)
            U8(0);
    }
};

}  // namespace

// Writes the header size, the 19 counts, the arrays in a fixed order and last the lightmap images.
// When arrayOffsets is not null it receives the start of each array and, as its last entry, the
// start of the images, which lets a caller find and alter one array in the result.
std::string Ilv(const Level& l, std::vector<size_t>* arrayOffsets) {
    Out o;
    // One bit for each cluster, rounded up to whole bytes: 8 clusters need 1 byte a row, 9 need 2.
    const uint32_t rowBytes = (l.clusterCount + 7) / 8;
    // From version 7 on, the opaque bytes, the group words and the cluster bytes are each filled
    // up to a multiple of four; older versions run straight on into the next array.
    const bool pad = l.version >= 7;
    // The position in this list is what identifies a count, so the order must stay. The cluster
    // bytes and cluster bits have no count of their own; both are sized from clusterCount.
    const uint32_t counts[19] = {l.version,
                                 uint32_t(l.shaderRefs.size()),
                                 uint32_t(l.names.size()),
                                 l.clusterCount,
                                 uint32_t(l.cullNodes.size()),
                                 uint32_t(l.bspNodes.size()),
                                 uint32_t(l.cullLeaves.size()),
                                 uint32_t(l.fragmentRefs.size()),
                                 uint32_t(l.fragments.size()),
                                 uint32_t(l.surfaces.size()),
                                 uint32_t(l.vertices.size()),
                                 uint32_t(l.indices.size()),
                                 uint32_t(l.opaque.size()),
                                 uint32_t(l.doors.size()),
                                 uint32_t(l.zones.size()),
                                 uint32_t(l.groupWords.size()),
                                 uint32_t(l.clusterLists.size()),
                                 uint32_t(l.doorEvents.size()),
                                 uint32_t(l.lightmaps.size())};
    o.U32(0);  // header size, patched below
    for (uint32_t c : counts)
        o.U32(c);
    std::vector<size_t> offsets;
    // Must be called just before an array's first byte is written, after any padding of the array
    // before it. The first mark is 80: the size word plus 19 counts of 4 bytes.
    auto mark = [&] { offsets.push_back(o.bytes.size()); };
    mark();
    for (const V3DSHADERREF& r : l.shaderRefs) {
        o.Fixed(r.name, 64);
        o.U32(r.surfaceFlags);
        o.U32(r.contentFlags);
    }
    mark();
    for (const std::string& n : l.names)
        o.Fixed(n.c_str(), 64);
    mark();
    for (const V3DCULLNODE& n : l.cullNodes) {
        o.Floats(n.box, 6);
        o.I32(n.child[0]);
        o.I32(n.child[1]);
    }
    mark();
    for (const V3DBSPNODE& n : l.bspNodes) {
        o.Floats(n.normal, 3);
        o.F32(n.d);
        o.I32(n.child[0]);
        o.I32(n.child[1]);
    }
    mark();
    for (const V3DCULLLEAF& leaf : l.cullLeaves) {
        o.Floats(leaf.box, 6);
        o.I32(leaf.firstRef);
        o.I32(leaf.refCount);
    }
    mark();
    for (int32_t r : l.fragmentRefs)
        o.I32(r);
    mark();
    for (const V3DFRAGMENT& f : l.fragments) {
        o.I32(f.firstSurface);
        o.I32(f.surfaceCount);
        o.U16(f.clusters[0]);
        o.U16(f.clusters[1]);
    }
    mark();
    for (const V3DSURFACE& s : l.surfaces) {
        o.U32(0xDEADBEEF);  // not read
        o.I32(0x12345678);  // run-time link: ignored
        o.U16(0xFFFF);      // run-time light bits: ignored
        // The signed fields keep their bit pattern, so a door of -1, a surface of the world, is
        // stored as 0xFFFF.
        o.U16(uint16_t(s.door));
        o.U16(uint16_t(s.shader));
        o.U16(uint16_t(s.lightmap));
        o.U32(s.firstVertex);
        o.U32(s.firstIndex);
        o.U16(s.vertexCount);
        o.U16(s.indexCount);
    }
    mark();
    for (const V3DLEVELVERTEX& v : l.vertices) {
        o.Floats(v.position, 3);
        o.U32(v.colour);
        o.Floats(v.uv, 2);
        o.Floats(v.lightmapUv, 2);
    }
    mark();
    for (uint32_t i : l.indices)
        o.U32(i);
    mark();
    size_t start = o.bytes.size();
    o.Raw(l.opaque);
    if (pad)
        o.PadTo(4, start);
    mark();
    for (const V3DDOOR& d : l.doors) {
        o.I32(d.firstSurface);
        o.I32(d.surfaceCount);
        o.Floats(d.box, 6);
        o.Floats(d.hinge, 3);
        o.Floats(d.triggerNormal, 3);
        o.F32(d.slabNear);
        o.F32(d.slabFar);
        o.F32(d.triggerThreshold);
        o.Floats(d.direction, 3);
        for (float f : {d.travel, d.speed, d.openDelay, d.stayOpen, d.triggerMargin})
            o.F32(f);
        o.I32(d.id);
        o.I32(d.linkOrAngle);
        o.U32(d.flags);
        o.U32(0);
        for (int32_t v :
             {d.groupCount, d.openSound, d.closeSound, d.openEvent, d.closeEvent, d.clusters[0], d.clusters[1]})
            o.I32(v);
    }
    mark();
    for (const V3DZONE& z : l.zones) {
        o.I32(z.key);
        o.I32(z.surface);
        o.Floats(z.normal, 3);
        o.U32(0);
        o.I32(z.outsideCluster);
        o.Floats(z.point, 3);
        o.Floats(z.anchor, 3);
        o.Floats(z.matrix, 16);
    }
    mark();
    start = o.bytes.size();
    for (uint16_t w : l.groupWords)
        o.U16(w);
    if (pad)
        o.PadTo(4, start);
    mark();
    // The header counts these lists and not their words, so nothing in the file says how long each
    // list is.
    for (const auto& list : l.clusterLists)
        for (uint16_t w : list)
            o.U16(w);
    mark();
    start = o.bytes.size();
    // The array has clusterCount entries whatever the vector holds: missing bytes are written as
    // zero and surplus ones are dropped.
    for (uint32_t i = 0; i < l.clusterCount; ++i)
        o.U8(i < l.clusterBytes.size() ? l.clusterBytes[i] : 0);
    if (pad)
        o.PadTo(4, start);
    mark();
    for (const V3DDOOREVENT& e : l.doorEvents) {
        o.I32(e.key);
        o.U32(0);
        o.U32(0);
        o.I32(e.door);
        o.U32(e.next);
        for (int32_t v : {e.openSound, e.closeSound, e.openEffect, e.closeEffect})
            o.I32(v);
        for (float f : {e.openDuration, e.closeDuration, e.openDelay, e.closeDelay})
            o.F32(f);
        o.Floats(e.position, 3);
        o.Floats(e.direction, 3);
    }
    mark();
    // A square table of clusterCount rows, each rowBytes long. Bits the level does not supply are
    // written as zero, so a short vector still gives a table of full size.
    for (size_t i = 0; i < size_t(l.clusterCount) * rowBytes; ++i)
        o.U8(i < l.clusterBits.size() ? l.clusterBits[i] : 0);
    // Taken after the last array and before the images, so the size covers the size word itself,
    // the counts, the arrays and their padding. It can be known only now, hence the zero written
    // first and overwritten here, low byte first.
    const uint32_t headerSize = uint32_t(o.bytes.size());
    for (int i = 0; i < 4; ++i)
        o.bytes[size_t(i)] = char(headerSize >> (8 * i));
    offsets.push_back(o.bytes.size());
    for (const std::vector<uint8_t>& image : l.lightmaps)
        o.Raw(image);
    if (arrayOffsets)
        *arrayOffsets = offsets;
    return o.bytes;
}

// At most 63 characters are copied into the zeroed record, which leaves the last byte of the 64
// that Ilv writes as the terminator.
V3DSHADERREF Ref(const char* name, uint32_t surfaceFlags, uint32_t contentFlags) {
    V3DSHADERREF r{};
    std::strncpy(r.name, name, 63);
    r.surfaceFlags = surfaceFlags;
    r.contentFlags = contentFlags;
    return r;
}

// Fills a zeroed record, narrowing door, shader and lightmap to 16 bits. A door of -1 marks a
// surface of the world, which is what AddBoxTree selects by.
V3DSURFACE Surface(int shader, int lightmap, uint32_t firstVertex, uint16_t vertexCount, uint32_t firstIndex,
                   uint16_t indexCount, int door) {
    V3DSURFACE s{};
    s.door = int16_t(door);
    s.shader = int16_t(shader);
    s.lightmap = int16_t(lightmap);
    s.firstVertex = firstVertex;
    s.vertexCount = vertexCount;
    s.firstIndex = firstIndex;
    s.indexCount = indexCount;
    return s;
}

// A door that does nothing yet: -1 stands for no link, sound, event or cluster, and the group
// count is 1. The box, direction, travel and speed stay zero until the caller sets them.
V3DDOOR Door(int32_t firstSurface, int32_t surfaceCount) {
    V3DDOOR d{};
    d.firstSurface = firstSurface;
    d.surfaceCount = surfaceCount;
    d.linkOrAngle = -1;
    d.groupCount = 1;
    d.openSound = d.closeSound = d.openEvent = d.closeEvent = -1;
    d.clusters[0] = d.clusters[1] = -1;
    return d;
}

std::vector<uint8_t> FlatLightmap(uint8_t blue, uint8_t green, uint8_t red) {
    std::vector<uint8_t> image(V3D_LIGHTMAP_BYTES, 0);
    // Each step writes a whole texel of three bytes, so the image size has to be a multiple of
    // three.
    for (size_t i = 0; i < image.size(); i += 3) {
        image[i] = blue;
        image[i + 1] = green;
        image[i + 2] = red;
    }
    return image;
}

// Adds a level rectangle at height z with its own four vertices and two triangles, and returns the
// index of the new surface, which callers pass on to Door.
int AddQuad(Level* level, int shader, int lightmap, float x0, float y0, float x1, float y1, float z, int door) {
    const uint32_t firstVertex = uint32_t(level->vertices.size());
    const uint32_t firstIndex = uint32_t(level->indices.size());
    // The corners go round the rectangle from corner 0. LightSurfaces relies on this order: it
    // takes corners 1 and 3 as the ends of the two edges that leave corner 0.
    const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        V3DLEVELVERTEX v{};
        v.position[0] = corners[i][0];
        v.position[1] = corners[i][1];
        v.position[2] = z;
        v.colour = 0xFFFFFFFF;
        v.uv[0] = v.lightmapUv[0] = uv[i][0];
        v.uv[1] = v.lightmapUv[1] = uv[i][1];
        level->vertices.push_back(v);
    }
    // Indices count from the surface's own first vertex, not from the level's. A second quad has
    // firstVertex 4 and firstIndex 6, yet stores the same 0 1 2 0 2 3.
    for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u})
        level->indices.push_back(i);
    level->surfaces.push_back(Surface(shader, lightmap, firstVertex, 4, firstIndex, 6, door));
    return int(level->surfaces.size()) - 1;
}

// Puts everything in one cluster, one fragment and one leaf. Call it once the geometry is
// complete, because the box and the fragment cover just the vertices and surfaces present now. The
// level should have no cull nodes or fragments yet, so that the root becomes node 0.
void AddSingleCluster(Level* level) {
    level->clusterCount = 1;
    // Starts inside out, so the first vertex sets both ends on each axis. With no vertices it
    // stays inside out.
    float box[6] = {1e30f, 1e30f, 1e30f, -1e30f, -1e30f, -1e30f};
    for (const V3DLEVELVERTEX& v : level->vertices) {
        for (int a = 0; a < 3; ++a) {
            box[a] = std::min(box[a], v.position[a]);
            box[3 + a] = std::max(box[3 + a], v.position[a]);
        }
    }
    V3DCULLLEAF leaf{};
    std::memcpy(leaf.box, box, sizeof box);
    // Read before the push below, so it is the index that the new reference is about to take.
    leaf.firstRef = int32_t(level->fragmentRefs.size());
    leaf.refCount = 1;
    level->fragmentRefs.push_back(int32_t(level->fragments.size()));
    // The fragment runs from surface 0 over all the surfaces, the doors' included. V3D_CLUSTER_END
    // in the second slot ends the cluster list after cluster 0.
    level->fragments.push_back({0, int32_t(level->surfaces.size()), {0, V3D_CLUSTER_END}});
    level->cullLeaves.push_back(leaf);
    V3DCULLNODE root{};
    std::memcpy(root.box, box, sizeof box);
    // A negative child word means a leaf: leaf 0 is -1, leaf 2 is -3, the same value as ~leaf.
    // Both children name the one leaf, since a node has two child words to fill.
    root.child[0] = root.child[1] = -1 - int32_t(level->cullLeaves.size() - 1);
    level->cullNodes.push_back(root);
    // Above z = -1e6 (every point of the level) lies cluster 0; below, solid.
    level->bspNodes.push_back({{0, 0, 1}, -1e6f, {-1, -2}});
}

// Adds a surface from bare positions, three floats a vertex; one or two floats left over at the
// end are ignored. The indices count from the mesh's first vertex. Both counts are stored in 16
// bits, so a mesh must stay within 65535 vertices and indices. Texture and lightmap coordinates
// stay zero unless LightSurfaces sets them.
int AddMesh(Level* level, int shader, int lightmap, const std::vector<float>& positions,
            const std::vector<uint32_t>& indices, int door) {
    const uint32_t firstVertex = uint32_t(level->vertices.size());
    const uint32_t firstIndex = uint32_t(level->indices.size());
    for (size_t i = 0; i + 3 <= positions.size(); i += 3) {
        V3DLEVELVERTEX v{};
        std::memcpy(v.position, &positions[i], sizeof v.position);
        v.colour = 0xFFFFFFFF;
        level->vertices.push_back(v);
    }
    level->indices.insert(level->indices.end(), indices.begin(), indices.end());
    level->surfaces.push_back(Surface(shader, lightmap, firstVertex, uint16_t(positions.size() / 3), firstIndex,
                                      uint16_t(indices.size()), door));
    return int(level->surfaces.size()) - 1;
}

namespace {

// Writes the least x, y, z to box[0..2] and the greatest to box[3..5], going by the surface's
// vertex range and not its indices. A surface without vertices leaves the box inside out, which
// adds nothing when it is merged into another.
void SurfaceBox(const Level& l, const V3DSURFACE& s, float* box) {
    for (int a = 0; a < 3; ++a) {
        box[a] = 1e30f;
        box[3 + a] = -1e30f;
    }
    for (uint32_t k = 0; k < s.vertexCount; ++k)
        for (int a = 0; a < 3; ++a) {
            box[a] = std::min(box[a], l.vertices[s.firstVertex + k].position[a]);
            box[3 + a] = std::max(box[3 + a], l.vertices[s.firstVertex + k].position[a]);
        }
}

// Returns the child word of the subtree over the surfaces (a node index, or ~leaf).
int32_t BuildBoxNode(Level* l, std::vector<int32_t> surfaces, int leafSurfaces) {
    float box[6] = {1e30f, 1e30f, 1e30f, -1e30f, -1e30f, -1e30f};
    for (int32_t s : surfaces) {
        float b[6];
        SurfaceBox(*l, l->surfaces[size_t(s)], b);
        for (int a = 0; a < 3; ++a) {
            box[a] = std::min(box[a], b[a]);
            box[3 + a] = std::max(box[3 + a], b[3 + a]);
        }
    }
    // The limit must be at least 1, which AddBoxTree sees to: with 0, a lone surface would be
    // split into nothing and itself without end.
    if (int(surfaces.size()) <= leafSurfaces) {
        V3DCULLLEAF leaf{};
        std::memcpy(leaf.box, box, sizeof box);
        leaf.firstRef = int32_t(l->fragmentRefs.size());
        leaf.refCount = int32_t(surfaces.size());
        // Each surface gets a fragment of its own. References and fragments are pushed in step, so
        // the leaf's references form one unbroken run from firstRef.
        for (int32_t s : surfaces) {
            l->fragmentRefs.push_back(int32_t(l->fragments.size()));
            l->fragments.push_back({s, 1, {0, V3D_CLUSTER_END}});
        }
        l->cullLeaves.push_back(leaf);
        // The complement keeps leaves apart from node indices: leaf 0 returns -1, leaf 4 returns
        // -5, while a node returns 0 or more.
        return ~int32_t(l->cullLeaves.size() - 1);
    }
    // Splits along the longest side of the box; on a tie the earlier axis stays.
    int axis = 0;
    for (int a = 1; a < 3; ++a)
        if (box[3 + a] - box[a] > box[3 + axis] - box[axis])
            axis = a;
    // The sum of both ends is twice the centre. Only the order of these values matters, so it is
    // not halved.
    auto centre = [&](int32_t s) {
        float b[6];
        SurfaceBox(*l, l->surfaces[size_t(s)], b);
        return b[axis] + b[3 + axis];
    };
    // Splitting by number, not by position, leaves both halves non-empty even when all the centres
    // coincide: 5 surfaces become 2 and 3. A partial sort around the middle is enough, as order
    // within a half has no effect on the split.
    const size_t half = surfaces.size() / 2;
    std::nth_element(surfaces.begin(), surfaces.begin() + long(half), surfaces.end(),
                     [&](int32_t a, int32_t b) { return centre(a) < centre(b); });
    // The node takes its place before its children are built, so a parent precedes its subtree and
    // the first call on a level without nodes makes node 0.
    const int32_t index = int32_t(l->cullNodes.size());
    l->cullNodes.push_back({});
    std::memcpy(l->cullNodes.back().box, box, sizeof box);
    const int32_t a =
        BuildBoxNode(l, std::vector<int32_t>(surfaces.begin(), surfaces.begin() + long(half)), leafSurfaces);
    const int32_t b =
        BuildBoxNode(l, std::vector<int32_t>(surfaces.begin() + long(half), surfaces.end()), leafSurfaces);
    // The children are set through the index because the recursive calls push to cullNodes and may
    // move its storage; a reference taken earlier would dangle.
    l->cullNodes[size_t(index)].child[0] = a;
    l->cullNodes[size_t(index)].child[1] = b;
    return index;
}

}  // namespace

// Alternative to AddSingleCluster that builds a real tree with at most leafSurfaces surfaces in a
// leaf. Surfaces that belong to a door are left out of it. Without any world surfaces only the
// cluster count is set, and no nodes are added.
void AddBoxTree(Level* level, int leafSurfaces) {
    level->clusterCount = 1;
    std::vector<int32_t> world;
    for (size_t i = 0; i < level->surfaces.size(); ++i)
        if (level->surfaces[i].door == -1)
            world.push_back(int32_t(i));
    if (world.empty())
        return;
    const int32_t root = BuildBoxNode(level, world, std::max(leafSurfaces, 1));
    // A negative result means that all the surfaces fitted into one leaf and no node was made.
    if (root < 0) {
        // A single leaf still hangs below a root node (the walks start at node 0); its other child is an empty leaf.
        V3DCULLNODE node{};
        std::memcpy(node.box, level->cullLeaves[size_t(~root)].box, sizeof node.box);
        V3DCULLLEAF empty{};
        // The count stays 0, so the position at the end of the list is never followed.
        empty.firstRef = int32_t(level->fragmentRefs.size());
        level->cullLeaves.push_back(empty);
        node.child[0] = root;
        node.child[1] = ~int32_t(level->cullLeaves.size() - 1);
        level->cullNodes.push_back(node);
    }
    // The same one-plane tree as in AddSingleCluster, putting the whole level in cluster 0.
    level->bspNodes.push_back({{0, 0, 1}, -1e6f, {-1, -2}});
}

// Three arrays, each straight after its own count. Volumes refer to boxes, and boxes to planes, by
// a first index and a number, so the order within each array must be kept.
std::string Lvol(const LightVolumes& v) {
    Out o;
    o.U32(uint32_t(v.planes.size()));
    for (const V3DLVPLANE& p : v.planes) {
        o.Floats(p.normal, 3);
        o.F32(p.d);
    }
    o.U32(uint32_t(v.boxes.size()));
    for (const V3DLVBOX& b : v.boxes) {
        o.Floats(b.box, 6);
        o.I32(b.planeCount);
        o.I32(b.firstPlane);
    }
    o.U32(uint32_t(v.volumes.size()));
    for (const V3DLIGHTVOLUME& l : v.volumes) {
        o.Fixed(l.name, 16);
        o.I32(l.priority);
        o.Floats(l.box, 6);
        o.I32(l.boxCount);
        o.I32(l.firstBox);
        o.Floats(l.direction, 3);
        o.Floats(l.colour, 3);
    }
    return o.bytes;
}

// Writes the frames and then the images with no counts or header, so where one ends and the other
// begins has to be known from elsewhere.
std::string Tangents(const std::vector<float>& frames, const std::vector<std::vector<uint8_t>>& lightmaps) {
    Out o;
    for (float f : frames)
        o.F32(f);
    for (const std::vector<uint8_t>& image : lightmaps)
        o.Raw(image);
    return o.bytes;
}

// Marks each texture slot as unused. LevelPack writes the slots of all eight stages, so a slot the
// caller leaves alone goes out as -1, not as row 0.
PackShader::PackShader() {
    for (auto& stage : rows)
        for (int32_t& r : stage)
            r = -1;
}

// Writes two tables of the same form, names and textures, then the shaders. A table is its entry
// count, the byte size of its blob, the blob, and one offset into the blob for each entry.
std::string LevelPack(const Pack& p) {
    Out o;
    // The name table.
    std::string blob;
    std::vector<uint32_t> offsets;
    for (const std::string& n : p.names) {
        // The offset is noted before the text is added. For the names "ab" and "c" the offsets are
        // 0 and 3, since each name also takes a zero byte.
        offsets.push_back(uint32_t(blob.size()));
        blob += n;
        blob.push_back('\0');
    }
    o.U32(uint32_t(p.names.size()));
    o.U32(uint32_t(blob.size()));
    o.bytes += blob;
    if (!blob.empty())
        for (uint32_t off : offsets)
            o.U32(off);
    // The texture table.
    blob.clear();
    offsets.clear();
    for (const PackRow& r : p.rows) {
        offsets.push_back(uint32_t(blob.size()));
        // A row has no fixed length: 9 bytes of code, hash and sizes, its own bytes, then the name
        // and a zero. That is why the offsets are needed to find a row.
        Out e;
        e.U8(r.formatCode);
        e.U32(r.hash);
        e.U16(r.size0);
        e.U16(r.size1);
        for (uint8_t b : r.bytes)
            e.U8(b);
        blob += e.bytes + r.name;
        blob.push_back('\0');
    }
    o.U32(uint32_t(p.rows.size()));
    o.U32(uint32_t(blob.size()));
    o.bytes += blob;
    if (!blob.empty())
        for (uint32_t off : offsets)
            o.U32(off);
    // The sum stands ahead of the shaders in the file, so it has to be gathered in a pass of its
    // own.
    int32_t total = 0;
    for (const PackShader& s : p.shaders)
        for (const auto& mods : s.tcMods)
            total += int32_t(mods.size());
    o.U32(uint32_t(p.shaders.size()));
    // A total of 0 or more set by the caller replaces the counted one, which allows a pack whose
    // total disagrees with its contents; a negative one asks for the count.
    o.I32(p.tcModTotal >= 0 ? p.tcModTotal : total);
    for (const PackShader& s : p.shaders) {
        o.bytes += s.name;
        o.U8(0);
        const V3DLEVELSHADER& r = s.record;
        o.U32(r.flags);
        o.I32(r.cull);
        o.I32(r.stageCount);
        // All eight stages are written whatever stageCount says, so the part of the record after
        // the name has one fixed layout.
        for (int i = 0; i < 8; ++i) {
            const V3DSHADERSTAGE& st = r.stages[i];
            for (int32_t v :
                 {st.clamp, st.alphaFunc, st.depthFunc, st.depthWrite, st.blendSrc, st.blendDst, st.textureCount})
                o.I32(v);
            o.F32(st.animFrequency);
            o.U32(0xCDCDCDCD);  // a stale name-list pointer: never read
            for (int t = 0; t < 8; ++t)
                o.I32(s.rows[i][t]);
            o.U32(0xCDCDCDCD);  // a stale tcmod pointer: never read
            for (int32_t v : {st.tcModCount, st.tcGen, st.rgbGen, st.waveFunc})
                o.I32(v);
            o.Floats(st.wave, 4);
            for (uint8_t k : st.constColor)
                o.U8(k);
        }
        o.U32(0xCDCDCDCD);  // texture
        o.I32(r.textureStage);
        o.I32(r.sort);
        o.I32(s.material);
        // The modifiers follow the whole record, stage after stage, with no separators. A reader
        // can divide them only by the tcModCount of each stage, which comes from the record and
        // not from these lists, so the caller must keep the two equal.
        for (const auto& mods : s.tcMods)
            for (const V3DTCMOD& m : mods) {
                o.I32(m.type);
                o.I32(m.waveFunc);
                o.Floats(m.p, 6);
            }
    }
    return o.bytes;
}

namespace {

// The building's lamps, one under each room's ceiling (in units of m), and how their light falls on a surface.
constexpr float kLamps[2][3] = {{5, 5, 3.5f}, {15, 5, 3.5f}};
// The reach, in units of m, is the distance at which a lamp's light has dropped to half.
constexpr float kAmbient = 0.3f, kLampReach = 4.0f;
constexpr float kLampColour[3] = {1.0f, 0.9f, 0.75f};  // red, green, blue

// The light at a point of a surface with the normal n (either side lit), each channel 0..1.
void LightAt(const float* p, const float* n, float m, float* rgb) {
    for (int c = 0; c < 3; ++c)
        rgb[c] = kAmbient;
    for (const auto& lamp : kLamps) {
        float d[3], length2 = 0;
        for (int a = 0; a < 3; ++a) {
            d[a] = lamp[a] * m - p[a];
            length2 += d[a] * d[a];
        }
        const float length = std::sqrt(length2);
        // At the lamp itself there is no direction to measure, and dividing by the length would
        // fail.
        if (length <= 0)
            continue;
        // The cosine of the angle between the surface and the lamp, given a normal of unit length.
        // The absolute value is what lights both sides alike.
        const float facing = std::fabs(n[0] * d[0] + n[1] * d[1] + n[2] * d[2]) / length;
        const float reach = kLampReach * m;
        // On the floor straight below a lamp with m = 1, facing is 1 and the distance 3.5, so the
        // strength is 1 / (1 + 12.25 / 16), about 0.57.
        const float strength = facing / (1 + length2 / (reach * reach));
        for (int c = 0; c < 3; ++c)
            rgb[c] += kLampColour[c] * strength;
    }
    // Ambient light and two lamps can add up to more than 1, which would overflow the byte that
    // LightSurfaces stores.
    for (int c = 0; c < 3; ++c)
        rgb[c] = std::min(rgb[c], 1.0f);
}

}  // namespace

// Each surface of four corners (in the order 0 (s 0, t 0), 1 (1, 0), 2 (1, 1), 3 (0, 1)) takes its own tile of the
// lightmap, 64 texels a side on a 4 x 4 grid, its lightmap coordinates inset half a texel; the tile holds the light
// of the building's lamps over the surface. Its texture coordinates repeat every tile (units of the level) along its
// two edges from corner 0.
void LightSurfaces(Level* level, float m, float tile) {
    constexpr int kTile = V3D_LIGHTMAP_SIZE / 4;
    // The first lightmap must already exist, as at throws otherwise. It takes all the tiles,
    // whichever lightmap a surface names.
    std::vector<uint8_t>& map = level->lightmaps.at(0);
    // The tile goes by the surface's index, so a skipped surface leaves its tile as it was. The
    // grid has 16 tiles; later surfaces keep the coordinates they had.
    for (size_t k = 0; k < level->surfaces.size() && k < 16; ++k) {
        const V3DSURFACE& s = level->surfaces[k];
        if (s.vertexCount != 4)
            continue;
        V3DLEVELVERTEX* v = &level->vertices[s.firstVertex];
        float e1[3], e2[3], n[3];
        for (int a = 0; a < 3; ++a) {
            e1[a] = v[1].position[a] - v[0].position[a];
            e2[a] = v[3].position[a] - v[0].position[a];
        }
        // The cross product of the two edges, scaled to unit length below because LightAt expects
        // that.
        n[0] = e1[1] * e2[2] - e1[2] * e2[1];
        n[1] = e1[2] * e2[0] - e1[0] * e2[2];
        n[2] = e1[0] * e2[1] - e1[1] * e2[0];
        const float nl = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (float& c : n)
            c /= nl > 0 ? nl : 1;
        const float l1 = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]);
        const float l2 = std::sqrt(e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2]);
        // Tiles fill the grid row by row: surface 6 lands in column 2 of row 1.
        const int column = int(k % 4), row = int(k / 4);
        const float st[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int i = 0; i < 4; ++i) {
            // The texture repeats by real length: an edge of 10 m with a tile of 2 m runs from 0
            // to 5.
            v[i].uv[0] = st[i][0] * l1 / tile;
            v[i].uv[1] = st[i][1] * l2 / tile;
            // The corners land on the centres of the tile's outermost texels: in column 0 from 0.5
            // to 63.5 texels. Linear filtering at the edge then does not mix in the neighbouring
            // tile.
            v[i].lightmapUv[0] = (column * kTile + 0.5f + st[i][0] * (kTile - 1)) / V3D_LIGHTMAP_SIZE;
            v[i].lightmapUv[1] = (row * kTile + 0.5f + st[i][1] * (kTile - 1)) / V3D_LIGHTMAP_SIZE;
        }
        for (int y = 0; y < kTile; ++y)
            for (int x = 0; x < kTile; ++x) {
                // The first texel lies on corner 0 and the last on the far edge, in agreement with
                // the inset coordinates, so each texel holds the light of the point it is drawn
                // at.
                const float fs = float(x) / (kTile - 1), ft = float(y) / (kTile - 1);
                float p[3], rgb[3];
                for (int a = 0; a < 3; ++a)
                    p[a] = v[0].position[a] + fs * e1[a] + ft * e2[a];
                LightAt(p, n, m, rgb);
                // Row and column within the whole image, times three bytes a texel.
                uint8_t* out = &map[(size_t(row * kTile + y) * V3D_LIGHTMAP_SIZE + size_t(column * kTile + x)) * 3];
                for (int c = 0; c < 3; ++c)
                    out[2 - c] = uint8_t(std::lround(rgb[c] * 255));  // blue, green, red
            }
    }
}

// Builds a small complete level of two rooms in a row along x, with m as the length of one unit.
// The steps depend on each other: the lightmap and the surfaces come first, then the lighting,
// then the cull tree over all of them, and last the doors, zones and light volumes.
Building TwoRoomBuilding(float m) {
    Building b;
    Level& l = b.level;
    // Floors, walls and the moving parts each have their own shader; one lightmap holds every surface's light.
    l.shaderRefs.push_back(Ref("textures/base/floor"));
    l.shaderRefs.push_back(Ref("textures/base/wall"));
    l.shaderRefs.push_back(Ref("textures/base/door"));
    // Must come before LightSurfaces, which paints over it. The 14 surfaces use 14 of the 16
    // tiles, and the flat colour remains in the other two.
    l.lightmaps.push_back(FlatLightmap(40, 80, 120));
    AddQuad(&l, 0, 0, 0, 0, 10 * m, 10 * m, 0);
    AddQuad(&l, 0, 0, 10 * m, 0, 20 * m, 10 * m, 0);
    // The walls, 4 high and seen from both sides: the front (x 0) and the middle (x 10) with a doorway at y 4..6
    // under a lintel from 3 up, the back (x 20) and the two sides whole. They belong to the world, whose surfaces
    // and vertices come before the doors' (the level keeps only those in its static vertex buffer).
    auto wall = [&](float xa, float ya, float xb, float yb, float z0, float z1) {
        // Along the bottom edge and back along the top, the corner order that LightSurfaces needs.
        const std::vector<float> corners = {xa * m, ya * m, z0 * m, xb * m, yb * m, z0 * m,
                                            xb * m, yb * m, z1 * m, xa * m, ya * m, z1 * m};
        // The last six indices are the same two triangles wound the other way, so the wall
        // survives back-face culling from either side. Sharing the four vertices also keeps it a
        // four-corner surface that LightSurfaces accepts.
        AddMesh(&l, 1, 0, corners, {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2});
    };
    for (float x : {0.0f, 10.0f}) {
        wall(x, 0, x, 4, 0, 4);
        wall(x, 6, x, 10, 0, 4);
        wall(x, 4, x, 6, 3, 4);
    }
    wall(20, 0, 20, 10, 0, 4);
    wall(0, 0, 20, 0, 0, 4);
    wall(0, 10, 20, 10, 0, 4);
    // The last argument of these three calls is the door's index, so the doors below must be
    // pushed in the same order: slide, model, lift.
    const int slide = AddQuad(&l, 2, 0, 9.5f * m, 4 * m, 10.5f * m, 6 * m, 1.5f * m, 0);
    const int model = AddQuad(&l, 2, 0, 19.5f * m, 4 * m, 20 * m, 6 * m, 1.5f * m, 1);
    const int lift = AddQuad(&l, 2, 0, 15 * m, 2 * m, 17 * m, 4 * m, 0.1f * m, 2);
    LightSurfaces(&l, m, 2 * m);
    // Supplies the cull node, the leaf and the one fragment; its cluster count and split plane are
    // replaced just below.
    AddSingleCluster(&l);
    // Two clusters split at x = 10, outside below x = 0 and from x = 20 on; every fragment seen from both.
    l.clusterCount = 2;
    // The first child is the side below the plane, -1 is outside, and -2 and -3 are clusters 0 and
    // 1. A point at x = 5 passes node 0 to node 1 and, being below 10, ends at -2; one at x = 15
    // goes on to node 2 and ends at -3.
    l.bspNodes = {{{1, 0, 0}, 0, {-1, 1}}, {{1, 0, 0}, 10 * m, {-2, 2}}, {{1, 0, 0}, 20 * m, {-3, -1}}};
    // Replaces the end marker in the second slot, so the fragment lists clusters 0 and 1.
    l.fragments[0].clusters[1] = 1;
    // One row of one byte for each cluster, with bits 0 and 1 set in both.
    l.clusterBits = {0x03, 0x03};

    auto door = [&](int surface, const float* box, int cluster0, int cluster1) {
        V3DDOOR d = Door(surface, 1);
        for (int k = 0; k < 6; ++k)
            d.box[k] = box[k] * m;
        // The hinge is the box's lowest corner, copied from the scaled box, so the box has to be
        // filled first.
        std::memcpy(d.hinge, d.box, sizeof d.hinge);
        d.triggerNormal[0] = 1;
        d.triggerMargin = m;
        d.speed = m;
        d.stayOpen = 3;
        d.clusters[0] = cluster0;
        d.clusters[1] = cluster1;
        return d;
    };
    const float slideBox[6] = {9.5f, 4, 0, 10.5f, 6, 3}, modelBox[6] = {19.5f, 4, 0, 20, 6, 3},
                liftBox[6] = {15, 2, 0, 17, 4, 0.2f};
    // The sliding door stands in the middle wall and joins clusters 0 and 1; it moves along y by
    // 2, the full width of the doorway. The other two doors have cluster 1 on both sides.
    l.doors.push_back(door(slide, slideBox, 0, 1));
    l.doors.back().direction[1] = 1;
    l.doors.back().travel = 2 * m;
    l.doors.back().id = 1;
    l.doors.push_back(door(model, modelBox, 1, 1));
    l.doors.back().flags = 1u << 11;  // door model 1
    l.doors.back().linkOrAngle = 900;
    l.doors.back().travel = m;
    l.doors.back().id = 2;
    l.doors.push_back(door(lift, liftBox, 1, 1));
    l.doors.back().direction[2] = 1;
    l.doors.back().triggerNormal[0] = 0;  // a platform faces up
    l.doors.back().triggerNormal[2] = 1;
    l.doors.back().travel = 3 * m;
    // Set off only by someone over it, it waits a little before it rises, so that a player who steps on at its edge
    // has time to walk on to its middle (and one who rode it down, to step off).
    l.doors.back().triggerMargin = 0;
    l.doors.back().openDelay = 3;
    l.doors.back().id = 3;

    V3DZONE zone{};
    // Every fifth element of the 16 is on the diagonal, which makes the matrix the identity.
    for (int i = 0; i < 4; ++i)
        zone.matrix[i * 5] = 1;
    zone.key = 0;
    zone.outsideCluster = 0;
    zone.point[0] = m;
    l.zones.push_back(zone);
    // The first zone was copied into the list, so the variable is reused and the matrix carries
    // over. The two points, at x = 1 and x = 19, lie near the outer ends of the front and back
    // rooms.
    zone.key = 100;
    zone.outsideCluster = 1;
    zone.point[0] = 19 * m;
    l.zones.push_back(zone);

    const float front[6] = {0, 0, 0, 10, 10, 4}, back[6] = {10, 0, 0, 20, 10, 4};
    for (const float* box : {front, back}) {
        V3DLVBOX lvBox{};
        for (int k = 0; k < 6; ++k)
            lvBox.box[k] = box[k] * m;
        V3DLIGHTVOLUME v{};
        // Compares addresses, not contents: the loop variable points at one of the two arrays
        // above.
        std::strcpy(v.name, box == front ? "front" : "back");
        std::memcpy(v.box, lvBox.box, sizeof v.box);
        v.boxCount = 1;
        // Taken before the box is pushed, so it is the index of this volume's own box: 0 for the
        // front, 1 for the back.
        v.firstBox = int32_t(b.volumes.boxes.size());
        v.direction[2] = -1;
        v.colour[0] = v.colour[1] = v.colour[2] = box == front ? 200.0f : 100.0f;
        b.volumes.boxes.push_back(lvBox);
        b.volumes.volumes.push_back(v);
    }
    return b;
}

}  // namespace levelwriter
