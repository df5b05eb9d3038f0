// The Social window's list pages: Friends (coloured by status), Ignore, GMs and the Who search with its filter row,
// their records beside the rows, their refresh timers and the context menu on a row.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/frame_timer.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/glyph_message.h"
#include "gui/widgets/check_box.h"
#include "gui/widgets/combo_box.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/window_services.h"
#include "ui/request_senders.h"
#include "ui/social/social_wnd.h"
#include "ui/text_tokens.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"

namespace {

// The toolkit numbers the right button 0.
constexpr int32_t kRightMouseButton = 0;
// Used for the rows of the Ignore, GMs and Who pages; the Friends page takes its colours from the
// palette instead.
constexpr int32_t kWhite[4] = {255, 255, 255, 255};
// A record whose row went: free for the next add (friend and ignore records otherwise carry the null id).
constexpr UID kFreeRecord{0xFFFFFFFFu, 0xFFFFFFFFu};

// Calls back into the page on each expiry. The page sets its pointer here to null before it lets
// go of the timer, so an expiry that still arrives touches no destroyed page: OnTimer then answers
// false and the timer ends.
class PageTimer final : public FrameTimer {
public:
    PageTimer(SocialListPage* p, float seconds) : FrameTimer(seconds), page(p) {}
    bool OnTimer() override { return page && page->OnRefreshTimer(); }
    SocialListPage* page;
};

// Installed by BuildList as the handler of the page's glyph, with the page itself in userC. A
// message the page consumes stops here with 1. The others go on to the glyph's class handler, as
// do all of them once the page's destructor has nulled userC.
int32_t PageHandler(Glyph* glyph, GlyphMessage* m) {
    if (!glyph)
        return 0;
    auto* page = static_cast<SocialListPage*>(glyph->userC);
    if (page && page->OnPageMessage(glyph, m))
        return 1;
    return GlyphClass::CallHandler(glyph->classId, glyph, m);
}

// Cuts the name to 127 characters plus the terminator; a null name is stored as an empty one.
void CopyName(char (&out)[128], const char* name) {
    std::snprintf(out, sizeof out, "%s", name ? name : "");
}

// The area of a row: "WorldName" of the configuration, else "Unknown", replaced by the county's name when known.
std::string AreaText(int32_t county) {
    // The lookup comes first, so a county whose name arrives later shows properly in rows added
    // after that. Rows already in a list keep the text they were built with.
    char name[128];
    if (GetCountyName(TheUIMgr(), county, name, sizeof name))
        return name;
    const char* world = UiShellCall::ConfigValue("WorldName");
    return world ? world : "Unknown";
}

void PaletteRgba(int32_t entry, int32_t rgba[4]) {
    WindowService::PaletteColor(entry, &rgba[0], &rgba[1], &rgba[2], &rgba[3]);
}

}  // namespace

// ---- Shared -------------------------------------------------------------------------------------------------------

SocialListPage::~SocialListPage() {
    // The timer and the glyph both point back at this page and may outlive it, so both links are
    // cut here.
    StopTimer();
    if (container)
        container->userC = nullptr;
}

// The list takes what is left below listTop_, at least one pixel: a height of 300 with listTop_ at
// 40 gives the list 260.
void SocialListPage::Resize(int32_t width, int32_t height) {
    TabGroupPage::Resize(width, height);
    if (list_)
        Glyph::Resize(list_, width, std::max(height - listTop_, 1));
}

