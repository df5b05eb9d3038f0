// The missions window: rows per mission (flat or grouped by county), the add, update, remove and select rules, the
// timers, county names, tracking and the share, abort and turn-in buttons.
#include "ui/world/mission_wnd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/number_cast.h"
#include "game/entities/world_commands.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/button.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/string.h"
#include "gui/widgets/view.h"
#include "gui/widgets/view_ctrl.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/confirm_dialog.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/popup_menu.h"
#include "gui/windows/tree_list.h"
#include "gui/windows/window_placement.h"
#include "gui/windows/window_services.h"
#include "net/packet_buffer.h"
#include "ui/items/item_record.h"
#include "ui/items/item_slot.h"
#include "ui/text_tokens.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/window_layout.h"
#include "ui/world/mission_links.h"
#include "ui/world/mission_local.h"
#include "ui/world/mission_offer_wnd.h"
#include "ui/world/mission_tracker_wnd.h"

using namespace mission_local;

namespace {

// Holds the player's missions as rows, each owning its record and naming the list cells that show
// it. The rows stand in one flat list or in one list per county inside a tree, as chosen in Build.
// Decoded messages enter through AddMission and UpdateMission, and RemoveMission takes a mission
// out; SelectMission fills the lower pane and ends in Layout. A record's address is its identity
// here: the selection, the tracker's slots and the popup menu all hold it, so records are updated
// in place and let go by the tracker before they are destroyed. Callbacks without an object reach
// the window through this pointer.
MissionWnd* g_window = nullptr;

constexpr intptr_t kRightMouseButton = 0;
constexpr uint8_t kWorldState = 11;
constexpr int32_t kMinWidth = 275, kMinHeight = 320, kMaxWidth = 500, kMaxHeight = 600;
constexpr int32_t kGroupListWidth = 274, kGroupListHeight = 76;
constexpr int32_t kNameColumn = 200, kStatusColumn = 66;
constexpr int32_t kTrackLimitString = 1078;
constexpr int32_t kWaypointString = 1008;
// Message Window kinds and palette colours of the announcements.
enum : int32_t {
    kAnnounceGoalText = 6, kAnnounceGoalDone = 7, kAnnounceNew = 8, kAnnounceFailed = 9, kAnnounceCompleted = 10,
    kAnnounceExpired = 11,
};

// An empty resource string counts as missing, as null does.
const char* StringOr(int32_t id, const char* fallback) {
    const char* s = UiShellCall::StringResource(id);
    return s && s[0] ? s : fallback;
}

// AddMission uses this to tell a mission won during play from one that arrives while the world
// loads.
bool InWorld() {
    return UiShellCall::GameState() == kWorldState;
}

bool MissionsEnabled() {
    return UiShellCall::Option(UiOption::kMissionsWindow);
}

// The binding stays empty because nothing waits for the answer.
void OkBox(const char* title, const char* text) {
    ConfirmBinding none;
    ConfirmDialog(MB_OK, nullptr, title, text, &none, 0);
}

// Starts from white, which stays wherever the palette lookup writes nothing. A null cell is
// tolerated.
void ColourCell(Glyph* cell, int32_t paletteEntry) {
    int32_t r = 255, g = 255, b = 255, a = 255;
    WindowService::PaletteColor(paletteEntry, &r, &g, &b, &a);
    if (cell)
        String::SetColor(cell, r, g, b, a);
}

// Level 0 is drawn white instead of being compared with the player's level. The cell must not be
// null; callers test it first.
void ColourName(Glyph* cell, const MissionRecord& r, int32_t playerLevel) {
    const LevelColour c = r.level == 0 ? LevelColour{255, 255, 255} : GetLevelConColor(playerLevel, r.level);
    String::SetColor(cell, c.r, c.g, c.b, 255);
}

// The status of a record when it is added: "Ready" wins over every other.
void AddStatus(const MissionRecord& r, double now, const char** text, int32_t* colour, char* buffer, size_t size) {
    *colour = kMissionColourNeutral;
    // Finished flags come before the timer, so a completed mission with a time limit reads
    // "Success" and not its remaining time.
    if (r.HasFlag(kMissionCompleted | kMissionTurnIn | kMissionCompletedFinal)) {
        *text = "Success";
        *colour = kMissionColourGood;
    } else if (r.expiry != 0) {
        // Here the text points into the caller's buffer, so the buffer must live as long as the
        // text is used.
        if (FormatTimeRemaining(true, WholeSeconds(r.expiry), WholeSeconds(now), buffer, size)) {
            *text = buffer;
        } else {
            *text = "Expired";
            *colour = kMissionColourBad;
        }
    } else {
        *text = "---";
    }
    if (r.HasFlag(kMissionReady)) {
        *text = "Ready";
        *colour = kMissionColourGood;
    }
}

}  // namespace

MissionWnd::MissionWnd() = default;

MissionWnd::~MissionWnd() {
    // Cleared just when it names this object, so destroying one window does not unhook another
    // that has taken the place.
    if (g_window == this)
        g_window = nullptr;
    for (ItemSlot*& slot : slots_) {
        delete slot;
        slot = nullptr;
    }
    // The offer window goes with this window; the tracker is the UI manager's (or the window list's).
    delete offer_;
    offer_ = nullptr;
    rows_.clear();
}

MissionWnd* MissionWnd::Instance() {
    return g_window;
}

// The qualification is needed: inside the class the bare name means this method, which would call
// itself. GameNow below follows the same pattern.
uint32_t MissionWnd::NowMs() const {
    return mission_local::NowMs();
}

double MissionWnd::GameNow() const {
    return mission_local::GameNow();
}

// Looks under the client first and then in the details view's content, which holds the headings,
// reward labels and description. Gives null when neither has the id.
Glyph* MissionWnd::ControlById(int32_t id) const {
    if (Glyph* g = Glyph::FindChildById(client, id))
        return g;
    return detailsContent_ ? Glyph::FindChildById(detailsContent_, id) : nullptr;
}

