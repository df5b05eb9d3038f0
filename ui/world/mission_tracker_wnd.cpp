// The mission tracker: five panels of tracked missions, moving up on removal, each laid out from its goals, its
// description and its "Complete..." button; the window grows with them up to 620.
#include "ui/world/mission_tracker_wnd.h"

#include <algorithm>
#include <cstdio>

#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/button.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/view.h"
#include "gui/widgets/view_ctrl.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/window_placement.h"
#include "ui/ui_shell.h"
#include "ui/world/mission_local.h"
#include "ui/world/mission_offer_wnd.h"
#include "ui/world/mission_record.h"
#include "ui/world/mission_wnd.h"

using namespace mission_local;

// Shows tracked missions in a fixed set of panels that are built once and then reused. SetMission
// is the way in: it picks a slot, ApplyToPanel writes the texts and finds where the goals end,
// LayoutPanel turns that into a panel height, and ArrangePanels stacks the panels and sizes the
// window. That order matters, as each step reads what the one before stored in the Slot. The slots
// hold plain pointers to records owned by the missions window's rows, so a mission has to be
// untracked before its record is destroyed.
bool (*MissionTrackerWnd::optionShown)() = nullptr;

namespace {

constexpr int32_t kMinClientWidth = 280, kMinClientHeight = 200, kMaxClientHeight = 600;
// 280 - 15 = 265, narrower than the view the panels sit in.
constexpr int32_t kPanelWidth = kMinClientWidth - 15;

}  // namespace

MissionTrackerWnd::~MissionTrackerWnd() = default;

// Takes position and visibility from the placement but not the size, which starts at the fixed
// values. On false the caller discards the object, as MissionWnd::Build does.
bool MissionTrackerWnd::Build(Glyph* parent, const WindowPlacement* placement) {
    WindowPlacement p = placement ? *placement : WindowPlacement{};
    p.width = kWidth;
    p.height = kInitialHeight;
    // A negative coordinate stands for no stored position. On a screen 800 wide x becomes 495,
    // which leaves 10 pixels to the right of the 295-wide window.
    if (p.x < 0 || p.y < 0) {
        int32_t sw = 800, sh = 600;
        UiShellCall::ScreenSize(&sw, &sh);
        p.x = sw - 305;
        p.y = 200;
    }
    // Kept aside because the frame is built with visible cleared; the window is shown once its
    // panels exist.
    const bool visible = p.visible != 0;
    p.visible = 0;
    if (!BuildFrame(this, parent, kWindowId, 0, &p, "Mission Tracker") || !client)
        return false;
    SetMinClientSize(this, kMinClientWidth, kMinClientHeight);
    // The same width as the minimum, so just the height can vary.
    SetMaxClientSize(this, kMinClientWidth, kMaxClientHeight);
    view_ = CreateControl(client, ViewCtrlClassId, p.width, p.height, 0, 0, kViewId, nullptr, nullptr, nullptr);
    content_ = view_ ? ViewCtrl::GetView(view_) : nullptr;
    for (int i = 0; i < kSlots; ++i)
        slots_[i].panel = BuildPanel(i);
    GameWindow::Show(visible, false);
    return true;
}