// Needs listTop_ set beforehand, since the list's position and height are taken from it. WhoPage
// therefore lays out its filter row first.
void SocialListPage::BuildList(Glyph* page, int32_t width, int32_t height, const std::vector<Column>& columns) {
    if (!page)
        return;
    list_ = CreateControl(page, ListBoxClassId, std::max(width, 10), std::max(height - listTop_, 10), 0, listTop_, 0,
                          nullptr, nullptr, nullptr);
    if (list_) {
        // The list is laid out once, with all its columns set.
        ListBox::BeginUpdate(list_);
        ApplyListSkin(list_);
        ListBox::SetColumnCount(list_, int32_t(columns.size()));
        for (size_t i = 0; i < columns.size(); ++i) {
            const int32_t c = int32_t(i);
            ListBox::SetColumnTitle(list_, c, columns[i].title);
            // Callers work out the last column as the remainder of the page width, which can come
            // out tiny or negative. A width of 190 less 186 would give 4 and is raised to 10.
            ListBox::SetColumnWidth(list_, c, std::max(columns[i].width, 10));
            if (columns[i].alignment)
                ListBox::SetColumnAlignment(list_, c, columns[i].alignment);
        }
        ListBox::SetColumnSortById(list_, 0, 1);
        ListBox::EndUpdate(list_);
    }
    // userC is set before the handler goes in, because PageHandler finds the page through it. Both
    // are set even when the list could not be created.
    page->userC = this;
    Glyph::SetHandlerOverride(page, PageHandler);
}

// Makes one text glyph per cell in the given colour and joins them to a row. The record is an
// index into records_, chosen by the caller before the row exists. Returns false, with nothing
// added, without a list, without cells or when the row cannot be built.
bool SocialListPage::AppendRow(const std::vector<std::string>& cells, int32_t record, const int32_t rgba[4]) {
    if (!list_ || cells.empty())
        return false;
    std::vector<Glyph*> glyphs;
    for (const std::string& text : cells) {
        Glyph* s = String::CreateWithText(text.c_str());
        if (s)
            String::SetColor(s, rgba[0], rgba[1], rgba[2], rgba[3]);
        glyphs.push_back(s);
    }
    // The first cell must exist because FindRow identifies rows by its text.
    Glyph* row = glyphs[0] ? ListBox::BuildRow(list_, glyphs.data(), int32_t(glyphs.size())) : nullptr;
    if (!row) {
        // No row took the cells over, so they are still ours to free.
        for (Glyph* g : glyphs)
            if (g)
                Glyph::Free(g);
        return false;
    }
    // Sorting moves rows but not records, so a row's position says nothing about its record. This
    // index is the link between the two, and GetSelected and RemoveIn rely on it.
    row->userA = record;
    ListBox::AppendRow(list_, row);
    return true;
}

// Rows and records go together; a row left behind would carry an index into an emptied vector.
void SocialListPage::Clear() {
    if (list_)
        ListBox::DeleteAllRows(list_);
    records_.clear();
}

// Empties the page but keeps the selected contact's uid, so that ReselectRemembered can select the
// same contact when the new results bring it back. With no row selected, GetSelected answers the
// first record and that uid is kept.
void SocialListPage::ClearKeepingSelection() {
    if (records_.empty())
        return;
    // The uid is copied now because the pointer leads into records_, which is cleared below.
    if (const SocialContact* selected = GetSelected())
        remembered_ = selected->uid;
    if (list_)
        ListBox::ClearSelection(list_);
    SocialListPage::Clear();
}

// Called for each freshly added GM or Who row. It compares uids, not names, so it has no use on
// the Friends and Ignore pages, whose records carry the null id.
void SocialListPage::ReselectRemembered(Glyph* row, const UID& uid) {
    if (list_ && row && uid == remembered_)
        ListBox::SetRowGlyphSelected(list_, row, 1);
}

// Falls back to the first record when no row is selected or the row's index is out of range, so
// null means an empty page. The pointer leads into records_: don't keep it across an add or a
// clear.
const SocialContact* SocialListPage::GetSelected() const {
    if (records_.empty())
        return nullptr;
    const int32_t index = list_ ? ListBox::GetSelectedIndex(list_) : -1;
    const Glyph* row = index >= 0 ? ListBox::GetRow(list_, index) : nullptr;
    if (!row)
        return &records_[0];
    const intptr_t record = row->userA;
    return record >= 0 && size_t(record) < records_.size() ? &records_[size_t(record)] : &records_[0];
}

