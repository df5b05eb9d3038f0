// The script camera: quaternion orientation, look-at, and the timed orbit, turn, move, zoom, heading and pitch
// motions.
#include "game/player/camera/script_camera.h"

#include <algorithm>
#include <cmath>

#include "render/v3d_camera.h"
#include "scene/visibility/v3d_view.h"

namespace velmora::camera {

namespace {

// Scripted commands become a position and a unit quaternion, from which Update builds the picture
// each frame. A timed command stores its end points and starts a tween, whose callback computes
// the state for the progress reached. The angles and the orientation matrix are a second form of
// the view, so code that changes them must also renew the quaternion or the change will not show.
// Starting one motion does not stop another: orbit and move both write the position, and the later
// step wins.
constexpr double kPi = 3.14159265358979323846;
const Vec3f kWorldUp(0.0f, 0.0f, 1.0f);

// Hamilton product: the rotation b followed by the rotation a.
Quatf Multiply(const Quatf& a, const Quatf& b) {
    return Quatf(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                 a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}

// The unit quaternion in the same direction; the identity for one of no length.
Quatf Normalised(const Quatf& q) {
    const float length = std::sqrt(q.Dot(q));
    // The negated comparison also catches NaN, which would pass a plain "length <= 1e-12" test.
    if (!(length > 1e-12f) || !std::isfinite(length))
        return Quatf::Identity();
    const float inverse = 1.0f / length;
    return Quatf(q.x * inverse, q.y * inverse, q.z * inverse, q.w * inverse);
}

}  // namespace

// Zoom and pitch tweens drive the live value, so their callbacks ignore the argument and only
// rebuild what depends on it. The other four drive a progress from 0 to 1 that their step turns
// into a pose. The callbacks capture this, so the controller must stay at one address.
ScriptCameraController::ScriptCameraController()
    : orbitTween_(&orbitProgress_, [this](float t) { OrbitStep(t); }),
      moveTween_(&moveProgress_, [this](float t) { MoveStep(t); }),
      turnTween_(&turnProgress_, [this](float t) { TurnStep(t); }),
      zoomTween_(&zoomFactor_, [this](float) { UpdateProjection(); }),
      headingTween_(&headingProgress_, [this](float t) { HeadingStep(t); }),
      pitchTween_(&pitch_, [this](float) { QuaternionFromAngles(); }) {}

// ---- Angles and orientation -----------------------------------------------------------------------------------------

void ScriptCameraController::SetHeading(float heading) {
    CameraController::SetHeading(heading);
    // Update draws from the quaternion and overwrites orientation_, so without this line the new
    // heading would be lost in the next frame.
    quaternion_ = Normalised(velmora::math::QuaternionFromMatrix(orientation_));
}

void ScriptCameraController::SetPitch(float pitch) {
    CameraController::SetPitch(pitch);
    quaternion_ = Normalised(velmora::math::QuaternionFromMatrix(orientation_));
}

float ScriptCameraController::AddPitch(float delta) {
    (void)delta;
    // Relative turning is ignored, so player input through this call cannot disturb a scripted
    // view; the caller gets the unchanged pitch.
    return pitch_;
}

float ScriptCameraController::AddHeading(float delta) {
    (void)delta;
    return heading_;
}

int ScriptCameraController::GetDistanceState(float* distance) {
    if (distance)
        *distance = 0;
    return 1;
}

void ScriptCameraController::QuaternionFromAngles() {
    RebuildOrientation();
    quaternion_ = Normalised(velmora::math::QuaternionFromMatrix(orientation_));
}

void ScriptCameraController::AnglesFrom(const Mat3f& orientation) {
    // Row 1 of an orientation is the forward vector and row 0 the right vector. A forward of (0,
    // 1, 0) gives heading 900.
    const Vec3f& f = orientation.m[1];
    // Heading 0 looks along +x and grows towards +y, as everywhere in the camera: the angles rebuild the same
    // forward row they were read from.
    heading_ = WrapAngle3600(float(std::atan2(double(f.y), double(f.x)) * 1800.0 / kPi));
    const double up = f.Dot(kWorldUp);
    float pitch = 0;
    // Within about 2.6 degrees of vertical the pitch snaps to the pole, which also keeps acos away
    // from values that rounding pushed past 1. Elsewhere, an up of 0.5 gives acos 60 degrees, so
    // pitch 900 - 600 = 300.
    if (up > 0.999)
        pitch = 900.0f;
    else if (up < -0.999)
        pitch = -900.0f;
    else
        pitch = float(900.0 - std::acos(up) * 1800.0 / kPi);
    pitch_ = std::clamp(pitch, minPitch_, maxPitch_);
    RebuildOrientation();
}

Quatf ScriptCameraController::LookQuaternion(const Vec3d& from, const Vec3d& to) const {
    Vec3f forward(Vec3d(to - from));
    const float length = forward.Magnitude();
    if (!(length > 1e-6f) || !std::isfinite(length))
        return quaternion_;  // no direction: keep looking as now
    return Normalised(velmora::math::QuaternionFromMatrix(LookOrientation(forward / length, orientation_.m[0])));
}

void ScriptCameraController::LookAt(const Vec3d& point) {
    if (!point.IsFinite())
        return;
    quaternion_ = LookQuaternion(position_, point);
    AnglesFrom(quaternion_.ToMatrix());
}

// ---- Frame ----------------------------------------------------------------------------------------------------------

void ScriptCameraController::Update(float dt) {
    Mat3f m = quaternion_.ToMatrix();
    // Levelled: the right row kept horizontal, so the picture never rolls.
    Vec3f right(m.m[0].x, m.m[0].y, 0.0f);
    const float length = right.Magnitude();
    // A right row that points straight up or down has no horizontal part to level by, so the
    // matrix is then used as it is.
    if (length > 1e-6f) {
        m.m[0] = right / length;
        // Replacing one row leaves it no longer perpendicular to the others, so the matrix has to
        // be made orthonormal again.
        m.Orthonormalize();
    }
    orientation_ = m;
    if (record_) {
        CopyLookVectors();
        V3D_SetCameraPositionD(record_, position_.x, position_.y, position_.z);
    }
    SelectLookVectorMode();
    AdvanceShake(dt);
    RunUpdateFunction();
}

void ScriptCameraController::TakeOver(CameraController* previous, int previousMode) {
    (void)previousMode;
    const V3DCAMERA* from = previous ? previous->GetCameraRecord() : nullptr;
    if (from) {
        double position[3];
        V3D_GetCameraPositionD(position, from);
        position_ = Vec3d(position[0], position[1], position[2]);
        heading_ = WrapAngle3600(from->angles[0]);
        pitch_ = std::clamp(from->angles[1], minPitch_, maxPitch_);
        // The angles were assigned directly, so the matrix and quaternion must be rebuilt from
        // them before Update draws.
        QuaternionFromAngles();
    }
    SelectLookVectorMode();
}

// ---- Motions --------------------------------------------------------------------------------------------------------

void ScriptCameraController::ChangeOrbit(const Vec3d* first, const Vec3d* centre, float angle, float radius,
                                         float seconds) {
    (void)first;
    if (!centre || !centre->IsFinite() || !std::isfinite(angle) || !std::isfinite(radius))
        return;
    const float distance = float(Vec3d(*centre - position_).Magnitude());
    orbit_.base = LookQuaternion(position_, *centre);
    orbit_.centre = *centre;
    orbit_.startRadius = distance;
    // A radius of about zero means keeping the present distance. From 300 away, radius 0 gives a
    // constant 300, while radius 500 passes 400 halfway.
    orbit_.endRadius = std::fabs(radius) > 0.0001f ? radius : distance;
    // Tenths of a degree to radians: 900 becomes about 1.571.
    orbit_.totalAngle = float(double(angle) * 0.1 * kPi / 180.0);
    orbitProgress_ = 0;
    orbitTween_.Start(1.0f, seconds);
    // Applied at once, so the camera already faces the centre before the tween's next step.
    OrbitStep(0);
}

void ScriptCameraController::OrbitStep(float t) {
    const Quatf turn = velmora::math::QuaternionFromAxisAngle(velmora::math::AxisAngle(0, 0, 1, orbit_.totalAngle * t));
    // The base view is applied first and then turned about the world's vertical axis, so the tilt
    // towards the centre stays the same all the way round.
    const Quatf q = Multiply(turn, orbit_.base);
    const float radius = orbit_.startRadius + (orbit_.endRadius - orbit_.startRadius) * t;
    // The position follows from the view: stepping back from the centre along the forward row
    // keeps the centre in the middle of the picture at any radius.
    position_ = orbit_.centre - Vec3d(q.ToMatrix().m[1]) * double(radius);
    quaternion_ = q;
}

void ScriptCameraController::ChangeLookAt(const Vec3d& point, float seconds) {
    if (!point.IsFinite())
        return;
    lookTarget_ = point;
    // Taken from the present view, so a new target given in the middle of a turn continues without
    // a jump.
    turnFrom_ = quaternion_;
    turnProgress_ = 0;
    turnTween_.Start(1.0f, seconds);
}

void ScriptCameraController::TurnStep(float t) {
    // Aimed again at every step, so the turn keeps to the target while the camera moves; on the side of the
    // starting quaternion, so the blend takes the shorter way.
    Quatf goal = LookQuaternion(position_, lookTarget_);
    // A quaternion and its negative are the same rotation, so flipping the sign changes only the
    // path of the blend.
    if (goal.Dot(turnFrom_) < 0)
        goal = -goal;
    const Quatf& from = turnFrom_;
    // A blend by components is shorter than unit length between its ends, hence the normalising;
    // the turning speed is therefore not quite even.
    quaternion_ = Normalised(Quatf(from.x + (goal.x - from.x) * t, from.y + (goal.y - from.y) * t,
                                   from.z + (goal.z - from.z) * t, from.w + (goal.w - from.w) * t));
    AnglesFrom(quaternion_.ToMatrix());
}

void ScriptCameraController::ChangeLookAt(int kind, const UID& object, float seconds) {
    if ((kind != 0 && kind != 1) || (kind == 0 && object.IsNull()))
        return;
    Vec3d target;
    // The object's place is looked up once, at the start: the turn ends at that point even if the
    // object moves on. If none is found, no motion starts.
    if (FindLookTarget(kind, object, false, &target))
        ChangeLookAt(target, seconds);
}

void ScriptCameraController::ChangePosition(const Vec3d& point, float seconds) {
    if (!point.IsFinite())
        return;
    move_.from = position_;
    move_.to = point;
    // The tween is given only a target, so it runs from the current value; left at 1 by an earlier
    // move, the progress would have no way to go.
    moveProgress_ = 0;
    moveTween_.Start(1.0f, seconds);
}

void ScriptCameraController::MoveStep(float t) {
    position_ = move_.from + (move_.to - move_.from) * double(t);
}

void ScriptCameraController::ChangeZoom(float target, float seconds) {
    if (!(target > 0) || !std::isfinite(target))
        return;  // a factor that is not positive has no angle
    zoomTween_.Start(target, seconds);
}

void ScriptCameraController::ChangeHeading(float target, float seconds) {
    if (!std::isfinite(target))
        return;
    headingMotion_.start = WrapAngle3600(heading_);
    headingMotion_.target = WrapAngle3600(target);
    headingProgress_ = 0;
    headingTween_.Start(1.0f, seconds);
}

void ScriptCameraController::HeadingStep(float t) {
    // A progress is used because tweening the angle itself could go the long way round. From 3500
    // to 100 the difference wraps to 200, so halfway the heading is 3600, which is 0.
    const float diff = WrapAngle1800(headingMotion_.target - headingMotion_.start);
    heading_ = WrapAngle3600(headingMotion_.start + diff * t);
    // The pitch is read as it stands now, so a pitch motion can run at the same time.
    QuaternionFromAngles();
}

void ScriptCameraController::ChangePitch(float target, float seconds) {
    if (!std::isfinite(target))
        return;
    // Pitch does not wrap round, so the tween can drive it directly, with no stored start and
    // target.
    pitchTween_.Start(target, seconds);
}

}  // namespace velmora::camera
