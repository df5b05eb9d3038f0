// What the list files share and nobody else includes: header and bare-node storage of the list system.
#pragma once

#include "core/list.h"

// A zeroed header from the header pool (list system started) or the allocation hooks; null when out of memory.
V3DLIST* V3D_ListAllocHeader();
// Gives a header back: to the header pool while the list system runs, else through V3D_FreeHook.
void V3D_ListFreeHeader(V3DLIST* list);
// A node without name storage (int-keyed lists), from the node pool or the hooks; null when out of memory.
V3DLISTNODE* V3D_ListAllocBareNode();
void V3D_ListFreeBareNode(V3DLISTNODE* node);

// Links a node into the chain before `before` (at the tail when null) and counts it.
void V3D_ListLinkBefore(V3DLIST* list, V3DLISTNODE* node, V3DLISTNODE* before);
// Takes a node out of the head-to-tail chain and uncounts it (buckets, cursor and storage untouched).
void V3D_ListUnlinkChain(V3DLIST* list, V3DLISTNODE* node);
