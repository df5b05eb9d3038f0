// The physics-runtime stand-in: the SDK, scene, actor and shape objects the physics layer drives, the user
// objects it hands the runtime (allocator, output stream, contact report and contact modify), and the backend table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace nx {

// The only runtime version the layer asks for (2.8.1).
constexpr uint32_t kSdkVersion = 0x02080100;

struct Vec3 {
    float x, y, z;
};
// Row-major rotation plus translation (metres).
struct Mat34 {
    float m[3][3];
    Vec3 t;
};
struct Quat {
    float x, y, z, w;
};
Mat34 IdentityPose();
Mat34 TranslationPose(float x, float y, float z);
// a x b (rotation and translation).
Mat34 MultiplyPose(const Mat34& a, const Mat34& b);
// Inline: solvers place every point of a grid through it.
inline Vec3 TransformPoint(const Mat34& pose, const Vec3& p) {
    return {pose.m[0][0] * p.x + pose.m[0][1] * p.y + pose.m[0][2] * p.z + pose.t.x,
            pose.m[1][0] * p.x + pose.m[1][1] * p.y + pose.m[1][2] * p.z + pose.t.y,
            pose.m[2][0] * p.x + pose.m[2][1] * p.y + pose.m[2][2] * p.z + pose.t.z};
}

// ---- Numbers the layer's tables carry ------------------------------------------------------------------------------
// Runtime parameters (setParameter); values are the runtime's own. Only the visualisation ones are ever set.
enum Parameter : uint32_t {
    kParamVisualizationScale = 9,
    kParamVisualizeWorldAxes = 10,
    kParamVisualizeJointWorldAxes = 28,
    kParamVisualizeJointLimits = 29,
    kParamVisualizeContactPoint = 33,
    kParamVisualizeCollisionAabbs = 38,
    kParamVisualizeCollisionShapes = 39,
    kParamCount = 100,  // parameters are 0 .. kParamCount - 1
};

enum ShapeType : uint32_t {
    kShapePlane = 0,
    kShapeSphere = 1,
    kShapeBox = 2,
    kShapeCapsule = 3,
    kShapeWheel = 4,
    kShapeConvex = 5,
    kShapeMesh = 6,
    kShapeHeightfield = 7,
};

// Shape flags. A trigger shape (any of the three trigger bits) stops and touches nothing: its actor reports the
// actors whose shapes enter it, stay in it or leave it, and rays, sweeps and controllers pass through it.
constexpr uint32_t kTriggerOnEnter = 0x1;
constexpr uint32_t kTriggerOnLeave = 0x2;
constexpr uint32_t kTriggerOnStay = 0x4;
constexpr uint32_t kTriggerEnable = kTriggerOnEnter | kTriggerOnLeave | kTriggerOnStay;
constexpr uint32_t kShapeFlagVisualization = 8;
// The shape meets nothing: no contacts, no wheel stands on it.
constexpr uint32_t kShapeFlagDisableCollision = 0x10;

// Actor and body flags the layer reads and writes.
constexpr uint32_t kActorFlagDisableCollision = 0x01;
constexpr uint32_t kBodyFlagDisableGravity = 0x01;
constexpr uint32_t kBodyFlagKinematic = 0x80;

// How addForce and its kin apply their vector.
enum ForceMode : uint32_t {
    kForce = 0,
    kImpulse = 1,
    kVelocityChange = 2,
    kSmoothImpulse = 3,
    kSmoothVelocityChange = 4,
    kAcceleration = 5,
};

// How the values of two touching materials combine; when the two differ, the larger mode wins.
enum CombineMode : uint32_t { kCombineAverage = 0, kCombineMin = 1, kCombineMultiply = 2, kCombineMax = 3 };
constexpr uint32_t kMaterialFlagAnisotropic = 0x1;

// Which shapes a query considers, and the sweep flags.
enum ShapesType : uint32_t { kStaticShapes = 1, kDynamicShapes = 2, kAllShapes = 3 };
constexpr uint32_t kSweepStatics = 0x1;
constexpr uint32_t kSweepDynamics = 0x2;
constexpr uint32_t kSweepAllHits = 0x4;

// Actor-pair and actor-group-pair flags.
constexpr uint32_t kIgnorePair = 0x1;
constexpr uint32_t kNotifyOnStartTouch = 0x2;
constexpr uint32_t kNotifyOnEndTouch = 0x4;
constexpr uint32_t kNotifyOnTouch = 0x8;
constexpr uint32_t kNotifyAll = 0x7fe;  // every notification bit, 0x2 .. 0x400
constexpr uint32_t kNotifyContactModification = 0x10000;

// Change flags a contact-modify sink reports.
constexpr uint32_t kContactChangeMinImpulse = 0x1;
constexpr uint32_t kContactChangeMaxImpulse = 0x2;

// Answers of reportAssertViolation.
enum AssertResponse : uint32_t { kAssertContinue = 0, kAssertIgnore = 1, kAssertBreakpoint = 2 };

// Error codes handed to the output stream.
enum ErrorCode : uint32_t {
    kErrNoError = 0,
    kErrInvalidParameter = 1,
    kErrInvalidOperation = 2,
    kErrOutOfMemory = 3,
    kErrInternalError = 4,
    kErrDebugWarning = 7,
};

// ---- User objects the layer implements -----------------------------------------------------------------------------
// Every byte the runtime allocates comes from here (the Bullet backend routes its whole heap through it).
class UserAllocator {
public:
    virtual ~UserAllocator() = default;
    virtual void* mallocDEBUG(size_t size, const char* fileName, int line, const char* className, int memoryType) {
        (void)className;
        (void)memoryType;
        return mallocDEBUG(size, fileName, line);
    }
    virtual void* mallocDEBUG(size_t size, const char* fileName, int line) = 0;
    virtual void* malloc(size_t size, int memoryType) {
        (void)memoryType;
        return malloc(size);
    }
    virtual void* malloc(size_t size) = 0;
    virtual void* realloc(void* memory, size_t size) = 0;
    virtual void free(void* memory) = 0;
    virtual void check() {}
};

