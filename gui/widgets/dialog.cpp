// Dialog: the modal flag that refuses deactivation, and the modal run over the platform queue and the frame function.
#include "gui/widgets/dialog.h"

#include "core/list.h"
#include "gui/desktop.h"
#include "gui/glyph_message.h"
#include "gui/widgets/widget_classes.h"
#include "gui/widgets/wnd.h"
#include "platform/window/message_queue.h"

namespace {

DialogFrameFn g_frame = nullptr;

// One pass of the modal loop: a waiting platform message, else one frame. False when WM_QUIT came (posted again).
bool Pass() {
    wnd::Message message;
    if (wnd::PeekMessage(&message, nullptr, 0, 0, wnd::PM_REMOVE)) {
        if (message.message == wnd::WM_QUIT) {
            wnd::PostQuitMessage(int(message.wParam));
            return false;
        }
        // The platform backends post the characters of key presses themselves.
        wnd::DispatchMessage(&message);
        return true;
    }
    if (g_frame) {
        g_frame(1);
    } else {
        Desktop::ProcessEvents();
        Desktop::Draw();
    }
    return true;
}

}  // namespace

int32_t Dialog::GetClassId() {
    return DialogClassId;
}
int32_t Dialog::OwnDataSize() {
    return int32_t(sizeof(DialogData));
}
DialogData* Dialog::Data(const Glyph* dialog) {
    return static_cast<DialogData*>(Glyph::GetClassData(dialog, DialogClassId));
}
uint32_t* Dialog::ModalWord(Glyph* dialog) {
    DialogData* d = Data(dialog);
    return d ? &d->flags : nullptr;
}

int32_t Dialog::Init(Glyph* dialog, Glyph* source) {
    auto* d = static_cast<DialogData*>(Glyph::GetClassData(dialog, DialogClassId));
    if (!d)
        return 0;
    if (const DialogData* t = source ? Data(source) : nullptr) {
        *d = *t;
        return 1;
    }
    d->flags = 0;
    d->runState = 0;
    Wnd::HideDock(dialog);
    return 1;
}

int32_t Dialog::HandleMessage(Glyph* dialog, GlyphMessage* m) {
    DialogData* d = Data(dialog);
    if (!d || !m)
        return 0;
    if (m->code == GM_DESTROYING)
        d->runState = 0;
    else if (m->code == GM_DEACTIVATED && (d->flags & DLG_MODAL) && !(dialog->flags & GF_DISABLED))
        return 0;
    return Wnd::HandleMessage(dialog, m);
}

void Dialog::SetModal(Glyph* dialog, int32_t on) {
    DialogData* d = Data(dialog);
    if (!d)
        return;
    d->flags = on ? d->flags | DLG_MODAL : d->flags & ~uint32_t(DLG_MODAL);
    // A modal box stays above the ordinary windows, also those brought to the front after it.
    Glyph::SetTopmost(dialog, on);
}
int32_t Dialog::IsModal(const Glyph* dialog) {
    const DialogData* d = Data(dialog);
    return d && (d->flags & DLG_MODAL) ? 1 : 0;
}

void Dialog::DoModal(Glyph* dialog) {
    DialogData* d = Data(dialog);
    if (!d)
        return;
    d->runState = 1;
    d->flags |= DLG_MODAL;
    Glyph* desktop = Desktop::GetCurrent();
    GlyphWatch watch(dialog), watchDesktop(desktop);
    Glyph::BringToFront(dialog);
    if (watch)
        Desktop::SetActiveWindow(desktop, dialog);
    if (watch && watchDesktop)
        Desktop::PushModal(desktop, dialog);
    while (watch && (d = Data(dialog)) && d->runState == 1) {
        if (!Pass())
            break;
        if (watch && (d = Data(dialog)) && d->runState != 0 && (dialog->flags & GF_HIDDEN))
            d->runState = 0;
    }
    // A freed dialog has already left the modal stack; a living one takes itself off (runs nest, so it is the head).
    if (!watch)
        return;
    if (watchDesktop && Desktop::GetTopModal(desktop) == dialog)
        Desktop::PopModal(desktop);
    if ((d = Data(dialog))) {
        d->flags &= ~uint32_t(DLG_MODAL);
        d->runState = 0;
    }
}

void Dialog::SetFrameFunction(DialogFrameFn frame) {
    g_frame = frame;
}
DialogFrameFn Dialog::GetFrameFunction() {
    return g_frame;
}
