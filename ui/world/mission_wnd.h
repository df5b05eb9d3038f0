// MissionWnd: the "Missions" window. It keeps the player's missions as rows (flat, or grouped by county when the
// application configuration turns "Mission Groups" on), shows the selected mission's goals, description and rewards,
// shares, aborts or turns missions in, decides which new missions are tracked, and owns the mission tracker and the
// offer window. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/windows/game_window.h"
#include "ui/world/mission_record.h"

class TreeList;
class MissionTrackerWnd;
class MissionOfferWnd;
class ItemSlot;
struct WindowPlacement;

// The colour of a mission's name for the player's level: red far above, white around, grey far below.
struct LevelColour {
    uint8_t r, g, b;
    bool operator==(const LevelColour&) const = default;
};
LevelColour GetLevelConColor(int32_t playerLevel, int32_t missionLevel);
// The goal-state picture: "ok" (done), "cancel" (failed), "next" (current), none for 0.
const char* GoalIconName(uint8_t state);
// Sets the picture by that name (hidden for a state of 0).
void SetGoalIcon(uint8_t state, Glyph* picture);

// Status palette entries.
enum : int32_t { kMissionColourBad = 65, kMissionColourGood = 66, kMissionColourNeutral = 67 };

class MissionWnd : public GameWindow {
public:
    static constexpr int32_t kWindowId = 5;
    static constexpr int32_t kListId = 100001, kTreeId = 100048, kDescriptionId = 100002, kSeparatorId = 100003,
                             kShareId = 100004, kAbortId = 100005, kRewardLineFirst = 100039,
                             kItemsLabelId = 100010, kChoiceLabelId = 100011, kItemSlotFirst = 100012,
                             kGoalLabelFirst = 100020, kGoalIconFirst = 100030, kDetailsViewId = 100036,
                             kDetailsContentId = 100037, kRewardsHeadingId = 100038, kGoalsHeadingId = 100047,
                             kSplitterId = 100049, kMissionHeadingId = 100050;
    static constexpr int32_t kMenuKind = 27, kTrackCommand = 1074;
    static constexpr uint32_t kAddRecentMs = 2000, kRemoveRecentMs = 15000;

    // One row of the list: its record, the row's glyphs and what it shows.
    struct Row {
        std::unique_ptr<MissionRecord> record;
        Glyph* list = nullptr;  // the ListBox that holds it (a county group's, or the flat list)
        Glyph* row = nullptr;
        Glyph* nameCell = nullptr;
        Glyph* statusCell = nullptr;
        Glyph* icon = nullptr;
        const char* iconName = "";
        std::string status;
        int32_t statusColour = kMissionColourNeutral;
    };
    // A county group of the grouped list.
    struct County {
        int32_t id = 0;
        Glyph* list = nullptr;
        std::string title;
        bool waitingForName = false;
    };

    MissionWnd();
    ~MissionWnd() override;

    static MissionWnd* Instance();
    // Frame and controls. grouped: "Mission Groups" of the application configuration. The tracker given (the UI
    // manager's, which deletes it), else one built here at the tracker placement.
    bool Build(Glyph* parent, const char* title, const WindowPlacement* placement,
               const WindowPlacement* trackerPlacement, bool grouped, MissionTrackerWnd* tracker = nullptr);

    // ---- Messages ----------------------------------------------------------------------------------------------
    // 2033 (takes the record); true when a row was added.
    bool AddMission(std::unique_ptr<MissionRecord> record);
    bool UpdateMission(const MissionUpdate& update);
    void RemoveMission(int32_t id);
    // 2038 result below 1: the selected row is selected again.
    void ReselectCurrent();
    void ClearAll();
    // The county list learned names (96): groups still waiting take them.
    void RefreshCountyNames();

    // ---- Selection and details ---------------------------------------------------------------------------------
    void SelectMission(MissionRecord* record);
    // Fills the details of the record into this window's details view, or into the offer window's client.
    void ShowDetails(MissionRecord* record, Glyph* offerClient, bool turnIn);
    // The offer window on first use, moved to the conversation window's place, then showing the record.
    void ShowOffer(const MissionRecord& record, bool turnIn);
    void ToggleTrack(MissionRecord* record);
    void ShareSelected();
    void AbortSelected();
    // Once a second while visible: time left of timed rows.
    void UpdateTimers();
    void RecolourByLevel(int32_t level);
    void SetSplitterPos(int32_t y);
    int32_t SplitterPos() const { return splitterY_; }
    void Layout();

    void Show(bool show, bool playSound) override;
    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;
    // The popup's " Track " / " Untrack " on the row it was opened for.
    static bool MenuCommand(intptr_t row, int32_t choice);
    // Appends the MISTRACK lines of the tracked missions.
    void WriteTrackLines(std::string* out) const;

    // ---- State -------------------------------------------------------------------------------------------------
    MissionRecord* Find(int32_t id) const;
    Row* FindRow(int32_t id) const;
    Row* FindRowOfGlyph(const Glyph* row) const;
    MissionRecord* Selected() const { return selected_; }
    int RowCount() const { return int(rows_.size()); }
    Row* RowAt(int i) const { return i >= 0 && i < RowCount() ? rows_[size_t(i)].get() : nullptr; }
    const std::vector<County>& Counties() const { return counties_; }
    bool Grouped() const { return grouped_; }
    bool autoTrack = false;
    int32_t firstMissionLatch = -1;
    int32_t playerLevel = 0;
    int32_t openCountyRequests = 0;
    MissionTrackerWnd* Tracker() const { return tracker_; }
    MissionOfferWnd* Offer() const { return offer_; }
    Glyph* ControlById(int32_t id) const;

private:
    Glyph* ListFor(const MissionRecord& record, bool create);
    County* CountyOfList(const Glyph* list);
    void SetStatus(Row& row, const char* text, int32_t colour);
    void SetRowIcon(Row& row);
    void RelayoutLists();
    void FreeSelection();
    uint32_t NowMs() const;
    double GameNow() const;

    bool grouped_ = false;
    std::vector<std::unique_ptr<Row>> rows_;
    std::vector<County> counties_;
    std::unique_ptr<TreeList> tree_;
    Glyph* list_ = nullptr;
    Glyph* detailsView_ = nullptr;
    Glyph* detailsContent_ = nullptr;
    MissionRecord* selected_ = nullptr;
    Glyph* currentGroup_ = nullptr;
    uint32_t lastRemovalMs_ = 0;
    uint32_t lastAddMs_ = 0;
    int32_t lastAddCounty_ = 0;
    int32_t splitterY_ = 150;
    MissionTrackerWnd* tracker_ = nullptr;
    MissionOfferWnd* offer_ = nullptr;
    ItemSlot* slots_[MissionRecord::kRewardSlots] = {};
};
