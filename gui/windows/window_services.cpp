// The game windows' service table and the calls made through it.
#include "gui/windows/window_services.h"

#include <cstdlib>

#include "core/ini_file.h"
#include "core/link_table.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/stream_view.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "render/image_readers.h"
#include "render/v3d_device.h"

// Passes the game windows' requests to the rest of the program through one shared table of
// function pointers. The helpers test an entry before calling it and fall back to a fixed answer
// when it is null, so they can run before the table is filled. ScreenSize needs no entry and asks
// the graphics device directly. The table is built on the first call here and handed out by
// reference, so an entry written later takes effect at the next use. GuiServicesMissing lists what
// is still null in this table and two others.
WindowServices& Services() {
    static WindowServices services;
    return services;
}

namespace WindowService {

void PaletteColor(int32_t index, int32_t* r, int32_t* g, int32_t* b, int32_t* a) {
    // White is set first and stays when the entry is null or returns no palette. All four results
    // are written unconditionally, so none of the output pointers may be null.
    int cr = 255, cg = 255, cb = 255, ca = 255;
    if (Services().defaultPalette)
        if (V3DPALETTE* palette = Services().defaultPalette())
            V3D_GetPaletteColor(palette, index, &cr, &cg, &cb, &ca);
    *r = cr;
    *g = cg;
    *b = cb;
    *a = ca;
}

int32_t DefaultFont() {
    return Services().defaultFont ? Services().defaultFont() : GlyphClass::GetDefaultFont();
}

float Now() {
    return Services().guiClock ? Services().guiClock() : 0.0f;
}

void PointerPosition(int32_t* x, int32_t* y) {
    int32_t px = 0, py = 0;
    if (Services().pointerPosition)
        Services().pointerPosition(&px, &py);
    // Either output may be null, for a caller that needs one coordinate only.
    if (x)
        *x = px;
    if (y)
        *y = py;
}

void PlaySound(const char* name) {
    if (Services().playUISound)
        Services().playUISound(name, 0);
}

bool MinimizePos() {
    return Services().minimizePos && Services().minimizePos();
}

bool TextInputFocused() {
    return Services().isTextInputFocused && Services().isTextInputFocused();
}

bool UIMgrExists() {
    return Services().uiMgrExists && Services().uiMgrExists();
}

int32_t LayoutKey(const char* key) {
    IniFile* table = Services().skinLayout ? Services().skinLayout() : nullptr;
    if (!table || !table->IsLoaded())
        return -1;
    // From here on the table is loaded, so an absent or empty key gives 0, while -1 above means
    // there was no table to ask. A key whose stored value is -1 looks the same as a missing table.
    const char* text = table->GetString(key, "Wnd");
    if (!text || !*text)
        return 0;
    // Parsing stops at the first character that is not a digit, and text without a leading number
    // gives 0. The cut to 16 bits wraps: "40000" becomes 40000 - 65536 = -25536.
    return int32_t(int16_t(std::strtol(text, nullptr, 10)));
}

void ApplyTextColor(Glyph* text, int32_t entry) {
    int32_t r, g, b, a;
    PaletteColor(entry, &r, &g, &b, &a);
    // Whatever is not a String is treated as an Edit, so other glyph classes must not be passed.
    if (Glyph::IsOfClass(StringClassId, text))
        String::SetColor(text, r, g, b, a);
    else
        Edit::SetColor(text, r, g, b, a);
}

void ScreenSize(int32_t* width, int32_t* height) {
    int left = 0, right = 0, top = 0, bottom = 0;
    V3D_GetScreenRect(&left, &right, &top, &bottom);
    *width = right - left;
    *height = bottom - top;
}

}  // namespace WindowService

// ---- The entries' names, for the list of those still null ----------------------------------------------------------

namespace {

// The strings follow the field order of WindowServices. Position alone ties a name to its entry,
// so a field added or moved there needs the same change here.
const char* const kServiceNames[] = {"Services.defaultPalette",
                                     "Services.defaultFont",
                                     "Services.tooltipList",
                                     "Services.minimizePos",
                                     "Services.guiClock",
                                     "Services.pointerPosition",
                                     "Services.resetControlTint",
                                     "Services.playUISound",
                                     "Services.interfaceRoot",
                                     "Services.playerName",
                                     "Services.uiMgrExists",
                                     "Services.isTextInputFocused",
                                     "Services.skinLayout",
                                     "Services.openSettingsPopup",
                                     "Services.startMenuOnEvent",
                                     "Services.treeListCurrentTabTag",
                                     "Services.treeListSectionTag",
                                     "Services.treeListFillSection",
                                     "Services.treeListMarkRefresh",
                                     "Services.treeListContentSwitch",
                                     "Services.inWorld"};
const char* const kDesktopNames[] = {"DesktopHooks.frameTopHeight", "DesktopHooks.dialogModalWord"};
const char* const kStreamNames[] = {"StreamVideo.create",           "StreamVideo.destroy",   "StreamVideo.isPaused",
                                    "StreamVideo.isFinished",       "StreamVideo.seek",      "StreamVideo.position",
                                    "StreamVideo.duration",         "StreamVideo.getVolume", "StreamVideo.setVolume",
                                    "StreamVideo.update",           "StreamVideo.texture",   "StreamVideo.frameSize",
                                    "StreamVideo.ensureTextureSize"};

}  // namespace

int GuiServicesMissing(const char** names, int capacity) {
    int count = 0;
    // The running count goes into each call and comes back, so the three tables share one names
    // array and one total. The total may exceed capacity, so a caller must limit its reading of
    // names to capacity.
    count = linktable::Missing(Services(), kServiceNames, names, capacity, count);
    count = linktable::Missing(DesktopHooks(), kDesktopNames, names, capacity, count);
    count = linktable::Missing(StreamVideo(), kStreamNames, names, capacity, count);
    return count;
}
