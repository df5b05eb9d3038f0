// The GUI font registry over the renderer's shared fonts.
#include "gui/widgets/gui_font.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/alloc.h"
#include "core/list.h"
#include "render/v3d_font.h"

namespace {

// Keeps a list of font records that own their name copy and up to four renderer faces, plus a
// table that finds a record by id without walking the list. Register looks for an equal record
// first and otherwise takes an id, opens the regular face and stores the record in both places.
// GetFace fills the styled slots later, as text asks for them. UnregisterAll must empty the list
// and the table together, since lookups go through the table while matching goes through the list.
struct FontEntry {
    char* face;
    int32_t size;
    int32_t flags;
    int32_t id;
    int32_t ascent;
    V3DFONT* regular;
    V3DFONT* bold;
    V3DFONT* italic;
    V3DFONT* boldItalic;
};

// Created by the first Register and set back to null by UnregisterAll, so null means that nothing
// is registered.
V3DLIST* g_fonts = nullptr;
// Strings keep a font id in one byte, so ids run 1..255 and wrap, skipping the ids still registered; a toolkit
// shutdown starts them from 1 again (ResetIds), so a restarted toolkit numbers its fonts as the first did.
int32_t g_lastId = 0;
constexpr int32_t kMaxFontId = 255;

// The registered fonts by id: a string's layout asks for the face of each character it measures.
FontEntry* g_byId[kMaxFontId + 1] = {};

// The range test keeps the index inside g_byId; slot 0 is not a valid id.
FontEntry* Lookup(int32_t id) {
    return id >= 1 && id <= kMaxFontId ? g_byId[id] : nullptr;
}

// Compares the cheap integers before the name, whose case is ignored. The walk moves the list's
// shared cursor, so it must not run inside another walk of g_fonts.
FontEntry* Match(const char* face, int32_t size, int32_t flags) {
    if (!g_fonts)
        return nullptr;
    g_fonts->cursor = g_fonts->head;
    g_fonts->cursorIndex = 0;
    void* data = nullptr;
    while (V3D_ListNextData(g_fonts, &data)) {
        auto* e = static_cast<FontEntry*>(data);
        if (e->flags == flags && e->size == size && strcasecmp(e->face, face) == 0)
            return e;
    }
    return nullptr;
}

// The next id not in use, or -1 when all 255 are.
int32_t NextId() {
    // At most 255 steps, one per possible id. After 254 comes 254 % 255 + 1 = 255, and after 255
    // comes 255 % 255 + 1 = 1, so 0 is never produced.
    for (int32_t n = 0; n < kMaxFontId; ++n) {
        g_lastId = g_lastId % kMaxFontId + 1;
        if (!Lookup(g_lastId))
            return g_lastId;
    }
    return -1;
}

void ReleaseFace(V3DFONT* face) {
    // A face the renderer does not know is freed outright (kerning table, sheet texture, record).
    if (face && !V3D_ReleaseFont(face))
        V3D_FreeFont(face);
}

}  // namespace

int32_t Font::Register(const char* face, int32_t size, int32_t flags) {
    if (!face)
        return -1;
    if (!g_fonts) {
        g_fonts = V3D_ListCreate();
        if (!g_fonts)
            return -1;
    }
    if (FontEntry* e = Match(face, size, flags))
        return e->id;
    const int32_t id = NextId();
    if (id < 0)
        return -1;
    auto* entry = static_cast<FontEntry*>(V3D_MallocHook(sizeof(FontEntry)));
    const size_t len = strlen(face);
    char* name = static_cast<char*>(V3D_MallocHook(len + 1));
    // The face is opened last, so a failed allocation leaves no renderer font to give back.
    V3DFONT* regular = entry && name ? V3D_OpenFont(face, size, flags) : nullptr;
    if (!entry || !name || !regular) {
        V3D_FreeHook(entry);
        V3D_FreeHook(name);
        ReleaseFace(regular);
        return -1;
    }
    // Copies the terminator too; the entry owns this copy, so the caller's string may go away.
    memcpy(name, face, len + 1);
    *entry = FontEntry{name, size, flags, 0, regular->ascent, regular, nullptr, nullptr, nullptr};
    entry->id = id;
    if (V3D_ListAddTail(g_fonts, nullptr, entry->id, entry))
        g_byId[id] = entry;
    return entry->id;
}

