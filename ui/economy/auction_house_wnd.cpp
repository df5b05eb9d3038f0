// The Auction House window and its search panel.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/frame_timer.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/glyph_message.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/simple_combo_box.h"
#include "gui/widgets/spinner.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/window_services.h"
#include "ui/economy/auction_categories.h"
#include "ui/economy/auction_pages.h"
#include "ui/economy/auction_text.h"
#include "ui/economy/auction_windows.h"
#include "ui/items/item_slot.h"
#include "ui/items/money_display.h"
#include "ui/ui_shell.h"

namespace {

// Builds the auction window from a search panel, four tabs beside it and a status line along the
// bottom, and keeps them in step with AuctionMgr. A search reads the panel's controls into one
// criteria object and hands it to the manager, whose events return to the panel to start a
// postponed search or report a result. Combo rows are matched to the shared category table by
// position, so that table must stay unchanged once the panel is built. A repeating timer and an
// application event both lead to the distance check, which closes the window when the auctioneer
// is too far away. Create must run before the window is shown, because the panel's measured width
// decides the frame's size.
AuctionHouseWnd* g_window = nullptr;

constexpr int32_t kNameWidth = 45;
constexpr int32_t kSpinnerWidth = 45, kSpinnerHeight = 18;
constexpr int32_t kLevelMax = 999, kAttributeMax = 250;
// The skin palette's entries of the bottom strip (the windows' bottom bars) and of the status text.
constexpr int32_t kBottomBarEntry = 71, kTextEntry = 73;

Glyph* TextLabel(Glyph* parent, int32_t id) {
    return CreateControl(parent, StringClassId, 0, 0, 0, 0, -1, AuctionText(id), nullptr, nullptr);
}

Glyph* NumberSpinner(Glyph* parent, int32_t maximum) {
    Glyph* s = CreateControl(parent, SpinnerClassId, kSpinnerWidth, kSpinnerHeight, 0, 0, -1, nullptr, nullptr, nullptr);
    if (s) {
        Spinner::SetRange(s, 0, float(maximum));
        Spinner::SetValue(s, 0);
    }
    return s;
}

// Drops the fraction, so 2.7 gives 2. A missing spinner and any value not above zero give 0, which
// BuildCriteria takes as no limit.
uint32_t SpinnerWhole(Glyph* s) {
    if (!s)
        return 0;
    const float v = Spinner::GetValue(s);
    return v > 0 ? uint32_t(v) : 0;
}

// Gives -1 when the combo or its list is missing, so callers need one test for both no control and
// no selection.
int32_t SelectedRow(Glyph* combo) {
    Glyph* list = combo ? SimpleCombobox::GetListBox(combo) : nullptr;
    return list ? ListBox::GetSelectedIndex(list) : -1;
}

}  // namespace

// The table is made on the first call and is the same one for every caller. CheckDistance copes
// with its distance callback being unset.
AuctionWindowLinkTable& AuctionWindowLinks() {
    static AuctionWindowLinkTable links;
    return links;
}

// ---- Search panel ---------------------------------------------------------------------------------------------

AuctionSearchPanel::AuctionSearchPanel(AuctionHouseWnd* window) : window_(window) {}

AuctionSearchPanel::~AuctionSearchPanel() {
    // The panel glyph can outlive this object. With userC cleared, PanelHandler finds no owner and
    // passes messages to the class handler instead of using a destroyed panel.
    if (panel_)
        panel_->userC = nullptr;
    // The money boxes free their containers before the window's glyphs go.
    minPrice_.reset();
    maxPrice_.reset();
}

