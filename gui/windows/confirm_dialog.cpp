// The confirmation box and the adaptor that passes its answer to the caller's binding.
#include "gui/windows/confirm_dialog.h"

#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/dialog.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/widgets/wnd.h"
#include "gui/windows/window_services.h"

namespace {

ConfirmBinding* BindingOf(const Glyph* box) {
    return reinterpret_cast<ConfirmBinding*>(Glyph::GetUserB(box));
}

void CallBinding(Glyph* box, uint32_t result) {
    if (ConfirmBinding* b = BindingOf(box))
        if (b->call)
            b->call(b->object, box, result, Glyph::GetUserA(box));
}

// The box's own handler, which also frees the binding copy with the box.
int32_t ConfirmBoxHandler(Glyph* box, GlyphMessage* m) {
    if (m->code == GM_DESTROYING) {
        delete BindingOf(box);
        Glyph::SetUserB(box, 0);
    }
    return MessageBox::HandleMessage(box, m);
}

}  // namespace

Glyph* ConfirmDialog(uint32_t style, const char* fieldName, const char* title, const char* text,
                     const ConfirmBinding* binding, intptr_t value) {
    Glyph* box = fieldName ? MessageBox::CreateConfirm(style, text, fieldName)
                           : MessageBox::Create(Desktop::GetCurrent(), text, style);
    if (!box)
        return nullptr;
    // The entry field is an edit control: its inner Edit holds the text, the caret and the keyboard focus.
    if (Glyph* field = MLEdit::GetEdit(MessageBox::GetConfirmEdit(box))) {
        WindowService::ApplyTextColor(field, 73);
        int32_t r, g, b, a;
        WindowService::PaletteColor(73, &r, &g, &b, &a);
        Edit::SetCaretColor(field, r, g, b, a);
        Desktop::SetFocus(Desktop::GetCurrent(), field);
    }
    Glyph* titleLabel = Wnd::GetTitle(box);
    WindowService::ApplyTextColor(titleLabel, 73);
    WindowService::ApplyTextColor(MessageBox::GetTextGlyph(box), 73);
    Edit::SetText(titleLabel, title ? title : "");
    MessageBox::SetFont(box, WindowService::DefaultFont());
    if (DialogData* d = Dialog::Data(box))
        d->flags &= ~0x1u;  // not modal: the game goes on behind the box
    if (binding) {
        MessageBox::SetCallback(box, CallBinding);
        Glyph::SetUserB(box, reinterpret_cast<intptr_t>(new ConfirmBinding(*binding)));
        Glyph::SetUserA(box, value);
        Glyph::SetHandlerOverride(box, ConfirmBoxHandler);
    }
    WindowService::PlaySound("confirm");
    return box;
}
