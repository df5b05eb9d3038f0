// The guild roster page: header texts, the roster rows with their colours and sorting, the wargroup boxes, "Online
// Only", the 25-second refresh while the list is shown, and the Leave (Disband), Ranks and War buttons.
#include "ui/social/guild_roster_page.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/frame_timer.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/glyph_message.h"
#include "gui/widgets/check_box.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/window_services.h"
#include "ui/social/guild_commands.h"
#include "ui/social/guild_window_local.h"
#include "ui/social/guild_windows.h"

namespace {

// The toolkit numbers the right button 0.
constexpr int32_t kRosterButtonHeight = 18, kTextHeight = 18, kRightMouseButton = 0;

// The columns: title, width (0: the rest of the row), alignment.
struct ColumnRow {
    // An alignment of 0 is not passed on, which leaves the list's default.
    const char* title;
    int32_t width;
    int32_t alignment;
};
// Build indexes this table by column kind, so its order must follow the column constants. AddRow
// appends its cells in the same order.
constexpr ColumnRow kColumns[GuildRosterPage::kColumnKinds] = {
    {"War", 32, 3}, {"Name", 130, 0}, {"Rank", 90, 0}, {"Level", 36, 3}, {"Area", 0, 0},
};

// The units of "Last online": the largest that fits below its limit, in seconds each.
struct TimeUnit {
    int32_t below;  // used while the seconds stay below this (0: always)
    int32_t seconds;
    const char* name;
};
// The limits must rise from row to row, and the row with limit 0 has to stay last, since it ends
// the search for any larger time.
constexpr TimeUnit kUnits[] = {
    {60, 1, "second"},
    {3600, 60, "minute"},
    {86400, 3600, "hour"},
    {0, 86400, "day"},
};

class RosterTimer final : public FrameTimer {
public:
    explicit RosterTimer(GuildRosterPage* p) : FrameTimer(GuildRosterPage::kRefreshSeconds), page(p) {}
    // Returning false ends the timer. A timer whose page has been cut off therefore stops at its
    // next expiry without touching the page.
    bool OnTimer() override { return page && page->OnRefreshTimer(); }
    GuildRosterPage* page;
};

int32_t PageHandler(Glyph* glyph, GlyphMessage* m) {
    if (!glyph)
        return 0;
    // userC is null once the page object is gone, and the glyph then falls back to the handler of
    // its class, as it does for messages the page leaves alone.
    auto* page = static_cast<GuildRosterPage*>(glyph->userC);
    if (page && page->OnPageMessage(glyph, m))
        return 1;
    return GlyphClass::CallHandler(glyph->classId, glyph, m);
}

// A cell of a member's row (names and areas are shown as they are, never termed).
Glyph* Cell(const char* text, int32_t colourEntry) {
    Glyph* s = String::CreateWithText(text);
    if (s) {
        // Opaque white is the starting value, in case the palette lookup leaves these untouched.
        int32_t r = 255, g = 255, b = 255, a = 255;
        WindowService::PaletteColor(colourEntry, &r, &g, &b, &a);
        String::SetColor(s, r, g, b, a);
    }
    return s;
}

}  // namespace

GuildRosterPage::GuildRosterPage(IGuildRosterHost* host, bool showLevel) : host_(host), showLevel_(showLevel) {}

// The container can outlive this object, so its pointer back is cleared; PageHandler would
// otherwise call into a destroyed page. The timer is cut off for the same reason.
GuildRosterPage::~GuildRosterPage() {
    StopTimer();
    Unregister();
    if (container)
        container->userC = nullptr;
}

const char* GuildRosterPage::GetLabel() {
    // The text is kept in label_ because a pointer to it is returned, which holds until the next
    // call.
    label_ = guild_ui::MgrInstance() ? guild_ui::MgrInstance()->GuildTerm() : "Guild";
    return label_.c_str();
}

