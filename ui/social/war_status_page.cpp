// The "War Status" tab of the "Guild War" window: the wargroup box, the guild's war listing with its editor and the
// own statistics in peace; during a war the score panel (clock or result, both guilds and scores, the ranked terms
// and each side's callouts), the callout offer and the forfeit.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/glyph_message.h"
#include "gui/widgets/check_box.h"
#include "gui/widgets/combo_box.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/gui_font.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/tooltips.h"
#include "ui/items/money_display.h"
#include "ui/social/guild_commands.h"
#include "ui/social/guild_war_wnd.h"
#include "ui/social/guild_window_local.h"

namespace {

using guild_ui::Mgr;

// Handler override of the page glyph. It reaches the page object through userC and passes on to
// the class handler whatever OnPageMessage answers with 0. Once ~WarStatusPage has cleared userC,
// messages go straight to the class handler, so a glyph that outlives its page object stays
// usable.
int32_t WarPageHandler(Glyph* glyph, GlyphMessage* m) {
    auto* page = glyph ? static_cast<WarStatusPage*>(glyph->userC) : nullptr;
    if (page && page->OnPageMessage(glyph, m))
        return 1;
    return glyph ? GlyphClass::CallHandler(glyph->classId, glyph, m) : 0;
}

// One row of a result table. The two tables below can't be merged, since a code may differ in
// meaning between them: 8 is an existing listing in one and a forfeit under way in the other.
struct CodeText {
    int32_t code;
    const char* text;
};
constexpr CodeText kListingResults[] = {
    {0, "Your guild is now listed for war"},
    {1, "Creating war listing..."},
    {2, "Waiting for response, try again later"},
    {3, "You do not have permission to do that"},
    {4, "You are not in a guild"},
    {5, "The specified start date is invalid"},
    {7, "Wargroup is empty"},
    {8, "Your guild already has a listing"},
    {9, "There was an error listing your guild"},
};
constexpr CodeText kForfeitResults[] = {
    {2, "Waiting for response, try again later"},
    {3, "You do not have permission to do that"},
    {4, "You are not in a guild"},
    {7, "There was an error forfeiting the war"},
    {8, "Forfeiting war..."},
    {9, "Guild war succesfully forfeited"},
};

constexpr int32_t kBold = 2;  // the text style of the scores

// Linear search through a table whose length is deduced from the array. A code without a row, such
// as 6 among the listing results, gives null, and both callers then leave the status line as it
// stands.
template <size_t N>
const char* TextOf(const CodeText (&rows)[N], int32_t code) {
    for (const CodeText& r : rows)
        if (r.code == code)
            return r.text;
    return nullptr;
}

// Makes a white string control and returns it, or null if creation failed. Callers that need the
// text later find it again by id; purely static labels such as "Score" pass 0.
Glyph* WhiteText(Glyph* parent, int32_t id, int32_t w, int32_t h, int32_t x, int32_t y, const char* text,
                 bool centred) {
    Glyph* s = CreateControl(parent, StringClassId, w, h, x, y, id, text, "none", nullptr);
    if (s) {
        String::SetColor(s, 255, 255, 255, 255);
        if (centred)
            String::SetAlignment(s, 1);
    }
    return s;
}

// The tooltip window of a guild's name: a framed window holding a statistics panel without frame.
Glyph* StatsTip(WarStatsPanel* panel, Glyph* owner) {
    Glyph* window = Glyph::Create(WindowClassId, nullptr);
    if (!window)
        return nullptr;
    ::Frame::SetSkin(window, Glyph::GetSkin(window), "tooltip");
    // Ten units more than the panel each way, to leave room for the skin's border around the
    // client area that holds the panel.
    Glyph::Resize(window, WarStatsPanel::kWidth + 10, WarStatsPanel::kHeight + 10);
    // Created without statistics. The score panel supplies them through SetStats: its own guild's
    // once in Create, the opponent's on each Refresh, because the opponent changes with the war.
    WarStatsPanel::Create(panel, nullptr, Window::GetClient(window), 0, 0, false);
    if (owner)
        Glyph::SetTooltip(owner, window);
    return window;
}

// Appends one callout as two cells, player and time left. The time is formatted once here, so the
// row shows a newer time only after RefreshCallouts has rebuilt the list.
void CalloutRow(Glyph* list, const GuildCallout& c) {
    char left[16];
    war_ui::FormatClock(c.timeLeft, left, sizeof left);
    Glyph* cells[2] = {String::CreateWithText(c.playerName), String::CreateWithText(left)};
    for (Glyph* cell : cells)
        if (cell)
            String::SetColor(cell, 255, 255, 255, 255);
    ListBox::AddRow(list, {cells[0], cells[1]});
}

}  // namespace

