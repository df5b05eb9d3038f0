// CameraController: the base of the eleven camera behaviours the facade owns, one per mode. It keeps one engine
// camera record, the position, angles, orientation and projection, and offers what the controllers share:
// orientation from heading and pitch, projection from field of view and zoom, free-fly moves and turns, look-at,
// and a ray and a sphere sweep against the world's collision. Every controller listens to the player's events.
// Main thread only.
#pragma once

#include <cstdint>

#include "core/event_listener.h"
#include "game/entities/actor_utils.h"
#include "game/player/camera/icamera.h"

struct V3DCAMERA;

namespace velmora::camera {

// What a new controller starts with.
struct CameraDefaults {
    float nearDistance;
    float farDistance;
    float heading;
    float pitch;
    float minPitch;
    float maxPitch;
    float fieldOfView;  // tenths of a degree, the angle SetFieldOfView sets
    float zoomFactor;
    bool collidable;
};
inline constexpr CameraDefaults kCameraDefaults{10.0f, 800000.0f, 0.0f, 0.0f, -800.0f, 800.0f, 550.0f, 1.0f, true};

// The collision masks of the camera's queries.
inline constexpr uint32_t kCameraRayMask = 0x8FFFFBF9u;
inline constexpr uint32_t kCameraSweepMask = 0x83FFFBF9u;
// A hanging camera stops this far short of what it hit, and sits in the eye point inside the cut-off.
inline constexpr float kHitMargin = 10.0f;
inline constexpr float kHangCutOff = 50.0f;
// Added to the distance from the eye to the edge of the near plane to give the collision radius.
inline constexpr float kCollisionRadiusMargin = 7.5f;

// The world's collision as the camera asks it (filled by the application over the physics engine). Null entries:
// nothing is hit.
struct CameraCollisionLinks {
    // A ray from start along the unit direction for length: true with the hit point and distance.
    bool (*castRay)(const double start[3], const float direction[3], float length, uint32_t mask, double hit[3],
                    float* distance) = nullptr;
    // A sphere of the radius moved from start along the unit direction for length: true with the hit point and
    // the fraction of the length travelled.
    bool (*sweepSphere)(const double start[3], float radius, const float direction[3], float length, uint32_t mask,
                        double hit[3], float* fraction) = nullptr;
};
CameraCollisionLinks& CameraCollision();

// Angles in tenths of a degree into [-1800, 1800] (WrapAngle3600, then a turn off above 1800).
float WrapAngle1800(float angle);
// Tenths of a degree to radians.
inline constexpr double kTenthsToRadians = 3.14159265358979323846 / 1800.0;

class CameraController : public ICamera, public EventListener {
public:
    using UpdateFunction = void (*)(V3DCAMERA*);

    CameraController();
    // Frees the camera record; leaves the listener set.
    ~CameraController() override;

    // ---- ICamera, base behaviour ----
    bool Initialize(int left, int top, int width, int height, float nearDistance, float farDistance) override;
    void SetNearDistance(float distance) override { nearDistance_ = distance; }
    float GetNearDistance() override { return nearDistance_; }
    void SetFarDistance(float distance) override { farDistance_ = distance; }
    float GetFarDistance() override { return farDistance_; }
    void SetHeading(float heading) override;
    float GetHeading() override { return heading_; }
    float GetPitch() override { return pitch_; }
    void SetPitch(float pitch) override;
    float AddPitch(float delta) override;
    float AddHeading(float delta) override;
    void SetPosition(const Vec3d& position) override { position_ = position; }
    const Vec3d& GetPosition() override { return position_; }
    void SetZoomFactor(float factor) override;
    float GetZoomFactor() override { return zoomFactor_; }
    void SetFieldOfView(float angle) override;
    int GetDistanceState(float* distance) override;
    void AlignPlayer(float dt) override { (void)dt; }
    void Update(float dt) override;
    void TakeOver(CameraController* previous, int previousMode) override = 0;
    void OnActivated(CameraController* previous, int previousMode) override { (void)previous, (void)previousMode; }
    void MoveForward(float distance) override;
    void MoveRight(float distance) override;
    void MoveUp(float distance) override;
    void MoveForwardLevel(float distance) override;
    void TurnAboutWorldUp(float angle) override;
    void TurnAboutOwnRight(float angle) override;
    void LookAt(const Vec3d& point) override;
    void LookAt(int kind, const UID& object) override;
    const Mat3f& GetOrientation() override { return orientation_; }
    const Vec3f& GetForwardVector() override { return orientation_.m[1]; }
    void ChangeOrbit(const Vec3d*, const Vec3d*, float, float, float) override {}
    void ChangeLookAt(const Vec3d&, float) override {}
    void ChangeLookAt(int, const UID&, float) override {}
    void ChangePosition(const Vec3d&, float) override {}
    void ChangeZoom(float, float) override {}
    void ChangeFollowDistance(float, float) override {}
    void ChangeHeading(float, float) override {}
    void ChangePitch(float, float) override {}
    void Shake(float, float) override {}
    void SetCollidable(bool collidable) override { collidable_ = collidable; }
    bool ShowsReticle() override { return false; }
    bool AimsFromCamera() override { return false; }
    bool AllowsMouseLook() override { return true; }
    void OnMouseLook(bool on) override { (void)on; }

