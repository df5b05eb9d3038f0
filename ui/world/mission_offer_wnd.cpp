// The mission offer and turn-in window: showing an offer or a turn-in, choosing a reward, answering, and rejecting
// an offer the player walked away from or left open too long.
#include "ui/world/mission_offer_wnd.h"

#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/button.h"
#include "gui/widgets/check_box.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/view.h"
#include "gui/widgets/view_ctrl.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/confirm_dialog.h"
#include "gui/windows/control_helpers.h"
#include "net/packet_buffer.h"
#include "render/v3d_font.h"
#include "ui/items/item_record.h"
#include "ui/items/item_slot.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/world/mission_links.h"
#include "ui/world/mission_local.h"
#include "ui/world/mission_tracker_wnd.h"
#include "ui/world/mission_wnd.h"

using namespace mission_local;

namespace {

// Shows one mission at a time, as an offer to accept or reject or as a turn-in to complete, and
// sends the player's answer. ShowOffer settles an offer still open, lets the mission window draw
// the details into the scrolled view, and keeps its own copy of the record. A missionId_ above 0
// means something awaits an answer, and turnIn_ tells which kind. Buttons, the timeout and walking
// away all end in Respond, which sends what is due and calls Close. Close resets missionId_, after
// which further answers do nothing.
constexpr int32_t kChoiceColumns[3] = {5, 53, 101};
constexpr int32_t kNoRewardColour = 244;

// A reward item of the window. Its icon sits in the scrolled view, whose control takes a press for itself (the
// keyboard focus) and hands it no further: the slot gives the press to the window before that.
class RewardSlot : public ItemSlot {
public:
    RewardSlot(MissionOfferWnd* owner, Glyph* parent, int32_t x, int32_t y, int32_t controlId)
        : ItemSlot(parent, x, y, controlId), owner_(owner) {}
    int32_t OnIconMessage(GlyphMessage* m) override {
        // The window's result is ignored: the slot still handles the press itself afterwards.
        if (m->code == GM_BUTTON_DOWN && owner_)
            owner_->OnEvent(icon, GM_BUTTON_DOWN, &m->source);
        return ItemSlot::OnIconMessage(m);
    }

private:
    // Not owned. The window deletes its slots in its destructor, so it outlives this pointer.
    MissionOfferWnd* owner_;
};

}  // namespace

// Moves the three highlights to the row and clears their pictures. With two choices, those at x 5
// and 53 are shown, still blank, and the third is hidden; ChooseReward later gives one of them its
// picture.
void MissionOfferWnd::PlaceHighlights(int32_t choiceRowY, int choices) {
    for (int i = 0; i < 3; ++i)
        if (Glyph* h = ControlById(kHighlightFirst + i)) {
            Glyph::Move(h, kChoiceColumns[i], choiceRowY);
            SetPictureNamed(h, nullptr);
            Glyph::Show(h, i < choices ? 1 : 0);
        }
}

MissionOfferWnd::~MissionOfferWnd() {
    // Entries are still null when Build stopped early, and deleting null does nothing.
    for (ItemSlot*& slot : slots_) {
        delete slot;
        slot = nullptr;
    }
}

// Searches the client first, then the content of the scrolled view, where the description, rewards
// and highlights are created. Null before the window is built or when neither holds the id.
Glyph* MissionOfferWnd::ControlById(int32_t id) const {
    if (!client)
        return nullptr;
    if (Glyph* g = Glyph::FindChildById(client, id))
        return g;
    Glyph* view = Glyph::FindChildById(client, kViewId);
    Glyph* content = view ? ViewCtrl::GetView(view) : nullptr;
    return content ? Glyph::FindChildById(content, id) : nullptr;
}