// Builds the controls at provisional places, hidden or disabled until a mission is selected, and
// lets Layout place them. False means the frame failed; a tracker that cannot be built does not
// fail the window.
bool MissionWnd::Build(Glyph* parent, const char* title, const WindowPlacement* placement,
                       const WindowPlacement* trackerPlacement, bool grouped, MissionTrackerWnd* tracker) {
    grouped_ = grouped;
    WindowPlacement p = placement ? *placement : WindowPlacement{};
    // One missing dimension replaces both with the default size.
    if (p.width <= 0 || p.height <= 0) {
        p.width = 300;
        p.height = 320;
    }
    // On a screen 800 wide the default x is 500.
    if (p.x < 0 || p.y < 0) {
        int32_t sw = 800, sh = 600;
        UiShellCall::ScreenSize(&sw, &sh);
        p.x = sw / 2 + 100;
        p.y = 170;
    }
    // Titled with its minimise box (the title bar also gives the close box) and closed by Esc, as the character's
    // other windows are: a window the player opens closes by its box.
    if (!BuildFrame(this, parent, kWindowId, GWF_TITLED | GWF_MINIMIZE | GWF_ESCAPE_HIDES, &p,
                    title ? title : "Missions") ||
        !client)
        return false;
    SetMinClientSize(this, kMinWidth, kMinHeight);
    SetMaxClientSize(this, kMaxWidth, kMaxHeight);
    int32_t w = 0, h = 0;
    GetClientSize(this, &w, &h);
    // A client height of 320 puts the splitter at 76, within 20 to 310. The inner max keeps the
    // upper bound from falling below 20, since std::clamp is undefined when its bounds are
    // reversed.
    splitterY_ = std::clamp(h - 244, 20, std::max(20, h - 10));
    // From here on either tree_ or list_ is set, not both, and the other methods test the pointers
    // to tell the two modes apart.
    if (grouped_) {
        tree_ = std::make_unique<TreeList>(client, w - 4, h - 244, 2, 4, kTreeId, false, nullptr);
    } else {
        list_ = CreateControl(client, ListBoxClassId, w - 4, h - 244, 2, 4, kListId, nullptr, nullptr, nullptr);
        if (list_) {
            ApplyListSkin(list_);
            ListBox::SetColumnCount(list_, 2);
            ListBox::SetColumnWidth(list_, 0, kNameColumn);
            ListBox::SetColumnWidth(list_, 1, kStatusColumn);
            ListBox::SetColumnAlignment(list_, 1, 2);
        }
    }
    // The goal controls are children of the client, not of the details view, so they stay put when
    // the details scroll.
    for (int i = 0; i < MissionRecord::kGoals; ++i) {
        if (Glyph* l = CreateControl(client, LabelClassId, w - 40, 16, 20, 112 + 18 * i, kGoalLabelFirst + i, "",
                                     nullptr, nullptr)) {
            Edit::SetWordWrap(l, 1);
            Glyph::Show(l, 0);
        }
        if (Glyph* pic = CreateControl(client, PictureClassId, 14, 14, 2, 111 + 18 * i, kGoalIconFirst + i, nullptr,
                                       nullptr, nullptr))
            Glyph::Show(pic, 0);
    }
    if (Glyph* sep = CreateControl(client, PictureClassId, w - 60, 1, 30, 114, kSeparatorId, nullptr, nullptr,
                                   nullptr)) {
        Picture::SetColor(sep, 120, 128, 128, 255);
        Glyph::Show(sep, 0);
    }
    // The bar runs from -1500 to 1500, wider than the window can get, so Layout has to change just
    // its y.
    if (Glyph* bar = CreateControl(client, PictureClassId, 3000, 5, -1500, splitterY_, kSplitterId, nullptr, nullptr,
                                   nullptr))
        SetPictureNamed(bar, "windowbottom");
    if (Glyph* goals = CreateControl(client, LabelClassId, 60, 16, 2, splitterY_ + 15, kGoalsHeadingId, "Goals:",
                                     nullptr, nullptr))
        Glyph::Show(goals, 0);
    detailsView_ = CreateControl(client, ViewCtrlClassId, w - 2, 50, 0, 110, kDetailsViewId, nullptr, nullptr, nullptr);
    detailsContent_ = detailsView_ ? ViewCtrl::GetView(detailsView_) : nullptr;
    if (detailsContent_) {
        detailsContent_->controlId = kDetailsContentId;
        Glyph* c = detailsContent_;
        CreateControl(c, LabelClassId, 100, 16, 0, 0, kMissionHeadingId, "Mission:", nullptr, nullptr);
        CreateControl(c, LabelClassId, 100, 16, 0, 0, kRewardsHeadingId, "Rewards:", nullptr, nullptr);
        for (int32_t id = 100039; id <= 100043; ++id)
            CreateControl(c, LabelClassId, 320, 16, 0, 0, id, "", nullptr, nullptr);
        CreateControl(c, LabelClassId, 310, 20, 0, 0, kItemsLabelId, "Items you will receive:", nullptr, nullptr);
        CreateControl(c, LabelClassId, 310, 20, 0, 0, kChoiceLabelId, "You choose one of the following:", nullptr,
                      nullptr);
        // The slots are plain owned pointers, deleted in the destructor.
        for (int i = 0; i < MissionRecord::kRewardSlots; ++i) {
            slots_[i] = new ItemSlot(c, 5 + 48 * i, 0, kItemSlotFirst + i);
            Glyph::Show(slots_[i]->icon, 0);
        }
        if (Glyph* d = CreateControl(c, LabelClassId, 250, 16, 10, 120, kDescriptionId, "", nullptr, nullptr)) {
            Edit::SetWordWrap(d, 1);
            Edit::AddLineBreakToken(d, "\n");
            Edit::AddLineBreakToken(d, "\\n");
        }
    }
    Glyph::Show(detailsView_, 0);
    CreateControl(client, ButtonClassId, 72, 20, w - 166, 86, kShareId, "Share", nullptr, "Share with teammates");
    CreateControl(client, ButtonClassId, 82, 20, w - 86, 86, kAbortId, "Abort", nullptr, "Abort Mission");
    Glyph::Enable(ControlById(kShareId), 0);
    Glyph::Enable(ControlById(kAbortId), 0);
    // Set after the frame and controls exist, so Instance() does not give out a window whose frame
    // failed.
    g_window = this;
    tracker_ = tracker;
    // A tracker passed in is used as it is; without one the window makes its own. If that fails,
    // tracker_ stays null and tracking is left out, which is why other methods test the pointer.
    if (!tracker_) {
        tracker_ = new MissionTrackerWnd;
        if (!tracker_->Build(parent, trackerPlacement)) {
            delete tracker_;
            tracker_ = nullptr;
        }
    }
    // Calls the base method directly, which skips this class's own Show with its sound. The window
    // starts hidden.
    GameWindow::Show(false, false);
    Layout();
    return true;
}

