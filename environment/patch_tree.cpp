// The base heightfield ("hfield.cfg", "hfield.raw") and the patch quadtree built over it: node records, build,
// split, collapse, invalidation and the height at the deepest leaf.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/alloc.h"
#include "core/file_layer.h"
#include "core/log.h"
#include "environment/terrain_local.h"
#include "environment/v3d_ecosystem.h"
#include "environment/v3d_terrain_env.h"

namespace {

// 8192 intervals plus one: 512 patches of 16 intervals, which halve evenly down to single patches.
constexpr int kMaxHeightfieldSide = 8193;

// The heightfield while a tree is built: samples in file order (the first row is the row of largest y).
struct Heightfield {
    int width = 0, height = 0;
    // Owned here and released by FreeHeightfield at the end of each load; the nodes keep their own
    // copies of the heights.
    float* samples = nullptr;
};
Heightfield g_field;

// Resetting the whole record also clears the pointer, so V3D_GetHeightfieldSample returns -1 until
// the next load.
void FreeHeightfield() {
    V3D_Free(g_field.samples);
    g_field = Heightfield{};
}

// Needs a loaded field. Rows and columns outside it read the nearest edge sample.
float Sample(int row, int column) {
    return g_field.samples[V3D_GetHeightfieldSample(row, column)];
}

// Divides the parent's square, 16 steps wide, into four with half the step. With x0 = 0 and step
// 256 the middle is at 2048 and each child has step 128. Bit 0 of the child index is the half of
// larger x, bit 1 the half of larger y.
void SetQuadrantSquares(V3DPATCHNODE* node) {
    int step = node->step / 2;
    int half = 8 * node->step;
    for (int q = 0; q < 4; ++q) {
        V3DPATCHNODE* child = node->children[q];
        child->step = step;
        child->detailAmplitude = node->detailAmplitude * 0.5f;
        child->x0 = node->x0 + ((q & 1) ? half : 0);
        child->y0 = node->y0 + ((q & 2) ? half : 0);
        // The outer edges are copied from the parent, so siblings and parent share exact borders.
        child->x1 = (q & 1) ? node->x1 : node->x0 + half;
        child->y1 = (q & 2) ? node->y1 : node->y0 + half;
    }
}

// Four new children of the node, or none (all freed) when one cannot be had.
bool AllocChildren(V3DPATCHNODE* node) {
    // All four are requested before any is checked; the cleanup below relies on V3D_FreePatchNode
    // accepting null.
    for (int q = 0; q < 4; ++q)
        node->children[q] = V3D_AllocPatchNode(q, node);
    for (V3DPATCHNODE* child : node->children) {
        if (!child) {
            for (V3DPATCHNODE*& c : node->children) {
                V3D_FreePatchNode(c);
                c = nullptr;
            }
            return false;
        }
    }
    return true;
}

// Clears the pointer with the release, so a second call does nothing and V3D_PreparePatch knows to
// take a new buffer.
void ReleasePatch(V3DPATCHNODE* node) {
    if (node->patch) {
        V3D_ReleasePatchBuffer(node->patch);
        node->patch = nullptr;
    }
}

// Takes everything below the node out of the cut, the set of nodes flagged as its current leaves.
// Generated children are freed, while children built from the file stay allocated so that a later
// split can reuse their heights.
void CollapseChildren(V3DPATCHNODE* node) {
    for (V3DPATCHNODE*& child : node->children) {
        if (!child)
            continue;
        ReleasePatch(child);
        // The cut ends at a flagged child, so the descent goes on only through children above it.
        if (!(child->flags & V3D_PATCH_CUT_LEAF))
            CollapseChildren(child);
        child->flags &= ~V3D_PATCH_CUT_LEAF;
        int origin = PatchOrigin(child);
        // The callback runs while the child is still allocated. Nodes outside the heightfield,
        // with origin 0, are not reported.
        if (origin != 0 && V3D_TerrainEnv().nodeRemoved)
            V3D_TerrainEnv().nodeRemoved(child);
        if (origin != 0 && origin != V3D_PATCH_FROM_FILE) {
            // The parent's slot is emptied before the node is freed, so it never points to freed
            // memory.
            V3DPATCHNODE* generated = child;
            child = nullptr;
            V3D_FreePatchNode(generated);
        }
    }
}

// The detail noise amplitude of the root; each level below halves it with the step. 2^-15 (/24 at fewer than 4096
// units a sample) was chosen for a 1025-sample field at 4096 units, whose root step of 262,144 makes the noise of a
// split at most an eighth of the step being split. A smaller field has a smaller root step but the same amplitude,
// so its noise does not shrink with it: 17 samples at 64 units would get +-1,365 units of noise over ground sampled
// every 32. The amplitude is therefore held to that eighth of the step (2^30 * amplitude <= step / 8).
float RootDetailAmplitude(int rootStep, int unitsPerSample) {
    float amplitude = 3.0517578e-05f;
    if (unitsPerSample < 4096)
        amplitude /= 24.0f;
    // ldexp by -33 is the step divided by 2^33. For 17 samples at 64 units the root step is 64,
    // the amplitude 2^-27, and the noise at most 2^30 * 2^-27 = 8, an eighth of the step.
    return std::min(amplitude, std::ldexp(float(rootStep), -33));
}

// Builds the tree from the loaded heightfield and hands it to the terrain.
void BuildFromHeightfield(V3DTERRAIN* terrain, int unitsPerSample) {
    int longest = g_field.width > g_field.height ? g_field.width : g_field.height;
    // The number of 16-interval patches needed along the longer side, rounded up, then raised to a
    // power of two so that it halves down to 1. 1000 samples need 63 patches and get h = 64.
    int m = (longest - 1 + 15) / 16;
    int h = 1;
    if (m > 1)
        for (h = 2; h < m;)
            h *= 2;
    // Computed in 64 bits so that the limit can be tested before narrowing. 1025 samples at 4096
    // units give 16 * 64 * 4096 = 4,194,304, a root step of 262,144.
    int64_t side = int64_t(16) * h * unitsPerSample;
    if (side > INT32_MAX) {
        LogPrintf(0, "Heightfield of %d samples at %d units a sample is too large\n", longest, unitsPerSample);
        return;
    }
    V3DPATCHNODE* root = V3D_AllocPatchNode(0, nullptr);
    if (!root)
        return;
    root->x0 = root->y0 = 0;
    root->x1 = root->y1 = int32_t(side);
    root->step = int32_t(side / 16);
    root->detailAmplitude = RootDetailAmplitude(root->step, unitsPerSample);
    // At the root, neighbouring grid points lie h samples apart, which matches the root step of h
    // * unitsPerSample.
    V3D_BuildPatchTree(root, unitsPerSample, h);
    // The tree from the file is already complete, but the cut starts at the root alone;
    // V3D_SplitPatch moves it down.
    root->flags |= V3D_PATCH_CUT_LEAF;
    terrain->patchTree = root;
    terrain->square[0] = terrain->square[1] = 0;
    terrain->square[2] = terrain->square[3] = int32_t(side);
    terrain->unitsPerSample = unitsPerSample;
    V3D_PlaceEcosystemMap(int32_t(side));
}

// Refuses a terrain that already has a tree, so a second load cannot replace it. The size is
// written only on success, and the caller closes the file.
VFFILE* OpenHeightfield(V3DTERRAIN* terrain, long* size) {
    if (!terrain || terrain->patchTree)
        return nullptr;
    VFFILE* file = VF_Open(V3D_TerrainDataDir, "hfield.raw", "rb");
    if (!file)
        return nullptr;
    // Origin 2 is the end of the file and 0 its start: the position at the end gives the size.
    VF_Seek(file, 0, 2);
    *size = VF_Tell(file);
    VF_Seek(file, 0, 0);
    return file;
}

bool UnitsOk(int unitsPerSample) {
    if (unitsPerSample > 0)
        return true;
    LogPrintf(0, "Heightfield: %d units a sample refused\n", unitsPerSample);
    return false;
}

}  // namespace

