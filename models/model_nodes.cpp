// Node lookup with its one-entry cache, traversal, the node flag families, face groups, properties, node transforms
// and subtree boxes, model flags, and hierarchy editing.
#include <charconv>
#include <cstring>

#include "core/list.h"
#include "math/fast_sqrt.h"
#include "models/model_local.h"

using namespace v3dmodel;

// ---- Lookup -------------------------------------------------------------------------------------------------------

namespace {

// The list answers a lone entry of a hash bucket without comparing names; a node is only taken when its name agrees.
V3DNODE* SearchNodes(V3DMODEL* model, uint32_t hash, const char* name) {
    // Two-step search: the hash first, then the name alone. `name` must come without its leading
    // star, because the stored name is compared with its star skipped.
    void* data = nullptr;
    if (!V3D_ListFindHash(model->nodes, hash, name, &data))
        return nullptr;
    auto* node = static_cast<V3DNODE*>(data);
    if (std::strcmp(SkipStar(node->name), name) == 0)
        return node;
    // The hash led to a node of another name, so the hash alone cannot decide; the second search
    // goes by name and its answer stands, null when nothing matches.
    data = nullptr;
    return V3D_ListFind(name, model->nodes, nullptr, &data) ? static_cast<V3DNODE*>(data) : nullptr;
}

}  // namespace

// Finds a node by name, with or without a leading star: "*door" and "door" reach the same node,
// because the star is skipped before hashing and V3D_AttachNode lists nodes under the stripped
// name. Repeated lookups of one name are answered from the model's single cache entry without a
// list search.
V3DNODE* V3D_FindNode(const char* name, V3DMODEL* model) {
    if (!name || !model || !model->nodes)
        return nullptr;
    name = SkipStar(name);
    const int32_t hash = static_cast<int32_t>(V3D_HashString(name));
    V3DNODE* cached = model->lastFoundNode;
    // The hash is compared first as a cheap reject, and the names after it because two names can
    // share a hash. This reads the cached node, so a node must be dropped from the cache before it
    // is freed; V3D_UnlinkNode does that.
    if (cached && model->lastFoundHash == hash && std::strcmp(SkipStar(cached->name), name) == 0)
        return cached;
    V3DNODE* node = SearchNodes(model, uint32_t(hash), name);
    // A failed search leaves the cache as it was, so a miss does not push out the last node found.
    if (node) {
        model->lastFoundNode = node;
        model->lastFoundHash = hash;
    }
    return node;
}

// Same lookup for a caller that has the hash at hand. The hash must be the V3D_HashString value of
// the name without its star, and the name must be passed in that form too, since nothing is
// stripped here. It shares the cache entry with V3D_FindNode.
V3DNODE* V3D_FindNodeHashed(const char* name, V3DMODEL* model, int32_t hash) {
    if (!name || !model || !model->nodes)
        return nullptr;
    V3DNODE* cached = model->lastFoundNode;
    if (cached && model->lastFoundHash == hash && std::strcmp(cached->name, name) == 0)
        return cached;
    V3DNODE* node = SearchNodes(model, uint32_t(hash), name);
    if (node) {
        model->lastFoundNode = node;
        model->lastFoundHash = hash;
    }
    return node;
}

namespace {
int CountOf(V3DLIST* list) {
    return list ? list->count : 0;
}
// Bounds-checked access behind the indexed getters below: a null list, a negative index or one at
// or past the count gives null, so callers can loop on an index until null comes back.
void* DataAt(V3DLIST* list, int index) {
    void* data = nullptr;
    if (!list || index < 0 || index >= list->count || !V3D_ListGetAt(list, index, nullptr, &data))
        return nullptr;
    return data;
}
}  // namespace

V3DLIST* V3D_GetNodeList(V3DMODEL* model) {
    return model ? model->nodes : nullptr;
}
int V3D_GetNodeCount(V3DMODEL* model) {
    return model ? CountOf(model->nodes) : 0;
}
// Indexes the flat list of nodes, which holds roots and children alike; V3D_GetRootAt sees just
// the top level.
V3DNODE* V3D_GetNodeAt(V3DMODEL* model, int index) {
    return model ? static_cast<V3DNODE*>(DataAt(model->nodes, index)) : nullptr;
}
int V3D_GetRootCount(V3DMODEL* model) {
    return model ? CountOf(model->roots) : 0;
}
V3DNODE* V3D_GetRootAt(V3DMODEL* model, int index) {
    return model ? static_cast<V3DNODE*>(DataAt(model->roots, index)) : nullptr;
}
int V3D_GetHelperCount(V3DMODEL* model) {
    return model ? CountOf(model->helpers) : 0;
}
V3DHELPER* V3D_GetHelperAt(V3DMODEL* model, int index) {
    return model ? static_cast<V3DHELPER*>(DataAt(model->helpers, index)) : nullptr;
}
int V3D_GetMorphCount(V3DMODEL* model) {
    return model ? CountOf(model->morphs) : 0;
}
V3DMORPH* V3D_GetMorphAt(V3DMODEL* model, int index) {
    return model ? static_cast<V3DMORPH*>(DataAt(model->morphs, index)) : nullptr;
}
// Morphs are looked up under the name without its star, as nodes are, but with no hash and no
// cache, so each call searches the list.
V3DMORPH* V3D_FindMorph(V3DMODEL* model, const char* name) {
    void* data = nullptr;
    if (!model || !name || !V3D_ListFind(SkipStar(name), model->morphs, nullptr, &data))
        return nullptr;
    return static_cast<V3DMORPH*>(data);
}
int V3D_GetChildCount(V3DNODE* node) {
    return node ? CountOf(node->children) : 0;
}
V3DNODE* V3D_GetChildAt(V3DNODE* node, int index) {
    return node ? static_cast<V3DNODE*>(DataAt(node->children, index)) : nullptr;
}
V3DNODE* V3D_GetParentNode(V3DNODE* node) {
    return node ? node->parent : nullptr;
}
const char* V3D_GetNodeName(V3DNODE* node) {
    return node ? node->name : nullptr;
}
// Works on any record whose first bytes are a node pointer. The pointer is taken out with memcpy,
// so the record needs neither a known type nor pointer alignment, but it must be at least one
// pointer long.
const char* V3D_GetRefNodeName(const void* record) {
    if (!record)
        return nullptr;
    V3DNODE* node;
    std::memcpy(&node, record, sizeof node);
    return node ? node->name : nullptr;
}
int V3D_GetNodePartCount(V3DNODE* node) {
    return node ? node->partCount : 0;
}
int V3D_GetNodeVertexCount(V3DNODE* node) {
    return node ? node->vertexCount : 0;
}
int V3D_GetNodeTriangleCount(V3DNODE* node) {
    return node ? node->triangleCount : 0;
}

