// The file layer's search paths as a list: callers outside the layer that walk VF_GetSearchPaths() hold this lock
// while they do (other threads push and pop scoped paths). Keep the walk short: copy what is needed.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/file_layer.h"

void VF_LockSearchPaths();
void VF_UnlockSearchPaths();

// The search paths' prefixes and dirs, most recently pushed first.
inline std::vector<std::pair<std::string, VFDIR*>> VF_CopySearchPaths() {
    std::vector<std::pair<std::string, VFDIR*>> out;
    VF_LockSearchPaths();
    if (V3DLIST* paths = VF_GetSearchPaths())
        for (V3DLISTNODE* n = paths->tail; n; n = n->prev)
            out.emplace_back(n->name ? n->name : "", static_cast<VFDIR*>(n->data));
    VF_UnlockSearchPaths();
    return out;
}