// Builds a hidden panel of height 0. The control ids repeat in every panel, so a control must be
// looked up through its own panel, as Control does. The positions of goals, description and
// buttons are provisional until ApplyToPanel and LayoutPanel set them.
Glyph* MissionTrackerWnd::BuildPanel(int index) {
    Glyph* parent = content_ ? content_ : client;
    Glyph* panel = CreateChildGlyph(ViewClassId, parent, kPanelWidth, 0, 0, 0, index);
    if (!panel)
        return nullptr;
    const int32_t W = kPanelWidth;
    if (Glyph* name = CreateControl(panel, LabelClassId, W, 16, 0, 8, kNameId, "", nullptr, nullptr))
        Edit::SetAlignment(name, 3);
    if (Glyph* sep = CreateControl(panel, PictureClassId, W - 40, 1, 20, 30, kSeparatorId, nullptr, nullptr, nullptr))
        Picture::SetColor(sep, 120, 128, 128, 255);
    // Each panel's own time label, right under its name.
    if (Glyph* time = CreateControl(panel, LabelClassId, W, 12, 0, 17, kTimeId, "", nullptr, nullptr))
        Edit::SetAlignment(time, 3);
    if (Glyph* d = CreateControl(panel, LabelClassId, W - 6, 0, 4, 0, kDescriptionId, "", nullptr, nullptr)) {
        Edit::SetWordWrap(d, 1);
        // Breaks lines both at a real newline and at a backslash followed by the letter n.
        Edit::AddLineBreakToken(d, "\n");
        Edit::AddLineBreakToken(d, "\\n");
    }
    for (int i = 0; i < MissionRecord::kGoals; ++i) {
        if (Glyph* pic = CreateControl(panel, PictureClassId, 14, 14, 2, 36 + 18 * i, kGoalIconFirst + i, nullptr,
                                       nullptr, nullptr))
            SetPictureNamed(pic, "next");
        if (Glyph* l = CreateControl(panel, LabelClassId, W - 24, 48, 22, 36 + 18 * i, kGoalLabelFirst + i, "",
                                     nullptr, nullptr))
            Edit::SetWordWrap(l, 1);
    }
    CreateControl(panel, ButtonClassId, 82, 20, 0, 0, kCompleteId, "Complete...", nullptr, nullptr);
    CreateControl(panel, ButtonClassId, 16, 16, 0, 0, kExpandId, nullptr, "arrowdown", "Show Mission Description");
    CreateControl(panel, ButtonClassId, 16, 16, 0, 0, kCollapseId, nullptr, "arrowup", "Hide Mission Description");
    Glyph::Show(panel, 0);
    return panel;
}

// Null for a slot out of range, a panel that could not be built or an id the panel lacks.
Glyph* MissionTrackerWnd::Control(int slot, int32_t id) const {
    return slot >= 0 && slot < kSlots && slots_[slot].panel ? Glyph::FindChildById(slots_[slot].panel, id) : nullptr;
}

int MissionTrackerWnd::SlotOf(int32_t id) const {
    for (int i = 0; i < kSlots; ++i)
        if (slots_[i].record && slots_[i].record->id == id)
            return i;
    return -1;
}

// Climbs from the glyph through its parents until one is a panel, so a click on a button inside a
// panel finds its slot. Gives -1 for null or a glyph outside the panels.
int MissionTrackerWnd::PanelSlot(const Glyph* g) const {
    for (; g; g = g->parent)
        for (int i = 0; i < kSlots; ++i)
            if (slots_[i].panel == g)
                return i;
    return -1;
}

// The record pointer is stored, not copied. With null the mission is untracked, and false then
// means it was not tracked.
bool MissionTrackerWnd::SetMission(int32_t id, MissionRecord* record, bool expanded) {
    int slot = SlotOf(id);
    if (!record) {
        current_ = nullptr;
        if (slot < 0)
            return false;
        // Written through the slot's pointer, so the record must still be alive when it is
        // untracked.
        slots_[slot].record->tracked = false;
        // The later slots move up; the panels swap places with them.
        Glyph* freed = slots_[slot].panel;
        // Whole slots move, panels included. Removing B from A, B, C puts C with its own panel
        // into slot 1, while B's panel goes to the last slot, so no panel is lost or held twice.
        for (int i = slot; i + 1 < kSlots; ++i)
            slots_[i] = slots_[i + 1];
        slots_[kSlots - 1] = Slot{};
        slots_[kSlots - 1].panel = freed;
        Glyph::Show(freed, 0);
        Glyph::Resize(freed, kPanelWidth, 0);
        // Stops at the first empty slot, which relies on the occupied ones coming first.
        for (int i = slot; i < kSlots && slots_[i].record; ++i)
            LayoutPanel(i);
        ArrangePanels();
        return true;
    }
    if (slot < 0) {
        // The lowest free slot is taken, which keeps the occupied slots in front.
        for (int i = 0; i < kSlots && slot < 0; ++i)
            if (!slots_[i].record)
                slot = i;
        if (slot < 0)
            return false;
    }
    Slot& s = slots_[slot];
    current_ = record;
    s.record = record;
    // The missions window picks its row icon from this flag, so the icon has to be set after this
    // call.
    record->tracked = true;
    s.expanded = expanded;
    paintCounter_ = 0;
    ApplyToPanel(slot);
    LayoutPanel(slot);
    ArrangePanels();
    return true;
}