    // ---- The controller's own ----
    virtual float GetMinPitch() { return minPitch_; }
    virtual float GetMaxPitch() { return maxPitch_; }
    // On a hit: the hit point and distance, true. Otherwise end = start + direction * length, distance = length.
    virtual bool CastRay(const Vec3d& start, const Vec3f& direction, float length, Vec3d* end, float* distance);
    // The same for a sphere of the radius; on a hit the distance is the hit fraction times the length.
    virtual bool SweepSphere(const Vec3d& start, float radius, const Vec3f& direction, float length, Vec3d* end,
                             float* distance);
    // Projection from the field of view and zoom factor; the derived angle and the collision radius with it.
    virtual void UpdateProjection();

    // ---- EventListener: the player's events; the base takes none ----
    bool OnEvent(ListenerEvent*& event) override;

    V3DCAMERA* GetCameraRecord() const { return record_; }
    UpdateFunction GetUpdateFunction() const { return updateFunction_; }
    float GetDerivedFieldOfView() const { return derivedFieldOfView_; }
    float GetCollisionRadius() const { return collisionRadius_; }
    float GetFieldOfView() const { return fieldOfView_; }
    bool IsCollidable() const { return collidable_; }

protected:
    // Rebuilds the orientation rows (right, forward, up) from heading and pitch.
    void RebuildOrientation();
    // The update function: the angles (V3D_UpdateCamera) or the look vectors (V3D_UpdateCameraLookAt).
    void SelectAnglesMode();
    void SelectLookVectorMode();
    void RunUpdateFunction();
    // Writes position and angles (float and integer forms, roll 0) into the camera record.
    void PlaceRecord(const Vec3d& position, float yaw, float pitch);
    // Advances the record's shake by dt.
    void AdvanceShake(float dt);
    // Copies the orientation's forward and up rows into the record's look vectors.
    void CopyLookVectors();
    // Places the record, advances its shake and runs the update function: the end of most controllers' Update.
    void FinishUpdate(const Vec3d& position, float yaw, float pitch, float dt);
    // Whether the event is one of the player's with its payload (event->object points at it).
    static bool IsPlayerEvent(const ListenerEvent* event);
    // The distance state of a hanging camera that nothing stopped: 0 at or inside 50, 3 at or beyond the maximum
    // follow distance, else 1.
    static int FreeDistanceState(float distance);
    // A hanging camera pulled in by a hit at hitDistance along direction from the eye: the current distance is
    // hitDistance - 10; below cutOff the camera sits in the eye point (state 0), else that far out (state 2).
    static int PulledInState(const Vec3d& eye, const Vec3f& direction, float hitDistance, float cutOff, Vec3d* position,
                             float* currentDistance);

    Mat3f orientation_;
    Vec3d position_;
    float nearDistance_ = kCameraDefaults.nearDistance;
    float farDistance_ = kCameraDefaults.farDistance;
    float heading_ = kCameraDefaults.heading;
    float pitch_ = kCameraDefaults.pitch;
    float minPitch_ = kCameraDefaults.minPitch;
    float maxPitch_ = kCameraDefaults.maxPitch;
    float fieldOfView_ = kCameraDefaults.fieldOfView;
    float derivedFieldOfView_ = kCameraDefaults.fieldOfView;
    float zoomFactor_ = kCameraDefaults.zoomFactor;
    float collisionRadius_ = 0;
    V3DCAMERA* record_ = nullptr;
    UpdateFunction updateFunction_;
    bool collidable_ = kCameraDefaults.collidable;
};

// A controller that adds nothing to the base: switching to it keeps its own record; TakeOver does nothing.
class BasicCameraController : public CameraController {
public:
    void TakeOver(CameraController* previous, int previousMode) override { (void)previous, (void)previousMode; }
};

// The view direction of heading h and pitch p: (cos p cos h, cos p sin h, sin p); the horizontal right (sin h,
// -cos h, 0) and the up vector (-cos h sin p, -sin h sin p, cos p).
Vec3f ViewForward(float heading, float pitch);
Vec3f ViewRight(float heading);
Vec3f ViewUp(float heading, float pitch);
// The rows (right, forward, up) of a view along the unit forward vector with the world's up above it: right is
// forward x Z, or, looking straight up or down, fallbackRight made square to forward; up is right x forward, which
// stays a rotation however close to vertical the look is.
Mat3f LookOrientation(const Vec3f& forward, const Vec3f& fallbackRight);
// The follow distance and the mouse-look flag of the facade (260 and off without one).
float FacadeFollowDistance();
bool FacadeMouseLook();
float GetMaxFollowDistance();

// The player's eye point from an event position: z raised by clamp(scale * eye height, 50, largest float).
Vec3d RaiseByEyeHeight(const double position[3]);

// The position of the object a look-at names: kind 1 looks in the world's object registry first; any other kind,
// and kind 1 when the registry has nothing and alsoEntities is set, looks the UID up among the world's entities
// (characters, then objects). False without a world, for a null UID, or when nothing is found.
bool FindLookTarget(int kind, const UID& object, bool alsoEntities, Vec3d* position);

}  // namespace velmora::camera
// The "Table.entry" names of the entries still null, at most capacity of them; the count of all.
int CameraCollisionMissing(const char** names, int capacity);
