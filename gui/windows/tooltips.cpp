// Tooltip windows and the list that records them.
#include "gui/windows/tooltips.h"

#include <algorithm>
#include <cstring>

#include "core/list.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/gui_font.h"
#include "gui/widgets/string.h"
#include "gui/widgets/view.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/window_services.h"
#include "render/v3d_font.h"

namespace {

V3DLIST* g_ownList = nullptr;  // used while the shell has not given its list

V3DLIST** TooltipList() {
    if (Services().tooltipList)
        if (V3DLIST** list = Services().tooltipList())
            return list;
    return &g_ownList;
}

void Forget(Glyph* window) {
    V3DLIST* list = *TooltipList();
    if (list)
        V3D_KeyListRemoveData(list, window);
}

// A recorded tooltip window leaves the list when it is freed, whoever frees it: the last of its owners, the maker
// of an ownerless one, or the shutdown (the glyph's free clears the tooltip of each of its owners, wherever they
// are).
int32_t TooltipWindowHandler(Glyph* window, GlyphMessage* m) {
    if (m->code == GM_DESTROYING)
        Forget(window);
    return GlyphClass::CallHandler(window->classId, window, m);
}

Glyph* TextOf(Glyph* window) {
    return Glyph::GetChild(Window::GetClient(window), 0);
}

void TextSize(Glyph* text, int32_t* w, int32_t* h) {
    if (Glyph::IsOfClass(StringClassId, text)) {
        *w = String::GetTextWidth(text);
        const V3DFONT* face = Font::GetFace(String::GetCharFont(text, 0), 0);
        *h = face ? V3D_GetFontHeight(face) : text->height;
    } else {
        *w = text ? text->width : 0;
        *h = text ? text->height : 0;
    }
}

void FitWindow(Glyph* window) {
    int32_t w = 0, h = 0;
    Glyph* text = TextOf(window);
    TextSize(text, &w, &h);
    if (Glyph::IsOfClass(StringClassId, text))
        Glyph::Resize(text, w, h);
    ::Frame::SetClientSize(window, w + 10, h + 10);
}

}  // namespace

void LayoutTooltipLabel(Glyph* label) {
    if (!Edit::Data(label))
        return;
    int32_t width = 0;
    const int32_t lines = Edit::GetLineCount(label);
    for (int32_t i = 0; i < lines; ++i) {
        Glyph* line = Edit::GetLine(label, i);
        if (i == 0 && Glyph::GetUserA(label)) {
            String::SetStyle(line, 2);
            String::SetColor(line, 224, 136, 0, 255);
        }
        width = std::max(width, String::GetTextWidth(line));
    }
    width = lines == 0 ? 10 : width >= 350 ? 350 : width + 10;
    Glyph::Resize(label, width, 0);
    View::FitToContent(label);
}

Glyph* CreateTooltip(const char* text, Glyph* owner, int32_t heading) {
    if (!text)
        return nullptr;
    Glyph* glyph = nullptr;
    if (std::strchr(text, '\n')) {
        glyph = Glyph::Create(LabelClassId, nullptr);
        Edit::SetWordWrap(glyph, 1);
        Edit::AddLineBreakToken(glyph, "\n");
        WindowService::ApplyTextColor(glyph, 73);
        Edit::SetText(glyph, text);
        Glyph::SetUserA(glyph, heading);
        LayoutTooltipLabel(glyph);
    } else {
        glyph = Glyph::Create(StringClassId, nullptr);
        String::SetUniformAttributes(glyph, 1);
        WindowService::ApplyTextColor(glyph, 73);
        String::SetText(glyph, text);
    }
    Glyph* window = Glyph::Create(WindowClassId, nullptr);
    if (!window) {
        Glyph::Free(glyph);
        return nullptr;
    }
    ::Frame::SetSkin(window, Glyph::GetSkin(window), "tooltip");
    if (glyph) {
        Glyph::AppendChild(glyph, Window::GetClient(window));
        Glyph::Move(glyph, 5, 5);
    }
    FitWindow(window);
    V3DLIST** list = TooltipList();
    if (!*list)
        *list = V3D_KeyListCreate();
    if (*list) {
        V3D_KeyListAddTail(*list, 1, 0, window);
        Glyph::SetHandlerOverride(window, TooltipWindowHandler);
    }
    if (owner) {
        // Made for its owner, it goes with it (and with any copy of it that shares the window).
        Glyph::GiveTooltipToOwners(window);
        Glyph::SetTooltip(owner, window);
    }
    return window;
}

void SetTooltipText(Glyph* owner, const char* text) {
    Glyph* window = Glyph::GetTooltip(owner);
    if (!window || !text)
        return;
    Glyph* glyph = Glyph::IsOfClass(WindowClassId, window) ? TextOf(window) : window;
    if (Glyph::IsOfClass(LabelClassId, glyph)) {
        Edit::SetText(glyph, text);
        LayoutTooltipLabel(glyph);
    } else if (Glyph::IsOfClass(StringClassId, glyph)) {
        String::SetText(glyph, text);
    }
    if (Glyph::IsOfClass(WindowClassId, window))
        FitWindow(window);
}

void FreeAllTooltips() {
    V3DLIST** list = TooltipList();
    // Each free takes its window off the list (the destroy handler), so the head is always a live window.
    while (*list && (*list)->head) {
        V3DLISTNODE* head = (*list)->head;
        auto* window = static_cast<Glyph*>(head->data);
        V3D_KeyListRemoveNode(*list, head);
        Glyph::Free(window);
    }
    if (*list) {
        V3D_KeyListDestroy(*list);
        *list = nullptr;
    }
}
