// Tree area export: the placement cells around a polygon grown as the live forest grows them, and their trees outside
// the polygon written as text lines.
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/alloc.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "core/log.h"
#include "environment/trees_local.h"
#include "environment/v3d_lodtree.h"
#include "environment/v3d_terrain.h"

namespace {

// Side of one placement cell, in world units.
constexpr int32_t kCell = 65536;
// Side of the area used when no terrain gives its size: 128 cells of 65536.
constexpr int32_t kWholeWorld = 8388608;

// A relative folder prefix that stays below the program's folder.
bool SafeFolder(const char* folder) {
    if (!folder)
        return false;
    if (folder[0] == '/' || folder[0] == '\\' || strchr(folder, ':'))
        return false;
    const std::string text = folder;
    size_t start = 0;
    // Checks each piece between slashes, the last one included, since the loop also runs for a
    // start at the end of the text. "a/.." is refused at its second piece, while "a..b" passes
    // because just a whole piece of ".." counts.
    while (start <= text.size()) {
        size_t end = text.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = text.size();
        if (text.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

// Returns the trees to the pool and keeps the live count right. The nodes still point at the freed
// trees afterwards, so the caller must destroy the list next.
void FreeTrees(V3DLIST* trees) {
    for (V3DLISTNODE* node = trees->head; node; node = node->next) {
        V3D_PoolFree(g_trees.treePool, node->data);
        --g_trees.liveTrees;
    }
}

}  // namespace

// Shrinks the whole area cell by cell to the cells the box touches. A box of x 70000 to 140000 and
// y 10000 to 60000 in an area of 262144 gives x 65536 to 196608 and y 0 to 65536: two cells.
TreeExportCells TreeExportCellRange(const int32_t box[4], int32_t width, int32_t depth) {
    TreeExportCells cells{0, 0, width, depth};
    while (cells.yStart + kCell <= box[1] && cells.yStart + kCell < depth)
        cells.yStart += kCell;
    while (cells.xStart + kCell <= box[0] && cells.xStart + kCell < width)
        cells.xStart += kCell;
    // The end stays above the start, so at least one cell remains. A box that ends exactly on a
    // cell border does not take in the next cell.
    while (cells.yEnd - kCell > cells.yStart && cells.yEnd - kCell >= box[3])
        cells.yEnd -= kCell;
    while (cells.xEnd - kCell > cells.xStart && cells.xEnd - kCell >= box[2])
        cells.xEnd -= kCell;
    return cells;
}

// Points are pairs of x and y, and n counts the pairs. The result is 0 on every path, refusals
// included.
int V3D_ExportTreeAreas(V3DTERRAIN* terrain, int n, const int32_t* points, const char* folder) {
    if (!g_trees.lodTree || !points || n < 1)
        return 0;
    if (!SafeFolder(folder)) {
        LogPrintf(0, "Tree export: the folder must be a relative path without \"..\"\n");
        return 0;
    }
    int32_t width = kWholeWorld, depth = kWholeWorld;
    if (terrain && terrain->patchTree) {
        width = terrain->square[2];
        depth = terrain->square[3];
    }
    // The polygon's own rectangle is its bounding box.
    V3DTREEAREA* clearing = V3D_CreateTreeArea(points, n);
    if (!clearing)
        return 0;
    const int32_t minX = clearing->x0, minY = clearing->y0, maxX = clearing->x1, maxY = clearing->y1;
    const int32_t bounds[4] = {minX, minY, maxX, maxY};
    const TreeExportCells cells = TreeExportCellRange(bounds, width, depth);

    // The four corners of the polygon's bounding box; the polygon is then attached to this area as
    // its sub-area.
    const int32_t box[8] = {minX, minY, minX, maxY, maxX, maxY, maxX, minY};
    V3DTREEAREA* outer = V3D_CreateTreeArea(box, 4);
    if (!outer) {
        // The clearing is not attached to the outer area yet, so it has to be freed separately
        // here.
        V3D_FreeTreeArea(clearing);
        return 0;
    }
    V3D_AddTreeArea(outer);
    V3D_AddTreeSubArea(clearing, outer);
    // The live pages are grown again (without these areas) at the next update.
    V3D_InvalidateAllTrees();

    V3DLIST* collected = V3D_ListCreate();
    V3DLODNODE page{};
    page.level = 4096;
    page.maxHeight = -FLT_MAX;
    // Counted in 64 bits so that the step past the last cell cannot overflow when the area reaches
    // close to the 32-bit limit.
    for (int64_t y = cells.yStart; y < cells.yEnd; y += kCell)
        for (int64_t x = cells.xStart; x < cells.xEnd; x += kCell) {
            page.userData = V3D_ListCreate();
            page.x0 = int32_t(x);
            page.y0 = int32_t(y);
            page.x1 = int32_t(x + kCell);
            page.y1 = int32_t(y + kCell);
            V3D_TreePagePopulate(g_trees.lodTree, &page);
            auto* trees = static_cast<V3DLIST*>(page.userData);
            // The trees must outlive their cell's list, as they are written and freed after the
            // loop.
            for (V3DLISTNODE* node = trees->head; node; node = node->next)
                V3D_ListAddTail(collected, nullptr, 0, node->data);
            V3D_ListDestroy(trees);
            // The destroy below must find no list: its trees now belong to the collected list.
            page.userData = nullptr;
        }

    char name[512];
    // The folder is put directly before the name, so it needs its own closing slash: "out/" gives
    // "out/area_0_0_100_200.txt" for a box from 0,0 to 100,200.
    snprintf(name, sizeof(name), "%sarea_%d_%d_%d_%d.txt", folder, minX, minY, maxX, maxY);
    if (VFFILE* file = VF_Open(nullptr, name, "w")) {
        for (V3DLISTNODE* node = collected->head; node; node = node->next) {
            auto* tree = static_cast<V3DTREE*>(node->data);
            char typeName[V3D_TREE_PATH] = "";
            V3D_GetTreeTypeName(typeName, tree->type, sizeof(typeName));
            VF_Printf(file, "%s %f %f %f %f %f\n", typeName, tree->x, tree->y, tree->z, double(tree->type->radius),
                      double(2.0f * tree->type->halfHeight));
        }
        VF_Close(file);
    }
    // Runs even when the file could not be opened, as the trees were grown in either case. The
    // trees go before the list that leads to them.
    FreeTrees(collected);
    V3D_ListDestroy(collected);
    V3D_TreePageDestroy(g_trees.lodTree, &page);
    V3D_RemoveTreeArea(outer);
    V3D_FreeTreeArea(outer);
    return 0;
}
