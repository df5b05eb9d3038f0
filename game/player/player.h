// Player: the local player's character, driven by the keyboard and mouse, moving itself and reporting to the
// server. One instance, made on first use.
#pragma once

#include <cstdint>
#include <deque>

#include "game/entities/character.h"
#include "game/player/jump_controller.h"
#include "game/player/movement_input.h"
#include "game/player/movement_report.h"

struct V3DSCENE;

class Player : public Character {
public:
    // The player as the world entry message has not named it yet.
    static constexpr UID kInitialUid{100, 0};

    // The instance, made on first use.
    static Player* Instance();
    static Player* CreateInstance();
    // Destroys the instance (program end and tests).
    static void DestroyInstance();

    Player();
    ~Player() override;

    // ---- Replaced operations ----
    // Raises the heading event when the heading changes by more than 0.01.
    void SetHeading(float value) override;
    // The player's level of detail is never recomputed from the distance.
    uint8_t UpdateLOD(float distanceSq) override {
        (void)distanceSq;
        return lodLevel;
    }
    bool IsJumping() override { return jump.state != JumpController::kGround; }

    // ---- Player operations ----
    void DisableInput(bool disable) { inputDisabled = disable ? 1 : 0; }
    void RequestPositionReport() { forcePositionReport = 1; }
    // Ends the jump in the jump controller.
    void EndJump(bool reselect);
    // The keyboard step: input bits and the turn asked for this frame (before Update).
    void ReadMovementKeys(double dt);
    void AddTurn(float amount);
    int32_t MoveStateFromInput() const;
    // The per-frame update; a second call in the same frame does nothing. Returns whether it ran.
    using Actor::Update;
    bool Update(V3DSCENE* scene, double dt, uint32_t frame);
    // Decides, sends and commits the movement report for this frame.
    void ReportMovement(const double position[3], int32_t moveState, uint16_t flags);
    // Position history of the stuck recovery (capacity positions, each farther than radius from the others).
    void RecordPosition(const double position[3], double radius, double now);
    bool TakeOldestPosition(double position[3]);
    void ClearSafePosition() { lastSafePosition[0] = lastSafePosition[1] = lastSafePosition[2] = -1; }

    // ---- Data ----
    InputState input;
    double frameTime = 0;  // seconds: the last frame's, for the turn threshold
    double moveKeyTime = 0;  // ms; 0 = not held
    double turnStateTime = 0;
    double lastGroundedTime = 0;
    int32_t speedMode = 2;
    int32_t moveState = 0;
    uint8_t inputDisabled = 0;
    uint8_t forcePositionReport = 0;
    uint8_t mountPlacementFailed = 0;
    uint8_t combatMode = 0;
    uint8_t attached = 0;
    uint8_t inDeepWater = 0;
    float waterDepth = 0;
    double playerVelocity[3] = {0, 0, 0};
    JumpController jump;
    MovementReporter reporter;
    int32_t historyCapacity = 3;
    std::deque<double> positionHistory;  // three doubles per position, oldest first
    double lastMovingTime = 0;
    double lastSafePosition[3] = {-1, -1, -1};
    double fallStartHeight = -1;
    float landingTimers[2] = {-1, -1};
    int32_t landingState = 255;
    float defaultLookOffsets[2] = {0, 0};
    uint32_t lastUpdateFrame = UINT32_MAX;
    double lastFramePosition[3] = {0, 0, 0};
};