uint64_t g_patchTreeGeneration = 0;

// ---- Nodes ---------------------------------------------------------------------------------------------------------

V3DPATCHNODE* V3D_AllocPatchNode(int quadrant, V3DPATCHNODE* parent) {
    auto* node = static_cast<V3DPATCHNODE*>(V3D_PoolAlloc(V3D_TerrainEnv().patchNodes));
    if (!node)
        return nullptr;
    // Zeroing leaves the patch and the children null, so the new node starts as a leaf without a
    // buffer.
    memset(node, 0, sizeof *node);
    node->parent = parent;
    // Every node starts as generated; V3D_BuildPatchTree changes the origin for those it fills
    // from the file.
    node->flags = (quadrant & V3D_PATCH_QUADRANT) | V3D_PATCH_GENERATED;
    // The node's own colours until a split of its parent sets the blend.
    node->morph = 1.0f;
    return node;
}

void V3D_FreePatchNode(V3DPATCHNODE* node) {
    if (!node)
        return;
    // Frees the whole subtree with its patch buffers. The pointer held by the node's parent is not
    // touched, so the caller has to clear it.
    AdvancePatchTreeGeneration();
    ReleasePatch(node);
    for (V3DPATCHNODE*& child : node->children) {
        V3D_FreePatchNode(child);
        child = nullptr;
    }
    V3D_PoolFree(V3D_TerrainEnv().patchNodes, node);
}

