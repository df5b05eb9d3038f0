// The widget class registry: class records without virtual tables, their data-part offsets and data pools, and
// the toolkit-wide settings kept with it (default skin, default GUI font, current desktop). Main thread only.
#pragma once

#include <cstdint>

struct Glyph;
struct GlyphMessage;
struct V3DPOOL;
struct V3DMATLIB;
struct V3DFONT;

using GlyphHandlerFn = int32_t (*)(Glyph* glyph, GlyphMessage* message);
// Called with the new glyph and the template of a copy (or null); 0 means failure.
using GlyphInitFn = int32_t (*)(Glyph* glyph, Glyph* source);
using GlyphDestroyFn = void (*)(Glyph* glyph);

// The id of the root class Glyph, the first registered.
inline constexpr int32_t kRootClassId = 0;

struct GlyphClass {
    int32_t id;           // the number of classes registered before it
    GlyphClass* parent;   // null only for the root class Glyph
    int32_t ownSize;      // bytes of this class's own data part, rounded up to 8
    int32_t flags;        // marked by a few registrations; not read by the toolkit
    int32_t totalSize;    // ownSize + parent's totalSize: the data block of a glyph of this class
    int32_t offsetCount;  // id + 1
    int32_t* offsets;     // per class id: offset of that class's part in this class's block, -1 when not an ancestor
    V3DPOOL* pool;        // data pool chosen by totalSize; null for 0 or above the largest pool
    GlyphHandlerFn handler;
    GlyphInitFn init;
    GlyphDestroyFn destroy;
    // How far below a glyph of this class a glyph can be whose move or resize notice (messages 62 and 65) the
    // class's handlers react to: 1 for its children only. A notice climbing from further below passes such a glyph
    // by (when it has no handler override). 0: at any depth (every class not marked).
    int32_t geometryNoticeDepth;

    // Starts the toolkit and registers every class in its fixed order (gui/widgets); 0 when the class table
    // cannot be allocated, else 1. UnregisterAll tears everything down; every glyph must be freed before.
    static int32_t RegisterAll();
    static void UnregisterAll();

    // Registers one class with the next id; -1 on failure. A parent id that names no class means Glyph.
    static int32_t Register(GlyphDestroyFn destroy, GlyphInitFn init, int32_t parentId, int32_t ownSize,
                            GlyphHandlerFn handler);
    // Allocates and fills one record (offsets, total size, pool); null on failure.
    static GlyphClass* Build(int32_t parentId, int32_t id, int32_t ownSize, GlyphHandlerFn handler, GlyphInitFn init,
                             GlyphDestroyFn destroy);
    // The debug line "Class <name> is <id>".
    static void TraceId(int32_t id, const char* name);
    static GlyphClass* Get(int32_t id);      // null for an id out of range or without a table
    static int32_t GetParentId(int32_t id);  // -1 for an unregistered id or a class without parent
    static int32_t GetRootId();              // the id of Glyph
    // 0 for an unregistered id or a null glyph or message; 1 for a class without handler; else the handler's answer.
    static int32_t CallHandler(int32_t id, Glyph* glyph, GlyphMessage* message);
    // 1 when id is baseId or derives from it; 0 otherwise and for ids out of range.
    static int32_t IsA(int32_t id, int32_t baseId);
    static void SetPoolDebugCheck(int32_t on);
    static void MarkFlag1(int32_t id);
    static void MarkFlag2(int32_t id);
    static void MarkFlag4(int32_t id);
    static void SetGeometryNoticeDepth(int32_t id, int32_t depth);
    static void SetDefaultSkin(V3DMATLIB* library);
    static V3DMATLIB* GetDefaultSkin();
    // -1 until the GUI fonts exist; GetDefaultFontFace is then null.
    static int32_t GetDefaultFont();
    static V3DFONT* GetDefaultFontFace();
    // Set by the class table once the GUI font registry has registered the default font: its id and the function
    // that gives its regular face. StopRegistry forgets both.
    static void SetDefaultFont(int32_t id, V3DFONT* (*faceOf)(int32_t id));

    // The steps RegisterAll is built from, for the class table of gui/widgets.
    // Table (75 slots), default font, clipboard and pools; 0 when the table cannot be allocated.
    static int32_t StartRegistry();
    static void FinishRegistry();  // sets the initialised flag
    // Everything of UnregisterAll: fonts, pools, class records, event pool, clipboard.
    static void StopRegistry();
    static int32_t IsInitialised();
    static int32_t GetCount();
    static int32_t GetCapacity();
    static V3DPOOL* GetGlyphPool();
};
