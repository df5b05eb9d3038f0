// The "Guild War" window: frame, tab group with its three pages, status line and the two buttons that the current
// page owns; and the war listing page.
#include "ui/social/guild_war_wnd.h"

#include <algorithm>
#include <cstdio>

#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/glyph_message.h"
#include "gui/widgets/combo_box.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "ui/social/guild_local.h"
#include "ui/social/guild_window_local.h"
#include "ui/ui_shell.h"

namespace {

using guild_ui::Mgr;

// Builds the war window, sends clicks on its two bottom buttons to the page of the current tab,
// and runs the listing page. A search asks the manager for listings, and a later event fills the
// list with rows that carry war ids. Choosing a row looks the war up by that id and shows its
// terms, and the Challenge button hands it to the challenges page. A current war, recognised by a
// nonzero war id, hides the challenges tab and withholds that button.
bool AtWar() {
    const GuildMgr* m = Mgr();
    return m && m->CurrentWar().warId != 0;
}

// Userdata must hold a pointer of exactly the Page type, since the cast is unchecked. A nonzero
// answer from OnPageMessage ends the message; 0 passes it on to the glyph's class handler.
template <class Page>
int32_t PageHandler(Glyph* glyph, GlyphMessage* m) {
    auto* page = glyph ? static_cast<Page*>(glyph->userC) : nullptr;
    if (page && page->OnPageMessage(glyph, m))
        return 1;
    return glyph ? GlyphClass::CallHandler(glyph->classId, glyph, m) : 0;
}

}  // namespace

void ShowGuildWarText(const char* text, GuildWarWnd* window) {
    if (window)
        window->ShowText(text);
}

// ---- Window ---------------------------------------------------------------------------------------------------------

GuildWarWnd::~GuildWarWnd() {
    // The tabs are released while the window is still whole, because the pages keep a raw pointer
    // back to it.
    tabs_.reset();
    ReleaseCalendarPopup();
}

bool GuildWarWnd::Build(Glyph* parent, const WindowPlacement* placement) {
    WindowPlacement p{};
    if (placement)
        p = *placement;
    // A negative coordinate counts as no saved place. On a screen 800 wide, x becomes (800 - 540)
    // / 2 = 130.
    if (!placement || p.x < 0 || p.y < 0) {
        int32_t sw = 800, sh = 600;
        UiShellCall::ScreenSize(&sw, &sh);
        p.x = (sw - kWidth) / 2;
        p.y = 100;
    }
    // A saved size is overwritten, so only the position of a placement is honoured.
    p.width = kWidth;
    p.height = kHeight;
    if (!BuildFrame(this, parent, kFrameId, kFrameFlags, &p, guild_detail::Termed("Guild War", false).c_str()))
        return false;
    if (Glyph* bar = CreateControl(client, ViewClassId, kWidth, 26, 0, 424, 0, nullptr, nullptr, nullptr))
        (void)bar;
    status_line_ = CreateControl(client, StringClassId, 280, 20, 8, 431, 0, "", "none", nullptr);
    if (status_line_)
        String::SetColor(status_line_, 255, 255, 255, 255);
    tabs_ = std::make_unique<TabGroup>();
    // If this fails the three page pointers stay null, which is why the other methods test them
    // before use.
    if (TabGroup::Create(TabGroup::kTabRowHeight, tabs_.get(), client, 2, 2, 536)) {
        tabs_->pageWidth = 536;
        tabs_->pageHeight = 420 - TabGroup::kTabRowHeight;
        // The pages must be added in the order of the Tab enum: OnEvent and SelectTab use those
        // values as tab indexes, so swapping two pages would send button clicks to the wrong one.
        status_ = new WarStatusPage(this);
        TabGroup::AddTab(tabs_.get(), status_, true);
        challenges_ = new GuildChallengesPage(this);
        TabGroup::AddTab(tabs_.get(), challenges_, true);
        listing_ = new WarListingPage(this);
        TabGroup::AddTab(tabs_.get(), listing_, true);
    }
    // SetButton ignores a button that is still null, so both are made before SelectTab brings up
    // the first page.
    first_ = CreateControl(client, ButtonClassId, 75, 20, 382, 428, 0, "Accept", nullptr, nullptr);
    second_ = CreateControl(client, ButtonClassId, 75, 20, 462, 428, 0, "Decline", nullptr, nullptr);
    if (GuildMgr* m = Mgr())
        m->RequestChallenges();
    SelectTab(kStatusTab);
    if (AtWar())
        ShowChallengesTab(false);
    // The base version is called by name, so the window starts hidden without going through the
    // override below.
    GameWindow::Show(false, false);
    return true;
}

