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
Mat34 IdentityPose();
Mat34 TranslationPose(float x, float y, float z);

// ---- Numbers the layer's tables carry ------------------------------------------------------------------------------
// Runtime parameters (setParameter); values are the runtime's own. Only the visualisation ones are ever set.
enum Parameter : uint32_t {
    kParamVisualizationScale = 9,
    kParamVisualizeWorldAxes = 10,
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

// Shape flags.
constexpr uint32_t kShapeFlagVisualization = 8;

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
};

class Actor;
class Shape;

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
struct ShapeDesc {
    ShapeType type = kShapeBox;
    Vec3 dimensions{1, 1, 1};  // box half extents
    float radius = 1.0f;       // sphere, capsule
    float height = 1.0f;       // capsule: length of the cylinder between the two caps, along z
    uint16_t group = 0;        // collision group 0..31
    uint32_t flags = 0;
    void* userData = nullptr;
};

// Body flags.
constexpr uint32_t kBodyFlagKinematic = 0x80;  // moved by setGlobalPose only; pushes dynamic bodies, is never pushed

struct BodyDesc {
    float mass = 1.0f;
    Vec3 linearVelocity{0, 0, 0};
    uint32_t flags = 0;
};

// Static when body is null. Every backend takes exactly one shape per actor for now.
struct ActorDesc {
    Mat34 globalPose = IdentityPose();
    std::vector<ShapeDesc> shapes;
    const BodyDesc* body = nullptr;
    uint16_t group = 0;  // actor group, for the actor-group pair flags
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

class Shape {
public:
    virtual ~Shape() = default;
    virtual ShapeType getType() const = 0;
    virtual Actor& getActor() const = 0;
    virtual uint16_t getGroup() const = 0;
    virtual void setGroup(uint16_t group) = 0;
    virtual void setFlag(uint32_t flag, bool on) = 0;
    virtual bool getFlag(uint32_t flag) const = 0;
    void* userData = nullptr;
};

class Actor {
public:
    virtual ~Actor() = default;
    virtual Scene& getScene() const = 0;
    virtual Mat34 getGlobalPose() const = 0;
    virtual void setGlobalPose(const Mat34& pose) = 0;
    virtual Vec3 getLinearVelocity() const = 0;
    virtual bool isDynamic() const = 0;
    virtual uint16_t getGroup() const = 0;
    virtual void setGroup(uint16_t group) = 0;
    virtual uint32_t getNbShapes() const = 0;
    virtual Shape* const* getShapes() const = 0;
    void* userData = nullptr;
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
    virtual void setGravity(const Vec3& gravity) = 0;
    virtual Vec3 getGravity() const = 0;
    // Null when the runtime refuses (the reason goes to the output stream).
    virtual Actor* createActor(const ActorDesc& desc) = 0;
    virtual void releaseActor(Actor& actor) = 0;
    virtual uint32_t getNbActors() const = 0;
    // A step: simulate records the time, fetchResults runs it (fixed 1/60 s sub-steps, at most maxIter) and then the
    // contact reports; poses change only here, and the callbacks run on the calling thread.
    virtual void simulate(float dt) = 0;
    virtual void flushStream() = 0;
    virtual bool fetchResults(uint32_t status, bool block) = 0;
    virtual bool checkResults(uint32_t status, bool block) = 0;
    virtual void flushCaches() = 0;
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

class CookingInterface {
public:
    virtual ~CookingInterface() = default;
    virtual bool initCooking(UserAllocator* allocator, UserOutputStream* output) = 0;
    virtual void closeCooking() = 0;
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
