// The Social window: a tab group of people lists (Who, Friends, the guild roster, GMs, Ignore), the player context
// menu opened on a name anywhere in the interface, and the lookup of county names for the rows. The friend and
// ignore lists themselves are the UI manager's; this window shows them. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/entities/uid.h"
#include "gui/widgets/flow_grid_layout.h"
#include "gui/windows/game_window.h"
#include "ui/social/guild_roster_page.h"
#include "ui/tab_group.h"

class FrameTimer;
class SocialWnd;
struct GlyphMessage;
struct V3DLIST;
struct WindowPlacement;

// Bits of a friend's status word.
enum FriendStatus : int32_t {
    kFriendOnline = 1,
    kFriendColourA = 2,
    kFriendColourB = 4,
    kFriendOffline = 0x10,
};

// Bits of the online query and of each of its results.
enum OnlineQueryFlags : int32_t { kQueryLft = 1, kQueryPvp = 2, kQueryGm = 4 };

// One person of a social list.
struct SocialContact {
    UID uid;
    char name[128] = {};
    int32_t level = 0;
    int32_t county = 0;
    int32_t status = 0;
};

// What the list pages share: the owner, the list with one record per row (a row's userA is its record's index),
// the refresh timer and the context menu on a row.
class SocialListPage : public TabGroupPage {
public:
    SocialListPage(SocialWnd* owner, bool showLevel) : owner_(owner), showLevel_(showLevel) {}
    ~SocialListPage() override;

    void Resize(int32_t width, int32_t height) override;
    bool CanLeave(TabGroupPage*) override { return true; }

    // Deletes every row and record.
    virtual void Clear();
    // The record of the selected row, the first record when none is selected; null without records.
    const SocialContact* GetSelected() const;
    // The row of a name (its first cell's text exactly), -1 when none.
    int32_t FindRow(const char* name) const;
    // The timer's expiry: false (the timer ends) once the list is hidden.
    bool OnRefreshTimer();
    // The events of the page's container.
    virtual int32_t OnPageMessage(Glyph* glyph, GlyphMessage* message);

    Glyph* List() const { return list_; }
    const std::vector<SocialContact>& Records() const { return records_; }
    bool TimerRunning() const { return timer_ != nullptr; }
    FrameTimer* Timer() const { return timer_; }
    int32_t ListTop() const { return listTop_; }

protected:
    // The list at (0, top) with its columns: {title, width (0: the rest), alignment}.
    struct Column {
        const char* title;
        int32_t width;
        int32_t alignment;
    };
    void BuildList(Glyph* container, int32_t width, int32_t height, const std::vector<Column>& columns);
    // Appends a row of the cells (all in one colour) carrying the record index; false when it could not be made.
    bool AppendRow(const std::vector<std::string>& cells, int32_t record, const int32_t rgba[4]);
    // Whether the page's list and the owner window are shown.
    bool OwnerShown() const;
    // Starts the refresh timer when none runs; the period in seconds.
    void EnsureTimer(float seconds);
    void StopTimer();
    // Re-queries (the timer's expiry and the "reselected" step).
    virtual void Requery(bool force) = 0;
    // The known flags of the context menu.
    virtual bool KnownFriend() const { return false; }
    virtual bool KnownIgnored() const { return false; }
    // Remembers the selected record's id and empties the page (the GMs and Who lists).
    void ClearKeepingSelection();
    // Selects the row when its record's id is the remembered one.
    void ReselectRemembered(Glyph* row, const UID& uid);

    SocialWnd* owner_;
    bool showLevel_;
    Glyph* list_ = nullptr;
    int32_t listTop_ = 4;
    std::vector<SocialContact> records_;
    FrameTimer* timer_ = nullptr;
    UID remembered_;
};

// The friend list with level and area, coloured by status; asks for the list every 45 seconds while shown.
class FriendsPage : public SocialListPage {
public:
    static constexpr float kRefreshSeconds = 45.0f;
    using SocialListPage::SocialListPage;
    void Build(Glyph* container, int32_t width, int32_t height) override;
    const char* GetLabel() override { return "Friends"; }
    void OnReselect(int32_t force) override { Refresh(force != 0); }
    void Refresh() override { Refresh(false); }
    void Refresh(bool force);

