// Vehicle descriptions: the checked setters, the description block (round trip, an older block built by hand, cut
// and old blocks refused) and the shapes built from a model's nodes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "models/v3d_model.h"
#include "physics/engine/file_stream.h"
#include "physics/vehicles/physics_material.h"
#include "physics/vehicles/physics_vehicle.h"
#include "tools/test_rows.h"

namespace {

// ---- Setters ---------------------------------------------------------------------------------------------------

struct SetterCase {
    const char* name;
    // Both callbacks take generic lambdas, so a row can pair a setter with a reader of another
    // field, such as a mass with the inverse mass held in the runtime wheel.
    std::function<void(PhysicsVehicleImpl&)> change;
    // Answers a float whatever the field's type, so nodes are cast and a null pointer becomes 1 or
    // 0 before the comparison.
    std::function<float(const PhysicsVehicleImpl&)> read;
    float expected;
};

const float kEqualSlips[5] = {1.0f, 2.0f, 1.0f, 0.5f, 100.0f};  // asymptote slip not above the extremum slip
const float kGoodCurve[5] = {0.5f, 2.0f, 1.5f, 0.5f, 100.0f};

// Rows that expect a refusal carry the value a new vehicle starts with: radius 50, travel 20,
// target 0.002, chassis mass 1000, brake share 0.25. Changing one of those defaults means changing
// its row too. Wheel mass is the exception among the checks: -4 is taken and gives 1 / -4 = -0.25,
// while 0 gives an inverse of 0 instead of a division by zero.
const SetterCase kSetterCases[] = {
    {"MassZeroInverseZero", [](auto& v) { v.SetWheelMass(1, 0.0f); },
     [](const auto& v) { return v.GetWheel(1)->shapeDesc.wheel.inverseWheelMass; }, 0.0f},
    {"NegativeMassNegativeInverse", [](auto& v) { v.SetWheelMass(1, -4.0f); },
     [](const auto& v) { return v.GetWheel(1)->shapeDesc.wheel.inverseWheelMass; }, -0.25f},
    {"MassKept", [](auto& v) { v.SetWheelMass(2, 80.0f); }, [](const auto& v) { return v.GetWheelMass(2); }, 80.0f},
    {"RadiusZeroIgnored", [](auto& v) { v.SetWheelRadius(0, 0.0f); }, [](const auto& v) { return v.GetWheelRadius(0); },
     50.0f},
    {"RadiusNegativeIgnored", [](auto& v) { v.SetWheelRadius(0, -5.0f); },
     [](const auto& v) { return v.GetWheelRadius(0); }, 50.0f},
    {"RadiusInMetres", [](auto& v) { v.SetWheelRadius(0, 30.0f); },
     [](const auto& v) { return v.GetWheel(0)->shapeDesc.wheel.radius; }, 0.3f},
    {"TravelZeroKept", [](auto& v) { v.SetSuspensionTravel(3, 0.0f); },
     [](const auto& v) { return v.GetSuspensionTravel(3); }, 0.0f},
    {"TravelNegativeIgnored", [](auto& v) { v.SetSuspensionTravel(3, -1.0f); },
     [](const auto& v) { return v.GetSuspensionTravel(3); }, 20.0f},
    {"TargetOneKept", [](auto& v) { v.SetSuspensionTarget(0, 1.0f); },
     [](const auto& v) { return v.GetSuspensionTarget(0); }, 1.0f},
    {"TargetZeroKept", [](auto& v) { v.SetSuspensionTarget(0, 0.0f); },
     [](const auto& v) { return v.GetSuspensionTarget(0); }, 0.0f},
    {"TargetAboveOneIgnored", [](auto& v) { v.SetSuspensionTarget(0, 1.01f); },
     [](const auto& v) { return v.GetSuspensionTarget(0); }, 0.002f},
    {"ChassisMassZeroIgnored", [](auto& v) { v.SetMass(0.0f); }, [](const auto& v) { return v.GetMass(); }, 1000.0f},
    {"BrakeShareNegativeIgnored", [](auto& v) { v.SetBrakeTorqueShare(2, -0.1f); },
     [](const auto& v) { return v.GetBrakeTorqueShare(2); }, 0.25f},
    {"ChassisHeightIsTheBoxHeight", [](auto& v) { v.SetChassisHeight(40.0f); },
     [](const auto& v) { return v.GetChassisBox().localPose.t.z; }, 0.4f},
    {"CentreOfMassDefaultInCm", [](auto&) {},
     [](const auto& v) {
         float c[3];
         v.GetCenterOfMass(c);
         // A row compares a single float, so two components are folded into their difference.
         return c[0] - c[2];
     },
     100.0f},
    // A refused curve answers the values in force before the call, and the runtime curve stays with them.
    {"EqualSlipsRefusedGetter", [](auto& v) { v.SetLateralTireFunction(1, kEqualSlips); },
     [](const auto& v) { return v.GetLateralTireFunction(1)[1]; }, 1.0f},
    {"EqualSlipsRefusedRuntime", [](auto& v) { v.SetLongitudinalTireFunction(1, kEqualSlips); },
     [](const auto& v) { return v.GetWheel(1)->shapeDesc.wheel.longitudalTireForceFunction.extremumValue; }, 10.0f},
    {"GoodCurveReachesRuntime", [](auto& v) { v.SetLateralTireFunction(2, kGoodCurve); },
     [](const auto& v) { return v.GetWheel(2)->shapeDesc.wheel.lateralTireForceFunction.asymptoteSlip; }, 1.5f},
    // Indices outside 0-3 change nothing and answer 0.
    {"WheelFourSetIgnored", [](auto& v) { v.SetWheelRadius(4, 10.0f); },
     [](const auto& v) { return v.GetWheelRadius(4); }, 0.0f},
    {"WheelMinusOneNode", [](auto& v) { v.SetWheelNode(-1, 3); },
     [](const auto& v) { return float(v.GetWheelNode(-1)); }, -1.0f},
    {"WheelFourCurveNull", [](auto& v) { v.SetLateralTireFunction(4, kGoodCurve); },
     [](const auto& v) { return v.GetLateralTireFunction(4) == nullptr ? 1.0f : 0.0f; }, 1.0f},
};

// Run is the body for one table row and GetParam() is that row.
class VehicleSetterTest : public ::testing::Test, public testrows::WithRow<SetterCase> {
public:
    void Run() {
        // A new vehicle per run, because the refusal rows depend on untouched defaults.
        PhysicsVehicleImpl vehicle;
        GetParam().change(vehicle);
        EXPECT_FLOAT_EQ(GetParam().read(vehicle), GetParam().expected);
    }
};

TEST(VehicleDescriptionTest, SettersCheckTheirValues) {
    testrows::ForEachRow<VehicleSetterTest>(kSetterCases, testrows::kRowName);
}

// ---- The description block ---------------------------------------------------------------------------------------

void Fill(PhysicsVehicleImpl& v) {
    v.SetMass(1500.0f);
    v.SetChassisHeight(35.0f);
    v.SetMaxSlope(250.0f);
    v.SetMaxSteerAngle(30.0f);
    // Three different values, one of them negative, so swapped axes or a lost sign would change
    // what comes back.
    const float com[3] = {10.0f, -20.0f, 5.0f};
    v.SetCenterOfMass(com);
    v.GetMaterial()->SetRestitution(0.25f);
    v.SetChassisNode(2);
    const float a[3] = {100.0f, 0.0f, 0.0f}, b[3] = {0.0f, -200.0f, 50.0f};
    v.SetReferencePointA(a);
    v.SetReferencePointB(b);
    for (int w = 0; w < 4; ++w) {
        // Adding the wheel number gives the four wheels different values, so a block read into the
        // wrong wheel fails the round trip.
        v.SetSuspensionSpring(w, 30000.0f + float(w));
        v.SetSuspensionDamper(w, 2000.0f + float(w));
        // 0.25 is neither the default 0.002 nor the 0.5 expected after a load, so the three cases
        // can be told apart.
        v.SetSuspensionTarget(w, 0.25f);
        v.SetSuspensionTravel(w, 25.0f);
        v.SetWheelRadius(w, 40.0f + float(w));
        v.SetWheelMass(w, 20.0f);
        v.SetMotorTorqueShare(w, w < 2 ? 0.5f : 0.0f);
        v.SetBrakeTorqueShare(w, 0.3f);
        v.SetWheelNode(w, 3 + w);
        const float p[3] = {float(w), 2.0f * float(w), -3.0f};
        v.SetWheelPosition(w, p);
        // Both curves keep the extremum slip below the asymptote slip (0.5 < 2.0 here, 0.4 < 1.5
        // below); otherwise the setters would refuse them and the defaults would be saved. The
        // wheel number goes into element 1 here and element 4 below, so the two curves can't be
        // confused.
        const float lat[5] = {0.5f, 1.5f + float(w), 2.0f, 0.1f, 8000.0f};
        const float lon[5] = {0.4f, 9.0f, 1.5f, 0.2f, 900.0f + float(w)};
        v.SetLateralTireFunction(w, lat);
        v.SetLongitudinalTireFunction(w, lon);
    }
}

TEST(VehicleDescriptionTest, BlockRoundTripAtVersionNine) {
    PhysicsVehicleImpl saved;
    Fill(saved);
    PhysicsMemoryStream stream;
    ASSERT_TRUE(saved.Save(&stream));
    // The 100 bytes checked below are the 72 of a version 7 block before its wheels (4 + 12 + 12 +
    // 40 + 4), plus 4 for the steering angle and 24 for two reference points. A wheel's 88 are six
    // floats, two torque shares, a node, a position and two curves of five: 24 + 8 + 4 + 12 + 40.
    const std::vector<uint8_t> bytes = stream.Bytes();
    // 100 bytes of chassis fields and material, four wheel blocks of 88.
    ASSERT_EQ(bytes.size(), 100u + 4 * 88u);
    // The version is a 32-bit word stored low byte first, so its first byte is the whole number
    // for versions below 256.
    EXPECT_EQ(bytes[0], 9);

    PhysicsVehicleImpl loaded;
    loaded.SetWheelMass(1, 8.0f);  // the inverse in force before the load stays
    ASSERT_TRUE(loaded.Load(&stream));
    EXPECT_FLOAT_EQ(loaded.GetMass(), 1500.0f);
    EXPECT_FLOAT_EQ(loaded.GetChassisHeight(), 35.0f);
    // The runtime box has to follow the loaded height as it does after the setter: 35 cm becomes
    // 0.35 m.
    EXPECT_FLOAT_EQ(loaded.GetChassisBox().localPose.t.z, 0.35f);
    EXPECT_FLOAT_EQ(loaded.GetMaxSlope(), 250.0f);
    EXPECT_FLOAT_EQ(loaded.GetMaxSteerAngle(), 30.0f);
    float c[3];
    loaded.GetCenterOfMass(c);
    EXPECT_FLOAT_EQ(c[1], -20.0f);
    EXPECT_FLOAT_EQ(loaded.GetMaterial()->GetRestitution(), 0.25f);
    EXPECT_EQ(loaded.GetChassisNode(), 2);
    loaded.GetReferencePointB(c);
    EXPECT_FLOAT_EQ(c[1], -200.0f);
    EXPECT_FLOAT_EQ(c[2], 50.0f);
    for (int w = 0; w < 4; ++w) {
        SCOPED_TRACE(w);
        EXPECT_FLOAT_EQ(loaded.GetSuspensionSpring(w), 30000.0f + float(w));
        EXPECT_FLOAT_EQ(loaded.GetSuspensionDamper(w), 2000.0f + float(w));
        // The saved target was 0.25, but a load is expected to leave 0.5 on all four wheels.
        EXPECT_FLOAT_EQ(loaded.GetSuspensionTarget(w), 0.5f);
        EXPECT_FLOAT_EQ(loaded.GetSuspensionTravel(w), 25.0f);
        EXPECT_FLOAT_EQ(loaded.GetWheelRadius(w), 40.0f + float(w));
        EXPECT_FLOAT_EQ(loaded.GetWheelMass(w), 20.0f);
        // A load takes the mass but leaves the inverse alone. Wheel 1 keeps 1 / 8 = 0.125 from the
        // call before the load and the others keep the initial 0.02; an inverse recomputed from
        // the loaded mass would be 1 / 20 = 0.05.
        EXPECT_FLOAT_EQ(loaded.GetWheel(w)->shapeDesc.wheel.inverseWheelMass, w == 1 ? 0.125f : 0.02f);
        EXPECT_FLOAT_EQ(loaded.GetMotorTorqueShare(w), w < 2 ? 0.5f : 0.0f);
        EXPECT_FLOAT_EQ(loaded.GetBrakeTorqueShare(w), 0.3f);
        EXPECT_EQ(loaded.GetWheelNode(w), 3 + w);
        float p[3];
        loaded.GetWheelPosition(w, p);
        EXPECT_FLOAT_EQ(p[1], 2.0f * float(w));
        EXPECT_FLOAT_EQ(loaded.GetLateralTireFunction(w)[1], 1.5f + float(w));
        EXPECT_FLOAT_EQ(loaded.GetLongitudinalTireFunction(w)[4], 900.0f + float(w));
        EXPECT_FLOAT_EQ(loaded.GetWheel(w)->shapeDesc.wheel.longitudalTireForceFunction.stiffnessFactor,
                        900.0f + float(w));
    }
}

// Little-endian words for blocks built by hand.
struct Bytes {
    std::vector<uint8_t> b;
    // Appends the low byte first, so 7 becomes 07 00 00 00. The value is shifted as unsigned so
    // that negative numbers give their plain two's complement bytes. Returning the object lets a
    // block be written as one chain in file order.
    Bytes& I(int32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
        return *this;
    }
    // Stores the bit pattern, not a converted number: 1.0f is 0x3F800000 and goes out as 00 00 80
    // 3F. The copy through memcpy avoids reading a float through an integer pointer.
    Bytes& F(float f) {
        int32_t v;
        std::memcpy(&v, &f, 4);
        return I(v);
    }
};

// Version 7: no steering angle, no reference points; each wheel block carries 4 bytes after the mass (92 bytes).
// Curves that the setters would refuse are taken as they stand.
Bytes VersionSevenBlock() {
    Bytes b;
    b.I(7).F(1200.0f).F(20.0f).F(310.0f);
    b.F(0.1f).F(0.2f).F(-0.3f);                                        // centre of mass, metres
    b.I(1).I(0).F(0.9f).F(0.8f).F(0.1f).F(0).F(0).F(0.01f).F(0).F(0);  // material
    b.I(5);                                                            // chassis node
    for (int w = 0; w < 4; ++w) {
        // The last three floats are travel, radius and mass. Lengths are in metres, so 0.3 and
        // 0.45 must read back as 30 and 45 cm.
        b.F(25000.0f).F(1500.0f).F(0.9f).F(0.3f).F(0.45f).F(60.0f);
        b.F(12345.0f);  // the old word, discarded
        b.F(0.4f).F(0.6f).I(10 + w).F(1.0f).F(2.0f).F(3.0f);
        // The lateral curve comes first, then the longitudinal one; swapping these lines would
        // break the checks on elements 0 and 4.
        b.F(2.0f).F(1.0f).F(1.0f).F(0.5f).F(7000.0f);  // asymptote slip below the extremum: kept anyway
        b.F(1.0f).F(5.0f).F(2.0f).F(0.5f).F(600.0f);
    }
    return b;
}

TEST(VehicleDescriptionTest, VersionSevenBlockByHand) {
    const Bytes block = VersionSevenBlock();
    // Guards the hand-built data itself: 72 bytes before the wheels and 4 * 92 = 368 for them, 440
    // in all. If this fails, the fault is in the builder and not in Load.
    ASSERT_EQ(block.b.size(), 4u + 12 + 12 + 40 + 4 + 4 * 92u);
    PhysicsMemoryStream stream(block.b.data(), block.b.size());
    PhysicsVehicleImpl v;
    const float a[3] = {7.0f, 8.0f, 9.0f};
    // Set before the load so that the check on p[2] can tell a point that was kept from one that
    // was reset.
    v.SetReferencePointA(a);
    ASSERT_TRUE(v.Load(&stream));
    // Nothing may be left over, which also shows that the discarded word was stepped past in all
    // four wheel blocks.
    EXPECT_EQ(stream.bytesLeft(), 0u);
    EXPECT_FLOAT_EQ(v.GetMass(), 1200.0f);
    EXPECT_FLOAT_EQ(v.GetMaxSlope(), 310.0f);
    EXPECT_FLOAT_EQ(v.GetMaxSteerAngle(), 45.0f);  // not in the block: kept
    float p[3];
    v.GetReferencePointA(p);
    EXPECT_FLOAT_EQ(p[2], 9.0f);
    v.GetCenterOfMass(p);
    EXPECT_FLOAT_EQ(p[2], -30.0f);
    EXPECT_FLOAT_EQ(v.GetMaterial()->GetStaticFriction(), 0.9f);
    EXPECT_EQ(v.GetChassisNode(), 5);
    for (int w = 0; w < 4; ++w) {
        SCOPED_TRACE(w);
        EXPECT_FLOAT_EQ(v.GetSuspensionTarget(w), 0.5f);
        EXPECT_FLOAT_EQ(v.GetSuspensionTravel(w), 30.0f);
        EXPECT_FLOAT_EQ(v.GetWheelRadius(w), 45.0f);
        EXPECT_FLOAT_EQ(v.GetWheelMass(w), 60.0f);
        EXPECT_FLOAT_EQ(v.GetMotorTorqueShare(w), 0.4f);
        EXPECT_FLOAT_EQ(v.GetBrakeTorqueShare(w), 0.6f);
        EXPECT_EQ(v.GetWheelNode(w), 10 + w);
        EXPECT_FLOAT_EQ(v.GetLateralTireFunction(w)[0], 2.0f);
        // The runtime curve must take the refused-by-setter shape as well: asymptote slip 1.0
        // under an extremum slip of 2.0.
        EXPECT_FLOAT_EQ(v.GetWheel(w)->shapeDesc.wheel.lateralTireForceFunction.asymptoteSlip, 1.0f);
        EXPECT_FLOAT_EQ(v.GetLongitudinalTireFunction(w)[4], 600.0f);
    }
}

// A version below 7 and a block cut short are refused, and the description keeps every value it had.
TEST(VehicleDescriptionTest, OldOrCutBlocksAreRefusedUnchanged) {
    Bytes old;
    // The 5000 would show up in the mass check if Load stored fields before deciding to refuse.
    old.I(6).F(5000.0f);
    const Bytes full = VersionSevenBlock();
    // 439 of 440 bytes: only the end of the fourth wheel's longitudinal curve is missing.
    // Everything before it can be read, so Load must not have changed the description by the time
    // it finds the end.
    std::vector<uint8_t> cut(full.b.begin(), full.b.end() - 1);
    for (const std::vector<uint8_t>& bytes : {old.b, cut}) {
        PhysicsMemoryStream stream(bytes.data(), bytes.size());
        PhysicsVehicleImpl v;
        EXPECT_FALSE(v.Load(&stream));
        // One value each from the chassis, the last wheel and the material, so a partial load of
        // any of these parts is noticed.
        EXPECT_FLOAT_EQ(v.GetMass(), 1000.0f);
        EXPECT_EQ(v.GetWheelNode(3), -1);
        EXPECT_FLOAT_EQ(v.GetMaterial()->GetStaticFriction(), 1000000.0f);
    }
}

// ---- Shapes from the model ----------------------------------------------------------------------------------------

// Builds stand-in shapes (never dereferenced by the description) and notes what was built and released.
struct ShapeLog {
    // Node indices in the order they were built, added up over repeated builds.
    std::vector<int32_t> built;
    int released = 0;
    std::vector<int32_t> tokens;  // one per built shape, so each has its own address
};
// The link lambdas capture nothing, so they reach the current fixture's log through this pointer.
// It must be set whenever a shape is built or released, including when a vehicle is destroyed.
ShapeLog* g_log = nullptr;

class VehicleShapesTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_log = &log_;
        // Shape pointers are addresses inside this vector. Room for 64 keeps push_back from moving
        // the elements and invalidating pointers already handed out; a test that builds more
        // shapes needs a larger number.
        log_.tokens.reserve(64);
        VehicleShapeLinks links;
        links.buildFromNode = [](V3DNODE*, int32_t index) {
            g_log->built.push_back(index);
            g_log->tokens.push_back(index);
            return reinterpret_cast<IPhysicsShape*>(&g_log->tokens.back());
        };
        links.releaseShape = [](IPhysicsShape*) { ++g_log->released; };
        links.shapeDesc = [](IPhysicsShape*) -> const nx::ShapeDesc* { return nullptr; };
        // Must be read before the links are replaced, or TearDown would put the test's own links
        // back.
        saved_ = GetVehicleShapeLinks();
        SetVehicleShapeLinks(links);
        model_ = V3D_CreateModel();
        // Eight nodes, matching the indices 0 to 7 that the table rows use.
        for (int i = 0; i < 8; ++i) {
            V3DNODE* node = V3D_CreateNode(0, ("node" + std::to_string(i)).c_str(), 0, 0);
            V3D_AttachNode(nullptr, node, model_);
            nodes_.push_back(node);
        }
    }
    // Vehicles must be gone by now: their release call would go through a null g_log or the
    // restored links. The tests keep them in inner scopes for that reason.
    void TearDown() override {
        V3D_FreeModel(model_);
        SetVehicleShapeLinks(saved_);
        g_log = nullptr;
    }
    static bool Built(const PhysicsVehicleImpl& v, int wheel) { return v.GetWheelShape(wheel) != nullptr; }

    ShapeLog log_;
    VehicleShapeLinks saved_;
    V3DMODEL* model_ = nullptr;
    std::vector<V3DNODE*> nodes_;
};