// Numbers the node's triangles through all its parts in order and writes the three corner
// positions as stored in the vertices, with no matrix applied. With parts of 10 and 6 triangles,
// index 12 is triangle 2 of the second part, read from its indices 6, 7 and 8. Returns 0 for an
// index past the last part and then leaves the outputs untouched; a, b and c must not be null.
int V3D_GetNodeTriangle(V3DNODE* node, int index, float* a, float* b, float* c) {
    if (!node || index < 0)
        return 0;
    for (int p = 0; p < node->partCount; ++p) {
        const V3DMESHPART& part = node->parts[p];
        // The index is reduced by each part passed over, so from here on it counts from the start
        // of the current part.
        if (index >= part.triangleCount) {
            index -= part.triangleCount;
            continue;
        }
        const uint16_t* t = part.indices + 3 * index;
        std::memcpy(a, part.vertices[t[0]].position, 12);
        std::memcpy(b, part.vertices[t[1]].position, 12);
        std::memcpy(c, part.vertices[t[2]].position, 12);
        return 1;
    }
    return 0;
}

void V3D_SetNodeLightRef(V3DNODE* node, V3DNODE* reference) {
    if (node)
        node->lightRefNode = reference;
}

// ---- Flag families ------------------------------------------------------------------------------------------------

namespace {

// Touches just the given bits and ignores a null node, which lets the callers below pass on a
// failed lookup unchecked.
void ChangeFlag(V3DNODE* node, uint32_t bit, bool set) {
    if (node)
        node->flags = set ? (node->flags | bit) : (node->flags & ~bit);
}

// A name, a star and a name (the node of that name), or a prefix before the first star (every node whose stored name
// begins with it).
void ChangeByPattern(V3DMODEL* model, const char* pattern, uint32_t bit, bool set) {
    if (!model || !pattern)
        return;
    // The place of the first star picks the mode. "arm" and "*arm" go to the one node of that
    // name, while "arm*" takes each node whose stored name starts with "arm". Text after that star
    // is not read, so "arm*left" acts like "arm*".
    const char* star = std::strchr(pattern, '*');
    if (!star || star == pattern) {
        ChangeFlag(V3D_FindNode(pattern, model), bit, set);
        return;
    }
    const size_t length = size_t(star - pattern);
    for (V3DLISTNODE* e = model->nodes->head; e; e = e->next) {
        auto* node = static_cast<V3DNODE*>(e->data);
        // The prefix is compared with the stored name, star included, so "arm*" does not reach a
        // node stored as "*arm".
        if (std::strncmp(node->name, pattern, length) == 0)
            ChangeFlag(node, bit, set);
    }
}

// Changes the node, then its descendants depth first. The recursion has no guard against cycles,
// so the child links must form a tree.
void ChangeSubtree(V3DNODE* node, uint32_t bit, bool set) {
    if (!node)
        return;
    ChangeFlag(node, bit, set);
    if (node->children)
        for (V3DLISTNODE* e = node->children->head; e; e = e->next)
            ChangeSubtree(static_cast<V3DNODE*>(e->data), bit, set);
}

// Goes through the flat node list instead of the hierarchy, so no recursion is needed.
void ChangeAll(V3DMODEL* model, uint32_t bit, bool set) {
    if (!model)
        return;
    for (V3DLISTNODE* e = model->nodes->head; e; e = e->next)
        ChangeFlag(static_cast<V3DNODE*>(e->data), bit, set);
}

// Hands the node back, null included, so a setter can be wrapped around a lookup and its result
// still used.
V3DNODE* ChangeOne(V3DNODE* node, uint32_t bit, bool set) {
    ChangeFlag(node, bit, set);
    return node;
}

// `whenNull` lets each query choose its answer for a missing node; otherwise the result is exactly
// 0 or 1, whatever the bit's value.
int TestFlag(V3DNODE* node, uint32_t bit, int whenNull) {
    return node ? ((node->flags & bit) ? 1 : 0) : whenNull;
}

}  // namespace

