// The owned-companion list: message 2177 at the data and message versions that change it, the active-companion
// queries, the garage rules and the requests byte for byte against independently built messages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/log.h"
#include "game/entities/actor.h"
#include "game/entities/game_world.h"
#include "game/entities/scene_instance.h"
#include "game/player/companions/companion_links.h"
#include "game/player/companions/pnpc_mgr.h"
#include "game/world/resource.h"
#include "net/messages/tests/recording_buffer.h"
#include "net/tests/net_test_support.h"
#include "tools/test_server.h"

namespace {

using zxtest::MessageBuilder;

struct Companion {
    uint32_t low = 1, high = 0xB0000002u;
    double x = 0, y = 0, z = 0;
    int32_t def = 30;
    uint8_t kind = 1, flags = 0;
    int32_t garage = 0;  // written for parked ones
    std::string name;
};

// A 2177 body: version, count, the records as a server of that data version writes them, then the range.
std::vector<uint8_t> ListBody(int dataVersion, uint8_t version, const std::vector<Companion>& list, int32_t range,
                              bool withRange = true) {
    MessageBuilder m;
    m.U8(version).U8(uint8_t(list.size()));
    for (const Companion& c : list) {
        m.U32(c.low).U32(c.high).F64(c.x).F64(c.y).F64(c.z).I32(c.def).U8(c.kind).U8(c.flags);
        if (!(c.flags & kPnpcActive))
            m.I32(c.garage);
        if (dataVersion >= 19)
            m.Str(c.name);
    }
    if (withRange)
        m.I32(range);
    return m.Data();
}

class PnpcMgrTest : public ::testing::Test, public PNPCListener {
protected:
    void SetUp() override { ResetCompanionLinks(); }
    void TearDown() override { ResetCompanionLinks(); }
    void OnPnpcChanged(PnpcChange change, int index) override {
        heard.push_back(std::to_string(int(change)) + ":" + std::to_string(index));
    }
    void Read(const std::vector<uint8_t>& body, int dataVersion) {
        ASSERT_TRUE(in.Load(kMsgPnpcInfo, body));
        mgr.ReadInfo(&in, dataVersion);
    }