// Where the runtime reports refusals and warnings.
class UserOutputStream {
public:
    virtual ~UserOutputStream() = default;
    virtual void reportError(uint32_t code, const char* message, const char* file, int line) = 0;
    virtual uint32_t reportAssertViolation(const char* message, const char* file, int line) = 0;
    virtual void print(const char* message) = 0;
};

// A byte stream the runtime reads cooked data from and writes it to; values are little-endian. Stores answer the
// stream itself.
class Stream {
public:
    virtual ~Stream() = default;
    virtual uint8_t readByte() const = 0;
    virtual uint16_t readWord() const = 0;
    virtual uint32_t readDword() const = 0;
    virtual float readFloat() const = 0;
    virtual double readDouble() const = 0;
    virtual void readBuffer(void* buffer, uint32_t size) const = 0;
    virtual Stream& storeByte(uint8_t value) = 0;
    virtual Stream& storeWord(uint16_t value) = 0;
    virtual Stream& storeDword(uint32_t value) = 0;
    virtual Stream& storeFloat(float value) = 0;
    virtual Stream& storeDouble(double value) = 0;
    virtual Stream& storeBuffer(const void* buffer, uint32_t size) = 0;
    // How many bytes reads can still take (what readers of cooked data check their counts against).
    virtual uint32_t bytesLeft() const = 0;
};

class Actor;
class Shape;
class WheelShape;
// Cloth and soft bodies (platform/physics_sdk/cloth.h).
struct ClothDesc;
struct ClothMeshDesc;
struct SoftBodyDesc;
struct SoftBodyMeshDesc;
class Cloth;
class ClothMesh;
// Particle fluids (platform/physics_sdk/fluid.h).
struct FluidDesc;
class Fluid;
struct Ray;
struct RaycastHit;
class SoftBody;
class SoftBodyMesh;

// One contact point of a patch (scene space, metres) and the normal impulse the solver applied there over the step.
struct ContactPoint {
    Vec3 position;
    float separation;
    float impulse;
};
struct ContactPatch {
    Vec3 normal;  // points from the second shape towards the first
    std::vector<ContactPoint> points;
};
struct ContactShapePair {
    Shape* shapes[2];  // null when a shape went away during the step
    std::vector<ContactPatch> patches;
};
// What one actor pair reports after a step: the touching shape pairs, their patches and points.
struct ContactPair {
    Actor* actors[2];
    Vec3 sumNormalForce;    // force on the first actor, summed over the step's sub-steps, divided by the step time
    Vec3 sumFrictionForce;  // not computed by every backend (zero then)
    std::vector<ContactShapePair> shapePairs;
};

// Told after each step's fetch, for each trigger actor and each other dynamic or trigger actor that overlaps it now
// (enter: not at the last fetch; stay) or did at the last fetch (leave), when the trigger shape's flags ask for that
// status. The shapes are the first trigger shape of the one and the first shape of the other.
class UserTriggerReport {
public:
    virtual ~UserTriggerReport() = default;
    virtual void onTrigger(Shape& triggerShape, Shape& otherShape, uint32_t status) = 0;
};

class UserContactReport {
public:
    virtual ~UserContactReport() = default;
    // events: the notify bits that fired (start 0x2, end 0x4, touch 0x8).
    virtual void onContactNotify(ContactPair& pair, uint32_t events) = 0;
};

// The values a contact-modify sink may change for one shape pair before the solver runs.
struct ContactCallbackData {
    float minImpulse = 0.0f;
    float maxImpulse = 3.402823466e+38f;
    float error = 0.0f;
    float target = 0.0f;
    float staticFriction = 0.0f;
    float dynamicFriction = 0.0f;
    float restitution = 0.0f;
};
class UserContactModify {
public:
    virtual ~UserContactModify() = default;
    // Asked once per touching shape pair and sub-step for pairs flagged kNotifyContactModification. false drops the
    // contact for this sub-step; a maximum impulse of 0 keeps it reported but gives it no response.
    virtual bool onContactConstraint(uint32_t& changeFlags, const Shape* shape0, const Shape* shape1,
                                     uint32_t featureIndex0, uint32_t featureIndex1, ContactCallbackData& data) = 0;
};

// ---- Descriptors ---------------------------------------------------------------------------------------------------
struct MaterialDesc {
    float dynamicFriction = 0.0f;
    float staticFriction = 0.0f;
    float restitution = 0.0f;
    float dynamicFrictionV = 0.0f;
    float staticFrictionV = 0.0f;
    Vec3 dirOfAnisotropy{1, 0, 0};
    uint32_t flags = 0;
    uint32_t frictionCombineMode = kCombineAverage;
    uint32_t restitutionCombineMode = kCombineAverage;
};

// One 32-bit heightfield sample: height (bits 0-15, signed), material of the cell's first triangle (16-22), the
// tessellation flag (23: the cell's diagonal runs from (r, c) to (r + 1, c + 1) when set, else from (r, c + 1) to
// (r + 1, c)), material of the second triangle (24-30).
struct HeightFieldSample {
    int16_t height = 0;
    uint8_t materialIndex0 = 0;
    bool tessFlag = false;
    uint8_t materialIndex1 = 0;
};
uint32_t PackHeightFieldSample(const HeightFieldSample& sample);
HeightFieldSample UnpackHeightFieldSample(uint32_t packed);