// The single-node family changes the given node alone; its children keep their own flags. Use the
// subtree forms further down to carry a change to them.
V3DNODE* V3D_HideNode(V3DNODE* n) {
    return ChangeOne(n, NODE_HIDDEN, true);
}
V3DNODE* V3D_ShowNode(V3DNODE* n) {
    return ChangeOne(n, NODE_HIDDEN, false);
}
V3DNODE* V3D_FreezeNode(V3DNODE* n) {
    return ChangeOne(n, NODE_NOANIM, true);
}
V3DNODE* V3D_UnfreezeNode(V3DNODE* n) {
    return ChangeOne(n, NODE_NOANIM, false);
}
V3DNODE* V3D_SetNodeSphereCull(V3DNODE* n) {
    return ChangeOne(n, NODE_SPHERECULL, true);
}
V3DNODE* V3D_ClearNodeSphereCull(V3DNODE* n) {
    return ChangeOne(n, NODE_SPHERECULL, false);
}
V3DNODE* V3D_SetNodeBone(V3DNODE* n) {
    return ChangeOne(n, NODE_BONE, true);
}
V3DNODE* V3D_ClearNodeBone(V3DNODE* n) {
    return ChangeOne(n, NODE_BONE, false);
}
V3DNODE* V3D_SetNodeSkinned(V3DNODE* n) {
    return ChangeOne(n, NODE_SKINNED, true);
}
V3DNODE* V3D_ClearNodeSkinned(V3DNODE* n) {
    return ChangeOne(n, NODE_SKINNED, false);
}
V3DNODE* V3D_SetNodeShadow(V3DNODE* n) {
    return ChangeOne(n, NODE_SHADOW, true);
}
V3DNODE* V3D_ClearNodeShadow(V3DNODE* n) {
    return ChangeOne(n, NODE_SHADOW, false);
}
V3DNODE* V3D_SetNodeNoShadow(V3DNODE* n) {
    return ChangeOne(n, NODE_NOSHADOW, true);
}
V3DNODE* V3D_ClearNodeNoShadow(V3DNODE* n) {
    return ChangeOne(n, NODE_NOSHADOW, false);
}
V3DNODE* V3D_SetNodeSortFar(V3DNODE* n) {
    return ChangeOne(n, NODE_SORTFAR, true);
}
V3DNODE* V3D_ClearNodeSortFar(V3DNODE* n) {
    return ChangeOne(n, NODE_SORTFAR, false);
}
V3DNODE* V3D_SetNodeSortNear(V3DNODE* n) {
    return ChangeOne(n, NODE_SORTNEAR, true);
}
V3DNODE* V3D_ClearNodeSortNear(V3DNODE* n) {
    return ChangeOne(n, NODE_SORTNEAR, false);
}

// The pattern family takes the names and prefixes described at ChangeByPattern, so one call may
// change one node, several or none, and nothing is reported back.
void V3D_HideNodes(V3DMODEL* m, const char* p) {
    ChangeByPattern(m, p, NODE_HIDDEN, true);
}
void V3D_ShowNodes(V3DMODEL* m, const char* p) {
    ChangeByPattern(m, p, NODE_HIDDEN, false);
}
void V3D_FreezeNodes(V3DMODEL* m, const char* p) {
    ChangeByPattern(m, p, NODE_NOANIM, true);
}
void V3D_UnfreezeNodes(V3DMODEL* m, const char* p) {
    ChangeByPattern(m, p, NODE_NOANIM, false);
}
void V3D_SetNodesSphereCull(V3DMODEL* m, const char* p) {
    ChangeByPattern(m, p, NODE_SPHERECULL, true);
}
void V3D_ClearNodesSphereCull(V3DMODEL* m, const char* p) {
    ChangeByPattern(m, p, NODE_SPHERECULL, false);
}
void V3D_SetNodesBone(V3DMODEL* m, const char* p) {
    ChangeByPattern(m, p, NODE_BONE, true);
}
void V3D_ClearNodesBone(V3DMODEL* m, const char* p) {
    ChangeByPattern(m, p, NODE_BONE, false);
}
void V3D_SetNodesSkinned(V3DMODEL* m, const char* p) {
    ChangeByPattern(m, p, NODE_SKINNED, true);
}
void V3D_ClearNodesSkinned(V3DMODEL* m, const char* p) {
    ChangeByPattern(m, p, NODE_SKINNED, false);
}