void GuildRosterPage::Build(Glyph* page, int32_t width, int32_t height) {
    if (!page)
        return;
    // Set before the handler is installed, since PageHandler finds the page through it.
    page->userC = this;
    Glyph::SetHandlerOverride(page, PageHandler);
    // Asked once, when the page is built. The War button, the War column and the button widths all
    // follow this answer, so a later change does not show here.
    guildWars_ = guild_ui::Services().guildWars && guild_ui::Services().guildWars();
    leave_ = CreateControl(page, ButtonClassId, 10, kRosterButtonHeight, 0, 0, kLeave, "Leave", nullptr, nullptr);
    ranks_ = CreateControl(page, ButtonClassId, 10, kRosterButtonHeight, 0, 0, kRanks, "Ranks", nullptr, nullptr);
    if (guildWars_)
        war_ = CreateControl(page, ButtonClassId, 10, kRosterButtonHeight, 0, 0, kWar, "War", nullptr, nullptr);
    members_ = CreateControl(page, StringClassId, 10, kTextHeight, 0, 4, kMembers, "Members: 0", "none", nullptr);
    status_ = CreateControl(page, StringClassId, 10, kTextHeight, 0, 4, kStatus, "Status: None", "none", nullptr);
    onlineOnly_ = CreateControl(page, CheckBoxClassId, 10, 0, 0, 22, kOnlineOnly, "Online Only", nullptr, nullptr);
    average_ =
        CreateControl(page, StringClassId, 10, kTextHeight, 0, 22, kAverage, "Average Level: 0", "none", nullptr);
    for (Glyph* s : {members_, status_, average_})
        guild_ui::SetColour(s, guild_ui::LabelColour());
    // The list starts at 40 and gives up 62 in height, so it ends at height - 22, two above the
    // buttons, which sit at height - 20.
    list_ = CreateControl(page, ListBoxClassId, std::max(width, 10), std::max(height - 62, 10), 0, 40, kList, nullptr,
                          nullptr, nullptr);
    if (list_) {
        // The list is laid out once, with all its columns set.
        ListBox::BeginUpdate(list_);
        ApplyListSkin(list_);
        int32_t count = 0;
        // 220 is the width of Name and Rank together (130 + 90), which is why the loop skips both.
        // With War and Level shown, a width of 400 leaves 400 - 220 - 32 - 36 = 112 for Area.
        int32_t rest = width - 220;
        for (int kind = 0; kind < kColumnKinds; ++kind) {
            if ((kind == kWarColumn && !guildWars_) || (kind == kLevelColumn && !showLevel_))
                continue;
            // Maps a kind to its place among the visible columns: without War, Name becomes column
            // 0. Anything that addresses a list column must go through this map.
            columns_[kind] = count++;
            if (kColumns[kind].width > 0 && kind != kNameColumn && kind != kRankColumn)
                rest -= kColumns[kind].width;
        }
        ListBox::SetColumnCount(list_, count);
        for (int kind = 0; kind < kColumnKinds; ++kind) {
            const int32_t c = columns_[kind];
            if (c < 0)
                continue;
            ListBox::SetColumnTitle(list_, c, kColumns[kind].title);
            ListBox::SetColumnWidth(list_, c, kColumns[kind].width > 0 ? kColumns[kind].width : std::max(rest, 10));
            if (kColumns[kind].alignment)
                ListBox::SetColumnAlignment(list_, c, kColumns[kind].alignment);
        }
        ListBox::SetCompareFunc(list_, Compare, this);
        // Sorting starts on the first visible column, which is War, or Name when there are no
        // guild wars.
        ListBox::SetColumnSortById(list_, 0, 1);
        ListBox::EndUpdate(list_);
    }
    // The positions given at creation are provisional; this call sets the final ones, and Resize
    // uses it too.
    LayoutControls(width, height);
}

void GuildRosterPage::Resize(int32_t width, int32_t height) {
    TabGroupPage::Resize(width, height);
    LayoutControls(width, height);
}

void GuildRosterPage::LayoutControls(int32_t w, int32_t h) {
    // The buttons share the width: at 300 three of them get 100 each, and two get 150. The War
    // button comes last in the array, so the others keep their places without it.
    const int32_t b = guildWars_ ? w / 3 : w / 2;
    const int32_t d = w / 2;
    Glyph* buttons[] = {leave_, ranks_, war_};
    for (int i = 0; i < 3; ++i)
        if (buttons[i]) {
            Glyph::Move(buttons[i], b * i, h - 20);
            Glyph::Resize(buttons[i], std::max(b, 1), kRosterButtonHeight);
        }
    const struct {
        Glyph* control;
        int32_t x, y;
    } places[] = {{members_, 0, 4}, {status_, d, 4}, {onlineOnly_, 0, 22}, {average_, d, 22}};
    for (const auto& p : places)
        if (p.control) {
            Glyph::Move(p.control, p.x, p.y);
            // The check box keeps the height it has; the text controls get the fixed one.
            Glyph::Resize(p.control, std::max(d, 1), p.control == onlineOnly_ ? p.control->height : kTextHeight);
        }
    if (list_)
        Glyph::Resize(list_, std::max(w, 10), std::max(h - 62, 10));
}

