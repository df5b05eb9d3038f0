// What a physics character works out without its scene: its size from the model, the record its hit report keeps
// of the contacts of a step (contact bits, touched groups, normal sums, the steepest slope, the side-step off a
// character, the wall contact), and the slope slide that record drives.
#pragma once

#include <cmath>
#include <cstdint>

#include "physics/engine/physics_objects.h"

enum ControllerKind : int32_t { kBoxController = 0, kCapsuleController = 1 };

// Contact word bits.
constexpr uint32_t kContactSide = 0x1;
constexpr uint32_t kContactHead = 0x2;
constexpr uint32_t kContactStanding = 0x4;
constexpr uint32_t kContactDoorFirst = 16;  // bit 16 + material index of a door contact, for indices 0 to 15

constexpr float kCharacterSkinWidth = 0.01f;
constexpr float kCharacterDefaultRadius = 0.3f;  // metres, per 1.0 of scale
constexpr float kMaxSlideSpeed = 500.0f;        // cm/s

inline PhysicsVec3 operator+(PhysicsVec3 a, PhysicsVec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline PhysicsVec3 operator-(PhysicsVec3 a, PhysicsVec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline PhysicsVec3 operator*(PhysicsVec3 a, float k) {
    return {a.x * k, a.y * k, a.z * k};
}
inline float Dot(PhysicsVec3 a, PhysicsVec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline float Length(PhysicsVec3 a) {
    return std::sqrt(Dot(a, a));
}
// The unit vector; a zero vector stays zero.
inline PhysicsVec3 Normalized(PhysicsVec3 a) {
    const float length = Length(a);
    return length > 0 ? a * (1.0f / length) : a;
}

// ---- Size ------------------------------------------------------------------------------------------------------------
struct CharacterSize {
    float height;         // metres
    float radius;         // capsule radius; 0 for a box
    float capsuleHeight;  // the capsule's cylinder
    float footOffset;     // controller centre above the feet
    PhysicsVec3 halfExtents;
};
// From the height in cm, the scale and the model's bounding-box half extents (metres). A capsule's radius is 0.3 m,
// times the scale when it is positive; its cylinder max(height - 2 radius + skin, 0.1).
CharacterSize SizeCharacter(ControllerKind kind, float heightCm, float scale, PhysicsVec3 modelHalfExtents);
inline float CapsuleHeightFor(float height, float radius) {
    return std::fmax(height - 2.0f * radius + kCharacterSkinWidth, 0.1f);
}

// ---- Contacts of a step ----------------------------------------------------------------------------------------------
// The steepest slope met since the slide last read it.
struct SlopeRecord {
    float steepest = 1.0f;  // up-cosines
    float flattest = 0.0f;
    uint16_t material = 0;
    int32_t group = -1;
    PhysicsVec3 slideDirection{0, 0, 0};  // downhill, unit
    PhysicsVec3 normal{0, 0, 0};
    bool valid = false;
};

// What the hit report knows of one touched shape.
struct ShapeHitInfo {
    PhysicsVec3 normal{0, 0, 0};  // contact normal
    PhysicsVec3 motion{0, 0, 0};  // direction of the controller's motion
    int32_t group = -1;           // collision group of the touched shape's owner
    uint16_t material = 0;        // the touched shape's material index
    // Landing on another character: whether the owner is a capsule character, and both actors' positions (cm).
    bool ownerIsCapsuleCharacter = false;
    PhysicsVec3 ownPosition{0, 0, 0};
    PhysicsVec3 ownerPosition{0, 0, 0};
};

// The contact state a character keeps between its per-step updates, and the character values its hit report reads.
struct CharacterContacts {
    // Read by the report.
    int32_t group = 0;
    ControllerKind kind = kCapsuleController;
    float heading = 0;
    PhysicsVec3 upVector{0, 0, 0};
    PhysicsVec3 wallNormal{0, 0, 0};
    uint32_t wallGroups = 0x0c0200e0;
    bool inScene = false;
    // Written by the report.
    uint32_t contactFlags = 0;
    uint32_t touchedGroups = 0;
    PhysicsVec3 sideStep{0, 0, 0};  // cm
    bool wallContact = false;
    PhysicsVec3 wallContactDirection{0, 0, 0};
    PhysicsVec3 normalSum{0, 0, 0};
    PhysicsVec3 topNormal{0, 0, 0};
    bool resetSums = false;
    SlopeRecord slope;
};

// What a shape hit asks of the character beyond the contact state.
enum class ShapeHitFollowUp { kNone, kDoor };
// Records a shape hit (controllers of the four player-like groups only). kDoor: the touched shape's owner is in
// group kDoor, 23 or 24 and the character records doors; the caller then runs the door contact.
ShapeHitFollowUp RecordShapeHit(CharacterContacts& c, const ShapeHitInfo& hit);
// Another controller met while falling onto it: the side-step off it and the standing bit (capsule players only).
void RecordControllerHit(CharacterContacts& c, PhysicsVec3 motion, int32_t otherGroup, bool otherIsCapsule,
                         PhysicsVec3 ownPosition, PhysicsVec3 otherPosition);
// The door bit for a touched material index: bit 16 + index, none for 16 or more (the word has no bit for them).
uint32_t DoorContactBit(uint16_t material);
void ResetSlope(SlopeRecord& record);
void AddSlopeContact(CharacterContacts& c, PhysicsVec3 normal, int32_t group, uint16_t material);
bool AverageContactNormal(CharacterContacts& c, PhysicsVec3& out);
bool TopContactNormal(const CharacterContacts& c, PhysicsVec3& out);

// ---- Slope sliding ---------------------------------------------------------------------------------------------------
struct SlideState {
    PhysicsVec3 velocity{0, 0, 0};  // cm/s
    bool lastHint = false;
};
struct SlideInput {
    float timeStep;         // s
    float gravity;          // cm/s^2, the length of the scene's gravity
    float staticFriction;   // of the steepest contact's material (not read for kObject contacts)
    float dynamicFriction;  //
    float slopeLimit;       // the character's, a cosine
    PhysicsVec3 lastMove;   // the game's last move
    bool slidingHint;
};
// One slide step from the slope record (which it resets): the displacement (cm) in out, the wish (cm, game's
// intended move) loses its uphill part on a steep slope. Answers whether the character still slides.
bool UpdateSlide(SlopeRecord& record, SlideState& slide, const SlideInput& in, PhysicsVec3& wish,
                 PhysicsVec3& displacement);