// The subtree family writes the flag into each descendant. The earlier states are not remembered,
// so hiding and then showing a subtree also shows nodes that were hidden before.
void V3D_HideSubtree(V3DNODE* n) {
    ChangeSubtree(n, NODE_HIDDEN, true);
}
void V3D_ShowSubtree(V3DNODE* n) {
    ChangeSubtree(n, NODE_HIDDEN, false);
}
void V3D_FreezeSubtree(V3DNODE* n) {
    ChangeSubtree(n, NODE_NOANIM, true);
}
void V3D_UnfreezeSubtree(V3DNODE* n) {
    ChangeSubtree(n, NODE_NOANIM, false);
}
void V3D_SetSubtreeSphereCull(V3DNODE* n) {
    ChangeSubtree(n, NODE_SPHERECULL, true);
}
void V3D_ClearSubtreeSphereCull(V3DNODE* n) {
    ChangeSubtree(n, NODE_SPHERECULL, false);
}
// The by-name forms take a single name, not a prefix pattern; a name that is not found gives a
// null node, and nothing changes.
void V3D_HideSubtreeByName(V3DMODEL* m, const char* name) {
    ChangeSubtree(V3D_FindNode(name, m), NODE_HIDDEN, true);
}
void V3D_ShowSubtreeByName(V3DMODEL* m, const char* name) {
    ChangeSubtree(V3D_FindNode(name, m), NODE_HIDDEN, false);
}
void V3D_FreezeSubtreeByName(V3DMODEL* m, const char* name) {
    ChangeSubtree(V3D_FindNode(name, m), NODE_NOANIM, true);
}
void V3D_UnfreezeSubtreeByName(V3DMODEL* m, const char* name) {
    ChangeSubtree(V3D_FindNode(name, m), NODE_NOANIM, false);
}
void V3D_SetSubtreeSphereCullByName(V3DMODEL* m, const char* name) {
    ChangeSubtree(V3D_FindNode(name, m), NODE_SPHERECULL, true);
}
void V3D_ClearSubtreeSphereCullByName(V3DMODEL* m, const char* name) {
    ChangeSubtree(V3D_FindNode(name, m), NODE_SPHERECULL, false);
}
void V3D_HideAllNodes(V3DMODEL* m) {
    ChangeAll(m, NODE_HIDDEN, true);
}
void V3D_ShowAllNodes(V3DMODEL* m) {
    ChangeAll(m, NODE_HIDDEN, false);
}
void V3D_FreezeAllNodes(V3DMODEL* m) {
    ChangeAll(m, NODE_NOANIM, true);
}
void V3D_UnfreezeAllNodes(V3DMODEL* m) {
    ChangeAll(m, NODE_NOANIM, false);
}
void V3D_SetAllNodesSphereCull(V3DMODEL* m) {
    ChangeAll(m, NODE_SPHERECULL, true);
}
void V3D_ClearAllNodesSphereCull(V3DMODEL* m) {
    ChangeAll(m, NODE_SPHERECULL, false);
}

// For a null node the hidden, frozen and sphere-cull queries answer 1, so a missing node reads as
// one to skip; the bone, skinned and shadow queries after them answer 0.
int V3D_IsNodeHidden(V3DNODE* n) {
    return TestFlag(n, NODE_HIDDEN, 1);
}
int V3D_IsNodeFrozen(V3DNODE* n) {
    return TestFlag(n, NODE_NOANIM, 1);
}
int V3D_IsNodeSphereCull(V3DNODE* n) {
    return TestFlag(n, NODE_SPHERECULL, 1);
}
int V3D_IsNodeBone(V3DNODE* n) {
    return TestFlag(n, NODE_BONE, 0);
}
int V3D_IsNodeSkinned(V3DNODE* n) {
    return TestFlag(n, NODE_SKINNED, 0);
}
int V3D_IsNodeShadow(V3DNODE* n) {
    return TestFlag(n, NODE_SHADOW, 0);
}
int V3D_IsNodeNoShadow(V3DNODE* n) {
    return TestFlag(n, NODE_NOSHADOW, 0);
}
// A bone counts as not empty even without vertices. SubtreeBox uses the same rule to decide which
// nodes contribute their boxes.
int V3D_NodeIsEmpty(V3DNODE* n) {
    return (!n || (!(n->flags & NODE_BONE) && n->vertexCount == 0)) ? 1 : 0;
}

// Sets the bit and has no switch to clear it, unlike the two functions that follow.
void V3D_SetModelNoSkinnedShadows(V3DMODEL* model) {
    if (model)
        model->flags |= 0x1;
}
void V3D_SetModelNoShadows(V3DMODEL* model, int on) {
    if (model)
        model->flags = on ? (model->flags | 0x2) : (model->flags & ~0x2u);
}
void V3D_SetModelNearShadowDistance(V3DMODEL* model, int on) {
    if (model)
        model->flags = on ? (model->flags | 0x4) : (model->flags & ~0x4u);
}
// The caller's low 16 bits are kept in the upper half of collectFlags. The whole field is
// assigned, so its lower half becomes zero, and bits 16 and up of the argument are shifted out:
// 0x10005 is stored as 0x00050000 and read back as 5.
void V3D_SetModelUserFlags(V3DMODEL* model, uint32_t flags) {
    if (model)
        model->collectFlags = flags << 16;
}
uint32_t V3D_GetModelUserFlags(V3DMODEL* model) {
    return model ? model->collectFlags >> 16 : 0;
}

// Matches on the material pointer stored in the part, not on the material's content, so two equal
// materials at different addresses count as different. A null material selects the parts that have
// none.
static void EnableParts(V3DMODEL* model, V3DMATERIAL* material, int enabled) {
    if (!model)
        return;
    for (V3DLISTNODE* e = model->nodes->head; e; e = e->next) {
        auto* node = static_cast<V3DNODE*>(e->data);
        for (int p = 0; p < node->partCount; ++p)
            if (node->parts[p].material == material)
                node->parts[p].enabled = enabled;
    }
}
void V3D_EnablePartsByMaterial(V3DMODEL* model, V3DMATERIAL* material) {
    EnableParts(model, material, 1);
}
void V3D_DisablePartsByMaterial(V3DMODEL* model, V3DMATERIAL* material) {
    EnableParts(model, material, 0);
}

// ---- Hierarchy editing --------------------------------------------------------------------------------------------