Glyph* GuildRosterPage::Button(int32_t id) const {
    switch (id) {
        case kLeave:
            return leave_;
        case kRanks:
            return ranks_;
        case kWar:
            return war_;
        default:
            return nullptr;
    }
}

const char* GuildRosterPage::HeaderText(int32_t id) const {
    Glyph* s = id == kMembers ? members_ : id == kStatus ? status_ : id == kAverage ? average_ : nullptr;
    return s ? String::GetText(s) : "";
}

bool GuildRosterPage::OnlineOnly() const {
    return onlineOnly_ && CheckBox::IsChecked(onlineOnly_);
}

void GuildRosterPage::StopTimer() {
    if (!timer_)
        return;
    // The page is cut off first, because the timer may still be held elsewhere after this
    // reference is released and could fire once more.
    static_cast<RosterTimer*>(timer_)->page = nullptr;
    timer_->Release();
    timer_ = nullptr;
}

void GuildRosterPage::Activate(bool forced) {
    GuildMgr* mgr = guild_ui::MgrInstance();
    // An unforced call asks for the roster only when no timer runs, so showing the page repeatedly
    // does not send a request each time. The timer itself calls with forced set.
    if ((forced || !timer_) && mgr)
        mgr->QueueRosterRequest(mgr->OwnGuildId(), OnlineOnly());
    if (!timer_)
        timer_ = new RosterTimer(this);
    if (refreshPending_) {
        // Cleared before the call, because RefreshRoster sets it again if the list is still
        // hidden.
        refreshPending_ = false;
        RefreshRoster();
    }
}

bool GuildRosterPage::OnRefreshTimer() {
    // A hidden list ends the refresh cycle. As timer_ is then null, the next Activate requests the
    // roster and starts a new timer.
    if (!list_ || !Glyph::IsVisible(list_)) {
        // The timer ends itself (its expiry lets both its references go): the page only forgets it.
        static_cast<RosterTimer*>(timer_)->page = nullptr;
        timer_ = nullptr;
        return false;
    }
    Activate(true);
    return true;
}

std::string GuildRosterPage::LastOnlineText(int32_t secondsOffline) {
    // A negative time counts as 0, which gives "0 seconds".
    const int32_t seconds = std::max(secondsOffline, 0);
    const TimeUnit* unit = &kUnits[0];
    for (const TimeUnit& u : kUnits) {
        unit = &u;
        if (u.below == 0 || seconds < u.below)
            break;
    }
    // Whole units are cut, not rounded: 90 seconds fall below 3600 and give "1 minute", and 7200
    // fall below 86400 and give "2 hours".
    const int32_t n = seconds / unit->seconds;
    char text[64];
    std::snprintf(text, sizeof text, "Last online %d %s%s ago", n, unit->name, n == 1 ? "" : "s");
    return text;
}

std::string GuildRosterPage::AreaText(const GuildMember& m, bool queue) const {
    // Level 0 marks a member who is offline, here and in the row colours, the filter and the
    // sorting. Such a member has a last-seen time in place of an area.
    if (m.level == 0)
        return LastOnlineText(m.secondsOffline);
    char name[128] = "";
    if (guild_ui::Services().countyName && guild_ui::Services().countyName(m.county, name, sizeof name))
        return name;
    if (m.county == 0)
        return "Unknown";
    // Only AddRow asks for the lookup. Compare passes false, or every comparison of a sort could
    // queue one. Until the name is known the number is shown.
    if (queue && host_)
        host_->QueueCountyLookup(m.county);
    std::snprintf(name, sizeof name, "County(%d)", m.county);
    return name;
}

