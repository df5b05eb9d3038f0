// The item windows' table and the list of its entries still null.
#include "ui/items/item_windows.h"

#include "core/link_table.h"

namespace {

ItemWindowLinks g_links;

const char* const kNames[] = {"ItemWindows.releaseBarAction"};

}  // namespace

ItemWindowLinks& ItemWindows() {
    return g_links;
}

void ResetItemWindows() {
    g_links = ItemWindowLinks{};
}

int ItemWindowsMissing(const char** names, int capacity) {
    return linktable::Missing(g_links, kNames, names, capacity, 0);
}