void GuildWarWnd::Show(bool show, bool playSound) {
    GameWindow::Show(show, playSound);
    // A war can begin or end while the window is hidden, so the challenges tab is decided anew at
    // each showing.
    if (show)
        ShowChallengesTab(!AtWar());
}

void GuildWarWnd::ShowText(const char* text) {
    if (status_line_)
        String::SetText(status_line_, text ? guild_detail::Termed(text, false).c_str() : "");
}

const char* GuildWarWnd::StatusText() const {
    const char* text = status_line_ ? String::GetText(status_line_) : nullptr;
    return text ? text : "";
}

// An index other than 0 or 1 is ignored. Caption and enabled state are applied only when the
// button is shown; hiding it leaves both as they were.
void GuildWarWnd::SetButton(int index, bool show, const char* caption, bool enabled) {
    Glyph* b = Button(index);
    if (!b)
        return;
    Glyph::Show(b, show);
    if (show)
        SetControlEnabled(0, b, enabled, 0, caption != nullptr, caption);
}

void GuildWarWnd::SelectTab(int32_t index) {
    if (tabs_)
        TabGroup::Select(tabs_.get(), index);
}

void GuildWarWnd::ShowChallengesTab(bool show) {
    if (tabs_ && challenges_)
        TabGroupPage::SetTabVisible(tabs_.get(), challenges_, show);
}

// Reads the shown flag of the tab's own button, so there is no separate state to keep in step.
bool GuildWarWnd::ChallengesTabShown() const {
    return challenges_ && challenges_->tabButton && Glyph::TestFlag(challenges_->tabButton, GF_SHOWN);
}

int32_t GuildWarWnd::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    if (message != GM_CLICKED || !args || !tabs_)
        return GameWindow::OnEvent(g, message, args);
    // The clicked glyph is the second argument here, while the pages' message handler takes it
    // from the first.
    Glyph* button = ArgGlyph(args[1]);
    if (!button || (button != first_ && button != second_))
        return GameWindow::OnEvent(g, message, args);
    // From here on the click belongs to this window and 1 is returned, even if the page is missing
    // or has nothing to do.
    const bool first = button == first_;
    switch (tabs_->current) {
        case kChallengesTab:
            if (!challenges_)
                break;
            if (first) {
                challenges_->AcceptChallenge();
                if (listing_)
                    listing_->ClearListings();
            } else {
                challenges_->RemoveChallenge();
            }
            break;
        case kStatusTab:
            if (!status_)
                break;
            if (first) {
                // The manager's code is passed straight on, so sending a listing and reporting its
                // result are one step.
                status_->OnListingResult(status_->SendListing());
            } else {
                status_->SetEditing(false);
            }
            break;
        case kListingTab:
            // The listing page shows only the second button, as Challenge, so a click on the first
            // has no meaning here.
            if (!first && listing_ && challenges_) {
                // Null when no row is selected or the manager no longer has the war; the click
                // then does nothing. The challenge is filled in before the tab changes.
                if (const GuildWar* war = listing_->GetSelectedListing()) {
                    challenges_->EditChallenge(war);
                    SelectTab(kChallengesTab);
                }
            }
            break;
        default:
            break;
    }
    return 1;
}