// Returns the row's position in the list, not its record index, or -1. The match is on the first
// cell's exact text, case included, which makes it the duplicate check for GM and Who results.
int32_t SocialListPage::FindRow(const char* name) const {
    const int32_t count = list_ ? ListBox::GetRowCount(list_) : 0;
    for (int32_t i = 0; i < count; ++i) {
        const Glyph* cell = ListBox::GetFirstCell(list_, i);
        // A row without a first cell counts as a match: nothing is added beside it.
        const char* text = cell ? String::GetText(cell) : nullptr;
        if (!text || std::strcmp(text, name) == 0)
            return i;
    }
    return -1;
}

bool SocialListPage::OwnerShown() const {
    return owner_ && GameWindow::IsVisible(owner_);
}

// A timer that already runs is kept with its own interval and phase, so repeated Refresh calls
// don't postpone the next expiry.
void SocialListPage::EnsureTimer(float seconds) {
    if (!timer_)
        timer_ = new PageTimer(this, seconds);
}

// For stopping from outside an expiry. The page pointer is nulled before Release, as the object
// may live on while something else holds a reference.
void SocialListPage::StopTimer() {
    if (!timer_)
        return;
    static_cast<PageTimer*>(timer_)->page = nullptr;
    timer_->Release();
    timer_ = nullptr;
}

// Runs from the timer's own expiry. With the list out of sight it answers false and forgets the
// timer; the next Refresh then finds timer_ null, asks the server again and starts a new one.
// StopTimer would not do here, since its Release would come on top of the one the expiry makes.
bool SocialListPage::OnRefreshTimer() {
    if (!list_ || !Glyph::IsVisible(list_)) {
        // The expiry ends the timer and lets its references go: the page only forgets it.
        static_cast<PageTimer*>(timer_)->page = nullptr;
        timer_ = nullptr;
        return false;
    }
    Requery(true);
    return true;
}

// Opens the player menu on a right-button release over the list and returns 1 when it did so.
// Other buttons and messages, an empty page or a missing list give 0, which leaves the message to
// the next handler. SocialWnd::OnEvent also calls this with a message it rebuilt.
int32_t SocialListPage::OnPageMessage(Glyph*, GlyphMessage* m) {
    if (m->code != GM_BUTTON_UP || m->args[kMessageButtonArg] != kRightMouseButton || records_.empty() || !list_ ||
        !container)
        return 0;
    // The release may come from any glyph of the page: what lies under the pointer decides.
    const int32_t x = int32_t(m->args[0]), y = int32_t(m->args[1]);
    // The list itself or anything inside it counts. The page's bare background doesn't, nor do the
    // filter controls, which are not the list's descendants.
    Glyph* under = Glyph::FindGlyphAt(container, x, y);
    if (!under || under == container || !(under == list_ || Glyph::IsDescendantOf(under, list_)))
        return 0;
    // The menu is for the selected record; the pointer's position decides whether and where it
    // opens.
    const SocialContact* target = GetSelected();
    if (target)
        ShowPlayerContextMenu(owner_, target->uid, target->name, x, y, KnownFriend(), KnownIgnored());
    return 1;
}

// ---- Friends ------------------------------------------------------------------------------------------------------

void FriendsPage::Build(Glyph* page, int32_t width, int32_t height) {
    // The area column gets what the other two leave: 150 + 36 = 186, so a page 456 wide gives it
    // 270. Without the level column it gets 306.
    if (showLevel_)
        BuildList(page, width, height, {{"Name", 150, 0}, {"Level", 36, 3}, {"Area", width - 186, 0}});
    else
        BuildList(page, width, height, {{"Name", 150, 0}, {"Area", width - 150, 0}});
}