// Converts a row counted from the smallest y into an index in file order, where rows run the other
// way. In a 17 x 17 field, row 0 and column 3 give 16 * 17 + 3 = 275.
int V3D_GetHeightfieldSample(int row, int column) {
    if (!g_field.samples)
        return -1;
    row = row < 0 ? 0 : row >= g_field.height ? g_field.height - 1 : row;
    column = column < 0 ? 0 : column >= g_field.width ? g_field.width - 1 : column;
    return (g_field.height - 1 - row) * g_field.width + column;
}

// Fills a node and its descendants from the loaded field; sampleStep is the number of samples
// between grid points and halves with each level. Three children are handled by recursion and the
// fourth by the loop.
void V3D_BuildPatchTree(V3DPATCHNODE* node, int unitsPerSample, int sampleStep) {
    if (!g_field.samples || unitsPerSample <= 0)
        return;
    for (int b = sampleStep; node; b /= 2) {
        int c = node->x0 / unitsPerSample, r = node->y0 / unitsPerSample;
        // A square that starts beyond the field gets origin 0 and no children. That origin also
        // makes V3D_SplitPatch and V3D_InvalidatePatches pass it by.
        if (c >= g_field.width || r >= g_field.height) {
            node->flags &= ~V3D_PATCH_ORIGIN;
            ReleasePatch(node);
            return;
        }
        node->flags = (node->flags & ~V3D_PATCH_ORIGIN) | V3D_PATCH_FROM_FILE;
        // The grid starts two points before the square. With b = 64, grid row 0 is sample row r -
        // 128 and row 2 is r; border points outside the field repeat its edge.
        for (int j = 0; j < V3D_PATCH_GRID; ++j)
            for (int i = 0; i < V3D_PATCH_GRID; ++i)
                node->heights[j * V3D_PATCH_GRID + i] = Sample(r - 2 * b + j * b, c - 2 * b + i * b);
        // At b = 1 every sample is in use, and finer levels are generated by V3D_SplitPatch. When
        // children cannot be allocated the node simply stays a leaf.
        if (b <= 1 || !AllocChildren(node))
            return;
        SetQuadrantSquares(node);
        for (int q = 0; q < 3; ++q)
            V3D_BuildPatchTree(node->children[q], unitsPerSample, b / 2);
        node = node->children[3];
    }
}