// ---- Rows ---------------------------------------------------------------------------------------------------------

MissionWnd::Row* MissionWnd::FindRowOfGlyph(const Glyph* row) const {
    for (const auto& r : rows_)
        if (r->row == row)
            return r.get();
    return nullptr;
}

// Searches by mission id. AddMission keeps ids unique by updating a row that already has the id,
// so the first match is the one.
MissionWnd::Row* MissionWnd::FindRow(int32_t id) const {
    for (const auto& r : rows_)
        if (r->record->id == id)
            return r.get();
    return nullptr;
}

MissionRecord* MissionWnd::Find(int32_t id) const {
    Row* r = FindRow(id);
    return r ? r->record.get() : nullptr;
}

// The pointer leads into the counties_ vector and goes stale when a county is added or removed.
MissionWnd::County* MissionWnd::CountyOfList(const Glyph* list) {
    for (County& c : counties_)
        if (c.list == list)
            return &c;
    return nullptr;
}

// Gives the list a mission belongs in: the flat list, or the list of its county. With create set,
// a missing county gets a new list and tree section; otherwise the result is null.
Glyph* MissionWnd::ListFor(const MissionRecord& r, bool create) {
    if (!grouped_)
        return list_;
    for (County& c : counties_)
        if (c.id == r.county)
            return c.list;
    if (!create || !tree_)
        return nullptr;
    County c;
    c.id = r.county;
    // Made without a parent; AddItem below puts it into the tree.
    c.list = CreateChildGlyph(ListBoxClassId, nullptr, kGroupListWidth, kGroupListHeight, 0, 0, r.county);
    if (!c.list)
        return nullptr;
    ApplyListSkin(c.list);
    ListBox::SetColumnCount(c.list, 2);
    ListBox::SetColumnWidth(c.list, 0, kNameColumn);
    ListBox::SetColumnWidth(c.list, 1, kStatusColumn);
    ListBox::SetColumnAlignment(c.list, 1, 2);
    char name[128];
    // A known county is titled at once. An unknown one with an id, say 7, shows "County(7)" and is
    // asked for with message 96, and id 0 gets a fixed title with no request.
    if (GetCountyName(TheUIMgr(), r.county, name, sizeof name)) {
        c.title = name;
    } else if (r.county != 0) {
        std::snprintf(name, sizeof name, "County(%d)", r.county);
        c.title = name;
        // Flag and counter go together: RefreshCountyNames does nothing while the counter is 0 and
        // looks just at flagged counties.
        c.waitingForName = true;
        ++openCountyRequests;
        SendWords(96, r.county, nullptr);
    } else {
        c.title = "Unknown County";
    }
    // The county joins the vector after this call, so its size is the index of the new section: 0
    // for the first.
    tree_->AddItem(true, c.list, c.title.c_str(), int32_t(counties_.size()));
    counties_.push_back(c);
    return c.list;
}

// A null text keeps the words already shown, but the colour is applied in either case.
void MissionWnd::SetStatus(Row& row, const char* text, int32_t colour) {
    if (text)
        row.status = text;
    row.statusColour = colour;
    if (row.statusCell) {
        if (text)
            String::SetText(row.statusCell, text);
        ColourCell(row.statusCell, colour);
    }
}

// Picks one of four pictures from the group flag and the tracked mark. It has to run again
// whenever the tracked mark changes, which happens inside the tracker's SetMission.
void MissionWnd::SetRowIcon(Row& row) {
    const bool group = row.record->HasFlag(kMissionGroup);
    if (row.record->tracked)
        row.iconName = group ? "mission_group_track" : "mission_track";
    else
        row.iconName = group ? "mission_group" : "mission_untracked";
    SetPictureNamed(row.icon, row.iconName);
}

void MissionWnd::RelayoutLists() {
    if (tree_) {
        for (County& c : counties_)
            tree_->LayoutSection(c.list);
        tree_->UpdateLayout(nullptr);
    }
}

