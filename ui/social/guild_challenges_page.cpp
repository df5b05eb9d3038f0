// The challenges tab of the "Guild War" window: the challenges by direction and type, the selected one's terms,
// composing a challenge to a named guild, counter offers, accepting, declining and withdrawing, and the outcome of
// each request.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/glyph_message.h"
#include "gui/widgets/combo_box.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "ui/social/guild_local.h"
#include "ui/social/guild_war_wnd.h"
#include "ui/social/guild_window_local.h"

namespace {

using guild_ui::Mgr;

// The pages alive now: a confirmation answered after its page went finds it gone.
std::set<GuildChallengesPage*>& LivePages() {
    // Built on the first call, so the set exists before the first page's constructor inserts
    // itself.
    static std::set<GuildChallengesPage*> pages;
    return pages;
}

// Installed by Build as the page glyph's handler override. A message the page doesn't consume, or
// one that arrives after the destructor has cleared userC, goes on to the class's own handler, so
// normal drawing and input keep working.
int32_t PageHandler(Glyph* glyph, GlyphMessage* m) {
    auto* page = glyph ? static_cast<GuildChallengesPage*>(glyph->userC) : nullptr;
    if (page && page->OnPageMessage(glyph, m))
        return 1;
    return glyph ? GlyphClass::CallHandler(glyph->classId, glyph, m) : 0;
}

// The selected challenge's state: status line and the two window buttons.
struct StateRow {
    int32_t state;
    const char* status;
    const char* first;
    // False still shows the first button but disabled, as with "Sent", where it only tells the
    // state.
    bool firstEnabled;
    const char* second;
};
// ShowSelection looks the selected war's state up here. A state without a row gives no status text
// and turns both buttons off.
constexpr StateRow kStates[] = {
    {kWarReceived, "Your guild has been challenged to war", "Accept", true, "Decline"},
    {kWarUnsent, "This challenge has not been sent", "Send", true, "Remove"},
    {kWarSent, "This challenge was issued successfully", "Sent", false, "Withdraw"},
};

// A result code's status line and whether it ends the pending request.
struct ChallengeResultRow {
    int32_t code;
    const char* text;
    bool clears;
};
// Code 1 is an interim answer and leaves challengePending_ set. The other codes end the request,
// after which OnGuildEvent ignores further war terms results until a new challenge goes out.
constexpr ChallengeResultRow kChallengeResults[] = {
    {0, "Challenge delivered successfully", true},
    {1, "Challenging guild to war...", false},
    {2, "Cannot do that now, try again later", true},
    {3, "You do not have permission to do that", true},
    {4, "You are not in a guild", true},
    {5, "The specified start date is invalid", true},
    {6, "The challenged guild does not exist", true},
    {7, "Cannot challenge if no players are in the wargroup", true},
    {8, "The challenged guild is at war", true},
    {9, "There was an error challenging that guild", true},
};
// Code 0 must not clear here: OnCounterResult tests counterPending_ after applying this column,
// and a cleared flag would skip the step that drops the edit copy and selects the war.
constexpr ChallengeResultRow kCounterResults[] = {
    {0, "Challenge delivered successfully", false},
    {1, "Challenge sent", false},
    {2, "Waiting for response, try again later", true},
    {3, "You do not have permission to do that", true},
    {4, "You are not in a guild", true},
    {5, "The specified start date is invalid", true},
    {6, "The challenged guild does not exist", true},
    {7, "Wargroup is empty", true},
    {8, "The challenged guild is at war", true},
    {9, "There was an error sending the challenge", true},
};
// Answers to a challenge have no pending flag, so clears is false throughout. There is no row for
// code 5, so OnResponseResult ignores that code.
constexpr ChallengeResultRow kResponseResults[] = {
    {0, "Sent Response successfully", false},
    {1, "Sending challenge response", false},
    {2, "Cannot send response now, try again later", false},
    {3, "You do not have permission to do that", false},
    {4, "You are not in a guild", false},
    {6, "The challenging guild no longer exists", false},
    {7, "There was an error sending the response", false},
};

// The table size is deduced from the array, so rows can be added without touching a count. A code
// without a row gives null, and the callers then return before changing any state.
template <size_t N>
const ChallengeResultRow* FindResult(const ChallengeResultRow (&rows)[N], int32_t code) {
    for (const ChallengeResultRow& r : rows)
        if (r.code == code)
            return &r;
    return nullptr;
}

constexpr const char* kSelectText = "Select a challenge to view";
constexpr intptr_t kEditCopyRow = 1;  // a row's userB: the row is the page's edit copy

}  // namespace