int32_t Font::Find(const char* face, int32_t size, int32_t flags) {
    if (!face)
        return -1;
    FontEntry* e = Match(face, size, flags);
    return e ? e->id : -1;
}

V3DFONT* Font::Open(const char* face, int32_t size, int32_t flags) {
    const int32_t id = Register(face, size, flags);
    return id < 0 ? nullptr : GetFace(id, 0);
}

V3DFONT* Font::GetFace(int32_t id, int32_t style) {
    FontEntry* e = Lookup(id);
    if (!e)
        return nullptr;
    struct StyledSlot {
        V3DFONT* FontEntry::*slot;
        const char* suffix;
    };
    // Indexed by the low two bits of the style, so the order must stay regular, italic, bold, bold
    // italic. Style 2 of a face "Sans" opens "Sans Bold".
    static const StyledSlot kStyles[4] = {
        {&FontEntry::regular, nullptr},
        {&FontEntry::italic, "%s Italic"},
        {&FontEntry::bold, "%s Bold"},
        {&FontEntry::boldItalic, "%s Bold Italic"},
    };
    const StyledSlot& s = kStyles[style & 3];
    if (!s.suffix)
        return e->regular;
    // A reference to the entry's own slot, so the face opened below is kept for later calls.
    V3DFONT*& face = e->*s.slot;
    if (!face) {
        char name[256];
        snprintf(name, sizeof name, s.suffix, e->face);
        face = V3D_OpenFont(name, e->size, e->flags);
    }
    return face ? face : e->regular;
}

int32_t Font::GetHeight(int32_t id) {
    FontEntry* e = Lookup(id);
    return e ? e->regular->lineHeight : 0;
}

int32_t Font::GetAscent(int32_t id) {
    FontEntry* e = Lookup(id);
    return e ? e->ascent : 0;
}

int32_t Font::GetSize(int32_t id) {
    FontEntry* e = Lookup(id);
    return e ? e->size : 0;
}

const char* Font::GetFaceName(int32_t id) {
    FontEntry* e = Lookup(id);
    return e ? e->face : nullptr;
}

int32_t Font::GetFlags(int32_t id) {
    FontEntry* e = Lookup(id);
    return e ? e->flags : -1;
}

// Tells which styled faces have been opened so far, not which exist. Bold wins over italic, and
// italic over bold italic, when several are loaded.
int32_t Font::GetLoadedStyle(int32_t id) {
    FontEntry* e = Lookup(id);
    if (!e)
        return -1;
    if (e->bold)
        return 2;
    if (e->italic)
        return 1;
    if (e->boldItalic)
        return 3;
    return 0;
}

void Font::ResetIds() {
    g_lastId = 0;
}

void Font::UnregisterAll() {
    if (!g_fonts)
        return;
    g_fonts->cursor = g_fonts->head;
    g_fonts->cursorIndex = 0;
    void* data = nullptr;
    // Frees the records but leaves the list nodes alone, so the walk can go on until the list
    // itself is destroyed.
    while (V3D_ListNextData(g_fonts, &data)) {
        auto* e = static_cast<FontEntry*>(data);
        ReleaseFace(e->regular);
        ReleaseFace(e->bold);
        ReleaseFace(e->italic);
        ReleaseFace(e->boldItalic);
        V3D_FreeHook(e->face);
        V3D_FreeHook(e);
    }
    V3D_ListDestroy(g_fonts);
    g_fonts = nullptr;
    // Without this the old ids would still lead Lookup to freed entries.
    std::fill(std::begin(g_byId), std::end(g_byId), nullptr);
}