void GuildRosterPage::RefreshRoster() {
    // A hidden list is not filled; the need is noted, and Activate makes up for it.
    if (!list_ || !Glyph::IsVisible(list_)) {
        refreshPending_ = true;
        return;
    }
    const char* statusText = "None";
    int32_t memberCount = 0, averageLevel = 0;
    // The rows hold raw pointers to the records in rows_, so they are deleted before the records
    // are.
    ListBox::DeleteAllRows(list_);
    rows_.clear();
    // The buttons start disabled and are enabled again only if the guild's data turns out to be
    // there.
    for (Glyph* b : {leave_, ranks_, war_})
        if (b)
            SetControlEnabled(0, b, false, 0, false, nullptr);
    GuildMgr* mgr = guild_ui::MgrInstance();
    const int32_t id = mgr ? mgr->OwnGuildId() : 0;
    char status[64] = "";
    // Both calls must return 0 before anything is shown, and the roster is not asked for until the
    // info call has succeeded. Otherwise the header shows its empty values, and a later info or
    // roster event brings control back here.
    if (mgr && id != 0 && mgr->RequestGuildInfo(id) == 0 && mgr->RequestRoster(id) == 0) {
        const GuildInfo* info = mgr->GetGuildInfo(id);
        const GuildRoster* roster = mgr->GetRoster(id);
        if (info && roster) {
            memberCount = info->memberCount;
            averageLevel = info->averageLevel;
            // The provisional flag is tested first, so it wins if both are set.
            const char* name = (info->statusFlags & kGuildProvisional) ? "Provisional"
                               : (info->statusFlags & kGuildProbation) ? "On Probation"
                                                                       : nullptr;
            if (name) {
                char left[32] = "";
                FormatStatusTimeLeft(*info, mgr->ServerTime(), left, sizeof left);
                std::snprintf(status, sizeof status, "%s (%s)", name, left);
                statusText = status;
            } else {
                statusText = "Active";
            }
            // At any other level only the header texts are filled, and the list stays empty with
            // its buttons disabled.
            if (info->level == kGuildFull || info->level == kGuildStale) {
                for (Glyph* b : {leave_, ranks_, war_})
                    if (b)
                        SetControlEnabled(0, b, true, 0, false, nullptr);
                // AddRow sets this when it meets the own member, so a rank from an earlier fill
                // must not remain. The button text below depends on it.
                ownRank_ = -1;
                ListBox::BeginUpdate(list_);
                for (size_t i = 0; i < roster->members.size(); ++i)
                    AddRow(roster->members[i], int32_t(i), *info);
                // One sort after all rows are in, inside the update bracket, instead of one for
                // each row.
                ListBox::SortRows(list_);
                ListBox::EndUpdate(list_);
                if (leave_)
                    SetControlEnabled(0, leave_, true, 0, true, ownRank_ == 0 ? "Disband" : "Leave");
            }
        }
    }
    char text[96];
    std::snprintf(text, sizeof text, "Members: %d", memberCount);
    String::SetText(members_, text);
    std::snprintf(text, sizeof text, "Average Level: %d", averageLevel);
    String::SetText(average_, text);
    std::snprintf(text, sizeof text, "Status: %s", statusText);
    String::SetText(status_, text);
}

void GuildRosterPage::AddRow(const GuildMember& m, int32_t index, const GuildInfo& info) {
    // Leaving offline members out here means that index still counts places in the roster, not
    // rows in the list.
    if (!list_ || (m.level == 0 && OnlineOnly()))
        return;
    GuildMgr* mgr = guild_ui::MgrInstance();
    const bool self = mgr && m.SameCharacter(mgr->OwnCharacter());
    if (self)
        ownRank_ = m.rankIndex;
    const int32_t colour = m.level != 0 ? kOnlineColour : kOfflineColour;
    Glyph* cells[kColumnKinds] = {};
    int32_t count = 0;
    // The record is on the heap because the row keeps its bare address, which must not move when
    // rows_ grows. It holds a copy of the member, so it does not depend on the roster's memory.
    auto record = std::make_unique<RowRecord>();
    record->member = m;
    record->index = index;
    if (columns_[kWarColumn] >= 0) {
        Glyph* box = CreateControl(nullptr, CheckBoxClassId, 16, 0, 0, 0, -1, "", nullptr, nullptr);
        if (box) {
            CheckBox::SetChecked(box, m.InWargroup() ? 1 : 0);
            // The own box is usable by a player who may join, is already in, or manages the
            // wargroup. On another member's box a manager can act only if that member is in, so it
            // serves for removal alone.
            bool enable = false;
            if (mgr && self)
                enable = mgr->CanJoinWargroup() || m.InWargroup() || mgr->CanManageWargroup();
            else if (mgr)
                enable = mgr->CanManageWargroup() && m.InWargroup();
            Glyph::Enable(box, enable ? 1 : 0);
        }
        record->warBox = box;
        cells[count++] = box;
    }
    cells[count++] = Cell(m.name, colour);
    // The rank is checked before it is used as an index; a member without a valid one gets an
    // empty cell.
    cells[count++] = Cell(m.HasValidRank() ? info.ranks[m.rankIndex].name : "", colour);
    if (columns_[kLevelColumn] >= 0) {
        char level[16] = " ";
        if (m.level != 0)
            std::snprintf(level, sizeof level, "%d", m.level);
        cells[count++] = Cell(level, colour);
    }
    cells[count++] = Cell(AreaText(m, true).c_str(), colour);
    Glyph* row = ListBox::BuildRow(list_, cells, count);
    // If no row could be built, the record is freed on return and nothing is listed.
    if (!row)
        return;
    ListBox::AppendRow(list_, row);
    Glyph::SetUserA(row, index);
    Glyph::SetUserC(row, record.get());
    record->row = row;
    rows_.push_back(std::move(record));
}

