// Control-building helpers: CreateControl and the class skins it applies, tab buttons, enabling, button pictures,
// the ellipsis fit and the six-ring distance.
#include "gui/windows/control_helpers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gui/glyph.h"
#include "gui/widgets/button.h"
#include "gui/widgets/check_box.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/gui_font.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/string.h"
#include "gui/widgets/view.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/tooltips.h"
#include "gui/windows/window_services.h"
#include "render/matlib.h"
#include "render/v3d_font.h"

namespace {

bool IsNone(const char* base) {
    return !base || std::strcmp(base, "none") == 0;
}

V3DBITMAP* Picture3(Glyph* g, const char* base, const char* suffix) {
    char name[96];
    std::snprintf(name, sizeof name, "%s%s", base, suffix);
    return V3D_MatLib_FindBitmap(Glyph::GetSkin(g), name);
}

bool IsCheckLike(const Glyph* g) {
    return Glyph::IsOfClass(CheckBoxClassId, g) || Glyph::IsOfClass(RadioButtonClassId, g);
}

bool IsButtonOrToggle(const Glyph* g) {
    return (Glyph::IsOfClass(ButtonClassId, g) || Glyph::IsOfClass(ToggleClassId, g)) && !IsCheckLike(g);
}

void DressButton(Glyph* g, int32_t height, const char* text, const char* base) {
    Glyph* label = Button::GetLabel(g);
    if (IsButtonOrToggle(g)) {
        Glyph::SetHoverTracked(g, 1);
        Edit::SetAlignment(label, 3);
    }
    Picture::SetPicture(Window::GetClient(g), nullptr);
    if (IsNone(base) && IsButtonOrToggle(g)) {
        Button::SetLabelPictureFollowsState(g, 1);
        int32_t r, gr, b, a;
        WindowService::PaletteColor(83, &r, &gr, &b, &a);
        Picture::SetColor(Window::GetClient(g), r, gr, b, a);
        Edit::SetFont(label, WindowService::DefaultFont());
    }
    if (text) {
        if (base && std::strcmp(base, "none") == 0) {
            Button::SetPictures(g, nullptr, nullptr, nullptr);
            Button::SetState(g, 0);
        }
        Edit::SetUniformText(label, 1);
        WindowService::ApplyTextColor(label, IsCheckLike(g) ? 82 : 84);
        Edit::SetText(label, text);
    }
    if (Glyph::IsOfClass(CheckBoxClassId, g) && height == 0)
        if (V3DBITMAP* check = V3D_MatLib_FindBitmap(Glyph::GetSkin(g), "checkboxcheck"))
            Glyph::Resize(g, g->width, check->height);
}

}  // namespace

Glyph* CreateChildGlyph(int32_t classId, Glyph* parent, int32_t width, int32_t height, int32_t x, int32_t y,
                        int32_t controlId) {
    Glyph* g = Glyph::Create(classId, nullptr);
    if (!g)
        return nullptr;
    if (parent)
        Glyph::AppendChild(g, parent);
    Glyph::Resize(g, width, height);
    Glyph::Move(g, x, y);
    Glyph::SetControlId(g, controlId);
    return g;
}

Glyph* CreateControl(Glyph* parent, int32_t classId, int32_t width, int32_t height, int32_t x, int32_t y,
                     int32_t controlId, const char* text, const char* pictureBase, const char* tooltip) {
    Glyph* g = Glyph::Create(classId, nullptr);
    if (!g)
        return nullptr;
    if (View::Data(parent))
        View::AppendChild(g, parent);
    else if (parent)
        Glyph::AppendChild(g, parent);
    Glyph::Resize(g, width, height);
    Glyph::Move(g, x, y);
    Glyph::SetControlId(g, controlId);

    const int32_t font = WindowService::DefaultFont();
    if (Glyph::IsOfClass(LabelClassId, g)) {
        Edit::SetUniformText(g, 1);
        Edit::SetFont(g, font);
        WindowService::ApplyTextColor(g, 81);
        if (text)
            Edit::SetText(g, text);
    } else if (Glyph::IsOfClass(StringClassId, g)) {
        String::SetUniformAttributes(g, 1);
        String::SetFont(g, font);
        int32_t r, gr, b, a;
        WindowService::PaletteColor(82, &r, &gr, &b, &a);
        String::SetColor(g, r, gr, b, a);
        if (text)
            String::SetText(g, text);
    } else if (Glyph::IsOfClass(SLEditClassId, g) || Glyph::IsOfClass(MLEditClassId, g)) {
        if (Services().resetControlTint)
            Services().resetControlTint(g);
        if (Glyph::IsOfClass(MLEditClassId, g))
            Edit::AddLineBreakToken(g, "\n");
        if (text)
            Edit::SetText(g, text);
    } else if (Glyph::IsOfClass(EditClassId, g)) {
        Picture::SetColor(g, 0, 0, 0, 64);
        Edit::SetColor(g, 255, 255, 200, 255);
        Edit::SetSelectionColor(g, 255, 255, 255, 255);
        Edit::SetSelectionBackColor(g, 0, 0, 50, 255);
    } else if (Glyph::IsOfClass(ButtonClassId, g) || Glyph::IsOfClass(ToggleClassId, g)) {
        DressButton(g, height, text, pictureBase);
    } else if (Glyph::IsOfClass(PictureClassId, g) && !Glyph::IsOfClass(ViewClassId, g)) {
        if (text) {
            Picture::SetAutoSize(g, 1);
            Picture::SetPicture(g, V3D_MatLib_FindBitmap(Glyph::GetSkin(g), text));
        }
        if (tooltip)
            CreateTooltip(tooltip, g, 0);
    }

    if (!IsNone(pictureBase)) {
        V3DBITMAP* up = Picture3(g, pictureBase, "_up");
        if (width == 0 && height == 0) {
            const bool sized = up && (up->width != 0 || up->height != 0);
            Glyph::Resize(g, sized ? up->width : 20, sized ? up->height : 20);
        }
        if (IsButtonOrToggle(g)) {
            Button::SetPictures(g, up, Picture3(g, pictureBase, "_dn"), Picture3(g, pictureBase, "_hvr"));
        } else if (Glyph::IsOfClass(CheckBoxClassId, g)) {
            CheckBox::SetUncheckedPicture(g, up);
            CheckBox::SetCheckedPicture(g, Picture3(g, pictureBase, "_hvr"));
        }
        if (tooltip) {
            Glyph* label = Button::GetLabel(g);
            CreateTooltip(tooltip, label ? label : g, 0);
        }
    }
    return g;
}