struct HeightFieldDesc {
    uint32_t nbRows = 0;
    uint32_t nbColumns = 0;
    uint32_t format = 1;        // 16-bit samples with tessellation flag: the only format
    uint32_t sampleStride = 4;  // bytes between packed samples
    const void* samples = nullptr;
    float verticalExtent = 0.0f;
    float thickness = -1.0f;  // not emulated
    float convexEdgeThreshold = 0.0f;
    uint32_t flags = 0;
};

class HeightField {
public:
    virtual ~HeightField() = default;
    virtual uint32_t getNbRows() const = 0;
    virtual uint32_t getNbColumns() const = 0;
    // Shapes that use it.
    virtual uint32_t getReferenceCount() const = 0;
    virtual HeightFieldSample getSample(uint32_t row, uint32_t column) const = 0;
};

// Meshes: made from points (and triangles) by the SDK, used by shapes through their description. Points are float
// x, y, z (metres, the shape's frame); triangles three 32-bit indices each, wound counter-clockwise seen from outside.
constexpr uint32_t kMaxMeshVertices = 1u << 20;
constexpr uint32_t kMaxMeshTriangles = 1u << 21;
struct ConvexMeshDesc {
    uint32_t numVertices = 0;
    uint32_t pointStrideBytes = 12;
    const void* points = nullptr;
    uint32_t flags = 0;  // the runtime always takes the hull of the points
};
struct TriangleMeshDesc {
    uint32_t numVertices = 0;
    uint32_t numTriangles = 0;
    uint32_t pointStrideBytes = 12;
    uint32_t triangleStrideBytes = 12;
    const void* points = nullptr;
    const void* triangles = nullptr;
    uint32_t flags = 0;
};

class ConvexMesh {
public:
    virtual ~ConvexMesh() = default;
    // The hull's corners as the runtime keeps them.
    virtual uint32_t getNbVertices() const = 0;
    virtual Vec3 getVertex(uint32_t index) const = 0;
    virtual uint32_t getReferenceCount() const = 0;
    // The hull as triangles over its corners (for drawing), where the runtime computed its faces; no triangles
    // otherwise. The pointers stay valid while the mesh exists.
    virtual void saveToDesc(TriangleMeshDesc& desc) const = 0;
};

class TriangleMesh {
public:
    virtual ~TriangleMesh() = default;
    virtual uint32_t getNbVertices() const = 0;
    virtual uint32_t getNbTriangles() const = 0;
    virtual uint32_t getReferenceCount() const = 0;
    // Its points and triangles (32-bit indices); the pointers stay valid while the mesh exists.
    virtual void saveToDesc(TriangleMeshDesc& desc) const = 0;
};

// ---- The wheel -----------------------------------------------------------------------------------------------------
// A wheel shape (kShapeWheel) is no solid: it is a suspension ray of its actor. Each sub-step the runtime casts a ray
// from the wheel's local position down its local -y axis (the shape's frame; the actor's own shapes are not seen, and
// only the groups that collide with the wheel's group are; no trigger, wheel or collision-disabled shape) over
// suspension travel + radius. Where it meets ground, at the contact point: the spring pushes the body up the
// suspension with spring x (compression - target x travel) + damper x compression speed (newtons, metres; never
// pulling); the tyre pushes it along the ground, longitudinally (the heading: local z turned about local y by the
// steer angle) with the longitudinal curve of the longitudinal slip and laterally against the side slip with the
// lateral curve, each force at most what stops its slip within the sub-step and, with kWheelClampedFriction, the
// two together at most the load. The motor torque turns the wheel, the brake torque slows it to a stop (the wheel's
// inertia is its mass at its rim: radius^2 / inverse wheel mass) and the ground's longitudinal force turns it back.
// Longitudinal slip: (axle speed x radius - ground speed) / max(|ground speed|, 1 m/s); lateral slip: the angle
// (radians) of the contact's sideways speed against max(|ground speed|, 1 m/s). A sleeping body is not pushed. The
// recording backend's wheels cast nothing: they log their setters and answer the contact a test scripts.
constexpr uint32_t kWheelClampedFriction = 64;

// A tyre force curve over slip: rising from (0, 0) to the extremum, falling to the asymptote, flat after it; the
// whole curve scaled by the stiffness factor.
struct TireFunctionDesc {
    float extremumSlip = 1.0f;
    float extremumValue = 0.02f;
    float asymptoteSlip = 2.0f;
    float asymptoteValue = 0.01f;
    float stiffnessFactor = 1000000.0f;
    // Extremum slip above 0, asymptote slip above it, both values above 0, stiffness 0 or more.
    bool isValid() const;
    // The curve's value at a slip (the sign follows the slip).
    float hermiteEval(float slip) const;
};
struct SpringDesc {
    float spring = 0.0f;
    float damper = 0.0f;
    float targetValue = 0.0f;  // 0 .. 1 of the travel that the spring holds at rest
};
struct WheelDesc {
    float radius = 1.0f;
    float suspensionTravel = 1.0f;
    SpringDesc suspension;
    TireFunctionDesc longitudalTireForceFunction;
    TireFunctionDesc lateralTireForceFunction;
    float inverseWheelMass = 1.0f;
    uint32_t wheelFlags = 0;
    float motorTorque = 0.0f;
    float brakeTorque = 0.0f;
    float steerAngle = 0.0f;  // radians about the wheel's local y
};
// What a wheel touched at the last sub-step (scene frame, metres, newtons).
struct WheelContactData {
    Vec3 contactPoint{0, 0, 0};
    Vec3 contactNormal{0, 0, 0};
    Vec3 longitudalDirection{0, 0, 0};
    Vec3 lateralDirection{0, 0, 0};
    float contactForce = 0.0f;
    float longitudalSlip = 0.0f;
    float lateralSlip = 0.0f;
    float longitudalImpulse = 0.0f;
    float lateralImpulse = 0.0f;
    uint32_t otherShapeMaterialIndex = 0;
    float contactPosition = 0.0f;  // distance from the wheel's position to the contact along the ray, less the radius
};