static void AppendChild(V3DNODE* parent, V3DNODE* node) {
    // The child list is created with the first child, so a null `children` means the node has had
    // none; the walks here test for it. Entries carry no name, because children are reached by
    // position or pointer.
    if (!parent->children)
        parent->children = V3D_ListCreate();
    V3D_ListAddTail(parent->children, nullptr, 0, node);
}

// Links a node into the model in two places: the flat node list, and either its parent's children
// or, with a null parent, the roots. The node must not be linked yet, since nothing here removes
// an earlier entry; V3D_ReparentRootNode moves one that is.
void V3D_AttachNode(V3DNODE* parent, V3DNODE* node, V3DMODEL* model) {
    if (!model || !node)
        return;
    node->parent = parent;
    if (parent)
        AppendChild(parent, node);
    else
        V3D_ListAddTail(model->roots, nullptr, 0, node);
    // Listed under the name without its star, the form in which the lookups search.
    V3D_ListAddTail(model->nodes, SkipStar(node->name), 0, node);
}

// Takes the node out of both lists but does not free it. Its own parent pointer, its children and
// their entries in the flat list stay as they are, so the caller must deal with the children
// before the node's memory goes.
void V3D_UnlinkNode(V3DMODEL* model, V3DNODE* node) {
    if (!model || !node)
        return;
    if (node->parent && node->parent->children)
        V3D_ListRemoveData(node->parent->children, node);
    else
        V3D_ListRemoveData(model->roots, node);
    V3D_ListRemoveData(model->nodes, node);
    // The caller may free the node next, and a lookup would then read the name of a dead node.
    // Clearing the pointer is enough, as the lookups test it before the hash.
    if (model->lastFoundNode == node)
        model->lastFoundNode = nullptr;
}

// Makes a child into a root. It stays in the flat node list, so lookups still find it, and a node
// that is already a root is left alone.
void V3D_DetachNode(V3DMODEL* model, V3DNODE* node) {
    if (!model || !node || !node->parent)
        return;
    V3D_ListAddTail(model->roots, nullptr, 0, node);
    if (node->parent->children)
        V3D_ListRemoveData(node->parent->children, node);
    // Cleared last, because the removal above still needs the old parent to reach its child list.
    node->parent = nullptr;
}

// Moves a node under another parent, or to the roots when newParent is null; the flat list is not
// touched. newParent must not be the node itself or one of its descendants, or the recursive
// subtree walks would never end.
void V3D_ReparentRootNode(V3DMODEL* model, V3DNODE* node, V3DNODE* newParent) {
    if (!model || !node)
        return;
    // A node that still has a parent leaves its children first, so it never sits in two lists.
    if (node->parent && node->parent->children)
        V3D_ListRemoveData(node->parent->children, node);
    node->parent = newParent;
    // Done before the node is added anywhere, so a root that stays a root is listed once, now at
    // the tail, and not twice.
    V3D_ListRemoveData(model->roots, node);
    if (newParent)
        AppendChild(newParent, node);
    else
        V3D_ListAddTail(model->roots, nullptr, 0, node);
}

// ---- Face groups --------------------------------------------------------------------------------------------------

int V3D_GetFaceGroupCount(V3DNODE* node) {
    // A node without face groups reports 0, so a loop over the count needs no check of its own.
    return (node && node->faceGroups) ? node->faceGroups->groupCount : 0;
}
const char* V3D_GetFaceGroupName(V3DNODE* node, int index) {
    if (!node || !node->faceGroups || index < 0 || index >= node->faceGroups->groupCount)
        return nullptr;
    return node->faceGroups->groups[index].name;
}
int V3D_IsFaceGroupActive(V3DNODE* node, int index) {
    if (!node || !node->faceGroups || index < 0 || index >= node->faceGroups->groupCount)
        return 0;
    return node->faceGroups->groups[index].active;
}

// Rebuilds each part's activeCount from nothing: the groups that are active and also have data in
// that part. With active states 1, 0, 1 and blob sizes 40, 16, 0 the count is 1, since the third
// group is empty here. It must run after any change to the active states.
static void RecountFaceGroups(V3DFACEGROUPS* fg) {
    for (int p = 0; p < fg->partCount && fg->parts; ++p) {
        V3DFACEGROUPPART& part = fg->parts[p];
        part.activeCount = 0;
        for (int g = 0; g < fg->groupCount && part.blobs; ++g)
            if (fg->groups[g].active && part.blobs[g].size > 0)
                ++part.activeCount;
    }
}

// Any nonzero `on` is stored as 1. Each call recounts all the parts; to change many groups,
// V3D_CopyFaceGroupStates does it with one recount.
void V3D_SetFaceGroupActive(int index, V3DNODE* node, int on) {
    if (!node || !node->faceGroups || index < 0 || index >= node->faceGroups->groupCount)
        return;
    node->faceGroups->groups[index].active = on ? 1 : 0;
    RecountFaceGroups(node->faceGroups);
}

// Copies just the active states, matched by position and not by name. `source` must hold at least
// as many groups as the node has, because the loop runs to the node's count.
void V3D_CopyFaceGroupStates(const V3DFACEGROUP* source, V3DNODE* node) {
    if (!source || !node || !node->faceGroups)
        return;
    for (int g = 0; g < node->faceGroups->groupCount; ++g)
        node->faceGroups->groups[g].active = source[g].active;
    RecountFaceGroups(node->faceGroups);
}

// ---- Properties ---------------------------------------------------------------------------------------------------