Glyph* CreateTabButton(int32_t controlId, int32_t y, Glyph* parent, int32_t width, int32_t height, int32_t x,
                       const char* label, bool highlighted, const char* tooltip) {
    Glyph* b = CreateControl(parent, ButtonClassId, width, height, x, y, controlId, nullptr, nullptr, nullptr);
    if (!b)
        return nullptr;
    ::Frame::SetSkin(b, Glyph::GetSkin(b), "tab_up");
    Button::SetPictureNames("tab_", b);
    Button::SetLabelPictureFollowsState(b, 1);
    Picture::SetPicture(Window::GetClient(b), nullptr);
    Glyph* text = Button::GetLabel(b);
    WindowService::ApplyTextColor(text, highlighted ? 39 : 38);
    if (label)
        Edit::SetText(text, label);
    if (tooltip)
        CreateTooltip(tooltip, text, 0);
    return b;
}

int32_t SetControlEnabled(int32_t controlId, Glyph* glyph, bool enable, uint32_t color, bool force, const char* text) {
    Glyph* c = controlId > 0 ? Glyph::FindChildById(glyph, controlId) : glyph;
    if (!c)
        return 0;
    const bool enabled = (c->flags & GF_ENABLED) != 0;
    if (!force && enabled == enable)
        return 0;
    Glyph::Enable(c, enable);
    if (Glyph::IsOfClass(ButtonClassId, c) && !Glyph::IsOfClass(CheckBoxClassId, c))
        Button::SetState(c, enable ? 0 : 1);
    Glyph* label = Button::GetLabel(c);
    if (!label)
        return 0;
    if (color != 0)
        Edit::SetColor(label, int32_t(color & 255), int32_t((color >> 8) & 255), int32_t((color >> 16) & 255), 255);
    else
        WindowService::ApplyTextColor(label, !enable ? 85 : Glyph::IsOfClass(CheckBoxClassId, c) ? 82 : 84);
    char buffer[32] = "";
    if (text)
        std::snprintf(buffer, sizeof buffer, "%s", text);
    else
        Edit::GetText(label, buffer, sizeof buffer);
    Edit::SetText(label, buffer);
    return 0;
}

int32_t SetButtonPictures(Glyph* button, const char* pictureBase) {
    if (!button || IsNone(pictureBase))
        return 0;
    V3DBITMAP* up = Picture3(button, pictureBase, "_up");
    if (!up)
        return 0;
    Glyph::Resize(button, up->width, up->height);
    Button::SetPictures(button, up, Picture3(button, pictureBase, "_dn"), Picture3(button, pictureBase, "_hvr"));
    return 0;
}

void FitTextWithEllipsis(Glyph* glyph, const char* text) {
    if (!glyph)
        return;
    if (!text) {
        text = Services().playerName ? Services().playerName() : nullptr;
        if (!text)
            text = "";
    }
    const std::string full(text);  // the text may be the glyph's own, which the new text replaces
    Glyph* edit = Edit::Data(glyph) ? glyph : Glyph::FindAncestorByClass(glyph, EditClassId);
    const bool isString = Glyph::IsOfClass(StringClassId, glyph) != 0;
    const V3DFONT* face = isString ? Font::GetFace(String::GetCharFont(glyph, 0), 0)
                          : edit   ? Edit::GetFontFace(edit)
                                   : nullptr;
    if (!face || V3D_GetStringWidth(full.c_str(), face) <= glyph->width)
        return;
    const int32_t limit = glyph->width - V3D_GetStringWidth("..", face);
    size_t n = 0;
    int32_t sum = 0;
    for (; n < full.size(); ++n) {
        const int32_t w = V3D_GetCharWidth(face, static_cast<unsigned char>(full[n]));
        if (sum + w > limit)
            break;
        sum += w;
    }
    // One character fewer than fit, then the dots; nothing fits: only the dots.
    const std::string shown = full.substr(0, n > 0 ? n - 1 : 0) + "..";
    if (isString)
        String::SetText(glyph, shown.c_str());
    else if (glyph == edit)
        Edit::SetText(glyph, shown.c_str());
    Glyph::SetNoHit(glyph, 0);
    if (!Glyph::GetTooltip(glyph))
        CreateTooltip(full.c_str(), glyph, 0);
}

int32_t RingDistance6(int32_t a, int32_t b) {
    if (a == 0 || b == 0)
        return 255;
    const int32_t d = std::abs(a - b);
    return d < 4 ? d : std::abs(6 - d);
}