struct OrderCase {
    const char* name;
    int32_t chassis;
    int32_t wheels[4];
    // 99 works as none because Run raises the flag only for an index below the node count of 8.
    uint32_t skipFlagsOn;  // node index whose 0x20 flag is raised; 99 for none
    std::vector<int32_t> built;
    bool wheelBuilt[4];
};

// The rows describe one pass over the nodes in index order, with a single wheel awaited at a time,
// starting at wheel 0. In WheelOneFirst node 2 goes by while wheel 0 is still awaited; node 3 then
// matches wheel 0, and wheel 1 waits for a node already passed, leaving nodes 0 and 3 built.
const OrderCase kOrderCases[] = {
    {"InOrder", 0, {1, 2, 3, 4}, 99, {0, 1, 2, 3, 4}, {true, true, true, true}},
    // Wheel 1's node before wheel 0's: only wheel 0 is met; the wheels after it never are.
    {"WheelOneFirst", 0, {3, 2, 5, 6}, 99, {0, 3}, {true, false, false, false}},
    // The chassis wins a node that is also a wheel's; that wheel is never matched and blocks the rest.
    {"ChassisWins", 2, {1, 2, 3, 4}, 99, {1, 2}, {true, false, false, false}},
    {"SkippedNodeStillCounts", 0, {1, 2, 3, 4}, 2, {0, 1}, {true, false, false, false}},
    {"MissingRearWheels", 7, {1, 2, -1, -1}, 99, {1, 2, 7}, {true, true, false, false}},
};