bool MissionOfferWnd::Build(Glyph* parent) {
    int32_t sw = 800, sh = 600;
    UiShellCall::ScreenSize(&sw, &sh);
    // Centred across the screen: at 800 wide, x is (800 - 310) / 2 = 245.
    if (!BuildFrameSimple(this, parent, kWindowId, 0, (sw - kWidth) / 2, kTop, kWidth, kHeight, "Mission") || !client)
        return false;
    CreateControl(client, LabelClassId, kWidth, 20, 10, 4, kTitleId, "", nullptr, nullptr);
    // The two lines frame the scrolled view, which covers y 26 to 258.
    for (int32_t y : {20, 262})
        if (Glyph* sep = CreateControl(client, PictureClassId, 250, 1, 30, y, -1, nullptr, nullptr, nullptr))
            Picture::SetColor(sep, 120, 128, 128, 255);
    Glyph* view = CreateControl(client, ViewCtrlClassId, 290, 232, 10, 26, kViewId, nullptr, nullptr, nullptr);
    Glyph* c = view ? ViewCtrl::GetView(view) : nullptr;
    if (c) {
        c->controlId = kContentId;
        if (Glyph* d = CreateControl(c, LabelClassId, 308, 16, 0, 15, MissionWnd::kDescriptionId, "", nullptr,
                                     nullptr)) {
            Edit::SetWordWrap(d, 1);
            // Texts may break lines with a real newline or with the two characters backslash and
            // n, so both are registered.
            Edit::AddLineBreakToken(d, "\n");
            Edit::AddLineBreakToken(d, "\\n");
        }
        CreateControl(c, LabelClassId, 100, 16, 0, 0, MissionWnd::kMissionHeadingId, "Mission:", nullptr, nullptr);
        CreateControl(c, LabelClassId, 100, 16, 0, 0, MissionWnd::kRewardsHeadingId, "Rewards:", nullptr, nullptr);
        for (int32_t id = 100039; id <= 100043; ++id)
            CreateControl(c, LabelClassId, 320, 16, 0, 0, id, "", nullptr, nullptr);
        for (int i = 0; i < 3; ++i)
            if (Glyph* h = CreateControl(c, PictureClassId, 48, 48, kChoiceColumns[i], 0, kHighlightFirst + i, nullptr,
                                         nullptr, nullptr))
                Glyph::Show(h, 0);
        for (int i = 0; i < MissionRecord::kRewardSlots; ++i) {
            // kChoiceColumns has three entries, so kRewardSlots may not grow past three without
            // more columns.
            slots_[i] = new RewardSlot(this, c, kChoiceColumns[i], 0, kItemSlotFirst + i);
            Glyph::Show(slots_[i]->icon, 0);
        }
        CreateControl(c, LabelClassId, 310, 20, 0, 0, MissionWnd::kItemsLabelId, "Items you will receive:", nullptr,
                      nullptr);
        CreateControl(c, LabelClassId, 310, 20, 0, 0, MissionWnd::kChoiceLabelId, "You choose one of the following:",
                      nullptr, nullptr);
    }
    if (Glyph* icon = CreateControl(client, PictureClassId, 14, 14, 0, 4, kGroupIconId, nullptr, nullptr, nullptr)) {
        SetPictureNamed(icon, "mission_group");
        Glyph::Show(icon, 0);
    }
    CreateControl(client, ButtonClassId, 76, 20, 69, 291, kAcceptId, "Accept", nullptr, nullptr);
    CreateControl(client, ButtonClassId, 76, 20, 165, 291, kRejectId, "Reject", nullptr, nullptr);
    // Complete sits at x 117 to 193 and overlaps both Accept and Reject; ShowOffer shows either
    // that pair or this button.
    CreateControl(client, ButtonClassId, 76, 20, 117, 291, kCompleteId, "Complete", nullptr, nullptr);
    CreateControl(client, CheckBoxClassId, 140, 20, 90, 265, kTrackId, "Track this mission", nullptr, nullptr);
    GameWindow::Show(false, false);
    return true;
}