// ---- Score panel ----------------------------------------------------------------------------------------------------

WarScorePanel::WarScorePanel() = default;

// Releases what the panel made beside its child controls: the money display and the two tooltip
// windows, each pointer being cleared once its window is freed.
WarScorePanel::~WarScorePanel() {
    wager_.reset();
    for (Glyph*& tip : tipWindows_)
        if (tip) {
            Glyph::Free(tip);
            tip = nullptr;
        }
}

// Looks a child up by id on each call instead of storing pointers. The result is null before
// Create has succeeded or when that child could not be made, hence the null checks at many of the
// uses.
Glyph* WarScorePanel::Control(int32_t id) const {
    return panel_ ? Glyph::FindChildById(panel_, id) : nullptr;
}

// Turns a missing text into an empty string, so callers can use the result without a null check.
const char* WarScorePanel::Text(int32_t id) const {
    const char* text = String::GetText(Control(id));
    return text ? text : "";
}

// Builds all rows once, ranked or not; UpdateRankedRows and Refresh later show, hide, move and
// fill them. Returns false, with nothing else built, if the container view can't be made. The war
// pointer is kept rather than copied, so the war must outlive its use by the panel.
bool WarScorePanel::Create(Glyph* parent, int32_t x, int32_t y, const GuildWar* war) {
    panel_ = CreateControl(parent, ViewClassId, kWidth, kHeight, x, y, 0, nullptr, nullptr, nullptr);
    if (!panel_)
        return false;
    Glyph* p = panel_;
    WhiteText(p, kCaption, 515, 20, 0, 12, "War Starts In", true);
    WhiteText(p, kClock, 515, 20, 0, 28, "", true);
    Glyph* own = WhiteText(p, kOwnName, 217, 40, 0, 5, "", true);
    Glyph* enemy = WhiteText(p, kEnemyName, 217, 20, kRightX, 5, "", true);
    WhiteText(p, 0, 217, 20, 0, 35, "Score", true);
    WhiteText(p, 0, 217, 20, kRightX, 35, "Score", true);
    WhiteText(p, kOwnScore, 217, 20, 0, 50, "0", true);
    WhiteText(p, kEnemyScore, 217, 20, kRightX, 50, "0", true);
    WhiteText(p, kLimitLabel, 515, 20, 0, 52, "Score Limit", true);
    WhiteText(p, kLimit, 515, 20, 0, 68, "", true);
    WhiteText(p, kHandicapLabel, 217, 20, kRightX, 84, "Handicap", true);
    WhiteText(p, kHandicap, 217, 20, kRightX, 99, "", true);
    WhiteText(p, kWagerLabel, 515, 20, 0, 92, "Wager", true);
    // Starts at the left edge; Refresh centres it, since its width depends on the amount shown.
    wager_ = std::make_unique<MoneyDisplay>(true, false, p, 0, 108, kWager, 81, 0, false, false);
    WhiteText(p, kOwnCalloutsLabel, 217, 20, 0, 136, "Active Callouts", true);
    WhiteText(p, kEnemyCalloutsLabel, 217, 20, kRightX, 136, "Active Callouts", true);
    // Side 0 is the own guild in the left column, side 1 the opponent in the right one.
    // RefreshCallouts fills the lists and totals made here.
    for (int32_t side = 0; side < 2; ++side) {
        Glyph* list = CreateControl(p, ListBoxClassId, 237, 90, side ? 272 : 5, 152,
                                    side ? kEnemyCallouts : kOwnCallouts, nullptr, nullptr, nullptr);
        if (list) {
            ApplyListSkin(list);
            ListBox::SetColumnCount(list, 2);
            ListBox::SetColumnTitle(list, 0, "Player");
            ListBox::SetColumnWidth(list, 0, 138);
            ListBox::SetColumnTitle(list, 1, "Time Left");
            ListBox::SetColumnWidth(list, 1, 70);
            ListBox::SetColumnAlignment(list, 1, 2);
        }
        WhiteText(p, side ? kEnemyTotal : kOwnTotal, 237, 20, side ? 272 : 5, 244, "Total: 0,  Remaining: 0", false);
    }
    // The clock in Arial 10, the names in Arial 13, the scores in Arial 16 (drawn bold); the toolkit's font where a
    // face cannot be had.
    constexpr struct {
        int32_t id;
        int32_t size;
    } kFonts[] = {{kClock, 10}, {kOwnName, 13}, {kEnemyName, 13}, {kOwnScore, 16}, {kEnemyScore, 16}};
    // The size of each font is registered separately. A result of 0 or less counts as failure and
    // leaves that control's font untouched.
    for (const auto& f : kFonts)
        if (const int32_t font = Font::Register("Arial", f.size, 0); font > 0)
            String::SetFont(Control(f.id), font);
    tipWindows_[0] = StatsTip(&ownTip_, own);
    tipWindows_[1] = StatsTip(&enemyTip_, enemy);
    GuildMgr* m = Mgr();
    ownTip_.SetStats(m ? &m->OwnWarStats() : nullptr);
    // Assigned directly instead of through SetWar, which returns early when the pointer is
    // unchanged. The rows need their first setup even when there is no war, in which case
    // UpdateRankedRows hides the ranked ones and Refresh does nothing.
    war_ = war;
    UpdateRankedRows();
    Refresh();
    return true;
}