// Returns the panel's full width, from which Create works out the window's width, or 0 if the
// panel glyph cannot be made. The row counter advances on the last cell of each line, so a new
// control goes in with the same pattern: label at row, control at row++.
int32_t AuctionSearchPanel::Build(Glyph* parent, int32_t x, int32_t y) {
    panel_ = CreateChildGlyph(GlyphClassId, parent, 10, 10, x, y, -1);
    if (!panel_)
        return 0;
    panel_->userC = this;
    // userC is set before this because the handler finds its object through it.
    Glyph::SetHandlerOverride(panel_, PanelHandler);
    grid_.columnSpacing = grid_.rowSpacing = 4;
    uint32_t row = 0;
    grid_.SetCell(row, 0, TextLabel(panel_, kStrNameContains), 0, 1, 0);
    nameEdit_ = CreateControl(panel_, SLEditClassId, kNameWidth, 18, 0, 0, -1, nullptr, nullptr, nullptr);
    grid_.SetCell(row++, 1, nameEdit_, 0, 1, 0);
    grid_.SetCell(row, 0, TextLabel(panel_, kStrBidAtLeast), 0, 1, 0);
    minPrice_ = std::make_unique<MoneyDisplay>(false, true, panel_, 0, 0, -1, 0, 0, false, false);
    grid_.SetCell(row++, 1, minPrice_->Container(), 0, 1, 0);
    grid_.SetCell(row, 0, TextLabel(panel_, kStrBidAtMost), 0, 1, 0);
    maxPrice_ = std::make_unique<MoneyDisplay>(false, true, panel_, 0, 0, -1, 0, 0, false, false);
    grid_.SetCell(row++, 1, maxPrice_->Container(), 0, 1, 0);

    // Level: the label, then Min and Max each beside its spinner.
    grid_.SetCell(row++, 0, TextLabel(panel_, kStrItemLevel), 0, 1, 1);
    grid_.SetCell(row, 0, TextLabel(panel_, kStrMin), 2, 1, 0);
    minLevel_ = NumberSpinner(panel_, kLevelMax);
    grid_.SetCell(row++, 1, minLevel_, 0, 1, 0);
    grid_.SetCell(row, 0, TextLabel(panel_, kStrMax), 2, 1, 0);
    maxLevel_ = NumberSpinner(panel_, kLevelMax);
    grid_.SetCell(row++, 1, maxLevel_, 0, 1, 0);

    const auto& entries = AuctionCategories();
    const int32_t attributes = AuctionAttributeEntryCount();
    // With no attribute entries this whole block is left out. The search copes with that, as
    // SelectedRow and SpinnerWhole accept null controls and report no choice and no limit.
    if (attributes > 0) {
        grid_.SetCell(row++, 0, TextLabel(panel_, kStrRequiredAttribute), 0, 1, 1);
        attributeList_ = CreateControl(panel_, SimpleComboboxClassId, 140, 18, 0, 0, -1, nullptr, nullptr, nullptr);
        // Headings are added as rows too, which keeps row i equal to table entry i; BuildCriteria
        // and SelectRow index the table by that row.
        for (int32_t i = 0; i < attributes && attributeList_; ++i)
            SimpleCombobox::AddTextRow(attributeList_, entries[size_t(i)].name);
        if (attributeList_)
            SimpleCombobox::SetRowSelected(attributeList_, 0, 1);
        grid_.SetCell(row++, 0, attributeList_, 0, 1, 1);
        grid_.SetCell(row, 0, TextLabel(panel_, kStrMin), 2, 1, 0);
        minAttribute_ = NumberSpinner(panel_, kAttributeMax);
        grid_.SetCell(row++, 1, minAttribute_, 0, 1, 0);
        grid_.SetCell(row, 0, TextLabel(panel_, kStrMax), 2, 1, 0);
        maxAttribute_ = NumberSpinner(panel_, kAttributeMax);
        grid_.SetCell(row++, 1, maxAttribute_, 0, 1, 0);
    }
    grid_.SetCell(row++, 0, TextLabel(panel_, kStrSearch), 0, 1, 1);
    categoryList_ = CreateControl(panel_, SimpleComboboxClassId, 140, 18, 0, 0, -1, nullptr, nullptr, nullptr);
    // Category rows start at the first entry after the attributes: with 10 attributes, row 2 shows
    // entry 12. BuildCriteria adds the same offset back.
    for (size_t i = size_t(attributes); i < entries.size() && categoryList_; ++i)
        SimpleCombobox::AddTextRow(categoryList_, entries[i].name);
    if (categoryList_ && entries.size() > size_t(attributes))
        SimpleCombobox::SetRowSelected(categoryList_, 0, 1);
    grid_.SetCell(row++, 0, categoryList_, 0, 1, 1);
    // 48 wide, not 40: the label's margins inside a button leave 40 too narrow for "Search".
    searchButton_ = CreateControl(panel_, ButtonClassId, 48, 18, 0, 0, kSearchButtonId, AuctionText(kStrSearch),
                                  nullptr, nullptr);
    grid_.SetCell(row++, 1, searchButton_, 2, 1, 0);

    int32_t w = 0, h = 0;
    grid_.Arrange(5, 2, &w, &h);
    // The added 10 and 4 are twice the offsets 5 and 2 given to Arrange, leaving the same margin
    // on opposite sides.
    Glyph::Resize(panel_, w + 10, h + 4);
    return w + 10;
}

