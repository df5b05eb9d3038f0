// The physics character's size, its record of a step's contacts and the slope slide.
#include "physics/character/character_math.h"

#include "physics/character/character_local.h"
#include "physics/engine/collision_groups.h"

namespace {

constexpr float kDegrees = 3.14159265358979f / 180.0f;
// A contact normal leaning further than this from the vertical is not ground.
const float kCosMaxSlope = std::cos(82.5f * kDegrees);
// About 0.991. AddSlopeContact compares sines, so it needs this form of the limit; steeper
// contacts are entered there as level, with no slide.
const float kSinMaxSlope = std::sin(82.5f * kDegrees);
// cos(pi/4): a wall counts when the character faces it within 45 degrees.
constexpr float kWallFacing = 0.70710678f;

bool IsPlayerLike(int32_t group) {
    return group == kPlayer || group == kOtherPlayer || group == kPlayerMount || group == kMount;
}
// A subset of IsPlayerLike: the other two groups there get contact flags but no normals, touched
// groups, wall or slope record.
bool RecordsDetails(int32_t group) {
    return group == kPlayer || group == kPlayerMount;
}

// Landing on another character: the way off it, away from its centre (or along the heading when straight above).
void StoreSideStep(CharacterContacts& c, PhysicsVec3 own, PhysicsVec3 other) {
    // The other centre must be strictly lower; at equal height neither the side step nor the
    // standing flag is set.
    if (!(other.z < own.z))
        return;
    PhysicsVec3 side{own.x - other.x, own.y - other.y, 0};
    if (Length(side) < 0.01f)
        side = {std::cos(c.heading), std::sin(c.heading), 0};
    c.sideStep = side;
    c.contactFlags |= kContactStanding;
}

void AddToSums(CharacterContacts& c, PhysicsVec3 normal) {
    // The sums are cleared by the first contact after the request, not at the request itself, so
    // until then the earlier contacts' normals can still be read.
    if (c.resetSums) {
        c.normalSum = {0, 0, 0};
        c.topNormal = {0, 0, 0};
        c.resetSums = false;
    }
    c.normalSum = c.normalSum + normal;
    // The top normal starts at zero, so only a normal with a positive z can replace it;
    // TopContactNormal relies on that to tell whether there was one.
    if (normal.z > c.topNormal.z)
        c.topNormal = normal;
}

void CheckWall(CharacterContacts& c, int32_t group, PhysicsVec3 normal) {
    // The wall normal doubles as a switch: near zero length means no wall is looked for. The first
    // matching contact is kept until the flag is cleared.
    if (!c.inScene || c.wallContact || !(Length(c.wallNormal) > 0.9f))
        return;
    // The range check comes first because shifting a 32-bit mask by a negative count or by 32 and
    // more is undefined.
    if (group < 0 || group > 31 || !(c.wallGroups >> group & 1u))
        return;
    const PhysicsVec3 d = Normalized(normal);
    // The two normals must oppose each other. With a wall normal of (1, 0, 0), a contact of (-0.8,
    // 0.6, 0) gives -0.8 and counts; (-0.6, 0.8, 0) gives -0.6 and does not.
    if (Dot(c.wallNormal, d) < -kWallFacing) {
        c.wallContact = true;
        c.wallContactDirection = d;
    }
}

}  // namespace

CharacterSize SizeCharacter(ControllerKind kind, float heightCm, float scale, PhysicsVec3 modelHalfExtents) {
    CharacterSize size{};
    size.height = heightCm * 0.01f;
    size.halfExtents = modelHalfExtents;
    if (kind == kCapsuleController) {
        // The half height is taken while the radius is still 0.
        size.halfExtents.z = CapsuleHeightFor(size.height, 0) * 0.5f;
        size.radius = scale > 0 ? kCharacterDefaultRadius * scale : kCharacterDefaultRadius;
    }
    // Uses the final radius, unlike the half height above; for a box the radius is still 0.
    size.capsuleHeight = CapsuleHeightFor(size.height, size.radius);
    size.footOffset = size.capsuleHeight * 0.5f + size.radius + kCharacterSkinWidth;
    return size;
}

void ResetSlope(SlopeRecord& record) {
    record = SlopeRecord();
}