namespace v3dmodel {

// Checks the layout that the readers below rely on. An entry is a length byte that counts itself,
// then a key and a value, each with its terminating zero; a zero length ends the block. Key "a"
// with value "12" takes 1 + 2 + 3 = 6 bytes. A block that fills its size exactly needs no end
// byte, and an empty one is valid.
bool PropertiesValid(const char* block, int32_t size) {
    int32_t pos = 0;
    while (pos < size) {
        // Read as unsigned, since a plain char may be signed and lengths above 127 would turn
        // negative.
        const int length = static_cast<uint8_t>(block[pos]);
        if (length == 0)
            return true;
        if (length > size - pos)
            return false;
        const char* key = block + pos + 1;
        const char* end = block + pos + length;
        const char* keyEnd = static_cast<const char*>(std::memchr(key, 0, size_t(end - key)));
        // Both terminators must lie inside the entry, so a string read from it cannot run into the
        // next one. The shortest entry that passes has length 3: an empty key and an empty value.
        if (!keyEnd || !std::memchr(keyEnd + 1, 0, size_t(end - keyEnd - 1)))
            return false;
        pos += length;
    }
    return true;
}

}  // namespace v3dmodel

namespace {

// Entry `index` of a block; bounded by the size as well as by the end byte.
bool EntryAt(const char* block, int32_t size, int index, const char** key, const char** value) {
    // Entries vary in length, so each call steps from the start of the block: with lengths 6 and
    // 9, entry 1 starts at byte 6. The value is located with strlen on the key, so the block must
    // have the layout PropertiesValid checks. On false, `key` and `value` are left unset.
    int32_t pos = 0;
    for (int i = 0; block && pos < size; ++i) {
        const int length = static_cast<uint8_t>(block[pos]);
        if (length == 0 || length > size - pos)
            return false;
        if (i == index) {
            *key = block + pos + 1;
            *value = *key + std::strlen(*key) + 1;
            return true;
        }
        pos += length;
    }
    return false;
}

int CountEntries(const char* block, int32_t size) {
    int count = 0;
    const char *key, *value;
    // The running count doubles as the next index to try, so the first index that fails is the
    // number of entries.
    while (EntryAt(block, size, count, &key, &value))
        ++count;
    return count;
}

// Reads blanks, one optional sign and then digits, stopping at the first other character: "12abc"
// gives 12, and text without digits gives 0.
int32_t ParseInt(const char* text) {
    while (*text == ' ' || *text == '\t')
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    int64_t value = 0;
    // Stopping once the value reaches 2^32 keeps the 64-bit sum from overflowing on long digit
    // strings. Values from 2^31 up to that limit wrap in the cast below, so "4294967295" becomes
    // -1.
    while (*text >= '0' && *text <= '9' && value < (int64_t{1} << 32))
        value = value * 10 + (*text++ - '0');
    return static_cast<int32_t>(negative ? -value : value);
}

// The longest leading decimal number, read the same whatever the process locale.
float ParseFloat(const char* text) {
    // Blanks and a plus sign are taken off by hand because std::from_chars accepts neither.
    while (*text == ' ' || *text == '\t')
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    float value = 0.0f;
    const char* end = text + std::strlen(text);
    // Text after the number is ignored, so "1.5m" gives 1.5. Text that is no number gives 0, and
    // so does one outside float's range, such as "1e99".
    if (std::from_chars(text, end, value, std::chars_format::general).ec != std::errc())
        return 0.0f;
    return negative ? -value : value;
}

// On success `value` points into the property block itself, so it is valid no longer than the
// block. It is set to null first, which leaves a defined result when the key is missing.
int GetProperty(const char* block, int32_t size, const char* key, const char** value) {
    if (!value)
        return 0;
    *value = nullptr;
    if (!key)
        return 0;
    *value = FindProperty(block, size, key);
    return *value ? 1 : 0;
}
// The return value tells whether the key exists, not whether its text is a number: a value of
// "abc" returns 1 with 0 in `out`.
int GetPropertyInt(const char* block, int32_t size, const char* key, int32_t* out) {
    if (!out)
        return 0;
    *out = 0;
    const char* text = key ? FindProperty(block, size, key) : nullptr;
    if (!text)
        return 0;
    *out = ParseInt(text);
    return 1;
}
int GetPropertyFloat(const char* block, int32_t size, const char* key, float* out) {
    if (!out)
        return 0;
    *out = 0.0f;
    const char* text = key ? FindProperty(block, size, key) : nullptr;
    if (!text)
        return 0;
    *out = ParseFloat(text);
    return 1;
}
// Takes the value pointer before the key pointer. Either may be null when it is not wanted, but
// not both; those given are cleared first, so a failed call leaves null in them.
int GetPropertyAt(const char* block, int32_t size, int index, const char** value, const char** key) {
    if (!value && !key)
        return 0;
    if (value)
        *value = nullptr;
    if (key)
        *key = nullptr;
    const char *k, *v;
    if (index < 0 || !EntryAt(block, size, index, &k, &v))
        return 0;
    if (value)
        *value = v;
    if (key)
        *key = k;
    return 1;
}

}  // namespace

namespace v3dmodel {
// Names are matched exactly, case included, and the first entry wins when a key occurs twice.
// `key` must not be null; the callers test that.
const char* FindProperty(const char* block, int32_t size, const char* key) {
    const char *k, *v;
    for (int i = 0; EntryAt(block, size, i, &k, &v); ++i)
        if (std::strcmp(k, key) == 0)
            return v;
    return nullptr;
}
}  // namespace v3dmodel