void AuctionSearchPanel::SetNameText(const char* text) {
    if (nameEdit_)
        MLEdit::SetText(nameEdit_, text ? text : "");
    nameDirty_ = true;
}

void AuctionSearchPanel::TakeItemName(const char* name) { SetNameText(name); }

// Fails only when the name cannot be split within the house's limits, and then leaves criteria_ as
// it was, since the split comes before any change. After that every filter is either set or
// cleared: criteria_ lives on between searches, so a filter skipped here would carry over from the
// previous one.
bool AuctionSearchPanel::BuildCriteria() {
    AuctionMgr& mgr = *AuctionMgr::Instance();
    char text[256] = {};
    if (nameEdit_)
        MLEdit::GetText(nameEdit_, text, sizeof text);
    // The words are split again on every search (the house's limits may have changed since the last one).
    std::vector<std::string> words;
    if (!SplitSearchName(text, mgr.GetMaxSearchTerms(), mgr.GetMaxSearchTermLength(), &words)) {
        if (window_)
            window_->SetStatus(AuctionText(kStrTermTooLong));
        return false;
    }
    criteria_.ClearNameTerms();
    criteria_.ReserveTerms(mgr.GetMaxSearchTerms(), mgr.GetMaxSearchTermLength());
    for (const std::string& w : words)
        criteria_.AddNameTerm(w.c_str());
    nameDirty_ = false;

    // Reads the typed input before asking for the amount. An amount of 0, also given for a missing
    // box, means no price bound, so a price of 0 cannot be searched for as a limit.
    auto price = [](MoneyDisplay* box) -> uint32_t {
        if (!box)
            return 0;
        box->ReadInput();
        return box->GetAmount();
    };
    if (uint32_t v = price(minPrice_.get()))
        criteria_.SetMinPrice(v);
    else
        criteria_.ClearMinPrice();
    if (uint32_t v = price(maxPrice_.get()))
        criteria_.SetMaxPrice(v);
    else
        criteria_.ClearMaxPrice();
    // The cast to 16 bits loses nothing, because NumberSpinner was given a range of 0 to 999 here
    // and 0 to 250 for the attribute values.
    if (uint32_t v = SpinnerWhole(minLevel_))
        criteria_.SetMinLevel(uint16_t(v));
    else
        criteria_.ClearMinLevel();
    if (uint32_t v = SpinnerWhole(maxLevel_))
        criteria_.SetMaxLevel(uint16_t(v));
    else
        criteria_.ClearMaxLevel();

    const auto& entries = AuctionCategories();
    const int32_t attributes = AuctionAttributeEntryCount();
    criteria_.ClearSlotMask();
    criteria_.ClearCategory();
    const int32_t category = SelectedRow(categoryList_);
    // Turns the combo row into a table position, for example row 3 with 10 attributes into entry
    // 13. The test covers both no selection (-1) and an empty category list.
    if (category >= 0 && size_t(attributes + category) < entries.size()) {
        const AuctionCategoryEntry& e = entries[size_t(attributes + category)];
        if (e.slotMask)
            criteria_.AddSlotBits(e.slotMask);
        // The criteria hold the category in 8 bits. A number outside 1 to 255 is left out, since
        // 300 would otherwise be cast to 44 and search the wrong category.
        if (e.category > 0 && e.category <= 255)
            criteria_.SetCategory(uint8_t(e.category));
    }
    criteria_.ClearAttribute();
    const int32_t attribute = SelectedRow(attributeList_);
    if (attribute >= 0 && attribute < attributes) {
        const int32_t value = entries[size_t(attribute)].attributeValue;
        // Headings (-1) and the no-filter entry (0) fail this test, so the attribute stays cleared
        // for them.
        if (value > 0 && value <= 0xFFFF)
            criteria_.SetAttribute(uint16_t(value));
    }
    if (uint32_t v = SpinnerWhole(minAttribute_))
        criteria_.SetMinAttribute(uint16_t(v));
    else
        criteria_.ClearMinAttribute();
    if (uint32_t v = SpinnerWhole(maxAttribute_))
        criteria_.SetMaxAttribute(uint16_t(v));
    else
        criteria_.ClearMaxAttribute();
    return true;
}