void V3D_SplitPatch(V3DPATCHNODE* node, V3DTERRAIN* terrain) {
    if (!node)
        return;
    // Existing children only need the cut moved down to them. If the node is not a leaf of the
    // cut, it is already split and nothing changes.
    if (HasChildren(node)) {
        if (node->flags & V3D_PATCH_CUT_LEAF) {
            node->flags &= ~V3D_PATCH_CUT_LEAF;
            for (V3DPATCHNODE* child : node->children)
                child->flags |= V3D_PATCH_CUT_LEAF;
        }
        return;
    }
    // A node of step 1 has no finer grid to generate (children of step 0 would divide by zero in every query).
    if (PatchOrigin(node) == 0 || node->step < 2 || !AllocChildren(node))
        return;
    // The flag moves only after the allocation has succeeded, so a failed split leaves the node in
    // the cut.
    node->flags &= ~V3D_PATCH_CUT_LEAF;
    for (V3DPATCHNODE* child : node->children)
        child->flags |= V3D_PATCH_CUT_LEAF;
    SetQuadrantSquares(node);
    // Uses the parent's own amplitude; the children already hold half of it for their splits. The
    // grids are passed with the half of larger y first, children 2 and 3 before 0 and 1.
    V3D_SubdivideHeightGrid(node->heights, node->children[2]->heights, node->children[3]->heights,
                            node->children[0]->heights, node->children[1]->heights, node->x0, node->y0, node->step,
                            node->detailAmplitude);
    // Called once the children are complete, with the node that was split and not with each child.
    // Reusing existing children above does not call it.
    if (V3D_TerrainEnv().nodeCreated)
        V3D_TerrainEnv().nodeCreated(terrain, node);
}

void V3D_CollapsePatch(V3DPATCHNODE* node) {
    if (!node || (node->flags & V3D_PATCH_CUT_LEAF))
        return;
    AdvancePatchTreeGeneration();
    CollapseChildren(node);
    // The node takes its children's place in the cut and keeps its own patch.
    node->flags |= V3D_PATCH_CUT_LEAF;
}

void V3D_InvalidatePatches(V3DPATCHNODE* node, int x0, int y0, int x1, int y1) {
    while (node && PatchOrigin(node) != 0) {
        // Squares that merely touch the rectangle count as hit, so patches on both sides of a
        // shared edge are dropped. Descendants lie within their parent's square, so a miss ends
        // the whole branch.
        if (node->x0 > x1 || node->y0 > y1 || node->x1 < x0 || node->y1 < y0)
            return;
        // Only the buffers go; heights and cut stay, and V3D_PreparePatch rebuilds the patch when
        // it is next asked for.
        ReleasePatch(node);
        if (!HasChildren(node))
            return;
        for (int q = 0; q < 3; ++q)
            V3D_InvalidatePatches(node->children[q], x0, y0, x1, y1);
        node = node->children[3];
    }
}

// ---- Heightfield files ------------------------------------------------------------------------------------------