GuildRosterPage::RowRecord* GuildRosterPage::RecordOfRow(Glyph* row) const {
    if (!row)
        return nullptr;
    auto* r = static_cast<RowRecord*>(Glyph::GetUserC(row));
    // The row's pointer is only compared with the records still held and is not followed before a
    // match. A row without a live record gives null.
    for (const auto& x : rows_)
        if (x.get() == r)
            return r;
    return nullptr;
}

void GuildRosterPage::RemoveRow(const UID& uid) {
    for (auto it = rows_.begin(); it != rows_.end(); ++it) {
        if (!(*it)->member.SameCharacter(uid))
            continue;
        // The row goes before its record, since it points to it. The erase ends the loop because
        // it invalidates the iterator.
        if (list_ && (*it)->row)
            ListBox::DeleteRowGlyph(list_, (*it)->row);
        rows_.erase(it);
        return;
    }
}

const GuildMember* GuildRosterPage::RowMember(int32_t row) const {
    const RowRecord* r = list_ ? RecordOfRow(ListBox::GetRow(list_, row)) : nullptr;
    return r ? &r->member : nullptr;
}

int32_t GuildRosterPage::ColumnOf(int32_t kind) const {
    // Gives -1 for a kind out of range as well as for a hidden column, so callers need a single
    // test.
    return kind >= 0 && kind < kColumnKinds ? columns_[kind] : -1;
}

const char* GuildRosterPage::CellText(int32_t row, int32_t kind) const {
    const int32_t c = ColumnOf(kind);
    Glyph* cell = c >= 0 && list_ ? ListBox::GetCell(list_, c, row) : nullptr;
    const char* text = cell ? String::GetText(cell) : nullptr;
    return text ? text : "";
}

// The list's sort takes -1, 0 or 1 only.
static int32_t Sign(int value) {
    return value < 0 ? -1 : value > 0 ? 1 : 0;
}

int32_t GuildRosterPage::Compare(Glyph* listbox, Glyph* a, Glyph* b, void* data, int32_t) {
    auto* self = static_cast<GuildRosterPage*>(data);
    const RowRecord* ra = self ? self->RecordOfRow(a) : nullptr;
    const RowRecord* rb = self ? self->RecordOfRow(b) : nullptr;
    // Rows without a record count as equal, which leaves their order to the list.
    if (!ra || !rb)
        return 0;
    const GuildMember& p = ra->member;
    const GuildMember& q = rb->member;
    // The kinds are tried in a fixed order and the first with its sort switched on decides. Hidden
    // columns are passed over.
    auto sorted = [&](int kind) {
        const int32_t c = self->columns_[kind];
        return c >= 0 && ListBox::GetColumnSort(listbox, c) != 0;
    };
    // The operands are swapped so that wargroup members come first: p in and q out gives 0 - 1 =
    // -1.
    if (sorted(kWarColumn))
        return Sign(int(q.InWargroup()) - int(p.InWargroup()));
    if (sorted(kNameColumn))
        return Sign(strcasecmp(p.name, q.name));
    if (sorted(kRankColumn))
        return p.rankIndex < q.rankIndex ? -1 : p.rankIndex > q.rankIndex ? 1 : 0;
    if (sorted(kLevelColumn))
        return p.level < q.level ? -1 : p.level > q.level ? 1 : 0;
    // This is the Area order: online members first, sorted by area text, then offline ones with
    // the most recently seen on top.
    const bool po = p.level != 0, qo = q.level != 0;
    if (po != qo)
        return po ? -1 : 1;
    if (po)
        return Sign(strcasecmp(self->AreaText(p, false).c_str(), self->AreaText(q, false).c_str()));
    const int32_t sp = std::max(p.secondsOffline, 0), sq = std::max(q.secondsOffline, 0);
    return sp < sq ? -1 : sp > sq ? 1 : 0;
}