struct ShapeDesc {
    ShapeType type = kShapeBox;
    Mat34 localPose = IdentityPose();  // the shape in its actor's frame
    Vec3 dimensions{1, 1, 1};          // box half extents
    float radius = 1.0f;               // sphere, capsule
    float height = 1.0f;               // capsule: distance between its two end centres, along local z
    Vec3 planeNormal{0, 0, 1};         // plane: normal . x = d, in the scene's frame
    float planeD = 0.0f;
    // Heightfield: local x runs along rows (rowScale apart), local z along columns, local y is height x heightScale.
    // Triangles whose material is holeMaterial (when not 0) are holes.
    HeightField* heightField = nullptr;
    float heightScale = 1.0f;
    float rowScale = 1.0f;
    float columnScale = 1.0f;
    uint16_t holeMaterial = 0;
    ConvexMesh* convexMesh = nullptr;      // kShapeConvex
    TriangleMesh* triangleMesh = nullptr;  // kShapeMesh: static or kinematic actors only
    uint16_t materialIndex = 0;
    uint16_t group = 0;  // collision group 0..31
    uint32_t flags = 0;
    float skinWidth = -1.0f;
    // Kept for stored shapes; the backends read neither.
    float mass = -1.0f;
    float density = 1.0f;
    uint32_t groupsMask[4] = {0, 0, 0, 0};
    const char* name = nullptr;
    void* userData = nullptr;
    WheelDesc wheel;  // kShapeWheel
};

struct BodyDesc {
    float mass = 1.0f;
    Vec3 linearVelocity{0, 0, 0};
    Vec3 angularVelocity{0, 0, 0};
    float linearDamping = 0.0f;
    float angularDamping = 0.05f;
    uint32_t flags = 0;  // kBodyFlag*
};

// Static when body is null.
struct ActorDesc {
    Mat34 globalPose = IdentityPose();
    std::vector<ShapeDesc> shapes;
    const BodyDesc* body = nullptr;
    float density = 0.0f;
    uint32_t flags = 0;  // kActorFlag*
    uint16_t group = 0;  // actor group, for the actor-group pair flags
    const char* name = nullptr;
    void* userData = nullptr;
};

struct SceneDesc {
    Vec3 gravity{0, 0, -9.8f};
    float maxTimestep = 1.0f / 60.0f;
    uint32_t maxIter = 8;
    uint32_t timeStepMethod = 0;  // 0 fixed
    uint32_t simType = 0;         // 0 software
    uint32_t flags = 0;
    UserContactReport* userContactReport = nullptr;
    UserContactModify* userContactModify = nullptr;
    void* userData = nullptr;
};

struct SdkDesc {
    uint32_t hwPageSize = 65536;
    uint32_t hwPageMax = 256;
    uint32_t hwConvexMax = 2048;
    uint32_t cookerThreadMask = 0;
    uint32_t flags = 0;
};

// ---- Runtime objects -----------------------------------------------------------------------------------------------
class Scene;

class Material {
public:
    virtual ~Material() = default;
    virtual uint16_t getMaterialIndex() const = 0;
    virtual void loadFromDesc(const MaterialDesc& desc) = 0;
    virtual void saveToDesc(MaterialDesc& desc) const = 0;
};

class Shape {
public:
    virtual ~Shape() = default;
    virtual ShapeType getType() const = 0;
    virtual Actor& getActor() const = 0;
    virtual uint16_t getGroup() const = 0;
    virtual void setGroup(uint16_t group) = 0;
    virtual void setFlag(uint32_t flag, bool on) = 0;
    virtual bool getFlag(uint32_t flag) const = 0;
    virtual uint16_t getMaterial() const = 0;
    virtual void setMaterial(uint16_t index) = 0;
    virtual Mat34 getLocalPose() const = 0;
    virtual Mat34 getGlobalPose() const = 0;
    // Axis-aligned bounds in the scene's frame (a plane reaches to the float limits).
    virtual void getWorldBounds(Vec3& min, Vec3& max) const = 0;
    // The description it was made from: kind, local pose, extents, radius, height and mesh as given; group, flags and
    // material as they are now (no name, no user value).
    virtual void saveToDesc(ShapeDesc& desc) const = 0;
    // The ray against this shape alone: its nearest hit within maxDist into hit (shape, impact, normal, distance);
    // false when it misses (and from a runtime that cannot say).
    virtual bool raycast(const Ray& ray, float maxDist, RaycastHit& hit) const {
        (void)ray, (void)maxDist, (void)hit;
        return false;
    }
    // The shape's pose in its actor's frame (the actor's mass and inertia stay as they are).
    virtual void setLocalPose(const Mat34& pose) = 0;
    void setLocalPosition(const Vec3& position) {
        Mat34 pose = getLocalPose();
        pose.t = position;
        setLocalPose(pose);
    }
    void setLocalOrientation(const Mat34& rotation) {
        Mat34 pose = rotation;
        pose.t = getLocalPose().t;
        setLocalPose(pose);
    }
    // The wheel behind a kShapeWheel shape; null for every other kind.
    virtual WheelShape* isWheel() { return nullptr; }
    void* userData = nullptr;
};