// Returns true only when the request went out now. A busy manager gives false but shows the same
// receiving text, because the search is only postponed until the ready event.
bool AuctionSearchPanel::StartSearch() {
    if (!BuildCriteria())
        return false;
    const int result = AuctionMgr::Instance()->Search(criteria_);
    if (result == kAuctionSent || result == kAuctionBusy) {
        // A search sent at once also clears an earlier postponement, so the next ready event does
        // not repeat it.
        searchDeferred_ = result == kAuctionBusy;
        if (window_)
            window_->SetStatus(AuctionText(kStrReceiving));
        return result == kAuctionSent;
    }
    if (window_)
        window_->SetStatus(AuctionText(kStrRequestError));
    return false;
}

// Returns true only when a postponed search was sent from here; the other events at most change
// the status text.
bool AuctionSearchPanel::OnAuctionEvent(const AuctionEvent& event) {
    switch (event.code) {
        case kAuctionEventReady:
            if (searchDeferred_) {
                // Cleared before StartSearch, which sets it again if the manager is still busy;
                // clearing it afterwards would lose that search. StartSearch reads the controls
                // anew, so edits made while waiting are included.
                searchDeferred_ = false;
                return StartSearch();
            }
            return false;
        case kAuctionEventResultsChanged:
            if (AuctionMgr::Instance()->ResultsTotal() == 0 && window_)
                window_->SetStatus(AuctionText(kStrNoneFound));
            return false;
        case kAuctionEventSearchFailed:
            if (window_)
                window_->SetStatus(AuctionText(kStrRequestError));
            return false;
        default:
            return false;
    }
}

// Stores the row in *chosen unless it is a heading, in which case the combo is put back to the
// stored row. With row 4 chosen, picking a heading at row 5 selects row 4 again. Category rows
// have no headings and are stored as they come.
void AuctionSearchPanel::SelectRow(Glyph* combo, int32_t row, int32_t* chosen) {
    if (!combo)
        return;
    // A heading of the attribute list is shown but cannot be chosen: the earlier choice stays.
    if (combo == attributeList_) {
        const auto& entries = AuctionCategories();
        if (row >= 0 && size_t(row) < entries.size() && entries[size_t(row)].attributeValue < 0) {
            SimpleCombobox::SetRowSelected(combo, *chosen, 1);
            return;
        }
    }
    *chosen = row;
}

// Any result of 0 or more from OnPanelMessage is final; -1 hands the message on to the glyph
// class, so ordinary behaviour is kept.
int32_t AuctionSearchPanel::PanelHandler(Glyph* g, GlyphMessage* m) {
    auto* self = static_cast<AuctionSearchPanel*>(g->userC);
    const int32_t handled = self ? self->OnPanelMessage(g, m) : -1;
    return handled >= 0 ? handled : GlyphClass::CallHandler(g->classId, g, m);
}