    bool AddRow(const char* name, int32_t status, int32_t level, int32_t county);
    bool RemoveRow(const char* name);
    // The first record of the name, the record count when none.
    int32_t FindRecord(const char* name) const;
    // The first free record (its id not null), or a new one.
    int32_t AllocRecord();
    // The palette entry of a status word's rows.
    static int32_t StatusColour(int32_t status);

protected:
    void Requery(bool force) override { Refresh(force); }
    bool KnownFriend() const override { return true; }
};

// The ignored names.
class IgnorePage : public SocialListPage {
public:
    using SocialListPage::SocialListPage;
    void Build(Glyph* container, int32_t width, int32_t height) override;
    const char* GetLabel() override { return "Ignore"; }
    bool AddRow(const char* name);
    bool RemoveRow(const char* name);
    int32_t AllocRecord();

protected:
    void Requery(bool) override {}
    bool KnownIgnored() const override { return true; }
};

// The game masters online, asked for with the online query every 30 seconds while shown.
class GmsPage : public SocialListPage {
public:
    static constexpr float kRefreshSeconds = 30.0f;
    using SocialListPage::SocialListPage;
    void Build(Glyph* container, int32_t width, int32_t height) override;
    const char* GetLabel() override { return "GMs"; }
    void OnReselect(int32_t force) override { Refresh(force != 0); }
    void Refresh() override { Refresh(false); }
    void Refresh(bool force);
    void Clear() override { ClearKeepingSelection(); }

    bool AddResult(const UID& uid, const char* name, int32_t level, int32_t flags);

protected:
    void Requery(bool force) override { Refresh(force); }
};

// The player search: the filter row, the results and the two notices; re-queries every 30 seconds while shown.
class WhoPage : public SocialListPage {
public:
    static constexpr float kRefreshSeconds = 30.0f;
    static constexpr int32_t kCountyComboId = 992;
    static constexpr size_t kResultLimit = 50;
    using SocialListPage::SocialListPage;
    ~WhoPage() override;
    void Build(Glyph* container, int32_t width, int32_t height) override;
    const char* GetLabel() override { return "Who"; }
    void OnReselect(int32_t force) override { Refresh(force != 0); }
    void Refresh() override { Refresh(false); }
    void Refresh(bool force);
    void Clear() override { ClearKeepingSelection(); }
    int32_t OnPageMessage(Glyph* glyph, GlyphMessage* message) override;

    bool AddResult(const UID& uid, const char* name, int32_t level, int32_t county);
    // Min and max level fields around the level (min not below 0).
    void SetLevelRange(int32_t level);
    // A query from the filters now, the countdown back to its full period.
    void Requery();

    bool anyCounty = true;
    int32_t currentCounty = -1;

    Glyph* Lft() const { return lft_; }
    Glyph* Pvp() const { return pvp_; }
    Glyph* MinField() const { return minField_; }
    Glyph* MaxField() const { return maxField_; }
    Glyph* CountyCombo() const { return county_; }
    Glyph* FilterNotice() const { return filterNotice_; }
    Glyph* LimitNotice() const { return limitNotice_; }

protected:
    void Requery(bool force) override { Refresh(force); }

private:
    int32_t FieldNumber(Glyph* field) const;

    Glyph* lft_ = nullptr;
    Glyph* pvp_ = nullptr;
    Glyph* minLabel_ = nullptr;
    Glyph* minField_ = nullptr;
    Glyph* maxLabel_ = nullptr;
    Glyph* maxField_ = nullptr;
    Glyph* countyLabel_ = nullptr;
    Glyph* county_ = nullptr;
    Glyph* filterNotice_ = nullptr;
    Glyph* limitNotice_ = nullptr;
    FlowLayout flow_;
};

class SocialWnd : public GameWindow, public IGuildRosterHost {
public:
    static constexpr int32_t kWindowId = 13;
    static constexpr uint32_t kFrameFlags = 0x4C0;
    static constexpr float kCountySeconds = 25.0f;
    static constexpr int32_t kMenuKind = 8;
    enum Tab : int32_t { kWhoTab = 0 };