// Compares the address, not the contents. A war whose data changes in place is therefore not
// noticed here: its ranked rows and stored result stay until UpdateRankedRows is called
// separately, as the page does on a wars-changed event.
void WarScorePanel::SetWar(const GuildWar* war) {
    if (war == war_)
        return;
    war_ = war;
    UpdateRankedRows();
    Refresh();
}

void WarScorePanel::Show(bool show) {
    if (panel_)
        Glyph::Show(panel_, show);
}

// Switches the rows that exist in ranked wars alone and forgets the previous war's result. It also
// shows the handicap rows of an even war, which Refresh hides again, so a Refresh has to follow.
void WarScorePanel::UpdateRankedRows() {
    const bool ranked = war_ && war_->terms.ranked;
    // Treats the ids from kLimitLabel to kEnemyCalloutsLabel as one unbroken run. The order of
    // these constants thus decides what is toggled: an id inserted between them joins the ranked
    // rows, and one moved outside drops out.
    for (int32_t id = kLimitLabel; id <= kEnemyCalloutsLabel; ++id)
        if (Glyph* c = Control(id))
            Glyph::Show(c, ranked);
    if (wager_)
        wager_->Show(ranked);
    // Without this, a "Victory" from an earlier war could appear as the outcome of the next one.
    result = kNoResult;
}