// A request goes out when forced or when no timer runs, which means the first showing or a return
// after the timer ended. Other calls wait for the next expiry. A hidden window sends nothing and
// starts no timer.
void FriendsPage::Refresh(bool force) {
    if (!OwnerShown())
        return;
    if (force || !timer_)
        SendFriendListRequest();
    EnsureTimer(kRefreshSeconds);
}

// The order is the rule, as several bits may be set at once: offline beats the two colour bits,
// and those beat plain online. A status with online and colour B gives 153, while adding offline
// makes it 151. No known bit also gives the offline entry.
int32_t FriendsPage::StatusColour(int32_t status) {
    if (status & kFriendOffline)
        return 151;
    if (status & kFriendColourB)
        return 153;
    if (status & kFriendColourA)
        return 154;
    if (status & kFriendOnline)
        return 152;
    return 151;
}

// Adds one friend as a row and a record. A level of 0 counts as offline whatever the status says:
// online at level 0 shows "Offline", a blank level and colour 151. The status is changed before
// the colour and area are worked out from it, and the changed value is what the record stores.
bool FriendsPage::AddRow(const char* name, int32_t status, int32_t level, int32_t county) {
    if (!name || !name[0])
        return false;
    county = std::max(county, 0);
    if (level == 0)
        status |= kFriendOffline;
    // The offline bit wins over the online bit, in step with StatusColour.
    const bool online = (status & kFriendOnline) && !(status & kFriendOffline);
    const std::string area = online ? AreaText(county) : "Offline";
    const std::string levelText = level > 0 ? std::to_string(level) : " ";
    int32_t rgba[4];
    PaletteRgba(StatusColour(status), rgba);
    // The index is needed before the row, which stores it; the record's contents are filled in
    // afterwards.
    const int32_t record = AllocRecord();
    const bool added =
        showLevel_ ? AppendRow({name, levelText, area}, record, rgba) : AppendRow({name, area}, record, rgba);
    SocialContact& r = records_[size_t(record)];
    // The null id marks the record as taken. A reused one still carries kFreeRecord here, and
    // AllocIn would hand it out again.
    r.uid = UID{};
    CopyName(r.name, name);
    r.level = level;
    r.county = county;
    r.status = status;
    return added;
}

// Skips freed records, which keep their old name. A miss gives records_.size(), not -1, so compare
// against the size before indexing.
int32_t FriendsPage::FindRecord(const char* name) const {
    for (size_t i = 0; i < records_.size(); ++i)
        if (records_[i].uid.IsNull() && std::strcmp(records_[i].name, name) == 0)
            return int32_t(i);
    return int32_t(records_.size());
}

namespace {

// The first free record of a friend or ignore page, or a new one appended.
int32_t AllocIn(std::vector<SocialContact>& records) {
    // Only finds or makes the place; it does not reserve it. The caller must set the null id on a
    // reused record before the next call, or the same index comes back.
    for (size_t i = 0; i < records.size(); ++i)
        if (!records[i].uid.IsNull())
            return int32_t(i);
    records.push_back(SocialContact{});
    return int32_t(records.size() - 1);
}

// Frees the name's record and deletes its row; false when no record has the name.
bool RemoveIn(std::vector<SocialContact>& records, Glyph* list, const char* name) {
    // The record is marked free, not erased, because erasing would shift the indices other rows
    // hold. With A, B and C in records 0, 1 and 2, removing B leaves C's row pointing at 2, and
    // the next add takes 1.
    if (!name)
        return false;
    size_t index = 0;
    for (; index < records.size(); ++index)
        if (records[index].uid.IsNull() && std::strcmp(records[index].name, name) == 0)
            break;
    if (index == records.size())
        return false;
    records[index].uid = kFreeRecord;
    const int32_t count = list ? ListBox::GetRowCount(list) : 0;
    for (int32_t i = 0; i < count; ++i) {
        const Glyph* row = ListBox::GetRow(list, i);
        // The row is found by its stored record index, since sorting may have put it at any
        // position.
        if (row && row->userA == intptr_t(index)) {
            ListBox::DeleteRow(list, i);
            break;
        }
    }
    return true;
}

}  // namespace