// Takes ownership of the record. False means there was no record, or no list could be found or
// made for it; a mission already listed is updated and gives true.
bool MissionWnd::AddMission(std::unique_ptr<MissionRecord> record) {
    if (!record)
        return false;
    if (Row* existing = FindRow(record->id)) {
        // The server re-sent a mission the list has: the new record replaces the old one's contents.
        const bool tracked = existing->record->tracked;
        *existing->record = *record;
        // The tracked mark belongs to the client and is false in a freshly read record, so the
        // copy would lose it. Copying into the old record also keeps its address, which the
        // selection and the tracker may hold.
        existing->record->tracked = tracked;
        if (existing->nameCell)
            String::SetText(existing->nameCell, existing->record->name);
        return true;
    }
    Glyph* list = ListFor(*record, true);
    if (!list)
        return false;
    // Counted before the new row goes in, because the first-mission test below asks whether the
    // list was empty.
    const int32_t before = std::max(0, ListBox::GetRowCount(list));
    const bool inWorld = InWorld();
    if (inWorld && MissionsEnabled()) {
        char text[200];
        std::snprintf(text, sizeof text, "New Mission:\n%s", record->name);
        Announce(kAnnounceNew, text, kMissionColourGood);
    }
    auto row = std::make_unique<Row>();
    row->list = list;
    // The parameter is null after this move; the reference r stands in for it.
    row->record = std::move(record);
    MissionRecord& r = *row->record;
    char buffer[64];
    const char* status = nullptr;
    int32_t colour = kMissionColourNeutral;
    AddStatus(r, GameNow(), &status, &colour, buffer, sizeof buffer);
    row->nameCell = String::CreateWithText(r.name);
    row->statusCell = String::CreateWithText(status);
    if (row->nameCell) {
        Glyph::Resize(row->nameCell, 1000, 15);
        ColourName(row->nameCell, r, playerLevel);
    }
    row->row = ListBox::AddRow(list, {row->nameCell, row->statusCell});
    row->icon = Glyph::Create(PictureClassId, nullptr);
    if (row->icon) {
        Glyph::Resize(row->icon, 14, 14);
        if (row->row)
            ListBox::SetRowIcon(list, row->row, row->icon);
    }
    // Leads from the row glyph to its record. The address holds for the row's life, since the
    // record stays in its own heap block when rows_ grows.
    if (row->row)
        row->row->userA = reinterpret_cast<intptr_t>(&r);
    SetStatus(*row, status, colour);
    SetRowIcon(*row);
    // RemoveMission uses this county and time to choose what to select when the selected mission
    // goes soon after an add.
    lastAddCounty_ = r.county;
    lastAddMs_ = NowMs();
    // The row moves into rows_ next, so a plain pointer is kept for the last icon update.
    Row* added = row.get();
    rows_.push_back(std::move(row));
    RelayoutLists();

    bool select = false;
    if (inWorld) {
        // In grouped mode a new county's list starts empty, so an empty list alone would make the
        // first mission of each county count. Requiring a single county limits this to the first
        // mission overall.
        const bool firstMission = before == 0 && (!grouped_ || counties_.size() == 1);
        const bool recentRemoval = lastRemovalMs_ != 0 && NowMs() - lastRemovalMs_ < kRemoveRecentMs;
        // During play a mission is selected and tracked when it is the first, when automatic
        // tracking is on or when it has a time limit. One without a limit also qualifies by its
        // select flag or by following a recent removal.
        select = firstMission || autoTrack || r.expiry != 0 ||
                 (r.expiry == 0 && (r.HasFlag(kMissionSelectOnAdd) || recentRemoval));
        // When the recent removal was the sole reason, it is used up, so one removal pulls in one
        // successor and not a whole series.
        if (recentRemoval && r.expiry == 0 && !r.HasFlag(kMissionSelectOnAdd) && !firstMission && !autoTrack)
            lastRemovalMs_ = 0;
    } else {
        // The world is loading: the missions the layout file tracked go back to the tracker.
        for (const MissionTrackEntry& e : MissionTracks().entries) {
            // Entries with id 0 are empty.
            if (e.missionId == 0 || e.missionId != r.id)
                continue;
            if (tracker_)
                tracker_->SetMission(r.id, &r, e.expanded != 0);
            // -1 means no mission has been picked yet. The first restored one becomes the
            // selection; later ones return to the tracker without changing it.
            if (firstMissionLatch == -1) {
                firstMissionLatch = r.id;
                SelectMission(&r);
            }
        }
    }
    // While loading, this applies just when the latch is still -1, so a mission restored above is
    // not sent to the tracker again with its description folded.
    if (firstMissionLatch == -1 || select) {
        if (firstMissionLatch == -1)
            firstMissionLatch = r.id;
        SelectMission(&r);
        // The result is not needed: with a full tracker the mission is still selected, but not
        // tracked.
        if (tracker_)
            tracker_->SetMission(r.id, &r, false);
    }
    // Set a second time because the tracker may have marked the record as tracked since the first.
    SetRowIcon(*added);
    return true;
}