// Writes the current war's state into the controls and can be repeated freely. It needs both a war
// and a built panel, and otherwise leaves the old texts in place.
void WarScorePanel::Refresh() {
    if (!war_ || !panel_)
        return;
    // A war that isn't running counts as finished once either side has a score. At 0 to 0 it is
    // taken as not yet begun, and the clock is shown under "War Starts In".
    const bool result_shown = !war_->running && (war_->ownScore != 0 || war_->opponentScore != 0);
    String::SetText(Control(kCaption), war_->running  ? "Time Remaining"
                                       : result_shown ? "War Result"
                                                      : "War Starts In");
    GuildMgr* m = Mgr();
    const GuildNameRecord* own = m ? m->GetGuildName(m->OwnGuildId()) : nullptr;
    // Each name is cut with an ellipsis to its column; its tooltip stays the guild's statistics window.
    for (const auto& [id, name] :
         {std::pair{kOwnName, own ? own->name : ""}, std::pair{kEnemyName, war_->opponent.name}}) {
        String::SetText(Control(id), name);
        FitTextWithEllipsis(Control(id), name);
    }
    char text[64] = "";
    if (result_shown) {
        // 1 is a victory, 0 a defeat, and other values except kNoResult a tie. With kNoResult the
        // text stays empty, so the caption "War Result" stands over a blank line.
        if (result != kNoResult)
            std::snprintf(text, sizeof text, "%s", result == 1 ? "Victory" : result == 0 ? "Defeat" : "Tied");
    } else {
        war_ui::FormatClock(war_->warClock, text, sizeof text);
    }
    String::SetText(Control(kClock), text);
    for (const auto& [id, score] :
         {std::pair{kOwnScore, war_->ownScore}, std::pair{kEnemyScore, war_->opponentScore}}) {
        std::snprintf(text, sizeof text, "%d", score);
        // Passes the control's present font back in, so that drawing in bold keeps the Arial 16
        // set in Create, or the toolkit's font if that could not be registered.
        if (StringData* d = String::Data(Control(id)))
            String::SetTextEx(Control(id), text, int32_t(std::strlen(text)), d->font, kBold);
    }
    if (war_->terms.ranked) {
        if (war_->terms.scoreLimit == 0)
            std::snprintf(text, sizeof text, "None");
        else
            std::snprintf(text, sizeof text, "%d", war_->terms.scoreLimit);
        String::SetText(Control(kLimit), text);
        Glyph* label = Control(kHandicapLabel);
        Glyph* value = Control(kHandicap);
        // The handicap is a percentage with 100 as neutral, so at 100 neither label nor value is
        // shown.
        const bool even = war_->terms.handicap == 100;
        for (Glyph* c : {label, value})
            if (c)
                Glyph::Show(c, !even);
        if (!even) {
            // The pair of rows moves under the guild the handicap applies to: the left column for
            // the own guild, the right one for the opponent.
            const int32_t x = war_->terms.handicapOwn ? 0 : kRightX;
            Glyph::Move(label, x, 84);
            Glyph::Move(value, x, 99);
            // Shows the distance from 100 with its sign: 120 becomes "+20%" and 80 becomes "-20%".
            // The cast comes before the subtraction to keep the result signed.
            std::snprintf(text, sizeof text, "%+d%%", int32_t(war_->terms.handicap) - 100);
            String::SetText(value, text);
        }
        if (wager_) {
            // A negative wager is raised to 0 first; converted directly, -1 would become
            // 4294967295.
            wager_->SetAmount(uint32_t(std::max(war_->terms.wager, 0)));
            // Centres the amount in the 515 wide panel, whose middle is 257: a shown width of 80
            // gives x = 217. The amount has to be set first, as the width is read from what is
            // displayed.
            wager_->Move(257 - wager_->ShownWidth() / 2, 108);
        }
        RefreshCallouts();
    }
    ownTip_.Refresh();
    enemyTip_.SetStats(&war_->opponent);
}

// Rebuilds both lists and totals from the war's callouts. The old rows go first, otherwise each
// refresh would add every callout again.
void WarScorePanel::RefreshCallouts() {
    if (!war_)
        return;
    Glyph* ownList = Control(kOwnCallouts);
    Glyph* enemyList = Control(kEnemyCallouts);
    for (Glyph* l : {ownList, enemyList})
        if (l)
            ListBox::DeleteAllRows(l);
    const int own = war_->CountOwnCallouts();
    const int all = int(war_->callouts.size());
    char text[64];
    std::snprintf(text, sizeof text, "Total: %d,  Remaining: %d", own, war_->RemainingOwnCallouts());
    String::SetText(Control(kOwnTotal), text);
    // A callout that isn't the own guild's belongs to the enemy: of 5 callouts with 2 own ones,
    // the enemy's total is 3.
    std::snprintf(text, sizeof text, "Total: %d,  Remaining: %d", all - own, war_->RemainingEnemyCallouts());
    String::SetText(Control(kEnemyTotal), text);
    GuildMgr* m = Mgr();
    // Without a guild manager the own guild id is 0, so callouts bearing a real guild's id land in
    // the enemy's list.
    const int32_t ownGuild = m ? m->OwnGuildId() : 0;
    for (const GuildCallout& c : war_->callouts)
        if (Glyph* list = c.guildId == ownGuild ? ownList : enemyList)
            CalloutRow(list, c);
    for (Glyph* l : {ownList, enemyList})
        if (l) {
            // Sorted and laid out once after the last row, instead of after each insertion.
            ListBox::SortRows(l);
            ListBox::Relayout(l);
        }
}

// ---- Page -----------------------------------------------------------------------------------------------------------

WarStatusPage::WarStatusPage(GuildWarWnd* owner) : owner_(owner) {}

// Unregisters first so that no guild event reaches a page being torn down, then cuts the glyph's
// link back to this object, which WarPageHandler would otherwise follow.
WarStatusPage::~WarStatusPage() {
    Unregister();
    if (page_)
        page_->userC = nullptr;
}

