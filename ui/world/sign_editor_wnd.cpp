// The "Edit Sign" window: layout, the four buttons, the alignment boxes, and the single latest editor.
#include "ui/world/sign_editor_wnd.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "game/entities/world_object.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/check_box.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/gui_font.h"
#include "gui/widgets/view_ctrl.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/window_services.h"
#include "render/matlib.h"
#include "render/v3d_font.h"
#include "render/v3d_texture.h"
#include "ui/world/sign_text.h"

namespace {

constexpr int32_t kFrameKind = 25;

// The alignment boxes: control id, label, radio group and the code it stands for (1 left, 2 right, 3 centre; 4 top,
// 8 middle, 12 bottom), in the order they stand.
struct AlignBox {
    int32_t id;
    const char* label;
    int32_t group;
    int32_t code;
};
constexpr AlignBox kAlignBoxes[] = {
    {SignEditorWnd::kTop, "Top", 2, SignText::kTop},
    {SignEditorWnd::kMiddle, "Middle", 2, SignText::kMiddle},
    {SignEditorWnd::kBottom, "Bottom", 2, SignText::kBottom},
    {SignEditorWnd::kLeft, "Left", 1, 1},
    {SignEditorWnd::kCentre, "Center", 1, 3},
    {SignEditorWnd::kRight, "Right", 1, 2},
};
// The boxes' rows: y = row x h + gap (the horizontal group stands apart from the vertical one).
constexpr int32_t kBoxGaps[] = {2, 4, 6, 18, 20, 22};

struct ButtonDef {
    int32_t id;
    const char* label;
};
constexpr ButtonDef kButtons[] = {
    {SignEditorWnd::kOkay, "OKay"},
    {SignEditorWnd::kCancel, "Cancel"},
    {SignEditorWnd::kApply, "Apply"},
    {SignEditorWnd::kReset, "Reset"},
};
constexpr int32_t kButtonWidth = 80;

// Characters the edit never takes: the controls of paste (22), cut (24) and copy (3), and the group brackets.
constexpr const char* kRejected[] = {"\x03", "\x18", "\x16", "[", "]"};

SignEditorWnd* g_latest = nullptr;

}  // namespace

SignEditorWnd::SignEditorWnd(WorldObject* object) : object_(object) {}

SignEditorWnd::~SignEditorWnd() {
    if (g_latest == this)
        g_latest = nullptr;
}

Glyph* SignEditorWnd::Control(int32_t id) const {
    return client ? Glyph::FindChildById(client, id) : nullptr;
}

Glyph* SignEditorWnd::EditGlyph() const {
    return edit_ ? MLEdit::GetEdit(edit_) : nullptr;
}

bool SignEditorWnd::Build(Glyph* parent) {
    // 1. The sign and its texture; the text of the moment the editor opens.
    if (!object_ || !object_->EnsureTextSurface())
        return false;
    V3DTEXTURE* texture = object_->textSurface;
    std::snprintf(openingText_, sizeof openingText_, "%s", object_->text ? object_->text : "");
    const int32_t textureWidth = texture->width, textureHeight = texture->height;

    // 2. The frame.
    if (!BuildFrameSimple(this, parent, kFrameKind, GWF_TITLED | GWF_CLOSE, 0, 0, textureWidth, textureHeight,
                          "Edit Sign"))
        return false;

    // 3. The edit, as large inside as the texture.
    edit_ = CreateControl(client, MLEditClassId, textureWidth, textureHeight, 0, 0, kEdit, nullptr, nullptr, nullptr);
    Glyph* edit = EditGlyph();
    if (!edit)
        return false;
    Glyph::Enable(ViewCtrl::GetVScrollBar(edit_), 0);
    Glyph::Enable(ViewCtrl::GetHScrollBar(edit_), 0);
    Edit::SetWordWrap(edit, 1);
    verticalCode_ = SignText::kTop;
    Edit::SetAlignment(edit, 3);
    Edit::SetFont(edit, Font::Register("Arial", 20, 1));
    for (const char* text : kRejected)
        Edit::AddRejectedInput(edit, text);
    Frame::SetClientSize(edit_, textureWidth, textureHeight);
    if (edit_->width != textureWidth || edit_->height != textureHeight)
        Glyph::Resize(edit_, textureWidth, textureHeight);

    // 4. The alignment boxes beside the edit, as wide as their labels in the bold GUI font plus 30.
    const int32_t font = WindowService::DefaultFont();
    const int32_t h = std::max<int32_t>(Font::GetHeight(font), 1);
    V3DFONT* bold = Font::GetFace(font, 2);
    int32_t widestBox = 0;
    for (size_t i = 0; i < std::size(kAlignBoxes); ++i) {
        const AlignBox& box = kAlignBoxes[i];
        const int32_t width = V3D_GetStringWidth(box.label, bold) + 30;
        widestBox = std::max(widestBox, width);
        const int32_t y = int32_t(i) * h + kBoxGaps[i];
        if (Glyph* radio = CreateControl(client, RadioButtonClassId, width, h, textureWidth + 4, y, box.id, box.label,
                                         nullptr, nullptr)) {
            RadioButton::SetGroup(radio, box.group);
            V3DMATLIB* skin = Glyph::GetSkin(radio);
            if (V3DBITMAP* on = V3D_MatLib_FindBitmap(skin, "checkboxcheck"))
                CheckBox::SetCheckedPicture(radio, on);
            if (V3DBITMAP* off = V3D_MatLib_FindBitmap(skin, "checkboxuncheck"))
                CheckBox::SetUncheckedPicture(radio, off);
        }
    }

    // 5. The buttons in one row under the edit and the boxes.
    const int32_t rowY = std::max(6 * h + 24, textureHeight) + 4;
    int32_t x = 0;
    for (const ButtonDef& button : kButtons) {
        CreateControl(client, ButtonClassId, kButtonWidth, h, x, rowY, button.id, button.label, nullptr, nullptr);
        x += kButtonWidth + 4;
    }

    // 6. The client: the wider of the button row and the edit with its boxes.
    const int32_t width = std::max(x, textureWidth + widestBox);
    const int32_t height = rowY + h;
    Frame::SetClientSize(glyph, width, height);

    // 7. The sign's text in the edit, the boxes ticked.
    SignText::LoadIntoEditor(FontList::Instance(), edit_, openingText_, nullptr, nullptr, &verticalCode_);
    SyncAlignButtons();

    // 8. Centred on the screen.
    int32_t screenWidth = 0, screenHeight = 0;
    WindowService::ScreenSize(&screenWidth, &screenHeight);
    Glyph::Move(glyph, (screenWidth - glyph->width) / 2, (screenHeight - glyph->height) / 2);
    return true;
}