// A wheel shape's settings and its last contact. The runtime fills the contact each sub-step; the settings take
// effect at the next sub-step.
class WheelShape : public Shape {
public:
    virtual void setRadius(float radius) { wheel_.radius = radius; }
    float getRadius() const { return wheel_.radius; }
    virtual void setSuspensionTravel(float travel) { wheel_.suspensionTravel = travel; }
    float getSuspensionTravel() const { return wheel_.suspensionTravel; }
    virtual void setSuspension(const SpringDesc& spring) { wheel_.suspension = spring; }
    SpringDesc getSuspension() const { return wheel_.suspension; }
    virtual void setLongitudalTireForceFunction(const TireFunctionDesc& curve) {
        wheel_.longitudalTireForceFunction = curve;
    }
    TireFunctionDesc getLongitudalTireForceFunction() const { return wheel_.longitudalTireForceFunction; }
    virtual void setLateralTireForceFunction(const TireFunctionDesc& curve) { wheel_.lateralTireForceFunction = curve; }
    TireFunctionDesc getLateralTireForceFunction() const { return wheel_.lateralTireForceFunction; }
    virtual void setInverseWheelMass(float inverse) { wheel_.inverseWheelMass = inverse; }
    float getInverseWheelMass() const { return wheel_.inverseWheelMass; }
    virtual void setWheelFlags(uint32_t flags) { wheel_.wheelFlags = flags; }
    uint32_t getWheelFlags() const { return wheel_.wheelFlags; }
    virtual void setMotorTorque(float torque) { wheel_.motorTorque = torque; }
    float getMotorTorque() const { return wheel_.motorTorque; }
    virtual void setBrakeTorque(float torque) { wheel_.brakeTorque = torque; }
    float getBrakeTorque() const { return wheel_.brakeTorque; }
    virtual void setSteerAngle(float radians) { wheel_.steerAngle = radians; }
    float getSteerAngle() const { return wheel_.steerAngle; }
    // Radians per second about the axle.
    virtual void setAxleSpeed(float speed) { axleSpeed_ = speed; }
    float getAxleSpeed() const { return axleSpeed_; }
    // The runtime's report of the last sub-step (backends only): the shape stood on (null: none) and the contact.
    void reportContact(Shape* other, const WheelContactData& contact) {
        contactShape_ = other;
        contact_ = contact;
    }
    // The shape the wheel stands on (null when it touches nothing) and, with one, its contact into dest.
    Shape* getContact(WheelContactData& dest) const {
        if (contactShape_)
            dest = contact_;
        return contactShape_;
    }

protected:
    // The recording backend logs the setters; every backend keeps the values here.
    void InitWheel(const WheelDesc& wheel) { wheel_ = wheel; }
    WheelDesc wheel_;
    float axleSpeed_ = 0.0f;
    WheelContactData contact_;
    Shape* contactShape_ = nullptr;
};

class Actor {
public:
    virtual ~Actor() = default;
    virtual Scene& getScene() const = 0;
    virtual Mat34 getGlobalPose() const = 0;
    virtual void setGlobalPose(const Mat34& pose) = 0;
    virtual Vec3 getGlobalPosition() const = 0;
    virtual void setGlobalPosition(const Vec3& position) = 0;
    virtual void setGlobalOrientation(const Mat34& rotation) = 0;  // the translation is not read
    virtual Quat getGlobalOrientationQuat() const = 0;
    virtual void setGlobalOrientationQuat(const Quat& q) = 0;
    // Kinematic actors: reach the position over the next step.
    virtual void moveGlobalPosition(const Vec3& position) = 0;
    virtual Vec3 getLinearVelocity() const = 0;
    virtual void setLinearVelocity(const Vec3& velocity) = 0;
    virtual Vec3 getAngularVelocity() const = 0;
    virtual void setAngularVelocity(const Vec3& velocity) = 0;
    virtual Vec3 getLinearMomentum() const = 0;
    virtual void setLinearMomentum(const Vec3& momentum) = 0;
    virtual Vec3 getAngularMomentum() const = 0;
    virtual void setAngularMomentum(const Vec3& momentum) = 0;
    virtual void setLinearDamping(float damping) = 0;
    virtual float getLinearDamping() const = 0;
    virtual bool isDynamic() const = 0;
    virtual uint16_t getGroup() const = 0;
    virtual void setGroup(uint16_t group) = 0;
    virtual uint32_t getNbShapes() const = 0;
    virtual Shape* const* getShapes() const = 0;
    virtual void raiseActorFlag(uint32_t flag) = 0;
    virtual void clearActorFlag(uint32_t flag) = 0;
    virtual bool readActorFlag(uint32_t flag) const = 0;
    // Body flags: nothing on a static actor.
    virtual void raiseBodyFlag(uint32_t flag) = 0;
    virtual void clearBodyFlag(uint32_t flag) = 0;
    virtual bool readBodyFlag(uint32_t flag) const = 0;
    // The name pointer is kept, not copied.
    virtual void setName(const char* name) = 0;
    virtual const char* getName() const = 0;
    virtual float getMass() const = 0;
    virtual void setMass(float mass) = 0;
    // Mass from the shapes' volumes at a density, or spread to a total mass (when not 0).
    virtual bool updateMassFromShapes(float density, float totalMass) = 0;
    virtual Vec3 getCMassLocalPosition() const = 0;
    virtual void setCMassOffsetLocalPosition(const Vec3& position) = 0;
    virtual void addForce(const Vec3& force, ForceMode mode, bool wakeUp) = 0;
    virtual void addForceAtPos(const Vec3& force, const Vec3& position, ForceMode mode, bool wakeUp) = 0;
    virtual void addForceAtLocalPos(const Vec3& force, const Vec3& position, ForceMode mode, bool wakeUp) = 0;
    virtual void addLocalForceAtLocalPos(const Vec3& force, const Vec3& position, ForceMode mode, bool wakeUp) = 0;
    virtual bool isSleeping() const = 0;
    // Whether every dynamic actor joined to this one through joints (directly or not) sleeps with it.
    virtual bool isGroupSleeping() const { return isSleeping(); }
    virtual void putToSleep() = 0;
    virtual void wakeUp(float wakeCounter) = 0;
    virtual float computeKineticEnergy() const = 0;
    // Pose, flags and group into an actor descriptor; velocities, damping, mass and flags into a body descriptor
    // (false for a static actor).
    virtual void saveToDesc(ActorDesc& desc) const = 0;
    virtual bool saveBodyToDesc(BodyDesc& desc) const = 0;
    void* userData = nullptr;
};

