// Form: the named-control dialog's lists, OK and Cancel, the Tab key and its tagged text.
#include "gui/widgets/form.h"

#include "core/list.h"
#include "gui/desktop.h"
#include "gui/glyph_message.h"
#include "gui/widgets/dialog.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/tagged_text.h"
#include "gui/widgets/widget_classes.h"
#include "gui/widgets/widget_constants.h"

namespace {

// Adapts FindControlByName to the untyped lookup callback that TaggedText_Read takes. The void
// pointer is the context ReadData passes beside it, so it must be the form glyph itself.
Glyph* FindInForm(void* form, const char* name) {
    return Form::FindControlByName(static_cast<Glyph*>(form), name);
}

}  // namespace

int32_t Form::GetClassId() {
    return FormClassId;
}
int32_t Form::OwnDataSize() {
    return int32_t(sizeof(FormData));
}
FormData* Form::Data(const Glyph* form) {
    return static_cast<FormData*>(Glyph::GetClassData(form, FormClassId));
}

// The form does its own part first and then hands the message on to Dialog, so a Tab or a click
// still reaches the base class. Only destruction turns this order round.
int32_t Form::HandleMessage(Glyph* form, GlyphMessage* message) {
    FormData* d = Data(form);
    if (!d || !message)
        return Dialog::HandleMessage(form, message);
    switch (message->code) {
        case GM_CREATED:
            // A copy made from a template gets lists of its own: the template's name its own glyphs.
            d->names = V3D_ListCreate();
            d->tabStops = V3D_ListCreate();
            // Null means "no such button", so no click closes the form until SetOkButton or
            // SetCancelButton is called. Both must be called after creation, since this line wipes
            // what was set earlier.
            d->okButton = d->cancelButton = nullptr;
            d->result = 0;
            break;
        case GM_DESTROYING: {
            // Dialog runs first, while both lists still exist, and the data is then looked up
            // again instead of trusting the pointer from before that call.
            const int32_t answer = Dialog::HandleMessage(form, message);
            if ((d = Data(form))) {
                V3D_ListDestroy(d->names);
                V3D_ListDestroy(d->tabStops);
                d->names = d->tabStops = nullptr;
            }
            return answer;
        }
        case GM_KEY_DOWN:
            if (message->args[0] == kKeyTab) {
                Glyph* desktop = Desktop::GetCurrent();
                // Focus and capture move together to the next stop after the focused glyph; when
                // there is no next stop, both stay where they are.
                if (Glyph* next = TaggedText_NextTabStop(d->tabStops, Desktop::GetFocus(desktop), true)) {
                    Desktop::SetFocus(desktop, next);
                    Desktop::SetCapture(desktop, next);
                }
            }
            break;
        case GM_CLICKED: {
            Glyph* clicked = ArgGlyph(message->args[0]);
            // An unset button is null, so without the first test a click message carrying no glyph
            // would match it and close the form.
            if (clicked && (clicked == d->okButton || clicked == d->cancelButton)) {
                // The result is stored before the form is hidden, so code that reacts to the
                // hiding already reads the answer. If one glyph serves as both buttons, OK wins
                // and the result is 1.
                d->result = clicked == d->okButton ? 1 : 2;
                Glyph::Show(form, 0);
            }
            break;
        }
        default:
            break;
    }
    return Dialog::HandleMessage(form, message);
}

Glyph* Form::FindControlByName(Glyph* form, const char* name) {
    FormData* d = Data(form);
    return d ? TaggedText_FindByName(Window::GetClient(form), d->names, name) : nullptr;
}
void Form::AddTabStop(Glyph* form, const char* name) {
    if (FormData* d = Data(form))
        TaggedText_AddTabStop(d->tabStops, FindControlByName(form, name), name);
}
void Form::ResetTabStops(Glyph* form) {
    // The list goes in by address, so the callee can replace it; fetch the pointer from
    // GetTabStops again after this call.
    if (FormData* d = Data(form))
        TaggedText_ResetTabStops(&d->tabStops);
}
V3DLIST* Form::GetNameList(Glyph* form) {
    FormData* d = Data(form);
    return d ? d->names : nullptr;
}
V3DLIST* Form::GetTabStops(Glyph* form) {
    FormData* d = Data(form);
    return d ? d->tabStops : nullptr;
}
void Form::SetOkButton(Glyph* form, Glyph* button) {
    if (FormData* d = Data(form))
        d->okButton = button;
}
void Form::SetCancelButton(Glyph* form, Glyph* button) {
    if (FormData* d = Data(form))
        d->cancelButton = button;
}
Glyph* Form::GetOkButton(Glyph* form) {
    FormData* d = Data(form);
    return d ? d->okButton : nullptr;
}
Glyph* Form::GetCancelButton(Glyph* form) {
    FormData* d = Data(form);
    return d ? d->cancelButton : nullptr;
}
int32_t Form::GetResult(Glyph* form) {
    FormData* d = Data(form);
    return d ? d->result : -1;
}
// A form that is already shown returns early, so its parent is not told twice. The flag is set
// before UpdateHidden and before the parent's message, so both work with the new state.
void Form::Show(Glyph* form) {
    if (!Data(form) || Glyph::TestFlag(form, GF_SHOWN))
        return;
    form->flags |= GF_SHOWN;
    Glyph::UpdateHidden(form);
    if (form->parent) {
        GlyphMessage m = MakeMessage(GM_CHILD_SHOWN, 0, GlyphArg(form));
        Glyph::SendMessage(form->parent, &m);
    }
}

// The checks run from the outside in, and each returns 1 with a text of its own. After them the
// writer's result is returned unchanged, and only the checks made here fill the error text.
int32_t Form::WriteData(Glyph* form, char* error, char* out, int32_t outSize, int32_t errorSize) {
    if (!form) {
        TaggedText_Error(error, errorSize, "Invalid form");
        return 1;
    }
    if (!out || outSize <= 0) {
        TaggedText_Error(error, errorSize, "Invalid buffer");
        return 1;
    }
    FormData* d = Data(form);
    if (!d) {
        TaggedText_Error(error, errorSize, "Invalid form data");
        return 1;
    }
    Glyph* client = Window::GetClient(form);
    if (!client) {
        TaggedText_Error(error, errorSize, "Invalid form view");
        return 1;
    }
    return TaggedText_Write(client, d->names, out, outSize);
}

int32_t Form::ReadData(const char* text, Glyph* form, char* error, int32_t errorSize) {
    if (!Data(form)) {
        TaggedText_Error(error, errorSize, "Invalid form data");
        return 1;
    }
    // Values find their controls by name through FindInForm, with the form passed along as its
    // context.
    return TaggedText_Read(text, FindInForm, form, error, errorSize);
}
