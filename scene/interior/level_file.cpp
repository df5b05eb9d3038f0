// The ".ilv" body and ".lvol" readers: every array read field by field into its records and checked against the
// others, and the scaling of lengths.
#include <cstring>
#include <vector>

#include "models/byte_cursor.h"
#include "scene/interior/level_local.h"

namespace {

using v3dmodel::ByteCursor;

// The header is V3D_LH_COUNT words of 4 bytes; the first array starts straight after it.
constexpr size_t kHeaderBytes = V3D_LH_COUNT * 4;

// One array of the body: its record size and its header count word; pad rounds the byte size up to a multiple
// (version 7 and above: the opaque block and the per-cluster bytes to 4 bytes, the group words to an even count).
struct ArrayLayout {
    // Size of a record in the file, not of the struct in memory; the readers must take exactly
    // this many bytes per record.
    uint32_t recordSize;
    int countWord;
    uint32_t pad;
};
// The 18 arrays in file order. The cluster bit rows (last) have their own size rule.
constexpr ArrayLayout kArrays[18] = {
    {72, V3D_LH_SHADERREFS, 1}, {64, V3D_LH_NAMES, 1},       {32, V3D_LH_CULLNODES, 1},    {24, V3D_LH_BSPNODES, 1},
    {32, V3D_LH_CULLLEAVES, 1}, {4, V3D_LH_FRAGMENTREFS, 1}, {12, V3D_LH_FRAGMENTS, 1},    {28, V3D_LH_SURFACES, 1},
    {32, V3D_LH_VERTICES, 1},   {4, V3D_LH_INDICES, 1},      {1, V3D_LH_OPAQUE, 4},        {144, V3D_LH_DOORS, 1},
    {116, V3D_LH_ZONES, 1},     {2, V3D_LH_GROUPWORDS, 4},   {16, V3D_LH_CLUSTERLISTS, 1}, {1, V3D_LH_CLUSTERS, 4},
    {76, V3D_LH_DOOREVENTS, 1}, {0, V3D_LH_CLUSTERS, 1},
};

// A sub-cursor over one array's bytes.
ByteCursor Sub(const uint8_t* body, uint64_t offset, uint64_t bytes) {
    // The cursor only points into the body and copies nothing, so the body must outlive it. Its
    // end is the end of the array, without any padding.
    ByteCursor c;
    c.data = body + offset;
    c.size = size_t(bytes);
    return c;
}

// Works in 64 bits so that signed and unsigned 32-bit fields can both be passed without changing
// value.
bool InRange(int64_t value, int64_t count) {
    return value >= 0 && value < count;
}
// -1 (none) or an index below count.
bool NoneOrIn(int64_t value, int64_t count) {
    return value == -1 || InRange(value, count);
}
// A run [first, first + n) inside count.
bool RunIn(int64_t first, int64_t n, int64_t count) {
    // The 64-bit sum cannot wrap for 32-bit fields. An empty run is allowed anywhere up to and
    // including count: first 10 with n 0 passes for a count of 10.
    return first >= 0 && n >= 0 && first + n <= count;
}

// Returns false so that a check can set the reason and leave in one statement. The text is not
// copied, so callers pass string literals.
bool Fail(const char** reason, const char* why) {
    *reason = why;
    return false;
}

void ReadShaderRefs(ByteCursor& c, uint32_t n, V3DLEVEL* level) {
    level->shaderRefs.resize(n);
    for (V3DSHADERREF& r : level->shaderRefs) {
        const uint8_t* p;
        c.Take(64, &p);
        std::memcpy(r.name, p, 64);
        // Ends the name even when all 64 bytes in the file are used, so later string calls stay
        // within it.
        r.name[63] = 0;
        r.surfaceFlags = c.U32();
        r.contentFlags = c.U32();
    }
}

void ReadNames(ByteCursor& c, uint32_t n, V3DLEVEL* level) {
    level->names.resize(n);
    for (std::string& name : level->names) {
        const uint8_t* p;
        c.Take(64, &p);
        // Stops at the first zero or after 63 characters, so a name that fills its field is cut by
        // one.
        name.assign(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), 63));
    }
}

