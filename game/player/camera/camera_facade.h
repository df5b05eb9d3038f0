// Facade: the single camera of the in-game world. It owns one controller per camera mode, keeps one of them
// current and hands almost every operation to it; it adds what outlives a mode switch: the mode and the previous
// mode, the follow distance and the zoom factor with their timed blends, stepwise zooming with the switch between
// first and third person, the directional hit shake and the mouse-look flag. Main thread only.
#pragma once

#include <functional>
#include <vector>

#include "core/game_clock.h"
#include "core/singleton.h"
#include "game/player/camera/camera_controller.h"

namespace velmora::camera {

// The maximum follow distance (the world's program-wide value): 700 at start, 1200 once the world raises it; bounds
// zooming and the follow cameras.
inline constexpr float kDefaultMaxFollowDistance = 700.0f;
float GetMaxFollowDistance();
void SetMaxFollowDistance(float distance);

// One timed blend of one float, ticked by the game clock while it runs (registered once however often it is
// restarted).
class CameraTween final : public ClockTimer {
public:
    using Apply = std::function<void(float)>;

    CameraTween(float* value, Apply apply);
    // Unregisters from the game clock.
    ~CameraTween() override;

    // From the driven value now to target over seconds, starting at the clock's absolute time.
    void Start(float target, float seconds);
    // End time = current time, target = the driven value now; unregisters. The value stays; apply is not called.
    void Stop();
    void Update(double dt) override;
    bool Running() const { return registered_; }
    // Reached: the current time is at or past the end time.
    bool Ended() const { return currentTime_ >= endTime_; }
    float Target() const { return to_; }

    double startTime_, currentTime_, duration_, endTime_;

private:
    bool Finished() const { return true; }
    void Interpolate(float* out, float from, float to, float t) const { *out = from + (to - from) * t; }

    Apply apply_;
    float from_ = 0, to_ = 0;
    float* value_;
    double inverseDuration_ = 0;
    bool registered_ = false;
};

// Makes the controller of one mode (null entries make a BasicCameraController).
using ControllerMaker = CameraController* (*)();

class Facade : public ICamera, public velmora::Singleton<Facade> {
public:
    static constexpr float kZoomStep = 50.0f;
    static constexpr float kZoomBlendSeconds = 0.25f;
    static constexpr float kMinFollowDistance = 50.0f;
    static constexpr float kFreeZoomCap = 1200.0f;
    static constexpr float kInitialFollowDistance = 260.0f;

    // Controllers from the given table of NUM_CAMMODES makers (null: the program's own table).
    explicit Facade(const ControllerMaker* makers = nullptr);
    ~Facade() override;
    static Facade* CreateInstance() { return new (std::nothrow) Facade(); }

    // ---- ICamera ----
    bool Initialize(int left, int top, int width, int height, float nearDistance, float farDistance) override;
    void SetNearDistance(float distance) override { current_->SetNearDistance(distance); }
    float GetNearDistance() override { return current_->GetNearDistance(); }
    void SetFarDistance(float distance) override { current_->SetFarDistance(distance); }
    float GetFarDistance() override { return current_->GetFarDistance(); }
    void SetHeading(float heading) override { current_->SetHeading(heading); }
    float GetHeading() override { return current_->GetHeading(); }
    float GetPitch() override { return current_->GetPitch(); }
    void SetPitch(float pitch) override { current_->SetPitch(pitch); }
    float AddPitch(float delta) override { return current_->AddPitch(delta); }
    float AddHeading(float delta) override { return current_->AddHeading(delta); }
    void SetPosition(const Vec3d& position) override { current_->SetPosition(position); }
    const Vec3d& GetPosition() override { return current_->GetPosition(); }
    void SetZoomFactor(float factor) override { current_->SetZoomFactor(factor); }
    float GetZoomFactor() override { return current_->GetZoomFactor(); }
    void SetFieldOfView(float angle) override { current_->SetFieldOfView(angle); }
    int GetDistanceState(float* distance) override { return current_->GetDistanceState(distance); }
    void AlignPlayer(float dt) override { current_->AlignPlayer(dt); }
    void Update(float dt) override { current_->Update(dt); }
    void TakeOver(CameraController*, int) override {}
    void OnActivated(CameraController*, int) override {}
    void MoveForward(float distance) override { current_->MoveForward(distance); }
    void MoveRight(float distance) override { current_->MoveRight(distance); }
    void MoveUp(float distance) override { current_->MoveUp(distance); }
    void MoveForwardLevel(float distance) override { current_->MoveForwardLevel(distance); }
    void TurnAboutWorldUp(float angle) override { current_->TurnAboutWorldUp(angle); }
    void TurnAboutOwnRight(float angle) override { current_->TurnAboutOwnRight(angle); }
    void LookAt(const Vec3d& point) override { current_->LookAt(point); }
    void LookAt(int kind, const UID& object) override { current_->LookAt(kind, object); }
    const Mat3f& GetOrientation() override { return current_->GetOrientation(); }
    const Vec3f& GetForwardVector() override { return current_->GetForwardVector(); }
    void ChangeOrbit(const Vec3d* first, const Vec3d* centre, float angle, float radius, float seconds) override {
        current_->ChangeOrbit(first, centre, angle, radius, seconds);
    }
    void ChangeLookAt(const Vec3d& point, float seconds) override { current_->ChangeLookAt(point, seconds); }
    void ChangeLookAt(int kind, const UID& object, float seconds) override {
        current_->ChangeLookAt(kind, object, seconds);
    }
    void ChangePosition(const Vec3d& point, float seconds) override { current_->ChangePosition(point, seconds); }
    void ChangeZoom(float target, float seconds) override;
    void ChangeFollowDistance(float target, float seconds) override;
    void ChangeHeading(float target, float seconds) override { current_->ChangeHeading(target, seconds); }
    void ChangePitch(float target, float seconds) override { current_->ChangePitch(target, seconds); }
    void Shake(float amplitude, float seconds) override { current_->Shake(amplitude, seconds); }
    void SetCollidable(bool collidable) override { current_->SetCollidable(collidable); }
    bool ShowsReticle() override { return current_->ShowsReticle(); }
    bool AimsFromCamera() override { return current_->AimsFromCamera(); }
    bool AllowsMouseLook() override { return current_->AllowsMouseLook(); }
    void OnMouseLook(bool on) override { current_->OnMouseLook(on); }
    void SetLagLimits(float threshold, float limit) override { current_->SetLagLimits(threshold, limit); }
    void SetDebugDraw(bool on) override { current_->SetDebugDraw(on); }
    bool GetDebugDraw() override { return current_->GetDebugDraw(); }
    void DrawDebug() override { current_->DrawDebug(); }

