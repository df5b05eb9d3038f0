// The guild tab of the social window: the player's guild at a glance (members, average level, status), its roster
// with the wargroup, name, rank, level and area columns, and the Leave (Disband), Ranks and War buttons. The page
// reaches its owner through a narrow host. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/entities/uid.h"
#include "ui/social/guild_mgr.h"
#include "ui/tab_group.h"

class FrameTimer;
class GameWindow;
struct GlyphMessage;

// What the roster page asks of the window that holds it.
class IGuildRosterHost {
public:
    virtual ~IGuildRosterHost() = default;
    // Asks for the name of a county the UI manager's list does not hold yet.
    virtual void QueueCountyLookup(int32_t county) = 0;
    // Opens the player context menu for the member at the pointer position.
    virtual void ShowPlayerMenu(const UID& uid, const char* name, int32_t x, int32_t y) = 0;
};

// What the page reads of the program comes through the guild windows' services (guild_windows.h).
class GuildRosterPage : public TabGroupPage, public GuildListener {
public:
    enum : int32_t {
        kLeave = 1,
        kRanks = 2,
        kWar = 3,
        kMembers = 4,
        kStatus = 5,
        kOnlineOnly = 6,
        kAverage = 7,
        kList = 8
    };
    static constexpr float kRefreshSeconds = 25.0f;
    static constexpr int32_t kOnlineColour = 152, kOfflineColour = 151;

    // host may be null: no county lookup is queued and no menu opens.
    GuildRosterPage(IGuildRosterHost* host, bool showLevel);
    ~GuildRosterPage() override;

    // TabGroupPage
    void Resize(int32_t width, int32_t height) override;
    void Build(Glyph* container, int32_t width, int32_t height) override;
    const char* GetLabel() override;
    void OnReselect(int32_t flag) override { Activate(flag != 0); }
    void Refresh() override { Activate(false); }
    bool CanLeave(TabGroupPage*) override { return true; }

    bool OnGuildEvent(const GuildEvent& event) override;

    // Asks for the roster (forced, or when no refresh timer runs yet), starts the 25-second refresh and shows a
    // pending refresh.
    void Activate(bool forced);
    // Rebuilds the header texts and the roster while the list is shown; marks a refresh pending otherwise.
    void RefreshRoster();
    // The timer's expiry: false when the list is hidden (the timer ends).
    bool OnRefreshTimer();

    // "Last online %d %s%s ago" for the seconds offline (below 0 counts as 0).
    static std::string LastOnlineText(int32_t secondsOffline);

    Glyph* List() const { return list_; }
    Glyph* Button(int32_t id) const;
    Glyph* OnlineOnlyBox() const { return onlineOnly_; }
    const char* HeaderText(int32_t id) const;
    int32_t OwnRank() const { return ownRank_; }
    bool RefreshPending() const { return refreshPending_; }
    bool TimerRunning() const { return timer_ != nullptr; }
    // The row's member (the page's copy), null for a row that is not one of the roster's.
    const GuildMember* RowMember(int32_t row) const;
    // The text of a row's cell by column kind.
    const char* CellText(int32_t row, int32_t column) const;
    int32_t ColumnOf(int32_t kind) const;  // the list column of a kind, -1 when not shown
    enum ColumnKind : int32_t { kWarColumn, kNameColumn, kRankColumn, kLevelColumn, kAreaColumn, kColumnKinds };

    // The page's events (the handler override of its container).
    int32_t OnPageMessage(Glyph* glyph, GlyphMessage* message);

private:
    struct RowRecord {
        GuildMember member;
        int32_t index = 0;
        Glyph* row = nullptr;
        Glyph* warBox = nullptr;
    };
    void AddRow(const GuildMember& member, int32_t index, const GuildInfo& info);
    void RemoveRow(const UID& uid);
    std::string AreaText(const GuildMember& member, bool queue) const;
    RowRecord* RecordOfRow(Glyph* row) const;
    void StopTimer();
    void LayoutControls(int32_t width, int32_t height);
    bool OnlineOnly() const;
    static int32_t Compare(Glyph* listbox, Glyph* a, Glyph* b, void* data, int32_t value);

    IGuildRosterHost* host_;
    bool showLevel_;
    bool guildWars_ = false;
    FrameTimer* timer_ = nullptr;
    Glyph* onlineOnly_ = nullptr;
    Glyph* members_ = nullptr;
    Glyph* average_ = nullptr;
    Glyph* status_ = nullptr;
    Glyph* list_ = nullptr;
    Glyph* leave_ = nullptr;
    Glyph* ranks_ = nullptr;
    Glyph* war_ = nullptr;
    int32_t ownRank_ = -1;
    bool refreshPending_ = false;
    int32_t columns_[kColumnKinds] = {-1, -1, -1, -1, -1};
    std::vector<std::unique_ptr<RowRecord>> rows_;
    std::string label_;
};
