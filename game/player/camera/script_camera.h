// The script camera (mode 10): the camera scripts drive through the Camera module. It ignores the player and the
// mouse, keeps its orientation as a quaternion, and runs timed motions on the game clock: an orbit around a point, a
// turn towards a point or object, a move to a point, a zoom, a heading change along the shorter arc and a pitch
// change. Motions of different kinds run at the same time; starting one again restarts it.
#pragma once

#include "game/player/camera/camera_facade.h"
#include "math/quaternion.h"

namespace velmora::camera {

using Quatf = velmora::math::TQuaternion<float>;

class ScriptCameraController : public CameraController {
public:
    ScriptCameraController();

    // Angles: the base rules, then the orientation rebuilt and the quaternion taken from it.
    void SetHeading(float heading) override;
    void SetPitch(float pitch) override;
    // The mouse does not turn this camera: the present values.
    float AddPitch(float delta) override;
    float AddHeading(float delta) override;
    int GetDistanceState(float* distance) override;
    // The quaternion's orientation, levelled (no roll), into the record's look vectors.
    void Update(float dt) override;
    // Starts with the previous camera's position and angles.
    void TakeOver(CameraController* previous, int previousMode) override;
    // Looks at the point: orientation, quaternion, heading and pitch. (The object form is the base's, which finds
    // the object and comes here.)
    using CameraController::LookAt;
    void LookAt(const Vec3d& point) override;
    // Circles the centre (the first point is not used) by angle tenths of a degree over seconds, looking at it, its
    // distance going linearly to radius (|radius| <= 0.0001: the present distance). A null centre does nothing.
    void ChangeOrbit(const Vec3d* first, const Vec3d* centre, float angle, float radius, float seconds) override;
    // Turns towards the point along the shorter way, aiming at it all the while the camera moves.
    void ChangeLookAt(const Vec3d& point, float seconds) override;
    // Kind 0: a world entity by a non-null UID; kind 1: the object registry only. Anything else does nothing.
    void ChangeLookAt(int kind, const UID& object, float seconds) override;
    void ChangePosition(const Vec3d& point, float seconds) override;
    // Reached only on the controller itself (the facade answers its own): the zoom factor, applied through the
    // projection. A factor that is not positive is refused.
    void ChangeZoom(float target, float seconds) override;
    void ChangeHeading(float target, float seconds) override;
    // Linear, not clamped.
    void ChangePitch(float target, float seconds) override;
    bool AllowsMouseLook() override { return false; }

    const Quatf& GetQuaternion() const { return quaternion_; }
    const Vec3d& GetLookTarget() const { return lookTarget_; }

private:
    // The quaternion of the orientation that looks from one point towards another (the present one when the
    // points coincide); normalised.
    Quatf LookQuaternion(const Vec3d& from, const Vec3d& to) const;
    // Heading and pitch from an orientation's forward row, through the base rules; the orientation is then rebuilt
    // from them (the quaternion is left as it is).
    void AnglesFrom(const Mat3f& orientation);
    // Rebuilds the orientation from heading and pitch and takes the quaternion from it.
    void QuaternionFromAngles();

    // Steps of the motions at t in [0, 1].
    void OrbitStep(float t);
    void MoveStep(float t);
    void TurnStep(float t);
    void HeadingStep(float t);

    Quatf quaternion_ = Quatf::Identity();
    Vec3d lookTarget_;

    // Each motion is a tween of its progress from 0 to 1 whose apply step is the motion's step.
    struct Orbit {
        Quatf base;
        Vec3d centre;
        float totalAngle = 0;  // radians
        float startRadius = 0, endRadius = 0;
    } orbit_;
    struct Move {
        Vec3d from, to;
    } move_;
    Quatf turnFrom_;
    struct HeadingMotion {
        float start = 0, target = 0;
    } headingMotion_;
    float orbitProgress_ = 0, moveProgress_ = 0, turnProgress_ = 0, headingProgress_ = 0;
    CameraTween orbitTween_;
    CameraTween moveTween_;
    CameraTween turnTween_;
    CameraTween zoomTween_;
    CameraTween headingTween_;
    CameraTween pitchTween_;
};

}  // namespace velmora::camera
