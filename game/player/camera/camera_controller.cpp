// The camera controller base: record set-up, angles and orientation, projection, free-fly moves, look-at and the
// collision queries.
#include "game/player/camera/camera_controller.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/link_table.h"
#include "game/entities/actor.h"
#include "game/entities/game_world.h"
#include "game/entities/world_object.h"
#include "game/player/camera/camera_facade.h"
#include "game/player/camera/camera_player.h"
#include "render/v3d_camera.h"
#include "scene/visibility/v3d_view.h"

namespace velmora::camera {

namespace {

// Base for cameras that drive one engine camera record. Its orientation comes either from heading
// and pitch, in tenths of a degree, or from look vectors, and updateFunction_ remembers which of
// the two the record is updated from. Initialize must create the record first; until then, moves,
// turns and updates do nothing. Setters change the controller's own values, while placing, shaking
// and updating act on the record. Collision queries go through a link table and report a free path
// while its entries are null.
const Vec3f kWorldUp(0.0f, 0.0f, 1.0f);

// v turned by angle (radians) about the unit axis (right-handed).
Vec3f RotateAbout(const Vec3f& v, const Vec3f& axis, float angle) {
    // Rodrigues' rotation formula; the axis must have length 1 or the result is scaled. About the
    // world up, (1, 0, 0) turned by a quarter circle gives (0, 1, 0).
    const double c = std::cos(double(angle)), s = std::sin(double(angle));
    const Vec3f k = axis;
    const Vec3f kxv = k.Cross(v);
    const double kv = k.Dot(v);
    return Vec3f(float(v.x * c + kxv.x * s + k.x * kv * (1 - c)), float(v.y * c + kxv.y * s + k.y * kv * (1 - c)),
                 float(v.z * c + kxv.z * s + k.z * kv * (1 - c)));
}

bool Normalised(Vec3f& v) {
    const float length = v.Magnitude();
    // Refuses zero, NaN and infinite lengths and leaves v as it was, so callers can choose another
    // direction instead of dividing by nothing.
    if (!(length > 1e-6f) || !std::isfinite(length))
        return false;
    v = v / length;
    return true;
}

}  // namespace

CameraCollisionLinks& CameraCollision() {
    static CameraCollisionLinks links;
    return links;
}

// Brings an angle into the signed half-circle form: 2700 gives -900, while exactly 1800 stays
// 1800.
float WrapAngle1800(float angle) {
    float a = WrapAngle3600(angle);
    return a > 1800.0f ? a - 3600.0f : a;
}

// Heading 0 looks along +x and heading 900 along +y; a pitch of 900 looks straight up along +z.
Vec3f ViewForward(float heading, float pitch) {
    const double h = heading * kTenthsToRadians, p = pitch * kTenthsToRadians;
    return Vec3f(float(std::cos(p) * std::cos(h)), float(std::cos(p) * std::sin(h)), float(std::sin(p)));
}

// Takes no pitch because the right vector is always level: heading 0 gives (0, -1, 0).
Vec3f ViewRight(float heading) {
    const double h = heading * kTenthsToRadians;
    return Vec3f(float(std::sin(h)), float(-std::cos(h)), 0.0f);
}

// Perpendicular to ViewForward and ViewRight for the same angles. Level at heading 0 it is (0, 0,
// 1), and pitching up tilts it backwards.
Vec3f ViewUp(float heading, float pitch) {
    const double h = heading * kTenthsToRadians, p = pitch * kTenthsToRadians;
    return Vec3f(float(-std::cos(h) * std::sin(p)), float(-std::sin(h) * std::sin(p)), float(std::cos(p)));
}

Mat3f LookOrientation(const Vec3f& forward, const Vec3f& fallbackRight) {
    Vec3f right = forward.Cross(kWorldUp);
    if (!Normalised(right)) {
        // Looking straight up or down makes the cross product vanish. The earlier right vector,
        // with its part along the look removed, then keeps the camera from spinning suddenly.
        right = fallbackRight - forward * fallbackRight.Dot(forward);
        if (!Normalised(right))
            right = Vec3f(1.0f, 0.0f, 0.0f);  // the old right row ran along the look: any level right serves
    }
    Mat3f look;
    // The rows are right, forward and up, the same order as in RebuildOrientation; CopyLookVectors
    // reads rows 1 and 2 by that order.
    look.Set(right, forward, right.Cross(forward));
    return look;
}

float FacadeFollowDistance() {
    const Facade* facade = TheFacade();
    return facade ? facade->GetFollowDistance() : Facade::kInitialFollowDistance;
}

bool FacadeMouseLook() {
    const Facade* facade = TheFacade();
    return facade && facade->GetMouseLook();
}

Vec3d RaiseByEyeHeight(const double position[3]) {
    CameraPlayer& player = CameraPlayerOrAbsent();
    // The raise is at least 50: scale 1 with eye height 30 gives 50, while scale 2 with 60 gives
    // 120. FLT_MAX leaves the upper end open.
    const float raise = std::clamp(player.GetScale() * player.GetEyeHeight(), 50.0f, FLT_MAX);
    return Vec3d(position[0], position[1], position[2] + raise);
}

bool FindLookTarget(int kind, const UID& object, bool alsoEntities, Vec3d* position) {
    GameWorld* world = TheGameWorld();
    if (!world)
        return false;
    SceneInstance* target = nullptr;
    if (kind == 1)
        target = world->FindObject(object);
    // Kind 1 looks for a world object first and tries characters only with alsoEntities. Other
    // kinds try characters first, then objects. A null id skips this second search, and position
    // stays untouched when nothing is found.
    if (!target && (kind != 1 || alsoEntities) && !object.IsNull()) {
        target = world->FindCharacter(object);
        if (!target)
            target = world->FindObject(object);
    }
    if (!target)
        return false;
    *position = Vec3d(target->Pos.x, target->Pos.y, target->Pos.z);
    return true;
}

// ---- Life ---------------------------------------------------------------------------------------------------------

CameraController::CameraController() : updateFunction_(V3D_UpdateCamera) {}

// The controller owns the record, so pointers to it must not outlive the controller.
CameraController::~CameraController() {
    // Frees the record and drops its shared-sphere reference.
    V3D_DestroyCamera(record_);
    record_ = nullptr;
}

bool CameraController::Initialize(int left, int top, int width, int height, float nearDistance, float farDistance) {
    SetNearDistance(nearDistance);
    SetFarDistance(farDistance);
    // A second call keeps the existing record and only sets it up again.
    if (!record_)
        record_ = V3D_CreateCamera();
    if (!record_)
        return false;
    V3D_SetCameraKind(record_, 2);
    V3D_SetCameraFloatAngles(record_);
    V3D_SetCameraSize(record_, width, height);
    // The centre and half sizes must agree with the edges below: left 100 and width 800 give
    // centre 500, half width 400 and right edge 900.
    record_->vpCentreX = float(left) + float(width) * 0.5f;
    record_->vpHalfWidth = float(width) * 0.5f;
    record_->vpCentreY = float(top) + float(height) * 0.5f;
    record_->vpHalfHeight = float(height) * 0.5f;
    record_->vpLeft = float(left);
    record_->vpTop = float(top);
    record_->vpRight = float(left + width);
    record_->vpBottom = float(top + height);
    V3D_SetCameraAngles(record_, 0, 0, 0);
    // Has to follow V3D_SetCameraSize, because UpdateProjection takes the aspect ratio from the
    // record's size.
    SetFieldOfView(kCameraDefaults.fieldOfView);
    V3D_UpdateCamera(record_);
    return true;
}

// ---- Angles and orientation ---------------------------------------------------------------------------------------

void CameraController::SetHeading(float heading) {
    if (!std::isfinite(heading))
        return;  // scripts reach this: a NaN would poison every angle after it
    heading_ = WrapAngle3600(heading);
    RebuildOrientation();
}

void CameraController::SetPitch(float pitch) {
    if (!std::isfinite(pitch))
        return;
    // The clamp applies to AddPitch as well, which is why that method returns the pitch actually
    // reached.
    pitch_ = std::clamp(pitch, minPitch_, maxPitch_);
    RebuildOrientation();
}

float CameraController::AddPitch(float delta) {
    // Leaves look-vector mode, so that the record is again updated from angles after a LookAt or a
    // free turn.
    SelectAnglesMode();
    SetPitch(pitch_ + delta);
    return pitch_;
}

float CameraController::AddHeading(float delta) {
    SelectAnglesMode();
    SetHeading(heading_ + delta);
    return heading_;
}

// Builds the rows from the stored angles alone. LookAt and the free turns don't write back to
// heading_ and pitch_, so their orientation is replaced at the next accepted angle change. The
// final step removes rounding errors between the rows.
void CameraController::RebuildOrientation() {
    orientation_.Set(ViewRight(heading_), ViewForward(heading_, pitch_), ViewUp(heading_, pitch_));
    orientation_.Orthonormalize();
}

// ---- Projection ---------------------------------------------------------------------------------------------------

void CameraController::SetZoomFactor(float factor) {
    if (!(factor > 0) || !std::isfinite(factor))
        return;  // a zero or negative zoom has no angle
    zoomFactor_ = factor;
    UpdateProjection();
}

void CameraController::SetFieldOfView(float angle) {
    if (!(angle > 0) || !std::isfinite(angle))
        return;
    fieldOfView_ = angle;
    UpdateProjection();
}

void CameraController::UpdateProjection() {
    // Zoom divides the angle: a field of view of 600 at zoom 2 gives 300, that is 30 degrees.
    const double a = double(fieldOfView_) / zoomFactor_;
    // The other angle follows the rendering area's aspect ratio (square until the record has a size).
    double aspect = 1.0;
    if (record_ && record_->width > 0 && record_->height > 0)
        aspect = double(record_->width) / record_->height;
    // The ratio applies to the tangent of the half angle, not to the angle itself: 900 at an
    // aspect of 16:9 gives about 1213, not 1600.
    const double derived = 2.0 * std::atan(std::tan(a * 0.5 * kTenthsToRadians) * aspect) / kTenthsToRadians;
    derivedFieldOfView_ = float(derived);
    if (record_)
        V3D_SetCameraFov(record_, derivedFieldOfView_, float(a), nearDistance_, farDistance_);
    // The distance from the eye to the near plane's edge at the derived half angle, plus a margin.
    // A near distance of 10 and an angle of 900 give about 14.14 before the margin.
    collisionRadius_ = float(nearDistance_ / std::cos(derived * 0.5 * kTenthsToRadians)) + kCollisionRadiusMargin;
}

// ---- Update -------------------------------------------------------------------------------------------------------

int CameraController::GetDistanceState(float* distance) {
    if (distance)
        *distance = 0;
    return 0;
}

void CameraController::Update(float dt) {
    // The shake advances before the update function runs, so that the same frame's update can take
    // it in; FinishUpdate keeps this order too.
    AdvanceShake(dt);
    RunUpdateFunction();
}

void CameraController::SelectAnglesMode() {
    updateFunction_ = V3D_UpdateCamera;
}
void CameraController::SelectLookVectorMode() {
    updateFunction_ = V3D_UpdateCameraLookAt;
}

void CameraController::RunUpdateFunction() {
    if (record_)
        updateFunction_(record_);
}

// Writes the given angles to the record only; heading_, pitch_ and position_ stay as they are.
void CameraController::PlaceRecord(const Vec3d& position, float yaw, float pitch) {
    if (!record_)
        return;
    V3D_SetCameraPositionD(record_, position.x, position.y, position.z);
    V3D_SetCameraAngles(record_, yaw, pitch, 0.0f);
}

void CameraController::AdvanceShake(float dt) {
    if (record_)
        V3D_UpdateCameraShake(record_, dt);
}

void CameraController::CopyLookVectors() {
    if (!record_)
        return;
    const float forward[3] = {orientation_.m[1].x, orientation_.m[1].y, orientation_.m[1].z};
    const float up[3] = {orientation_.m[2].x, orientation_.m[2].y, orientation_.m[2].z};
    V3D_SetCameraLookAt(forward, up, record_);
}

void CameraController::FinishUpdate(const Vec3d& position, float yaw, float pitch, float dt) {
    PlaceRecord(position, yaw, pitch);
    AdvanceShake(dt);
    RunUpdateFunction();
}

// ---- Free-fly moves and turns: the record only --------------------------------------------------------------------

namespace {

// Works in doubles so that small steps aren't lost at large coordinates. The direction is not
// normalised here, so its length scales the step.
void MoveRecord(V3DCAMERA* record, const float* direction, float distance) {
    if (!record)
        return;
    double p[3];
    V3D_GetCameraPositionD(p, record);
    V3D_SetCameraPositionD(record, p[0] + double(distance) * direction[0], p[1] + double(distance) * direction[1],
                           p[2] + double(distance) * direction[2]);
}

}  // namespace

void CameraController::MoveForward(float distance) {
    if (record_)
        MoveRecord(record_, record_->lookDir, distance);
}

void CameraController::MoveRight(float distance) {
    if (!record_)
        return;
    const Vec3f forward(record_->lookDir[0], record_->lookDir[1], record_->lookDir[2]);
    const Vec3f up(record_->lookUp[0], record_->lookUp[1], record_->lookUp[2]);
    // Forward cross up gives right: (1, 0, 0) and (0, 0, 1) give (0, -1, 0), the same as
    // ViewRight(0).
    const Vec3f right = forward.Cross(up);
    const float r[3] = {right.x, right.y, right.z};
    MoveRecord(record_, r, distance);
}

void CameraController::MoveUp(float distance) {
    if (record_)
        MoveRecord(record_, record_->lookUp, distance);
}

void CameraController::MoveForwardLevel(float distance) {
    if (!record_)
        return;
    // Dropping the height shortens the vector as the look tilts: at 60 degrees down its length is
    // 0.5, so a distance of 10 moves the camera 5.
    const float level[3] = {record_->lookDir[0], record_->lookDir[1], 0.0f};
    MoveRecord(record_, level, distance);
}

void CameraController::TurnAboutWorldUp(float angle) {
    if (!record_ || !std::isfinite(angle))
        return;
    // The angle is in radians, unlike heading and pitch. All three rows turn together, so they
    // stay perpendicular to each other.
    for (Vec3f& row : orientation_.m)
        row = RotateAbout(row, kWorldUp, angle);
    CopyLookVectors();
    SelectLookVectorMode();
    RunUpdateFunction();
}

void CameraController::TurnAboutOwnRight(float angle) {
    if (!record_ || !std::isfinite(angle))
        return;
    // A copy, because the loop overwrites row 0 first and the other rows must still turn about the
    // same axis.
    const Vec3f axis = orientation_.m[0];
    for (Vec3f& row : orientation_.m)
        row = RotateAbout(row, axis, angle);
    orientation_.Orthonormalize();
    CopyLookVectors();
    // The turned orientation exists only as vectors, so the update has to read those rather than
    // the record's angles.
    SelectLookVectorMode();
    RunUpdateFunction();
}

// ---- Look-at ------------------------------------------------------------------------------------------------------

void CameraController::LookAt(const Vec3d& point) {
    // The subtraction is done in doubles and only the difference is narrowed, which keeps the
    // direction exact far from the origin.
    Vec3f forward(Vec3d(point - position_));
    if (!Normalised(forward))
        return;  // the point is the camera's own: no direction to look in
    orientation_ = LookOrientation(forward, orientation_.m[0]);
    CopyLookVectors();
    // Only selects the mode; unlike the turns above, this leaves the record's update to the next
    // RunUpdateFunction.
    SelectLookVectorMode();
}

void CameraController::LookAt(int kind, const UID& object) {
    Vec3d target;
    if (FindLookTarget(kind, object, true, &target))
        LookAt(target);
}

// ---- Collision ----------------------------------------------------------------------------------------------------

bool CameraController::CastRay(const Vec3d& start, const Vec3f& direction, float length, Vec3d* end, float* distance) {
    const CameraCollisionLinks& links = CameraCollision();
    const double from[3] = {start.x, start.y, start.z};
    const float dir[3] = {direction.x, direction.y, direction.z};
    double hit[3];
    float hitDistance = 0;
    // An unset entry counts as a miss: the end is then the full length along the direction, which
    // should have length 1 for the end and the distance to agree.
    if (links.castRay && links.castRay(from, dir, length, kCameraRayMask, hit, &hitDistance)) {
        *end = Vec3d(hit[0], hit[1], hit[2]);
        *distance = hitDistance;
        return true;
    }
    *end = start + Vec3d(direction) * double(length);
    *distance = length;
    return false;
}

bool CameraController::SweepSphere(const Vec3d& start, float radius, const Vec3f& direction, float length, Vec3d* end,
                                   float* distance) {
    const CameraCollisionLinks& links = CameraCollision();
    const double from[3] = {start.x, start.y, start.z};
    const float dir[3] = {direction.x, direction.y, direction.z};
    double hit[3];
    float fraction = 0;
    // The sweep reports a fraction of the path rather than a distance, so it is scaled: 0.25 of a
    // length of 400 gives 100.
    if (links.sweepSphere && links.sweepSphere(from, radius, dir, length, kCameraSweepMask, hit, &fraction)) {
        *end = Vec3d(hit[0], hit[1], hit[2]);
        *distance = fraction * length;
        return true;
    }
    *end = start + Vec3d(direction) * double(length);
    *distance = length;
    return false;
}

// ---- Events -------------------------------------------------------------------------------------------------------

bool CameraController::OnEvent(ListenerEvent*& event) {
    (void)event;
    // The base handles no event and leaves the caller's pointer unchanged.
    return false;
}

bool CameraController::IsPlayerEvent(const ListenerEvent* event) {
    return event && event->source == EventSource::Player && event->object;
}

// The state for an unobstructed view: 0 at or below the cut-off, 3 at the maximum follow distance
// or beyond, and 1 between them. PulledInState adds 2 for a view shortened by a hit.
int CameraController::FreeDistanceState(float distance) {
    if (distance <= kHangCutOff)
        return 0;
    return distance >= GetMaxFollowDistance() ? 3 : 1;
}

int CameraController::PulledInState(const Vec3d& eye, const Vec3f& direction, float hitDistance, float cutOff,
                                    Vec3d* position, float* currentDistance) {
    *currentDistance = hitDistance - kHitMargin;
    // Too little room puts the camera at the eye itself. currentDistance still holds the shortened
    // distance in that case, not 0.
    if (*currentDistance < cutOff) {
        *position = eye;
        return 0;
    }
    *position = eye + Vec3d(direction) * double(*currentDistance);
    return 2;
}

}  // namespace velmora::camera

// ---- The entries' names, for the list of those still null ----------------------------------------------------------

namespace {

const char* const kCollisionNames[] = {"CameraCollision.castRay", "CameraCollision.sweepSphere"};

}  // namespace

int CameraCollisionMissing(const char** names, int capacity) {
    int count = 0;
    // The count goes in and comes back as a running total, starting from 0 for this one table.
    count = linktable::Missing(velmora::camera::CameraCollision(), kCollisionNames, names, capacity, count);
    return count;
}
