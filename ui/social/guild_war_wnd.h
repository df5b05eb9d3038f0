// The "Guild War" window and its three pages: the war status page (wargroup, the guild's war listing, and during a war
// the score panel with callouts and forfeit), the challenges page (received and sent challenges, composing,
// countering, accepting, declining and withdrawing) and the war listing page (the guilds listed for war). The two
// bottom buttons belong to the current page. Every status text shows the guild term in place of "guild". Main thread
// only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "gui/windows/game_window.h"
#include "ui/social/guild_mgr.h"
#include "ui/social/war_views.h"
#include "ui/tab_group.h"

class GuildWarWnd;
class MoneyDisplay;
struct WindowPlacement;

// ---- Challenges --------------------------------------------------------------------------------------------------
class GuildChallengesPage : public TabGroupPage, public GuildListener {
public:
    enum : int32_t { kShow = 1, kType = 2, kList = 3, kCounter = 4, kName = 5, kChallenge = 6, kCaption = 7 };
    enum ResponseKind : int32_t { kAccepted = 0, kDeclined = 1, kWithdrew = 3 };
    static constexpr int32_t kNameLimit = 127;

    explicit GuildChallengesPage(GuildWarWnd* owner);
    ~GuildChallengesPage() override;

    void Build(Glyph* container, int32_t width, int32_t height) override;
    const char* GetLabel() override { return "Challenges"; }
    void Refresh() override { ShowSelection(); }
    bool OnGuildEvent(const GuildEvent& event) override;

    // Refills the list by the filters and resets the details.
    void RefreshList();
    const GuildWar* GetSelectedChallenge() const;
    void SelectChallenge(const GuildWar* war);
    // The status line and the window's buttons for the selected challenge.
    void ShowSelection();
    int32_t OnPageMessage(Glyph* glyph, GlyphMessage* message);

    // The actions.
    void EditChallenge(const GuildWar* war);
    void AcceptChallenge();
    void RemoveChallenge();
    void OnAcceptConfirmed(uint32_t result, int32_t warId);
    void OnChallengeResult(int32_t code, int32_t warId);
    void OnChallengeUpdated(int32_t warId);
    void OnCounterResult(int32_t code);
    void OnChallengeRemoved(int32_t warId, int32_t reason);
    void OnResponseResult(int32_t code);

    Glyph* Control(int32_t id) const;
    Glyph* List() const { return list_; }
    Glyph* Details() const { return details_; }
    WarTermsEditor& Editor() { return editor_; }
    WarStatsPanel& OwnStats() { return ownStats_; }
    const GuildWar& EditCopy() const { return editCopy_; }
    bool CounterPending() const { return counterPending_; }
    bool ChallengePending() const { return challengePending_; }
    int32_t LastResponse() const { return lastResponse_; }
    bool OutgoingShown() const;
    bool RankedShown() const;

private:
    void SetFilters(bool outgoing, bool ranked);
    void AddWarRow(const GuildWar& war);
    void SelectRowOfWar(int32_t warId);
    void SetDetails(const char* text);
    void OnSelectionChanged();

    GuildWar editCopy_;
    GuildWarWnd* owner_;
    bool counterPending_ = false;
    bool challengePending_ = false;
    Glyph* page_ = nullptr;
    Glyph* list_ = nullptr;
    Glyph* details_ = nullptr;
    WarTermsEditor editor_;
    WarStatsPanel ownStats_;
    int32_t lastResponse_ = kAccepted;
};

// ---- War listing ---------------------------------------------------------------------------------------------------
class WarListingPage : public TabGroupPage, public GuildListener {
public:
    enum : int32_t { kList = 3, kType = 1, kTypeLabel = 2, kSearch = 4 };

    explicit WarListingPage(GuildWarWnd* owner);
    ~WarListingPage() override;

    void Build(Glyph* container, int32_t width, int32_t height) override;
    const char* GetLabel() override { return "War Listing"; }
    void Refresh() override;
    bool OnGuildEvent(const GuildEvent& event) override;

    const GuildWar* GetSelectedListing() const;
    void ClearListings();
    void OnListingsReceived(int32_t count);
    int32_t OnPageMessage(Glyph* glyph, GlyphMessage* message);

    Glyph* List() const { return list_; }
    Glyph* Info() const { return info_; }
    Glyph* Control(int32_t id) const;
    WarTermsEditor& Editor() { return editor_; }
    WarStatsPanel& OwnStats() { return ownStats_; }

private:
    void ShowChallengeButton();
    GuildWarWnd* owner_;
    Glyph* page_ = nullptr;
    Glyph* list_ = nullptr;
    Glyph* info_ = nullptr;
    WarTermsEditor editor_;
    WarStatsPanel ownStats_;
};

// ---- War status ----------------------------------------------------------------------------------------------------
class WarScorePanel {
public:
    enum : int32_t {
        kCaption = 300,
        kClock = 301,
        kOwnName = 302,
        kEnemyName = 303,
        kOwnScore = 304,
        kEnemyScore = 305,
        kLimitLabel = 306,
        kLimit = 307,
        kWagerLabel = 308,
        kWager = 309,
        kHandicapLabel = 311,
        kHandicap = 312,
        kOwnCallouts = 313,
        kEnemyCallouts = 314,
        kOwnTotal = 315,
        kEnemyTotal = 316,
        kOwnCalloutsLabel = 317,
        kEnemyCalloutsLabel = 318,
    };
    static constexpr int32_t kWidth = 515, kHeight = 270, kRightX = 297;
    static constexpr uint8_t kNoResult = 255;