int32_t FriendsPage::AllocRecord() {
    return AllocIn(records_);
}

bool FriendsPage::RemoveRow(const char* name) {
    return RemoveIn(records_, list_, name);
}

// ---- Ignore -------------------------------------------------------------------------------------------------------

void IgnorePage::Build(Glyph* page, int32_t width, int32_t height) {
    BuildList(page, width, height, {{"Name", 120, 0}});
}

int32_t IgnorePage::AllocRecord() {
    return AllocIn(records_);
}

bool IgnorePage::AddRow(const char* name) {
    if (!name || !name[0])
        return false;
    const int32_t record = AllocRecord();
    const bool added = AppendRow({name}, record, kWhite);
    SocialContact& r = records_[size_t(record)];
    // Resetting the whole record also clears kFreeRecord and whatever a friend-style slot held
    // before.
    r = SocialContact{};
    CopyName(r.name, name);
    return added;
}

bool IgnorePage::RemoveRow(const char* name) {
    return RemoveIn(records_, list_, name);
}

// ---- GMs ----------------------------------------------------------------------------------------------------------

void GmsPage::Build(Glyph* page, int32_t width, int32_t height) {
    if (showLevel_)
        BuildList(page, width, height, {{"Name", 150, 0}, {"Level", 36, 3}});
    else
        BuildList(page, width, height, {{"Name", 150, 0}});
}

// Same pattern as the Friends page, but it uses the general online query with no level or county
// limits and the GM flag alone.
void GmsPage::Refresh(bool force) {
    if (!OwnerShown())
        return;
    if (force || !timer_)
        SendOnlineQuery(0, 0, 0, kQueryGm);
    EnsureTimer(kRefreshSeconds);
}

// Takes one record of the query's answer, dropping it when it lacks the GM flag or its name is
// already listed. The index given to the row is the vector's size before the push, so the record
// is pushed only after the row was added; otherwise the two would fall out of step.
bool GmsPage::AddResult(const UID& uid, const char* name, int32_t level, int32_t flags) {
    if (!name || !name[0] || !(flags & kQueryGm) || FindRow(name) >= 0)
        return false;
    const int32_t record = int32_t(records_.size());
    const std::string levelText = std::to_string(level);
    const bool added = showLevel_ ? AppendRow({name, levelText}, record, kWhite) : AppendRow({name}, record, kWhite);
    if (!added)
        return false;
    SocialContact r;
    r.uid = uid;
    CopyName(r.name, name);
    r.level = level;
    records_.push_back(r);
    // A new row is appended at the end, so the last one is it. The record is already stored at
    // this point, so a lookup set off by the selection finds it.
    ReselectRemembered(ListBox::GetRow(list_, ListBox::GetRowCount(list_) - 1), uid);
    return true;
}

// ---- Who ----------------------------------------------------------------------------------------------------------

WhoPage::~WhoPage() {
    flow_.Release();
}