// Materials from 16 up get no bit, which also keeps the shift within the door range.
uint32_t DoorContactBit(uint16_t material) {
    return material < 16 ? 1u << (kContactDoorFirst + material) : 0u;
}

// Keeps the steepest contact in full and, of the flattest, only its cosine. Contacts below the
// limit are entered with cosine 1 and no slide.
void AddSlopeContact(CharacterContacts& c, PhysicsVec3 n, int32_t group, uint16_t material) {
    // Under a mounted player a contact counts as no flatter than the mount's own tilt.
    if (c.group == kPlayerMount && n.z > c.upVector.z)
        n = c.upVector;
    const float limit = (group == kTerrain ? 25.0f : 60.0f) * kDegrees;
    const float s = std::sqrt(n.x * n.x + n.y * n.y);  // |(0, 0, 1) x n|: the sine of the slope
    float upCosine = 1.0f;
    PhysicsVec3 slide{0, 0, 0};
    uint16_t slopeMaterial = 0;
    // Contact normals carry float noise: a slope of the limit's own angle counts as reaching it.
    if (!(std::sin(limit) > s + 1e-4f) && !(s > kSinMaxSlope)) {
        // Here s is at least about 0.42, so the division holds. For a 30 degree terrain slope, n =
        // (0.5, 0, 0.866) gives the unit vector (0.866, 0, -0.5).
        upCosine = n.z;
        // Within the slope's plane, across its level line, downhill: n x normalize(n x up).
        slide = {n.z * n.x / s, n.z * n.y / s, -s};
        slopeMaterial = material;
    }
    SlopeRecord& r = c.slope;
    if (!r.valid) {
        r.valid = true;
        r.flattest = r.steepest = upCosine;
    } else if (upCosine < r.steepest) {
        r.steepest = upCosine;
    } else {
        if (upCosine > r.flattest)
            r.flattest = upCosine;
        // Material, group, direction and normal must stay those of the steepest contact, so a
        // flatter one leaves early. A level contact still raises the flattest cosine to 1, which
        // makes UpdateSlide stop the slide.
        return;
    }
    r.material = slopeMaterial;
    r.group = group;
    r.slideDirection = slide;
    r.normal = n;
}

ShapeHitFollowUp RecordShapeHit(CharacterContacts& c, const ShapeHitInfo& hit) {
    if (!IsPlayerLike(c.group))
        return ShapeHitFollowUp::kNone;
    // The thresholds expect a unit direction: down or up within about 18 degrees, sideways within
    // about 3. A slanted motion such as -0.5 sets none of these flags.
    const float k = hit.motion.z;
    if (k <= -0.95f) {
        // Tested before the normal, so a character that is not below gives no standing flag even
        // if its contact normal points up.
        if (c.kind == kCapsuleController && hit.ownerIsCapsuleCharacter && IsCharacterGroup(hit.group))
            StoreSideStep(c, hit.ownPosition, hit.ownerPosition);
        else if (hit.normal.z > kCosMaxSlope)
            c.contactFlags |= kContactStanding;
    }
    if (k >= 0.95f)
        c.contactFlags |= kContactHead;
    if (k >= -0.05f && k <= 0.05f)
        c.contactFlags |= kContactSide;
    if (!RecordsDetails(c.group))
        return ShapeHitFollowUp::kNone;
    if (c.kind == kBoxController)
        CheckWall(c, hit.group, hit.normal);
    if (hit.group >= 0 && hit.group < 32)
        c.touchedGroups |= 1u << hit.group;
    AddToSums(c, hit.normal);
    if (hit.group == kTerrain || hit.group == kObject)
        AddSlopeContact(c, hit.normal, hit.group, hit.material);
    else if (hit.group == kDoor || hit.group == 23 || hit.group == 24)
        return ShapeHitFollowUp::kDoor;
    return ShapeHitFollowUp::kNone;
}

void RecordControllerHit(CharacterContacts& c, PhysicsVec3 motion, int32_t otherGroup, bool otherIsCapsule,
                         PhysicsVec3 ownPosition, PhysicsVec3 otherPosition) {
    if (!RecordsDetails(c.group) || c.kind != kCapsuleController || !(motion.z <= -0.95f))
        return;
    if (otherIsCapsule && IsCharacterGroup(otherGroup))
        StoreSideStep(c, ownPosition, otherPosition);
}