// Registering in LivePages is what lets a confirmation callback find this page later; the
// destructor removes the entry again.
GuildChallengesPage::GuildChallengesPage(GuildWarWnd* owner) : owner_(owner) {
    editCopy_.Reset();
    LivePages().insert(this);
}

// The glyph may outlive this object, so its userC is cleared; PageHandler would otherwise call
// into a destroyed page.
GuildChallengesPage::~GuildChallengesPage() {
    LivePages().erase(this);
    Unregister();
    if (page_)
        page_->userC = nullptr;
}

// Null before Build has stored the page glyph, so callers check the result before using it.
Glyph* GuildChallengesPage::Control(int32_t id) const {
    return page_ ? Glyph::FindChildById(page_, id) : nullptr;
}

// Creates the controls, then fills them through RefreshList. That call comes last because it reads
// both combos and resets the list, the editor, the details line, the caption and the counter
// button. With a null page nothing is built and page_ keeps its value.
void GuildChallengesPage::Build(Glyph* page, int32_t, int32_t) {
    if (!page)
        return;
    page_ = page;
    // Set before the handler override, which finds the page object through userC.
    page->userC = this;
    Glyph::SetHandlerOverride(page, PageHandler);
    CreateControl(page, StringClassId, 35, 20, 10, 18, 0, "Show:", "none",
                  "Filter\nShows only the wars matching the selected filter.");
    war_ui::MakeCombo(page, kShow, 110, 50, 15, {"Incoming", "Outgoing"});
    CreateControl(page, StringClassId, 35, 20, 10, 43, 0, "Type:", "none",
                  guild_ui::Termed("War Type\nUnranked wars will not affect your guild's rating.").c_str());
    war_ui::MakeCombo(page, kType, 110, 50, 40, {"Ranked", "Unranked"});
    CreateControl(page, StringClassId, 35, 20, 10, 87, 0, "Clan:", "none", nullptr);
    CreateControl(page, SLEditClassId, 110, 20, 50, 85, kName, "", nullptr, nullptr);
    CreateControl(page, ButtonClassId, 150, 20, 10, 110, kChallenge, "Challenge Clan", nullptr, nullptr);
    list_ = CreateControl(page, ListBoxClassId, 360, 150, 170, 15, kList, nullptr, nullptr, nullptr);
    if (list_) {
        ApplyListSkin(list_);
        WarListingWnd::SetupColumns(list_);
    }
    if (Glyph* caption = CreateControl(page, StringClassId, 300, 20, 200, 200, kCaption,
                                       "Edit rules below before sending:", "none", nullptr)) {
        String::SetColor(caption, 255, 255, 255, 255);
        String::SetAlignment(caption, 1);
        Glyph::Show(caption, 0);
    }
    details_ = CreateControl(page, StringClassId, 300, 60, 200, 225, 0, kSelectText, "none", nullptr);
    if (details_) {
        String::SetColor(details_, 255, 255, 255, 255);
        String::SetAlignment(details_, 1);
    }
    WarTermsEditor::Create(&editor_, page, 220);
    GuildMgr* m = Mgr();
    WarStatsPanel::Create(&ownStats_, m ? &m->OwnWarStats() : nullptr, page, 10, 250);
    if (Glyph* counter =
            CreateControl(page, ButtonClassId, 150, 20, 275, 170, kCounter, "Counter Offer", nullptr, nullptr))
        Glyph::Show(counter, 0);
    RefreshList();
}

// Index 1 is "Outgoing" in the order Build gives the combo. Any other index counts as incoming.
bool GuildChallengesPage::OutgoingShown() const {
    return war_ui::ComboIndex(Control(kShow)) == 1;
}

// Tests against "Unranked", index 1, so any other index counts as ranked.
bool GuildChallengesPage::RankedShown() const {
    return war_ui::ComboIndex(Control(kType)) != 1;
}

