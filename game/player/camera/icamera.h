// The camera interface that the camera facade and every camera controller implement, and the camera modes.
// Angles are tenths of a degree, distances world units (centimetres), times seconds.
#pragma once

#include "game/entities/uid.h"
#include "math/matrix.h"
#include "math/vector.h"

namespace velmora::camera {

using Vec3d = velmora::math::TVector3<double>;
using Vec3f = velmora::math::TVector3<float>;
using Mat3f = velmora::math::TMatrix3x3<float>;

class CameraController;

// The camera modes; a mode's number is the index of its controller in the facade.
enum CameraMode : int {
    CAMMODE_FIRST = 0,                 // first person on foot
    CAMMODE_GOW = 1,                   // over the shoulder
    CAMMODE_FOLLOW = 2,                // follow
    CAMMODE_ROTATE = 3,                // rotate around the player
    CAMMODE_FREE = 4,                  // free fly-through
    CAMMODE_OVERHEAD = 5,              // overhead
    CAMMODE_FIXED = 6,                 // fixed
    CAMMODE_VEHICLEFIRST = 7,          // first person on a mount
    CAMMODE_VEHICLEFIRST_PHYSICS = 8,  // first person while driving
    CAMMODE_VEHICLEAIM = 9,            // aiming from a vehicle
    CAMMODE_SCRIPT = 10,               // scripted
    NUM_CAMMODES = 11,
};

// The three first-person modes and the four third-person ones.
inline bool IsFirstPersonMode(int mode) {
    return mode == CAMMODE_FIRST || mode == CAMMODE_VEHICLEFIRST || mode == CAMMODE_VEHICLEFIRST_PHYSICS;
}
inline bool IsThirdPersonMode(int mode) {
    return mode == CAMMODE_GOW || mode == CAMMODE_FOLLOW || mode == CAMMODE_ROTATE || mode == CAMMODE_VEHICLEAIM;
}

// The 50 operations, in this order. The last four have bodies that do nothing; all others are pure.
class ICamera {
public:
    virtual ~ICamera() = default;
    // The viewport rectangle and the clip distances; false when no engine camera could be made.
    virtual bool Initialize(int left, int top, int width, int height, float nearDistance, float farDistance) = 0;
    virtual void SetNearDistance(float distance) = 0;
    virtual float GetNearDistance() = 0;
    virtual void SetFarDistance(float distance) = 0;
    virtual float GetFarDistance() = 0;
    virtual void SetHeading(float heading) = 0;
    virtual float GetHeading() = 0;
    virtual float GetPitch() = 0;
    virtual void SetPitch(float pitch) = 0;
    // Both return the new value.
    virtual float AddPitch(float delta) = 0;
    virtual float AddHeading(float delta) = 0;
    virtual void SetPosition(const Vec3d& position) = 0;
    virtual const Vec3d& GetPosition() = 0;
    virtual void SetZoomFactor(float factor) = 0;
    virtual float GetZoomFactor() = 0;
    virtual void SetFieldOfView(float angle) = 0;
    // The present distance through the out-pointer; the state: 0 at the near limit or in the eye point, 1 free,
    // 2 pulled in by an obstacle, 3 at the far limit.
    virtual int GetDistanceState(float* distance) = 0;
    virtual void AlignPlayer(float dt) = 0;
    virtual void Update(float dt) = 0;
    // Called on the controller of a mode being entered, with the controller and mode being left.
    virtual void TakeOver(CameraController* previous, int previousMode) = 0;
    virtual void OnActivated(CameraController* previous, int previousMode) = 0;
    virtual void MoveForward(float distance) = 0;
    virtual void MoveRight(float distance) = 0;
    virtual void MoveUp(float distance) = 0;
    virtual void MoveForwardLevel(float distance) = 0;
    // Radians.
    virtual void TurnAboutWorldUp(float angle) = 0;
    virtual void TurnAboutOwnRight(float angle) = 0;
    virtual void LookAt(const Vec3d& point) = 0;
    virtual void LookAt(int kind, const UID& object) = 0;
    virtual const Mat3f& GetOrientation() = 0;
    virtual const Vec3f& GetForwardVector() = 0;
    // Either point may be null.
    virtual void ChangeOrbit(const Vec3d* first, const Vec3d* centre, float angle, float radius, float seconds) = 0;
    virtual void ChangeLookAt(const Vec3d& point, float seconds) = 0;
    virtual void ChangeLookAt(int kind, const UID& object, float seconds) = 0;
    virtual void ChangePosition(const Vec3d& point, float seconds) = 0;
    virtual void ChangeZoom(float target, float seconds) = 0;
    virtual void ChangeFollowDistance(float target, float seconds) = 0;
    virtual void ChangeHeading(float target, float seconds) = 0;
    virtual void ChangePitch(float target, float seconds) = 0;
    virtual void Shake(float amplitude, float seconds) = 0;
    virtual void SetCollidable(bool collidable) = 0;
    virtual bool ShowsReticle() = 0;
    virtual bool AimsFromCamera() = 0;
    virtual bool AllowsMouseLook() = 0;
    virtual void OnMouseLook(bool on) = 0;
    virtual void SetLagLimits(float threshold, float limit) { (void)threshold, (void)limit; }
    virtual void SetDebugDraw(bool on) { (void)on; }
    virtual bool GetDebugDraw() { return false; }
    virtual void DrawDebug() {}
};

}  // namespace velmora::camera