// Expands to two arguments, the block and its size, or null and 0 for a null object. It serves
// nodes, helpers and lights because each has `properties` and `propertySize`. The argument is
// evaluated several times, so pass a plain variable.
#define NODE_BLOCK(n) ((n) ? (n)->properties : nullptr), ((n) ? (n)->propertySize : 0)
int V3D_GetNodeProperty(V3DNODE* node, const char* key, const char** value) {
    return GetProperty(NODE_BLOCK(node), key, value);
}
int V3D_GetNodePropertyInt(V3DNODE* node, const char* key, int32_t* value) {
    return GetPropertyInt(NODE_BLOCK(node), key, value);
}
int V3D_GetNodePropertyFloat(V3DNODE* node, const char* key, float* value) {
    return GetPropertyFloat(NODE_BLOCK(node), key, value);
}
int V3D_GetNodePropertyCount(V3DNODE* node) {
    return CountEntries(NODE_BLOCK(node));
}
int V3D_GetNodePropertyAt(V3DNODE* node, int index, const char** value, const char** key) {
    return GetPropertyAt(NODE_BLOCK(node), index, value, key);
}
// Tests that the key is present and does not read its value, so "trigger" set to "0" still counts.
int V3D_NodeHasTrigger(V3DNODE* node) {
    return (node && FindProperty(node->properties, node->propertySize, "trigger")) ? 1 : 0;
}
int V3D_GetHelperProperty(V3DHELPER* helper, const char* key, const char** value) {
    return GetProperty(NODE_BLOCK(helper), key, value);
}
int V3D_GetHelperPropertyInt(V3DHELPER* helper, const char* key, int32_t* value) {
    return GetPropertyInt(NODE_BLOCK(helper), key, value);
}
int V3D_GetHelperPropertyFloat(V3DHELPER* helper, const char* key, float* value) {
    return GetPropertyFloat(NODE_BLOCK(helper), key, value);
}
int V3D_GetHelperPropertyCount(V3DHELPER* helper) {
    return CountEntries(NODE_BLOCK(helper));
}
int V3D_GetHelperPropertyAt(V3DHELPER* helper, int index, const char** value, const char** key) {
    return GetPropertyAt(NODE_BLOCK(helper), index, value, key);
}
int V3D_GetModelLightProperty(V3DMODELLIGHT* light, const char* key, const char** value) {
    return GetProperty(NODE_BLOCK(light), key, value);
}
// Adds a copy of the definition to the model's lights, with its own copy of the property block, so
// the caller keeps ownership of what it passed. A definition with no block or a size of 0 or less
// gives a light without properties.
V3DMODELLIGHT* V3D_AddModelLight(V3DMODEL* model, const V3DMODELLIGHT* definition) {
    if (!model || !definition)
        return nullptr;
    const bool withBlock = definition->properties && definition->propertySize > 0;
    // Checked before anything is allocated, so a malformed block leaves the model unchanged.
    if (withBlock && !PropertiesValid(definition->properties, definition->propertySize))
        return nullptr;
    if (!model->lights && !(model->lights = V3D_ListCreate()))
        return nullptr;
    auto* light = static_cast<V3DMODELLIGHT*>(V3D_Malloc(sizeof(V3DMODELLIGHT)));
    char* block = withBlock ? static_cast<char*>(V3D_Malloc(size_t(definition->propertySize))) : nullptr;
    // Adding to the list comes last in this test: it is reached when both allocations have worked,
    // so on any failure the list does not hold the light and both pieces can be released.
    if (!light || (withBlock && !block) || !V3D_ListAddTail(model->lights, nullptr, 0, light)) {
        V3D_Free(block);
        V3D_Free(light);
        return nullptr;
    }
    *light = *definition;
    // The assignment above brought over the caller's block pointer; it is replaced by the light's
    // own block, or by null when there is none.
    light->properties = block;
    light->propertySize = withBlock ? definition->propertySize : 0;
    if (withBlock)
        std::memcpy(block, definition->properties, size_t(definition->propertySize));
    return light;
}
int V3D_HelperHasProperty(V3DHELPER* helper, const char* key) {
    return (helper && key && FindProperty(helper->properties, helper->propertySize, key)) ? 1 : 0;
}
#undef NODE_BLOCK

// ---- Transforms, positions and bounds -----------------------------------------------------------------------------

V3DNODE* V3D_SetNodeMatrix(V3DNODE* node, const V3DMATRIX* matrix) {
    if (!node)
        return nullptr;
    // Identity is recognised by the address of V3D_IdentityMatrix or by null, not by the values. A
    // different matrix that happens to hold identity values takes this branch; its combinedMatrix
    // is not updated here, which NODE_DIRTY records.
    if (matrix && matrix != &V3D_IdentityMatrix) {
        node->localMatrix = *matrix;
        node->flags = (node->flags & ~NODE_IDENTITY) | NODE_DIRTY;
    } else {
        // Both matrices are set at once, so nothing is left to recompute and NODE_DIRTY goes down.
        // After either branch exactly one of the two flags is set.
        node->localMatrix = node->combinedMatrix = V3D_IdentityMatrix;
        node->flags = (node->flags & ~NODE_DIRTY) | NODE_IDENTITY;
    }
    return node;
}

// The return value is the identity flag and not a success code: 0 means either a null node or a
// node with a matrix of its own.
int V3D_GetNodeMatrix(V3DNODE* node, V3DMATRIX* out) {
    if (!node)
        return 0;
    if (out)
        *out = node->localMatrix;
    return (node->flags & NODE_IDENTITY) ? 1 : 0;
}