void ReadDoor(ByteCursor& c, V3DDOOR& d) {
    d.firstSurface = c.I32();
    d.surfaceCount = c.I32();
    c.Floats(d.box, 6);
    c.Floats(d.hinge, 3);
    c.Floats(d.triggerNormal, 3);
    d.slabNear = c.F32();
    d.slabFar = c.F32();
    d.triggerThreshold = c.F32();
    c.Floats(d.direction, 3);
    d.travel = c.F32();
    d.speed = c.F32();
    d.openDelay = c.F32();
    d.stayOpen = c.F32();
    d.triggerMargin = c.F32();
    d.id = c.I32();
    d.linkOrAngle = c.I32();
    d.flags = c.U32();
    // These bytes are kept but not interpreted; they must still be consumed so that groupCount is
    // read from the right offset.
    for (uint8_t& b : d.unread112)
        b = c.U8();
    d.groupCount = c.I32();
    d.openSound = c.I32();
    d.closeSound = c.I32();
    d.openEvent = c.I32();
    d.closeEvent = c.I32();
    d.clusters[0] = c.I32();
    d.clusters[1] = c.I32();
}

// The fields are taken strictly in file order and add up to the 116 bytes given in kArrays. Moving
// one read would shift all that follow.
void ReadZone(ByteCursor& c, V3DZONE& z) {
    z.key = c.I32();
    z.surface = c.I32();
    c.Floats(z.normal, 3);
    for (uint8_t& b : z.unread20)
        b = c.U8();
    z.outsideCluster = c.I32();
    c.Floats(z.point, 3);
    c.Floats(z.anchor, 3);
    c.Floats(z.matrix, 16);
}

void ReadEvent(ByteCursor& c, V3DDOOREVENT& e) {
    e.key = c.I32();
    for (uint8_t& b : e.unread4)
        b = c.U8();
    e.door = c.I32();
    // Read unsigned, unlike the other links: 0xFFFFFFFF ends a chain, and CheckRecords tests for
    // that value.
    e.next = c.U32();
    e.openSound = c.I32();
    e.closeSound = c.I32();
    e.openEffect = c.I32();
    e.closeEffect = c.I32();
    e.openDuration = c.F32();
    e.closeDuration = c.F32();
    e.openDelay = c.F32();
    e.closeDelay = c.F32();
    c.Floats(e.position, 3);
    c.Floats(e.direction, 3);
}

// Cluster words of a fragment or a cluster list: each a cluster, or the end marker.
bool ClusterWordOk(uint16_t w, uint32_t clusters) {
    return w == V3D_CLUSTER_END || w < clusters;
}

// The box tree is a tree: children lie after their parent and no node is a child twice, so every walk visits each
// node at most once.
bool CheckCullTree(const V3DLEVEL* level) {
    // Held as signed 64-bit so that they compare correctly with the signed child links.
    const int64_t nodes = int64_t(level->cullNodes.size());
    const int64_t leaves = int64_t(level->cullLeaves.size());
    std::vector<uint8_t> seen(size_t(nodes), 0);
    for (int64_t i = 0; i < nodes; ++i) {
        for (int32_t child : level->cullNodes[size_t(i)].child) {
            if (child < 0) {
                // A negative child is a leaf: -1 means leaf 0 and -2 means leaf 1.
                if (!InRange(-1 - int64_t(child), leaves))
                    return false;
            } else if (child <= i || child >= nodes || seen[size_t(child)]++) {
                return false;
            }
        }
    }
    return true;
}

// Checks order and range only: a node may have several parents here, but since children lie after
// their parents, every descent still ends.
bool CheckBspTree(const V3DLEVEL* level) {
    const int64_t nodes = int64_t(level->bspNodes.size());
    const int64_t clusters = level->Count(V3D_LH_CLUSTERS);
    for (int64_t i = 0; i < nodes; ++i) {
        for (int32_t child : level->bspNodes[size_t(i)].child) {
            if (child < 0) {
                // Child -1 stands for no cluster. Lower values name one, offset by two: -2 is
                // cluster 0 and -5 is cluster 3.
                if (child != -1 && !InRange(-2 - int64_t(child), clusters))
                    return false;
            } else if (child <= i || child >= nodes) {
                return false;
            }
        }
    }
    return true;
}