// ---- Joints --------------------------------------------------------------------------------------------------------
// The kinds of joint this runtime builds (the runtime's own numbers).
enum JointType : uint32_t {
    kJointRevolute = 1,   // a hinge: turns about the axis only, within the twist limits
    kJointSpherical = 3,  // a ball: twist about the axis within +-max(|low|, |high|), swing within a cone of swing1
    kJointD6 = 9,         // six degrees, positions locked: twist about the axis, swing1 about the normal, swing2 about
                          // axis x normal, each within its limits
};
// Two actors held at a point of the scene (metres). The joint's frame at the anchor is its axis and normal (unit,
// at right angles, in the scene's frame when the joint is made). Limits are radians; a limit pair of 0, 0 locks that
// motion. The second actor null: the first is held to the scene itself. Joined actors never collide with each other.
struct JointDesc {
    JointType type = kJointSpherical;
    Actor* actors[2] = {nullptr, nullptr};
    Vec3 anchor{0, 0, 0};
    Vec3 axis{1, 0, 0};
    Vec3 normal{0, 1, 0};
    float twistLow = 0.0f;
    float twistHigh = 0.0f;
    float swing1 = 0.0f;
    float swing2 = 0.0f;
    const char* name = nullptr;  // kept, not copied
    void* userData = nullptr;
};
class Joint {
public:
    virtual ~Joint() = default;
    virtual JointType getType() const = 0;
    virtual Actor* getActor(uint32_t index) const = 0;  // index 0 or 1; null past it or for the scene
    virtual const char* getName() const = 0;
    void* userData = nullptr;
};

// Ray queries.
struct Ray {
    Vec3 orig;
    Vec3 dir;  // unit length
};
struct RaycastHit {
    Shape* shape = nullptr;
    Vec3 worldImpact{0, 0, 0};
    Vec3 worldNormal{0, 0, 0};
    float distance = 0.0f;
    uint32_t materialIndex = 0;
    uint32_t faceID = 0;
};
class UserRaycastReport {
public:
    virtual ~UserRaycastReport() = default;
    // false stops the query.
    virtual bool onHit(const RaycastHit& hit) = 0;
};

// Sweep queries: a capsule (its segment and radius; a sphere when both ends are one point) moved along a motion.
struct Capsule {
    Vec3 p0, p1;
    float radius;
};
// An oriented box: centre, half extents and a row-major rotation.
struct Box {
    Vec3 center;
    Vec3 extents;
    float rot[3][3];
};
struct SweepQueryHit {
    float t = 0.0f;  // fraction of the motion at the impact
    Shape* hitShape = nullptr;
    Vec3 point{0, 0, 0};
    Vec3 normal{0, 0, 0};
    uint32_t faceID = 0;
};
class UserSweepReport {
public:
    virtual ~UserSweepReport() = default;
    virtual bool onEvent(uint32_t count, SweepQueryHit* hits) = 0;
};

// What a scene draws of itself for debugging, in the scene's frame (metres); colours are 0xAARRGGBB. Valid until
// the scene's next step or the next call.
struct DebugPoint {
    Vec3 p;
    uint32_t color;
};
struct DebugLine {
    Vec3 p0, p1;
    uint32_t color;
};
struct DebugTriangle {
    Vec3 p0, p1, p2;
    uint32_t color;
};
struct DebugRenderable {
    uint32_t nbPoints = 0;
    const DebugPoint* points = nullptr;
    uint32_t nbLines = 0;
    const DebugLine* lines = nullptr;
    uint32_t nbTriangles = 0;
    const DebugTriangle* triangles = nullptr;
};