// Needs a slot with a record. It stores goalBottom and decides whether the complete button shows;
// LayoutPanel depends on both.
void MissionTrackerWnd::ApplyToPanel(int slot) {
    Slot& s = slots_[slot];
    const MissionRecord& r = *s.record;
    Glyph::Show(s.panel, 1);
    if (Glyph* name = Control(slot, kNameId)) {
        SetLabel(name, r.name);
        // Level 0 has no colour by comparison and is drawn white.
        const LevelColour c = r.level == 0 ? LevelColour{255, 255, 255} : GetLevelConColor(playerLevel, r.level);
        Edit::SetColor(name, c.r, c.g, c.b, 255);
    }
    char time[64];
    TimeLeftText(r.expiry, time, sizeof time);
    SetLabel(Control(slot, kTimeId), time);
    // Goal lines one under the other; goals without text are left out.
    int32_t bottom = 36;
    for (int i = 0; i < MissionRecord::kGoals; ++i) {
        Glyph* label = Control(slot, kGoalLabelFirst + i);
        Glyph* icon = Control(slot, kGoalIconFirst + i);
        if (!r.goals[i].text[0]) {
            Glyph::Show(label, 0);
            Glyph::Show(icon, 0);
            continue;
        }
        SetLabel(label, r.goals[i].text);
        Glyph::Move(label, 22, bottom);
        Glyph::Move(icon, 2, bottom);
        Glyph::Show(label, 1);
        SetGoalIcon(r.goals[i].state, icon);
        // Advances by at least one line. A first goal measured at 28 puts the next one at 36 + 28
        // = 64.
        bottom += std::max(LineHeight(), WrappedHeight(label));
    }
    s.goalBottom = int16_t(bottom);
    SetLabel(Control(slot, kDescriptionId), r.description);
    MissionWnd* owner = MissionWnd::Instance();
    const bool offerShown = owner && owner->Offer() && IsVisible(owner->Offer());
    // The button needs an announced or turn-in mission, is ruled out by either completed flag, and
    // stays hidden while the offer window is up.
    const bool complete = (r.announced || r.HasFlag(kMissionTurnIn)) &&
                          !r.HasFlag(kMissionCompleted | kMissionCompletedFinal) && !offerShown;
    Glyph::Show(Control(slot, kCompleteId), complete ? 1 : 0);
}

// Works from goalBottom and the expanded flag, without rewriting texts, so it is enough after a
// fold or unfold.
void MissionTrackerWnd::LayoutPanel(int slot) {
    Slot& s = slots_[slot];
    if (!s.panel || !s.record)
        return;
    const int32_t P = kPanelWidth;
    const int32_t G = s.goalBottom;
    Glyph::Move(Control(slot, kExpandId), P - 16, G);
    Glyph::Move(Control(slot, kCollapseId), P - 16, G);
    Glyph::Show(Control(slot, kExpandId), s.expanded ? 0 : 1);
    Glyph::Show(Control(slot, kCollapseId), s.expanded ? 1 : 0);
    int32_t descriptionHeight = 0;
    if (Glyph* d = Control(slot, kDescriptionId)) {
        Glyph::Move(d, d->x, G + 18);
        // The label gets its final width before its wrapped height is measured; a folded
        // description ends with height 0.
        Glyph::Resize(d, P - 6, LineHeight());
        descriptionHeight = s.expanded ? WrappedHeight(d) : 0;
        Glyph::Resize(d, P - 6, descriptionHeight);
        Glyph::Show(d, s.expanded ? 1 : 0);
    }
    // With goals ending at 64 and a description 40 high this is 134. The complete button makes it
    // 154 and sits at 132, so its 20 pixels end 2 above the panel's bottom.
    int32_t height = descriptionHeight + G + 30;
    Glyph* complete = Control(slot, kCompleteId);
    if (complete && (complete->flags & GF_SHOWN)) {
        height += 20;
        Glyph::Move(complete, P - 84, height - 22);
    }
    s.height = height;
    Glyph::Resize(s.panel, P, height);
}