// The row keeps the war id and a marker, not a pointer, so GetSelectedChallenge looks the record
// up afresh each time. The edit copy is recognised by its address: pass editCopy_ itself, since a
// copy of it would be listed as one of the manager's wars.
void GuildChallengesPage::AddWarRow(const GuildWar& war) {
    if (Glyph* row = AddWarStatsRow(&war.opponent, list_)) {
        row->userA = war.warId;
        row->userB = &war == &editCopy_ ? kEditCopyRow : 0;
    }
}

// Also shows the line again, because OnSelectionChanged hides it while a challenge's terms are on
// view.
void GuildChallengesPage::SetDetails(const char* text) {
    if (!details_)
        return;
    String::SetText(details_, guild_detail::Termed(text, false).c_str());
    Glyph::Show(details_, 1);
}

// Rebuilds the rows from the manager's wars that match both filters, then drops the selection and
// everything that depended on it. Callers that want to keep a selection must note it beforehand
// and select again afterwards, and a details text of their own must be set after this call, which
// ends on the "select" prompt.
void GuildChallengesPage::RefreshList() {
    if (!list_)
        return;
    const bool outgoing = OutgoingShown();
    const bool ranked = RankedShown();
    ListBox::DeleteAllRows(list_);
    if (GuildMgr* m = Mgr()) {
        std::vector<const GuildWar*> wars;
        m->CollectWars(nullptr, &wars);
        for (const GuildWar* war : wars)
            if (war->outgoing == outgoing && war->state != kWarListing && war->terms.ranked == ranked)
                AddWarRow(*war);
    }
    // The edit copy is listed under Outgoing, after the manager's wars. War id 0 means there is
    // none. A new challenge, id -1, ignores the type filter: with Ranked shown, an unranked copy
    // with id -1 is listed, while an unranked counter offer with id 12 is not.
    if (outgoing && editCopy_.warId != 0 && (editCopy_.warId == -1 || editCopy_.terms.ranked == ranked))
        AddWarRow(editCopy_);
    // Detaches the editor from the edit copy's terms, which OnSelectionChanged may have handed it
    // by pointer.
    editor_.SetTerms(nullptr);
    editor_.SetReadOnly(true);
    editor_.Show(false);
    SetDetails(kSelectText);
    if (owner_) {
        owner_->SetButton(0, false);
        owner_->SetButton(1, false);
    }
    for (int32_t id : {kCounter, kCaption})
        if (Glyph* c = Control(id))
            Glyph::Show(c, 0);
}

// Gives the edit copy for a marked row, otherwise the manager's record by id. Null when nothing is
// selected, there is no manager, or it no longer has that war. The pointer is not owned and should
// not be held across calls that change the manager's wars.
const GuildWar* GuildChallengesPage::GetSelectedChallenge() const {
    const int32_t index = list_ ? ListBox::GetSelectedIndex(list_) : -1;
    Glyph* row = index >= 0 ? ListBox::GetRow(list_, index) : nullptr;
    if (!row)
        return nullptr;
    if (row->userB == kEditCopyRow)
        return &editCopy_;
    GuildMgr* m = Mgr();
    return m ? m->FindWar(int32_t(row->userA)) : nullptr;
}

// Takes the first row with the id, whether or not it is the edit copy. The edit copy is added last
// by RefreshList, so the manager's record comes first when both are listed. With no match the
// selection stays as it was.
void GuildChallengesPage::SelectRowOfWar(int32_t warId) {
    if (!list_)
        return;
    for (int32_t i = 0; i < ListBox::GetRowCount(list_); ++i) {
        Glyph* row = ListBox::GetRow(list_, i);
        if (row && row->userA == warId) {
            ListBox::ClearSelection(list_);
            ListBox::SetRowSelectedQuiet(list_, i, 1);
            ListBox::ScrollToSelection(list_);
            // Called directly so that the editor, caption and buttons follow a selection made by
            // code.
            OnSelectionChanged();
            return;
        }
    }
}

// Unlike SelectRowOfWar, this tells a counter offer being edited from the manager's record it was
// made from. Both carry the same war id, so the edit marker has to match too.
void GuildChallengesPage::SelectChallenge(const GuildWar* war) {
    if (!war || !list_)
        return;
    for (int32_t i = 0; i < ListBox::GetRowCount(list_); ++i) {
        Glyph* row = ListBox::GetRow(list_, i);
        const bool edit = row && row->userB == kEditCopyRow;
        if (row && row->userA == war->warId && edit == (war == &editCopy_)) {
            ListBox::ClearSelection(list_);
            ListBox::SetRowSelectedQuiet(list_, i, 1);
            ListBox::ScrollToSelection(list_);
            OnSelectionChanged();
            return;
        }
    }
}