// Each door's event chains end within the event count: no cycle in the next links.
bool CheckEventChains(const V3DLEVEL* level) {
    const size_t n = level->doorEvents.size();
    std::vector<uint8_t> state(n, 0);  // 0 unvisited, 1 on the current walk, 2 known to end
    for (size_t start = 0; start < n; ++start) {
        size_t at = start;
        std::vector<size_t> walk;
        // Stops at the end of a chain, at an event already known to end, or at one from this very
        // walk. Each event is walked once, so the cost grows with the number of events even when
        // many chains share a tail.
        while (at < n && state[at] == 0) {
            state[at] = 1;
            walk.push_back(at);
            at = level->doorEvents[at].next;
        }
        // Meeting an event still marked 1 means the walk came back to itself. With links 0 to 1
        // and 1 to 0, the walk from 0 returns to 0 and fails.
        if (at < n && state[at] == 1)
            return false;
        // The whole walk is known to end, so later walks that run into it can stop there.
        for (size_t w : walk)
            state[w] = 2;
    }
    return true;
}

bool CheckGroups(const V3DLEVEL* level) {
    const std::vector<uint16_t>& g = level->clusterGroups;
    if (g.empty())
        return true;
    const uint32_t clusters = level->Count(V3D_LH_CLUSTERS);
    // Word 0 is the number of groups; each group is a member count followed by that many clusters.
    // The words 2, 1, 5, 2, 0, 3 hold the groups {5} and {0, 3}. Words after the last group are
    // ignored.
    size_t at = 1;
    for (uint32_t group = 0; group < g[0]; ++group) {
        if (at >= g.size())
            return false;
        const size_t members = g[at++];
        // Compares with the words left instead of adding to at. The subtraction cannot wrap,
        // because at was below the size before its increment.
        if (members > g.size() - at)
            return false;
        for (size_t m = 0; m < members; ++m)
            if (g[at + m] >= clusters)
                return false;
        at += members;
    }
    return true;
}

// Runs once all arrays are filled, since records refer to arrays that come later in the file. Code
// that indexes with these fields afterwards relies on the ranges proved here.
bool CheckRecords(const V3DLEVEL* level, const char** reason) {
    const int64_t surfaces = int64_t(level->surfaces.size());
    const int64_t vertices = int64_t(level->vertices.size());
    const int64_t indices = int64_t(level->indices.size());
    const int64_t clusters = level->Count(V3D_LH_CLUSTERS);
    const int64_t doors = int64_t(level->doors.size());
    const int64_t names = int64_t(level->names.size());
    const int64_t events = int64_t(level->doorEvents.size());
    for (const V3DSURFACE& s : level->surfaces) {
        // This has to pass before the loop below, which reads the index array through firstIndex
        // and indexCount.
        if (!RunIn(s.firstVertex, s.vertexCount, vertices) || !RunIn(s.firstIndex, s.indexCount, indices))
            return Fail(reason, "a surface's vertices or indices lie outside their arrays");
        // Indices count from the surface's own first vertex, so they are held against its
        // vertexCount and not the size of the whole array.
        for (uint32_t i = 0; i < s.indexCount; ++i)
            if (level->indices[s.firstIndex + i] >= s.vertexCount)
                return Fail(reason, "an index points past its surface's vertices");
        // Only the upper end is tested: a negative shader is accepted, so users of the field must
        // handle it.
        if (s.shader >= int64_t(level->shaderRefs.size()))
            return Fail(reason, "a surface names a missing shader reference");
        if (s.door != -1 && !InRange(s.door, doors))
            return Fail(reason, "a surface names a missing door");
    }
    for (const V3DCULLLEAF& leaf : level->cullLeaves)
        if (!RunIn(leaf.firstRef, leaf.refCount, int64_t(level->fragmentRefs.size())))
            return Fail(reason, "a box-tree leaf's fragment references lie outside their array");
    for (int32_t ref : level->fragmentRefs)
        if (!InRange(ref, int64_t(level->fragments.size())))
            return Fail(reason, "a fragment reference points past the fragments");
    for (const V3DFRAGMENT& f : level->fragments) {
        if (!RunIn(f.firstSurface, f.surfaceCount, surfaces))
            return Fail(reason, "a fragment's surfaces lie outside their array");
        // With the list marker in the first word, the second is the number of a cluster list;
        // otherwise both words are clusters or end markers. The marker is tested first because it
        // is not itself a valid cluster.
        const bool list = f.clusters[0] == V3D_CLUSTER_LIST;
        if (list ? f.clusters[1] >= level->Count(V3D_LH_CLUSTERLISTS)
                 : !ClusterWordOk(f.clusters[0], uint32_t(clusters)) ||
                       !ClusterWordOk(f.clusters[1], uint32_t(clusters)))
            return Fail(reason, "a fragment names a missing cluster or cluster list");
    }
    for (uint16_t w : level->clusterLists)
        if (!ClusterWordOk(w, uint32_t(clusters)))
            return Fail(reason, "a cluster list names a missing cluster");
    if (!CheckCullTree(level) || !CheckBspTree(level))
        return Fail(reason, "a tree child is out of range or not below its parent");
    for (size_t i = 0; i < level->doors.size(); ++i) {
        const V3DDOOR& d = level->doors[i];
        const bool model = d.ModelIndex() != 0;
        // linkOrAngle is checked as a door index only when ModelIndex() is 0. A door's group is
        // the run of groupCount doors starting at the door itself, so it must fit before the end
        // of the array.
        if (!RunIn(d.firstSurface, d.surfaceCount, surfaces) || (!model && !NoneOrIn(d.linkOrAngle, doors)) ||
            !RunIn(int64_t(i), d.groupCount, doors) || !NoneOrIn(d.openSound, names) ||
            !NoneOrIn(d.closeSound, names) || !NoneOrIn(d.openEvent, events) || !NoneOrIn(d.closeEvent, events) ||
            !NoneOrIn(d.clusters[0], clusters) || !NoneOrIn(d.clusters[1], clusters))
            return Fail(reason, "a door's surfaces, doors, names, events or clusters are out of range");
    }
    for (const V3DZONE& z : level->zones)
        if (!NoneOrIn(z.surface, surfaces) || !NoneOrIn(z.outsideCluster, clusters))
            return Fail(reason, "a zone's surface or cluster is out of range");
    for (const V3DDOOREVENT& e : level->doorEvents) {
        // Range only; whether the links ever end is left to CheckEventChains, which treats an
        // index at or past the count as the end.
        if (!NoneOrIn(e.door, doors) || (e.next != 0xFFFFFFFFu && e.next >= uint64_t(events)) ||
            !NoneOrIn(e.openSound, names) || !NoneOrIn(e.closeSound, names) || !NoneOrIn(e.openEffect, names) ||
            !NoneOrIn(e.closeEffect, names))
            return Fail(reason, "a door event's door, next event or names are out of range");
    }
    if (!CheckEventChains(level))
        return Fail(reason, "a door event chain loops");
    if (!CheckGroups(level))
        return Fail(reason, "the cluster groups overrun their list or name missing clusters");
    return true;
}

