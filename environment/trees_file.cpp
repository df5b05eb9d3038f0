// The world's tree definition file "trees2.inf": tree parameters, types, collections and groups; reader and writer.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "environment/inf_lines_local.h"
#include "environment/trees_local.h"
#include "environment/v3d_lodtree.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_tree_draw.h"

namespace {

// Result of V3D_LoadTreeFile when the definition file cannot be opened.
constexpr int kNotFound = 18;
constexpr int kLine = V3D_INF_LINE;
constexpr int kMaxCollectionCount = 65535;   // use count of one "collection=" line
constexpr int kMaxCollectionEntries = 4096;  // entries of one collection
// Switch distances for a "tree=" line that does not give its own.
constexpr float kDefaultLod1 = 24384.0f;
constexpr float kDefaultLod2 = 48768.0f;

// strtok-style pieces: runs of the delimiter separate pieces and empty pieces do not count.
std::vector<std::string> Pieces(const char* text, char delimiter) {
    std::vector<std::string> pieces;
    std::string piece;
    for (const char* p = text;; ++p) {
        // The end of the text closes a piece just as a delimiter does, so the last piece is not
        // lost. "Oak,,5" gives two pieces, "Oak" and "5".
        if (*p == delimiter || *p == 0) {
            if (!piece.empty())
                pieces.push_back(piece);
            piece.clear();
            if (*p == 0)
                break;
        } else {
            piece += *p;
        }
    }
    return pieces;
}

// Applies the "params=" line. The scan stops at the first value it cannot read, and the count of
// values read decides which of the later settings are touched, so shorter lines still work.
void ReadParams(const char* values) {
    float metric = g_trees.errorMetric, near = g_trees.nearRange, far = g_trees.farRange, max = g_trees.maxRange;
    float density = 1.0f, auxNear = g_trees.auxNearRange, auxFar = g_trees.auxFarRange, spacing = g_trees.treeSpacing;
    int seasons = g_trees.seasonCount;
    // The fifth value, the density, is scanned to keep the later ones in place and is not stored.
    const int n = sscanf(values, "%f,%f,%f,%f,%f,%d,%f,%f,%f", &metric, &near, &far, &max, &density, &seasons, &auxNear,
                         &auxFar, &spacing);
    if (n >= 6)
        g_trees.seasonCount = seasons;
    if (n >= 8) {
        g_trees.auxNearRange = auxNear > g_trees.auxFarRange ? g_trees.auxFarRange : auxNear;
        g_trees.auxFarRange = auxFar < g_trees.auxNearRange ? g_trees.auxNearRange : auxFar;
    }
    if (n >= 9)
        V3D_SetTreeSpacing(spacing);
    // Values the line does not hold keep their current setting.
    V3D_SetTreeErrorMetric(metric);
    g_trees.nearRange = near >= g_trees.farRange ? float(near * kTreeNearFraction) : near;
    g_trees.farRange = far;
    // Keeps the near range below the far range; an equal value counts as too large as well.
    if (g_trees.nearRange >= far)
        g_trees.nearRange = float(far * kTreeNearFraction);
    g_trees.maxRange = max;
}

// Reads up to the end marker or the end of the file. Lines other than "tree=" are skipped.
void ReadTypes(VFFILE* file, VFDIR* folder) {
    char line[kLine];
    while (V3D_InfNextLine(file, line) && !V3D_InfAfter(line, "-endtypes-")) {
        const char* rest = V3D_InfAfter(line, "tree=");
        if (!rest)
            continue;
        std::string name = rest;
        float a = kDefaultLod1, b = kDefaultLod2;
        // Without a comma the whole rest of the line is the name. "tree=Oak,20000" gives the name
        // Oak, a first distance of 20000 and the default 48768 for the second.
        if (const char* comma = strchr(rest, ',')) {
            name.assign(rest, size_t(comma - rest));
            sscanf(comma, ",%g,%g", &a, &b);  // numbers the line lacks keep their defaults
        }
        // The first definition of a name wins, also against types that were in the list before
        // this section.
        if (V3D_FindTreeType(name.c_str()))
            continue;
        // The file holds the bare name and the folder is added here. The list entry below keeps
        // the bare name, which is what the duplicate check looks up.
        const std::string path = "Trees2\\" + name;
        if (V3DTREETYPE* type = V3D_CreateTreeType(path.c_str(), folder, a, b)) {
            // Fetched before the type joins the list and then used as the list entry's value too,
            // so that the two agree.
            type->typeIndex = V3D_GetTreeTypeCount();
            V3D_ListAddTail(g_trees.types, name.c_str(), type->typeIndex, type);
        }
    }
}

// One "tree=" line of a collection: a type name, its offset from the collection's origin and its
// angle.
struct Entry {
    std::string name;
    float x, y, z, angle;
};

// Replaces the collection's entries by the pending ones.
void FillCollection(V3DTREECOLLECTION* collection, const std::vector<Entry>& entries) {
    // The new arrays are all allocated before the old entries are touched, so a failed allocation
    // leaves the collection as it was. Both callers pass at least one entry.
    const int n = int(entries.size());
    auto* offsets = static_cast<double*>(V3D_Malloc(sizeof(double) * 3 * size_t(n)));
    auto* angles = static_cast<float*>(V3D_Malloc(sizeof(float) * size_t(n)));
    auto* names = static_cast<char**>(V3D_Malloc(sizeof(char*) * size_t(n)));
    if (!offsets || !angles || !names) {
        V3D_Free(offsets);
        V3D_Free(angles);
        V3D_Free(names);
        return;
    }
    // Offsets lie as x, y, z triples: entry 2 starts at index 6.
    for (int i = 0; i < n; ++i) {
        offsets[3 * i] = entries[size_t(i)].x;
        offsets[3 * i + 1] = entries[size_t(i)].y;
        offsets[3 * i + 2] = entries[size_t(i)].z;
        angles[i] = entries[size_t(i)].angle;
        const std::string& name = entries[size_t(i)].name;
        // A failed copy leaves a null name in place, so code that walks the names has to check
        // each one, as the writers below do.
        names[i] = static_cast<char*>(V3D_Malloc(name.size() + 1));
        if (names[i])
            memcpy(names[i], name.c_str(), name.size() + 1);
    }
    // Has to come before the new pointers are stored, since the old arrays are reached through the
    // same fields.
    TreeCollectionClearEntries(collection);
    collection->offsets = offsets;
    collection->angles = angles;
    collection->names = names;
    collection->count = n;
}

// Gathers the lines of one collection in a pending list and hands them over at its end marker, so
// a collection never holds half of its block.
void ReadCollections(VFFILE* file) {
    char line[kLine];
    V3DTREECOLLECTION* current = nullptr;
    std::vector<Entry> pending;
    bool hadTrees = false;
    while (V3D_InfNextLine(file, line) && !V3D_InfAfter(line, "-endcollections-")) {
        if (const char* name = V3D_InfAfter(line, "-collection- ")) {
            // A known name is filled again in place, so groups that already point at the
            // collection see the new entries.
            current = V3D_FindTreeCollection(name);
            if (!current) {
                current = V3D_NewTreeCollection();
                if (current && !V3D_AddTreeCollection(name, current)) {
                    // The record was not taken into the list, so it still belongs to this
                    // function.
                    V3D_FreeTreeCollection(current);
                    current = nullptr;
                }
            }
            // A new header before the end marker drops the entries gathered so far; the earlier
            // collection keeps what it had.
            pending.clear();
            hadTrees = false;
        } else if (const char* rest = current ? V3D_InfAfter(line, "tree=") : nullptr) {
            // Set before the line is checked, so that a block whose "tree=" lines are all unusable
            // can be told from a block without any.
            hadTrees = true;
            const char* comma = strchr(rest, ',');
            // A line without a comma is skipped, as is each entry beyond the 4096th.
            if (!comma || pending.size() >= size_t(kMaxCollectionEntries))
                continue;
            Entry entry{std::string(rest, size_t(comma - rest)), 0, 0, 0, 0};
            // Numbers the line lacks stay 0: "tree=Oak,10,20" gives z 0 and angle 0.
            sscanf(comma, ",%f,%f,%f,%f", &entry.x, &entry.y, &entry.z, &entry.angle);
            pending.push_back(entry);
        } else if (V3D_InfAfter(line, "-endcollection-") && current) {
            // Three outcomes: "tree=" lines but no usable entry removes the collection, usable
            // entries replace its content, and a block without "tree=" lines leaves it unchanged.
            if (hadTrees && pending.empty())
                V3D_DeleteTreeCollectionRecord(current);
            else if (hadTrees)
                FillCollection(current, pending);
            current = nullptr;
            pending.clear();
            hadTrees = false;
        }
    }
}

// A collection of one entry: the type of the same name at the origin.
void AddSingleTypeCollection(const char* name) {
    // An existing collection of that name is kept, whatever it contains.
    if (V3D_FindTreeCollection(name))
        return;
    V3DTREECOLLECTION* collection = V3D_NewTreeCollection();
    if (!collection)
        return;
    FillCollection(collection, {Entry{name, 0, 0, 0, 0}});
    if (!V3D_AddTreeCollection(name, collection))
        V3D_FreeTreeCollection(collection);
}

// The section replaces all groups instead of adding to them. The collections have to be read
// first, because group lines refer to them by name.
int ReadGroups(VFFILE* file, int version) {
    V3D_DeleteAllTreeGroups();
    char line[kLine];
    int current = 0;
    bool open = false;
    while (V3D_InfNextLine(file, line) && !V3D_InfAfter(line, "-endgroups-")) {
        if (const char* rest = V3D_InfAfter(line, "-begingroup-")) {
            // A header inside an open group is ignored, so the lines after it go to the group
            // already open.
            if (open)
                continue;
            // " 3 - Oaks" splits into " 3 " and " Oaks"; atoi skips the leading blank of the first
            // and strspn that of the second. A header without a number gets the group count plus
            // one.
            const std::vector<std::string> pieces = Pieces(rest, '-');
            const int id = pieces.empty() ? V3D_GetTreeGroupCount() + 1 : atoi(pieces[0].c_str());
            // The id the call returns is the one used from here on, not the one asked for.
            current = V3D_CreateTreeGroup(id);
            if (pieces.size() > 1)
                V3D_SetTreeGroupName(current, pieces[1].c_str() + strspn(pieces[1].c_str(), " "));
            open = V3D_FindTreeGroup(current) != nullptr;
        } else if (const char* name = V3D_InfAfter(line, "tree=")) {
            // Files without a version, or with version 0, name types directly inside a group. From
            // version 1 on such lines are ignored.
            if (version >= 1)
                continue;
            // The collection has to exist before the next call can add it to the group by name.
            AddSingleTypeCollection(name);
            V3D_AddCollectionToGroup(name, current);
        } else if (const char* list = V3D_InfAfter(line, "collection=")) {
            const std::vector<std::string> pieces = Pieces(list, ',');
            if (pieces.empty())
                continue;
            // Cut to fit a name buffer of V3D_TREE_PATH characters with its closing zero.
            const std::string name = pieces[0].substr(0, V3D_TREE_PATH - 1);
            int count = pieces.size() > 1 ? atoi(pieces[1].c_str()) : 1;
            // Bounds the loop below against a huge number in the file. A count of zero or less
            // adds nothing.
            if (count > kMaxCollectionCount)
                count = kMaxCollectionCount;
            // A name that cannot be found is skipped and the rest of the group is still read.
            if (!V3D_FindTreeCollection(name.c_str()))
                continue;
            // One call per use: "collection=Oaks,3" adds Oaks three times.
            for (int i = 0; i < count; ++i)
                V3D_AddCollectionToGroup(name.c_str(), current);
        } else if (V3D_InfAfter(line, "-endgroup-")) {
            open = false;
        }
    }
    return 0;
}

// Sizes both tables by the current material count, so the materials must be loaded first. As the
// reported uses start at 0, V3D_UpdateTreeTextureUse asks again for each texture in use.
void AllocateMaterialUse() {
    V3D_Free(g_trees.materialUsed);
    V3D_Free(g_trees.materialReported);
    const size_t n = size_t(g_trees.materialCount > 0 ? g_trees.materialCount : 0);
    // Asks for at least one byte, so that a null pointer means a failed allocation and not an
    // empty material list.
    g_trees.materialUsed = static_cast<int32_t*>(V3D_Malloc(n ? n * sizeof(int32_t) : 1));
    g_trees.materialReported = static_cast<int32_t*>(V3D_Malloc(n ? n * sizeof(int32_t) : 1));
    if (g_trees.materialUsed)
        memset(g_trees.materialUsed, 0, n * sizeof(int32_t));
    if (g_trees.materialReported)
        memset(g_trees.materialReported, 0, n * sizeof(int32_t));
}

// Calls fn (group entry, collection) for every collection entry of every group, groups in ascending id.
template <typename Fn>
void EachGroupedCollection(Fn fn) {
    if (!g_trees.groups)
        return;
    for (V3DLISTNODE* g = g_trees.groups->head; g; g = g->next) {
        auto* group = static_cast<V3DTREEGROUP*>(g->data);
        for (V3DLISTNODE* c = group->collections->head; c; c = c->next)
            fn(c, static_cast<V3DTREECOLLECTION*>(c->data));
    }
}

// Writes the types that the grouped collections name, each one once; types that no group reaches
// are left out.
void WriteTypes(VFFILE* file) {
    VF_Printf(file, "-begintypes-\n\n");
    std::set<std::string> written;
    EachGroupedCollection([&](V3DLISTNODE*, V3DTREECOLLECTION* collection) {
        for (int i = 0; i < collection->count; ++i) {
            const char* name = collection->names ? collection->names[i] : nullptr;
            // The insert fails for a name already in the set, which stops a type shared by several
            // collections from being written again.
            if (!name || !written.insert(name).second)
                continue;
            // Drops the folder part, since ReadTypes puts "Trees2\" before the name itself.
            const char* slash = strrchr(name, '\\');
            VF_Printf(file, "tree=%s,%g,%g\n", slash ? slash + 1 : name, double(g_trees.nearRange),
                      double(g_trees.farRange));
        }
    });
    VF_Printf(file, "-endtypes-\n\n");
}

void WriteCollections(VFFILE* file) {
    VF_Printf(file, "-begincollections-\n\n");
    EachGroupedCollection([&](V3DLISTNODE* entry, V3DTREECOLLECTION* collection) {
        // Collections without entries, such as the "Empty" one that V3D_LoadTreeFile creates, are
        // not written.
        if (collection->count < 1)
            return;
        const char* name = entry->name ? entry->name : V3D_LIST_UNNAMED;
        // A collection of just the type it is named after is made again from the group's line when read.
        if (collection->count == 1 && collection->names && collection->names[0] &&
            strcmp(collection->names[0], name) == 0)
            return;
        VF_Printf(file, "-collection- %s\n", name);
        for (int i = 0; i < collection->count; ++i)
            VF_Printf(file, "tree=%s,%f,%f,%f,%f\n",
                      collection->names && collection->names[i] ? collection->names[i] : "", collection->offsets[3 * i],
                      collection->offsets[3 * i + 1], collection->offsets[3 * i + 2], double(collection->angles[i]));
        VF_Printf(file, "-endcollection-\n");
    });
    VF_Printf(file, "-endcollections-\n\n");
}

void WriteGroups(VFFILE* file) {
    if (!g_trees.groups)
        return;
    VF_Printf(file, "-begingroups-\n\n");
    for (V3DLISTNODE* g = g_trees.groups->head; g; g = g->next) {
        auto* group = static_cast<V3DTREEGROUP*>(g->data);
        // The name follows a dash because ReadGroups splits the header at dashes. Without a name
        // the header ends after the id.
        if (group->name[0])
            VF_Printf(file, "-begingroup- %d - %s\n", g->value, group->name);
        else
            VF_Printf(file, "-begingroup- %d\n", g->value);
        // The list entry's value is written as the use count, the second piece that ReadGroups
        // takes from the line.
        for (V3DLISTNODE* c = group->collections->head; c; c = c->next)
            VF_Printf(file, "collection=%s,%d\n", c->name ? c->name : V3D_LIST_UNNAMED, c->value);
        VF_Printf(file, "-endgroup-\n\n");
    }
    VF_Printf(file, "-endgroups-\n\n");
}

}  // namespace