// Puts the selected challenge's state into the owner window's status line and two buttons. Without
// a matching state the text is null and both buttons are turned off.
void GuildChallengesPage::ShowSelection() {
    const GuildWar* war = GetSelectedChallenge();
    const StateRow* row = nullptr;
    for (const StateRow& r : kStates)
        if (war && r.state == war->state)
            row = &r;
    ShowGuildWarText(row ? row->status : nullptr, owner_);
    if (!owner_)
        return;
    owner_->SetButton(0, row != nullptr, row ? row->first : nullptr, row && row->firstEnabled);
    owner_->SetButton(1, row != nullptr, row ? row->second : nullptr, true);
}

// Loads the selected challenge into the editor and sets the controls around it. Without a
// selection it returns early and leaves the page as it is.
void GuildChallengesPage::OnSelectionChanged() {
    const GuildWar* war = GetSelectedChallenge();
    if (!war)
        return;
    if (details_)
        Glyph::Show(details_, 0);
    editor_.Show(true);
    // The edit copy is edited in place, so its changes survive selecting another row and coming
    // back.
    if (war == &editCopy_)
        editor_.SetTerms(&editCopy_.terms);
    else
        editor_.CopyTerms(war->terms);  // a copy: the manager may drop its record while it is shown
    // Terms can be changed only until the challenge is sent. Incoming and sent ones are shown for
    // reading.
    editor_.SetReadOnly(war->state != kWarUnsent);
    editor_.SetRanked(war->terms.ranked);
    // The status line and the two buttons belong to the owner window, so they are left alone
    // unless this page is the current one.
    if (IsCurrent())
        ShowSelection();
    // Counter offers are made against incoming challenges. The edit copy counts as outgoing, so
    // the button is hidden for it.
    if (Glyph* counter = Control(kCounter))
        Glyph::Show(counter, !war->outgoing);
    if (Glyph* caption = Control(kCaption)) {
        char text[64];
        if (war->state == kWarUnsent)
            std::snprintf(text, sizeof text, "Edit rules below before sending:");
        else
            std::snprintf(text, sizeof text, "This is %s war.", war->terms.ranked ? "a ranked" : "an unranked");
        String::SetText(caption, text);
        Glyph::Show(caption, 1);
    }
}

// Both combos are set before the single refresh, since RefreshList reads them. For example,
// outgoing and unranked selects index 1 in both.
void GuildChallengesPage::SetFilters(bool outgoing, bool ranked) {
    war_ui::SelectCombo(Control(kShow), outgoing ? 1 : 0);
    war_ui::SelectCombo(Control(kType), ranked ? 0 : 1);
    RefreshList();
}

