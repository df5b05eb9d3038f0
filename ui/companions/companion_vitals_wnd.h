// CompanionVitalsWindow: "Mount Vitals" (the active mount) and "Pet Vitals" (the active vehicle-class companion: a
// vehicle or a pet): the companion's name, its health bar and its stamina bar ("Fuel: " for a vehicle), and buttons
// to open its information window, repair or heal it, refuel or feed it (mount window) or tell it to stay or follow
// (pet window), and to rename it. The window keeps its companion by UID, so an actor that leaves the world is
// simply not found any more. Main thread only.
#pragma once

#include <cstdint>

#include "game/entities/uid.h"
#include "gui/windows/game_window.h"

class Actor;
class ControlReenableTimer;
struct WindowPlacement;

class CompanionVitalsWindow : public GameWindow {
public:
    // Control ids.
    enum : int32_t {
        kHealthBar = 1,
        kHealthFrame = 2,
        kHealthText = 3,
        kStaminaBar = 4,
        kStaminaFrame = 5,
        kStaminaText = 6,
        kName = 14,
        kRefuel = 15,
        kInfo = 17,
        kRepair = 18,
        kStayFollow = 19,
        kNameEdit = 20,
        kNameOk = 21,
    };
    // Bar kinds of SetBar.
    enum : int32_t { kBarStamina = 12, kBarHealth = 13 };
    // Body kinds: a living mount, a vehicle.
    enum : int32_t { kBodyMount = 1, kBodyVehicle = 2 };
    // The rename popup's menu kind and its one command.
    static constexpr int32_t kRenameMenu = 23;
    static constexpr int32_t kRenameCommand = 1069;
    // Actions run by the repair and refuel buttons.
    static constexpr uint32_t kRepairAction = 16;
    static constexpr uint32_t kRefuelAction = 17;
    static constexpr float kStayFollowRest = 1.0f;

    explicit CompanionVitalsWindow(bool pet) : isPet(pet) {}
    ~CompanionVitalsWindow() override;

    // Builds the hidden window under parent from the skin's layout section named like the window.
    bool Build(Glyph* parent, const WindowPlacement* placement);

    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;
    bool WantsKey(Glyph* focus, int32_t virtualKey, bool* forTextField) override;

    void SetBar(int32_t kind, int32_t maximum, int32_t current, int32_t body);
    // Binds the window to the companion actor (null: none); the bars are filled once per companion.
    void SetCompanion(Actor* actor);
    void UpdateButtons(Actor* actor, bool staying);
    void SetName(const char* name);
    void StartRename();
    void SubmitRename();
    void EndRename();
    void ToggleStayFollow();
    // The rename popup's choice.
    void OnMenuCommand(int32_t command);

    // The bound companion when it is still in the world (null otherwise).
    Actor* Companion() const;
    Glyph* Control(int32_t id) const;
    bool Renaming() const;

    const bool isPet;

private:
    Glyph* MakeControl(int32_t classId, int32_t w, int32_t h, int32_t x, int32_t y, int32_t id, const char* text,
                       const char* picture, const char* tooltip);
    void SetButton(int32_t id, const char* picture, int32_t tooltip);
    void UseAction(uint32_t action);
    void ToggleInfoWindow();

    UID companion_;
    ControlReenableTimer* rest_ = nullptr;
    int32_t barWidth_[2] = {0, 0};  // the full widths of the health and stamina bars
    bool renaming_ = false;
};

// The first active vehicle-class companion's staying bit (false without one).
bool ActiveVehicleStaying();