class Scene {
public:
    virtual ~Scene() = default;
    // Symmetric: one call switches both orders of the pair. Every pair collides until switched off.
    virtual void setGroupCollisionFlag(uint16_t group1, uint16_t group2, bool enable) = 0;
    virtual bool getGroupCollisionFlag(uint16_t group1, uint16_t group2) const = 0;
    // Notification flags between actor groups (symmetric).
    virtual void setActorGroupPairFlags(uint16_t group1, uint16_t group2, uint32_t flags) = 0;
    virtual uint32_t getActorGroupPairFlags(uint16_t group1, uint16_t group2) const = 0;
    virtual void setUserContactReport(UserContactReport* report) = 0;
    virtual UserContactReport* getUserContactReport() const = 0;
    virtual void setUserContactModify(UserContactModify* modify) = 0;
    virtual UserContactModify* getUserContactModify() const = 0;
    virtual void setUserTriggerReport(UserTriggerReport* report) = 0;
    virtual UserTriggerReport* getUserTriggerReport() const = 0;
    virtual void setGravity(const Vec3& gravity) = 0;
    virtual Vec3 getGravity() const = 0;
    // Null when the runtime refuses (the reason goes to the output stream).
    virtual Actor* createActor(const ActorDesc& desc) = 0;
    virtual void releaseActor(Actor& actor) = 0;
    virtual uint32_t getNbActors() const = 0;
    // Null (the reason to the output stream) without a dynamic first actor, with an actor of another scene, one
    // actor twice, an unknown type or an axis and normal that are not unit and at right angles. Releasing an actor
    // releases its joints.
    virtual Joint* createJoint(const JointDesc& desc) = 0;
    virtual void releaseJoint(Joint& joint) = 0;
    virtual uint32_t getNbJoints() const = 0;
    // A step: simulate records the time, fetchResults runs it (fixed 1/60 s sub-steps, at most maxIter) and then the
    // contact reports; poses change only here, and the callbacks run on the calling thread.
    virtual void simulate(float dt) = 0;
    virtual void flushStream() = 0;
    virtual bool fetchResults(uint32_t status, bool block) = 0;
    virtual bool checkResults(uint32_t status, bool block) = 0;
    virtual void flushCaches() = 0;
    // kIgnorePair between two actors (symmetric).
    virtual void setActorPairFlags(Actor& a, Actor& b, uint32_t flags) = 0;
    virtual uint32_t getActorPairFlags(Actor& a, Actor& b) const = 0;
    // Materials: index 0 exists from the start; new ones take 1, 2, ... in creation order. Null past the table.
    virtual Material* createMaterial(const MaterialDesc& desc) = 0;
    virtual Material* getMaterialFromIndex(uint16_t index) = 0;
    virtual uint16_t getNbMaterials() const = 0;
    // Every shape whose group is in the mask that the ray meets within maxDist, once (its nearest hit), reported by
    // increasing distance; answers the number reported.
    virtual uint32_t raycastAllShapes(const Ray& ray, UserRaycastReport& report, uint32_t shapesType,
                                      uint32_t groups = 0xFFFFFFFFu, float maxDist = 3.402823466e+38f,
                                      uint32_t hintFlags = 0xFFFFFFFFu) = 0;
    // The closest shape the capsule meets along the motion (flags kSweep*: statics and dynamics; all hits is not
    // offered); the hit goes to the report, or into hits when given. Answers the number of hits.
    virtual uint32_t linearCapsuleSweep(const Capsule& capsule, const Vec3& motion, uint32_t flags, void* userData,
                                        uint32_t nbHits, SweepQueryHit* hits, UserSweepReport* report,
                                        uint32_t activeGroups = 0xFFFFFFFFu) = 0;
    // Whether the capsule touches or overlaps any shape of the groups.
    virtual bool checkOverlapCapsule(const Capsule& capsule, uint32_t shapesType = kAllShapes,
                                     uint32_t activeGroups = 0xFFFFFFFFu) = 0;
    // The same for an oriented box.
    virtual uint32_t linearOBBSweep(const Box& box, const Vec3& motion, uint32_t flags, void* userData, uint32_t nbHits,
                                    SweepQueryHit* hits, UserSweepReport* report,
                                    uint32_t activeGroups = 0xFFFFFFFFu) = 0;
    virtual bool checkOverlapOBB(const Box& box, uint32_t shapesType = kAllShapes,
                                 uint32_t activeGroups = 0xFFFFFFFFu) = 0;
    // The scene drawn by the visualisation parameters, while the visualisation scale is above 0; null otherwise
    // (and from a runtime that draws nothing).
    virtual const DebugRenderable* getDebugRenderable() { return nullptr; }
    // Cloth and soft bodies (null from a runtime that has none, or for a description it cannot build: no mesh, a
    // mesh of another SDK). Each uses its mesh until released; the scene releases what is left when it goes.
    virtual Cloth* createCloth(const ClothDesc&) { return nullptr; }
    virtual void releaseCloth(Cloth&) {}
    virtual uint32_t getNbCloths() const { return 0; }
    virtual SoftBody* createSoftBody(const SoftBodyDesc&) { return nullptr; }
    virtual void releaseSoftBody(SoftBody&) {}
    virtual uint32_t getNbSoftBodies() const { return 0; }
    // Particle fluids (null from a runtime that has none, or for a description it cannot build: no particles, more
    // than kFluidMaxParticlesLimit, spacing not positive). The scene releases what is left when it goes.
    virtual Fluid* createFluid(const FluidDesc&) { return nullptr; }
    virtual void releaseFluid(Fluid&) {}
    virtual uint32_t getNbFluids() const { return 0; }
    // The shapes of the kinds (kStaticShapes, kDynamicShapes) and groups whose world bounds meet the box, up to
    // nbShapes of them into shapes; answers how many were written. Trigger shapes are not seen.
    virtual uint32_t overlapAABBShapes(const Vec3& min, const Vec3& max, uint32_t shapesType, uint32_t nbShapes,
                                       Shape** shapes, uint32_t activeGroups = 0xFFFFFFFFu) {
        (void)min, (void)max, (void)shapesType, (void)nbShapes, (void)shapes, (void)activeGroups;
        return 0;
    }
    void* userData = nullptr;
};

// The remote debugger: this runtime never connects.
class RemoteDebugger {
public:
    virtual ~RemoteDebugger() = default;
    virtual void connect(const char* host, uint32_t port, uint32_t eventMask) = 0;
    virtual bool isConnected() const = 0;
    virtual void disconnect() = 0;
    virtual void createObject(void* object, uint32_t type, const char* className, uint32_t eventMask) = 0;
    virtual void writeParameter(const Vec3& value, void* object, bool create, const char* name, uint32_t mask) = 0;
};

// Cooked meshes are this client's own layout (runtime-cooked bytes of other makers cannot be read): a 4-byte tag,
// "ZXCV" for a convex mesh or "ZXTM" for a triangle mesh, then little-endian 32-bit words: the layout version
// (kCookedMeshVersion), the point count, the triangle count (0 for a convex mesh), then the points (3 floats each,
// metres) and three 32-bit indices per triangle.
constexpr uint32_t kCookedMeshVersion = 1;
constexpr uint32_t kCookedHeaderBytes = 16;