// Returns 1 for a message it has dealt with and 0 to let PageHandler pass it to the class handler.
// Painting is handled before args[0] is read as a source glyph, and returns 0 so that the class
// handler still runs.
int32_t GuildChallengesPage::OnPageMessage(Glyph* glyph, GlyphMessage* m) {
    if (m->code == GM_PAINT_AFTER && glyph == page_) {
        war_ui::PaintFrame(page_);
        return 0;
    }
    Glyph* source = ArgGlyph(m->args[0]);
    if (!source)
        return 0;
    if (m->code == GM_CLICKED && source == Control(kCounter)) {
        EditChallenge(GetSelectedChallenge());
        return 1;
    }
    if (m->code == GM_CLICKED && source == Control(kChallenge)) {
        GuildMgr* mgr = Mgr();
        if (!mgr || !mgr->CanManageWargroup()) {
            ShowGuildWarText("You do not have permission to do that", owner_);
            return 1;
        }
        char name[kNameLimit + 1] = "";
        MLEdit::GetText(Control(kName), name, sizeof name);
        const GuildNameRecord* own = mgr->GetGuildName(mgr->OwnGuildId());
        // An empty name and the player's own guild get the same answer. The comparison ignores
        // case, and is skipped when the own guild's name is not known.
        if (!name[0] || (own && strcasecmp(name, own->name) == 0)) {
            ShowGuildWarText("No guild specified", owner_);
            return 1;
        }
        GuildWar war;
        // Id -1 marks a challenge that has no war id yet. AcceptChallenge sends such a one by
        // guild name instead of as a counter offer.
        war.warId = -1;
        war.terms.startTime = WarTermsEditor::NextHour();
        war.terms.duration = 4;
        war.terms.ranked = RankedShown();
        war.opponent.Clear();
        std::snprintf(war.opponent.name, sizeof war.opponent.name, "%s", name);
        war.state = kWarUnsent;
        war.outgoing = true;
        // EditChallenge copies the record, so passing a local variable is fine.
        EditChallenge(&war);
        MLEdit::SetText(Control(kName), "");
        return 1;
    }
    if (m->code == GM_LIST_SELECTION && source == list_) {
        OnSelectionChanged();
        return 1;
    }
    if (m->code == GM_SELECTION_CHANGED && source == Control(kShow)) {
        RefreshList();
        ShowGuildWarText(nullptr, owner_);
        return 1;
    }
    if (m->code == GM_SELECTION_CHANGED && source == Control(kType)) {
        const GuildWar* selected = GetSelectedChallenge();
        // Worked out before RefreshList, which empties the list and with it the selection.
        const bool composing = selected == &editCopy_ && editCopy_.warId == -1;
        editor_.SetRanked(RankedShown());
        RefreshList();
        ShowGuildWarText(nullptr, owner_);
        // A new challenge stays selected when the type changes, so the combo also sets the type
        // being composed. A counter offer or an existing challenge loses its selection instead.
        if (composing) {
            SelectChallenge(&editCopy_);
            // Selecting the copy set the editor from the copy's stored type; the combo's choice
            // has the last word.
            editor_.SetRanked(RankedShown());
        }
        return 1;
    }
    return 0;
}

// ---- Actions --------------------------------------------------------------------------------------------------------

void GuildChallengesPage::EditChallenge(const GuildWar* war) {
    if (!war)
        return;
    GuildMgr::CopyWar(editCopy_, *war);
    editCopy_.state = kWarUnsent;
    editCopy_.outgoing = true;
    // Switches the filters to where the copy is listed; otherwise SelectChallenge would find no
    // row for it.
    SetFilters(true, editCopy_.terms.ranked);
    SelectChallenge(&editCopy_);
}

// Handles the first window button. An incoming challenge is accepted after a confirmation. An
// outgoing one is sent: with a war id as a counter offer, with id -1 as a new challenge to the
// named guild.
void GuildChallengesPage::AcceptChallenge() {
    const GuildWar* war = GetSelectedChallenge();
    GuildMgr* mgr = Mgr();
    if (!war || !mgr)
        return;
    if (!war->outgoing) {
        const std::string text = std::string(
            "You are about to accept a war. After accepting a war, members of the "
            "wargroup cannot be changed until the war has ended.\n\nAre you sure?");
        // The answer comes back later, so the callback gets the war id and not the record. The
        // page pointer is only compared with the live pages before it is used.
        guild_detail::Confirm(
            "Accept War", text.c_str(), nullptr,
            [](void* object, Glyph*, uint32_t result, intptr_t value) {
                auto* page = static_cast<GuildChallengesPage*>(object);
                if (LivePages().count(page))
                    page->OnAcceptConfirmed(result, int32_t(value));
            },
            this, war->warId);
        return;
    }
    // The editor's terms come first, because for a manager's record it works on a copy and changes
    // made there are not in war->terms. Taken by value, since OnCounterResult may reset the edit
    // copy.
    const WarTerms terms = editor_.Terms() ? *editor_.Terms() : war->terms;
    if (war->warId != -1) {
        // Set before the call, as its result goes straight to OnCounterResult, which reads the
        // flag. For a war other than the edit copy's the flag is not set, so success leaves the
        // edit copy alone.
        if (war->warId == editCopy_.warId)
            counterPending_ = true;
        OnCounterResult(mgr->CounterChallenge(war->warId, terms));
        return;
    }
    if (mgr->CanManageWargroup())
        mgr->SendWarTerms(terms, war->opponent.name);
    challengePending_ = true;
}