// Applies just the fields whose mask bits are set, announces what changed, and then refreshes the
// pane and the tracker. False means the id is not in the list.
bool MissionWnd::UpdateMission(const MissionUpdate& u) {
    Row* row = FindRow(u.id);
    if (!row)
        return false;
    MissionRecord& r = *row->record;
    const bool wasSelected = selected_ == &r;
    const char* text = nullptr;
    int32_t colour = kMissionColourNeutral;
    char buffer[64];
    char line[200];
    // Handled before the flags, so a state text wins over the timer text: an update with a new
    // expiry and the failed flag shows "Failed".
    if (u.mask & MissionUpdate::kExpiryBit) {
        r.expiry = u.expiry;
        if (r.expiry == 0)
            text = "---";
        else if (TimeLeftText(r.expiry, buffer, sizeof buffer))
            text = buffer;
    }
    if (u.mask & MissionUpdate::kFlagsBit) {
        r.flags = u.flags;
        // The first matching state decides, in the order completed, failed, turn-in, expired,
        // ready, deprecated. A mission with both the failed and the ready flag therefore shows
        // "Failed".
        if (r.HasFlag(kMissionCompleted | kMissionCompletedFinal)) {
            text = "Completed";
            colour = kMissionColourGood;
            // The announced mark makes the completion message appear once. The first completing
            // update shows "Success"; a later one with the flags still set shows "Completed".
            if (!r.announced) {
                text = "Success";
                r.announced = true;
                std::snprintf(line, sizeof line, "Mission Completed:\n%s", r.name);
                Announce(kAnnounceCompleted, line, kMissionColourGood);
            }
        } else if (r.HasFlag(kMissionFailed)) {
            text = "Failed";
            colour = kMissionColourBad;
            std::snprintf(line, sizeof line, "Mission Failed:\n%s", r.name);
            Announce(kAnnounceFailed, line, kMissionColourBad);
        } else if (r.HasFlag(kMissionTurnIn)) {
            text = "Success";
            colour = kMissionColourGood;
            // The offer opens by itself unless completion was already announced or the flags rule
            // the window out.
            if (!r.announced && !r.HasFlag(kMissionNoRewardMessage))
                ShowOffer(r, true);
        } else if (r.HasFlag(kMissionExpired)) {
            text = "Expired";
            colour = kMissionColourBad;
            std::snprintf(line, sizeof line, "Mission Expired:\n%s", r.name);
            Announce(kAnnounceExpired, line, kMissionColourBad);
        } else if (r.HasFlag(kMissionReady)) {
            text = "Ready";
            colour = kMissionColourGood;
        } else if (r.HasFlag(kMissionDeprecated)) {
            text = "Deprecated";
            colour = kMissionColourBad;
        }
    }
    SetStatus(*row, text, colour);
    if (u.mask & MissionUpdate::kPositionBit) {
        // The update carries doubles, the record keeps floats.
        for (int i = 0; i < 3; ++i)
            r.waypoint[i] = float(u.position[i]);
        if (UIMgr* ui = TheUIMgr())
            ui->ChatSystemLine(StringOr(kWaypointString, "A way point has been added on your compass."), 49);
    }
    for (int i = 0; i < MissionRecord::kGoals; ++i) {
        MissionGoal& g = r.goals[i];
        const bool stateBit = (u.mask & MissionUpdate::StateBit(i)) != 0;
        const bool textBit = (u.mask & MissionUpdate::TextBit(i)) != 0;
        // Compared before the new state is stored, since afterwards both would be equal.
        const bool stateChanged = stateBit && u.goals[i].state != g.state;
        if (stateBit)
            g.state = u.goals[i].state;
        if (textBit) {
            const bool textChanged = std::strcmp(g.text, u.goals[i].text) != 0;
            std::snprintf(g.text, sizeof g.text, "%s", u.goals[i].text);
            // A new text is announced just when the state did not change too, so one update does
            // not bring two messages for a goal. Silent goals and emptied texts stay quiet.
            if (textChanged && !stateChanged && !(g.state & kGoalSilent) && g.text[0])
                Announce(kAnnounceGoalText, g.text, kMissionColourNeutral);
        }
        // Runs after the text is stored, so the message shows the new wording. A state going from
        // 0x1 to 0x4 is announced; 0x4 sent again is not, because nothing changed.
        if (stateChanged && (g.state & kGoalDone) && !(g.state & kGoalSilent)) {
            std::snprintf(line, sizeof line, "Goal Completed:\n%s", g.text);
            Announce(kAnnounceGoalDone, line, kMissionColourGood);
        }
    }
    // Selecting the same record again rewrites goals, buttons and layout from its new contents.
    if (wasSelected)
        SelectMission(&r);
    // Comes after all fields are stored, because the tracker draws its panel straight from the
    // record.
    if (r.tracked && tracker_)
        tracker_->SetMission(r.id, &r, false);
    return true;
}

// Returns the lower pane and both buttons to the state without a selection. It does not touch the
// list's own highlight or run Layout.
void MissionWnd::FreeSelection() {
    Glyph::Show(ControlById(kGoalsHeadingId), 0);
    Glyph::Show(ControlById(kSeparatorId), 0);
    for (int i = 0; i < MissionRecord::kGoals; ++i) {
        Glyph::Show(ControlById(kGoalLabelFirst + i), 0);
        Glyph::Show(ControlById(kGoalIconFirst + i), 0);
    }
    Glyph::Show(detailsView_, 0);
    Glyph::Enable(ControlById(kShareId), 0);
    if (Glyph* abort = ControlById(kAbortId)) {
        Glyph::Enable(abort, 0);
        if (Glyph* label = Button::GetLabel(abort))
            Edit::SetText(label, "Abort");
    }
    selected_ = nullptr;
}

void MissionWnd::RemoveMission(int32_t id) {
    auto it = std::find_if(rows_.begin(), rows_.end(), [id](const auto& r) { return r->record->id == id; });
    if (it == rows_.end())
        return;
    // The row is taken out of rows_ but lives until the method ends. Lookups no longer find it,
    // while the steps below can still use its record and list.
    std::unique_ptr<Row> row = std::move(*it);
    rows_.erase(it);
    MissionRecord* r = row->record.get();
    Glyph* list = row->list;
    if (row->row)
        ListBox::DeleteRowGlyph(list, row->row);
    const bool wasSelected = selected_ == r;
    if (grouped_ && list && ListBox::GetRowCount(list) <= 0) {
        // An empty county group leaves the tree.
        if (tree_)
            tree_->RemoveSectionByControl(list);
        counties_.erase(std::remove_if(counties_.begin(), counties_.end(),
                                       [list](const County& c) { return c.list == list; }),
                        counties_.end());
        // Otherwise it would go on naming a list that has left the tree.
        if (currentGroup_ == list)
            currentGroup_ = nullptr;
    } else {
        RelayoutLists();
    }
    // Must come before the row is destroyed: the tracker holds a plain pointer to this record and
    // clears its tracked mark.
    if (r->tracked && tracker_)
        tracker_->SetMission(r->id, nullptr, false);
    if (wasSelected) {
        SetLabel(ControlById(kDescriptionId), "");
        FreeSelection();
        // Starts the period in which AddMission treats a new mission as the successor of this one.
        if (grouped_)
            lastRemovalMs_ = NowMs();
        if (rows_.empty()) {
            // Back to the places Build gave these two.
            Glyph::Move(ControlById(kDescriptionId), 10, 120);
            Glyph::Move(ControlById(kSeparatorId), 30, 114);
        }
        if (grouped_) {
            // If a mission was added shortly before, the selection passes to the county of that
            // add. The loop runs to its end, so the last matching row, the one added latest, is
            // taken.
            if (lastAddMs_ != 0 && NowMs() - lastAddMs_ < kAddRecentMs) {
                Row* last = nullptr;
                for (const auto& other : rows_)
                    if (other->record->county == lastAddCounty_)
                        last = other.get();
                // Cleared so that one add serves one removal.
                lastAddMs_ = 0;
                if (last)
                    SelectMission(last->record.get());
            } else if (tree_) {
                tree_->Refresh(nullptr);
            }
        }
    }
    for (auto& item : r->rewardItems)
        item.reset();
}