// Normalizes the stored sum in place, so a contact added afterwards is weighed against a unit
// vector. Opposite normals that cancel out give false, as no contact does.
bool AverageContactNormal(CharacterContacts& c, PhysicsVec3& out) {
    if (Dot(c.normalSum, c.normalSum) == 0) {
        out = {0, 0, 0};
        return false;
    }
    c.normalSum = Normalized(c.normalSum);
    out = c.normalSum;
    return true;
}

bool TopContactNormal(const CharacterContacts& c, PhysicsVec3& out) {
    if (c.topNormal.z > 0) {
        out = c.topNormal;
        return true;
    }
    out = {0, 0, 0};
    return false;
}

// Every path resets the slope record, so contacts must be gathered anew before each call, while
// the velocity carries over from step to step.
bool UpdateSlide(SlopeRecord& record, SlideState& slide, const SlideInput& in, PhysicsVec3& wish,
                 PhysicsVec3& displacement) {
    PhysicsVec3& v = slide.velocity;
    // The exact comparison works because AddSlopeContact stores the literal 1 for level contacts;
    // one of them is enough to end the slide.
    if (!record.valid || record.flattest == 1.0f) {
        ResetSlope(record);
        v = {0, 0, 0};
        displacement = {0, 0, 0};
        return false;
    }
    const float steepest = record.steepest;
    // Rounding may push the cosine slightly past 1; the clamp keeps the root from becoming NaN.
    const float sinS = std::sqrt(std::fmax(0.0f, 1.0f - steepest * steepest));
    const float speed = Length(v);
    float mu;
    if (record.group == kObject)
        mu = speed < 100.0f ? 1.2f : 1.1f;
    else
        mu = speed < 100.0f ? in.staticFriction : in.dynamicFriction;
    // Gravity pulls only when the slope beats friction. At 30 degrees with friction 0.5, 0.433 is
    // below 0.5 and the slide speeds up; with 1.2, 1.039 is not.
    if (steepest * mu < sinS)
        v = v + record.slideDirection * (in.timeStep * in.gravity * sinS);
    // With a step of 0.1, gravity 10, cosine 0.866 and friction 0.5 the loss is 0.433; from rest
    // the pull added 0.5, so 0.067 remains.
    const float loss = in.timeStep * in.gravity * steepest * mu;
    bool sliding;
    const float now = Length(v);
    if (now > loss) {
        v = v * ((now - loss) / now);
        sliding = true;
    } else {
        v = {0, 0, 0};
        sliding = false;
    }
    if (Length(v) > kMaxSlideSpeed)
        v = Normalized(v) * kMaxSlideSpeed;
    // The slope limit is a cosine too, so a greater limit means a steeper slope than allowed.
    if (in.slopeLimit > steepest) {
        // On a slope too steep to stand on the game cannot push uphill.
        const PhysicsVec3 n = Normalized(PhysicsVec3{record.normal.x, record.normal.y, 0});
        // The flattened normal points downhill, so a negative share is uphill: a wish of (-2, 3,
        // 0) against (1, 0, 0) becomes (0, 3, 0).
        const float into = Dot(wish, n);
        if (into < 0)
            wish = wish - n * into;
    }
    // Vectors shorter than about 0.32 count as no movement, so a tiny wish cannot end the slide.
    auto horizontal = [](PhysicsVec3 a) {
        const PhysicsVec3 h{a.x, a.y, 0};
        return Dot(h, h) > 0.1f ? Normalized(h) : PhysicsVec3{0, 0, 0};
    };
    // Both are unit or zero vectors, so 0.1 is a cosine: headings within about 84 degrees agree.
    if (Dot(horizontal(wish), horizontal(v)) > 0.1f) {
        // The game already moves downhill: it takes over.
        ResetSlope(record);
        v = {0, 0, 0};
        displacement = {0, 0, 0};
        return false;
    }
    displacement = v * in.timeStep;
    // When the hint has just ended and the slide would reverse the last move, the velocity is
    // dropped for the next step; this step's displacement still stands.
    if (slide.lastHint && !in.slidingHint && Dot(displacement, in.lastMove) < 0)
        v = {0, 0, 0};
    slide.lastHint = in.slidingHint;
    ResetSlope(record);
    return sliding;
}