// Loads the materials and clears the old definitions, then lets each section reader consume its
// own lines up to its end marker. Lines this loop does not know are skipped.
int V3D_LoadTreeFile() {
    V3D_LoadTreeMaterials();
    V3D_ResetTreeDefinitions();
    VFDIR* folder = V3D_TerrainDataDir;
    V3D_CreateCanopyShadowTextures(folder);
    VFFILE* file = VF_Open(folder, "trees2.inf", "r");
    if (!file) {
        // The materials are loaded even without a definition file, so their use tables are still
        // needed.
        AllocateMaterialUse();
        return kNotFound;
    }
    // ReadTypes appends to this list, so it has to exist before the first section is read.
    if (!g_trees.types)
        g_trees.types = V3D_ListCreate();
    if (!V3D_FindTreeCollection("Empty")) {
        V3DTREECOLLECTION* empty = V3D_NewTreeCollection();
        if (empty && !V3D_AddTreeCollection("Empty", empty))
            V3D_FreeTreeCollection(empty);
    }
    // The version stays 0 until its line is read, so that line has to stand before the groups,
    // which are read differently for version 0.
    int version = 0, result = 0;
    char line[kLine];
    while (V3D_InfNextLine(file, line) && !V3D_InfAfter(line, "-end-")) {
        if (const char* value = V3D_InfAfter(line, "version="))
            version = atoi(value);
        else if (const char* values = V3D_InfAfter(line, "params="))
            ReadParams(values);
        else if (V3D_InfAfter(line, "-begintypes-"))
            ReadTypes(file, folder);
        else if (V3D_InfAfter(line, "-begincollections-"))
            ReadCollections(file);
        else if (V3D_InfAfter(line, "-begingroups-"))
            result = ReadGroups(file, version);
    }
    VF_Close(file);
    AllocateMaterialUse();
    return result;
}