// ---- War listing page -----------------------------------------------------------------------------------------------

WarListingPage::WarListingPage(GuildWarWnd* owner) : owner_(owner) {}

WarListingPage::~WarListingPage() {
    Unregister();
    // PageHandler tests userC, so a message that still reaches the glyph falls through to its
    // class handler.
    if (page_)
        page_->userC = nullptr;
}

Glyph* WarListingPage::Control(int32_t id) const {
    return page_ ? Glyph::FindChildById(page_, id) : nullptr;
}

void WarListingPage::Build(Glyph* page, int32_t, int32_t) {
    if (!page)
        return;
    page_ = page;
    // Set before the handler is installed, so that the handler finds its page from the first
    // message on.
    page->userC = this;
    Glyph::SetHandlerOverride(page, PageHandler<WarListingPage>);
    CreateControl(page, StringClassId, 35, 20, 10, 18, kTypeLabel, "Type:", "none",
                  guild_ui::Termed("War Type\nUnranked wars will not affect your guild's rating.").c_str());
    // The order of the entries matters: index 1 is Unranked, and both readers of this box treat
    // every other index as ranked.
    war_ui::MakeCombo(page, kType, 110, 50, 15, {"Ranked", "Unranked"});
    CreateControl(page, StringClassId, 35, 20, 10, 43, 0, "Find:", "none", nullptr);
    war_ui::MakeCombo(page, 0, 110, 50, 40, {"Best Match"});
    CreateControl(page, ButtonClassId, 150, 20, 10, 65, kSearch, "Search", nullptr, nullptr);
    list_ = CreateControl(page, ListBoxClassId, 360, 150, 170, 15, kList, nullptr, nullptr, nullptr);
    if (list_) {
        ApplyListSkin(list_);
        WarListingWnd::SetupColumns(list_);
        ListBox::DeleteAllRows(list_);
    }
    info_ = CreateControl(page, StringClassId, 300, 60, 200, 225, 0, "Select a listing to view", "none", nullptr);
    if (info_) {
        String::SetColor(info_, 255, 255, 255, 255);
        String::SetAlignment(info_, 1);
    }
    WarTermsEditor::Create(&editor_, page, 220);
    editor_.SetReadOnly(true);
    // Hidden until a row is chosen; until then the prompt in info_ tells the player what to do.
    editor_.Show(false);
    GuildMgr* m = Mgr();
    WarStatsPanel::Create(&ownStats_, m ? &m->OwnWarStats() : nullptr, page, 10, 250);
}

// Returns null without a list, a selection, a manager or a matching record, so callers must test
// it. The pointer belongs to the manager and should not be kept.
const GuildWar* WarListingPage::GetSelectedListing() const {
    const int32_t index = list_ ? ListBox::GetSelectedIndex(list_) : -1;
    Glyph* row = index >= 0 ? ListBox::GetRow(list_, index) : nullptr;
    GuildMgr* m = Mgr();
    // The row keeps the war id: the manager's record it names now (a refreshed list may have replaced it).
    return row && m ? m->FindWar(int32_t(row->userA)) : nullptr;
}

void WarListingPage::ClearListings() {
    if (list_)
        ListBox::DeleteAllRows(list_);
    editor_.Show(false);
}

// Uses the second button because that is the one OnEvent handles on the listing tab.
void WarListingPage::ShowChallengeButton() {
    if (!owner_)
        return;
    owner_->SetButton(0, false);
    owner_->SetButton(1, true, "Challenge", true);
}