// With levels shown, builds the filter controls, lets the flow place them and puts the list under
// them. Without levels there is no filter row: the control pointers stay null and Refresh reads
// them as 0 or unchecked.
void WhoPage::Build(Glyph* page, int32_t width, int32_t height) {
    if (!page)
        return;
    listTop_ = 4;
    if (showLevel_) {
        lft_ = CreateControl(page, CheckBoxClassId, 50, 0, 0, 0, -1, "LFT", nullptr, nullptr);
        pvp_ = CreateControl(page, CheckBoxClassId, 50, 0, 0, 0, -1, "PVP", nullptr, nullptr);
        minLabel_ = CreateControl(page, StringClassId, 55, 20, 0, 0, -1, "Min Level:", "none", nullptr);
        minField_ = CreateControl(page, SLEditClassId, 30, 16, 0, 0, -1, "0", nullptr, nullptr);
        maxLabel_ = CreateControl(page, StringClassId, 65, 20, 0, 0, -1, "Max Level:", "none", nullptr);
        maxField_ = CreateControl(page, SLEditClassId, 30, 16, 0, 0, -1, "0", nullptr, nullptr);
        countyLabel_ = CreateControl(page, StringClassId, 55, 20, 0, 0, -1, "County:", "none", nullptr);
        county_ = CreateControl(page, ComboboxClassId, 80, 16, 0, 0, kCountyComboId, nullptr, nullptr, nullptr);
        // The field is a wrapper around an inner edit. Digits-only goes on the inner one, so
        // FieldNumber meets neither signs nor letters typed by the user.
        for (Glyph* field : {minField_, maxField_}) {
            if (Glyph* edit = field ? MLEdit::GetEdit(field) : nullptr) {
                Edit::SetAlignment(edit, 2);
                Edit::SetDigitsOnly(edit, 1);
            }
            if (field)
                MLEdit::SetText(field, "0");
        }
        if (county_) {
            Glyph::Resize(county_, 80, 32);
            if (Glyph* rows = Combobox::GetListBox(county_)) {
                // The order matters: SocialWnd::OnEvent takes row 1 to mean any county. A cell the
                // list did not accept is freed here.
                for (const char* row : {"Current", "Any"})
                    if (Glyph* cell = String::CreateUniform(row); cell && !ListBox::AddRow(rows, {cell}))
                        Glyph::Free(cell);
                ListBox::SetRowSelected(rows, 0, 1);
                ListBox::NotifySelection(rows, 0);
            }
            Combobox::SetText(county_, "Current");
        }
        flow_.Init(0);
        flow_.horizontalSpacing = 5;
        // The controls were created at 0,0; the order here is the order in which the flow places
        // them.
        for (Glyph* g : {lft_, pvp_, minLabel_, minField_, maxLabel_, maxField_, countyLabel_, county_})
            flow_.Insert(-1, g);
        int32_t w = width, h = 0;
        // h comes back as the height the filters take at this width, so a row that wraps pushes
        // the list further down. A height of 40 puts the list at 44.
        flow_.Arrange(0, 0, &w, &h);
        listTop_ = h + 4;
    }
    if (showLevel_)
        BuildList(page, width, height, {{"Name", 150, 0}, {"Level", 36, 3}, {"Area", width - 186, 0}});
    else
        BuildList(page, width, height, {{"Name", 150, 0}, {"Area", width - 150, 0}});
    if (list_)
        ListBox::SetColumnSortById(list_, 0, 1);
    // Lies over the upper part of the list, 50 pixels below its top, and stays hidden until
    // Refresh finds no filter set.
    filterNotice_ = CreateControl(page, StringClassId, width, 20, 0, listTop_ + 50, -1,
                                  "Please select at least one filter for your query", "none", nullptr);
    if (filterNotice_) {
        String::SetColor(filterNotice_, 255, 255, 255, 255);
        Glyph::Show(filterNotice_, 0);
    }
    limitNotice_ = CreateControl(page, StringClassId, width, 20, 0, height - 16, -1,
                                 "Result limit reached. Please adjust your filters", "none", nullptr);
    if (limitNotice_) {
        String::SetColor(limitNotice_, 250, 250, 0, 128);
        Glyph::Show(limitNotice_, 0);
        // The notice overlaps the bottom of the list; without this flag it would catch clicks
        // meant for the rows beneath.
        limitNotice_->flags |= GF_NO_HIT;
    }
}

// A missing or empty field reads as 0, which Refresh treats as no limit.
int32_t WhoPage::FieldNumber(Glyph* field) const {
    char text[32] = "";
    if (field)
        MLEdit::GetText(field, text, sizeof text);
    return int32_t(std::strtol(text, nullptr, 10));
}

