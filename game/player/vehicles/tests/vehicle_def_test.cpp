// Vehicle descriptions: the ".pxv" round trip, an old file built by hand, the files refused, the checked setters,
// the tables and the binding to a model's nodes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "game/player/vehicles/vehicle_collidable.h"
#include "game/player/vehicles/vehicle_def.h"
#include "models/v3d_model.h"
#include "physics/engine/file_stream.h"
#include "physics/vehicles/physics_vehicle.h"
#include "scene/v3d_object.h"
#include "tools/pxv_writer.h"
#include "tools/test_rows.h"

namespace {

// Serialises a physics vehicle whose wheel 2 has radius 33, a value the tests look for again after
// reading a whole vehicle file. It checks with EXPECT because a gtest ASSERT needs a function that
// returns void.
pxvwriter::Bytes PhysicsBlock() {
    PhysicsVehicleImpl physics;
    physics.SetWheelRadius(2, 33.0f);
    PhysicsMemoryStream stream;
    EXPECT_TRUE(physics.Save(&stream));
    return stream.Bytes();
}

// Reads a vehicle from bytes in memory. The path opens nothing: Read takes it alongside the
// stream, and the model's file name is derived from it.
bool ReadBytes(VehicleDef& def, const pxvwriter::Bytes& bytes, const char* path = "vehicles/car.pxv") {
    PhysicsMemoryStream stream(bytes.data(), bytes.size());
    return def.Read(&stream, path);
}

// ---- The file ------------------------------------------------------------------------------------------------------

TEST(VehicleDefFile, RoundTripAtVersionNine) {
    // The fields set here get values unlike the defaults, so a match after reading shows they
    // travelled through the file. The others, such as the hit sounds, are written with their
    // defaults.
    VehicleDef out;
    out.SetEngineSound("Roar");
    out.SetMaxSpeed(72.5f);
    // The count goes before the ratio: a ratio index at or past the count is ignored, so with the
    // default 4 gears index 5 would be dropped.
    out.SetGearCount(6);
    out.SetGearRatio(5, 0.7f);
    out.SetKickOffset(-20.0f);
    out.TorqueCurve().Set({{0, 5}, {7000, 9}});
    // An empty table has to come back with 0 points, not as the default curve.
    out.SteerReturn().Set({});
    out.SetWheelNode(3, "rear_right_hub");
    out.GetPhysics()->SetWheelRadius(1, 41.0f);
    PhysicsMemoryStream stream;
    ASSERT_TRUE(out.Write(&stream));

    VehicleDef in;
    ASSERT_TRUE(in.Read(&stream, "trucks\\big.truck.pxv"));
    // Only the last extension is replaced: "big.truck.pxv" gives "big.truck.v3c", and the
    // directory and the earlier dot stay.
    EXPECT_EQ(in.GetModelFile(), "trucks\\big.truck.v3c");
    EXPECT_EQ(in.GetEngineSound(), "Roar");
    EXPECT_EQ(in.GetHitSound(1), "car_hit_med");
    EXPECT_FLOAT_EQ(in.GetHitThreshold(2), 800000.0f);
    EXPECT_FLOAT_EQ(in.GetMaxSpeed(), 72.5f);
    EXPECT_EQ(in.GetGearCount(), 6);
    EXPECT_FLOAT_EQ(in.GetGearRatio(0), 2.66f);
    EXPECT_FLOAT_EQ(in.GetGearRatio(5), 0.7f);
    EXPECT_FLOAT_EQ(in.GetKickOffset(), -20.0f);
    EXPECT_EQ(in.GetTorqueCurve().count, 2);
    EXPECT_FLOAT_EQ(in.GetTorqueCurve().y[1], 9.0f);
    EXPECT_EQ(in.GetSteerReturn().count, 0);
    EXPECT_EQ(in.GetSteerSensitivity().count, 4);
    EXPECT_EQ(in.GetBodyNode(), "body");
    EXPECT_EQ(in.GetWheelNode(3), "rear_right_hub");
    EXPECT_EQ(in.GetWheelNode(0), "");
    // The wheel values come from the physics description that was read, not from the file's wheel strings.
    EXPECT_FLOAT_EQ(in.GetWheelValue(1), 41.0f);
    // Wheel 0 was not touched, so it reads the physics description's default radius.
    EXPECT_FLOAT_EQ(in.GetWheelValue(0), 50.0f);
    // The reader must use up exactly what the writer produced; a field handled by only one of the
    // two would leave bytes over or run short.
    EXPECT_EQ(stream.bytesLeft(), 0u);
}

// The hand-written fields differ from the description's own defaults (3 gears against 4, "chassis"
// against "body"), so each expectation tells a value taken from the file from one left alone.
TEST(VehicleDefFile, VersionFourByHand) {
    pxvwriter::Fields f;
    f.version = 4;
    VehicleDef def;
    ASSERT_TRUE(ReadBytes(def, pxvwriter::Write(PhysicsBlock(), f)));
    EXPECT_EQ(def.GetEngineSound(), "EngineSound");
    // Not in a version 4 file: the defaults stay.
    EXPECT_EQ(def.GetHitSound(0), "car_hit_sm");
    EXPECT_EQ(def.GetHitSound(2), "car_hit_lg");
    EXPECT_FLOAT_EQ(def.GetHitThreshold(0), 300000.0f);
    EXPECT_EQ(def.GetExhaustEffect(), "chimney01");
    // After the two obsolete blocks the figures line up again.
    EXPECT_FLOAT_EQ(def.GetMaxSpeed(), 80.0f);
    EXPECT_FLOAT_EQ(def.GetIdleRpm(), 800.0f);
    EXPECT_EQ(def.GetGearCount(), 3);
    EXPECT_FLOAT_EQ(def.GetGearRatio(2), 1.0f);
    EXPECT_FLOAT_EQ(def.GetReverseRatio(), -3.0f);
    EXPECT_FLOAT_EQ(def.GetSteerInputScale(), 50.0f);
    EXPECT_FLOAT_EQ(def.GetTorqueCurve().Value(1000), 155.0f);
    EXPECT_EQ(def.GetBodyNode(), "chassis");
    EXPECT_EQ(def.GetWheelNode(3), "w3");
    EXPECT_FLOAT_EQ(def.GetWheelValue(2), 33.0f);
}

TEST(VehicleDefFile, EachVersionReadsItsOwnFields) {
    // The exhaust effect is in the file from version 6 and the hit sounds from version 7. The
    // wheel names come after them, so reading "w0" correctly also shows that no version's optional
    // fields shift the rest.
    for (int version = 5; version <= 9; ++version) {
        SCOPED_TRACE(version);
        pxvwriter::Fields f;
        f.version = version;
        VehicleDef def;
        ASSERT_TRUE(ReadBytes(def, pxvwriter::Write(PhysicsBlock(), f)));
        EXPECT_EQ(def.GetExhaustEffect(), version >= 6 ? "smoke" : "chimney01");
        EXPECT_EQ(def.GetHitSound(1), version >= 7 ? "hit_m" : "car_hit_med");
        EXPECT_EQ(def.GetWheelNode(0), "w0");
    }
}

// One way to spoil a valid file: change alters the fields before they are written, and cutBytes
// shortens the finished bytes.
struct RefusalCase {
    const char* name;
    std::function<void(pxvwriter::Fields&)> change;
    size_t cutBytes = 0;  // bytes taken off the end of the file
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

const RefusalCase kRefusals[] = {
    {"VersionThree", [](auto& f) { f.version = 3; }},
    {"ElevenGears",
     [](auto& f) {
         // The ratio list grows with the count, so the file is complete and only the size of the
         // count can be the reason for refusal.
         f.gearCount = 11;
         f.gearRatios.assign(11, 1.0f);
     }},
    {"NegativeGears",
     [](auto& f) {
         // The count is signed in the file; a negative one must be refused instead of being used
         // as a length or taken as no gears.
         f.gearCount = -1;
         f.gearRatios.clear();
     }},
    {"NinePoints",
     [](auto& f) {
         // The table really carries nine x and nine y values, so the refusal comes from the point
         // count and not from missing data.
         f.torqueCurve = {9, std::vector<float>(9, 1.0f), std::vector<float>(9, 1.0f)};
     }},
    {"NegativePoints",
     [](auto& f) {
         f.steerReturn = {-2, {}, {}};
     }},
    {"NaNFigure", [](auto& f) { f.maxRpm = kNaN; }},
    {"InfiniteTablePoint", [](auto& f) { f.steerSensitivity.y[1] = kInf; }},
    {"InfiniteHitThreshold", [](auto& f) { f.hitThresholds[1] = -kInf; }},
    {"NameLongerThanAnyRecord", [](auto& f) { f.bodyNode.assign(5000, 'b'); }},
    {"CutInTheLastWheel", [](auto&) {}, 3},
    {"CutInTheFigures", [](auto&) {}, 120},
};

TEST(VehicleDefFile, RefusedFiles) {
    for (const RefusalCase& c : kRefusals) {
        SCOPED_TRACE(c.name);
        pxvwriter::Fields f;
        c.change(f);
        pxvwriter::Bytes bytes = pxvwriter::Write(PhysicsBlock(), f);
        // Keeps the subtraction in the resize below from wrapping around, as both sizes are
        // unsigned.
        ASSERT_LT(c.cutBytes, bytes.size());
        bytes.resize(bytes.size() - c.cutBytes);
        VehicleDef def;
        EXPECT_FALSE(ReadBytes(def, bytes));
        // Nothing beyond the record's room was taken in.
        EXPECT_LE(def.GetGearCount(), VehicleDef::kMaxGears);
        // A refused read may still have filled part of the description, so the counts are checked
        // to stay within the arrays they index.
        EXPECT_LE(def.GetTorqueCurve().count, VehicleTable::kMaxPoints);
        EXPECT_GE(def.GetSteerReturn().count, 0);
    }
    // A physics block cut short refuses before the vehicle's own fields.
    pxvwriter::Bytes block = PhysicsBlock();
    // Half a physics block with no vehicle fields behind it.
    block.resize(block.size() / 2);
    VehicleDef def;
    EXPECT_FALSE(ReadBytes(def, block));
}

// A name of 300 characters is accepted but keeps only its first 259. The dropped characters are
// still consumed from the stream, or the later "w1" would not line up. Much longer names, like the
// 5000 in the refusals, fail the read.
TEST(VehicleDefFile, LongNamesAreCut) {
    pxvwriter::Fields f;
    f.engineSound.assign(300, 'e');
    VehicleDef def;
    ASSERT_TRUE(ReadBytes(def, pxvwriter::Write(PhysicsBlock(), f)));
    EXPECT_EQ(def.GetEngineSound(), std::string(259, 'e'));
    EXPECT_EQ(def.GetWheelNode(1), "w1");
}

TEST(VehicleDefFile, NoGearsWritesNoRatios) {
    VehicleDef none, four;
    none.SetGearCount(0);
    PhysicsMemoryStream a, b;
    ASSERT_TRUE(none.Write(&a));
    ASSERT_TRUE(four.Write(&b));
    // After a write, bytesLeft is the size written. Both files hold a gear count, so they differ
    // only by the default four ratios of 4 bytes each: 16 bytes.
    EXPECT_EQ(b.bytesLeft() - a.bytesLeft(), 4u * 4u);
}

// ---- Setters and tables --------------------------------------------------------------------------------------------

struct SetterCase {
    const char* name;
    std::function<void(VehicleDef&)> change;
    std::function<float(const VehicleDef&)> read;
    float expected;
};

// Setters treat bad input in two ways. A negative rpm is stored as 0, while the other rejected
// values leave the field alone, so those rows expect the default (50, 100, 200, 4 gears). Getters
// given an index out of range return 0 or an empty name.
const SetterCase kSetters[] = {
    {"NegativeMaxRpmIsZero", [](auto& d) { d.SetMaxRpm(-10); }, [](const auto& d) { return d.GetMaxRpm(); }, 0},
    {"NegativeIdleRpmIsZero", [](auto& d) { d.SetIdleRpm(-1); }, [](const auto& d) { return d.GetIdleRpm(); }, 0},
    {"NegativeKickIgnored", [](auto& d) { d.SetKickStrength(-1); }, [](const auto& d) { return d.GetKickStrength(); },
     50},
    {"ZeroKickOffsetIgnored", [](auto& d) { d.SetKickOffset(0); }, [](const auto& d) { return d.GetKickOffset(); },
     100},
    {"NegativeBrakeIgnored", [](auto& d) { d.SetMaxBrakeTorque(-5); },
     [](const auto& d) { return d.GetMaxBrakeTorque(); }, 200},
    {"NineGearsAccepted", [](auto& d) { d.SetGearCount(9); }, [](const auto& d) { return float(d.GetGearCount()); }, 9},
    {"TenGearsIgnored", [](auto& d) { d.SetGearCount(10); }, [](const auto& d) { return float(d.GetGearCount()); }, 4},
    {"RatioPastCountIgnored", [](auto& d) { d.SetGearRatio(4, 9); }, [](const auto& d) { return d.GetGearRatio(4); },
     0},
    {"RatioBelowZeroReadsZero", [](auto&) {}, [](const auto& d) { return d.GetGearRatio(-1); }, 0},
    {"FourthRatioDefault", [](auto&) {}, [](const auto& d) { return d.GetGearRatio(3); }, 1.0f},
    {"SteerLockFromPhysics", [](auto& d) { d.GetPhysics()->SetMaxSteerAngle(30); },
     [](const auto& d) { return d.GetMaxSteerAngle(); }, 30},
    {"WheelFiveNodeIgnored", [](auto& d) { d.SetWheelNode(5, "x"); },
     [](const auto& d) { return float(d.GetWheelNode(5).size()); }, 0},
};

// Each row starts from a fresh description, so no change leaks into the next row and the defaults
// hold.
TEST(VehicleDefSetters, Rules) {
    for (const SetterCase& c : kSetters) {
        SCOPED_TRACE(c.name);
        VehicleDef def;
        c.change(def);
        EXPECT_FLOAT_EQ(c.read(def), c.expected);
    }
}

TEST(VehicleDefTables, DefaultCurvesInterpolate) {
    VehicleDef def;
    // Rows outside the curve check that it is not extrapolated: carrying on the fall from 130 at
    // 5000 to 0 at 6000 would give -390 at 9000, but 0 is expected.
    const struct {
        const VehicleTable& table;
        float at, expected;
    } rows[] = {
        {def.GetTorqueCurve(), -5, 0},     {def.GetTorqueCurve(), 500, 115},        {def.GetTorqueCurve(), 2000, 240},
        {def.GetTorqueCurve(), 5000, 130}, {def.GetTorqueCurve(), 6000, 0},         {def.GetTorqueCurve(), 9000, 0},
        {def.GetSteerSensitivity(), 2, 1}, {def.GetSteerSensitivity(), 300, 0.05f}, {def.GetSteerReturn(), 100, 0.315f},
    };
    for (const auto& r : rows)
        EXPECT_NEAR(r.table.Value(r.at), r.expected, 1e-4f) << r.at;
    // A table without points reads 0 rather than touching a first entry.
    EXPECT_EQ(VehicleTable().Value(3), 0.0f);
}

// ---- Binding to a model --------------------------------------------------------------------------------------------

class VehicleDefBindTest : public ::testing::Test {
protected:
    // The order of the Add calls fixes the node indices the tests expect: root 0, flagged body 1,
    // body 2, fl_wheel 3, fr_wheel 4, rl_wheel 5, other 6. There is no "rr_wheel", which leaves
    // wheel 3 without a node.
    void SetUp() override {
        model_ = V3D_CreateModel();
        root_ = Add(nullptr, "root", 100, 200, 10);
        hidden_ = Add(root_, "body", 0, 0, 0);
        hidden_->flags |= 0x20;
        Add(root_, "body", 0, 0, 5);
        Add(root_, "fl_wheel", 150, 260, 0);
        Add(root_, "fr_wheel", 50, 260, 0);
        Add(root_, "rl_wheel", 150, 140, 0);
        Add(root_, "other", 0, 0, 0);
    }
    void TearDown() override { V3D_FreeModel(model_); }
    // Creates a node, puts its position in the matrix's translation elements (3, 7 and 11) and
    // attaches it to the model; a null parent makes it the root.
    V3DNODE* Add(V3DNODE* parent, const char* name, float x, float y, float z) {
        V3DNODE* node = V3D_CreateNode(0, name, 0, 0);
        node->baseMatrix.m[3] = x;
        node->baseMatrix.m[7] = y;
        node->baseMatrix.m[11] = z;
        V3D_AttachNode(parent, node, model_);
        return node;
    }
    V3DMODEL* model_ = nullptr;
    V3DNODE* root_ = nullptr;
    V3DNODE* hidden_ = nullptr;
};

TEST_F(VehicleDefBindTest, WheelsBodyAndPositions) {
    VehicleDef def;
    def.SetWheelNode(0, "other");  // the description's own name wins over "fl_wheel"
    def.BindToModel(model_);
    IPhysicsVehicle* physics = def.GetPhysics();
    EXPECT_EQ(def.GetModel(), model_);
    // The flagged "body" at index 1 is counted but passed over.
    EXPECT_EQ(physics->GetChassisNode(), 2);
    EXPECT_EQ(def.GetWheelNode(0), "other");
    // Index 6 is "other"; the standard name would have given 3.
    EXPECT_EQ(physics->GetWheelNode(0), 6);
    EXPECT_EQ(def.GetWheelNode(1), "fr_wheel");
    EXPECT_EQ(physics->GetWheelNode(1), 4);
    // Neither the description nor the model names a fourth wheel, so it stays unbound at -1 with
    // an empty name.
    EXPECT_EQ(physics->GetWheelNode(3), -1);
    EXPECT_EQ(def.GetWheelNode(3), "");
    float at[3];
    physics->GetWheelPosition(1, at);
    // Wheel positions are relative to the root node, not the body: (50, 260, 0) minus (100, 200,
    // 10) gives (-50, 60, -10). The root's own position is kept as the model offset.
    EXPECT_FLOAT_EQ(at[0], -50.0f);
    EXPECT_FLOAT_EQ(at[1], 60.0f);
    EXPECT_FLOAT_EQ(at[2], -10.0f);
    physics->GetModelOffset(at);
    EXPECT_FLOAT_EQ(at[0], 100.0f);

    // Once a model is bound, setting a name looks it up at once. An unknown name clears the
    // chassis node instead of keeping the old index 2.
    def.SetBodyNode("missing");
    EXPECT_EQ(physics->GetChassisNode(), -1);
    // An empty name unbinds the wheel; it does not fall back to "fr_wheel".
    def.SetWheelNode(1, "");
    EXPECT_EQ(physics->GetWheelNode(1), -1);
}

// A description is kept across world entries while the vehicle's model is freed on leaving and loaded again: the next
// vehicle made from it binds the model its own object draws, not the one of the entry before.
TEST_F(VehicleDefBindTest, AVehicleMadeAgainBindsTheModelItsObjectDrawsNow) {
    // The description is declared outside the blocks below so that it outlives each vehicle, as it
    // does between world entries.
    VehicleDef def;
    V3DOBJECT first, second;
    std::memset(&first, 0, sizeof first);
    std::memset(&second, 0, sizeof second);
    first.model = model_;
    {
        VehicleCollidable vehicle;
        vehicle.Attach(nullptr, &def, &first);
        EXPECT_EQ(def.GetModel(), model_);
    }
    // The fixture's model is still alive here, so the new one must have a different address and
    // the pointer comparison below cannot match by chance.
    V3DMODEL* reloaded = V3D_CreateModel();
    V3D_AttachNode(nullptr, V3D_CreateNode(0, "root", 0, 0), reloaded);
    second.model = reloaded;
    {
        VehicleCollidable vehicle;
        vehicle.Attach(nullptr, &def, &second);
        EXPECT_EQ(def.GetModel(), reloaded);
    }
    {
        // Without an object the description keeps the model it has.
        VehicleCollidable bare;
        bare.Attach(nullptr, &def, nullptr);
        EXPECT_EQ(def.GetModel(), reloaded);
    }
    // TearDown frees only the fixture's model, so this one is freed here, after the last vehicle
    // using it is gone.
    V3D_FreeModel(reloaded);
}

}  // namespace