void SignEditorWnd::SyncAlignButtons() {
    const int32_t alignment = Edit::GetAlignment(EditGlyph());
    for (const AlignBox& box : kAlignBoxes) {
        const int32_t current = box.group == 2 ? verticalCode_ : alignment;
        if (box.code == current)
            CheckBox::SetChecked(Control(box.id), 1);
    }
    RefreshEdit();
}

void SignEditorWnd::RefreshEdit() {
    Glyph* edit = EditGlyph();
    if (!edit)
        return;
    Edit::Reflow(edit, 1);
    SignText::ApplyVerticalCode(edit, verticalCode_);
    if (Glyph* desktop = Desktop::GetCurrent())
        Desktop::SetFocus(desktop, edit);
}

void SignEditorWnd::Apply(bool close) {
    std::string markup;
    if (!object_ || !SignText::BuildFromEditor(FontList::Instance(), &markup, edit_, verticalCode_))
        return;  // empty or too long: nothing changes, the editor stays
    object_->flags |= 0x100;
    object_->ShowSignText(markup.c_str());
    if (close)
        Show(false, true);
}

void SignEditorWnd::Restore(bool close) {
    if (object_) {
        object_->ShowSignText(openingText_);
    }
    SignText::LoadIntoEditor(FontList::Instance(), edit_, openingText_, nullptr, nullptr, &verticalCode_);
    if (close)
        Show(false, true);
    else
        SyncAlignButtons();
}

void SignEditorWnd::PlaceVertically(int32_t code) {
    verticalCode_ = code;
    RefreshEdit();
}

void SignEditorWnd::ForgetObject() {
    object_ = nullptr;
    Show(false, false);
}

int32_t SignEditorWnd::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    if (message == GM_CLICKED && args) {
        Glyph* source = reinterpret_cast<Glyph*>(args[1]);
        const int32_t id = source ? Glyph::GetControlId(source) : -1;
        switch (id) {
            case kOkay:
            case kApply:
                Apply(id == kOkay);
                return 1;
            case kCancel:
            case kReset:
                Restore(id == kCancel);
                return 1;
            case kLeft:
            case kCentre:
            case kRight:
                Edit::SetAlignment(EditGlyph(), id == kLeft ? 1 : id == kRight ? 2 : 3);
                RefreshEdit();
                return 1;
            case kTop:
            case kMiddle:
            case kBottom:
                PlaceVertically(id == kTop ? SignText::kTop : id == kMiddle ? SignText::kMiddle : SignText::kBottom);
                return 1;
            default:
                break;
        }
    }
    return GameWindow::OnEvent(g, message, args);
}

SignEditorWnd* OpenSignEditor(WorldObject* object, Glyph* desktop) {
    if (!object)
        return nullptr;
    auto* editor = new SignEditorWnd(object);
    if (!editor->Build(desktop)) {
        delete editor;
        return nullptr;
    }
    // Only the latest editor is kept.
    CloseSignEditor();
    g_latest = editor;
    editor->Show(true, true);
    return editor;
}

SignEditorWnd* CurrentSignEditor() {
    return g_latest;
}

void SignEditorObjectGone(WorldObject* object) {
    if (g_latest && object && g_latest->Object() == object)
        g_latest->ForgetObject();
}

void CloseSignEditor() {
    delete g_latest;
    g_latest = nullptr;
}
