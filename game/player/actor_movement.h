// The movement replication of the world's actors: an actor's movement-sync holder (kept in the actor's controller
// word), the slot lookup of the update message over the game world, and the entries that the entity code calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "game/player/movement_sync.h"

class Actor;

// One actor's replication state: its sync state (made on demand) and what the interpolation asks of the actor.
class ActorMovement : public MovementCharacter {
public:
    explicit ActorMovement(Actor* owner) : actor(owner) {}
    MovementSync* Sync() override { return sync.get(); }
    MovementSync* CreateSync() override;
    uint32_t UidHigh() const override;
    uint32_t LifeState() const override;
    int BodyKind() const override;
    bool Inactive() const override { return false; }
    void Describe(std::string* name, double position[3], float* heading, int32_t* state, int32_t* stance,
                  double* createdTime) const override;
    bool Visible() const override;
    double CameraDistanceSq() const override;
    bool IsCharacter() const override;
    int StrafeKind() const override;
    bool SeatedMovement() const override;
    double StateSpeed(int32_t state, int32_t stance) const override;
    // The direction of the state's animation's root motion in the actor's stance (0 along the heading).
    double HeadingOffset(int32_t state) const override;
    // Moves the actor there; on the ground (or with reset) its animation goes on by the distance moved.
    void Place(const MovementSample& at, double motion, bool reset) override;
    // The state's animation (a non-character without strafing animations walks or runs them instead). A disabled
    // state clears the disabled pose; an actor of the upper non-player range holds its disabled pose on the ground
    // and leaves the physics.
    void PlayState(int32_t state, bool force) override;
    void ApplyStance(int32_t stance, bool force) override;
    // The in-the-air flag of the actor's life state (0x10000).
    void SetInAir(bool on) override;
    bool InAir() const override;
    void ApplyAirborneRootMotion() override;
    bool OwnPlacement(double position[3], float* heading) const override;
    // The physics engine's ray (collision groups 0x8FFFFFF9), closest hit first; the scene's ground height below.
    bool GroundBelow(double x, double y, double top, double length, double* height) override;
    bool TerrainBelow(double x, double y, double top, double* height) override;

    Actor* actor;
    std::unique_ptr<MovementSync> sync;
};

// The update message (2047) over the game world's characters; the number of samples decoded.
int HandleMovementUpdate(const uint8_t* payload, size_t size, int serverDataVersion, double gameTime,
                         uint8_t gameState);

// Fills the actor table's controller entries and the player table's movement step with the above.
void RegisterActorMovement();