class VehicleShapeOrderTest : public VehicleShapesTest, public testrows::WithRow<OrderCase> {
public:
    // Compares the whole build log, so a row needs a log that starts empty.
    void Run() {
        const OrderCase& c = GetParam();
        if (c.skipFlagsOn < nodes_.size())
            nodes_[c.skipFlagsOn]->flags |= 0x20;
        PhysicsVehicleImpl v;
        v.SetChassisNode(c.chassis);
        for (int w = 0; w < 4; ++w)
            v.SetWheelNode(w, c.wheels[w]);
        v.BuildShapes(model_);
        EXPECT_EQ(log_.built, c.built);
        for (int w = 0; w < 4; ++w)
            EXPECT_EQ(Built(v, w), c.wheelBuilt[w]) << "wheel " << w;
        EXPECT_EQ(v.GetModel(), model_);
    }
};

TEST_F(VehicleShapesTest, WheelsAreMatchedInNodeOrder) {
    testrows::ForEachRow<VehicleShapeOrderTest>(kOrderCases, testrows::kRowName);
}

// Building again releases the shapes of the first build; the description releases its last ones when it goes.
TEST_F(VehicleShapesTest, EarlierShapesAreReleased) {
    {
        PhysicsVehicleImpl v;
        v.SetChassisNode(0);
        v.SetWheelNode(0, 1);
        v.SetWheelNode(1, 2);
        v.BuildShapes(model_);
        EXPECT_EQ(log_.released, 0);
        // The first build made three shapes, the chassis and wheels 0 and 1; wheels 2 and 3 have
        // no node. This call releases those three and builds three more, so six are built in all.
        v.BuildShapes(model_);
        EXPECT_EQ(log_.released, 3);
        EXPECT_EQ(log_.built.size(), 6u);
        // A null model still releases the current shapes but builds none.
        v.BuildShapes(nullptr);
        EXPECT_EQ(log_.released, 6);
        EXPECT_EQ(v.GetChassisShape(), nullptr);
        // Leaves three live shapes at the end of the scope, so the destructor's release brings the
        // count from 6 to 9.
        v.BuildShapes(model_);
    }
    EXPECT_EQ(log_.released, 9);
}

}  // namespace