    // ---- The facade's own ----
    // Steps of 50 units by the state of the current controller's distance; always false.
    bool Zoom(float steps);
    // Switches to the mode's controller with its TakeOver and OnActivated calls. A mode outside 0-10 is refused
    // (logged): false.
    bool SetMode(int mode);
    // Back to the previous mode (TakeOver only for 0, 1, 2, 7 and 9; no OnActivated).
    void RestoreMode();
    int GetMode() const { return mode_; }
    int GetPreviousMode() const { return previousMode_; }
    bool IsFirstPerson() const { return IsFirstPersonMode(mode_); }
    // Stops the distance blend; both follow distances = the value clamped to [50, maximum]; then Zoom(0).
    void SetFollowDistance(float distance);
    float GetFollowDistance() const { return followDistance_; }
    float GetRequestedFollowDistance() const { return requestedFollowDistance_; }
    // Used by the over-the-shoulder camera coming out of first person.
    void SetFollowDistances(float distance) { followDistance_ = requestedFollowDistance_ = distance; }
    void SetMouseLook(bool on);
    bool GetMouseLook() const { return mouseLook_; }
    // The lock flag: set by whoever must keep the camera as it is; the aim key leaves combat mode alone meanwhile.
    void SetLocked(bool on) { locked_ = on ? 1 : 0; }
    bool IsLocked() const { return locked_ != 0; }
    // An engine shake on the current record by the kind's row: 0-3 kicks, any other kind an empty shake.
    void ShakeDirectional(int kind, float amplitude, float seconds);

    CameraTween& DistanceBlend() { return distanceBlend_; }
    CameraTween& ZoomBlend() { return zoomBlend_; }
    CameraController* GetController(int mode) const;
    CameraController* GetCurrentController() const { return current_; }
    V3DCAMERA* GetCurrentCamera() const { return currentCamera_; }

private:
    // Applies of the two blends.
    void OnFollowDistanceChanged(float distance);
    void OnZoomFactorChanged(float factor);
    void Switch(int mode);

    std::vector<CameraController*> controllers_;
    CameraController* current_ = nullptr;
    V3DCAMERA* currentCamera_ = nullptr;
    int mode_ = 0;
    int previousMode_ = 0;
    float followDistance_ = kInitialFollowDistance;
    float requestedFollowDistance_ = kInitialFollowDistance;
    CameraTween distanceBlend_;
    float zoomFactor_ = 1.0f;
    CameraTween zoomBlend_;
    bool mouseLook_ = false;
    uint8_t locked_ = 0;
    // The distance blend itself switches first/third person: the switch leaves it running to its target.
    bool switchingFromBlend_ = false;
};

// The facade when one exists (never creates it).
Facade* TheFacade();

// The first/third-person toggle of the key action and of the automatic switch when zooming: from a first-person
// mode to over-the-shoulder (on foot), follow or vehicle aim (riding or driving); from any other mode to first
// person on foot, on a mount or while driving. Nothing while the player is dead or disabled. The first form acts on
// the facade instance.
void ToggleFirstPersonView();
void ToggleFirstPersonView(Facade& facade);

// The hit sector of the local player by the direction of the hit relative to its heading (tenths of a degree):
// 3 within 45 degrees in front, 1 from 45 to 135, 2 behind (135 to 225), 0 from 225 to 315.
int HitShakeSector(float relativeHeading);

}  // namespace velmora::camera
