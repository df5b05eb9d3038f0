// The prompt window: message, code box, optional second label and box, Submit and Cancel, and the timer that holds
// Submit disabled after an accepted submission.
#include "ui/prompt_wnd.h"

#include <cstring>
#include <initializer_list>
#include <iterator>

#include "core/frame_timer.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/window_services.h"
#include "ui/request_local.h"

namespace {

constexpr int32_t kDefaultWidth = 200;
// Both heights are client heights in Setup; Build uses the tall one for the frame.
constexpr int32_t kTallHeight = 175;  // with the second label and box
constexpr int32_t kShortHeight = 115;
constexpr const char kDefaultMessage[] = "Enter the security code:";
constexpr int32_t kWindowBackgroundEntry = 32;  // the skin palette's window background

// The rows describe the tall layout at the default width. Setup later moves the buttons and
// resizes both boxes for the width it is given.
const req::ControlRow kControls[] = {
    {PromptWnd::kMessage, &LabelClassId, 300, 40, 10, 10, kDefaultMessage},
    {PromptWnd::kCode, &SLEditClassId, 180, 20, 10, 50, nullptr},
    {PromptWnd::kSecondLabel, &LabelClassId, 300, 20, 10, 80, nullptr},
    {PromptWnd::kSecondEntry, &MLEditClassId, 180, 50, 10, 100, nullptr},
    {PromptWnd::kSubmit, &ButtonClassId, 80, 20, 10, 145, "Submit"},
    {PromptWnd::kCancel, &ButtonClassId, 80, 20, 110, 145, "Cancel"},
};

// Enables Submit again once the delay has passed; fires once.
class ResubmitTimer final : public FrameTimer {
public:
    ResubmitTimer(float seconds, PromptWnd* window) : FrameTimer(seconds), window_(window) {}
    // Cuts the link to the window, after which OnTimer does nothing.
    void Detach() { window_ = nullptr; }

private:
    bool OnTimer() override {
        if (window_) {
            PromptWnd::EnableSubmit(true, window_);
            // The window's pointer is cleared as the timer finishes, so StopTimer cannot later
            // release a timer that has already run out.
            window_->resubmitTimer = nullptr;
            window_ = nullptr;
        }
        return false;
    }
    PromptWnd* window_;
};

// Does nothing when no timer runs. Detach comes before Release so that a timer which outlives this
// call can no longer reach the window. The cast relies on Submit being the one place that sets
// resubmitTimer.
void StopTimer(PromptWnd* window) {
    if (auto* timer = static_cast<ResubmitTimer*>(window->resubmitTimer)) {
        window->resubmitTimer = nullptr;
        timer->Detach();
        timer->Release();
    }
}

// The code and second boxes are containers; text limits, focus and character counts belong to the
// Edit inside them.
Glyph* InnerEdit(Glyph* box) {
    return box ? MLEdit::GetEdit(box) : nullptr;
}

}  // namespace

PromptWnd::~PromptWnd() {
    StopTimer(this);
}

Glyph* PromptWnd::Control(int32_t id) const {
    // Before the frame is built there is no client, so each lookup gives null.
    return client ? Glyph::FindChildById(client, id) : nullptr;
}

int32_t PromptWnd::CodeLength() const {
    Glyph* edit = InnerEdit(Control(kCode));
    return edit ? Edit::GetCharCount(edit) : 0;
}

bool PromptWnd::Build(PromptWnd* w, Glyph* parent) {
    if (!w)
        return false;
    int32_t screenW = 0, screenH = 0;
    WindowService::ScreenSize(&screenW, &screenH);
    // Centred for the tall layout: on a 1024 x 768 screen, x = (1024 - 200) / 2 = 412 and y = (768
    // - 175) / 2 = 296.
    if (!BuildFrameSimple(w, parent, 0, GWF_TITLED | GWF_CLOSE, (screenW - kDefaultWidth) / 2,
                          (screenH - kTallHeight) / 2, kDefaultWidth, kTallHeight, "Prompt"))
        return false;
    w->Show(false, false);
    // The background takes the skin's window colour (opaque white without a skin palette).
    int32_t r, g, b, a;
    WindowService::PaletteColor(kWindowBackgroundEntry, &r, &g, &b, &a);
    Picture::SetColor(w->client, r, g, b, a);
    req::CreateControls(w->client, kControls, std::size(kControls));
    if (Glyph* message = w->Control(kMessage)) {
        Edit::SetWordWrap(message, 1);
        Edit::AddLineBreakToken(message, "\n");
    }
    // The inner Edit gets an id of its own because it, and not the box around it, is the source
    // OnEvent looks for in GM_EDITED and GM_SUBMIT.
    Glyph::SetControlId(InnerEdit(w->Control(kCode)), kCodeEdit);
    Glyph::Show(w->Control(kSecondLabel), 0);
    Glyph::Show(w->Control(kSecondEntry), 0);
    return true;
}