void MissionOfferWnd::ShowOffer(const MissionRecord& record, bool turnIn) {
    if (TheMissionLinks().hideConversation)
        TheMissionLinks().hideConversation();
    MissionWnd* owner = MissionWnd::Instance();
    MissionTrackerWnd* tracker = owner ? owner->Tracker() : nullptr;
    if (Glyph* track = ControlById(kTrackId)) {
        Glyph::Show(track, turnIn ? 0 : 1);
        // Ticked in advance only if automatic tracking is on and the tracker exists and has room.
        CheckBox::SetChecked(track, owner && owner->autoTrack && tracker && !tracker->IsFull() ? 1 : 0);
    }
    for (int i = 0; i < 3; ++i)
        if (Glyph* h = ControlById(kHighlightFirst + i)) {
            SetPictureNamed(h, nullptr);
            Glyph::Show(h, 0);
        }
    // An offer still shown is answered first: its rejection closes the window, which empties the title and the
    // description, so it must come before the new details are filled in (after them it left the new offer without
    // its text).
    if (missionId_ > 0 && !turnIn_)
        Respond(false);
    // The details are drawn from the window's own copy (the details step may clear hidden rewards in it).
    MissionRecord copy = record;
    // Without the scrolled view, the details are drawn straight into the client area.
    Glyph* view = ControlById(kViewId);
    if (owner)
        owner->ShowDetails(&copy, view ? ViewCtrl::GetView(view) : client, turnIn);
    // The state comes from the copy, not from the argument, so that a reward cleared by the
    // details step cannot be chosen. It is set only now because rejecting the previous offer above
    // needed the old id.
    missionId_ = copy.id;
    flags_ = copy.flags;
    choiceMask_ = copy.choiceMask;
    turnIn_ = turnIn;
    shownMs_ = NowMs();
    if (Glyph* title = ControlById(kTitleId)) {
        SetLabel(title, copy.name);
        // Level 0 gives a white title; otherwise the colour compares the mission's level with the
        // player's, taken as 0 without a mission window.
        const LevelColour c =
            copy.level == 0 ? LevelColour{255, 255, 255} : GetLevelConColor(owner ? owner->playerLevel : 0, copy.level);
        Edit::SetColor(title, c.r, c.g, c.b, 255);
    }
    // Must come before CentreTitle, which measures the name and tests the group flag in record_.
    record_ = copy;
    CentreTitle();
    Glyph::Show(ControlById(kAcceptId), turnIn ? 0 : 1);
    Glyph::Show(ControlById(kRejectId), turnIn ? 0 : 1);
    Glyph::Show(ControlById(kCompleteId), turnIn ? 1 : 0);
    if (!turnIn) {
        if (TheMissionLinks().leaveCombatMode)
            TheMissionLinks().leaveCombatMode();
    } else {
        // Forgets the slot chosen in an earlier turn-in. An offer can leave the old value, since
        // chosen_ is used only for turn-ins.
        chosen_ = kNoChoice;
    }
    if (!PlayerPosition(shownAt_))
        shownAt_[0] = shownAt_[1] = shownAt_[2] = 0;
    Show(true, true);
}

// Centres the name, together with the group icon if the mission has one. In a client 300 wide, a
// 100-pixel name starts at 150 - 50 = 100. For a group mission the icon goes to 91 and the name to
// 109, so icon, gap and name span 91 to 209, again centred on 150.
void MissionOfferWnd::CentreTitle() {
    Glyph* title = ControlById(kTitleId);
    if (!title || !client)
        return;
    int32_t w = 0, h = 0;
    GetClientSize(this, &w, &h);
    // The name's width in the title's font (without a font: 7 pixels a letter).
    const V3DFONT* font = Edit::GetFontFace(title);
    const int32_t textWidth =
        font ? int32_t(V3D_GetStringWidth(record_.name, font)) : int32_t(std::strlen(record_.name)) * 7;
    int32_t x = w / 2 - textWidth / 2;
    Glyph* icon = ControlById(kGroupIconId);
    if (record_.HasFlag(kMissionGroup)) {
        Glyph::Move(icon, x - 9, 4);
        Glyph::Show(icon, 1);
        x += 9;
    } else {
        Glyph::Show(icon, 0);
    }
    Glyph::Move(title, x, 4);
}

