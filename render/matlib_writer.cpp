// Writes the TEXTURE and COLLECTION blocks of a library read with keep-source on back as material library text.
#include <cstdio>

#include "core/list.h"
#include "render/matlib.h"

namespace {

// Two entry points each walk one list of the library in list order and print a text block per
// usable entry to a file the caller has already opened and still has to close. A texture's block
// is built from the source description held as its node's data. A collection's file name comes
// from a second list, searched by the collection's data.
constexpr const char* kTypeLines[] = {"  TYPE RGB\n", "  TYPE RGBA\n", "  TYPE RGBATEST\n", "  TYPE ALPHA\n"};

void WriteTexture(FILE* file, const char* name, const V3DTEXSOURCE& s) {
    std::fprintf(file, "TEXTURE %s {\n", name);
    // An index outside 0 to 3 writes no TYPE line, which also keeps the table access in bounds.
    if (s.typeIndex >= 0 && s.typeIndex <= 3)
        std::fputs(kTypeLines[s.typeIndex], file);
    if (s.stage != 0)
        std::fprintf(file, "  STAGE %d\n", s.stage);
    switch (s.sourceKind) {
        case 0:
            std::fprintf(file, "  FILE %s\n", s.text);
            break;
        case 1:
            std::fprintf(file, "  FILEKEY (%d,%d,%d) %s\n", s.keys[0], s.keys[1], s.keys[2], s.text);
            break;
        case 2:
            // The generated line starts with its own indentation.
            std::fprintf(file, "%s\n", s.text);
            break;
        default:
            break;
    }
    if (s.mipMode == 1)
        std::fputs("  MIPMAP\n", file);
    else if (s.mipMode == 2)
        std::fputs("  NORMALMIP\n", file);
    std::fputs("}\n\n", file);
}

}  // namespace

void V3D_MatLib_WriteTextures(V3DMATLIB* library, FILE* file) {
    if (!library || !library->textures || !file)
        return;
    for (V3DLISTNODE* n = library->textures->head; n; n = n->next)
        if (n->value && n->data)
            WriteTexture(file, n->name ? n->name : V3D_LIST_UNNAMED, *static_cast<V3DTEXSOURCE*>(n->data));
}

void V3D_MatLib_WriteCollections(V3DMATLIB* library, FILE* file) {
    if (!library || !library->collections || !library->collectionFiles || !file)
        return;
    for (V3DLISTNODE* n = library->collections->head; n; n = n->next) {
        int32_t value = 0;
        // A match leaves the list's cursor on the found node, and the file name below is read from
        // that cursor, so no other search of this list may come in between. A collection without a
        // match is left out of the output.
        if (V3D_ListFindData(n->data, library->collectionFiles, &value) < 0)
            continue;
        std::fprintf(file, "COLLECTION %s {\n  FILE %s\n}\n\n", n->name ? n->name : V3D_LIST_UNNAMED,
                     library->collectionFiles->cursor->name);
    }
}
