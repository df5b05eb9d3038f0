// The achievements: one entry per achievement the server defines (name, icon, points, category, level, goal, up to
// five criteria) with its progress or completion, the "Achievements" window with its five category tabs and score,
// the "Achievement Completed" popup that shows each completion for five seconds in turn, the HUD movie's list, the
// Steam statistics mirror and the two Steam description files ("stats.txt" read, "stats.vdf" written). Main thread.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "gui/windows/game_window.h"
#include "ui/tab_group.h"

class PacketBuffer;
struct FlashMovie;
struct Glyph;
struct WindowPlacement;
class AchievementsWnd;
class AchievementTimer;

struct AchievementEntry {
    int32_t id = 0;
    uint8_t category = 0;  // 1-5 (0 is shown on the first tab)
    char name[128] = {};
    char criteria[6][100] = {};  // 0 the description, 1-5 the criteria lines; empty: none
    int32_t points = 0;
    int32_t icon = 0;
    int32_t flags = 0;  // bit 0 completed; bit i (1-5) criterion i done
    int32_t level = 0;
    int32_t progress = 0;
    int32_t goal = 0;  // 0: no progress bar
    int64_t completedAt = 0;
    Glyph* row = nullptr;
    Glyph* progressBar = nullptr;
    Glyph* progressText = nullptr;
    uint8_t laidOut = 0;

    bool Completed() const { return (flags & 1) != 0; }
};

// What the achievements reach outside their folder; filled at start-up. Null entries: nothing sent, no movie, in
// the world.
struct AchievementsLinks {
    // Message 2324 out: the category code and 0.
    void (*sendCategoryRequest)(uint8_t code) = nullptr;
    // The HUD movie the "_root" calls go to (null: none, the calls are skipped) and the call itself.
    FlashMovie* (*hudMovie)() = nullptr;
    void (*invoke)(FlashMovie* movie, const char* path, const char* arguments) = nullptr;
    bool (*inWorld)() = nullptr;
    // The skin's font colour for the popup (red in the low byte); null, or false: white.
    bool (*skinFontColour)(uint32_t* colour) = nullptr;
};

// One category tab: its list of rows, and the request of its achievements the first time it shows.
class AchievementCategoryPage : public TabGroupPage {
public:
    AchievementCategoryPage(AchievementsWnd* owner, uint8_t code, const char* title);
    // The list outlives the page (the window frees its glyphs later): it forgets the page.
    ~AchievementCategoryPage() override;
    void Resize(int32_t width, int32_t height) override;
    void Build(Glyph* container, int32_t width, int32_t height) override;
    const char* GetLabel() override { return title; }
    void OnReselect(int32_t flag) override;
    void Refresh() override;

    AchievementsWnd* owner;
    uint8_t code;
    uint8_t requested = 0;
    char title[128] = {};
    Glyph* list = nullptr;
    int32_t selectedRow = -1;
};

class AchievementPopup : public GameWindow {
public:
    static constexpr float kSeconds = 5.0f;
    AchievementPopup() = default;
    ~AchievementPopup() override;
    static bool Create(AchievementPopup* popup, Glyph* parent);
    // Appends the entry; a hidden popup shows it at once and starts the five seconds.
    void Queue(AchievementEntry* entry);
    // The timer ran out: the next entry, or hidden with none left (false ends the timer).
    bool OnTimer();
    // Forgets a queued entry that goes away.
    void Forget(const AchievementEntry* entry);

    std::deque<AchievementEntry*> queue;
    AchievementEntry* shown = nullptr;
    Glyph* nameLabel = nullptr;
    Glyph* pointsLabel = nullptr;
    Glyph* icon = nullptr;
    Glyph* levelBadge = nullptr;  // over the icon, for a levelled achievement
    AchievementTimer* timer = nullptr;
    uint32_t fontColour = 0xFFFFFF;

private:
    void Display(AchievementEntry* entry);
};

class AchievementsWnd : public GameWindow {
public:
    static constexpr int32_t kWindowId = 45;
    static constexpr int32_t kPopupId = 47;
    static constexpr int32_t kWidth = 610;
    static constexpr int32_t kHeight = 400;
    static constexpr int kCategoryCount = 5;

    AchievementsWnd() = default;
    ~AchievementsWnd() override;

    static AchievementsLinks& Links();
    static bool Create(AchievementsWnd* window, const WindowPlacement* placement, Glyph* parent);
    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;

    // The four game messages (2317, 2318, 2324, 2325); records are read only while whole.
    void OnMessage(int number, PacketBuffer* in);
    void AddAchievements(PacketBuffer* in);
    void UpdateAchievements(PacketBuffer* in);
    void SetCriteria(PacketBuffer* in);
    void ClearAll();
    void RequestCategory(uint8_t code);

    // One definition as 2317 gives it.
    void AddAchievement(int32_t id, const char* name, int32_t icon, uint8_t category, uint8_t level, int32_t goal,
                        int32_t points);
    void SetProgress(int32_t id, int32_t flags, int32_t progress);
    // Completes a known id at the time (seconds since 1970).
    void Complete(int32_t id, int64_t time);
    void SendToMovie(FlashMovie* movie);
    void SyncSteamStats();
    // Reads "stats.txt" (when present) into the entries and writes "stats.vdf"; false when it cannot be written.
    bool ExportSteamFiles();
    // The export's two steps on explicit paths (tests).
    bool ReadStatsText(const char* path);
    bool WriteStatsVdf(const char* path);
    // The stats.vdf text of the entries.
    std::string StatsVdfText();

    // "%d / %s" with the goal as "%dM" from a million, "%dK" from ten thousand.
    static std::string ProgressText(int32_t progress, int32_t goal);
    static std::string GoalText(int32_t goal);
    // "%m / %d / %Y" of the local date.
    static std::string DateText(int64_t time);

    AchievementEntry* Find(int32_t id);
    AchievementCategoryPage* Page(int category);
    // Re-sorts the five lists (entries before empty rows, open before completed, names ignoring case).
    void SortLists();
    void SetScoreText();

    AchievementPopup* popup = nullptr;
    bool ownsPopup = true;  // false: the popup is another owner's window (the UI manager's slot)
    uint8_t nextCategoryCode = 1;
    int32_t score = 0;
    TabGroup tabs;
    std::map<int32_t, AchievementEntry> entries;
    Glyph* bar = nullptr;
    Glyph* scoreLabel = nullptr;
    uint8_t listReady = 0;

private:
    void BuildRow(AchievementEntry* e);
    void ShowProgress(AchievementEntry* e);
    void RefreshCriteria(AchievementEntry* e);
    void Call(const char* path, const char* arguments);
};