// The callback and minLength stay as they were from an earlier use, so the opener has to set what
// the new prompt needs.
void PromptWnd::Setup(const char* message, PromptWnd* w, const UID& target, int32_t value, const char* secondLabel,
                      int32_t width) {
    if (!w || !w->glyph)
        return;
    if (message)
        Edit::SetText(w->Control(kMessage), message);
    const bool second = secondLabel != nullptr;
    const int32_t height = second ? kTallHeight : kShortHeight;
    const int32_t buttonsY = second ? 145 : 85;
    // The two 80-pixel buttons stand 20 pixels apart around the middle: a width of 200 puts them
    // at 10 and 110, a width of 300 at 60 and 160.
    Glyph::Move(w->Control(kSubmit), width / 2 - 90, buttonsY);
    Glyph::Move(w->Control(kCancel), width / 2 + 10, buttonsY);
    Glyph::Show(w->Control(kSecondLabel), second ? 1 : 0);
    Glyph::Show(w->Control(kSecondEntry), second ? 1 : 0);
    Edit::SetText(w->Control(kSecondLabel), second ? secondLabel : "");
    for (int32_t id : {kCode, kSecondEntry}) {
        Glyph* box = w->Control(id);
        if (!box)
            continue;
        // The boxes start at x = 10, so width - 20 leaves the same margin on the right. Each keeps
        // its own height.
        Glyph::Resize(box, width - 20, box->height);
        MLEdit::SetText(box, "");
    }
    w->target = target;
    w->userValue = value;
    // Because the delay is dropped here, SetResubmitDelay has to be called after Setup.
    w->resubmitDelay = 0;
    Frame::SetClientSize(w->glyph, width, height);
    if (Glyph* desktop = Desktop::GetCurrent())
        Desktop::SetFocus(desktop, InnerEdit(w->Control(kCode)));
}

void PromptWnd::SetLettersOnly(PromptWnd* w, bool on) {
    if (!w)
        return;
    for (int32_t id : {kCode, kSecondEntry})
        Edit::SetLettersOnly(InnerEdit(w->Control(id)), on ? 1 : 0);
}

void PromptWnd::SetMaxLength(PromptWnd* w, int32_t count) {
    if (w)
        Edit::SetMaxLineLength(InnerEdit(w->Control(kCode)), count);
}

void PromptWnd::RequireMinLength(PromptWnd* w) {
    if (!w)
        return;
    w->minLength = 3;
    // Applied at once, since GM_EDITED comes only with the next change. Called after Setup, which
    // empties the box, this disables Submit until the third character.
    EnableSubmit(w->CodeLength() >= w->minLength, w);
}

void PromptWnd::SetResubmitDelay(PromptWnd* w, float seconds) {
    if (w)
        w->resubmitDelay = seconds;
}

void PromptWnd::EnableSubmit(bool enable, PromptWnd* w) {
    if (w)
        Glyph::Enable(w->Control(kSubmit), enable ? 1 : 0);
}

void PromptWnd::Submit(PromptWnd* w) {
    if (!w)
        return;
    // Both buffers start zeroed, so the callback gets valid strings even if a box yields nothing.
    // The second box is read while hidden too; Setup has emptied it by then.
    char code[kCodeSize] = {};
    char second[kSecondSize] = {};
    MLEdit::GetText(w->Control(kCode), code, kCodeSize);
    MLEdit::GetText(w->Control(kSecondEntry), second, kSecondSize);
    // Without a callback, or when it refuses, the window stays open with its text so that the user
    // can correct it and try again.
    if (!w->callback || !w->callback(&w->target, w->userValue, code, second))
        return;
    // The exact comparison works because Setup stores a plain 0 to mean no delay.
    if (w->resubmitDelay == 0) {
        w->Close();
        return;
    }
    EnableSubmit(false, w);
    // An earlier timer must go before its pointer is overwritten; otherwise it would keep running
    // out of StopTimer's reach and enable Submit too early.
    StopTimer(w);
    w->resubmitTimer = new ResubmitTimer(w->resubmitDelay, w);
}

int32_t PromptWnd::OnEvent(Glyph* glyph, int32_t message, intptr_t* args) {
    // For these notifications args[1] is the notifying glyph (args[0] is the message's source word).
    const bool fromControl = args && (message == GM_EDITED || message == GM_SUBMIT || message == GM_CLICKED);
    Glyph* source = fromControl ? reinterpret_cast<Glyph*>(args[1]) : nullptr;
    // -1 matches none of the control ids, so a message without a source falls through to
    // GameWindow.
    const int32_t sourceId = source ? source->controlId : -1;
    switch (message) {
        case GM_EDITED:
            // With no minimum set, typing leaves the button alone, so it does not cut short a
            // running resubmit delay.
            if (sourceId == kCodeEdit && minLength > 0)
                EnableSubmit(CodeLength() >= minLength, this);
            break;
        case GM_SUBMIT:
            // Enter submits like the button, and not while the button is held disabled.
            if (sourceId == kCodeEdit) {
                Glyph* submit = Control(kSubmit);
                if (CodeLength() >= minLength && submit && (submit->flags & GF_ENABLED))
                    Submit(this);
                // Enter in the code box counts as handled even when the text is too short or the
                // button is disabled, so it is not passed on to GameWindow.
                return 1;
            }
            break;
        case GM_CLICKED:
            if (sourceId == kSubmit) {
                Submit(this);
                return 1;
            }
            if (sourceId == kCancel) {
                Close();
                return 1;
            }
            break;
        default:
            break;
    }
    // Edits and whatever was not handled above still reach the base window.
    return GameWindow::OnEvent(glyph, message, args);
}
