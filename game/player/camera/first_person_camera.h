// The first-person cameras: on foot (mode 0) and on a mount (mode 7). Their heading is a look-aside offset added to
// the player's heading; mouse turning moves it within a limit and what goes beyond turns the player. In combat mode
// they also work out the player's aim fractions from the view.
#pragma once

#include <cstdint>

#include "game/player/camera/camera_controller.h"

namespace velmora::camera {

// The combat transition of a first-person camera.
enum CombatTransition : uint8_t {
    kNoCombatTransition = 0,
    kEnteringCombat = 1,  // the offset is dropped
    kLeavingCombat = 2,   // the offset stays visible until recentred
};

// What both first-person cameras share: the player heading from its events, the offset kept in the heading field
// and the picture built from them.
class LookAsideCameraController : public CameraController {
public:
    float PlayerHeading() const { return playerHeading_; }
    float Offset() const { return heading_; }
    uint8_t Transition() const { return combatTransition_; }

protected:
    // Stores the offset (wrapped into [-1800, 1800]) as the heading.
    void SetOffset(float offset);
    // The picture of both: the offset wrapped, the aim fractions in combat mode, the shown offset (a transition into
    // combat drops the offset), then the record at the player heading plus that offset.
    void FinishLookAside(float dt);

    float playerHeading_ = 0;
    uint8_t combatTransition_ = kNoCombatTransition;
};

// First person on foot.
class FirstPersonCameraController : public LookAsideCameraController {
public:
    static constexpr float kLimitOnFoot = 250.0f;
    static constexpr float kLimitMounted = 600.0f;
    static constexpr float kRecentreRate = 2700.0f;  // tenths of a degree per second given to the player
    static constexpr float kRecentreAtOnce = 50.0f;  // below this the rest goes to the player at once
    enum Recentring : int { kNoRecentring = 0, kRecentreGradually = 1, kRecentreNow = 2 };

    float AddHeading(float delta) override;
    void AlignPlayer(float dt) override;
    void Update(float dt) override;
    void TakeOver(CameraController* previous, int previousMode) override;
    bool ShowsReticle() override { return true; }
    bool AimsFromCamera() override { return true; }
    // Only while the facade is in mode 0: kinds 0, 1 and 6; takes the event that enters combat mode.
    bool OnEvent(ListenerEvent*& event) override;

    float Limit() const { return limit_; }
    int Recentring() const { return recentring_; }

private:
    float limit_ = kLimitOnFoot;
    int recentring_ = kRecentreNow;
};

// First person on a mount: the eye at the mount model's "fp_camera_0" node.
class MountFirstPersonCameraController : public LookAsideCameraController {
public:
    static constexpr float kLimit = 600.0f;
    static constexpr float kMinPitch = -450.0f;
    static constexpr float kReturnRate = 3600.0f;  // the offset returns to 0 this fast after leaving combat
    static constexpr const char* kCameraNode = "fp_camera_0";

    MountFirstPersonCameraController() { minPitch_ = kMinPitch; }

    float AddHeading(float delta) override;
    int GetDistanceState(float* distance) override;
    void Update(float dt) override;
    void TakeOver(CameraController* previous, int previousMode) override;
    bool ShowsReticle() override { return true; }
    bool AimsFromCamera() override { return true; }
    // Only while the facade is in mode 7: kinds 0, 1 and 6; takes the event that enters combat mode.
    bool OnEvent(ListenerEvent*& event) override;

    bool CameraNodeKnown() const { return cameraNodeKnown_; }

private:
    // The eye point from a player position: at the camera node when it is known and the player rides or drives,
    // else raised by the eye height.
    Vec3d EyePoint(const double position[3]);

    // Whether the mount's model had the camera node when this camera took over. The node's place is asked of the
    // mount again each time, so a mount changed or freed since is never read through a kept pointer.
    bool cameraNodeKnown_ = false;
};

// The horizontal and vertical aim fractions of a view direction against the player's right and up vectors (from
// its heading in camera terms and its pitch): 1 - acos(horizontal . right) / pi and acos(view . up) / pi, 0.5 meaning
// straight ahead. The horizontal direction is the view's own for the over-the-shoulder aim, the view's levelled one
// for the first-person cameras.
void AimFractions(const Vec3d& horizontal, const Vec3d& view, float playerHeading, float playerPitch,
                  float* horizontalFraction, float* verticalFraction);
// Writes the first-person aim fractions of the view (heading and pitch) to the player.
void WriteViewAimFractions(float heading, float pitch);

}  // namespace velmora::camera