void WarListingPage::OnListingsReceived(int32_t count) {
    GuildMgr* m = Mgr();
    if (count > 0 && m && list_) {
        // The filter is the type chosen now, which may differ from the one chosen when the search
        // was sent.
        const bool ranked = war_ui::ComboIndex(Control(kType)) != 1;
        ListBox::DeleteAllRows(list_);
        std::vector<const GuildWar*> wars;
        m->CollectWars(nullptr, &wars);
        for (const GuildWar* war : wars) {
            // The manager's collection can hold wars in other states, so only listings of the
            // chosen type become rows.
            if (war->state != kWarListing || war->terms.ranked != ranked)
                continue;
            // The row keeps the war's id; the record is looked up again when the row is chosen.
            if (Glyph* row = AddWarStatsRow(&war->opponent, list_))
                row->userA = war->warId;
        }
        // Rebuilding the rows drops the selection, so the terms give way to the prompt and both
        // buttons go until a row is chosen again.
        editor_.Show(false);
        if (info_) {
            String::SetText(info_, "Select a listing to view");
            Glyph::Show(info_, 1);
        }
        if (owner_) {
            owner_->SetButton(0, false);
            owner_->SetButton(1, false);
        }
    }
    char text[64];
    // The plural depends on exactly one: 1 gives "1 war listing", 0 gives "0 war listings".
    std::snprintf(text, sizeof text, "Received %d war listing%s", count, count == 1 ? "" : "s");
    ShowGuildWarText(text, owner_);
}

void WarListingPage::Refresh() {
    const int32_t rows = list_ ? ListBox::GetRowCount(list_) : 0;
    if (rows > 0) {
        char text[64];
        std::snprintf(text, sizeof text, "Received %d war listing%s", rows, rows == 1 ? "" : "s");
        ShowGuildWarText(text, owner_);
    } else {
        // An empty list passes null, which clears the status line, so no text from another page
        // lingers.
        ShowGuildWarText(nullptr, owner_);
    }
    if (!AtWar() && owner_) {
        // Challenge is offered only while the selected row still leads to a war the manager knows.
        if (GetSelectedListing()) {
            ShowChallengeButton();
        } else {
            owner_->SetButton(0, false);
            owner_->SetButton(1, false);
        }
    }
}

bool WarListingPage::OnGuildEvent(const GuildEvent& e) {
    switch (e.kind) {
        case kGuildEventInfo:
        case kGuildEventWarsChanged:
            ownStats_.Refresh();
            break;
        // Once a challenge has been answered, the listings found earlier are dropped together with
        // the terms shown for them.
        case kGuildEventChallengeAnswered:
            ClearListings();
            break;
        case kGuildEventListings:
            // The first word of the event is the number of listings; the records themselves are
            // fetched from the manager.
            OnListingsReceived(int32_t(e.words[0]));
            break;
        default:
            break;
    }
    return false;
}

int32_t WarListingPage::OnPageMessage(Glyph* glyph, GlyphMessage* m) {
    if (m->code == GM_PAINT_AFTER && glyph == page_) {
        war_ui::PaintFrame(page_);
        // Returning 0 lets the class handler see the paint message as well, after the frame is
        // drawn.
        return 0;
    }
    Glyph* source = ArgGlyph(m->args[0]);
    if (m->code == GM_CLICKED && source && source == Control(kSearch)) {
        const bool ranked = war_ui::ComboIndex(Control(kType)) != 1;
        // Only sends the request; the rows arrive later with kGuildEventListings, and the status
        // text bridges the wait.
        if (GuildMgr* mgr = Mgr())
            mgr->RequestWarListings(ranked);
        ShowGuildWarText("Requesting listings...", owner_);
        return 1;
    }
    if (m->code == GM_LIST_SELECTION && source == list_ && list_) {
        const GuildWar* war = GetSelectedListing();
        // The selection may be empty or its war gone; the message still counts as handled and the
        // page stays as it is.
        if (!war)
            return 1;
        if (info_)
            Glyph::Show(info_, 0);
        editor_.Show(true);
        // A copy: the manager may drop its record while the editor shows it.
        editor_.CopyTerms(war->terms);
        editor_.SetReadOnly(true);
        // During a war the terms can still be read, but no challenge is offered.
        if (!AtWar())
            ShowChallengeButton();
        return 1;
    }
    return 0;
}