void V3D_LoadHeightfield(V3DTERRAIN* terrain, int unitsPerSample, float scale, int signedFlag) {
    long size = 0;
    VFFILE* file = OpenHeightfield(terrain, &size);
    if (!file)
        return;
    long root = lround(sqrt(double(size)));
    // A byte count that is a perfect square means a flat field of that side, and the contents are
    // not read. This cannot clash with real data, since n x n samples of two bytes take 2 * n * n
    // bytes, never a perfect square: 1025 samples a side make 2,101,250 bytes.
    bool zeros = root * root == size;
    long side = zeros ? root : lround(floor(sqrt(double(size / 2))));
    if (!UnitsOk(unitsPerSample) || side < 2 || side > kMaxHeightfieldSide || (!zeros && size % 2 != 0)) {
        LogPrintf(0, "hfield.raw: %ld bytes is no square heightfield\n", size);
        VF_Close(file);
        return;
    }
    while (side * side * 2 > size && !zeros)  // floating-point rounding of the root
        --side;
    size_t count = size_t(side) * size_t(side);
    g_field.samples = static_cast<float*>(V3D_Malloc(count * sizeof(float)));
    if (!g_field.samples) {
        VF_Close(file);
        return;
    }
    g_field.width = g_field.height = int(side);
    bool ok = true;
    if (zeros) {
        LogPrintf(0, "hfield.raw: %ld bytes make a flat %ld x %ld heightfield\n", size, side, side);
        memset(g_field.samples, 0, count * sizeof(float));
    } else {
        auto* raw = static_cast<uint8_t*>(V3D_Malloc(count * 2));
        ok = raw && VF_Read(raw, 2, count, file) == count;
        for (size_t i = 0; ok && i < count; ++i) {
            // Assembles little-endian samples from single bytes, so the host's byte order does not
            // matter.
            uint16_t v = uint16_t(raw[i * 2] | raw[i * 2 + 1] << 8);
            // Bytes FF FF are -1 when signed and 65535 when unsigned; a scale of 100 makes that
            // -100 or 6,553,500.
            g_field.samples[i] = float(signedFlag ? int(int16_t(v)) : int(v)) * scale;
        }
        V3D_Free(raw);
    }
    VF_Close(file);
    if (ok)
        BuildFromHeightfield(terrain, unitsPerSample);
    else
        LogPrintf(0, "hfield.raw: cannot read %zu samples\n", count);
    FreeHeightfield();
}

void V3D_LoadHeightfieldFloat(V3DTERRAIN* terrain, int unitsPerSample, float scale, int width, int height) {
    long size = 0;
    VFFILE* file = OpenHeightfield(terrain, &size);
    if (!file)
        return;
    // Negative sides count as zero here, so they cannot turn into huge sizes before the test below
    // refuses them.
    size_t count = size_t(width > 0 ? width : 0) * size_t(height > 0 ? height : 0);
    // The file may be longer than needed; the extra bytes are ignored. Unlike the 16-bit form, the
    // field need not be square.
    if (!UnitsOk(unitsPerSample) || width < 2 || height < 2 || width > kMaxHeightfieldSide ||
        height > kMaxHeightfieldSide || size_t(size) < count * 4) {
        LogPrintf(0, "hfield.raw: %ld bytes cannot hold %d x %d float samples\n", size, width, height);
        VF_Close(file);
        return;
    }
    g_field.samples = static_cast<float*>(V3D_Malloc(count * sizeof(float)));
    auto* raw = static_cast<uint8_t*>(V3D_Malloc(count * 4));
    // If either allocation or the read fails, no tree is built, and both buffers are still freed
    // at the end.
    bool ok = g_field.samples && raw && VF_Read(raw, 4, count, file) == count;
    VF_Close(file);
    if (ok) {
        g_field.width = width;
        g_field.height = height;
        for (size_t i = 0; i < count; ++i)
            g_field.samples[i] = ReadLeFloat(raw + i * 4) * scale;
        BuildFromHeightfield(terrain, unitsPerSample);
    }
    V3D_Free(raw);
    FreeHeightfield();
}

void V3D_LoadHeightfieldFromConfig(V3DTERRAIN* terrain) {
    int mode = 0, units = 4096, width = 0, height = 0;
    float scale = 100.0f;
    if (VFFILE* file = VF_Open(V3D_TerrainDataDir, "hfield.cfg", "r")) {
        char line[128] = {};
        // sscanf leaves unmatched values alone, so a missing file or a short line keeps the
        // defaults: "0,64" sets 64 units a sample and leaves the scale at 100.
        if (VF_Gets(line, sizeof line, file))
            sscanf(line, "%d,%d,%f,%d,%d", &mode, &units, &scale, &width, &height);
        VF_Close(file);
    }
    // Mode 2 reads floats with the configured sides, mode 1 unsigned 16-bit samples, and every
    // other mode signed ones.
    if (mode == 2)
        V3D_LoadHeightfieldFloat(terrain, units, scale, width, height);
    else
        V3D_LoadHeightfield(terrain, units, scale, mode != 1);
}