// Multiplies in double and rounds to float once per value.
void ScaleBox(float* box, double s) {
    for (int i = 0; i < 6; ++i)
        box[i] = float(double(box[i]) * s);
}
float Scaled(float v, double s) {
    return float(double(v) * s);
}

}  // namespace

bool LevelParseBody(V3DLEVEL* level, const uint8_t* body, size_t size, const char** reason) {
    if (size < kHeaderBytes)
        return Fail(reason, "the header is cut short");
    ByteCursor head = Sub(body, 0, kHeaderBytes);
    for (uint32_t& w : level->header)
        w = head.U32();
    const uint32_t version = level->header[V3D_LH_VERSION];
    if (version < V3D_LEVEL_VERSION_MIN)
        return Fail(reason, "the version is below 6");
    const bool padded = version >= 7;
    const uint64_t clusters = level->Count(V3D_LH_CLUSTERS);
    // One bit per cluster, rounded up to whole bytes: 9 clusters need 2 bytes a row, and so 18
    // bytes for the 9 rows.
    level->clusterBitRowBytes = int32_t((clusters + 7) / 8);
    uint64_t offsets[18];
    uint64_t bytes[18];
    uint64_t at = kHeaderBytes;
    for (int i = 0; i < 18; ++i) {
        const ArrayLayout& a = kArrays[i];
        // Counts are widened to 64 bits before multiplying, so a huge count from the file cannot
        // wrap round to a small size and slip past the check below.
        uint64_t n = i == 17 ? clusters * uint64_t(level->clusterBitRowBytes)
                             : uint64_t(level->Count(a.countWord)) * a.recordSize;
        offsets[i] = at;
        // Stores the size without padding, so 13 opaque bytes are copied as 13 although the next
        // array starts 16 bytes on.
        bytes[i] = n;
        if (padded && a.pad > 1)
            n = (n + a.pad - 1) / a.pad * a.pad;
        at += n;
        // Checked after each array and before any resize, so the memory asked for is bounded by
        // what the body really holds.
        if (at > size)
            return Fail(reason, "an array runs past the body");
    }
    // The numbers passed in are positions in kArrays; a change to the table's order must be
    // carried through to all of these calls.
    auto cursor = [&](int i) { return Sub(body, offsets[i], bytes[i]); };
    const uint32_t* n = level->header;
    ByteCursor c = cursor(0);
    ReadShaderRefs(c, n[V3D_LH_SHADERREFS], level);
    c = cursor(1);
    ReadNames(c, n[V3D_LH_NAMES], level);
    c = cursor(2);
    level->cullNodes.resize(n[V3D_LH_CULLNODES]);
    for (V3DCULLNODE& node : level->cullNodes) {
        c.Floats(node.box, 6);
        node.child[0] = c.I32();
        node.child[1] = c.I32();
    }
    c = cursor(3);
    level->bspNodes.resize(n[V3D_LH_BSPNODES]);
    for (V3DBSPNODE& node : level->bspNodes) {
        c.Floats(node.normal, 3);
        node.d = c.F32();
        node.child[0] = c.I32();
        node.child[1] = c.I32();
    }
    c = cursor(4);
    level->cullLeaves.resize(n[V3D_LH_CULLLEAVES]);
    for (V3DCULLLEAF& leaf : level->cullLeaves) {
        c.Floats(leaf.box, 6);
        leaf.firstRef = c.I32();
        leaf.refCount = c.I32();
    }
    c = cursor(5);
    level->fragmentRefs.resize(n[V3D_LH_FRAGMENTREFS]);
    for (int32_t& r : level->fragmentRefs)
        r = c.I32();
    c = cursor(6);
    level->fragments.resize(n[V3D_LH_FRAGMENTS]);
    for (V3DFRAGMENT& f : level->fragments) {
        f.firstSurface = c.I32();
        f.surfaceCount = c.I32();
        f.clusters[0] = c.U16();
        f.clusters[1] = c.U16();
    }
    c = cursor(7);
    level->surfaces.resize(n[V3D_LH_SURFACES]);
    for (V3DSURFACE& s : level->surfaces) {
        // The skipped fields still have to be read, to keep the cursor at the right place in the
        // 28-byte record.
        c.U32();  // not read
        c.I32();  // run-time link: the file's value is ignored
        c.U16();  // run-time light bits
        s.link = -1;
        s.lightBits = 0;
        // Read as 16 bits and then made signed, so 0xFFFF becomes -1, no door.
        s.door = int16_t(c.U16());
        s.shader = int16_t(c.U16());
        s.lightmap = int16_t(c.U16());
        s.firstVertex = c.U32();
        s.firstIndex = c.U32();
        s.vertexCount = c.U16();
        s.indexCount = c.U16();
        s.frameMark = 0;
    }
    c = cursor(8);
    level->vertices.resize(n[V3D_LH_VERTICES]);
    for (V3DLEVELVERTEX& v : level->vertices) {
        c.Floats(v.position, 3);
        v.colour = c.U32();
        c.Floats(v.uv, 2);
        c.Floats(v.lightmapUv, 2);
    }
    c = cursor(9);
    level->indices.resize(n[V3D_LH_INDICES]);
    for (uint32_t& i : level->indices)
        i = c.U32();
    level->opaque.assign(body + offsets[10], body + offsets[10] + bytes[10]);
    c = cursor(11);
    level->doors.resize(n[V3D_LH_DOORS]);
    for (V3DDOOR& d : level->doors)
        ReadDoor(c, d);
    c = cursor(12);
    level->zones.resize(n[V3D_LH_ZONES]);
    for (V3DZONE& z : level->zones)
        ReadZone(c, z);
    c = cursor(13);
    level->clusterGroups.resize(n[V3D_LH_GROUPWORDS]);
    for (uint16_t& w : level->clusterGroups)
        w = c.U16();
    c = cursor(14);
    // Each list is 16 bytes, eight cluster words, and all lists are stored end to end: list 3
    // starts at word 24.
    level->clusterLists.resize(size_t(n[V3D_LH_CLUSTERLISTS]) * 8);
    for (uint16_t& w : level->clusterLists)
        w = c.U16();
    level->clusterBytes.assign(body + offsets[15], body + offsets[15] + bytes[15]);
    c = cursor(16);
    level->doorEvents.resize(n[V3D_LH_DOOREVENTS]);
    for (V3DDOOREVENT& e : level->doorEvents)
        ReadEvent(c, e);
    // Taken over as raw rows of clusterBitRowBytes each, one row per cluster.
    level->clusterBits.assign(body + offsets[17], body + offsets[17] + bytes[17]);
    return CheckRecords(level, reason);
}