bool GuildRosterPage::OnGuildEvent(const GuildEvent& e) {
    GuildMgr* mgr = guild_ui::MgrInstance();
    switch (e.kind) {
        case kGuildEventMemberLeaving:
            // The roster still holds the member when this event comes, so the row is removed by
            // its id and not by a refresh.
            if (const auto* m = reinterpret_cast<const GuildMember*>(e.words[0]))
                RemoveRow(m->uid);
            break;
        case kGuildEventMemberAdded: {
            const auto* m = reinterpret_cast<const GuildMember*>(e.words[0]);
            const GuildInfo* info = mgr ? mgr->GetGuildInfo(mgr->OwnGuildId()) : nullptr;
            if (m && info && list_) {
                ListBox::BeginUpdate(list_);
                // The event follows the insertion, so the new member's index is the roster size
                // less one.
                AddRow(*m, int32_t(mgr->GetRosterSize(mgr->OwnGuildId())) - 1, *info);
                ListBox::EndUpdate(list_);
            }
            break;
        }
        case kGuildEventLeft:
        case kGuildEventRankResult:
            // The first word is the client code, and the list is rebuilt for success alone.
            if (e.words[0] == 0)
                RefreshRoster();
            break;
        case kGuildEventInfo:
        case kGuildEventRoster:
        case kGuildEventDisbanded:
        case kGuildEventNewLeader:
        case kGuildEventOwnRank:
            RefreshRoster();
            break;
        default:
            break;
    }
    return false;
}

int32_t GuildRosterPage::OnPageMessage(Glyph*, GlyphMessage* m) {
    GuildMgr* mgr = guild_ui::MgrInstance();
    if (m->code == GM_CLICKED) {
        Glyph* button = ArgGlyph(m->args[0]);
        if (!button)
            return 0;
        if (button == onlineOnly_) {
            // The click itself rebuilds nothing; it queues a roster request that carries the new
            // state of the box.
            if (mgr)
                mgr->QueueRosterRequest(mgr->OwnGuildId(), OnlineOnly());
            return 1;
        }
        if (button == leave_) {
            // Index 0 is the leader, who disbands the guild where others leave it. This is the
            // same test that chose the button's text.
            if (GuildCommands* commands = GuildCommands::Current())
                ownRank_ == 0 ? commands->Disband() : commands->Leave();
            return 1;
        }
        if (button == ranks_) {
            if (guild_ui::Services().openGuildWindow)
                guild_ui::Services().openGuildWindow();
            return 1;
        }
        if (button == war_) {
            if (guild_ui::Services().showGuildWars) {
                const bool shown = guild_ui::Services().guildWarsShown && guild_ui::Services().guildWarsShown();
                guild_ui::Services().showGuildWars(!shown);
            }
            return 1;
        }
        for (const auto& r : rows_) {
            // The click may name the check box or the box glyph inside it, so both are compared.
            if (r->warBox && (button == r->warBox || button == CheckBox::GetBox(r->warBox))) {
                if (GuildCommands* commands = GuildCommands::Current())
                    commands->SetWargroupFlag(r->member.uid, nullptr);
                return 1;
            }
        }
        return 0;
    }
    if (m->code == GM_BUTTON_UP && m->args[kMessageButtonArg] == kRightMouseButton && mgr && mgr->OwnGuildId() != 0 &&
        list_) {
        const int32_t selected = ListBox::GetSelectedIndex(list_);
        const RowRecord* r = selected >= 0 ? RecordOfRow(ListBox::GetRow(list_, selected)) : nullptr;
        // The record may be older than the roster, so its index is checked against the present
        // size before the menu opens.
        if (!r || uint32_t(r->index) >= mgr->GetRosterSize(mgr->OwnGuildId()))
            return 0;
        if (host_)
            host_->ShowPlayerMenu(r->member.uid, r->member.name, int32_t(m->args[0]), int32_t(m->args[1]));
        return 1;
    }
    return 0;
}