void MissionOfferWnd::ChooseReward(int slot) {
    // Ignores offers, slots out of range and items that are not up for choice: a mask of 5 accepts
    // slots 0 and 2 but not 1.
    if (!turnIn_ || slot < 0 || slot >= MissionRecord::kRewardSlots || !(choiceMask_ & (1 << slot)))
        return;
    // A new choice replaces the old one, so the earlier highlight loses its picture first.
    if (chosen_ != kNoChoice) {
        for (int i = 0; i < 3; ++i)
            SetPictureNamed(ControlById(kHighlightFirst + i), nullptr);
    }
    chosen_ = uint8_t(slot);
    // The highlight at the chosen item's place in the choice row.
    int place = 0;
    // The row is packed, so the place counts the choosable, filled slots before this one. With
    // mask 5 and items in slots 0 and 2, choosing slot 2 gives place 1, the highlight at x 53.
    for (int i = 0; i < slot; ++i)
        if ((choiceMask_ & (1 << i)) && record_.rewardItems[i])
            ++place;
    if (Glyph* h = ControlById(kHighlightFirst + place)) {
        SetPictureNamed(h, "iconbak1_glow");
        Glyph::Show(h, 1);
    }
}

int32_t MissionOfferWnd::ChosenHighlightX() const {
    // Finds the choice by the picture name kept on the glyph, which works without a skin too.
    for (int i = 0; i < 3; ++i) {
        Glyph* h = ControlById(kHighlightFirst + i);
        if (h && std::strcmp(PictureName(h), "iconbak1_glow") == 0)
            return h->x;
    }
    return -1;
}

// Answers whatever is shown and closes the window. An offer sends 2035 with the id and 1 or 0. An
// accepted turn-in sends 2038 with the chosen reward's bit, while a declined one sends nothing.
void MissionOfferWnd::Respond(bool accept) {
    if (missionId_ < 1)
        return;
    const int32_t id = missionId_;
    if (!turnIn_) {
        LogPrintf(10, "%s Mission: %d\n", accept ? "Accept" : "Reject", id);
        const int32_t answer = accept ? 1 : 0;
        SendWords(2035, id, &answer);
        UiShellCall::PlaySound(accept ? "mission_accept" : "mission_abort");
    } else if (accept) {
        // With a reward to choose and none chosen, the window stays open and keeps its state, so
        // the player can pick one and press Complete again.
        if (chosen_ == kNoChoice && (choiceMask_ & 0x7)) {
            Announce(3, "No reward item selected.", kNoRewardColour);
            ConfirmBinding none;
            ConfirmDialog(MB_OK, nullptr, "No Reward selected", "You must select a reward to complete this mission",
                          &none, 0);
            return;
        }
        // Missions with this flag close without a reward request.
        if (!(flags_ & kMissionNoRewardMessage)) {
            // Only a chosen slot 0-2 names a bit; without a choice the answer is 0.
            const int8_t bit = chosen_ < MissionRecord::kRewardSlots ? int8_t(1 << chosen_) : 0;
            LogPrintf(10, "Accept Reward: %d %d\n", id, bit);
            // Without a connection nothing is sent, but the window still closes.
            if (PacketBuffer* out = Begin(2038)) {
                out->WriteInt32(id);
                out->WriteInt8(bit);
                out->EndMessage();
            }
        }
    }
    // Every outcome but a completed turn-in enables the mission window's Abort button, provided
    // this mission is the one selected there.
    if (!accept || !turnIn_) {
        MissionWnd* owner = MissionWnd::Instance();
        if (owner && owner->Selected() && owner->Selected()->id == id)
            Glyph::Enable(owner->ControlById(MissionWnd::kAbortId), 1);
    }
    Close();
}