Glyph* WarStatusPage::Control(int32_t id) const {
    return page_ ? Glyph::FindChildById(page_, id) : nullptr;
}

// Creates the controls for both states, peace and war, on the same page. Some overlap, and Layout
// decides which are visible; the closing Refresh applies that choice before the page is used.
void WarStatusPage::Build(Glyph* page, int32_t w, int32_t h) {
    if (!page)
        return;
    page_ = page;
    // Set before the handler is installed, so that the first message through WarPageHandler
    // already finds its page.
    page->userC = this;
    Glyph::SetHandlerOverride(page, WarPageHandler);
    // The shared control maker gives only pictures their tooltips: the three of this page are attached here. Only
    // the listing button's tooltip and the no-listing line name the guild term; the other two are as written.
    const auto withTip = [](Glyph* control, const std::string& tip) {
        if (control && !Glyph::GetTooltip(control))
            CreateTooltip(tip.c_str(), control, 0);
        return control;
    };
    withTip(CreateControl(page, CheckBoxClassId, 150, 20, 10, 15, kWargroup, "Join the Wargroup", nullptr, nullptr),
            "Wargroup\nJoining the wargroup will allow you to participate in wars.  You may not join the wargroup "
            "while a ranked war is in progress.");
    withTip(CreateControl(page, ButtonClassId, 150, 20, 10, 40, kListing, "Create Listing", nullptr, nullptr),
            guild_ui::Termed("War Listing\nThe war listing will help you find other guilds to war against. Creating a "
                             "listing will allow you to specify your ideal rules for war and make it easier for other "
                             "guilds to challenge you."));
    WhiteText(page, kNoListing, 300, 20, 200, 45, guild_ui::Termed("Your guild does not have a war listing").c_str(),
              false);
    if (Glyph* label =
            withTip(CreateControl(page, StringClassId, 35, 20, 170, 18, kTypeLabel, "Type:", "none", nullptr),
                    "War Type\nUnranked wars will not affect your guild's rating."))
        Glyph::Show(label, 0);
    // The order of the entries matters: index 0 is ranked and 1 unranked, both where Layout
    // selects an entry and where OnPageMessage reads the chosen one.
    if (Glyph* type = war_ui::MakeCombo(page, kType, 110, 205, 15, {"Ranked", "Unranked"}))
        Glyph::Show(type, 0);
    GuildMgr* m = Mgr();
    score_.Create(page, 10, 10, m ? &m->CurrentWar() : nullptr);
    score_.Show(false);
    if (Glyph* line = CreateControl(page, PictureClassId, 536, 1, 0, 280, kSeparator, nullptr, "none", nullptr))
        Picture::SetColor(line, 64, 64, 64, 255);
    CreateControl(page, StringClassId, 150, 20, 10, h - 72, kOfferLabel, "Offer Callout:", "none", nullptr);
    CreateControl(page, SLEditClassId, 150, 20, 10, h - 55, kCalloutName, "", nullptr, nullptr);
    CreateControl(page, ButtonClassId, 150, 20, 10, h - 30, kSendOffer, "Send Offer", nullptr, nullptr);
    CreateControl(page, ButtonClassId, 150, 20, w - 160, h - 30, kForfeit, "Forfeit War", nullptr, nullptr);
    WarTermsEditor::Create(&editor_, page, 45);
    editor_.Show(false);
    WarStatsPanel::Create(&ownStats_, m ? &m->OwnWarStats() : nullptr, page, 10, 250);
    Refresh(1);
}