int32_t MissionTrackerWnd::TotalHeight() const {
    int32_t total = 0;
    for (const Slot& s : slots_)
        if (s.record)
            total += s.height;
    return total;
}

// Stacks the panels from the top and fits the window to them. Empty slots add no height.
void MissionTrackerWnd::ArrangePanels() {
    int32_t y = 0;
    for (Slot& s : slots_) {
        if (!s.panel)
            continue;
        Glyph::Move(s.panel, 0, y);
        if (s.record)
            y += s.height;
    }
    // The view's content gets the full height, even where the window is capped below it.
    if (content_)
        View::SetContentHeight(content_, y);
    // Panels of 134 and 154 give y = 288 and a window height of 308; a stack of 700 is held at
    // 620.
    const int32_t height = std::min(y + 20, kMaxHeight);
    if (glyph)
        Frame::SetClientSize(glyph, kMinClientWidth, std::max(height, 0));
    if (view_)
        Glyph::Resize(view_, kMinClientWidth, std::max(height, 0));
    ClampToScreen(this, -1, -1, false);
}

void MissionTrackerWnd::SetExpanded(int slot, bool expanded) {
    if (slot < 0 || slot >= kSlots || !slots_[slot].record)
        return;
    slots_[slot].expanded = expanded;
    LayoutPanel(slot);
    ArrangePanels();
}

// Feeds each slot's own record and fold state back through SetMission. The ids are already
// tracked, so no slot moves.
void MissionTrackerWnd::RefreshAll() {
    for (int i = 0; i < kSlots; ++i)
        if (slots_[i].record)
            SetMission(slots_[i].record->id, slots_[i].record, slots_[i].expanded);
}

// The level is also kept for ApplyToPanel, which colours names when a mission is tracked or
// refreshed later.
void MissionTrackerWnd::RecolourName(int32_t level) {
    playerLevel = level;
    for (int i = 0; i < kSlots; ++i) {
        const MissionRecord* r = slots_[i].record;
        Glyph* name = Control(i, kNameId);
        if (!r || !name)
            continue;
        const LevelColour c = r->level == 0 ? LevelColour{255, 255, 255} : GetLevelConColor(level, r->level);
        Edit::SetColor(name, c.r, c.g, c.b, 255);
    }
}

// Changes just the label text, whose height is fixed, so no new layout is needed.
void MissionTrackerWnd::RefreshTimes() {
    for (int i = 0; i < kSlots; ++i) {
        if (!slots_[i].record)
            continue;
        char time[64];
        TimeLeftText(slots_[i].record->expiry, time, sizeof time);
        SetLabel(Control(i, kTimeId), time);
    }
}

void MissionTrackerWnd::Show(bool show, bool playSound) {
    GameWindow::Show(show, playSound);
    Glyph::Show(client, show ? 1 : 0);
}

void MissionTrackerWnd::GetPlacement(WindowPlacement* placement) {
    GameWindow::GetPlacement(placement);
    if (placement && optionShown)
        placement->visible = optionShown() ? 1 : 0;
}

int32_t MissionTrackerWnd::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    if (message == GM_RESIZED && g == client && args && view_) {
        Glyph::Resize(view_, int32_t(args[1]), int32_t(args[2]));
    } else if (message == GM_CLICKED && args) {
        Glyph* source = reinterpret_cast<Glyph*>(args[1]);
        // The control id tells which button was clicked but is the same in all panels, so the slot
        // comes from the parent chain.
        const int slot = PanelSlot(source);
        const int32_t id = source ? Glyph::GetControlId(source) : -1;
        if (slot >= 0 && slots_[slot].record) {
            if (id == kCompleteId) {
                if (MissionWnd* w = MissionWnd::Instance())
                    w->ShowOffer(*slots_[slot].record, true);
                return 1;
            }
            if (id == kExpandId || id == kCollapseId) {
                SetExpanded(slot, id == kExpandId);
                return 1;
            }
        }
    } else if (message == GM_PAINT_AFTER && IsVisible(this)) {
        // Every 31st paint the panels' time left is written again.
        if (++paintCounter_ % 31 == 0)
            RefreshTimes();
    }
    return GameWindow::OnEvent(g, message, args);
}
