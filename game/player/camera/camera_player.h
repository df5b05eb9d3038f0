// The local player as the cameras see it: what they read of it and the few things they change. The application
// installs the real one over the player at start-up; tests install their own. Every answer here is the one for
// "no player": a camera without a player keeps its own values.
#pragma once

#include <cstdint>

namespace velmora::camera {

class CameraPlayer {
public:
    virtual ~CameraPlayer() = default;

    // Whether the player exists now; the other operations are asked only when it does.
    virtual bool Present() { return false; }
    virtual void GetPosition(double position[3]) { position[0] = position[1] = position[2] = 0; }
    // The player's heading in camera terms: its heading minus 900, wrapped into [0, 3600).
    virtual float GetPerpendicularHeading() { return 0; }
    // Sets the player's own heading (the player then broadcasts its heading event).
    virtual void SetHeading(float heading) { (void)heading; }
    virtual float GetHeading() { return 0; }
    virtual float GetPitch() { return 0; }
    virtual float GetScale() { return 1; }
    // Eye height above the feet for the present stance and mount.
    virtual float GetEyeHeight() { return 165; }
    virtual int32_t GetStance() { return 0; }
    virtual bool InCombatMode() { return false; }
    virtual bool IsJumping() { return false; }
    virtual bool HasMount() { return false; }
    // 1 a creature, 2 a vehicle; 0 without a mount.
    virtual int MountKind() { return 0; }
    // Has a mount and rides or drives it.
    virtual bool IsMounted() { return false; }
    // Life-state bits 0x100 or 0x200: dead or disabled.
    virtual bool IsDeadOrDisabled() { return false; }
    // The item in the main hand carries the flag the over-the-shoulder camera chooses its follow kind by.
    virtual bool IsMainHandFlagged() { return false; }
    // The cursor in [0, 1] on both axes, as the player keeps it while aiming.
    virtual void GetCursor(float* x, float* y) { *x = *y = 0.5f; }
    // Turns the player by tenths of a degree (its movement input's turn).
    virtual void AddTurn(float amount) { (void)amount; }
    // The horizontal and vertical aim fractions, 0.5 straight ahead.
    virtual void SetAimFractions(float horizontal, float vertical) { (void)horizontal, (void)vertical; }
    // Bit 0x4000 of the player's scene object flags (the first-person bit); false without a scene object.
    virtual bool HasSceneObject() { return false; }
    virtual void SetFirstPersonBit(bool on) { (void)on; }
    // The player's idle weapon animation and the refresh of its equipment visibility (slot, argument).
    virtual void PlayWeaponAnim(int action) { (void)action; }
    virtual void RefreshEquipment(int slot, int argument) { (void)slot, (void)argument; }
    // First-person and vehicle cameras: where a node of the player's own model ("bip01_head", the head node its
    // model record names) or of its mount's model ("fp_camera_0") lies, as that model's instance places it, relative
    // to the instance's position; false without a model record, instance or node.
    virtual bool HeadNodeOffset(double offset[3]) { (void)offset; return false; }
    virtual bool MountNodeOffset(const char* node, double offset[3]) { (void)node, (void)offset; return false; }
};

// The installed player, or null when none is installed or it is not present now.
CameraPlayer* TheCameraPlayer();
// The installed player when present, else an absent one giving the answers above (never null).
CameraPlayer& CameraPlayerOrAbsent();
// Installs the player (null: none). Not owned.
void SetCameraPlayer(CameraPlayer* player);

}  // namespace velmora::camera