// Derives visibility, enabled state and positions from the guild manager and editing_. There are
// three main states: at war (a war id other than 0), a listing shown or edited, and neither. Since
// everything is set anew on each call, it can be run after any change.
void WarStatusPage::Layout() {
    GuildMgr* m = Mgr();
    const GuildWar* war = m ? &m->CurrentWar() : nullptr;
    const bool atWar = war && war->warId != 0;
    const bool hasListing = m && m->OwnListingId() != 0;
    // The editor serves both purposes: read-only it displays the existing listing, and during
    // editing it takes the input for a new or changed one.
    const bool listingMode = hasListing || editing_;
    const bool manage = m && m->CanManageWargroup();
    score_.Show(atWar);
    editor_.Show(!atWar && listingMode);
    if (Glyph* label = Control(kTypeLabel))
        Glyph::Show(label, !atWar && listingMode);
    if (Glyph* type = Control(kType)) {
        Glyph::Show(type, !atWar && listingMode);
        Glyph::Enable(type, editing_);
    }
    ownStats_.Show(!atWar);

    if (Glyph* box = Control(kWargroup)) {
        GuildLookup lookup;
        const GuildMember* self = m ? m->FindOwnMemberByUid(m->OwnCharacter(), &lookup) : nullptr;
        // Without a reliable record of the player's own membership, the box is cleared and
        // disabled rather than showing a guess.
        if (!self || !lookup.Ok()) {
            CheckBox::SetChecked(box, 0);
            SetControlEnabled(0, box, false, 0, false, nullptr);
        } else {
            CheckBox::SetChecked(box, self->InWargroup());
            // A member already in the wargroup keeps the box enabled even without the right to
            // join, so that leaving remains possible. A war, running or still being prepared,
            // disables it for everyone.
            const bool may = manage || m->CanJoinWargroup() || self->InWargroup();
            SetControlEnabled(0, box, may && !atWar, 0, false, nullptr);
        }
        // During a war the box moves below the separator at 280, because the score panel takes its
        // usual place.
        Glyph::Move(box, 10, atWar ? 290 : 15);
    }
    if (Glyph* listing = Control(kListing)) {
        Glyph::Show(listing, !atWar && !editing_);
        SetControlEnabled(0, listing, manage, 0, true, hasListing && !editing_ ? "Edit Listing" : "Create Listing");
    }
    editor_.SetReadOnly(!editing_);
    // Copying is skipped while editing; otherwise any guild event that triggers a Refresh would
    // overwrite the terms being entered. hasListing also implies that m isn't null.
    if (hasListing && !editing_) {
        if (const GuildWar* listing = m->FindWar(m->OwnListingId())) {
            editor_.CopyTerms(listing->terms);
            war_ui::SelectCombo(Control(kType), listing->terms.ranked ? 0 : 1);
            editor_.SetRanked(listing->terms.ranked);
        }
    }
    // Callouts can be offered only in a running war whose terms allow at least one, and by a
    // member who may manage the wargroup. atWar guarantees that war isn't null here.
    const bool calloutsPossible = atWar && war->running && war->terms.callouts >= 1 && manage;
    if (Glyph* line = Control(kSeparator))
        Glyph::Show(line, atWar);
    for (int32_t id : {kOfferLabel, kCalloutName, kSendOffer})
        if (Glyph* c = Control(id))
            Glyph::Show(c, calloutsPossible);
    if (Glyph* send = Control(kSendOffer))
        SetControlEnabled(0, send, !war || war->CountOwnCallouts() != int(war->terms.callouts), 0, false, nullptr);
    if (Glyph* forfeit = Control(kForfeit))
        Glyph::Show(forfeit, atWar && manage);
    if (Glyph* none = Control(kNoListing))
        Glyph::Show(none, !hasListing && !atWar && !editing_);
}

// Common path for events and mode changes: Layout first, then the status line, then the figures.
// The parameter is unused. SetWar precedes the score panel's Refresh so that a replaced war is the
// one displayed.
void WarStatusPage::Refresh(int32_t) {
    Layout();
    GuildMgr* m = Mgr();
    const GuildWar* war = m ? &m->CurrentWar() : nullptr;
    // The status line and the two buttons are the current page's: another page's stay as they are.
    if (IsCurrent() && owner_) {
        // Editing takes precedence over the war state, and a war id of 0 means no war. A war with
        // an id that isn't running is described as being prepared.
        const char* text = editing_                  ? "Creating a war listing"
                           : !war || war->warId == 0 ? "Your guild is not at war"
                           : war->running            ? "Your guild is at war"
                                                     : "Your guild is preparing for war";
        ShowGuildWarText(text, owner_);
        owner_->SetButton(0, editing_, "List War");
        owner_->SetButton(1, editing_, "Cancel");
    }
    score_.SetWar(war);
    score_.Refresh();
    ownStats_.Refresh();
}

// Starts or ends editing. Ending it lets Layout copy the listing's terms back into the editor,
// which discards unsent changes if the guild has a listing.
void WarStatusPage::SetEditing(bool editing) {
    if (editing)
        Layout();  // the listing's terms are copied in before editing starts
    editing_ = editing;
    Refresh(1);
}