// Brings texts and button states up to date after something outside the record changed, such as
// the team. Without a selection it does nothing.
void MissionWnd::ReselectCurrent() {
    if (selected_)
        SelectMission(selected_);
}

// The order protects the pointers: the tracker and the selection let go of the records before the
// rows are destroyed, and the row glyphs are deleted while their lists still exist.
void MissionWnd::ClearAll() {
    LogPrintf(10, "Reseting Missions...");
    if (tracker_)
        for (const auto& row : rows_)
            if (row->record->tracked)
                tracker_->SetMission(row->record->id, nullptr, false);
    FreeSelection();
    for (const auto& row : rows_)
        if (row->row && row->list)
            ListBox::DeleteRowGlyph(row->list, row->row);
    rows_.clear();
    if (tree_)
        tree_->Clear();
    counties_.clear();
    currentGroup_ = nullptr;
    openCountyRequests = 0;
}

// Meant to be called repeatedly: it leaves at once when no name is outstanding, and a county whose
// name is still unknown keeps waiting for the next call.
void MissionWnd::RefreshCountyNames() {
    if (!grouped_ || openCountyRequests <= 0)
        return;
    for (County& c : counties_) {
        if (!c.waitingForName)
            continue;
        char name[128];
        if (!GetCountyName(TheUIMgr(), c.id, name, sizeof name))
            continue;
        c.title = name;
        c.waitingForName = false;
        --openCountyRequests;
        // The group's section, found by its list: the groups' indices shift as emptied groups leave the tree.
        if (TreeListSection* s = tree_ ? tree_->FindSection(c.list) : nullptr; s && s->title)
            String::SetText(s->title, name);
    }
}

// ---- Selection ----------------------------------------------------------------------------------------------------

void MissionWnd::SelectMission(MissionRecord* r) {
    // Null, or a record whose id is not in the list, leaves the selection as it was.
    if (!r)
        return;
    Row* row = FindRow(r->id);
    if (!row)
        return;
    if (grouped_) {
        // Each county has a list with a selection of its own, so the others are cleared to leave
        // one highlighted row in the whole tree.
        for (County& c : counties_)
            if (c.list != row->list)
                ListBox::ClearSelection(c.list);
        // UpdateTimers refreshes just this group while the missions are grouped.
        currentGroup_ = row->list;
    }
    if (row->list && row->row) {
        const int32_t index = ListBox::IndexOfRow(row->list, row->row);
        // Skipped when the list already has the row selected, as when a click in the list led here
        // through GM_LIST_SELECTION.
        if (index >= 0 && ListBox::GetSelectedIndex(row->list) != index)
            ListBox::SetRowSelectedQuiet(row->list, index, 1);
    }
    // Set before Layout runs at the end, because Layout takes the goals to place from the
    // selection.
    selected_ = r;
    for (int i = 0; i < MissionRecord::kGoals; ++i) {
        Glyph* label = ControlById(kGoalLabelFirst + i);
        Glyph* icon = ControlById(kGoalIconFirst + i);
        const MissionGoal& g = r->goals[i];
        if (g.text[0]) {
            SetLabel(label, g.text);
            Glyph::Show(label, 1);
            SetGoalIcon(g.state, icon);
        } else {
            Glyph::Show(label, 0);
            Glyph::Show(icon, 0);
        }
    }
    ShowDetails(r, nullptr, false);
    Glyph::Show(detailsView_, 1);
    Glyph::Show(ControlById(kGoalsHeadingId), 1);
    Glyph::Show(ControlById(kSeparatorId), 1);
    Glyph::Enable(ControlById(kShareId), InTeam() && r->HasFlag(kMissionShareable) ? 1 : 0);
    if (Glyph* abort = ControlById(kAbortId)) {
        // One button serves two purposes. For a finished mission it reads "Complete..." and opens
        // the turn-in; otherwise it aborts.
        const bool complete = r->announced || r->HasFlag(kMissionCompleted | kMissionTurnIn | kMissionCompletedFinal);
        if (Glyph* label = Button::GetLabel(abort))
            Edit::SetText(label, complete ? "Complete..." : "Abort");
        bool enable;
        // A turn-in mission can be completed while neither completed flag is set and the offer
        // window is not already showing.
        if (complete)
            enable = !(offer_ && IsVisible(offer_)) && !r->HasFlag(kMissionCompleted | kMissionCompletedFinal);
        else
            enable = r->HasFlag(kMissionAbortable);
        Glyph::Enable(abort, enable ? 1 : 0);
    }
    // Comes last, because the new goal texts decide how high the goal area gets.
    Layout();
}

// Untracks a tracked mission and tracks any other. A false result when tracking means the slots
// are full, and the player is told so.
void MissionWnd::ToggleTrack(MissionRecord* r) {
    if (!r || !tracker_)
        return;
    if (!tracker_->SetMission(r->id, r->tracked ? nullptr : r, false)) {
        OkBox("", StringOr(kTrackLimitString, kTrackLimitText));
        return;
    }
    // The tracker has changed the record's mark by now, so the icon is chosen from the new state.
    if (Row* row = FindRow(r->id))
        SetRowIcon(*row);
}

