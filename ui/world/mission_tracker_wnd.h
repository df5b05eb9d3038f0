// MissionTrackerWnd: the "Mission Tracker" window that keeps up to five missions on screen, each in a panel with its
// name, goals, time left, an optional description and "Complete..." when it is ready to turn in. Occupied slots come
// first; untracking moves the later ones up. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "gui/windows/game_window.h"

struct MissionRecord;
struct WindowPlacement;

class MissionTrackerWnd : public GameWindow {
public:
    static constexpr int kSlots = 5;
    static constexpr int32_t kWindowId = 6;
    static constexpr int32_t kWidth = 295, kInitialHeight = 200, kMaxHeight = 620, kClientWidth = 280;
    static constexpr int32_t kViewId = 100036, kNameId = 100009, kSeparatorId = 100003, kTimeId = 100053,
                             kDescriptionId = 100002, kGoalIconFirst = 100030, kGoalLabelFirst = 100020,
                             kCompleteId = 100008, kExpandId = 100055, kCollapseId = 100056;

    struct Slot {
        MissionRecord* record = nullptr;
        Glyph* panel = nullptr;
        bool expanded = false;
        int16_t goalBottom = 0;
        int32_t height = 0;
    };

    MissionTrackerWnd() = default;
    ~MissionTrackerWnd() override;

    bool Build(Glyph* parent, const WindowPlacement* placement);

    // Tracks or refreshes the mission (record given) or untracks it (null). False when the id is not tracked and
    // no slot is free.
    bool SetMission(int32_t id, MissionRecord* record, bool expanded);
    void SetExpanded(int slot, bool expanded);
    void RefreshAll();
    void RecolourName(int32_t playerLevel);
    // Every tracked panel's time left (the window's periodic refresh).
    void RefreshTimes();

    bool IsTracked(int32_t id) const { return SlotOf(id) >= 0; }
    bool IsFull() const { return slots_[kSlots - 1].record != nullptr; }
    int SlotOf(int32_t id) const;
    const Slot& SlotAt(int i) const { return slots_[i]; }
    int32_t TotalHeight() const;

    void Show(bool show, bool playSound) override;
    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;
    // The "MISTRACKERMSG" line's visible field is the "Show Mission Tracker" option, not the window's state.
    void GetPlacement(WindowPlacement* placement) override;

    int32_t playerLevel = 0;
    // The "Show Mission Tracker" option (null: the window's own visibility).
    static bool (*optionShown)();

private:
    Glyph* BuildPanel(int index);
    void ApplyToPanel(int slot);
    void LayoutPanel(int slot);
    void ArrangePanels();
    Glyph* Control(int slot, int32_t id) const;
    int PanelSlot(const Glyph* glyph) const;

    Slot slots_[kSlots];
    Glyph* view_ = nullptr;
    Glyph* content_ = nullptr;
    MissionRecord* current_ = nullptr;
    uint32_t paintCounter_ = 0;
};
