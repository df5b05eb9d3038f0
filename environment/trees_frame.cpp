// The tree system's frame start and end, and the page tree's level factor.
#include "core/list.h"
#include "environment/trees_local.h"
#include "environment/v3d_lodtree.h"
#include "environment/v3d_tree_draw.h"

namespace {

void ApplyDetail(int factor) {
    g_trees.levelFactor = factor;
    if (g_trees.lodTree)
        V3D_LodTreeSetMapZoom(g_trees.lodTree, factor);
}

}  // namespace

void TreeClearChains() {
    if (!g_trees.batches)
        return;
    for (V3DLISTNODE* node = g_trees.batches->head; node; node = node->next) {
        auto* batch = static_cast<V3DTREEBATCH*>(node->data);
        batch->nearChain = batch->farChain = nullptr;
    }
}

void V3D_BeginTreeFrame() {
    // A frame that was never ended keeps its sway and counters.
    if (g_trees.frameStarted)
        return;
    g_trees.frameStarted = 1;
    V3D_UpdateTreeWind();
    g_trees.nearTrees = 0;
    g_trees.releasedTrees = 0;
}

void V3D_EndTreeFrame() {
    TreeClearChains();
    g_trees.frameStarted = 0;
}

int V3D_GetReleasedTreeCount() {
    return g_trees.releasedTrees;
}

void V3D_RaiseTreeDetail() {
    // Bounded so that repeated presses cannot overflow the factor.
    if (g_trees.levelFactor < (1 << 20))
        ApplyDetail(g_trees.levelFactor * 2);
}

void V3D_LowerTreeDetail() {
    const int factor = g_trees.levelFactor >> 1;
    ApplyDetail(factor < 1 ? 1 : factor);
}

int V3D_GetTreeDetail() {
    return g_trees.levelFactor;
}