void GuildChallengesPage::OnAcceptConfirmed(uint32_t result, int32_t warId) {
    constexpr uint32_t kYes = 4;
    if (result != kYes)
        return;
    GuildMgr* mgr = Mgr();
    // Recorded before the result is handled: OnResponseResult uses it to choose between the
    // accepted and the refused path, for the immediate result and for a later answer event.
    lastResponse_ = kAccepted;
    // Code 3 is the "no permission" row, so a missing manager or right is reported without sending
    // anything.
    OnResponseResult(mgr && mgr->CanManageWargroup() ? mgr->SendChallengeResponse(warId, 0) : 3);
}

// Handles the second window button. Challenges that are incoming or already sent are answered with
// response 1, which declines or withdraws them; acceptance uses 0. An unsent outgoing one is
// dropped locally, without a response.
void GuildChallengesPage::RemoveChallenge() {
    const GuildWar* war = GetSelectedChallenge();
    GuildMgr* mgr = Mgr();
    if (!war || !mgr)
        return;
    if (!war->outgoing || war->state == kWarReceived || war->state == kWarSent) {
        lastResponse_ = war->outgoing ? kWithdrew : kDeclined;
        OnResponseResult(mgr->CanManageWargroup() ? mgr->SendChallengeResponse(war->warId, 1) : 3);
        return;
    }
    const char* text = "Pending challenge removed";
    // Compared by address, because a counter offer shares its id with the manager's war.
    // Forgetting by id here would remove that war instead of the edit copy.
    if (war == &editCopy_) {
        editCopy_.Reset();
        text = "Counter offer removed";
    } else {
        mgr->ForgetWar(war->warId);
    }
    RefreshList();
    ShowGuildWarText(text, owner_);
}

void GuildChallengesPage::OnChallengeResult(int32_t code, int32_t warId) {
    const ChallengeResultRow* row = FindResult(kChallengeResults, code);
    if (!row)
        return;
    if (row->clears)
        challengePending_ = false;
    // On success the edit copy is reset before the refresh, so it is no longer listed, and the
    // delivered war is selected by the id that came with the result.
    if (code == 0) {
        editCopy_.Reset();
        RefreshList();
        SelectRowOfWar(warId);
    }
    // After the selection, whose state line it replaces: the outcome is what the player asked to see.
    ShowGuildWarText(row->text, owner_);
}

// Called with the immediate result of sending and again for a later event. For example, code 1
// shows "Challenge sent" and keeps counterPending_; a following code 0 then drops the edit copy
// and selects the war.
void GuildChallengesPage::OnCounterResult(int32_t code) {
    const ChallengeResultRow* row = FindResult(kCounterResults, code);
    if (!row)
        return;
    ShowGuildWarText(row->text, owner_);
    if (row->clears)
        counterPending_ = false;
    if (code == 0 && counterPending_) {
        // Saved first, because Reset clears the copy that holds the id.
        const int32_t warId = editCopy_.warId;
        editCopy_.Reset();
        counterPending_ = false;
        RefreshList();
        SelectRowOfWar(warId);
        ShowGuildWarText("Counter offer delivered successfully", owner_);
    }
}

// Shows the outcome of the last answer. Any code but 0 leaves the list and selection as they are.
// After a refusal the list is refreshed; after an acceptance it is emptied and the window moves to
// the status tab.
void GuildChallengesPage::OnResponseResult(int32_t code) {
    const ChallengeResultRow* row = FindResult(kResponseResults, code);
    if (!row)
        return;
    ShowGuildWarText(row->text, owner_);
    if (code != 0)
        return;
    if (lastResponse_ == kDeclined || lastResponse_ == kWithdrew) {
        RefreshList();
        char text[64];
        std::snprintf(text, sizeof text, "You %s this challenge", lastResponse_ == kWithdrew ? "withdrew" : "declined");
        // Set after RefreshList, which would replace it with the "select" prompt.
        SetDetails(text);
        return;
    }
    if (list_)
        ListBox::DeleteAllRows(list_);
    if (owner_) {
        owner_->SelectTab(GuildWarWnd::kStatusTab);
        owner_->ShowChallengesTab(false);
    }
}