V3DNODE* V3D_GetNodeBaseMatrices(V3DNODE* node, V3DMATRIX* base, V3DMATRIX* inverseBase) {
    if (!node)
        return nullptr;
    if (base)
        *base = node->baseMatrix;
    if (inverseBase)
        *inverseBase = node->inverseBaseMatrix;
    return node;
}

namespace v3dmodel {
// Builds the target's combined matrix from the world matrix, the base matrix and the target's
// inverse base, in that order. The target's localMatrix is left unchanged.
void AlignNodeToFrame(const V3DMATRIX& world, const V3DMATRIX& base, V3DNODE* target) {
    V3DMATRIX step;
    V3D_MatMultiplyAffine(&world, &base, &step);
    V3D_MatMultiplyAffine(&step, &target->inverseBaseMatrix, &target->combinedMatrix);
    float* m = target->combinedMatrix.m;
    // Elements 12 to 15 are the last row, as translation sits in 3, 7 and 11; writing 0, 0, 0, 1
    // keeps the matrix affine.
    m[12] = m[13] = m[14] = 0.0f;
    m[15] = 1.0f;
    // The combined matrix has just been written directly, so it is neither identity nor waiting to
    // be rebuilt from localMatrix.
    target->flags &= ~(NODE_IDENTITY | NODE_DIRTY);
}

// Component r of axis i is the dot product of row r of inverseBase and row i of world, over their
// first three elements, so translation plays no part. With identity in both, axisX comes out as
// (1, 0, 0). Normalising takes out scale, and an axis passed as null is skipped.
void NodeAxes(const float* world, const float* inverseBase, float* axisX, float* axisY, float* axisZ) {
    float* axes[3] = {axisX, axisY, axisZ};
    const float* inv = inverseBase;
    for (int i = 0; i < 3; ++i) {
        if (!axes[i])
            continue;
        for (int r = 0; r < 3; ++r)
            axes[i][r] =
                inv[4 * r] * world[4 * i] + inv[4 * r + 1] * world[4 * i + 1] + inv[4 * r + 2] * world[4 * i + 2];
        V3D_FastNormalize(axes[i]);
    }
}
}  // namespace v3dmodel

void V3D_AlignNodeToNode(V3DNODE* source, V3DNODE* target) {
    if (!source || !target)
        return;
    AlignNodeToFrame(source->worldMatrix, source->baseMatrix, target);
}

void V3D_GetNodeWorldPosition(V3DNODE* node, float* out) {
    if (!out)
        return;
    if (!node) {
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    // The pivot is the translation of the base matrix; carrying it through the world matrix gives
    // the node's placed position.
    const float pivot[3] = {node->baseMatrix.m[3], node->baseMatrix.m[7], node->baseMatrix.m[11]};
    TransformPoint(node->worldMatrix.m, pivot, out);
}

// Each output is optional. For a null node nothing is written, whereas V3D_GetNodeWorldPosition
// writes zeros.
void V3D_GetNodeAxes(V3DNODE* node, float* position, float* axisX, float* axisY, float* axisZ) {
    if (!node)
        return;
    if (position)
        V3D_GetNodeWorldPosition(node, position);
    NodeAxes(node->worldMatrix.m, node->inverseBaseMatrix.m, axisX, axisY, axisZ);
}

namespace {
// Widens the box, minimum in 0 to 2 and maximum in 3 to 5, by the descendants' boxes. These are
// compared as stored, without a transform. Without `all`, nodes that are neither bones nor have
// vertices are left out.
void GrowSubtreeBox(V3DNODE* node, float* box, bool all) {
    if (!node->children)
        return;
    for (V3DLISTNODE* e = node->children->head; e; e = e->next) {
        auto* child = static_cast<V3DNODE*>(e->data);
        if (all || (child->flags & NODE_BONE) || child->vertexCount > 0) {
            for (int i = 0; i < 3; ++i) {
                if (child->boxMin[i] < box[i])
                    box[i] = child->boxMin[i];
                if (child->boxMax[i] > box[3 + i])
                    box[3 + i] = child->boxMax[i];
            }
        }
        // Outside the test above, because an empty node may still have children with geometry.
        GrowSubtreeBox(child, box, all);
    }
}
void SubtreeBox(V3DNODE* node, float* box, bool all) {
    if (!node || !box)
        return;
    if (all || (node->flags & NODE_BONE) || node->vertexCount > 0) {
        std::memcpy(box, node->boxMin, 12);
        std::memcpy(box + 3, node->boxMax, 12);
    } else {
        // An empty start node seeds an inverted box, so the first box that counts replaces both
        // ends. If none does, the minimum stays above the maximum, which tells the caller that the
        // subtree has no extent.
        for (int i = 0; i < 3; ++i) {
            box[i] = V3D_BIG;
            box[3 + i] = -V3D_BIG;
        }
    }
    GrowSubtreeBox(node, box, all);
}
}  // namespace

void V3D_GetSubtreeBox(V3DNODE* node, float* box) {
    SubtreeBox(node, box, false);
}
// Also takes in the boxes of empty nodes, so the result can be larger than that of
// V3D_GetSubtreeBox.
void V3D_GetSubtreeBoxAll(V3DNODE* node, float* box) {
    SubtreeBox(node, box, true);
}