// Returns the manager's result code, or 3 when there is no manager or the editor has no terms. In
// the listing table, 3 reads "You do not have permission to do that".
int32_t WarStatusPage::SendListing() {
    GuildMgr* m = Mgr();
    if (!m || !editor_.Terms())
        return 3;
    return m->PostWarListing(*editor_.Terms());
}

void WarStatusPage::OnListingResult(int32_t code) {
    if (const char* text = TextOf(kListingResults, code))
        ShowGuildWarText(text, owner_);
}

void WarStatusPage::OnForfeitResult(int32_t code) {
    if (const char* text = TextOf(kForfeitResults, code))
        ShowGuildWarText(text, owner_);
}

// Returns 1 for a message dealt with here and 0 to let the class handler have it as well. The
// paint message is among the latter: the frame is drawn in addition to the normal handling.
int32_t WarStatusPage::OnPageMessage(Glyph* glyph, GlyphMessage* m) {
    if (m->code == GM_PAINT_AFTER && glyph == page_) {
        war_ui::PaintFrame(page_);
        return 0;
    }
    Glyph* source = ArgGlyph(m->args[0]);
    if (!source)
        return 0;
    GuildMgr* mgr = Mgr();
    if (m->code == GM_CLICKED) {
        Glyph* box = Control(kWargroup);
        // A click may come from the check box control or from the box glyph inside it, so both are
        // accepted. The click sends a request; the lasting check mark is set by Layout from the
        // member record.
        if (box && (source == box || source == CheckBox::GetBox(box))) {
            if (GuildCommands* commands = GuildCommands::Current(); commands && mgr)
                commands->SetWargroupFlag(mgr->OwnCharacter(), nullptr);
            return 1;
        }
        if (source == Control(kListing)) {
            SetEditing(true);
            return 1;
        }
        if (source == Control(kSendOffer)) {
            // One byte beyond the name limit for the terminating zero.
            char name[kNameLimit + 1] = "";
            MLEdit::GetText(Control(kCalloutName), name, sizeof name);
            if (GuildCommands* commands = GuildCommands::Current())
                commands->RequestCallout(UID{}, name);
            return 1;
        }
        if (source == Control(kForfeit)) {
            // Set before the request goes out, so that the flag is already up when the answer
            // event arrives, however soon that is.
            forfeitPending_ = true;
            if (mgr)
                mgr->ForfeitWar();
            return 1;
        }
        return 0;
    }
    if (m->code == GM_SELECTION_CHANGED && source == Control(kType)) {
        editor_.SetRanked(m->args[1] == 0);
        return 1;
    }
    return 0;
}

// Turns guild events into refreshes and status texts. It returns false on every path, including
// for events it has acted on.
bool WarStatusPage::OnGuildEvent(const GuildEvent& e) {
    switch (e.kind) {
        case kGuildEventInfo:
        case kGuildEventWargroup:
        case kGuildEventWarStarted:
            Refresh(1);
            break;
        case kGuildEventWarTermsResult:
            if (IsCurrent())
                OnListingResult(int32_t(e.words[0]));
            break;
        case kGuildEventChallengeAnswered:
            // Remembers that the war may change in place. SetWar would overlook that, so the next
            // wars-changed event updates the ranked rows explicitly.
            if (e.words[1] == 0)
                visibilityDirty_ = true;
            break;
        case kGuildEventAnswerResult:
            // The forfeit's answer ends the wait: later answers (a challenge's) are not the forfeit's.
            if (forfeitPending_) {
                forfeitPending_ = false;
                OnForfeitResult(int32_t(e.words[0]));
            }
            break;
        case kGuildEventWarsChanged:
            if (visibilityDirty_) {
                // Has to come before Refresh, which hides the handicap rows again if the new war
                // is even.
                score_.UpdateRankedRows();
                visibilityDirty_ = false;
            }
            Refresh(1);
            break;
        case kGuildEventWarEnded:
            // Stored before the refresh that displays it. The closing message comes after, because
            // Refresh writes its own status line on the current page and would replace it.
            score_.result = e.byte;
            Refresh(1);
            ShowGuildWarText("War has just ended!", owner_);
            break;
        default:
            break;
    }
    return false;
}