// Changes the level in place, so it must run exactly once after the body is parsed; a second call
// would scale everything again.
void LevelScale(V3DLEVEL* level) {
    const double s = level->scale;
    for (V3DLEVELVERTEX& v : level->vertices)
        for (float& p : v.position)
            p = Scaled(p, s);
    // Only the plane's distance changes. Its normal is a unitless direction, and points scaled by
    // s satisfy the same plane equation with d times s.
    for (V3DBSPNODE& node : level->bspNodes)
        node.d = Scaled(node.d, s);
    for (V3DCULLNODE& node : level->cullNodes)
        ScaleBox(node.box, s);
    for (V3DCULLLEAF& leaf : level->cullLeaves)
        ScaleBox(leaf.box, s);
    for (V3DDOOR& d : level->doors) {
        ScaleBox(d.box, s);
        for (float& h : d.hinge)
            h = Scaled(h, s);
        // The margin of 18 is added after scaling and so does not depend on the scale. At scale 2
        // a slab from 10 to 20 becomes 2 to 58.
        d.slabNear = float(double(d.slabNear) * s - 18.0);
        d.slabFar = float(double(d.slabFar) * s + 18.0);
        d.travel = Scaled(d.travel, s);
        d.speed = Scaled(d.speed, s);
        d.triggerMargin = Scaled(d.triggerMargin, s);
    }
    for (V3DZONE& z : level->zones) {
        for (float& p : z.point)
            p = Scaled(p, s);
        for (float& a : z.anchor)
            a = Scaled(a, s);
    }
    for (V3DDOOREVENT& e : level->doorEvents)
        for (float& p : e.position)
            p = Scaled(p, s);
}

