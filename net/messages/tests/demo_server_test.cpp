// The demo game service against the client's own request builders and handlers over loopback with the cipher on:
// login, Play, the world, walkers, chat echo, the movement reports it follows, leave, the list and a second entry.
// The demo runs on the test's stepped clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "net/messages/game_handler.h"
#include "net/messages/lobby_requests.h"
#include "net/messages/tests/game_recorder.h"
#include "net/messages/tests/lobby_test_support.h"
#include "game/player/report_generator.h"
#include "tools/sample_data/sample_world.h"
#include "tools/scripted_server/demo_server.h"

namespace lobbytest {
namespace {

class DemoServerTest : public LobbyHandlerTest {
protected:
    void SetUp() override {
        LobbyHandlerTest::SetUp();
        ASSERT_TRUE(net.Init());
        SetNetManager(&net);
        rec.player.slot = -1;
        ASSERT_TRUE(RegisterGamePacketHandler(rec.Ports()));
        ASSERT_TRUE(demo.Listen());
        ShowScreen(LobbyScreenKind::kCharSelect);
    }
    void TearDown() override {
        UnregisterGamePacketHandler();
        net.DeleteConnections();
        SetNetManager(nullptr);
        LobbyHandlerTest::TearDown();
    }

    // The application's part: the login road, and the hail's answer once the server hailed.
    void ActAsApplication() {
        application.Act(net, app, session);
        for (; answered_ < rec.calls.size(); ++answered_)
            if (rec.calls[answered_] == "SetGameState(4)")
                SendGameHail(net.GetGameConnection());
    }
    // Until done: the application, then the demo at the stepped time (step seconds per round).
    bool Run(const std::function<bool()>& done, double step = 0.05) {
        return nettest::PumpUntil([&] {
            ActAsApplication();
            demo.Poll(now);
            now += step;
            return done();
        }, 5000);
    }
    bool Saw(const std::string& event) const {
        return std::find(demo.Events().begin(), demo.Events().end(), event) != demo.Events().end();
    }
    int Count(const std::string& prefix) const {
        return int(std::count_if(rec.calls.begin(), rec.calls.end(),
                                 [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
    }
    Connection* Game() { return net.GetGameConnection(); }

    NetManager net{true};
    gametest::Recorder rec;
    zxtest::DemoServer demo{zxtest::DemoOptions{}};
    double now = 100.0;
    ApplicationOnTheRoad application{"anyone", "any", 1};
    size_t answered_ = 0;
};

TEST_F(DemoServerTest, LoginPlayWalkChatLeaveAndEnterAgain) {
    ASSERT_TRUE(net.GetLoginConnection()->Connect("127.0.0.1", demo.LoginPort()));
    ASSERT_TRUE(Run([&] { return session.characters[1].characterId != 0 && Game(); }));
    EXPECT_TRUE(Saw("login anyone"));
    EXPECT_STREQ(session.characters[0].name, "Ada");
    EXPECT_STREQ(session.characters[1].name, "Bram");
    EXPECT_EQ(session.characterSlotCount, 2);

    // Play: chosen, hailed, answered; the world in the order of play.
    ASSERT_TRUE(SendChooseCharacter(Game(), "Ada"));
    ASSERT_TRUE(Run([&] { return rec.Has("AddObject(900,crate,0)") && rec.Has("SetSceneDoneFlag(1)"); }));
    EXPECT_TRUE(Saw("play Ada"));
    EXPECT_EQ(net.GetServerDataVersion(), zxtest::DemoServer::kServerVersion);
    EXPECT_TRUE(rec.Has("SetUid(1001,7)"));
    EXPECT_TRUE(rec.Has("AddCharacter(40,Warden)"));
    EXPECT_TRUE(rec.Has("AddCharacter(41,Hound)"));
    EXPECT_TRUE(rec.Has("AddCharacter(42,Pedlar)"));
    EXPECT_TRUE(rec.Has("AddCharacter(43,Ranger)"));
    EXPECT_TRUE(rec.Has("AddCharacter(44,buggy)"));
    EXPECT_TRUE(rec.Has("AddCharacter(45,buggy)"));
    EXPECT_TRUE(rec.Has("AddCharacter(46,Driver)"));
    EXPECT_TRUE(rec.Has("AddCharacter(47,Fallen Scout)"));  // the corpse beside the path
    EXPECT_TRUE(rec.Has("AddCharacter(60,horse)"));         // the horse nobody owns
    EXPECT_EQ(Count("AddCharacter("), 9);  // the player is not added: it is the local one
    // The scene's start: the sample world's player start on its ground (sent in tenths), looking at the warden, which
    // stands 600 along x and 150 back along y: a character at heading h walks along (sin h, -cos h), so the heading
    // is atan2(600, 150) = 75.96 degrees, 760 in tenths.
    char start[96];
    std::snprintf(start, sizeof start, "SetPosition(-1,%.1f,%.1f,%.1f)", sample_data::kPlayerStart[0],
                  sample_data::kPlayerStart[1],
                  std::lround(sample_data::GroundHeight(sample_data::kPlayerStart[0], sample_data::kPlayerStart[1]) *
                              10) / 10.0);
    EXPECT_TRUE(rec.Has(start)) << start;
    EXPECT_TRUE(rec.Has("SetHeading(-1,760.0)"));
    // The warden stands where the sample world's standing NPC is, on the ground.
    const auto warden = std::find_if(rec.added.begin(), rec.added.end(), [](const auto& n) { return n.slot == 40; });
    ASSERT_NE(warden, rec.added.end());
    EXPECT_DOUBLE_EQ(warden->position.x, sample_data::kStandingNpc[0]);
    EXPECT_DOUBLE_EQ(warden->position.y, sample_data::kStandingNpc[1]);
    EXPECT_NEAR(warden->position.z, sample_data::GroundHeight(sample_data::kStandingNpc[0], sample_data::kStandingNpc[1]),
                0.05);
    const auto enter = std::find(rec.calls.begin(), rec.calls.end(), "SetUid(1001,7)");
    const auto done = std::find(rec.calls.begin(), rec.calls.end(), "SetSceneDoneFlag(1)");
    EXPECT_LT(enter, done);

    // Walkers every 200 ms of the demo's clock: two seconds bring ten updates.
    const int before = demo.MoveUpdatesSent();
    const double until = now + 2.0;
    ASSERT_TRUE(Run([&] { return now >= until; }, zxtest::DemoServer::kMoveInterval));
    EXPECT_NEAR(demo.MoveUpdatesSent() - before, 10, 1);
    // Every update reaches the client's replicators.
    ASSERT_TRUE(Run([&] { return Count("ReadUpdates(") == demo.MoveUpdatesSent(); }, 0.0));

    // A line said in the open comes back as the player's; a movement report moves the demo's player.
    Game()->BeginMessage(2031);
    Game()->WriteUInt8(0);
    Game()->WriteString("");
    Game()->WriteString("hello");
    Game()->EndMessage();
    Game()->BeginMessage(2003);
    Game()->WriteUInt16(0x004 | 0x008);
    Game()->WriteInt32(10250);
    Game()->WriteInt32(9875);
    Game()->WriteInt32(5);
    Game()->WriteUInt16(0);
    Game()->WriteUInt16(0);
    Game()->WriteUInt16(450);
    Game()->WriteDouble(5.0);
    Game()->EndMessage();
    ASSERT_TRUE(Run([&] { return rec.Has("AddMessage(Ada,hello,0,1,1001,0)") && demo.PlayerHeading() == 450.0f; }));
    EXPECT_DOUBLE_EQ(demo.PlayerPosition()[0], 1025.0);
    EXPECT_DOUBLE_EQ(demo.PlayerPosition()[1], 987.5);
    EXPECT_TRUE(Saw("player at 1025.0 987.5 0.5 heading 450"));

    // A report of the player's vehicle with one change comes back as the relay of the demo driver's buggy.
    Game()->BeginMessage(2175);
    Game()->WriteDouble(6.0);
    Game()->WriteFloat(0.0f);
    for (int32_t v : {201000, 194500, 300})
        Game()->WriteInt32(v);
    for (int16_t q : {0, 0, 0, 32767})
        Game()->WriteInt16(q);
    for (int i = 0; i < 3; ++i)
        Game()->WriteFloat(0.0f);
    Game()->WriteUInt8(1);
    Game()->WriteUInt8(2);
    Game()->WriteFloat(-0.1f);
    Game()->WriteUInt16(1);
    Game()->EndMessage();
    ASSERT_TRUE(Run([&] { return rec.Has("ReadVehicleState(46)"); }));
    EXPECT_TRUE(Saw("vehicle report 1"));
    EXPECT_EQ(demo.VehicleReportsSeen(), 1);

    // Leave: the server confirms; back to the list.
    Game()->BeginMessage(2009);
    Game()->EndMessage();
    ASSERT_TRUE(Run([&] { return rec.Has("SetGameState(2)"); }));
    EXPECT_FALSE(demo.InWorld());
    session.characters[0] = {};
    ASSERT_TRUE(SendLeaveToCharacterSelection(Game()));
    ASSERT_TRUE(Run([&] { return Saw("list") && session.characters[0].characterId != 0; }));

    // A second entry with the other character.
    rec.state = 0;
    const int updates = Count("ReadUpdates(");
    ASSERT_TRUE(SendChooseCharacter(Game(), "Bram"));
    ASSERT_TRUE(Run([&] { return Saw("play Bram") && demo.InWorld() && Count("ReadUpdates(") > updates; }));
    EXPECT_EQ(std::count(demo.Events().begin(), demo.Events().end(), "world"), 2);
}

// The items family's messages as they arrive (number and payload).
std::vector<std::pair<int, std::vector<uint8_t>>>& ItemMessages() {
    static std::vector<std::pair<int, std::vector<uint8_t>>> messages;
    return messages;
}

// The (slot, count) of each entry of a pack list of data version 30.
std::vector<std::pair<int, int>> PackCounts(const std::vector<uint8_t>& payload) {
    std::vector<std::pair<int, int>> out;
    zxtest::MessageReader r(payload);
    r.U8();  // the slot count
    while (r.Left() > 0 && !r.Failed()) {
        const int slot = r.U8();
        if (r.U32() == 0) {
            out.push_back({slot, 0});
            continue;
        }
        r.U32();
        r.Str();
        for (int i = 0; i < 4; ++i)
            r.U32();
        const uint32_t properties = r.U32();
        r.U32();  // colour flags
        if ((properties & 0x4000) && r.U32() != 0) {
            r.U32(), r.U32();
            r.Str();
        }
        r.U8(), r.U8();
        out.push_back({slot, r.U16()});
        r.U32(), r.U32(), r.U32(), r.U16(), r.U16(), r.U32(), r.U32();
    }
    return out;
}

// The items family's messages kept in arrival order, and whether one of a number has come.
void CaptureItemMessages(GamePorts* ports) {
    ports->families[static_cast<int>(GameFamily::kItems)] = [](int number, NetManager*, PacketBuffer* in) {
        std::vector<uint8_t> payload(size_t(in->BytesLeft()));
        in->ReadBytes(payload.data(), int(payload.size()));
        ItemMessages().push_back({number, payload});
    };
}
bool ItemSeen(int number) {
    for (const auto& [n, payload] : ItemMessages())
        if (n == number)
            return true;
    return false;
}

TEST_F(DemoServerTest, ItemsOnEntryDefinitionsAndAStackSplit) {
    ItemMessages().clear();
    UnregisterGamePacketHandler();
    GamePorts ports = rec.Ports();
    CaptureItemMessages(&ports);
    ASSERT_TRUE(RegisterGamePacketHandler(ports));
    auto seen = ItemSeen;
    ASSERT_TRUE(net.GetLoginConnection()->Connect("127.0.0.1", demo.LoginPort()));
    ASSERT_TRUE(Run([&] { return session.characters[1].characterId != 0 && Game(); }));
    ASSERT_TRUE(SendChooseCharacter(Game(), "Ada"));
    // The pack (a stack of 10, the dyed coat, the flask with its action, the rifle's rounds, a spare rifle) and the
    // rifle in slot 27.
    ASSERT_TRUE(Run([&] { return seen(2019) && seen(2020); }));
    EXPECT_EQ(PackCounts(ItemMessages()[0].second),
              (std::vector<std::pair<int, int>>{{0, 10}, {1, 1}, {2, 3}, {3, 30}, {6, 1}}));
    EXPECT_EQ(ItemMessages()[1].second[0], 27);

    // A definition on request, by the id with the answer bit.
    ItemMessages().clear();
    Game()->BeginMessage(2018);
    Game()->WriteUInt32(0x8000008Cu);
    Game()->EndMessage();
    ASSERT_TRUE(Run([&] { return seen(2018); }));
    zxtest::MessageReader definition(ItemMessages()[0].second);
    EXPECT_EQ(definition.U32(), 0x8000008Cu);
    EXPECT_EQ(definition.Str(), "Long Rifle");

    // Three of the stack to the empty slot 5: the move succeeds and both slots come back.
    ItemMessages().clear();
    Game()->BeginMessage(2025);
    Game()->WriteUInt16(0);
    Game()->WriteUInt16(5);
    Game()->WriteUInt16(3);
    Game()->EndMessage();
    ASSERT_TRUE(Run([&] { return seen(2019); }));
    ASSERT_EQ(ItemMessages().size(), 2u);
    EXPECT_EQ(ItemMessages()[0], (std::pair<int, std::vector<uint8_t>>{2025, {0, 0, 5, 0, 1}}));
    EXPECT_EQ(PackCounts(ItemMessages()[1].second), (std::vector<std::pair<int, int>>{{0, 7}, {5, 3}}));
    EXPECT_TRUE(Saw("item 2025 0 5 3"));
}

// The corpse beside the start answers with its three items, a take of everything empties its rows and "done" has no
// answer; the dye kit arrives in pack slot 7, and a dye request on the coat comes back as the coat's dye update.
TEST_F(DemoServerTest, TheCorpseIsLootedAndADyeRequestChangesTheCoat) {
    ItemMessages().clear();
    UnregisterGamePacketHandler();
    GamePorts ports = rec.Ports();
    CaptureItemMessages(&ports);
    ASSERT_TRUE(RegisterGamePacketHandler(ports));
    auto last = [](int number) -> const std::vector<uint8_t>* {
        for (auto i = ItemMessages().rbegin(); i != ItemMessages().rend(); ++i)
            if (i->first == number)
                return &i->second;
        return nullptr;
    };
    ASSERT_TRUE(net.GetLoginConnection()->Connect("127.0.0.1", demo.LoginPort()));
    ASSERT_TRUE(Run([&] { return session.characters[1].characterId != 0 && Game(); }));
    ASSERT_TRUE(SendChooseCharacter(Game(), "Ada"));
    ASSERT_TRUE(Run([&] { return std::count_if(ItemMessages().begin(), ItemMessages().end(),
                                               [](const auto& m) { return m.first == 2019; }) == 2; }));
    EXPECT_EQ(PackCounts(*last(2019)), (std::vector<std::pair<int, int>>{{7, 2}}));

    auto send = [&](int number, const zxtest::MessageBuilder& body) {
        Game()->BeginMessage(number);
        Game()->WriteBytes(body.Data().data(), int(body.Data().size()));
        Game()->EndMessage();
    };
    constexpr uint32_t kCorpseLow = 707, kCorpseHigh = 0xA0000001u;
    ItemMessages().clear();
    send(2051, zxtest::MessageBuilder().U32(kCorpseLow).U32(kCorpseHigh));
    ASSERT_TRUE(Run([&] { return last(2051) != nullptr; }));
    zxtest::MessageReader items(*last(2051));
    EXPECT_EQ(items.U32(), kCorpseLow);
    EXPECT_EQ(items.U32(), kCorpseHigh);
    std::vector<int> slots;
    while (items.Left() > 0 && !items.Failed()) {
        slots.push_back(items.U8());
        items.U32();
        items.U32();
        items.Str();
        items.U32();
        items.U32();
        items.U16();
    }
    EXPECT_EQ(slots, (std::vector<int>{0, 1, 2}));

    ItemMessages().clear();
    send(2056, zxtest::MessageBuilder().U32(kCorpseLow).U32(kCorpseHigh).U8(0xFF).U32(0));
    ASSERT_TRUE(Run([&] { return last(2051) != nullptr; }));
    EXPECT_EQ(*last(2051), (zxtest::MessageBuilder()
                                .U32(kCorpseLow)
                                .U32(kCorpseHigh)
                                .U8(0).U32(0).U8(1).U32(0).U8(2).U32(0)
                                .Data()));
    send(2051, zxtest::MessageBuilder().U32(0).U32(0));
    ASSERT_TRUE(Run([&] { return Saw("corpse 2051 0 0"); }));
    EXPECT_TRUE(Saw("corpse 2056 -1 0"));

    // The coat (pack slot 1, the second item id given) dyed with entry 18 in channel 1.
    ItemMessages().clear();
    send(2107, zxtest::MessageBuilder().U32(9002).U8(4).U32(5002).U32(0).U32(5006).U32(0).U32(0).U32(18));
    ASSERT_TRUE(Run([&] { return last(2049) != nullptr; }));
    EXPECT_EQ(*last(2049), (zxtest::MessageBuilder().U8(0).U8(1).U8(0x20).U32(18).Data()));
}

// The gear: a holster the rifle has no holster for is refused; the rifle goes back to the pack's first free slot
// (the hand's entry emptied), and worn again from there (the pack slot emptied).
TEST_F(DemoServerTest, GearRequestsMoveTheRifleBetweenHandAndPack) {
    ItemMessages().clear();
    UnregisterGamePacketHandler();
    GamePorts ports = rec.Ports();
    CaptureItemMessages(&ports);
    ASSERT_TRUE(RegisterGamePacketHandler(ports));
    auto seen = ItemSeen;
    ASSERT_TRUE(net.GetLoginConnection()->Connect("127.0.0.1", demo.LoginPort()));
    ASSERT_TRUE(Run([&] { return session.characters[1].characterId != 0 && Game(); }));
    ASSERT_TRUE(SendChooseCharacter(Game(), "Ada"));
    ASSERT_TRUE(Run([&] { return seen(2019) && seen(2020); }));

    ItemMessages().clear();
    Game()->BeginMessage(2028);
    Game()->WriteInt8(27);
    Game()->EndMessage();
    ASSERT_TRUE(Run([&] { return seen(2028); }));
    EXPECT_EQ(ItemMessages(), (std::vector<std::pair<int, std::vector<uint8_t>>>{{2028, {27, 27, 0}}}));

    ItemMessages().clear();
    Game()->BeginMessage(2024);
    Game()->WriteInt8(27);
    Game()->WriteInt16(-1);
    Game()->EndMessage();
    ASSERT_TRUE(Run([&] { return seen(2019); }));
    ASSERT_EQ(ItemMessages().size(), 3u);
    EXPECT_EQ(ItemMessages()[0], (std::pair<int, std::vector<uint8_t>>{2024, {27, 1}}));
    EXPECT_EQ(ItemMessages()[1], (std::pair<int, std::vector<uint8_t>>{2020, {27, 0, 0, 0, 0}}));
    EXPECT_EQ(PackCounts(ItemMessages()[2].second), (std::vector<std::pair<int, int>>{{4, 1}}));
    EXPECT_TRUE(Saw("item 2024 27"));

    ItemMessages().clear();
    Game()->BeginMessage(2023);
    Game()->WriteUInt16(4);
    Game()->WriteUInt8(255);
    Game()->WriteUInt16(0);
    Game()->EndMessage();
    ASSERT_TRUE(Run([&] { return seen(2019); }));
    ASSERT_EQ(ItemMessages().size(), 3u);
    EXPECT_EQ(ItemMessages()[0], (std::pair<int, std::vector<uint8_t>>{2023, {4, 0, 1, 0, 0}}));
    EXPECT_EQ(ItemMessages()[1].second[0], 27);
    EXPECT_NE(ItemMessages()[1].second[1], 0);  // the rifle's item id
    EXPECT_EQ(PackCounts(ItemMessages()[2].second), (std::vector<std::pair<int, int>>{{4, 0}}));
}

// The combat reports: the aim report is taken; a fire report at the warden, scrambled as the client scrambles it,
// comes back as a hit of 12; one at nobody has no answer; a reload comes back with a full magazine; a thrown object
// comes back as a projectile.
TEST_F(DemoServerTest, CombatReportsAreAnswered) {
    static std::vector<std::pair<int, std::vector<uint8_t>>> answers;
    answers.clear();
    UnregisterGamePacketHandler();
    GamePorts ports = rec.Ports();
    const GameFamilyHandler keep = [](int number, NetManager*, PacketBuffer* in) {
        std::vector<uint8_t> payload(size_t(in->BytesLeft()));
        in->ReadBytes(payload.data(), int(payload.size()));
        answers.push_back({number, payload});
    };
    ports.families[static_cast<int>(GameFamily::kItems)] = keep;
    ports.families[static_cast<int>(GameFamily::kCombat)] = keep;
    ASSERT_TRUE(RegisterGamePacketHandler(ports));
    auto seen = [](int number) {
        return std::any_of(answers.begin(), answers.end(), [&](const auto& a) { return a.first == number; });
    };
    ASSERT_TRUE(net.GetLoginConnection()->Connect("127.0.0.1", demo.LoginPort()));
    ASSERT_TRUE(Run([&] { return session.characters[1].characterId != 0 && Game(); }));
    ASSERT_TRUE(SendChooseCharacter(Game(), "Ada"));
    ASSERT_TRUE(Run([&] { return seen(2020) && demo.InWorld(); }));
    answers.clear();

    Game()->BeginMessage(2013);
    Game()->WriteUInt8(1);
    Game()->WriteUInt8(127);
    Game()->WriteUInt8(130);
    Game()->EndMessage();
    int32_t state = 17;  // the seed of the world entry
    const auto fire = [&](uint16_t target, uint8_t zone) {
        Game()->BeginMessage(2014);
        Game()->WriteUInt8(27);
        Game()->WriteDouble(1.0);
        Game()->WriteUInt16(report_generator::ScrambleTarget(state, target));
        for (float v : {0.6f, 0.8f, 0.0f})
            Game()->WriteFloat(v);
        for (int i = 0; i < 3; ++i)
            Game()->WriteDouble(0);
        Game()->WriteUInt8(report_generator::ScrambleZone(state, zone));
        for (int i = 0; i < 3; ++i)
            Game()->WriteUInt8(0);
        Game()->EndMessage();
    };
    fire(0xFFFF, 0);
    fire(40, 1);
    ASSERT_TRUE(Run([&] { return seen(2123); }));
    EXPECT_TRUE(Saw("aim 1 127 130"));
    EXPECT_TRUE(Saw("fire 27 target 65535 zone 0 direction 0.600 0.800 0.000"));
    EXPECT_TRUE(Saw("fire 27 target 40 zone 1 direction 0.600 0.800 0.000"));
    ASSERT_EQ(answers.size(), 1u);
    // Attacker 1, a byte, target 40, shot kind 1, result 1 (a hit), damage 12, extra 0.
    EXPECT_EQ(answers[0].second, (std::vector<uint8_t>{1, 0, 40, 1, 1, 12, 0, 0}));

    answers.clear();
    Game()->BeginMessage(2040);
    Game()->WriteUInt8(27);
    Game()->WriteUInt16(0xFFFF);
    Game()->EndMessage();
    Game()->BeginMessage(2124);
    for (float v : {0.0f, 1.0f, 0.0f})
        Game()->WriteFloat(v);
    for (double v : {10.0, 20.0, 30.0})
        Game()->WriteDouble(v);
    Game()->WriteDouble(1.0);
    Game()->EndMessage();
    ASSERT_TRUE(Run([&] { return seen(2040) && seen(2124); }));
    EXPECT_TRUE(Saw("reload 27"));
    for (const auto& [number, payload] : answers) {
        zxtest::MessageReader r(payload);
        if (number == 2040) {
            EXPECT_EQ(r.U8(), 27);
            EXPECT_EQ(r.U32(), 1u);  // result
            r.F64();
            EXPECT_EQ(r.U32(), 12u);  // a full magazine
        } else {
            EXPECT_EQ(r.U32(), 1u);  // the first projectile
            r.U8();
            EXPECT_EQ(r.U8(), 30);
            EXPECT_FLOAT_EQ(r.F32(), 0.0f);
            EXPECT_FLOAT_EQ(r.F32(), 1000.0f);
            EXPECT_FLOAT_EQ(r.F32(), 0.0f);
            EXPECT_DOUBLE_EQ(r.F64(), 10.0);
        }
        EXPECT_FALSE(r.Failed());
    }
}

// The entry defines three actions (a toggle, one with a reuse time, an item action); a use of the one with a reuse
// time comes back as done at once and then its cooldown, a use of an unknown id has no answer.
TEST_F(DemoServerTest, ActionsAreDefinedAndTheirUseAnswered) {
    static std::vector<std::pair<int, std::vector<uint8_t>>> answers;
    answers.clear();
    UnregisterGamePacketHandler();
    GamePorts ports = rec.Ports();
    ports.families[static_cast<int>(GameFamily::kCombat)] = [](int number, NetManager*, PacketBuffer* in) {
        std::vector<uint8_t> payload(size_t(in->BytesLeft()));
        in->ReadBytes(payload.data(), int(payload.size()));
        answers.push_back({number, payload});
    };
    ASSERT_TRUE(RegisterGamePacketHandler(ports));
    auto count = [](int number) {
        return std::count_if(answers.begin(), answers.end(), [&](const auto& a) { return a.first == number; });
    };
    ASSERT_TRUE(net.GetLoginConnection()->Connect("127.0.0.1", demo.LoginPort()));
    ASSERT_TRUE(Run([&] { return session.characters[1].characterId != 0 && Game(); }));
    ASSERT_TRUE(SendChooseCharacter(Game(), "Ada"));
    // The entry's other actions (the flask's, the dye's, the mount's) come with these three.
    ASSERT_TRUE(Run([&] { return count(2106) >= 3 && demo.InWorld(); }));
    std::vector<int32_t> ids;
    uint32_t reuse = 0;
    for (const auto& [number, payload] : answers) {
        if (number != 2106)
            continue;
        zxtest::MessageReader r(payload);
        const int32_t id = int32_t(r.U32());
        if (id < 9011 || id > 9013)
            continue;
        ids.push_back(id);
        r.Str();
        r.Str();
        r.U32();
        const uint32_t tenths = r.U32();
        if (ids.back() == 9012)
            reuse = tenths;
        for (int i = 0; i < 5; ++i)
            r.U32();
        r.U8();
        r.U8();
        r.U32();
        EXPECT_FALSE(r.Failed());
        EXPECT_EQ(r.Left(), 0u);
    }
    EXPECT_EQ(ids, (std::vector<int32_t>{9011, 9012, 9013}));
    answers.clear();

    // The unknown id first: by the time the known one's answers are in, it has been read and left unanswered.
    for (int32_t id : {4242, 9012}) {
        Game()->BeginMessage(2107);
        Game()->WriteInt32(id);
        Game()->WriteInt8(0);
        Game()->EndMessage();
    }
    ASSERT_TRUE(Run([&] { return count(2108) == 1; }));
    EXPECT_TRUE(Saw("do action 9012"));
    EXPECT_FALSE(Saw("do action 4242"));
    ASSERT_EQ(answers.size(), 2u);
    zxtest::MessageReader done(answers[0].second);
    EXPECT_EQ(answers[0].first, 2107);
    EXPECT_EQ(int32_t(done.U32()), 9012);
    EXPECT_EQ(int32_t(done.U32()), 1);
    EXPECT_EQ(done.F64(), 0.0);
    zxtest::MessageReader status(answers[1].second);
    EXPECT_EQ(int32_t(status.U32()), 9012);
    EXPECT_EQ(status.F64(), 0.0);
    // The cooldown ends the reuse time after the use, on the server's clock.
    EXPECT_EQ(reuse, 100u);
    EXPECT_GE(status.F64(), reuse / 10.0);
}

TEST_F(DemoServerTest, TheBoltonSetMaskComesBackAsThePlayersCharacterUpdate) {
    ASSERT_TRUE(net.GetLoginConnection()->Connect("127.0.0.1", demo.LoginPort()));
    ASSERT_TRUE(Run([&] { return session.characters[0].characterId != 0 && Game(); }));
    ASSERT_TRUE(SendChooseCharacter(Game(), "Ada"));
    ASSERT_TRUE(Run([&] { return rec.Has("SetSceneDoneFlag(1)"); }));
    rec.player.slot = 1;  // the player's slot in the demo's world
    // A request cut short inside its appearance is read and dropped.
    Game()->BeginMessage(2135);
    Game()->WriteUInt32(0x102);
    Game()->WriteUInt32(0x01020304);
    Game()->EndMessage();
    ASSERT_TRUE(Run([&] { return Saw("char update 258"); }, 0.0));
    // The toggled bolt-on sets: the mask reaches the player's character.
    Game()->BeginMessage(2135);
    Game()->WriteUInt32(0x100);
    Game()->WriteUInt32(0x10);
    Game()->EndMessage();
    ASSERT_TRUE(Run([&] { return rec.Has("SetExtraValue(1,16)"); }));
    EXPECT_EQ(Count("SetExtraValue("), 1);
}

TEST_F(DemoServerTest, MiniGameRequestRecordAndScoreAreAnswered) {
    ASSERT_TRUE(net.GetLoginConnection()->Connect("127.0.0.1", demo.LoginPort()));
    ASSERT_TRUE(Run([&] { return session.characters[0].characterId != 0 && Game(); }));
    ASSERT_TRUE(SendChooseCharacter(Game(), "Ada"));
    ASSERT_TRUE(Run([&] { return rec.Has("SetSceneDoneFlag(1)"); }));
    rec.player.slot = 1;  // the player's slot in the demo's world
    auto send = [&](int16_t type, const std::vector<uint8_t>& payload) {
        Game()->BeginMessage(2170);
        Game()->WriteInt16(type);
        Game()->WriteUInt32(1);
        Game()->WriteUInt32(uint32_t(rec.objectUid.low));
        Game()->WriteUInt32(uint32_t(rec.objectUid.high));
        for (uint8_t b : payload)
            Game()->WriteUInt8(b);
        Game()->EndMessage();
    };
    // The request is granted at once: {1, song 0, difficulty 0} reaches the object (its payload starts 01 00 ...).
    send(1, {});
    ASSERT_TRUE(Run([&] { return Saw("minigame request") && Count("ReadMiniGameUpdate(1,") == 1; }));
    // A record is logged as it came.
    send(2, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xAB});
    ASSERT_TRUE(Run([&] { return Saw("minigame record 000102030405060708090aab"); }, 0.0));
    // A score gets the table, the player's own row marked.
    send(3, {0x10, 0x27, 0, 0});
    ASSERT_TRUE(Run([&] { return Saw("minigame score 10000") && Count("ReadMiniGameUpdate(3,Axel") == 1; }));
}

TEST_F(DemoServerTest, TheAreaLightStateThenRainAfterTheSceneAndClearSkiesLater) {
    ASSERT_TRUE(net.GetLoginConnection()->Connect("127.0.0.1", demo.LoginPort()));
    ASSERT_TRUE(Run([&] { return session.characters[0].characterId != 0 && Game(); }));
    ASSERT_TRUE(SendChooseCharacter(Game(), "Ada"));
    ASSERT_TRUE(Run([&] { return rec.Has("SetSceneDoneFlag(1)"); }));
    // The area change names the area whose light state the sample world has.
    EXPECT_TRUE(rec.Has("LoadLightState(Demo Vale)"));
    // Nothing until the client reports its scene done; then rain a few seconds later, clear skies after a while.
    ASSERT_TRUE(Run([&] { return now >= 110.0; }, 0.5));
    EXPECT_EQ(Count("SetPrecipitation("), 0);
    Game()->BeginMessage(2113);
    Game()->EndMessage();
    ASSERT_TRUE(Run([&] { return Saw("scene done"); }, 0.0));
    const double done = now;
    ASSERT_TRUE(Run([&] { return Count("SetPrecipitation(") == 1; }, 0.5));
    EXPECT_TRUE(rec.Has("SetPrecipitation(1,60,80,1)"));
    EXPECT_GE(now - done, 3.0);
    EXPECT_LE(now - done, 6.0);
    ASSERT_TRUE(Run([&] { return Count("SetPrecipitation(") == 2; }, 0.5));
    EXPECT_TRUE(rec.Has("SetPrecipitation(0,0,0,0)"));
    EXPECT_EQ(demo.WeatherMessagesSent(), 2);
}

// The Ranger's greeting (shown in a balloon over its head) comes a second after the client's scene is done, not
// before, and again at the line interval.
TEST_F(DemoServerTest, TheRangerGreetsOnceTheSceneIsDoneAndAgainAtTheLineInterval) {
    ASSERT_TRUE(net.GetLoginConnection()->Connect("127.0.0.1", demo.LoginPort()));
    ASSERT_TRUE(Run([&] { return session.characters[0].characterId != 0 && Game(); }));
    ASSERT_TRUE(SendChooseCharacter(Game(), "Ada"));
    ASSERT_TRUE(Run([&] { return rec.Has("SetSceneDoneFlag(1)"); }));
    constexpr const char* kGreeting = "AddMessage(Ranger,Well met, traveller. The road north is clear.,";
    ASSERT_TRUE(Run([&] { return now >= 20.0; }, 0.5));
    EXPECT_EQ(Count(kGreeting), 0);
    Game()->BeginMessage(2113);
    Game()->EndMessage();
    ASSERT_TRUE(Run([&] { return Saw("scene done"); }, 0.0));
    const double done = now;
    // (The demo's clock runs on while the report travels, as in the weather's timing.)
    ASSERT_TRUE(Run([&] { return Count(kGreeting) == 1; }, 0.25));
    const double first = now;
    EXPECT_GE(first - done, 0.75);
    EXPECT_LE(first - done, 3.0);
    ASSERT_TRUE(Run([&] { return Count(kGreeting) == 2; }, 0.25));
    EXPECT_NEAR(now - first, zxtest::DemoServer::kLineInterval, 0.5);
}

TEST(DemoServerArguments, OptionsAndRefusals) {
    struct Row {
        std::vector<const char*> args;
        bool ok;
        uint16_t port;
        int slots;
    };
    const Row rows[] = {
        {{"scripted_server", "--demo"}, true, 0, 2},
        {{"scripted_server", "--demo", "--port", "7777", "--slots", "1"}, true, 7777, 1},
        {{"scripted_server", "--demo", "--port", "0"}, true, 0, 2},  // any free port
        {{"scripted_server"}, false, 0, 2},
        {{"scripted_server", "--demo", "--port", "70000"}, false, 0, 2},
        {{"scripted_server", "--demo", "--slots", "3"}, false, 0, 2},
        {{"scripted_server", "--demo", "--port"}, false, 0, 2},
        {{"scripted_server", "--demo", "--port", "12x"}, false, 0, 2},
    };
    for (const Row& r : rows) {
        std::string line;
        for (const char* a : r.args)
            line += std::string(a) + " ";
        SCOPED_TRACE(line);
        zxtest::DemoOptions options;
        std::string error;
        EXPECT_EQ(zxtest::ParseDemoArguments(int(r.args.size()), r.args.data(), &options, &error), r.ok);
        EXPECT_EQ(error.empty(), r.ok);
        if (r.ok) {
            EXPECT_EQ(options.port, r.port);
            EXPECT_EQ(options.slots, r.slots);
        }
    }
}

}  // namespace
}  // namespace lobbytest
