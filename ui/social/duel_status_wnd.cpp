// The Duel Status window: its three controls, the button's two modes, the 30-second auto-hide and the button's press.
#include "ui/social/duel_status_wnd.h"

#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/button.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/window_placement.h"
#include "ui/social/duel_mgr.h"

namespace {

// Builds a small window around a status line, a countdown line and one button, and changes them
// when its setters are called. A press of the button goes to the duel manager: in cancel mode it
// withdraws the pending challenge, otherwise it answers the active duel with a refusal. While an
// auto-hide timer runs, the window and the timer point at each other, so whichever ends first has
// to clear the other's pointer.
constexpr int32_t kAlignCentre = 3;

void SetLabelText(Glyph* label, const char* text) {
    if (label)
        Edit::SetText(label, text ? text : "");
}

}  // namespace

bool DuelAutoHideTimer::OnTimer() {
    // The pointer is cleared before the call, so a timer that has fired no longer refers to the
    // window.
    if (DuelStatusWnd* w = window_) {
        window_ = nullptr;
        w->OnAutoHide();
    }
    return false;
}

DuelStatusWnd::~DuelStatusWnd() {
    ReleaseTimer();
}

bool DuelStatusWnd::Build(Glyph* parent, const WindowPlacement* placement) {
    WindowPlacement p = placement ? *placement : WindowPlacement{};
    // One negative coordinate replaces both: x = -1 with y = 200 opens at 280, 70.
    if (p.x < 0 || p.y < 0) {
        p.x = kDefaultX;
        p.y = kDefaultY;
    }
    p.width = kWidth;
    p.height = kHeight;
    if (!BuildFrame(this, parent, kWindowId, kFrameFlags, &p, "Duel Status") || !client)
        return false;
    status_ = CreateControl(client, LabelClassId, 172, 36, 4, 4, -1, "", nullptr, nullptr);
    if (status_) {
        Edit::SetAlignment(status_, kAlignCentre);
        Edit::SetWordWrap(status_, 1);
    }
    countdown_ = CreateControl(client, LabelClassId, 180, 14, 0, 18, -1, "", nullptr, nullptr);
    if (countdown_)
        Edit::SetAlignment(countdown_, kAlignCentre);
    button_ = CreateControl(client, ButtonClassId, 60, 18, 60, 36, -1, "Cancel", nullptr, nullptr);
    if (button_)
        Glyph::Show(button_, 0);
    cancelMode_ = 1;
    return true;
}

void DuelStatusWnd::ReleaseTimer() {
    if (!timer_)
        return;
    // The timer forgets the window before it is released, so OnTimer finds nothing to hide should
    // it still run.
    DuelAutoHideTimer* t = timer_;
    timer_ = nullptr;
    t->Forget();
    t->Release();
}

void DuelStatusWnd::Show(bool show, bool playSound) {
    GameWindow::Show(show, playSound);
    // A window opened again stays open.
    if (show)
        ReleaseTimer();
}

void DuelStatusWnd::SetStatusText(const char* text) {
    SetLabelText(status_, text);
}

void DuelStatusWnd::SetCountdownText(const char* text) {
    SetLabelText(countdown_, text);
}

void DuelStatusWnd::SetButtonMode(bool cancel, bool show) {
    cancelMode_ = cancel ? 1 : 0;
    if (!button_)
        return;
    Glyph::Show(button_, show ? 1 : 0);
    if (Glyph* label = Button::GetLabel(button_))
        Edit::SetText(label, cancel ? "Cancel" : "Forfeit");
}

void DuelStatusWnd::StartAutoHide() {
    // A running timer is restarted, so the window has one timer at most and the 30 seconds count
    // from the latest call.
    if (timer_) {
        timer_->Restart();
        return;
    }
    timer_ = new DuelAutoHideTimer(this);
}

void DuelStatusWnd::OnAutoHide() {
    // The timer gives up the window's reference itself when it ends.
    timer_ = nullptr;
    Show(false, true);
}

int32_t DuelStatusWnd::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    Glyph* source = message == GM_CLICKED && args ? ArgGlyph(args[1]) : nullptr;
    if (source && source == button_) {
        DuelMgr* mgr = DuelMgr::Instance();
        if (mgr && cancelMode_)
            mgr->WithdrawChallenge();
        else if (mgr && mgr->ActiveDuel())
            mgr->SendResponse(mgr->ActiveDuel(), false);
        // The click is consumed even when there is no manager or no active duel to act on.
        return 1;
    }
    return GameWindow::OnEvent(g, message, args);
}
