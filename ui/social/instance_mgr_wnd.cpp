// The instance manager window: the current instance's name and details, the reset request and who may send it.
#include "ui/social/instance_mgr_wnd.h"

#include "core/log.h"
#include "game/entities/actor.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/view_ctrl.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/window_placement.h"
#include "ui/local_player.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"

namespace {

// Shows one instance record at a time and sends the player's reset request. g_window points to the
// built window, and the free functions at the end find it there when the missions' messages or a
// group change come in, so Build has to succeed before they can show anything. A record passes
// through OnInstanceRecord to ShowInstance, which keeps a copy in current_. A click on the button
// sends that copy's id, and the record stays until OnInstanceRemoved brings the same id back or
// another record replaces it.
InstanceMgrWnd* g_window = nullptr;

// Group relations of the local player.
constexpr int32_t kNoGroup = 0, kTeamLeader = 3, kRaidLeader = 4;

// The limit counts bytes: with a limit of 79, a 100-byte text keeps its first 79 and a shorter one
// comes back unchanged.
std::string Cut(const std::string& text, size_t max) {
    return text.size() > max ? text.substr(0, max) : text;
}

void SetInstancePosition(double x, double y, double z) {
    if (UIMgr* ui = TheUIMgr()) {
        ui->instancePosition[0] = x;
        ui->instancePosition[1] = y;
        ui->instancePosition[2] = z;
    }
}

}  // namespace

InstanceMgrLinks& InstanceMgrWnd::Links() {
    static InstanceMgrLinks links;
    return links;
}

InstanceMgrWnd* TheInstanceMgrWnd() {
    return g_window;
}

// Only the registered window clears the pointer, so destroying one whose Build failed leaves
// another window reachable.
InstanceMgrWnd::~InstanceMgrWnd() {
    if (g_window == this)
        g_window = nullptr;
}

bool InstanceMgrWnd::Build(InstanceMgrWnd* w, const WindowPlacement* placement, Glyph* parent) {
    if (!w)
        return false;
    // Works on a copy, so the caller's saved placement keeps its own size and flags. Only the
    // position is taken from it; the size is forced to the collapsed one.
    WindowPlacement p = placement ? *placement : WindowPlacement{};
    if (!p.IsSet()) {
        p.x = kDefaultX;
        p.y = kDefaultY;
    }
    p.width = kWidth;
    p.height = kCollapsedHeight;
    // The window collapses by its own height: the frame's minimised state, which its flags keep set, is not restored.
    p.minimised = 0;
    p.visible = 0;
    if (!BuildFrame(w, parent, kWindowId, kFrameFlags, &p, "Instance Manager") || !w->client)
        return false;
    w->Show(false, false);
    CreateControl(w->client, LabelClassId, 230, 16, 5, 10, kNameId, "", nullptr, nullptr);
    if (Glyph* details = CreateControl(w->client, MLEditClassId, 230, 180, 5, 30, kDetailsId, "", nullptr, nullptr)) {
        if (Glyph* edit = MLEdit::GetEdit(details)) {
            Edit::SetReadOnly(edit, 1);
            Edit::SetWordWrap(edit, 1);
            // Both a real newline and the two characters backslash and n break a line, so texts
            // may carry either form.
            Edit::AddLineBreakToken(edit, "\n");
            Edit::AddLineBreakToken(edit, "\\n");
        }
    }
    CreateControl(w->client, ButtonClassId, 110, 22, 65, 220, kResetId, "Reset Instance", nullptr,
                  "Only the leader may reset the instance");
    // Registered only once the controls exist; a Build that fails earlier leaves g_window as it
    // was.
    g_window = w;
    w->UpdateResetButton();
    return true;
}

void InstanceMgrWnd::ToggleMinimized() {
    if (!glyph)
        return;
    int32_t width = 0, height = 0;
    GetClientSize(this, &width, &height);
    // A height of 30 becomes 250 and any other height becomes 30. The clamp comes after the resize
    // because the opened window reaches further than the collapsed one.
    Frame::SetClientSize(glyph, kWidth, height == kCollapsedHeight ? kOpenHeight : kCollapsedHeight);
    ClampToScreen(this, -1, -1, false);
}