// Tests team and flag again, since either may have changed after the button was enabled.
void MissionWnd::ShareSelected() {
    if (!selected_ || !InTeam() || !selected_->HasFlag(kMissionShareable))
        return;
    LogPrintf(10, "Share Mission: %d\n", selected_->id);
    SendWords(2036, selected_->id, nullptr);
}

// Just sends the request and plays the sound. The row stays until RemoveMission is called for it.
// The null test covers a selection dropped while the confirmation was open.
void MissionWnd::AbortSelected() {
    if (!selected_)
        return;
    LogPrintf(10, "Cancel Mission: %d\n", selected_->id);
    SendWords(2034, selected_->id, nullptr);
    UiShellCall::PlaySound("mission_abort");
}

void MissionWnd::ShowOffer(const MissionRecord& record, bool turnIn) {
    if (selected_)
        ShowDetails(selected_, nullptr, false);
    // Built on first use and then kept. If building fails the pointer returns to null, so the next
    // call tries again.
    if (!offer_) {
        offer_ = new MissionOfferWnd;
        if (!offer_->Build(glyph ? glyph->parent : UiShellCall::Desktop())) {
            delete offer_;
            offer_ = nullptr;
            return;
        }
    }
    int32_t x = 0, y = 0, frameAlpha = 255, contentAlpha = 255;
    // The callback is optional. When it is absent or returns false, the offer window stays where
    // it is.
    if (TheMissionLinks().conversationPlace && TheMissionLinks().conversationPlace(&x, &y, &frameAlpha, &contentAlpha)) {
        offer_->SetFrameAlpha(frameAlpha);
        offer_->SetContentAlpha(contentAlpha);
        if (offer_->glyph)
            Glyph::Move(offer_->glyph, x, y);
    }
    offer_->ShowOffer(record, turnIn);
}

// ---- Timers, levels, layout ---------------------------------------------------------------------------------------

void MissionWnd::UpdateTimers() {
    for (const auto& row : rows_) {
        // In grouped mode rows outside the current group are passed over and keep their last text.
        if (grouped_ && row->list != currentGroup_)
            continue;
        const MissionRecord& r = *row->record;
        // A mission without a limit has no time to show, and a finished one must keep its final
        // status text.
        if (r.expiry == 0 || r.HasFlag(kMissionFinalFlags))
            continue;
        char text[64];
        // The length of the text stands for the time left: three characters or fewer turn the cell
        // to the warning colour.
        if (TimeLeftText(r.expiry, text, sizeof text))
            SetStatus(*row, text, std::strlen(text) < 4 ? kMissionColourBad : kMissionColourNeutral);
        else
            SetStatus(*row, "Expired", kMissionColourBad);
    }
}

// The level is kept so that rows added later are coloured by it, and it is passed to the tracker
// in both list modes.
void MissionWnd::RecolourByLevel(int32_t level) {
    playerLevel = level;
    if (tracker_)
        tracker_->RecolourName(level);
    if (!grouped_)
        return;
    for (const auto& row : rows_)
        if (row->nameCell)
            ColourName(row->nameCell, *row->record, level);
}

// Keeps the bar between 20 and 10 above the client's bottom: for a height of 320, from 20 to 310.
void MissionWnd::SetSplitterPos(int32_t y) {
    int32_t w = 0, h = 0;
    GetClientSize(this, &w, &h);
    splitterY_ = std::clamp(y, 20, std::max(20, h - 10));
    Layout();
}

// Places everything from two inputs, the client size and the splitter, plus the selected mission's
// goals. It has to run after any of them changes.
void MissionWnd::Layout() {
    if (!client)
        return;
    int32_t w = 0, h = 0;
    GetClientSize(this, &w, &h);
    // Clamped again because the window may have shrunk. The stored splitterY_ is left alone, so
    // the chosen place returns when the window grows.
    const int32_t B = std::clamp(splitterY_, 20, std::max(20, h - 10));
    if (tree_)
        Glyph::Resize(tree_->GetMainList(), w - 4, B - 10);
    // The list starts at y 4, so this height ends it 6 above the bar.
    if (list_)
        Glyph::Resize(list_, w - 4, B - 10);
    Glyph::Move(ControlById(kSplitterId), -1500, B);
    Glyph::Move(ControlById(kShareId), w - 166, B + 11);
    Glyph::Move(ControlById(kAbortId), w - 86, B + 11);
    Glyph::Move(ControlById(kGoalsHeadingId), 2, B + 15);
    int32_t y = B + 35;
    // Without a selection the loop does not run and the goal area has height 0. Goals without text
    // leave no gap.
    for (int i = 0; selected_ && i < MissionRecord::kGoals; ++i) {
        if (!selected_->goals[i].text[0])
            continue;
        Glyph* label = ControlById(kGoalLabelFirst + i);
        Glyph::Move(ControlById(kGoalIconFirst + i), 2, y);
        Glyph::Move(label, 20, y);
        // The label gets its width first, since that decides where the text wraps and so the
        // height measured next.
        Glyph::Resize(label, w - 20, LineHeight());
        const int32_t height = WrappedHeight(label);
        Glyph::Resize(label, w - 20, height);
        // With the bar at 76 the first goal stands at 111; heights of 16 and 32 bring y to 159.
        y += height;
    }
    const int32_t goalHeight = y - (B + 35);
    Glyph* sep = ControlById(kSeparatorId);
    Glyph::Resize(sep, w / 2, 1);
    Glyph::Move(sep, w / 2 - w / 4 - w / 20, y + 5);
    Glyph::Move(detailsView_, 3, y + 10);
    // 45 is the 35 above the goals plus the 10 below them. In the example, a client height of 320
    // leaves 320 - 76 - 48 - 45 = 151, and the view starting at 169 ends exactly at the bottom.
    // The max stops a negative height when the goals fill the window.
    Glyph::Resize(detailsView_, w - 3, std::max(0, h - B - goalHeight - 45));
    if (Glyph* d = ControlById(kDescriptionId))
        Glyph::Resize(d, w - 20, d->height);
}