// Hides the window and clears its state without sending an answer; Respond does that before
// calling it.
void MissionOfferWnd::Close() {
    // Must be worked out before missionId_ is zeroed below.
    const bool wasOffer = missionId_ > 0 && !turnIn_;
    GameWindow::Show(false, false);
    missionId_ = 0;
    SetLabel(ControlById(kTitleId), "");
    SetLabel(ControlById(MissionWnd::kDescriptionId), "");
    // Only an offer made the player leave combat mode, so only an offer runs the queued changes.
    if (wasOffer && TheMissionLinks().runQueuedCombatMode)
        TheMissionLinks().runQueuedCombatMode();
}

void MissionOfferWnd::CheckTimeout() {
    // The unsigned difference stays right when the clock wraps: shown at 4294967000 and checked at
    // 704, it gives 1000 ms. Turn-ins time out too, but close without a message.
    if (IsVisible(this) && missionId_ > 0 && NowMs() - shownMs_ > kTimeoutMs)
        Respond(false);
}

// Rejects an open offer once the player has moved too far from where it appeared. Turn-ins are
// exempt, and the result is false in every case.
bool MissionOfferWnd::OnEvent(ListenerEvent*& event) {
    if (!event || event->source != EventSource::Application || event->kind != 0)
        return false;
    if (!IsVisible(this) || missionId_ < 1 || turnIn_)
        return false;
    double at[3];
    if (!PlayerPosition(at))
        return false;
    const double dx = at[0] - shownAt_[0], dy = at[1] - shownAt_[1], dz = at[2] - shownAt_[2];
    // Compares squares, so no root is needed, and height counts as well. A move of 300 by 400
    // gives exactly 250000 and keeps the offer; 501 along one axis gives 251001 and rejects it.
    if (dx * dx + dy * dy + dz * dz > kWalkAwaySq)
        Respond(false);
    return false;
}

int32_t MissionOfferWnd::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    if ((message == GM_BUTTON_DOWN || message == GM_CLICKED) && g) {
        // A press on a reward item chooses it.
        for (Glyph* p = g; p; p = p->parent) {
            const int32_t id = Glyph::GetControlId(p);
            if (id >= kItemSlotFirst && id < kItemSlotFirst + MissionRecord::kRewardSlots) {
                ChooseReward(id - kItemSlotFirst);
                return 1;
            }
        }
    }
    if (message == GM_CLICKED && args) {
        // For a click, the second argument carries the clicked control as a pointer.
        Glyph* source = reinterpret_cast<Glyph*>(args[1]);
        const int32_t id = source ? Glyph::GetControlId(source) : -1;
        switch (id) {
            case kAcceptId:
            case kCompleteId:
                // Both buttons answer yes; turnIn_ decides inside Respond what that means.
                Respond(true);
                return 1;
            case kRejectId:
                Respond(false);
                return 1;
            case kTrackId: {
                MissionWnd* owner = MissionWnd::Instance();
                const bool checked = CheckBox::IsChecked(source) != 0;
                if (checked && owner && owner->Tracker() && owner->Tracker()->IsFull()) {
                    // With a full tracker the tick is taken back and the limit is explained;
                    // autoTrack keeps its value.
                    CheckBox::SetChecked(source, 0);
                    const char* s = UiShellCall::StringResource(1078);
                    ConfirmBinding none;
                    ConfirmDialog(MB_OK, nullptr, "", s && s[0] ? s : kTrackLimitText, &none, 0);
                } else if (owner) {
                    // Kept on the mission window, so the setting carries over to the next offer,
                    // where ShowOffer reads it.
                    owner->autoTrack = checked;
                }
                return 1;
            }
            default:
                break;
        }
    }
    return GameWindow::OnEvent(g, message, args);
}