bool LevelParseLightVolumes(V3DLEVEL* level, const uint8_t* data, size_t size, const char** reason) {
    ByteCursor c;
    c.data = data;
    c.size = size;
    // Each count is checked against the bytes left before anything is allocated.
    auto count = [&](size_t record, uint32_t* out) {
        *out = c.U32();
        // The product is formed in 64 bits. Three planes need 48 bytes left, and a count that
        // cannot fit is refused before the resize that would use it.
        return !c.cut && uint64_t(*out) * record <= c.Left();
    };
    uint32_t planes = 0, boxes = 0, volumes = 0;
    if (!count(16, &planes))
        return Fail(reason, "the light-volume planes are cut short");
    level->lvPlanes.resize(planes);
    for (V3DLVPLANE& p : level->lvPlanes) {
        c.Floats(p.normal, 3);
        p.d = c.F32();
    }
    if (!count(32, &boxes))
        return Fail(reason, "the light-volume boxes are cut short");
    level->lvBoxes.resize(boxes);
    for (V3DLVBOX& b : level->lvBoxes) {
        c.Floats(b.box, 6);
        b.planeCount = c.I32();
        b.firstPlane = c.I32();
        // Boxes refer to planes and volumes to boxes, so each array can be checked as it is read,
        // because the one it points into is already loaded.
        if (!RunIn(b.firstPlane, b.planeCount, planes))
            return Fail(reason, "a light-volume box's planes lie outside their array");
    }
    if (!count(76, &volumes))
        return Fail(reason, "the light volumes are cut short");
    level->lvVolumes.resize(volumes);
    for (V3DLIGHTVOLUME& v : level->lvVolumes) {
        const uint8_t* p;
        c.Take(16, &p);
        std::memcpy(v.name, p, 16);
        // Leaves room for at most 15 characters and guarantees an end to the string for name
        // comparisons.
        v.name[15] = 0;
        v.priority = c.I32();
        c.Floats(v.box, 6);
        v.boxCount = c.I32();
        v.firstBox = c.I32();
        c.Floats(v.direction, 3);
        c.Floats(v.colour, 3);
        if (!RunIn(v.firstBox, v.boxCount, boxes))
            return Fail(reason, "a light volume's boxes lie outside their array");
    }
    return true;
}

// The counterpart of LevelScale for the light volumes, likewise to be run once after they are
// parsed. Boxes and plane distances are lengths; normals, directions and colours are not, and stay
// as read.
void LevelScaleLightVolumes(V3DLEVEL* level) {
    const double s = level->scale;
    for (V3DLIGHTVOLUME& v : level->lvVolumes)
        ScaleBox(v.box, s);
    for (V3DLVBOX& b : level->lvBoxes)
        ScaleBox(b.box, s);
    for (V3DLVPLANE& p : level->lvPlanes)
        p.d = Scaled(p.d, s);
}