class CookingInterface {
public:
    virtual ~CookingInterface() = default;
    virtual bool initCooking(UserAllocator* allocator, UserOutputStream* output) = 0;
    virtual void closeCooking() = 0;
    // Writes the cooked form of the description to the stream. A convex mesh needs at least 3 finite points that do
    // not all lie on one line (else no hull has a face); a triangle mesh needs the points, triangles and indices that
    // createTriangleMesh takes. false (nothing written) otherwise.
    virtual bool cookConvexMesh(const ConvexMeshDesc& desc, Stream& stream);
    virtual bool cookTriangleMesh(const TriangleMeshDesc& desc, Stream& stream);
    // Cloth and soft body meshes: tags "ZXCL" and "ZXSB", then as a triangle mesh with three indices per triangle or
    // four per tetrahedron. false (nothing written) for a description the SDK would refuse.
    virtual bool cookClothMesh(const ClothMeshDesc& desc, Stream& stream);
    virtual bool cookSoftBodyMesh(const SoftBodyMeshDesc& desc, Stream& stream);
};

// Told of every shape the runtime makes (with its actor, or alone), of its move to another group and of its
// release, on the thread that caused it.
class ShapeListener {
public:
    virtual ~ShapeListener() = default;
    virtual void onShapeCreated(Shape& shape) = 0;
    virtual void onShapeGroupChanged(Shape& shape, uint16_t oldGroup) = 0;
    virtual void onShapeReleased(Shape& shape) = 0;
};

class PhysicsSDK {
public:
    virtual ~PhysicsSDK() = default;
    virtual Scene* createScene(const SceneDesc& desc) = 0;
    virtual void releaseScene(Scene& scene) = 0;
    virtual uint32_t getNbScenes() const = 0;
    virtual uint32_t getHWVersion() const = 0;
    // false for a parameter outside 0 .. kParamCount - 1.
    virtual bool setParameter(uint32_t parameter, float value) = 0;
    virtual float getParameter(uint32_t parameter) const = 0;
    virtual RemoteDebugger* getRemoteDebugger() = 0;
    // Null for a description without samples or with fewer than 2 rows or columns. The samples are copied.
    virtual HeightField* createHeightField(const HeightFieldDesc& desc) = 0;
    // Refused (false) while a shape uses it.
    virtual bool releaseHeightField(HeightField& heightField) = 0;
    virtual uint32_t getNbHeightFields() const = 0;
    // Null for a description the runtime cannot build (see the meshes' descriptions); the points are copied.
    virtual ConvexMesh* createConvexMesh(const ConvexMeshDesc& desc) = 0;
    // Refused (false) while a shape uses it.
    virtual bool releaseConvexMesh(ConvexMesh& mesh) = 0;
    virtual uint32_t getNbConvexMeshes() const = 0;
    // Null for a description without points or triangles, or with an index past the points.
    virtual TriangleMesh* createTriangleMesh(const TriangleMeshDesc& desc) = 0;
    virtual bool releaseTriangleMesh(TriangleMesh& mesh) = 0;
    virtual uint32_t getNbTriangleMeshes() const = 0;
    // A mesh read from cooked bytes (see CookingInterface). Null for bytes without the tag of the kind asked for, of
    // another layout version, with counts above kMaxMeshVertices / kMaxMeshTriangles or past the bytes left, or that
    // the description-taking form refuses; the header's bytes are taken in every case.
    virtual ConvexMesh* createConvexMesh(const Stream& stream);
    virtual TriangleMesh* createTriangleMesh(const Stream& stream);
    // Cloth and soft body meshes: null from a runtime without them, for points that are not finite, no elements
    // or an index past the points; from cooked bytes as for the other meshes. Refused (false) while in use.
    virtual ClothMesh* createClothMesh(const ClothMeshDesc&) { return nullptr; }
    virtual ClothMesh* createClothMesh(const Stream& stream);
    virtual bool releaseClothMesh(ClothMesh&) { return false; }
    virtual uint32_t getNbClothMeshes() const { return 0; }
    virtual SoftBodyMesh* createSoftBodyMesh(const SoftBodyMeshDesc&) { return nullptr; }
    virtual SoftBodyMesh* createSoftBodyMesh(const Stream& stream);
    virtual bool releaseSoftBodyMesh(SoftBodyMesh&) { return false; }
    virtual uint32_t getNbSoftBodyMeshes() const { return 0; }
    ShapeListener* shapeListener = nullptr;  // null: nobody is told
};

// ---- Backend table -------------------------------------------------------------------------------------------------
// A backend is chosen by name: "bullet" (the default) or "record". The calls below go to the selected backend.
struct Backend {
    const char* name;
    PhysicsSDK* (*createSdk)(uint32_t version, UserAllocator* allocator, UserOutputStream* output, const SdkDesc& desc);
    void (*releaseSdk)(PhysicsSDK* sdk);
    CookingInterface* (*getCooking)(uint32_t version);
};
const Backend* Backends();  // ends with a row whose name is null
bool SelectBackend(const char* name);
const char* SelectedBackend();

// Null when the version is not 2.8.1, when an SDK already exists, or when the backend refuses; the reason goes to
// the output stream (when given).
PhysicsSDK* CreatePhysicsSDK(uint32_t version, UserAllocator* allocator, UserOutputStream* output, const SdkDesc& desc);
// Releases the SDK and every scene, actor and shape still on it.
void ReleasePhysicsSDK(PhysicsSDK* sdk);
CookingInterface* GetCookingLib(uint32_t version);

}  // namespace nx