void MissionWnd::Show(bool show, bool playSound) {
    // The base gets false for the sound, so that just the mission sounds below are played.
    GameWindow::Show(show, false);
    Layout();
    if (playSound && InWorld())
        UiShellCall::PlaySound(show ? "mission_open" : "mission_close");
}

// ---- Events -------------------------------------------------------------------------------------------------------

bool MissionWnd::MenuCommand(intptr_t rowRecord, int32_t choice) {
    MissionWnd* w = Instance();
    if (!w || choice != kTrackCommand)
        return false;
    // The value is compared with the addresses of the live records and not followed, so a mission
    // removed while the menu was open is simply not found.
    for (const auto& row : w->rows_)
        if (reinterpret_cast<intptr_t>(row->record.get()) == rowRecord) {
            w->ToggleTrack(row->record.get());
            return true;
        }
    return false;
}

int32_t MissionWnd::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    switch (message) {
        case GM_RESIZED:
            if (g == client)
                Layout();
            break;
        case GM_BUTTON_UP: {
            if (!args)
                break;
            // A row (or its icon) under the pointer: the right button opens the track menu, the icon toggles. The
            // release rises from the list to the client, so what lies under the pointer names the row.
            Glyph* under = g == client ? Glyph::FindGlyphAt(client, int32_t(args[1]), int32_t(args[2])) : g;
            Row* row = nullptr;
            // Climbs from the glyph under the pointer to the nearest row, so a cell or an icon
            // counts as its row.
            for (Glyph* p = under; p && !row; p = p->parent)
                row = FindRowOfGlyph(p);
            if (!row)
                break;
            // The handler's words start at the message's source: the button is one word further than in the
            // message's own arguments. 0 is the right button.
            const int32_t button = int32_t(args[1 + kMessageButtonArg]);
            if (button == kRightMouseButton) {
                Glyph* menu = OpenPopupMenu(kMenuKind, reinterpret_cast<intptr_t>(row->record.get()));
                AddPopupMenuItem(String::CreateWithText(row->record->tracked ? " Untrack " : " Track "),
                                 kTrackCommand, 0, menu);
                ShowPopupMenu(row->row ? row->row->absX : 0, row->row ? row->row->absY : 0, row->row);
                return 1;
            }
            // Left to the icon alone: a release elsewhere in the row does not toggle tracking.
            if (under == row->icon) {
                ToggleTrack(row->record.get());
                return 1;
            }
            break;
        }
        case GM_POINTER_MOVE:
            break;
        case GM_CLICKED: {
            Glyph* source = args ? reinterpret_cast<Glyph*>(args[1]) : nullptr;
            const int32_t id = source ? Glyph::GetControlId(source) : -1;
            if (id == kShareId) {
                ShareSelected();
                return 1;
            }
            if (id == kAbortId && selected_) {
                // With a turn-in mission the same button opens the offer window and asks nothing,
                // since no progress is lost.
                if (selected_->HasFlag(kMissionTurnIn)) {
                    if (!selected_->HasFlag(kMissionCompleted | kMissionCompletedFinal)) {
                        ShowOffer(*selected_, true);
                        // Stays disabled while the offer is up; SelectMission works the state out
                        // again.
                        Glyph::Enable(source, 0);
                    }
                } else {
                    // The lambda captures nothing and gets the window through the binding's
                    // object. An answer other than yes leaves the mission alone.
                    ConfirmBinding binding{this, [](void* object, Glyph*, uint32_t result, intptr_t) {
                                               if (result == MB_YES)
                                                   static_cast<MissionWnd*>(object)->AbortSelected();
                                           }};
                    ConfirmDialog(MB_YES | MB_NO, nullptr, "Abort Mission",
                                  "Are you sure you want to abort this mission?\nAll progress will be lost!",
                                  &binding, 0);
                }
                return 1;
            }
            break;
        }
        case GM_LIST_SELECTION: {
            Glyph* list = args ? reinterpret_cast<Glyph*>(args[1]) : nullptr;
            const int32_t index = args ? int32_t(args[2]) : -1;
            Glyph* rowGlyph = list ? ListBox::GetRow(list, index) : nullptr;
            // An index without a known row falls through to the base handler.
            if (Row* row = FindRowOfGlyph(rowGlyph)) {
                SelectMission(row->record.get());
                return 1;
            }
            break;
        }
        case GM_DRAGGED: {
            Glyph* bar = ControlById(kSplitterId);
            if (args && bar && reinterpret_cast<Glyph*>(args[1]) == bar) {
                int32_t w = 0, h = 0;
                GetClientSize(this, &w, &h);
                // Turns the pointer's screen position into a client one: 350 with the client at
                // 200 gives 150.
                const int32_t y = int32_t(args[3]) - (client ? client->absY : 0);
                // A position outside the window is ignored, so the bar stops where it was; the
                // drag still counts as handled.
                if (y >= 10 && y <= h - 10)
                    SetSplitterPos(y);
                return 1;
            }
            break;
        }
        default:
            break;
    }
    return GameWindow::OnEvent(g, message, args);
}

// Appends one line per occupied slot and leaves the earlier contents of the string alone. Mission
// 512, unfolded in the first slot, gives "MISTRACK_0=,id512,exp1". Without a tracker nothing is
// written.
void MissionWnd::WriteTrackLines(std::string* out) const {
    if (!out || !tracker_)
        return;
    for (int i = 0; i < MissionTrackerWnd::kSlots; ++i) {
        const MissionTrackerWnd::Slot& s = tracker_->SlotAt(i);
        if (!s.record)
            continue;
        char line[96];
        std::snprintf(line, sizeof line, "MISTRACK_%d=,id%d,exp%d\r\n", i, s.record->id, s.expanded ? 1 : 0);
        *out += line;
    }
}