// Sends the query when forced or when no timer runs. With both levels 0, "Any" county and neither
// box checked there is nothing to narrow the search, so the notice appears instead of a query.
// "Current" counts as a filter by itself. The timer is started in either case.
void WhoPage::Refresh(bool force) {
    if (!OwnerShown())
        return;
    if (force || !timer_) {
        const int32_t min = FieldNumber(minField_), max = FieldNumber(maxField_);
        const int32_t flags =
            (lft_ && CheckBox::IsChecked(lft_) ? kQueryLft : 0) | (pvp_ && CheckBox::IsChecked(pvp_) ? kQueryPvp : 0);
        if (min == 0 && max == 0 && anyCounty && flags == 0) {
            if (filterNotice_)
                Glyph::Show(filterNotice_, 1);
        } else {
            // A new query makes both notices stale; AddResult shows the limit one again if the
            // answer is long enough.
            for (Glyph* notice : {filterNotice_, limitNotice_})
                if (notice)
                    Glyph::Show(notice, 0);
            // A current county not known yet (-1) asks for any county rather than sending an id no county has.
            const int32_t county = anyCounty ? 0 : std::max(currentCounty, 0);
            SendOnlineQuery(uint32_t(min), uint32_t(max), uint32_t(county), uint32_t(flags));
        }
    }
    EnsureTimer(kRefreshSeconds);
}

// For a change of filter: old results go at once, and a running timer starts its interval afresh
// so the automatic refresh doesn't follow right behind this query.
void WhoPage::Requery() {
    Clear();
    if (timer_)
        timer_->Restart();
    Refresh(true);
}

// Keeps row and record in step as GmsPage::AddResult does: index from the size, row first, record
// after. Duplicated names are dropped.
bool WhoPage::AddResult(const UID& uid, const char* name, int32_t level, int32_t county) {
    if (!name || !name[0] || FindRow(name) >= 0)
        return false;
    const int32_t record = int32_t(records_.size());
    const std::string area = AreaText(county);
    const std::string levelText = std::to_string(level);
    const bool added =
        showLevel_ ? AppendRow({name, levelText, area}, record, kWhite) : AppendRow({name, area}, record, kWhite);
    if (!added)
        return false;
    SocialContact r;
    r.uid = uid;
    CopyName(r.name, name);
    r.level = level;
    r.county = county;
    records_.push_back(r);
    ReselectRemembered(ListBox::GetRow(list_, ListBox::GetRowCount(list_) - 1), uid);
    // The notice appears with the result that reaches the limit. Nothing is cut off here; further
    // results are still added.
    if (records_.size() >= kResultLimit && limitNotice_)
        Glyph::Show(limitNotice_, 1);
    return true;
}

// Fills in five levels either way without going below 0: level 20 gives 15 to 25, level 3 gives 0
// to 8. It sends no query itself.
void WhoPage::SetLevelRange(int32_t level) {
    char text[16];
    if (minField_) {
        std::snprintf(text, sizeof text, "%d", std::max(level - 5, 0));
        MLEdit::SetText(minField_, text);
    }
    if (maxField_) {
        std::snprintf(text, sizeof text, "%d", level + 5);
        MLEdit::SetText(maxField_, text);
    }
}

// Submitting a field or clicking the LFT box searches again at once. What is left goes to the
// shared handler, which opens the player menu.
int32_t WhoPage::OnPageMessage(Glyph* glyph, GlyphMessage* m) {
    if (m->code == GM_SUBMIT) {
        Requery();
        return 0;  // the class handler sees it too
    }
    if (m->code == GM_CLICKED && lft_) {
        Glyph* source = ArgGlyph(m->args[0]);
        // The click may be reported by the check box or by the small box glyph inside it.
        if (source == lft_ || source == CheckBox::GetBox(lft_)) {
            Requery();
            return 0;
        }
    }
    return SocialListPage::OnPageMessage(glyph, m);
}
