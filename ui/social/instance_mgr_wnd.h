// InstanceMgrWnd: the slim "Instance Manager" window that shows the server's record of the player's current instance
// (its name, description and two detail lines) and offers "Reset Instance" to whoever may reset it: a player without
// a group, the team leader while the group is a team, or the raid leader. Collapsed it is only the name line; the
// minimise button opens the details. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "gui/windows/game_window.h"

struct WindowPlacement;

// The fields of a mission record that describe an instance (the missions' message 2033 with negative flags). The
// window keeps its own copy: texts are cut to the record's field sizes.
struct InstanceRecordView {
    static constexpr size_t kEntryTextMax = 79;      // an objective entry's text, char[80]
    static constexpr size_t kDescriptionMax = 1023;  // char[1024]

    int32_t id = 0;
    double x = 0, y = 0, z = 0;
    std::string entryTexts[3];  // the texts of objective entries 1, 2 and 3
    std::string description;
    int32_t flags = 0;  // negative for an instance
};

// What the window reaches outside its folder; filled at start-up. Null: nothing sent.
struct InstanceMgrLinks {
    // Message 2034: the player asks to reset the instance.
    void (*sendReset)(int32_t instanceId) = nullptr;
};

class InstanceMgrWnd : public GameWindow {
public:
    static constexpr int32_t kWindowId = 37;
    static constexpr uint32_t kFrameFlags = 65;
    static constexpr int32_t kWidth = 240;
    static constexpr int32_t kCollapsedHeight = 30;
    static constexpr int32_t kOpenHeight = 250;
    static constexpr int32_t kDefaultX = 400, kDefaultY = 150;
    static constexpr int32_t kNameId = 101, kDetailsId = 102, kResetId = 103;

    InstanceMgrWnd() = default;
    ~InstanceMgrWnd() override;

    static InstanceMgrLinks& Links();

    // Builds the hidden, collapsed window under parent at the saved position, or at (400, 150) without one.
    static bool Build(InstanceMgrWnd* window, const WindowPlacement* placement, Glyph* parent);

    // The client height flips between 30 and 250; the width stays.
    void ToggleMinimized() override;
    // A click on "Reset Instance" asks for the reset, or without an instance closes the window.
    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;

    // The record becomes the current instance: name, details, the UI manager's instance position, the reset button.
    void ShowInstance(const InstanceRecordView& record);
    // No instance: texts emptied, the instance position zeroed, the window hidden.
    void ClearInstance();
    // Shown for no group or the raid leader, and for the team leader while the group is not a raid.
    void UpdateResetButton();

    bool HasInstance() const { return hasInstance_; }
    const InstanceRecordView& Current() const { return current_; }

private:
    InstanceRecordView current_;
    bool hasInstance_ = false;
};

// The UI manager's instance manager window, or null.
InstanceMgrWnd* TheInstanceMgrWnd();

// The entry points of the missions' messages. 2033 with negative flags: the window shows the record, and opens when
// the "Mission" option is on; false (the record is not an instance) for flags 0 or more. 2034: true when the id is
// the current instance's (the window clears); false for any other id, which belongs to the missions. The "Mission"
// option is the application's (appconfig.ini, on by default).
bool OnInstanceRecord(const InstanceRecordView& record);
bool OnInstanceRemoved(int32_t id);
// Re-checks the reset button after the local player's group relation changed.
void RefreshInstanceResetButton();