// A click on the search button and a submit from the name box are consumed here. Edits and
// selection changes are only noted and still return -1, so the class handler sees them as well.
int32_t AuctionSearchPanel::OnPanelMessage(Glyph*, GlyphMessage* m) {
    switch (m->code) {
        case GM_CLICKED:
            if (ArgGlyph(m->args[0]) == searchButton_ && searchButton_) {
                StartSearch();
                return 1;
            }
            return -1;
        case GM_SUBMIT:
            // The sender may be a glyph inside the edit control, so ancestry is tested rather than
            // equality.
            if (nameEdit_ && Glyph::IsDescendantOf(ArgGlyph(m->args[0]), nameEdit_)) {
                StartSearch();
                return 1;
            }
            return -1;
        case GM_EDITED:
            if (nameEdit_ && Glyph::IsDescendantOf(ArgGlyph(m->args[0]), nameEdit_))
                nameDirty_ = true;
            return -1;
        case GM_SELECTION_CHANGED: {
            Glyph* source = ArgGlyph(m->args[0]);
            if (attributeList_ && Glyph::IsDescendantOf(source, attributeList_))
                SelectRow(attributeList_, int32_t(m->args[1]), &attributeRow_);
            else if (categoryList_ && Glyph::IsDescendantOf(source, categoryList_))
                SelectRow(categoryList_, int32_t(m->args[1]), &categoryRow_);
            return -1;
        }
        case GM_MAY_DROP: {
            // A pack item dropped on the panel names the search.
            InventorySlot* source = InventorySlot::FromControl(ArgGlyph(m->args[1]));
            // Accepts only a usable slot of kind 0 that holds an item, which a nonzero baseId
            // shows. Only the name is taken from it; the slot itself is not changed here. The 0
            // returned counts as handled, unlike -1.
            if (source && source->slot.kind == 0 && source->useEnabled && source->slot.record.baseId != 0) {
                TakeItemName(source->slot.record.name);
                return 0;
            }
            return -1;
        }
        default:
            return -1;
    }
}

// ---- The window -----------------------------------------------------------------------------------------------

// Measures the distance to the auction house object while the window is shown (the walk-away check).
class AuctionHouseWnd::WalkAwayTimer final : public FrameTimer {
public:
    explicit WalkAwayTimer(AuctionHouseWnd* w) : FrameTimer(0.25f), window(w) {}
    bool OnTimer() override {
        // The window pointer is null once the window's destructor has let go of the timer. A
        // hidden window is skipped, as there is nothing to close.
        if (window && IsVisible(window))
            window->CheckDistance();
        return true;
    }
    AuctionHouseWnd* window;
};

// The cast relies on the tab group holding nothing but AuctionTabPage objects, which is what
// Create adds. A page of another type must not be added to it.
void AuctionHouseTabs::OnTabChanged(TabGroupPage* page) {
    if (window_)
        window_->OnPageStatus(static_cast<AuctionTabPage*>(page));
}

// The newest window becomes the current one. The destructor clears g_window only if it still
// points to itself, so destroying an older window leaves a newer one registered.
AuctionHouseWnd::AuctionHouseWnd() { g_window = this; }

AuctionHouseWnd::~AuctionHouseWnd() {
    if (timer_) {
        // Cleared before the release, because the timer may live on while something else holds a
        // reference; a later tick then finds no window and does nothing.
        timer_->window = nullptr;
        timer_->Release();
        timer_ = nullptr;
    }
    // Pages and the panel hold money boxes and rows whose glyphs the window frees: they go first.
    sellPage_ = nullptr;
    tabs_.reset();
    panel_.reset();
    if (g_window == this)
        g_window = nullptr;
}

AuctionHouseWnd* AuctionHouseWnd::Current() { return g_window; }