    SocialWnd(bool showFriends, bool showLevel);
    ~SocialWnd() override;
    // The frame at the saved place (centred at y 100 without one) and the pages; false when no frame was made.
    bool Build(Glyph* parent, const WindowPlacement* placement);

    void Show(bool show, bool playSound) override;
    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;

    void SetSavedTab(int32_t index);
    int32_t GetCurrentTab() const;
    uint8_t SavedTab() const { return savedTab_; }

    // The UI manager's friend and ignore list changes.
    bool OnFriendAdded(const char* name, int32_t status, int32_t level, int32_t county);
    bool OnFriendUpdated(const char* name, int32_t status, int32_t level, int32_t county);
    bool RemoveFriendRow(const char* name);
    bool AddIgnoreRow(const char* name);
    bool RemoveIgnoreRow(const char* name);
    // The online query's answer: start, each record, done.
    void OnOnlineQueryStart();
    void OnOnlineQueryRecord(const UID& uid, const char* name, int32_t level, int32_t flags, int32_t county);
    void OnOnlineQueryDone();
    void ClearPages();
    void RefreshWhoIfCurrent();
    void SetWhoLevelRange(int32_t level);
    void SetCurrentCounty(int32_t county);

    // County names: queue an id whose name is not known, and ask for the queued ones (message 96).
    void QueueCountyLookup(int32_t county) override;
    void RequestCountyNames();
    void ShowPlayerMenu(const UID& uid, const char* name, int32_t x, int32_t y) override;
    // A command of the context menu on the menu's target.
    void OnContextCommand(intptr_t value, int32_t command);

    FriendsPage* Friends() const { return friends_; }
    IgnorePage* Ignores() const { return ignores_; }
    GmsPage* Gms() const { return gms_; }
    WhoPage* Who() const { return who_; }
    GuildRosterPage* Roster() const { return roster_; }
    TabGroup* Tabs() const { return tabs_.get(); }
    bool CountyTimerRunning() const { return countyTimer_ != nullptr; }
    const std::vector<int32_t>& PendingCounties() const { return pending_; }
    const char* MenuTargetName() const { return menuName_; }
    const UID& MenuTarget() const { return menuUid_; }
    void SetMenuTarget(const UID& uid, const char* name);
    bool ShowFriends() const { return showFriends_; }
    bool ShowLevel() const { return showLevel_; }
    // The tab index of a page, -1 when it is not in the group.
    int32_t TabOf(const TabGroupPage* page) const;

private:
    void StopCountyTimer();

    uint8_t savedTab_ = 0;
    FrameTimer* countyTimer_ = nullptr;
    bool showFriends_;
    bool showLevel_;
    std::unique_ptr<TabGroup> tabs_;
    WhoPage* who_ = nullptr;
    FriendsPage* friends_ = nullptr;
    IgnorePage* ignores_ = nullptr;
    GuildRosterPage* roster_ = nullptr;
    GmsPage* gms_ = nullptr;
    char menuName_[128] = {};
    UID menuUid_;
    std::vector<int32_t> pending_;
};

// The UI manager's Social window (null while there is none).
SocialWnd* TheSocialWnd();
void SetTheSocialWnd(SocialWnd* window);

// One entry of the player context menu as it was added: text (empty for a separator), command, item flags.
struct PlayerMenuEntry {
    std::string text;
    int32_t command;
    uint32_t flags;
};
// Opens the player context menu (kind 8) for a name at the screen point; nothing for an empty name or without a
// window. knownFriend and knownIgnored: the caller already knows the name is in that list.
void ShowPlayerContextMenu(SocialWnd* window, const UID& uid, const char* name, int32_t x, int32_t y, bool knownFriend,
                           bool knownIgnored);
// The entries the menu would show for the name (the same rules; for tests and the menu itself).
std::vector<PlayerMenuEntry> PlayerMenuEntries(const UID& uid, const char* name, bool knownFriend, bool knownIgnored);