// Handles a new or changed challenge. An empty list switches its filters to the challenge and
// selects it; otherwise the filters stay and the player's selection is restored where possible.
void GuildChallengesPage::OnChallengeUpdated(int32_t warId) {
    GuildMgr* mgr = Mgr();
    const GuildWar* war = mgr ? mgr->FindWar(warId) : nullptr;
    if (!war || !list_)
        return;
    if (ListBox::GetRowCount(list_) == 0) {
        SetFilters(war->outgoing, war->terms.ranked);
        SelectChallenge(war);
        return;
    }
    if (war->outgoing == OutgoingShown() && war->terms.ranked == RankedShown())
        AddWarRow(*war);
    const GuildWar* selected = GetSelectedChallenge();
    if (!selected)
        return;
    // Kept as values: RefreshList clears the selection, and the row has to be found again
    // afterwards.
    const int32_t selectedId = selected->warId;
    const bool selectedEdit = selected == &editCopy_;
    RefreshList();
    // When the selected challenge itself changed it is left unselected with a notice, so the
    // player selects it again to see the new terms.
    if (selectedId == warId && !selectedEdit) {
        SetDetails(OutgoingShown() ? "Received counter offer for selected challenge"
                                   : "Counter offer sent for selected challenge");
    } else if (selectedEdit) {
        SelectChallenge(&editCopy_);
    } else {
        SelectRowOfWar(selectedId);
    }
}

// Reason 0 closes the challenges tab and moves to the status tab, as after accepting. Reason 2
// reports the challenge as no longer valid, and any other reason as declined. The manager must
// still have the war at this point, or nothing happens.
void GuildChallengesPage::OnChallengeRemoved(int32_t warId, int32_t reason) {
    GuildMgr* mgr = Mgr();
    const GuildWar* war = mgr ? mgr->FindWar(warId) : nullptr;
    if (!war || !list_)
        return;
    if (reason == 0) {
        ListBox::DeleteAllRows(list_);
        if (owner_) {
            owner_->SelectTab(GuildWarWnd::kStatusTab);
            owner_->ShowChallengesTab(false);
        }
        return;
    }
    if (war->outgoing != OutgoingShown())
        return;
    // Read before the rows are deleted, while the selection still exists.
    const GuildWar* selected = GetSelectedChallenge();
    if (selected && selected != &editCopy_ && selected->warId == warId) {
        editor_.Show(false);
        SetDetails(reason == 2 ? "Selected challenge is no longer valid" : "Selected challenge was declined");
        for (int32_t id : {kCounter, kCaption})
            if (Glyph* c = Control(id))
                Glyph::Show(c, 0);
        if (owner_) {
            owner_->SetButton(0, false);
            owner_->SetButton(1, false);
        }
    }
    // Runs from the last row down, so deleting one does not shift the rows still to be checked.
    // The edit copy's row stays even with the same id.
    for (int32_t i = ListBox::GetRowCount(list_) - 1; i >= 0; --i) {
        Glyph* row = ListBox::GetRow(list_, i);
        if (row && row->userA == warId && row->userB != kEditCopyRow)
            ListBox::DeleteRow(list_, i);
    }
}

bool GuildChallengesPage::OnGuildEvent(const GuildEvent& e) {
    // The words' meaning depends on the kind: w0 is a result code for the result events and a war
    // id for a challenge or its answer. w1 is the war id of a terms result or the reason of an
    // answer.
    const int32_t w0 = int32_t(e.words[0]), w1 = int32_t(e.words[1]);
    switch (e.kind) {
        case kGuildEventInfo:
            ownStats_.Refresh();
            break;
        case kGuildEventWarTermsResult:
            // Results are taken only while a challenge of this page is waiting for one.
            if (challengePending_)
                OnChallengeResult(w0, w1);
            break;
        case kGuildEventChallenge:
            OnChallengeUpdated(w0);
            break;
        case kGuildEventCounterResult:
            OnCounterResult(w0);
            break;
        case kGuildEventChallengeAnswered:
            OnChallengeRemoved(w0, w1);
            break;
        case kGuildEventAnswerResult:
            OnResponseResult(w0);
            break;
        case kGuildEventWarsChanged:
            RefreshList();
            ownStats_.Refresh();
            break;
        case kGuildEventWarEnded:
            ShowTab(true);
            break;
        default:
            break;
    }
    return false;
}