// Works in a fixed order: the frame first, because the panel needs its client area, then the
// panel, whose width sets the final size, then tabs, strip and status line. Returns false only if
// the frame cannot be built. The window is left hidden.
bool AuctionHouseWnd::Create(Glyph* parent, const WindowPlacement* placement) {
    WindowPlacement p{};
    if (placement)
        p = *placement;
    // The client is sized once the search panel's width is known.
    p.width = 200 + kTabAreaWidth;
    p.height = p.height < kMinHeight ? kMinHeight : std::min(p.height, kMaxHeight);
    if (!BuildFrame(this, parent, kWindowId, kFrameStyle, &p, "Auction House"))
        return false;
    panel_ = std::make_unique<AuctionSearchPanel>(this);
    panelWidth_ = panel_->Build(client, 2, 12);
    const int32_t width = panelWidth_ + kTabAreaWidth;
    const int32_t height = p.height;
    int32_t x = p.x, y = p.y;
    // A negative coordinate on either axis replaces both with the default place: a fifth of the
    // spare width from the left and 80 down. On a screen 800 wide, a window of 600 goes to x = 40.
    if (x < 0 || y < 0) {
        int32_t sw = 800, sh = 600;
        UiShellCall::ScreenSize(&sw, &sh);
        x = (sw - width) / 5;
        y = 80;
    }
    // Minimum and maximum share the same width, so only the height can vary.
    SetMinClientSize(this, width, kMinHeight);
    SetMaxClientSize(this, width, kMaxHeight);
    Frame::SetClientSize(glyph, width, height);
    Glyph::Move(glyph, x, y);

    tabs_ = std::make_unique<AuctionHouseTabs>(this);
    if (TabGroup::Create(TabGroup::kTabRowHeight, tabs_.get(), client, panelWidth_ + 2, 12, kTabAreaWidth - 4)) {
        pages_[kAuctionsTab] = new AuctionResultsPage(this);
        pages_[kMyBidsTab] = new AuctionOwnListPage(this, true);
        pages_[kMyAuctionsTab] = new AuctionOwnListPage(this, false);
        sellPage_ = new AuctionSellPage(this);
        pages_[kCreateTab] = sellPage_;
        tabs_->pageWidth = kTabAreaWidth - 4;
        tabs_->pageHeight = height - 36;
        // Tabs are added in array order, so a page's place in pages_ is also its tab index.
        // SelectTab and OnPageStatus depend on the two being equal.
        for (AuctionTabPage* page : pages_)
            TabGroup::AddTab(tabs_.get(), page, true);
    }
    SetTradingEnabled((AuctionMgr::Instance()->GetHouseFlags() & kHouseTrading) != 0);
    // The strip is 24 high and the 14 high status line starts 5 below its top, which leaves 5
    // under it as well. Relayout repeats these numbers, so change them in both places.
    bottomPicture_ = CreateControl(client, PictureClassId, width, 24, 0, height - 24, -1, nullptr, nullptr, nullptr);
    int32_t r = 255, g = 255, b = 255, a = 255;
    if (bottomPicture_) {
        // No bitmap: the strip is the skin's bar colour, and it takes no pointer input.
        WindowService::PaletteColor(kBottomBarEntry, &r, &g, &b, &a);
        Picture::SetColor(bottomPicture_, r, g, b, a);
        Glyph::SetNoHit(bottomPicture_, 1);
    }
    statusLine_ = CreateControl(client, StringClassId, width - 4, 14, 2, height - 19, -1, "", nullptr, nullptr);
    if (statusLine_) {
        WindowService::PaletteColor(kTextEntry, &r, &g, &b, &a);
        String::SetColor(statusLine_, r, g, b, a);
    }
    Relayout(width, height);
    timer_ = new WalkAwayTimer(this);
    // Calls the base version on purpose: it hides the window without going through this class's
    // own Show.
    GameWindow::Show(false, false);
    return true;
}

// Repeats Create's placement for a new client size. At the width Create uses, width - panelWidth_
// - 4 equals kTabAreaWidth - 4, the page width; a height of 400 gives the tab bar 364. Each part
// is tested first, as any of them may not exist.
void AuctionHouseWnd::Relayout(int32_t width, int32_t height) {
    if (tabs_ && tabs_->bar)
        tabs_->ResizeBar(width - panelWidth_ - 4, height - 36);
    if (bottomPicture_) {
        Glyph::Move(bottomPicture_, 0, height - 24);
        Glyph::Resize(bottomPicture_, width, 24);
    }
    if (statusLine_) {
        Glyph::Move(statusLine_, 2, height - 19);
        Glyph::Resize(statusLine_, width - 4, 14);
    }
}

AuctionTabPage* AuctionHouseWnd::Page(Tab tab) const {
    return tab >= 0 && tab < kTabCount ? pages_[tab] : nullptr;
}