    PNPCMgr mgr;
    msgtest::RecordingBuffer in;
    std::vector<std::string> heard;
};

Companion Parked(uint32_t low, uint8_t kind, int32_t garage, const char* name = "") {
    Companion c;
    c.low = low, c.kind = kind, c.garage = garage, c.name = name;
    return c;
}
Companion Active(uint32_t low, uint8_t kind, double x = 0, double y = 0) {
    Companion c;
    c.low = low, c.kind = kind, c.flags = kPnpcActive, c.x = x, c.y = y;
    return c;
}

// The versions decide what is read: names from data version 19, the range with data version 19 or message version
// 3, nothing at all from message version 4 below data version 19.
TEST_F(PnpcMgrTest, TheListIsReadByDataAndMessageVersion) {
    struct Row {
        const char* name;
        int dataVersion;
        uint8_t version;
        bool withRange;
        int records;
        int32_t range;  // after reading; 777 is the range held before
        const char* firstName;
    } rows[] = {
        {"names and range at 19", 19, 2, true, 2, 250, "Bess"},
        {"range at 18 with version 3", 18, 3, true, 2, 250, ""},
        {"no range at 18 with version 2", 18, 2, false, 2, 777, ""},
        {"ignored at 18 with version 4", 18, 4, true, 0, 777, ""},
        {"version 5 read at 19", 19, 5, true, 2, 250, "Bess"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PNPCMgr m;
        m.SetGarageRange(777);
        const std::vector<Companion> list = {Parked(1, 1, 5, "Bess"), Active(2, 2, 0.1, -7.3)};
        nettest::DebugCapture log;
        const int level = LogGetLevel();
        LogSetLevel(20);
        ASSERT_TRUE(in.Load(kMsgPnpcInfo, ListBody(row.dataVersion, row.version, list, 250, row.withRange)));
        m.ReadInfo(&in, row.dataVersion);
        LogSetLevel(level);
        ASSERT_EQ(m.Count(), row.records);
        EXPECT_EQ(m.GarageRange(), row.range);
        EXPECT_EQ(log.Count("greater then the version that the zentrix can handle, Ignoring it"),
                  row.records == 0 ? 1 : 0);
        if (row.records == 0)
            continue;
        const PNPCRecord* parked = m.GetRecord(0);
        const PNPCRecord* active = m.GetRecord(1);
        EXPECT_STREQ(parked->name, row.firstName);
        EXPECT_EQ(parked->garageId, 5);
        EXPECT_FALSE(parked->IsActive());
        EXPECT_EQ(active->garageId, 0) << "an active record carries no garage id";
        EXPECT_EQ(active->uid, (UID{2, 0xB0000002u}));
        EXPECT_EQ(active->kind, 2);
        // The server's coordinates pass through single precision.
        EXPECT_EQ(active->position[0], double(0.1f));
        EXPECT_EQ(active->position[1], double(-7.3f));
        EXPECT_EQ(active->towCost, -1);
        EXPECT_EQ(active->paint, 0);
        EXPECT_EQ(m.SelectedIndex(), -1);
    }
}

// A name longer than the field keeps its first 127 characters and is consumed whole: the next record reads right.
TEST_F(PnpcMgrTest, ALongNameIsCutAndTheNextRecordStillReads) {
    const std::string longName(200, 'n');
    Read(ListBody(19, 3, {Parked(1, 1, 5, longName.c_str()), Parked(2, 2, 6, "Pip")}, 10), 19);
    ASSERT_EQ(mgr.Count(), 2);
    EXPECT_EQ(std::string(mgr.GetRecord(0)->name), std::string(127, 'n'));
    EXPECT_STREQ(mgr.GetRecord(1)->name, "Pip");
    EXPECT_EQ(mgr.GetRecord(1)->garageId, 6);
    EXPECT_EQ(mgr.GarageRange(), 10);
}

// The announced count is held to what the bytes can carry (38 bytes a record at least); a cut record reads zeros.
TEST_F(PnpcMgrTest, TheCountIsBoundedByTheBytesLeft) {
    std::vector<uint8_t> body = ListBody(18, 2, {Active(1, 1)}, 0, false);
    body[1] = 200;
    Read(body, 18);
    EXPECT_EQ(mgr.Count(), 1);
    // A parked record cut inside its garage id is still built, the missing bytes read as 0.
    std::vector<uint8_t> cut = ListBody(18, 2, {Parked(1, 1, 0x01020304)}, 0, false);
    cut.resize(cut.size() - 2);
    Read(cut, 18);
    ASSERT_EQ(mgr.Count(), 1);
    EXPECT_EQ(mgr.GetRecord(0)->garageId, 0);
}

// A new list replaces the old; an empty one leaves no active companion; the listeners hear each list.
TEST_F(PnpcMgrTest, CountZeroEmptiesTheListAndTwoActiveMountsFindTheFirst) {
    mgr.AddListener(this);
    Read(ListBody(19, 3, {Active(1, 2), Active(2, 1), Active(3, 1), Parked(4, 1, 5)}, 0), 19);
    EXPECT_EQ(mgr.FindActiveMount(), 1) << "the first active mount in list order";
    EXPECT_EQ(mgr.FindActiveVehicle(), 0);
    Actor second(UID{3, 0xB0000002u}, kEntityCharacter), first(UID{2, 0xB0000002u}, kEntityCharacter);
    first.flags = second.flags = kActorMountFlag;
    EXPECT_TRUE(mgr.IsActiveMount(&first));
    EXPECT_FALSE(mgr.IsActiveMount(&second));
    first.flags = 0;
    EXPECT_FALSE(mgr.IsActiveMount(&first)) << "a mount carries the mount flag";
    Actor pet(UID{1, 0xB0000002u}, kEntityCharacter);
    EXPECT_TRUE(mgr.IsActiveVehicle(&pet)) << "no flag is asked of the vehicle";
    EXPECT_FALSE(mgr.IsActiveVehicle(nullptr));
    Read(ListBody(19, 3, {}, 0), 19);
    EXPECT_EQ(mgr.Count(), 0);
    EXPECT_EQ(mgr.FindActiveMount(), -1);
    EXPECT_EQ(mgr.FindActiveVehicle(), -1);
    EXPECT_EQ(mgr.GetRecord(0), nullptr);
    EXPECT_FALSE(mgr.IsActiveVehicle(&pet));
    EXPECT_EQ(heard, (std::vector<std::string>{"0:-1", "0:-1"}));
    mgr.RemoveListener(this);
}

// "actors.db" decides garage (category exactly "vehicles") against stable.
TEST_F(PnpcMgrTest, OnlyTheVehiclesCategoryIsAGarageCompanion) {
    Resource* resources = Resource::Instance();
    for (const auto& [id, category] : {std::pair{40, "vehicles"}, std::pair{41, "vehiclesx"}, std::pair{42, "crits"}}) {
        ObjectDef def;
        def.id = id;
        std::strncpy(def.category, category, sizeof def.category - 1);
        resources->actorDefs.try_emplace(id, def);
    }
    std::vector<Companion> list = {Parked(1, 1, 5), Parked(2, 3, 5), Parked(3, 2, 5), Parked(4, 2, 5)};
    list[0].def = 40, list[1].def = 41, list[2].def = 42, list[3].def = 99;
    Read(ListBody(19, 3, list, 0), 19);
    ASSERT_EQ(mgr.Count(), 4);
    EXPECT_TRUE(mgr.GetRecord(0)->isVehicle);
    EXPECT_FALSE(mgr.GetRecord(1)->isVehicle) << "a longer category that begins with it";
    EXPECT_FALSE(mgr.GetRecord(2)->isVehicle);
    EXPECT_FALSE(mgr.GetRecord(3)->isVehicle) << "no definition";
    Resource::DeleteInstance();
}

int g_stance = 0;
bool g_hasMount = false;

// The garage rules: at the garage within the range of the keeper (0: anywhere), never for a mount the player sits
// on; activate into a free class at this garage; tow what is elsewhere or out; salvage a parked wreck.
TEST_F(PnpcMgrTest, GarageRules) {
    CompanionLink().playerStance = [] { return g_stance; };
    CompanionLink().playerHasMount = [] { return g_hasMount; };
    GameWorld world;
    SetGameWorld(&world);
    Actor* keeperActor = new Actor(UID{765, 0xA0000001u}, kEntityCharacter);
    world.characters.Add(keeperActor);
    SceneInstance& keeper = *keeperActor;
    keeper.Pos = {1000, 1000, 0};
    // 0 pet out at the keeper, 1 mount out 30,000 units away, 2 mount parked here, 3 pet parked elsewhere (a wreck).
    std::vector<Companion> list = {Active(1, 2, 1000, 1100), Active(2, 1, 31000, 1000), Parked(3, 1, 5),
                                   Parked(4, 2, 6)};
    list[3].flags = kPnpcSalvageable;
    Read(ListBody(19, 3, list, 200), 19);
    mgr.SetGarage(5);
    EXPECT_FALSE(mgr.IsAtGarage(0)) << "no keeper";
    mgr.SetKeeper(&keeper);
    EXPECT_TRUE(mgr.IsAtGarage(0));
    EXPECT_FALSE(mgr.IsAtGarage(1)) << "outside the range";
    EXPECT_FALSE(mgr.IsAtGarage(2)) << "parked";
    EXPECT_FALSE(mgr.IsAtGarage(9));
    mgr.SetGarageRange(0);
    EXPECT_TRUE(mgr.IsAtGarage(1)) << "range 0: anywhere";
    // 70,000 squared wraps in 32 bits to less than the 30,000 squared distance; in 64 bits it does not.
    mgr.SetGarageRange(70000);
    EXPECT_TRUE(mgr.IsAtGarage(1));
    g_stance = 4;
    EXPECT_FALSE(mgr.IsAtGarage(1)) << "riding";
    EXPECT_TRUE(mgr.IsAtGarage(0)) << "a pet is parked while riding";
    g_stance = 0, g_hasMount = true;
    EXPECT_FALSE(mgr.IsAtGarage(1)) << "on a mount";
    g_hasMount = false;
    mgr.SetGarage(0);
    EXPECT_FALSE(mgr.IsAtGarage(0)) << "no garage open";
    mgr.SetGarage(5);
    mgr.SetGarageRange(200);

    EXPECT_FALSE(mgr.CanActivate(2)) << "a mount is out already";
    EXPECT_FALSE(mgr.CanActivate(3)) << "parked at another garage";
    EXPECT_TRUE(mgr.CanTow(3));
    EXPECT_FALSE(mgr.CanTow(2)) << "parked here";
    EXPECT_TRUE(mgr.CanTow(1)) << "out, away from the keeper";
    EXPECT_FALSE(mgr.CanTow(0)) << "at the garage";
    g_stance = 5;
    EXPECT_FALSE(mgr.CanTow(1)) << "a mount while driving";
    g_stance = 0;
    EXPECT_TRUE(mgr.CanSalvage(3));
    EXPECT_FALSE(mgr.CanSalvage(0));
    EXPECT_FALSE(mgr.CanPaint(0)) << "no world";
    Read(ListBody(19, 3, {Parked(3, 1, 5), Active(1, 2)}, 200), 19);
    mgr.SetGarage(5);
    EXPECT_TRUE(mgr.CanActivate(0)) << "no mount out, parked here";
    mgr.SetGarage(6);
    EXPECT_FALSE(mgr.CanActivate(0));
    // A keeper that left the world is forgotten, never touched.
    EXPECT_EQ(mgr.Keeper(), &keeper);
    world.characters.Remove(keeperActor);
    delete keeperActor;
    EXPECT_EQ(mgr.Keeper(), nullptr);
    Read(ListBody(19, 3, {Active(1, 2, 1000, 1000)}, 200), 19);
    EXPECT_FALSE(mgr.IsAtGarage(0));
    SetGameWorld(nullptr);
}

bool g_staying = false;
int g_stayingCalls = 0;

// Command 4 sets the staying bit and any other clears it; the pet window hears it for the active vehicle only.
TEST_F(PnpcMgrTest, CommandResultsSetAndClearStaying) {
    CompanionLink().setStaying = [](bool staying) { g_staying = staying, ++g_stayingCalls; };
    g_stayingCalls = 0;
    Read(ListBody(19, 3, {Active(1, 2), Parked(2, 2, 5)}, 0), 19);
    mgr.ApplyCommandResult(0, kCompanionStay);
    EXPECT_TRUE(mgr.GetRecord(0)->IsStaying());
    EXPECT_TRUE(g_staying);
    mgr.ApplyCommandResult(0, kCompanionFollow);
    EXPECT_FALSE(mgr.GetRecord(0)->IsStaying());
    EXPECT_FALSE(g_staying);
    mgr.ApplyCommandResult(1, kCompanionStay);
    EXPECT_TRUE(mgr.GetRecord(1)->IsStaying());
    EXPECT_EQ(g_stayingCalls, 2) << "not the active vehicle";
    mgr.ApplyCommandResult(7, kCompanionStay);
    EXPECT_EQ(g_stayingCalls, 2);
}

// Reset empties the list and forgets the garage, the selection and the ridden companion; the range stays.
TEST_F(PnpcMgrTest, ResetKeepsOnlyTheRange) {
    Read(ListBody(19, 3, {Active(1, 1), Parked(2, 2, 5)}, 300), 19);
    mgr.SetGarage(5);
    mgr.SetSelectedIndex(1);
    mgr.SetRiddenUid(UID{1, 0xB0000002u});
    mgr.UpdatePosition(UID{1, 0xB0000002u}, 1.25, 2.5, 3.75);
    EXPECT_EQ(mgr.GetRecord(0)->position[2], 3.75) << "live positions are kept at full precision";
    mgr.Reset();
    EXPECT_EQ(mgr.Count(), 0);
    EXPECT_EQ(mgr.GarageId(), 0);
    EXPECT_EQ(mgr.SelectedIndex(), -1);
    EXPECT_TRUE(mgr.RiddenUid().IsNull());
    EXPECT_EQ(mgr.GarageRange(), 300);
}

// The requests against messages built field by field from the wire formats.
TEST_F(PnpcMgrTest, RequestsAreWrittenAsTheServerReadsThem) {
    Read(ListBody(19, 3, {Parked(1, 1, 5), Active(2, 2)}, 0), 19);
    mgr.SetGarage(5);
    msgtest::RecordingBuffer out;
    std::vector<std::pair<int, std::vector<uint8_t>>> expected;
    for (uint8_t command = 1; command <= 7; ++command) {
        EXPECT_TRUE(mgr.SendGarageCommand(&out, GarageCommand(command), 1));
        expected.push_back({2197, MessageBuilder().U8(command).U8(1).I32(5).Data()});
    }
    mgr.QueryTowCosts(&out);
    for (uint8_t i = 0; i < 2; ++i)
        expected.push_back({2197, MessageBuilder().U8(6).U8(i).I32(5).Data()});
    EXPECT_FALSE(mgr.QueryTowCost(&out, 2)) << "no such record";
    EXPECT_TRUE(mgr.SendCompanionCommand(&out, kCompanionStay));
    expected.push_back({2200, MessageBuilder().U8(1).U8(4).Data()});
    EXPECT_TRUE(mgr.SendRename(&out, -1, std::string(200, 'x').c_str()));
    expected.push_back({2202, MessageBuilder().U8(255).Str(std::string(127, 'x')).Data()});
    EXPECT_TRUE(mgr.SendSackMove(&out, 1, 3, -1, 0));
    expected.push_back({2196, MessageBuilder().U8(1).U16(3).U16(0xFFFF).U16(0).Data()});
    EXPECT_EQ(out.Messages(), expected);
    // Without an active vehicle-class companion the command names index 255.
    Read(ListBody(19, 3, {Parked(1, 1, 5)}, 0), 19);
    msgtest::RecordingBuffer none;
    mgr.SendCompanionCommand(&none, kCompanionFollow);
    EXPECT_EQ(none.Messages(), (std::vector<std::pair<int, std::vector<uint8_t>>>{
                                   {2200, MessageBuilder().U8(255).U8(5).Data()}}));
    EXPECT_FALSE(mgr.SendCompanionCommand(nullptr, kCompanionFollow));
}

}  // namespace