// Writes to a file the caller has opened and leaves it open. The text is in the form
// V3D_LoadTreeFile reads.
int V3D_SaveTreeFile(VFFILE* file) {
    if (!file)
        return 0;
    // At version 2 a reader ignores "tree=" lines inside groups, and WriteGroups writes none.
    VF_Printf(file, "version=%d\n\n", 2);
    VF_Printf(file, "; tree parameters\n");
    VF_Printf(file, "; error metric,near range,far range,max range,global density\n");
    VF_Printf(file, ";\n");
    // The nine values stand in the order ReadParams scans them, with a fixed 1.0 in the place of
    // the density, so a change to either side must be made in both.
    VF_Printf(file, "params=%f,%.3f,%.3f,%.3f,1.0,%d,%.3f,%.3f,%.3f\n\n", double(g_trees.errorMetric),
              double(g_trees.nearRange), double(g_trees.farRange), double(g_trees.maxRange), g_trees.seasonCount,
              double(g_trees.auxNearRange), double(g_trees.auxFarRange), double(g_trees.treeSpacing));
    // The order matters to the reader: the groups come last because they refer to collections by
    // name.
    WriteTypes(file);
    WriteCollections(file);
    WriteGroups(file);
    VF_Printf(file, "-end-\n\n");
    return 0;
}