int32_t InstanceMgrWnd::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    if (message == GM_CLICKED && args) {
        Glyph* source = reinterpret_cast<Glyph*>(args[1]);
        if (source && Glyph::GetControlId(source) == kResetId) {
            // With an instance the click only sends its id; the texts stay until the removal
            // message arrives. Returning 1 keeps the click from the base window.
            if (!hasInstance_) {
                ClearInstance();
            } else {
                LogPrintf(8, "Reset Instance: %d", current_.id);
                if (Links().sendReset)
                    Links().sendReset(current_.id);
            }
            return 1;
        }
    }
    return GameWindow::OnEvent(g, message, args);
}

void InstanceMgrWnd::ShowInstance(const InstanceRecordView& record) {
    current_ = record;
    for (std::string& text : current_.entryTexts)
        text = Cut(text, InstanceRecordView::kEntryTextMax);
    current_.description = Cut(current_.description, InstanceRecordView::kDescriptionMax);
    hasInstance_ = true;
    if (Glyph* name = Glyph::FindChildById(client, kNameId))
        Edit::SetText(name, current_.entryTexts[0].c_str());
    if (Glyph* details = Glyph::FindChildById(client, kDetailsId)) {
        ViewCtrl::ScrollToTop(details);
        // Entry 0 is already the name line, so the details hold the description, an empty line,
        // then entries 1 and 2.
        const std::string text = current_.description + "\n\n" + current_.entryTexts[1] + "\n" + current_.entryTexts[2];
        MLEdit::SetText(details, text.c_str());
    }
    SetInstancePosition(current_.x, current_.y, current_.z);
    UpdateResetButton();
}

void InstanceMgrWnd::ClearInstance() {
    hasInstance_ = false;
    current_ = InstanceRecordView{};
    if (Glyph* name = Glyph::FindChildById(client, kNameId))
        Edit::SetText(name, "");
    if (Glyph* details = Glyph::FindChildById(client, kDetailsId))
        MLEdit::SetText(details, "");
    SetInstancePosition(0, 0, 0);
    Show(false, true);
}

void InstanceMgrWnd::UpdateResetButton() {
    Glyph* button = Glyph::FindChildById(client, kResetId);
    if (!button)
        return;
    const Actor* player = local_player::Get();
    // Without a player the relation counts as no group, so the button shows. A stored 3 shows it
    // when GetGroupRelation gives 0 and hides it when that gives 3; a stored 4 shows it either
    // way.
    const int32_t relation = player ? player->groupRelation : kNoGroup;
    // A team leader reads 0 from the shown relation while the team window holds the group, 3 once it is a raid.
    const bool teamOnly = player && player->GetGroupRelation() == kNoGroup;
    const bool mayReset = relation == kNoGroup || relation == kRaidLeader || (relation == kTeamLeader && teamOnly);
    Glyph::Show(button, mayReset ? 1 : 0);
}

bool OnInstanceRecord(const InstanceRecordView& record) {
    if (record.flags >= 0)
        return false;
    InstanceMgrWnd* w = TheInstanceMgrWnd();
    // Still true without a window: the record is an instance's, and the result tells the caller
    // so.
    if (!w)
        return true;
    w->ShowInstance(record);
    if (UiShellCall::Option(UiOption::kMissionsWindow))
        w->Show(true, true);
    return true;
}

bool OnInstanceRemoved(int32_t id) {
    InstanceMgrWnd* w = TheInstanceMgrWnd();
    // HasInstance is tested first because an emptied record has id 0, which a removal of id 0
    // would otherwise match.
    if (!w || !w->HasInstance() || w->Current().id != id)
        return false;
    w->ClearInstance();
    return true;
}

void RefreshInstanceResetButton() {
    if (InstanceMgrWnd* w = TheInstanceMgrWnd())
        w->UpdateResetButton();
}
