// The guild windows' shared helpers: termed texts, text controls sized to their text and the colours they use.
#include "ui/social/guild_window_local.h"

#include <algorithm>

#include "gui/glyph.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/window_services.h"
#include "ui/social/guild_local.h"
#include "ui/social/guild_mgr.h"
#include "ui/social/guild_windows.h"

namespace {

// Makes and measures the guild windows' text controls and hands out the services, colours and
// manager they share. Text creates a control, colours it and passes it to SetText, which swaps in
// the guild term and fits the control to the result. TextWidth and LineHeight build a throwaway
// control under the given parent, read its size and free it. The services live in one file-wide
// copy that SetGuildWindowServices replaces as a whole and Services returns by reference.
GuildWindowServices g_windowServices;

constexpr int32_t kFallbackLineHeight = 14;
// The skin palette's entries of the guild windows' texts (this client's choice): the label colour the controls'
// labels use, the highlighted label colour for headings and status lines.
constexpr int32_t kLabelEntry = 84, kHeadingEntry = 39, kStatusEntry = 39;

uint32_t PaletteEntry(int32_t entry) {
    int32_t r = 255, g = 255, b = 255, a = 255;
    WindowService::PaletteColor(entry, &r, &g, &b, &a);
    // Red goes into the lowest byte and alpha into the highest, the order SetColour unpacks: red
    // 0x12, green 0x34, blue 0x56 and alpha 0xFF give 0xFF563412.
    return uint32_t(r & 0xFF) | uint32_t(g & 0xFF) << 8 | uint32_t(b & 0xFF) << 16 | uint32_t(a & 0xFF) << 24;
}

}  // namespace

void SetGuildWindowServices(const GuildWindowServices& services) {
    g_windowServices = services;
}

namespace guild_ui {

GuildMgr* Mgr() {
    return GuildMgr::Exists() ? GuildMgr::Instance() : nullptr;
}

GuildMgr* MgrInstance() {
    return GuildMgr::Instance();
}

const GuildWindowServices& Services() {
    return g_windowServices;
}

std::string Termed(const char* text) {
    return guild_detail::Termed(text ? text : "", false);
}

void SetColour(Glyph* control, uint32_t c) {
    if (control)
        String::SetColor(control, int32_t(c & 0xFF), int32_t((c >> 8) & 0xFF), int32_t((c >> 16) & 0xFF),
                         int32_t(c >> 24));
}

void SetText(Glyph* control, const char* text) {
    if (!control)
        return;
    String::SetText(control, Termed(text).c_str());
    const int32_t height = String::GetTextHeight(control);
    // The floors keep a control with an empty text from shrinking to nothing: a measured 0 x 0
    // becomes 1 x 14.
    Glyph::Resize(control, std::max(String::GetTextWidth(control), 1), std::max(height, kFallbackLineHeight));
}

Glyph* Text(Glyph* parent, int32_t id, const char* text, uint32_t colour) {
    Glyph* s = CreateControl(parent, StringClassId, 1000, kFallbackLineHeight, 0, 0, id, "", "none", nullptr);
    if (!s)
        return nullptr;
    SetColour(s, colour);
    SetText(s, text);
    return s;
}

int32_t TextWidth(Glyph* parent, const char* text) {
    // The text is measured as given, without Termed, so a caller that shows the termed text has to
    // pass it termed.
    Glyph* s = CreateControl(parent, StringClassId, 1000, kFallbackLineHeight, 0, 0, -1, text, "none", nullptr);
    if (!s)
        return 0;
    const int32_t width = String::GetTextWidth(s);
    // The probe was made as a child of parent, so it is detached before it is freed.
    Glyph::Detach(s);
    Glyph::Free(s);
    return width;
}

int32_t LineHeight(Glyph* parent) {
    Glyph* s = CreateControl(parent, StringClassId, 1000, kFallbackLineHeight, 0, 0, -1, "Ag", "none", nullptr);
    if (!s)
        return kFallbackLineHeight;
    const int32_t height = String::GetTextHeight(s);
    Glyph::Detach(s);
    Glyph::Free(s);
    return height > 0 ? height : kFallbackLineHeight;
}

uint32_t LabelColour() {
    return PaletteEntry(kLabelEntry);
}
uint32_t HeadingColour() {
    return PaletteEntry(kHeadingEntry);
}
uint32_t StatusColour() {
    return PaletteEntry(kStatusEntry);
}

}  // namespace guild_ui