    WarScorePanel();
    ~WarScorePanel();
    WarScorePanel(const WarScorePanel&) = delete;
    WarScorePanel& operator=(const WarScorePanel&) = delete;

    bool Create(Glyph* parent, int32_t x, int32_t y, const GuildWar* war);
    void SetWar(const GuildWar* war);
    void UpdateRankedRows();
    void Refresh();
    void RefreshCallouts();
    void Show(bool show);

    Glyph* Panel() const { return panel_; }
    Glyph* Control(int32_t id) const;
    const char* Text(int32_t id) const;
    MoneyDisplay* Wager() const { return wager_.get(); }
    WarStatsPanel& OwnTip() { return ownTip_; }
    WarStatsPanel& EnemyTip() { return enemyTip_; }
    uint8_t result = kNoResult;

private:
    Glyph* panel_ = nullptr;
    std::unique_ptr<MoneyDisplay> wager_;
    const GuildWar* war_ = nullptr;
    Glyph* tipWindows_[2] = {};
    WarStatsPanel ownTip_;
    WarStatsPanel enemyTip_;
};

class WarStatusPage : public TabGroupPage, public GuildListener {
public:
    enum : int32_t {
        kType = 3,
        kTypeLabel = 4,
        kWargroup = 5,
        kListing = 6,
        kNoListing = 7,
        kSeparator = 8,
        kCalloutName = 9,
        kSendOffer = 10,
        kForfeit = 11,
        kOfferLabel = 12,
    };
    static constexpr int32_t kNameLimit = 127;

    explicit WarStatusPage(GuildWarWnd* owner);
    ~WarStatusPage() override;

    void Build(Glyph* container, int32_t width, int32_t height) override;
    const char* GetLabel() override { return "War Status"; }
    void OnReselect(int32_t flag) override { Refresh(flag); }
    void Refresh() override { Refresh(1); }
    bool OnGuildEvent(const GuildEvent& event) override;

    void Refresh(int32_t flag);
    void SetEditing(bool editing);
    // "List War": the editor's terms as the guild's listing; the manager's code (3 without the right).
    int32_t SendListing();
    void OnListingResult(int32_t code);
    void OnForfeitResult(int32_t code);
    int32_t OnPageMessage(Glyph* glyph, GlyphMessage* message);

    Glyph* Control(int32_t id) const;
    WarScorePanel& Score() { return score_; }
    WarTermsEditor& Editor() { return editor_; }
    WarStatsPanel& OwnStats() { return ownStats_; }
    bool Editing() const { return editing_; }
    bool ForfeitPending() const { return forfeitPending_; }

private:
    void Layout();
    GuildWarWnd* owner_;
    WarScorePanel score_;
    WarTermsEditor editor_;
    WarStatsPanel ownStats_;
    Glyph* page_ = nullptr;
    bool editing_ = false;
    bool forfeitPending_ = false;
    bool visibilityDirty_ = false;
};

// ---- The window ----------------------------------------------------------------------------------------------------
class GuildWarWnd : public GameWindow {
public:
    static constexpr int32_t kFrameId = 48;
    static constexpr uint32_t kFrameFlags = 1216;
    static constexpr int32_t kWidth = 540, kHeight = 450;
    enum Tab : int32_t { kStatusTab = 0, kChallengesTab = 1, kListingTab = 2 };

    GuildWarWnd() = default;
    ~GuildWarWnd() override;

    // The frame (540 x 450; centred at y 100 without a saved place), the pages and buttons; asks for the challenges.
    bool Build(Glyph* parent, const WindowPlacement* placement);
    void Show(bool show, bool playSound) override;
    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;

    // The status line: the text with the guild term (null: empty).
    void ShowText(const char* text);
    const char* StatusText() const;
    // The two bottom buttons: shown, caption (null keeps it) and enabled.
    void SetButton(int index, bool show, const char* caption = nullptr, bool enabled = true);
    Glyph* Button(int index) const { return index == 0 ? first_ : index == 1 ? second_ : nullptr; }
    void SelectTab(int32_t index);
    int32_t CurrentTab() const { return tabs_ ? tabs_->current : -1; }
    // Shows or hides the challenges tab and lays the tab bar out again.
    void ShowChallengesTab(bool show);
    bool ChallengesTabShown() const;

    WarStatusPage* StatusPage() const { return status_; }
    GuildChallengesPage* ChallengesPage() const { return challenges_; }
    WarListingPage* ListingPage() const { return listing_; }
    TabGroup* Tabs() const { return tabs_.get(); }

private:
    Glyph* first_ = nullptr;
    Glyph* second_ = nullptr;
    Glyph* status_line_ = nullptr;
    std::unique_ptr<TabGroup> tabs_;
    WarStatusPage* status_ = nullptr;
    GuildChallengesPage* challenges_ = nullptr;
    WarListingPage* listing_ = nullptr;
};

// The status line of the window that holds the page (nothing without one).
void ShowGuildWarText(const char* text, GuildWarWnd* window);