// Switches the three trading tabs together and leaves the auctions tab alone, so one tab stays
// reachable. If a trading tab is open when trading is turned off, the auctions tab is selected so
// that a disabled page is not left showing.
void AuctionHouseWnd::SetTradingEnabled(bool enabled) {
    for (Tab t : {kMyBidsTab, kMyAuctionsTab, kCreateTab}) {
        if (pages_[t] && pages_[t]->tabButton)
            Glyph::Enable(pages_[t]->tabButton, enabled ? 1 : 0);
    }
    if (!enabled && tabs_ && tabs_->current > kAuctionsTab)
        SelectTab(kAuctionsTab);
}

// The tab must be a valid index below kTabCount, because pages_ is indexed directly here, without
// the range test that Page makes.
void AuctionHouseWnd::SelectTab(Tab tab) {
    if (tabs_ && pages_[tab])
        TabGroup::Select(tabs_.get(), tab);
}

// The text is kept in status_ even while the label does not exist, so calls made during Create do
// no harm. Null counts as empty.
void AuctionHouseWnd::SetStatus(const char* text) {
    status_ = text ? text : "";
    if (statusLine_)
        String::SetText(statusLine_, status_.c_str());
}

// Takes status text from the page in front only; otherwise a hidden page that gets new data would
// overwrite the line of the one being viewed.
void AuctionHouseWnd::OnPageStatus(AuctionTabPage* page) {
    if (page && tabs_ && tabs_->Page(tabs_->current) == page)
        SetStatus(page->StatusText());
}

void AuctionHouseWnd::Show(bool show, bool playSound) {
    GameWindow::Show(show, playSound);
    if (!show || !tabs_)
        return;
    // The flags are read on each showing, since trading may have changed while the window was
    // hidden. With My Bids last open and trading now off, the auctions tab opens instead.
    const bool trading = (AuctionMgr::Instance()->GetHouseFlags() & kHouseTrading) != 0;
    const int32_t tab = trading && tabs_->current >= 0 ? tabs_->current : kAuctionsTab;
    SelectTab(Tab(tab));
    // Set directly rather than left to the tab change, so the line is also refreshed when the
    // selected tab was already the current one.
    if (AuctionTabPage* page = Page(Tab(tab)))
        SetStatus(page->StatusText());
}

int32_t AuctionHouseWnd::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    // Only the client area's own resize counts; args[1] and args[2] are its new width and height.
    // The base class still gets the message afterwards.
    if (message == GM_RESIZED && g == client && args) {
        Relayout(int32_t(args[1]), int32_t(args[2]));
        return GameWindow::OnEvent(g, message, args);
    }
    return GameWindow::OnEvent(g, message, args);
}

// Hides the window without destroying it, so it can be shown again. The sell page is cleared while
// the auction session is still open, then the manager is closed, and a window that follows a
// leader is detached before it is hidden.
void AuctionHouseWnd::Close() {
    if (sellPage_)
        sellPage_->Clear();
    AuctionMgr::Instance()->Close();
    if (leader)
        LeaveOrDetach(this);
    Show(false, true);
}

// Returns false even when the check has closed the window, so the event is not reported as
// handled.
bool AuctionHouseWnd::OnEvent(ListenerEvent*& event) {
    if (event && event->source == EventSource::Application && event->kind == 0 && IsVisible(this))
        CheckDistance();
    return false;
}

// Returns true only if it closed the window. Without a distance callback, or when the callback
// cannot give a distance, the window stays open.
bool AuctionHouseWnd::CheckDistance() {
    const AuctionWindowLinkTable& l = AuctionWindowLinks();
    double d2 = 0;
    if (!l.auctioneerDistanceSq || !l.auctioneerDistanceSq(AuctionMgr::Instance()->GetAuctioneer(), &d2))
        return false;
    // Both sides are squared distances, so no square root is needed and the constant must be the
    // square of the wanted range. A distance exactly at the limit still counts as near.
    if (d2 <= kWalkAwayDistanceSq)
        return false;
    Close();
    return true;
}
