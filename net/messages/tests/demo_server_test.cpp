// The demo game service against the client's own request builders and handlers over loopback with the cipher on:
// login, Play, the world, walkers, chat echo, the movement reports it follows, leave, the list and a second entry.
// The demo runs on the test's stepped clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <string>
#include <tuple>
#include <vector>

#include "net/messages/game_handler.h"
#include "net/messages/lobby_requests.h"
#include "net/messages/tests/game_recorder.h"
#include "net/messages/tests/lobby_test_support.h"
#include "net/packet_dispatch.h"
#include "game/player/report_generator.h"
#include "tools/sample_data/sample_items.h"
#include "tools/sample_data/sample_world.h"
#include "platform/voice/voice_api.h"
#include "tools/scripted_server/demo_server.h"

namespace lobbytest {
namespace {

class DemoServerTest : public LobbyHandlerTest {
protected:
    explicit DemoServerTest(const zxtest::DemoOptions& options = {}) : demo{options} {}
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
    // Logs in to the demo and chooses Ada once the character list holds its entry lastEntry and the game connection
    // is open (call inside ASSERT_NO_FATAL_FAILURE).
    void PlayAda(int lastEntry) {
        ASSERT_TRUE(net.GetLoginConnection()->Connect("127.0.0.1", demo.LoginPort()));
        ASSERT_TRUE(Run([&] { return session.characters[lastEntry].characterId != 0 && Game(); }))
            << "no character list with entry " << lastEntry;
        ASSERT_TRUE(SendChooseCharacter(Game(), "Ada"));
    }
    // PlayAda after the whole list (Ada and Bram), until the demo has the player in its world.
    void EnterAsAda() {
        ASSERT_NO_FATAL_FAILURE(PlayAda(1));
        ASSERT_TRUE(Run([&] { return demo.InWorld(); })) << "the demo has not put Ada in its world";
    }
    // A message from the client to the demo's game server.
    void Send(int number, const zxtest::MessageBuilder& body) {
        Game()->BeginMessage(number);
        Game()->WriteBytes(body.Data().data(), int(body.Data().size()));
        Game()->EndMessage();
    }
    // A line typed into the chat (a slash command among them), as the client sends it on.
    void Type(const char* line) { Send(2030, zxtest::MessageBuilder().Str(line)); }
    // The messages of the families given, {number, payload}, kept in Kept() instead of handled.
    static std::vector<std::pair<int, std::vector<uint8_t>>>& Kept() {
        static std::vector<std::pair<int, std::vector<uint8_t>>> kept;
        return kept;
    }
    void KeepFamilies(std::initializer_list<GameFamily> families) {
        Kept().clear();
        UnregisterGamePacketHandler();
        GamePorts ports = rec.Ports();
        for (GameFamily family : families)
            ports.families[static_cast<int>(family)] = [](int number, NetManager*, PacketBuffer* in) {
                std::vector<uint8_t> payload(size_t(in->BytesLeft()));
                in->ReadBytes(payload.data(), int(payload.size()));
                Kept().push_back({number, payload});
            };
        ASSERT_TRUE(RegisterGamePacketHandler(ports));
    }
    // A fire report of the right hand at a slot and zone, scrambled as the client scrambles it from the world
    // entry's seed on.
    void Fire(uint16_t target, uint8_t zone) {
        Game()->BeginMessage(2014);
        Game()->WriteUInt8(27);
        Game()->WriteDouble(1.0);
        Game()->WriteUInt16(report_generator::ScrambleTarget(fireState_, target));
        for (float v : {0.6f, 0.8f, 0.0f})
            Game()->WriteFloat(v);
        for (int i = 0; i < 3; ++i)
            Game()->WriteDouble(0);
        Game()->WriteUInt8(report_generator::ScrambleZone(fireState_, zone));
        for (int i = 0; i < 3; ++i)
            Game()->WriteUInt8(0);
        Game()->EndMessage();
    }

    NetManager net{true};
    gametest::Recorder rec;
    zxtest::DemoServer demo;
    double now = 100.0;
    ApplicationOnTheRoad application{"anyone", "any", 1};
    size_t answered_ = 0;
    int32_t fireState_ = 17;  // the seed of the world entry
};

TEST_F(DemoServerTest, LoginPlayWalkChatLeaveAndEnterAgain) {
    ASSERT_TRUE(net.GetLoginConnection()->Connect("127.0.0.1", demo.LoginPort()));
    ASSERT_TRUE(Run([&] { return session.characters[1].characterId != 0 && Game(); }));
    EXPECT_TRUE(Saw("login anyone"));
    EXPECT_STREQ(session.characters[0].name, "Ada");
    EXPECT_STREQ(session.characters[1].name, "Bram");
    EXPECT_EQ(session.characterSlotCount, 2);
    // Ada wears her hat and shirt in the selection; Bram wears nothing.
    EXPECT_EQ(session.characters[0].boltOns[0], sample_data::kHatObjectId);
    EXPECT_EQ(session.characters[0].boltOns[6], sample_data::kShirtObjectId);
    EXPECT_EQ(session.characters[1].boltOns[0], 0);

    // Play: chosen, hailed, answered; the world in the order of play.
    ASSERT_TRUE(SendChooseCharacter(Game(), "Ada"));
    // The corpse comes after the scene's end.
    ASSERT_TRUE(Run([&] {
        return rec.Has("AddObject(900,crate,0)") && rec.Has("SetSceneDoneFlag(1)") &&
               rec.Has("AddCharacter(47,Fallen Scout)");
    }));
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
    EXPECT_TRUE(rec.Has("AddCharacter(48,Auctioneer)"));
    EXPECT_TRUE(rec.Has("AddCharacter(62,Merchant)"));
    EXPECT_TRUE(rec.Has("AddCharacter(60,horse)"));         // the horse nobody owns
    EXPECT_TRUE(rec.Has("AddCharacter(64,rover)"));         // the rigged vehicle nobody owns
    EXPECT_TRUE(rec.Has("AddCharacter(65,Stable Keeper)"));
    EXPECT_TRUE(rec.Has("AddCharacter(97,Pip)"));           // the player's pet (its horse is parked)
    EXPECT_TRUE(rec.Has("AddCharacter(66,Trainer)"));
    EXPECT_TRUE(rec.Has("AddCharacter(67,Crier)"));         // the voice channel's talker
    EXPECT_TRUE(rec.Has("AddCharacter(49,Marauder)"));      // the foe to fight
    EXPECT_TRUE(rec.Has("AddCharacter(51,Sentry)"));        // on its patrol
    EXPECT_EQ(Count("AddCharacter("), 18);                  // the player is not added: it is the local one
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
// Everything the entry sends of the items family: the pack, the equipped rifle and the dye kit's own pack update
// (which may come in a later read than the pack).
bool EntryItemsSeen() {
    return ItemSeen(2020) && std::count_if(ItemMessages().begin(), ItemMessages().end(),
                                           [](const auto& m) { return m.first == 2019; }) == 2;
}

TEST_F(DemoServerTest, ItemsOnEntryDefinitionsAndAStackSplit) {
    ItemMessages().clear();
    UnregisterGamePacketHandler();
    GamePorts ports = rec.Ports();
    CaptureItemMessages(&ports);
    ASSERT_TRUE(RegisterGamePacketHandler(ports));
    auto seen = ItemSeen;
    ASSERT_NO_FATAL_FAILURE(PlayAda(1));
    // The pack (a stack of 10, the dyed coat, the flask with its action, the rifle's rounds, a spare rifle, the coat's
    // twin) and the rifle in slot 27.
    ASSERT_TRUE(Run(EntryItemsSeen));
    EXPECT_EQ(PackCounts(ItemMessages()[0].second),
              (std::vector<std::pair<int, int>>{{0, 10}, {1, 1}, {2, 3}, {3, 30}, {6, 1}, {8, 1}}));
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
    ASSERT_NO_FATAL_FAILURE(PlayAda(1));
    ASSERT_TRUE(Run([&] { return std::count_if(ItemMessages().begin(), ItemMessages().end(),
                                               [](const auto& m) { return m.first == 2019; }) == 2; }));
    EXPECT_EQ(PackCounts(*last(2019)), (std::vector<std::pair<int, int>>{{7, 2}}));

    constexpr uint32_t kCorpseLow = 707, kCorpseHigh = 0xA0000001u;
    ItemMessages().clear();
    Send(2051, zxtest::MessageBuilder().U32(kCorpseLow).U32(kCorpseHigh));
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
    Send(2056, zxtest::MessageBuilder().U32(kCorpseLow).U32(kCorpseHigh).U8(0xFF).U32(0));
    ASSERT_TRUE(Run([&] { return last(2051) != nullptr; }));
    EXPECT_EQ(*last(2051), (zxtest::MessageBuilder()
                                .U32(kCorpseLow)
                                .U32(kCorpseHigh)
                                .U8(0).U32(0).U8(1).U32(0).U8(2).U32(0)
                                .Data()));
    Send(2051, zxtest::MessageBuilder().U32(0).U32(0));
    ASSERT_TRUE(Run([&] { return Saw("corpse 2051 0 0"); }));
    EXPECT_TRUE(Saw("corpse 2056 -1 0"));

    // The coat (pack slot 1, the second item id given) dyed with entry 18 in channel 1.
    ItemMessages().clear();
    Send(2107, zxtest::MessageBuilder().U32(9002).U8(4).U32(5002).U32(0).U32(5006).U32(0).U32(0).U32(18));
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
    ASSERT_NO_FATAL_FAILURE(PlayAda(1));
    ASSERT_TRUE(Run(EntryItemsSeen));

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

// The player's character wears in the world what its entry of the character list shows: Ada her hat and shirt beside
// the rifle, Bram the rifle alone; a gear change (the rifle to the pack) resends the worn bolt-ons and keeps
// the look. The look stored at leaving the world is what the world's player wore, so the selection shows it again.
TEST_F(DemoServerTest, ThePlayedCharacterWearsItsListLookInTheWorld) {
    const int32_t rifle = sample_data::FindSampleItem(140)->objectId;
    const std::string hat = "SetBolton(1," + std::to_string(sample_data::kHatObjectId) + ",0)";
    const std::string shirt = "SetBolton(1," + std::to_string(sample_data::kShirtObjectId) + ",6)";
    const std::string held = "SetBolton(1," + std::to_string(rifle) + ",27)";
    struct Case {
        const char* name;
        bool dressed;
    };
    rec.player.slot = zxtest::kDemoPlayerSlot;
    ASSERT_TRUE(net.GetLoginConnection()->Connect("127.0.0.1", demo.LoginPort()));
    ASSERT_TRUE(Run([&] { return session.characters[1].characterId != 0 && Game(); }));
    for (const Case& c : {Case{"Ada", true}, Case{"Bram", false}}) {
        SCOPED_TRACE(c.name);
        rec.calls.clear();
        answered_ = 0;
        rec.state = 0;
        ASSERT_TRUE(SendChooseCharacter(Game(), c.name));
        ASSERT_TRUE(Run([&] { return rec.Has(held); }));
        EXPECT_EQ(rec.Has(hat), c.dressed);
        EXPECT_EQ(rec.Has(shirt), c.dressed);
        EXPECT_EQ(rec.CountPrefix("SetBolton(1,"), c.dressed ? 3 : 1);

        // The rifle to the pack's first free slot: its bolt-on goes, the look stays.
        rec.calls.clear();
        answered_ = 0;
        Game()->BeginMessage(2024);
        Game()->WriteInt8(27);
        Game()->WriteInt16(-1);
        Game()->EndMessage();
        ASSERT_TRUE(Run([&] { return rec.Has("SetBolton(1,0,27)"); }));
        EXPECT_EQ(rec.Has(hat), c.dressed);
        EXPECT_EQ(rec.Has(shirt), c.dressed);
        EXPECT_EQ(rec.CountPrefix("SetBolton(1,"), c.dressed ? 3 : 1);

        // Leave, confirmed by the server, and back to the list for the next case.
        Game()->BeginMessage(2009);
        Game()->EndMessage();
        ASSERT_TRUE(Run([&] { return rec.Has("SetGameState(2)"); }));
        session.characters[0] = {};
        ASSERT_TRUE(SendLeaveToCharacterSelection(Game()));
        ASSERT_TRUE(Run([&] { return session.characters[0].characterId != 0; }));
    }
}

// The combat reports: the aim report is taken; a fire report at the warden, scrambled as the client scrambles it,
// comes back as a hit of 12; one at nobody has no answer; a reload comes back with a full magazine; a thrown object
// comes back as a projectile.
TEST_F(DemoServerTest, CombatReportsAreAnswered) {
    auto& answers = Kept();
    KeepFamilies({GameFamily::kItems, GameFamily::kCombat});
    auto seen = [&](int number) {
        return std::any_of(answers.begin(), answers.end(), [&](const auto& a) { return a.first == number; });
    };
    ASSERT_NO_FATAL_FAILURE(PlayAda(1));
    ASSERT_TRUE(Run([&] { return seen(2020) && demo.InWorld(); }));
    answers.clear();

    Game()->BeginMessage(2013);
    Game()->WriteUInt8(1);
    Game()->WriteUInt8(127);
    Game()->WriteUInt8(130);
    Game()->EndMessage();
    Fire(0xFFFF, 0);
    Fire(40, 1);
    ASSERT_TRUE(Run([&] { return seen(2123); }));
    EXPECT_TRUE(Saw("aim 1 127 130"));
    EXPECT_TRUE(Saw("fire 27 target 65535 zone 0 direction 0.600 0.800 0.000"));
    EXPECT_TRUE(Saw("fire 27 target 40 zone 1 direction 0.600 0.800 0.000"));
    // Only the hit is reported (the demo's timed item and combat messages may arrive meanwhile, as many as the
    // frames it took).
    std::vector<std::vector<uint8_t>> reports;
    for (const auto& [number, payload] : answers)
        if (number == 2123)
            reports.push_back(payload);
    ASSERT_EQ(reports.size(), 1u);
    // Attacker 1, a byte, target 40, shot kind 1, result 1 (a hit), damage 12, extra 0.
    EXPECT_EQ(reports[0], (std::vector<uint8_t>{1, 0, 40, 1, 1, 12, 0, 0}));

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

// The foe: each shot at it is a hit of 12 that lowers its health (attribute 16, thousandths of its full health) by
// a fifth; at 0 it is dead and no more shot is answered. Its body is looted like the corpse near the start (the items
// go into the pack), which brings it back at full health kDemoFoeRespawn seconds later; killed again and left
// alone, it comes back after kDemoFoeCorpseTime. While it stands, a loot request has no answer.
TEST_F(DemoServerTest, TheFoeLosesHealthPerHitDiesIsLootedAndComesBack) {
    auto& answers = Kept();
    KeepFamilies({GameFamily::kItems, GameFamily::kCombat});
    ASSERT_NO_FATAL_FAILURE(PlayAda(1));
    ASSERT_TRUE(Run([&] { return demo.InWorld() && rec.Has("AddCharacter(49,Marauder)"); }));
    // The foe's health values sent (attribute 16 of its slot), and its hits, since the last clear.
    const auto health = [&] {
        std::vector<int32_t> out;
        for (const auto& [number, payload] : answers) {
            zxtest::MessageReader r(payload);
            if (number == 2015 && r.U16() == zxtest::kDemoFoeSlot && r.U32() == 1 && r.U32() == 16)
                out.push_back(int32_t(r.U32()));
        }
        return out;
    };
    const auto hits = [&] {
        return std::count_if(answers.begin(), answers.end(), [](const auto& a) {
            return a.first == 2123 && a.second == std::vector<uint8_t>{1, 0, zxtest::kDemoFoeSlot, 1, 1, 12, 0, 0};
        });
    };
    const auto last = [&](int number) -> const std::vector<uint8_t>* {
        for (auto i = answers.rbegin(); i != answers.rend(); ++i)
            if (i->first == number)
                return &i->second;
        return nullptr;
    };
    const auto rounds = [&](int n) { Run([&] { return --n <= 0; }); };
    rounds(20);  // the entry's timed messages
    const auto fire = [&](int times) {
        for (int i = 0; i < times; ++i)
            Fire(zxtest::kDemoFoeSlot, 1);
    };
    const zxtest::MessageBuilder foe = zxtest::MessageBuilder().U32(zxtest::kDemoFoeUid).U32(0xA0000001u);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "looted" : "left alone");
        answers.clear();
        // Standing, it has nothing to loot.
        Send(2051, foe);
        fire(4);
        ASSERT_TRUE(Run([&] { return health().size() == 4; }));
        EXPECT_EQ(health(), (std::vector<int32_t>{800, 600, 400, 200}));
        EXPECT_EQ(last(2051), nullptr);
        EXPECT_FALSE(Saw("foe died"));
        fire(2);  // the killing shot, and one at the body
        ASSERT_TRUE(Run([&] { return Saw("foe died"); }));
        double from = now;  // its death, or once looted the loot's end
        rounds(20);
        EXPECT_EQ(health().back(), 0);
        EXPECT_EQ(hits(), 5);
        demo.Events().clear();
        if (round == 0) {
            answers.clear();
            Send(2051, foe);
            ASSERT_TRUE(Run([&] { return last(2051) != nullptr; }));
            zxtest::MessageReader items(*last(2051));
            EXPECT_EQ(items.U32(), zxtest::kDemoFoeUid);
            items.U32();
            std::vector<int> slots;
            while (items.Left() > 0 && !items.Failed()) {
                slots.push_back(items.U8());
                items.U32(), items.U32(), items.Str(), items.U32(), items.U32(), items.U16();
            }
            EXPECT_EQ(slots, (std::vector<int>{0, 1, 2}));
            answers.clear();
            Send(2056, zxtest::MessageBuilder().U32(zxtest::kDemoFoeUid).U32(0xA0000001u).U8(0xFF).U32(0));
            ASSERT_TRUE(Run([&] { return last(2051) != nullptr; }));
            EXPECT_EQ(*last(2051), (zxtest::MessageBuilder()
                                        .U32(zxtest::kDemoFoeUid)
                                        .U32(0xA0000001u)
                                        .U8(0).U32(0).U8(1).U32(0).U8(2).U32(0)
                                        .Data()));
            from = now;
            // Each taken item lands in a pack slot of its own.
            EXPECT_EQ(std::count_if(answers.begin(), answers.end(), [](const auto& a) { return a.first == 2019; }), 3);
        }
        const double wait = round == 0 ? zxtest::kDemoFoeRespawn : zxtest::kDemoFoeCorpseTime;
        answers.clear();
        ASSERT_TRUE(Run([&] { return !health().empty(); }, 0.5));
        EXPECT_TRUE(Saw("foe back"));
        EXPECT_GE(now - from, wait - 1);
        EXPECT_LT(now - from, wait + 2);
        EXPECT_EQ(health(), (std::vector<int32_t>{1000}));
    }
}

// Once the client's scene is done the demo defines three actions (a toggle, one with a use and a reuse time, an item
// action); a use of the one with a use time comes back with the server time its use ends and then its cooldown, a
// use of an unknown id has no answer.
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
    ASSERT_NO_FATAL_FAILURE(PlayAda(1));
    // The entry's other actions (the flask's, the dye's, the mount's) come with the world; these three once the
    // client says its scene is done (2113), as the client does when it stands in the world.
    ASSERT_TRUE(Run([&] { return demo.InWorld(); }));
    Game()->BeginMessage(2113);
    Game()->EndMessage();
    ASSERT_TRUE(Run([&] {
        return std::count_if(answers.begin(), answers.end(), [](const auto& a) {
                   const int id = a.second.size() >= 4 ? a.second[0] | a.second[1] << 8 : 0;
                   return a.first == 2106 && id >= 9011 && id <= 9013;
               }) == 3;
    }));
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
    const double useEnd = done.F64();
    zxtest::MessageReader status(answers[1].second);
    EXPECT_EQ(int32_t(status.U32()), 9012);
    EXPECT_EQ(status.F64(), 0.0);
    // The use ends its 2 s (20 tenths) after the request and the cooldown the reuse time after it, on the server's
    // clock.
    EXPECT_EQ(reuse, 100u);
    const double cooldownEnd = status.F64();
    EXPECT_GE(useEnd, 2.0);
    EXPECT_NEAR(cooldownEnd - useEnd, reuse / 10.0 - 2.0, 1e-9);
}

TEST_F(DemoServerTest, AttributesAreDefinedAndSpendingRespecsAndAugmentsAnswered) {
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
    auto find = [](int number) -> const std::vector<uint8_t>* {
        for (const auto& a : answers)
            if (a.first == number)
                return &a.second;
        return nullptr;
    };
    ASSERT_NO_FATAL_FAILURE(PlayAda(1));
    ASSERT_TRUE(Run([&] { return rec.Has("SetSceneDoneFlag(1)") && demo.InWorld(); }));
    EXPECT_EQ(find(2100), nullptr) << "the attributes come once the client's scene is done";
    Game()->BeginMessage(2113);
    Game()->EndMessage();
    // The definitions, then the player's values: the 2015 that follows the 2100.
    auto valuesAfter = [](int number) -> const std::vector<uint8_t>* {
        bool seen = false;
        for (const auto& a : answers) {
            if (seen && a.first == 2015)
                return &a.second;
            seen = seen || a.first == number;
        }
        return nullptr;
    };
    ASSERT_TRUE(Run([&] { return valuesAfter(2100) != nullptr; }));
    // The definitions: id, flags, type, name, then the formula fields and the description, entry after entry.
    zxtest::MessageReader defs(*find(2100));
    std::vector<std::string> names;
    while (defs.Left() > 0 && !defs.Failed()) {
        defs.U32();
        defs.U32();
        defs.U8();
        names.push_back(defs.Str());
        defs.U8();
        defs.U32();
        defs.U16();
        defs.U32();
        defs.U16();
        defs.U32();
        defs.U32();
        defs.Str();
    }
    EXPECT_FALSE(defs.Failed());
    EXPECT_EQ(names.front(), "Strength");
    EXPECT_NE(std::find(names.begin(), names.end(), "UNSPENTAP"), names.end());
    answers.clear();

    // Two points on Coordination (10 of the 20 unspent AP): the result, then the new values with a full respec.
    Game()->BeginMessage(2105);
    Game()->WriteInt32(3);
    Game()->WriteInt32(2);
    Game()->EndMessage();
    ASSERT_TRUE(Run([&] { return valuesAfter(2105) != nullptr; }));
    EXPECT_TRUE(Saw("ap 3 2"));
    zxtest::MessageReader spent(*find(2105));
    EXPECT_EQ(int32_t(spent.U32()), 1);
    zxtest::MessageReader values(*valuesAfter(2105));
    values.U16();
    ASSERT_EQ(values.U32(), 3u);
    std::vector<int32_t> rows;
    for (int i = 0; i < 9; ++i)
        rows.push_back(int32_t(values.U32()));
    EXPECT_EQ(rows, (std::vector<int32_t>{3, 18, 18, 18, 10, 10, 222, 1, 1}));
    answers.clear();

    // A full respec's preview and submit, and an augment request.
    for (uint8_t kind : {0, 1}) {
        Game()->BeginMessage(2316);
        Game()->WriteUInt8(kind);
        Game()->WriteInt32(0);
        Game()->EndMessage();
    }
    Game()->BeginMessage(2410);
    for (int32_t v : {7001, 1, 0, 20})
        Game()->WriteInt32(v);
    Game()->EndMessage();
    ASSERT_TRUE(Run([&] { return find(2410) != nullptr; }));
    EXPECT_TRUE(Saw("respec 0 0"));
    EXPECT_TRUE(Saw("respec 1 0"));
    EXPECT_TRUE(Saw("augment 7001 1 0 20"));
    std::vector<std::vector<uint8_t>> respecs;
    for (const auto& a : answers)
        if (a.first == 2316)
            respecs.push_back(a.second);
    EXPECT_EQ(respecs, (std::vector<std::vector<uint8_t>>{{0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 0, 0}}));
    EXPECT_EQ(*find(2410), (std::vector<uint8_t>{1, 0, 0, 0}));
}

TEST_F(DemoServerTest, TheBoltonSetMaskComesBackAsThePlayersCharacterUpdate) {
    ASSERT_NO_FATAL_FAILURE(PlayAda(0));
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
    ASSERT_NO_FATAL_FAILURE(PlayAda(0));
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
    ASSERT_NO_FATAL_FAILURE(PlayAda(0));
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
// before, when the player stands near it (the start is); once per approach: not again while the player stays, nor
// when the player steps away a little, but again when the player comes back from far away.
TEST_F(DemoServerTest, TheRangerGreetsOncePerApproach) {
    ASSERT_NO_FATAL_FAILURE(PlayAda(0));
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
    EXPECT_GE(now - done, 0.75);
    EXPECT_LE(now - done, 3.0);
    // The player walks to the Ranger's side: `dx` units east of it, each leg reported and waited over two of the
    // walkers' line intervals.
    const double* ranger = sample_data::kEquippedNpc;
    struct Leg {
        const char* what;
        double dx;
        int greetings;
    };
    const Leg legs[] = {
        {"stays beside it", 500, 1},
        {"steps a little away", 3500, 1},
        {"comes back after a step away", 500, 1},
        {"goes far away", 9000, 1},
        {"comes back from far away", 500, 2},
        {"stays", 600, 2},
    };
    for (const Leg& leg : legs) {
        SCOPED_TRACE(leg.what);
        Game()->BeginMessage(2003);
        Game()->WriteUInt16(0x004);
        Game()->WriteInt32(int32_t(std::lround((ranger[0] + leg.dx) * 10)));
        Game()->WriteInt32(int32_t(std::lround(ranger[1] * 10)));
        Game()->WriteInt32(0);
        Game()->WriteDouble(5.0);
        Game()->EndMessage();
        const double from = now;
        ASSERT_TRUE(Run([&] { return now - from >= 2 * zxtest::DemoServer::kLineInterval; }, 0.5));
        EXPECT_EQ(Count(kGreeting), leg.greetings);
    }
}

// Once the scene is done the demo teaches a knowledge and the restore action; it answers the fatigue question with
// 25 for the offered item's low 16 bits, the blood sports list request with its two events of group 2, and a join
// request with the queue status.
TEST_F(DemoServerTest, KnowledgeFatigueAnswerAndTheBloodSportsList) {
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
    auto seen = [](int number) {
        return std::any_of(answers.begin(), answers.end(), [&](const auto& a) { return a.first == number; });
    };
    ASSERT_NO_FATAL_FAILURE(PlayAda(0));
    ASSERT_TRUE(Run([&] { return rec.Has("SetSceneDoneFlag(1)") && demo.InWorld(); }));
    Game()->BeginMessage(2113);
    Game()->EndMessage();
    ASSERT_TRUE(Run([&] { return seen(2146); }));

    Game()->BeginMessage(2315);
    Game()->WriteInt32(0x25151);
    Game()->WriteInt32(5002);
    Game()->EndMessage();
    ASSERT_TRUE(Run([&] { return seen(2315); }));
    EXPECT_TRUE(Saw("fatigue 2315 151889 5002"));
    const auto answer = std::find_if(answers.begin(), answers.end(), [](const auto& a) { return a.first == 2315; });
    EXPECT_EQ(answer->second, (std::vector<uint8_t>{0x51, 0x51, 0, 0, 1, 0, 0, 0, 25, 0}));

    Game()->BeginMessage(2319);
    Game()->EndMessage();
    ASSERT_TRUE(Run([&] { return rec.Has("SetBloodSportState(2,255)"); }));
    EXPECT_EQ(Count("BloodSportAdd(1,2,Capture the Flag)"), 1);
    EXPECT_EQ(Count("BloodSportAdd(2,2,Last Stand)"), 1);
    Game()->BeginMessage(2322);
    Game()->WriteInt8(2);
    Game()->WriteInt8(5);
    Game()->WriteInt8(1);
    Game()->EndMessage();
    ASSERT_TRUE(Run([&] { return rec.Has("SetQueueState(5,1)"); }));
    EXPECT_TRUE(Saw("sports 2322 2 5 1"));
}

// The auction range as the client's dispatch hands it to the auction manager's tracker: every message recorded.
class AuctionRecorder final : public IRequestTracker {
public:
    int AwaitedReply() const override { return 0; }
    void OnReply(Connection*) override {}
    void OnMessage(int number, Connection* c) override {
        std::vector<uint8_t> payload(size_t(std::max(c->BytesLeft(), 0)));
        c->ReadBytes(payload.data(), int(payload.size()));
        messages.push_back({number, payload});
    }
    std::vector<std::pair<int, std::vector<uint8_t>>> messages;
};

// The auctioneer stands near the start with role 10; the house information, a search for "sword" among the 45
// listings and the server's paging of a search for everything, a bid, the cost and the creation of an auction of a
// pack item (which leaves the pack), My Bids and My Auctions, and the close, each an event line.
TEST_F(DemoServerTest, TheAuctioneerAnswersTheAuctionRequests) {
    static AuctionRecorder auction;
    auction.messages.clear();
    SetRequestTracker(kRangeAuctionRequests, [] { return static_cast<IRequestTracker*>(&auction); });
    ASSERT_NO_FATAL_FAILURE(PlayAda(1));
    ASSERT_TRUE(Run([&] { return Count("AddCharacter(48,Auctioneer)") == 1; }));
    EXPECT_EQ(Count("SetValueC(48,10)"), 1);

    // The answers stay alive for the readers over them.
    std::deque<std::vector<uint8_t>> answers;
    auto ask = [&](int id, const zxtest::MessageBuilder& payload) -> const std::vector<uint8_t>& {
        auction.messages.clear();
        answers.emplace_back();
        Game()->BeginMessage(id);
        Game()->WriteBytes(payload.Data().data(), int(payload.Data().size()));
        Game()->EndMessage();
        EXPECT_TRUE(Run([&] { return !auction.messages.empty(); })) << id;
        if (auction.messages.empty())
            return answers.back();
        EXPECT_EQ(auction.messages[0].first, id);
        answers.back() = auction.messages[0].second;
        return answers.back();
    };
    const uint32_t auctioneer[2] = {zxtest::kDemoAuctioneerUid, 0xA0000001u};
    // Talking to the auctioneer (not to the ranger) opens the Auction House.
    for (uint32_t talkedTo : {703u, zxtest::kDemoAuctioneerUid}) {
        Game()->BeginMessage(2101);
        Game()->WriteInt32(int32_t(talkedTo));
        Game()->WriteInt32(int32_t(0xA0000001u));
        Game()->EndMessage();
    }
    ASSERT_TRUE(Run([&] { return rec.Has("OpenAuctionHouse()"); }));
    EXPECT_EQ(Count("OpenAuctionHouse()"), 1);
    EXPECT_TRUE(Saw("auction questor 708"));
    zxtest::MessageReader info(ask(3020, zxtest::MessageBuilder()));
    EXPECT_EQ(info.U8(), 1);
    info.U16();
    ASSERT_EQ(info.U8(), 3);
    EXPECT_EQ(info.U8(), 24);

    // "sword" (time left ascending): one listing of 45.
    auto search = [&](std::vector<std::string> words) -> const std::vector<uint8_t>& {
        zxtest::MessageBuilder m;
        m.U32(auctioneer[0]).U32(auctioneer[1]).U16(0x200 | 0x400).U16(words.empty() ? 0 : 0x40);
        if (!words.empty()) {
            m.U8(uint8_t(words.size()));
            for (const std::string& w : words)
                m.Str(w);
        }
        return ask(3021, m);
    };
    // A record's UID and name: UID, price, buyout, end time, flags, then the name.
    auto readRecord = [](zxtest::MessageReader& r, std::string* name) {
        const uint32_t low = r.U32();
        r.U32(), r.U32(), r.U32(), r.F64();
        const uint8_t flags = r.U8();
        *name = r.Str();
        r.U8(), r.U32(), r.U16(), r.U32();
        for (uint8_t n = r.U8(); n > 0; --n)
            r.U32(), r.U32();
        r.U16(), r.U16(), r.U8(), r.U8(), r.U16();
        EXPECT_EQ(flags & 0x5, 0x5);
        return low;
    };
    zxtest::MessageReader sword(search({"sword"}));
    EXPECT_EQ(sword.U16(), 1);
    std::string name;
    const uint32_t swordUid = readRecord(sword, &name);
    EXPECT_EQ(name, "Cavalry Sword");
    EXPECT_EQ(sword.Left(), 0u);
    EXPECT_TRUE(Saw("auction 3021 sort 1536 sword"));

    zxtest::MessageReader all(search({}));
    EXPECT_EQ(all.U16(), zxtest::kDemoAuctionListings);
    int records = 0;
    while (all.Left() > 0 && !all.Failed())
        readRecord(all, &name), ++records;
    EXPECT_EQ(records, 20);
    zxtest::MessageReader more(ask(3022, zxtest::MessageBuilder().U32(40)));
    EXPECT_EQ(more.U8(), 0);
    records = 0;
    while (more.Left() > 0 && !more.Failed())
        readRecord(more, &name), ++records;
    EXPECT_EQ(records, 5);
    EXPECT_TRUE(Saw("auction 3022 40"));

    // The sword (the 18th, no bids, starting at 525): a bid of 525 takes it, one of 500 is outbid (code 9).
    zxtest::MessageReader low(ask(3023, zxtest::MessageBuilder().U8(0).U32(swordUid).U32(0xA0000002u)
                                            .U32(auctioneer[0]).U32(auctioneer[1]).U32(500)));
    EXPECT_EQ(low.U8(), 9);
    zxtest::MessageReader bid(ask(3023, zxtest::MessageBuilder().U8(0).U32(swordUid).U32(0xA0000002u)
                                            .U32(auctioneer[0]).U32(auctioneer[1]).U32(525)));
    EXPECT_EQ(bid.U8(), 0);
    EXPECT_EQ(bid.U32(), swordUid);
    bid.U32();
    EXPECT_EQ(bid.U32(), 525u);
    EXPECT_TRUE(Saw("auction 3023 0 " + std::to_string(swordUid) + " 525"));
    zxtest::MessageReader bids(ask(3026, zxtest::MessageBuilder().U32(auctioneer[0]).U32(auctioneer[1]).U32(0)));
    EXPECT_EQ(bids.U16(), 1);
    EXPECT_EQ(bids.U32(), swordUid);
    bids.U32();
    EXPECT_EQ(bids.U32(), 525u);  // the player's bid

    // The cost of selling the bandage stack (pack slot 0, item 5001), then the auction: created.
    constexpr uint32_t kBandage = 5001;
    zxtest::MessageReader cost(ask(3032, zxtest::MessageBuilder().U8(7).U32(auctioneer[0]).U32(auctioneer[1])
                                             .U32(kBandage).U32(1000).U32(0)));
    EXPECT_EQ(cost.U8(), 7);
    EXPECT_EQ(cost.U8(), 0);
    EXPECT_EQ(cost.U32(), 30u);
    EXPECT_EQ(cost.U32(), 40u);
    EXPECT_EQ(cost.U32(), 50u);
    EXPECT_EQ(cost.Left(), 0u);
    zxtest::MessageReader refused(ask(3025, zxtest::MessageBuilder().U32(auctioneer[0]).U32(auctioneer[1])
                                                .U32(999999).U32(1000).U32(0).U8(0).U32(30).U8(0)));
    EXPECT_EQ(refused.U8(), 2);
    zxtest::MessageReader created(ask(3025, zxtest::MessageBuilder().U32(auctioneer[0]).U32(auctioneer[1])
                                                .U32(kBandage).U32(1000).U32(0).U8(0).U32(30).U8(0)));
    EXPECT_EQ(created.U8(), 0);
    const uint32_t newUid = created.U32();
    EXPECT_EQ(created.U32(), 0xA0000002u);
    EXPECT_TRUE(Saw("auction 3025 5001 1000 0 0 30"));
    zxtest::MessageReader mine(ask(3028, zxtest::MessageBuilder().U32(auctioneer[0]).U32(auctioneer[1]).U32(0)));
    EXPECT_EQ(mine.U16(), 1);
    EXPECT_EQ(mine.U32(), newUid);
    zxtest::MessageReader refresh(ask(3029, zxtest::MessageBuilder()));
    EXPECT_EQ(refresh.U8(), 0);
    EXPECT_EQ(refresh.U32(), newUid);

    // The close has no answer: only its line.
    Game()->BeginMessage(3033);
    Game()->EndMessage();
    ASSERT_TRUE(Run([&] { return Saw("auction 3033 close"); }));
    SetRequestTracker(kRangeAuctionRequests, nullptr);
}

// The mailbox object stands near the start; the mail status (version 2), the list of two messages, a body in two
// chunks, taking the COD item, a deletion, a cost and sends, each an event line: the Warden (the second player)
// writes back to a message sent to it (its notice, then its reply in the list); nobody answers one to anyone else.
TEST_F(DemoServerTest, TheMailboxAnswersTheMailRequests) {
    shell.uiManager = true;
    ASSERT_NO_FATAL_FAILURE(PlayAda(1));
    ASSERT_TRUE(Run([&] { return rec.Has("AddObject(761,mailbox,0)"); }));
    std::deque<std::vector<uint8_t>> answers;
    auto ask = [&](int id, const zxtest::MessageBuilder& payload, int replies = 1) {
        shell.mail.payloads.clear();
        Game()->BeginMessage(id);
        Game()->WriteBytes(payload.Data().data(), int(payload.Data().size()));
        Game()->EndMessage();
        EXPECT_TRUE(Run([&] { return int(shell.mail.payloads.size()) >= replies; })) << id;
    };
    ask(3000, zxtest::MessageBuilder().U8(2));
    ASSERT_EQ(shell.mail.payloads.size(), 1u);
    EXPECT_EQ(shell.mail.payloads[0].second, (std::vector<uint8_t>{2, 5, 64, 0xD0, 0x07, 0, 4, 3}));
    ask(3001, zxtest::MessageBuilder().U8(9).U32(zxtest::kDemoMailboxUid).U32(0xA0000001u));
    answers.push_back(shell.mail.payloads.at(0).second);
    zxtest::MessageReader list(answers.back());
    EXPECT_EQ(list.U8(), 9);
    EXPECT_EQ(list.U32(), 7001u);
    list.U32();
    EXPECT_EQ(list.U16(), 0x1);
    EXPECT_EQ(list.Str(), "Warden");
    EXPECT_EQ(list.Str(), "Welcome to the vale");
    list.F64(), list.F64();
    EXPECT_EQ(list.U32(), 7002u);
    list.U32();
    EXPECT_EQ(list.U16(), 0x2 | 0x4 | 0x400);
    EXPECT_EQ(list.Str(), "Trader Joe");
    list.Str(), list.F64(), list.F64();
    EXPECT_EQ(list.U32(), 0u);
    EXPECT_EQ(list.U32(), 0u);
    EXPECT_EQ(list.U8(), 0);
    EXPECT_EQ(list.Left(), 0u);
    // The COD message's body in two chunks: its price, item and text.
    ask(3002, zxtest::MessageBuilder().U32(7002).U32(0xA0000003u), 2);
    ASSERT_EQ(shell.mail.payloads.size(), 2u);
    answers.push_back(shell.mail.payloads[0].second);
    zxtest::MessageReader first(answers.back());
    EXPECT_EQ(first.U32(), 7002u);
    first.U32(), first.U16(), first.U32(), first.U32();
    EXPECT_EQ(int32_t(first.U32()), -25);
    EXPECT_EQ(first.Str(), "Bandage");
    EXPECT_TRUE(Saw("mail 3002 7002"));
    ask(3005, zxtest::MessageBuilder().U32(7002).U32(0xA0000003u));
    EXPECT_EQ(shell.mail.payloads.at(0).second.back(), 0);  // taken
    ask(3005, zxtest::MessageBuilder().U32(7002).U32(0xA0000003u));
    EXPECT_EQ(shell.mail.payloads.at(0).second.back(), 2);  // nothing left to take
    ask(3007, zxtest::MessageBuilder().U8(10).U8(1).I32(100));
    EXPECT_EQ(shell.mail.payloads.at(0).second, (zxtest::MessageBuilder().U8(10).I32(11).Data()));
    // The deletion has no answer: only its line.
    Game()->BeginMessage(3006);
    Game()->WriteBytes(zxtest::MessageBuilder().U32(7001).U32(0xA0000003u).Data().data(), 8);
    Game()->EndMessage();
    ASSERT_TRUE(Run([&] { return Saw("mail 3006 7001"); }));
    // A send with 100 chips to someone else is only sent; one to the Warden is answered by its notice and reply.
    const auto notices = [&] {
        return std::count(Calls().begin(), Calls().end(), "NotifyNewMail(Warden,700,-1610612733)");
    };
    ask(3008, zxtest::MessageBuilder().U8(11).U8(1).I32(100).Str("Thanks").U16(2).U8(1).Str("Bram").U32(0).U32(0)
                  .Str("hi"));
    EXPECT_EQ(shell.mail.payloads.at(0).second, (std::vector<uint8_t>{11, 0}));
    EXPECT_TRUE(Saw("mail 3008 11 100 \"Thanks\" to Bram"));
    ask(3008, zxtest::MessageBuilder().U8(12).U8(1).I32(100).Str("Thanks").U16(2).U8(1).Str("Warden").U32(0).U32(0)
                  .Str("hi"));
    EXPECT_EQ(shell.mail.payloads.at(0).second, (std::vector<uint8_t>{12, 0}));
    EXPECT_TRUE(Saw("mail 3008 12 100 \"Thanks\" to Warden"));
    ASSERT_TRUE(Run([&] { return notices() == 1; }));
    EXPECT_EQ(std::count(demo.Events().begin(), demo.Events().end(), "mail answer from Warden"), 1);
    ask(3001, zxtest::MessageBuilder().U8(13).U32(zxtest::kDemoMailboxUid).U32(0xA0000001u));
    zxtest::MessageReader after(shell.mail.payloads.at(0).second);
    after.U8();
    std::vector<std::pair<std::string, std::string>> rows;
    while (!after.Failed() && after.Left() > 9) {
        if (after.U32() == 0)
            break;
        after.U32(), after.U16();
        const std::string from = after.Str();
        rows.push_back({from, after.Str()});
        after.F64(), after.F64();
    }
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::string>>{{"Trader Joe", "Your bandage"},
                                                                       {"Warden", "RE: Thanks"}}));
}

// The merchant near the start sends its wares at a quarter's sell percent, answers a buy and a sale with the changed
// pack slots, offers the sold item back and returns it, and logs the visit's end; the vault answers "3 / 64" and a
// withdraw once, then refuses the emptied slot.
TEST_F(DemoServerTest, TheMerchantAndTheVaultAnswerTheirRequests) {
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
    auto send = [&](int number, const zxtest::MessageBuilder& body) {
        ItemMessages().clear();
        Game()->BeginMessage(number);
        Game()->WriteBytes(body.Data().data(), int(body.Data().size()));
        Game()->EndMessage();
    };
    ASSERT_NO_FATAL_FAILURE(PlayAda(1));
    ASSERT_TRUE(Run([&] { return Count("AddCharacter(62,Merchant)") == 1 && ItemSeen(2019); }));
    constexpr uint32_t kHigh = 0xA0000001u;

    send(2050, zxtest::MessageBuilder().U32(zxtest::kDemoMerchantUid).U32(kHigh));
    ASSERT_TRUE(Run([&] { return last(2050) != nullptr; }));
    zxtest::MessageReader wares(*last(2050));
    EXPECT_EQ(wares.U32(), zxtest::kDemoMerchantUid);
    EXPECT_EQ(wares.U32(), kHigh);
    EXPECT_EQ(wares.U32(), 25u);
    std::vector<int> slots;
    while (wares.Left() > 0 && !wares.Failed()) {
        slots.push_back(wares.U8());
        wares.U32(), wares.U32();
        wares.Str();
        wares.U32(), wares.U16(), wares.U16(), wares.U32();
    }
    EXPECT_FALSE(wares.Failed());
    EXPECT_EQ(slots, (std::vector<int>{0, 1, 2}));

    // Two of the first ware land in the first free pack slot (4); the bandages of slot 0 are sold whole.
    send(2054, zxtest::MessageBuilder().U32(zxtest::kDemoMerchantUid).U32(kHigh).U8(0).U32(76000).U16(2));
    ASSERT_TRUE(Run([&] { return last(2019) != nullptr; }));
    EXPECT_EQ(PackCounts(*last(2019)), (std::vector<std::pair<int, int>>{{4, 2}}));
    send(2055, zxtest::MessageBuilder().U32(zxtest::kDemoMerchantUid).U32(kHigh).U16(0).U16(0));
    ASSERT_TRUE(Run([&] { return last(2019) != nullptr && last(2077) != nullptr; }));
    EXPECT_EQ(PackCounts(*last(2019)), (std::vector<std::pair<int, int>>{{0, 0}}));
    // The sold bandages are offered back on the first buy-back row; bought back, they return to the first free pack
    // slot and the row leaves the list.
    zxtest::MessageReader offer(*last(2077));
    EXPECT_EQ(offer.U8(), 0);
    const uint32_t soldId = offer.U32();
    EXPECT_NE(soldId, 0u);
    send(2078, zxtest::MessageBuilder().U32(zxtest::kDemoMerchantUid).U32(kHigh).U8(0).U32(soldId));
    ASSERT_TRUE(Run([&] { return last(2019) != nullptr && last(2077) != nullptr; }));
    ASSERT_EQ(PackCounts(*last(2019)).size(), 1u);
    EXPECT_EQ(PackCounts(*last(2019))[0].first, 0);
    EXPECT_EQ(*last(2077), (std::vector<uint8_t>{0, 0, 0, 0, 0}));
    EXPECT_TRUE(Saw("merchant 2078 762 2684354561 0 " + std::to_string(soldId)));
    send(2050, zxtest::MessageBuilder().U32(0).U32(0));
    ASSERT_TRUE(Run([&] { return Saw("merchant 2050 0 0"); }));
    EXPECT_TRUE(Saw("merchant 2054 762 2684354561 0 76000 2"));
    EXPECT_TRUE(Saw("merchant 2055 762 2684354561 0 0"));

    send(2070, zxtest::MessageBuilder().U8(0).U32(zxtest::kDemoVaultUid).U32(kHigh));
    ASSERT_TRUE(Run([&] { return last(2070) != nullptr; }));
    zxtest::MessageReader vault(*last(2070));
    EXPECT_EQ(vault.U32(), zxtest::kDemoVaultUid);
    EXPECT_EQ(vault.U32(), kHigh);
    EXPECT_EQ(vault.U8(), 0);
    EXPECT_EQ(vault.U16(), 64);
    int items = 0;
    while (vault.Left() > 0 && !vault.Failed()) {
        vault.U8();
        vault.U32(), vault.U32(), vault.U32(), vault.U32(), vault.U16(), vault.U32(), vault.U8(), vault.U8(), vault.U16();
        ++items;
    }
    EXPECT_FALSE(vault.Failed());
    EXPECT_EQ(items, 3);

    send(2071, zxtest::MessageBuilder().U8(1).U16(65535).U16(0));
    ASSERT_TRUE(Run([&] { return last(2071) != nullptr; }));
    EXPECT_EQ(*last(2071), (std::vector<uint8_t>{1, 1}));
    send(2071, zxtest::MessageBuilder().U8(1).U16(65535).U16(0));
    ASSERT_TRUE(Run([&] { return last(2071) != nullptr; }));
    EXPECT_EQ(*last(2071), (std::vector<uint8_t>{1, 0}));
    send(2070, zxtest::MessageBuilder().U8(0).U32(0).U32(0));
    ASSERT_TRUE(Run([&] { return Saw("vault 2070 0 0 0"); }));
    EXPECT_TRUE(Saw("vault 2071 1"));
}

// The trainer behind the start lists its three abilities when greeted; a buy takes the price from the chips and
// teaches the ability as a knowledge, once; an ability beyond the chips or an unknown one changes nothing.
TEST_F(DemoServerTest, TheTrainerListsItsAbilitiesAndSellsOneOnce) {
    static std::vector<std::pair<int, std::vector<uint8_t>>> answers;
    answers.clear();
    UnregisterGamePacketHandler();
    GamePorts ports = rec.Ports();
    for (GameFamily family : {GameFamily::kItems, GameFamily::kCombat})
        ports.families[static_cast<int>(family)] = [](int number, NetManager*, PacketBuffer* in) {
            std::vector<uint8_t> payload(size_t(in->BytesLeft()));
            in->ReadBytes(payload.data(), int(payload.size()));
            answers.push_back({number, payload});
        };
    ASSERT_TRUE(RegisterGamePacketHandler(ports));
    auto count = [](int number) {
        return std::count_if(answers.begin(), answers.end(), [&](const auto& a) { return a.first == number; });
    };
    auto last = [](int number) -> const std::vector<uint8_t>* {
        for (auto i = answers.rbegin(); i != answers.rend(); ++i)
            if (i->first == number)
                return &i->second;
        return nullptr;
    };
    constexpr uint32_t kHigh = 0xA0000001u;
    ASSERT_NO_FATAL_FAILURE(PlayAda(1));
    ASSERT_TRUE(Run([&] { return demo.InWorld() && rec.Has("AddCharacter(66,Trainer)"); }));

    Send(2101, zxtest::MessageBuilder().U32(zxtest::kDemoTrainerUid).U32(kHigh));
    ASSERT_TRUE(Run([&] { return last(2065) != nullptr; }));
    EXPECT_TRUE(Saw("trainer questor 767"));
    zxtest::MessageReader list(*last(2065));
    EXPECT_EQ(list.U32(), zxtest::kDemoTrainerUid);
    EXPECT_EQ(list.U32(), kHigh);
    list.U32();
    std::vector<std::pair<int32_t, int32_t>> offers;  // {id, price}
    while (list.Left() > 0 && !list.Failed()) {
        list.U8();
        const int32_t id = int32_t(list.U32());
        list.Str(), list.Str(), list.U16(), list.U32(), list.U32(), list.U32();
        for (int pairs = 0; pairs < 2; ++pairs)
            for (uint32_t n = list.U32(); n > 0 && !list.Failed(); --n)
                list.U32(), list.U32();
        offers.push_back({id, int32_t(list.U32())});
    }
    EXPECT_FALSE(list.Failed());
    EXPECT_EQ(offers, (std::vector<std::pair<int32_t, int32_t>>{{5101, 500}, {5102, 2000}, {5103, zxtest::kDemoCash + 1}}));

    const auto buy = [&](int32_t id) {
        Send(2054, zxtest::MessageBuilder().U32(zxtest::kDemoTrainerUid).U32(kHigh).U8(1).U32(uint32_t(id)));
        return Run([&] { return Saw("trainer 2054 767 2684354561 1 " + std::to_string(id)); });
    };
    ASSERT_TRUE(buy(5101));
    ASSERT_TRUE(Run([&] { return count(2146) == 1 && count(2015) >= 1; }));
    EXPECT_EQ(*last(2015), zxtest::MessageBuilder().U16(zxtest::kDemoPlayerSlot).I32(1).I32(17)
                               .I32(zxtest::kDemoCash - 500).I32(0).Data());
    zxtest::MessageReader learned(*last(2146));
    EXPECT_EQ(learned.U32(), 5101u);
    EXPECT_EQ(learned.Str(), "Steady Aim");
    // Learned already, beyond the chips, not offered: event lines only.
    const auto chipsBefore = count(2015);
    for (int32_t id : {5101, 5103, 4242})
        ASSERT_TRUE(buy(id));
    EXPECT_EQ(count(2146), 1);
    EXPECT_EQ(count(2015), chipsBefore);
}

// Greeting the Warden opens his first page (two answers); answer 1 turns to the second page, answer 2 ends the
// conversation with the server's close; a leave from the client is an event line.
TEST_F(DemoServerTest, TheWardenTalksPageByPageAndClosesTheConversation) {
    static std::vector<std::pair<int, std::vector<uint8_t>>> answers;
    answers.clear();
    UnregisterGamePacketHandler();
    GamePorts ports = rec.Ports();
    ports.families[static_cast<int>(GameFamily::kMissions)] = [](int number, NetManager*, PacketBuffer* in) {
        std::vector<uint8_t> payload(size_t(in->BytesLeft()));
        in->ReadBytes(payload.data(), int(payload.size()));
        answers.push_back({number, payload});
    };
    ASSERT_TRUE(RegisterGamePacketHandler(ports));
    static constexpr uint32_t kHigh = 0xA0000001u;
    const auto warden = [] { return zxtest::MessageBuilder().U32(700).U32(kHigh); };
    // The answers' count and codes of a page.
    auto page = [](const std::vector<uint8_t>& payload) {
        zxtest::MessageReader r(payload);
        EXPECT_EQ(r.U32(), 700u);
        EXPECT_EQ(r.U32(), kHigh);
        const int count = r.U8();
        r.Str();
        std::vector<int> codes;
        for (int i = 0; i < count && !r.Failed(); ++i) {
            codes.push_back(r.U8());
            r.U8();
            r.Str();
        }
        EXPECT_FALSE(r.Failed());
        EXPECT_EQ(r.Left(), 0u);
        return codes;
    };
    ASSERT_NO_FATAL_FAILURE(EnterAsAda());

    Send(2101, warden());
    ASSERT_TRUE(Run([&] { return answers.size() == 1; }));
    EXPECT_TRUE(Saw("conversation open 700"));
    EXPECT_EQ(answers[0].first, 2101);
    EXPECT_EQ(page(answers[0].second), (std::vector<int>{1, 2}));
    Send(2103, warden().U8(1));
    ASSERT_TRUE(Run([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers[1].first, 2101);
    EXPECT_EQ(page(answers[1].second), (std::vector<int>{2}));
    Send(2103, warden().U8(2));
    ASSERT_TRUE(Run([&] { return answers.size() == 3; }));
    EXPECT_EQ(answers[2], (std::pair<int, std::vector<uint8_t>>{2102, warden().Data()}));
    EXPECT_TRUE(Saw("conversation 2103 700 2"));
    Send(2102, warden());
    ASSERT_TRUE(Run([&] { return Saw("conversation leave 700"); }));
    EXPECT_EQ(answers.size(), 3u);
}

// The sentry walks its patrol loop with the walkers' updates: over one round of the loop every place sent lies on
// one of its four stretches, facing along it, and every stretch is walked.
TEST_F(DemoServerTest, TheSentryWalksItsPatrolLoop) {
    ASSERT_NO_FATAL_FAILURE(PlayAda(1));
    ASSERT_TRUE(Run([&] { return rec.Has("AddCharacter(51,Sentry)"); }));
    const auto& corners = zxtest::kDemoPatrolPoints;
    // The stretch a place lies on (within a unit), or -1.
    const auto stretch = [&](double x, double y) {
        for (int k = 0; k < 4; ++k) {
            const double* a = corners[k];
            const double* b = corners[(k + 1) % 4];
            const double dx = b[0] - a[0], dy = b[1] - a[1];
            const double along = std::clamp(((x - a[0]) * dx + (y - a[1]) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
            if (std::hypot(a[0] + along * dx - x, a[1] + along * dy - y) < 1.0)
                return k;
        }
        return -1;
    };
    std::vector<int> walked(4, 0);
    int samples = 0, off = 0, facingAway = 0;
    size_t seen = 0;
    // A loop of 2,300 units at the walkers' 100 a second.
    const double until = now + 25.0;
    ASSERT_TRUE(Run([&] {
        const std::vector<uint8_t>& u = rec.lastUpdate;
        const size_t updates = size_t(Count("ReadUpdates("));
        if (updates != seen && u.size() == 8 + 3 * 34u) {  // the walkers' update: time, Hound, Pedlar, sentry
            seen = updates;
            const std::vector<uint8_t> entry(u.begin() + 8 + 2 * 34, u.end());
            zxtest::MessageReader r(entry);
            EXPECT_EQ(r.U16(), zxtest::kDemoPatrolSlot);
            r.U8(), r.U8(), r.U16(), r.U8();
            const double heading = r.U16() * 3600.0 / 65535.0;
            const double x = r.F64(), y = r.F64();
            const int k = stretch(x, y);
            ++samples;
            if (k < 0) {
                ++off;
            } else {
                ++walked[size_t(k)];
                const double along = zxtest::HeadingFromTo(corners[k], corners[(k + 1) % 4]);
                if (std::fabs(std::remainder(heading - along, 3600.0)) > 2 &&
                    std::hypot(x - corners[(k + 1) % 4][0], y - corners[(k + 1) % 4][1]) > 2)
                    ++facingAway;
            }
        }
        return now >= until;
    }, zxtest::DemoServer::kMoveInterval));
    EXPECT_GT(samples, 80);
    EXPECT_EQ(off, 0);
    EXPECT_EQ(facingAway, 0);
    for (int k = 0; k < 4; ++k)
        EXPECT_GT(walked[size_t(k)], 5) << "stretch " << k;
}

// The crowd of --crowd: every walker arrives with the world and moves with the demo's own walkers, in messages of at
// most 100 characters each.
class DemoCrowdTest : public DemoServerTest {
protected:
    static constexpr int kCrowd = 150;
    DemoCrowdTest() : DemoServerTest(zxtest::DemoOptions{0, 2, kCrowd}) {}
};

TEST_F(DemoCrowdTest, EveryWalkerArrivesAndMoves) {
    ASSERT_NO_FATAL_FAILURE(PlayAda(1));
    ASSERT_TRUE(Run([&] { return rec.Has("SetSceneDoneFlag(1)") && rec.Has("AddCharacter(47,Fallen Scout)"); }));
    EXPECT_EQ(Count("AddCharacter("), 18 + kCrowd);
    EXPECT_TRUE(rec.Has("AddCharacter(100,Walker)"));
    EXPECT_TRUE(rec.Has("AddCharacter(249,Walker)"));
    EXPECT_FALSE(rec.Has("AddCharacter(250,Walker)"));
    // Each walker stands in view ahead of the start (+x), on the ground.
    int ahead = 0;
    for (const auto& n : rec.added)
        if (n.slot >= 100 && n.position.x > sample_data::kPlayerStart[0] + 300 &&
            std::fabs(n.position.y - sample_data::kPlayerStart[1]) < 520 &&
            std::fabs(n.position.z - sample_data::GroundHeight(n.position.x, n.position.y)) < 0.1)
            ++ahead;
    EXPECT_EQ(ahead, kCrowd);

    // One movement round: the demo's three walkers, then the crowd as 100 + 50 entries (a time, then 34 bytes each).
    const int before = Count("ReadUpdates(");
    const double until = now + zxtest::DemoServer::kMoveInterval * 3;
    ASSERT_TRUE(Run([&] { return now >= until; }, zxtest::DemoServer::kMoveInterval));
    ASSERT_TRUE(Run([&] { return Count("ReadUpdates(") >= before + 9; }, 0.0));
    EXPECT_GE(Count("ReadUpdates(3408,"), 3);
    EXPECT_GE(Count("ReadUpdates(1708,"), 3);
}

TEST(DemoServerArguments, OptionsAndRefusals) {
    struct Row {
        std::vector<const char*> args;
        bool ok;
        uint16_t port;
        int slots;
        int crowd = 0;
    };
    const Row rows[] = {
        {{"scripted_server", "--demo"}, true, 0, 2},
        {{"scripted_server", "--demo", "--port", "7777", "--slots", "1"}, true, 7777, 1},
        {{"scripted_server", "--demo", "--port", "0"}, true, 0, 2},  // any free port
        {{"scripted_server", "--demo", "--crowd", "400", "--slots", "1"}, true, 0, 1, 400},
        {{"scripted_server"}, false, 0, 2},
        {{"scripted_server", "--demo", "--port", "70000"}, false, 0, 2},
        {{"scripted_server", "--demo", "--slots", "3"}, false, 0, 2},
        {{"scripted_server", "--demo", "--port"}, false, 0, 2},
        {{"scripted_server", "--demo", "--port", "12x"}, false, 0, 2},
        {{"scripted_server", "--demo", "--crowd", "401"}, false, 0, 2},
        {{"scripted_server", "--demo", "--crowd", "-1"}, false, 0, 2},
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
            EXPECT_EQ(options.crowd, r.crowd);
        }
    }
}

// The mount action on the player's buggy is answered as a server does each use: the result (done, ready at once) and
// the action's status (ready: no reuse time), so the next use goes out; the first use puts the player on the buggy,
// the next takes it off, and a use on something that is not the player's mount changes nothing.
// The guild side founds the player's guild, keeps a rank edit, moves chips into and out of the guild vault (a
// withdrawal above the balance is refused) and answers the guild vault's two items at the vault object, one of which
// is withdrawn into the pack once.
TEST_F(DemoServerTest, TheGuildKeepsRankEditsAndItsVaultAnswersChipsAndItems) {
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
    auto send = [&](int number, const zxtest::MessageBuilder& body) {
        ItemMessages().clear();
        Game()->BeginMessage(number);
        Game()->WriteBytes(body.Data().data(), int(body.Data().size()));
        Game()->EndMessage();
    };
    ASSERT_NO_FATAL_FAILURE(PlayAda(1));
    ASSERT_TRUE(Run([&] { return ItemSeen(2019); }));
    constexpr uint32_t kHigh = 0xA0000001u;

    // Outside a guild the guild vault answers nothing.
    send(2070, zxtest::MessageBuilder().U8(2).U32(zxtest::kDemoVaultUid).U32(kHigh));
    send(3041, zxtest::MessageBuilder().U32(0).U32(0).Str("Sunward").Str("").U8(0).U8(0));
    ASSERT_TRUE(Run([&] { return Saw("guild 3041 Sunward"); }));
    EXPECT_EQ(last(2070), nullptr);

    send(3048, zxtest::MessageBuilder().U8(8).U8(4).Str("Member").U32(0x201));
    send(3052, zxtest::MessageBuilder().U32(100));
    send(3053, zxtest::MessageBuilder().U32(5000));
    send(3053, zxtest::MessageBuilder().U32(600));
    ASSERT_TRUE(Run([&] { return Saw("guild 3053 600"); }));
    EXPECT_TRUE(Saw("guild 3048 8 4 Member 513"));
    EXPECT_TRUE(Saw("guild 3052 100"));
    EXPECT_TRUE(Saw("guild 3053 5000"));

    send(2070, zxtest::MessageBuilder().U8(2).U32(zxtest::kDemoVaultUid).U32(kHigh));
    ASSERT_TRUE(Run([&] { return last(2070) != nullptr; }));
    zxtest::MessageReader vault(*last(2070));
    EXPECT_EQ(vault.U32(), zxtest::kDemoVaultUid);
    EXPECT_EQ(vault.U32(), kHigh);
    EXPECT_EQ(vault.U8(), 2);
    EXPECT_EQ(vault.U16(), 32);
    std::vector<std::pair<int, uint32_t>> items;
    while (vault.Left() > 0 && !vault.Failed()) {
        const int slot = vault.U8();
        items.push_back({slot, vault.U32()});
        vault.U32(), vault.U32(), vault.U32(), vault.U16(), vault.U32(), vault.U8(), vault.U8(), vault.U16();
    }
    EXPECT_FALSE(vault.Failed());
    EXPECT_EQ(items, (std::vector<std::pair<int, uint32_t>>{{0, 78000}, {3, 78003}}));

    send(2071, zxtest::MessageBuilder().U8(3).U32(78003).U16(65535).U16(0));
    ASSERT_TRUE(Run([&] { return last(2071) != nullptr; }));
    EXPECT_EQ(*last(2071), (std::vector<uint8_t>{3, 1}));
    send(2071, zxtest::MessageBuilder().U8(3).U32(78003).U16(65535).U16(0));
    ASSERT_TRUE(Run([&] { return last(2071) != nullptr; }));
    EXPECT_EQ(*last(2071), (std::vector<uint8_t>{3, 0}));
    EXPECT_TRUE(Saw("vault 2071 guild 3 78003"));
}

TEST_F(DemoServerTest, TheMountActionIsAnsweredReadyAndMountsThenLeaves) {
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
    ASSERT_NO_FATAL_FAILURE(PlayAda(1));
    ASSERT_TRUE(Run([&] { return demo.InWorld() && rec.Has("AddCharacter(44,buggy)"); }));
    rec.player.slot = 1;  // the player's slot in the demo's world

    constexpr int32_t kMountAction = 9010;
    struct Use {
        uint32_t low, high;
        const char* mountCall;  // the player's mount call the answer makes, or null
        const char* event;
    };
    const Use uses[] = {
        {704, 0xB0000001u, "SetMount(44)", "mounted buggy"},
        {705, 0xA0000001u, nullptr, nullptr},  // the demo driver's buggy: not the player's mount
        {704, 0xB0000001u, "DropMount", "dismounted buggy"},
    };
    for (const Use& use : uses) {
        SCOPED_TRACE(use.low);
        answers.clear();
        const size_t calls = rec.calls.size();
        Game()->BeginMessage(2107);
        Game()->WriteInt32(kMountAction);
        Game()->WriteInt8(1);
        Game()->WriteInt32(int32_t(use.low));
        Game()->WriteInt32(int32_t(use.high));
        Game()->EndMessage();
        auto madeCall = [&](const char* call) {
            return call && std::find(rec.calls.begin() + std::ptrdiff_t(calls), rec.calls.end(), call) != rec.calls.end();
        };
        // The character update follows the answers: wait for both.
        ASSERT_TRUE(Run([&] {
            return std::count_if(answers.begin(), answers.end(), [](const auto& a) { return a.first == 2108; }) == 1 &&
                   (!use.mountCall || madeCall(use.mountCall));
        }));
        // The answers to the action (the demo's other timed combat messages may arrive meanwhile).
        std::erase_if(answers, [](const auto& a) { return a.first != 2107 && a.first != 2108; });
        ASSERT_EQ(answers.size(), 2u);
        zxtest::MessageReader done(answers[0].second);
        EXPECT_EQ(answers[0].first, 2107);
        EXPECT_EQ(int32_t(done.U32()), kMountAction);
        EXPECT_EQ(int32_t(done.U32()), 1);  // done
        EXPECT_EQ(done.F64(), 0.0);         // no use time
        zxtest::MessageReader status(answers[1].second);
        EXPECT_EQ(int32_t(status.U32()), kMountAction);
        EXPECT_EQ(status.F64(), 0.0);
        EXPECT_LE(status.F64(), now);  // ready again: the reuse time has been reached
        EXPECT_FALSE(status.Failed());
        for (const char* call : {"SetMount(44)", "DropMount"})
            EXPECT_EQ(madeCall(call), use.mountCall && std::string(use.mountCall) == call) << call;
        if (use.event) {
            EXPECT_TRUE(Saw(use.event));
        }
    }
    EXPECT_EQ(std::count(demo.Events().begin(), demo.Events().end(), std::string("mounted buggy")), 1);
    EXPECT_EQ(std::count(demo.Events().begin(), demo.Events().end(), std::string("dismounted buggy")), 1);
}

}  // namespace
}  // namespace lobbytest

namespace lobbytest {
namespace {

// The stable: greeting the keeper opens the stable window on stable 5; the list (a parked horse, the pet out) and the
// pet's sack come once the scene is done; tow costs, activating the horse (its actor, a new list, its sack and
// equipment), stay, a rename, a sack-to-pack move and parking the horse are answered, each request logged.
TEST_F(DemoServerTest, TheStableAnswersTheCompanionRequests) {
    static std::vector<std::pair<int, std::vector<uint8_t>>> seen;
    seen.clear();
    UnregisterGamePacketHandler();
    GamePorts ports = rec.Ports();
    const GameFamilyHandler keep = [](int number, NetManager*, PacketBuffer* in) {
        std::vector<uint8_t> payload(size_t(in->BytesLeft()));
        in->ReadBytes(payload.data(), int(payload.size()));
        seen.push_back({number, payload});
    };
    ports.families[static_cast<int>(GameFamily::kItems)] = keep;
    ports.families[static_cast<int>(GameFamily::kOwned)] = keep;
    ASSERT_TRUE(RegisterGamePacketHandler(ports));
    auto last = [](int number) -> const std::vector<uint8_t>* {
        for (auto i = seen.rbegin(); i != seen.rend(); ++i)
            if (i->first == number)
                return &i->second;
        return nullptr;
    };
    auto send = [&](int number, const zxtest::MessageBuilder& body) {
        seen.clear();
        Game()->BeginMessage(number);
        Game()->WriteBytes(body.Data().data(), int(body.Data().size()));
        Game()->EndMessage();
    };
    // The list's records: low UID, kind, flags, garage id, name.
    using Record = std::tuple<uint32_t, int, int, int32_t, std::string>;
    auto records = [](const std::vector<uint8_t>& payload) {
        std::vector<Record> out;
        zxtest::MessageReader r(payload);
        EXPECT_EQ(r.U8(), 3);
        const int count = r.U8();
        for (int i = 0; i < count; ++i) {
            const uint32_t low = r.U32();
            EXPECT_EQ(r.U32(), zxtest::kDemoCompanionUidHigh);
            r.F64(), r.F64(), r.F64(), r.U32();
            const int kind = r.U8(), flags = r.U8();
            const int32_t garage = (flags & 1) ? 0 : int32_t(r.U32());
            out.emplace_back(low, kind, flags, garage, r.Str());
        }
        EXPECT_EQ(int32_t(r.U32()), zxtest::kDemoStableRange);
        EXPECT_FALSE(r.Failed());
        EXPECT_EQ(r.Left(), 0u);
        return out;
    };
    ASSERT_NO_FATAL_FAILURE(PlayAda(1));
    ASSERT_TRUE(Run([&] { return demo.InWorld() && rec.Has("AddCharacter(97,Pip)"); }));
    EXPECT_TRUE(rec.Has("AddCharacter(65,Stable Keeper)"));
    EXPECT_FALSE(rec.Has("AddCharacter(96,Bess)")) << "the horse is parked";
    send(2113, zxtest::MessageBuilder());
    ASSERT_TRUE(Run([&] { return last(2177) && last(2192); }));
    EXPECT_EQ(records(*last(2177)), (std::vector<Record>{{1, 1, 0, zxtest::kDemoStableId, "Bess"}, {2, 2, 1, 0, "Pip"}}));
    EXPECT_EQ(last(2192)->at(0), 1) << "the pet's sack";

    constexpr uint32_t kHigh = 0xA0000001u;
    send(2101, zxtest::MessageBuilder().U32(zxtest::kDemoStableKeeperUid).U32(kHigh));
    ASSERT_TRUE(Run([&] { return rec.Has("TriggerObjectAction(2,1,5)"); }));
    EXPECT_TRUE(Saw("companion questor 765"));

    const auto garage = [](uint8_t command, uint8_t index) {
        return zxtest::MessageBuilder().U8(command).U8(index).I32(zxtest::kDemoStableId);
    };
    send(2197, garage(6, 1));
    ASSERT_TRUE(Run([&] { return last(2198) != nullptr; }));
    EXPECT_EQ(*last(2198), zxtest::MessageBuilder().U8(1).I32(60).Data());
    send(2197, garage(2, 0));
    ASSERT_TRUE(Run([&] { return last(2177) && last(2193) && rec.Has("AddCharacter(96,Bess)"); }));
    EXPECT_EQ(records(*last(2177)), (std::vector<Record>{{1, 1, 1, 0, "Bess"}, {2, 2, 1, 0, "Pip"}}));
    EXPECT_TRUE(Saw("companion 2197 2 0 5"));
    bool horseSack = false;
    for (const auto& [number, payload] : seen)
        horseSack = horseSack || (number == 2192 && payload.at(0) == 0);
    EXPECT_TRUE(horseSack);

    send(2200, zxtest::MessageBuilder().U8(1).U8(4));
    ASSERT_TRUE(Run([&] { return last(2200) != nullptr; }));
    EXPECT_EQ(*last(2200), (std::vector<uint8_t>{1, 4, 1}));
    send(2202, zxtest::MessageBuilder().U8(1).Str("Pippa"));
    ASSERT_TRUE(Run([&] { return last(2202) && last(2177); }));
    EXPECT_EQ(*last(2202), std::vector<uint8_t>{1});
    EXPECT_EQ(std::get<4>(records(*last(2177))[1]), "Pippa");
    EXPECT_EQ(std::get<2>(records(*last(2177))[1]), 0x21) << "staying since the stay command";

    // The bandages of the horse's first sack slot go to the first free pack slot.
    send(2196, zxtest::MessageBuilder().U8(0).U16(0).U16(0xFFFF).U16(0));
    ASSERT_TRUE(Run([&] { return last(2196) && last(2019) && last(2192); }));
    EXPECT_EQ(*last(2196), (std::vector<uint8_t>{0, 0, 0, 0xFF, 0xFF, 1}));
    EXPECT_EQ(*last(2192), zxtest::MessageBuilder().U8(0).U8(0).I32(0).Data());
    send(2196, zxtest::MessageBuilder().U8(0).U16(0).U16(0xFFFF).U16(0));
    ASSERT_TRUE(Run([&] { return last(2196) != nullptr; }));
    EXPECT_EQ(last(2196)->back(), 0) << "the slot is empty now";
    // The flask of its third slot dropped on a pack slot: refused on the taken slot 0, served on the free slot 10.
    send(2196, zxtest::MessageBuilder().U8(0).U16(2).U16(0).U16(0));
    ASSERT_TRUE(Run([&] { return last(2196) && last(2196)->at(1) == 2; }));
    EXPECT_EQ(*last(2196), (std::vector<uint8_t>{0, 2, 0, 0, 0, 0}));
    send(2196, zxtest::MessageBuilder().U8(0).U16(2).U16(10).U16(0));
    ASSERT_TRUE(Run([&] { return last(2196) && last(2196)->at(3) == 10; }));
    EXPECT_EQ(*last(2196), (std::vector<uint8_t>{0, 2, 0, 10, 0, 1}));
    EXPECT_EQ(*last(2192), zxtest::MessageBuilder().U8(0).U8(2).I32(0).Data());

    send(2197, garage(1, 0));
    ASSERT_TRUE(Run([&] { return last(2177) && rec.Has("RemoveCharacter(96)"); }));
    EXPECT_EQ(std::get<2>(records(*last(2177))[0]), 0) << "parked again";
    for (const char* line : {"companion 2197 6 1 5", "companion 2200 1 4", "companion 2202 1 Pippa",
                             "companion 2196 0 0 -1 0", "companion 2197 1 0 5"}) {
        EXPECT_TRUE(Saw(line)) << line;
    }
}

TEST_F(DemoServerTest, TheTeamInvitesFormsARaidMovesItsMembersAndTheTradeStarts) {
    static std::vector<std::pair<int, std::vector<uint8_t>>> answers;
    answers.clear();
    UnregisterGamePacketHandler();
    GamePorts ports = rec.Ports();
    ports.families[static_cast<int>(GameFamily::kTeams)] = [](int number, NetManager*, PacketBuffer* in) {
        std::vector<uint8_t> payload(size_t(in->BytesLeft()));
        in->ReadBytes(payload.data(), int(payload.size()));
        answers.push_back({number, payload});
    };
    ASSERT_TRUE(RegisterGamePacketHandler(ports));
    auto last = [](int number) -> const std::vector<uint8_t>* {
        for (auto i = answers.rbegin(); i != answers.rend(); ++i)
            if (i->first == number)
                return &i->second;
        return nullptr;
    };
    using zxtest::MessageBuilder;
    ASSERT_NO_FATAL_FAILURE(EnterAsAda());

    Type("/demo team");
    ASSERT_TRUE(Run([&] { return last(2156) != nullptr; }));
    EXPECT_EQ(*last(2156), MessageBuilder().I32(5).Str("Warden").Data());
    Send(2155, MessageBuilder().I32(5).U8(1));
    ASSERT_TRUE(Run([&] { return last(2148) != nullptr && last(2151) != nullptr; }));
    zxtest::MessageReader team(*last(2148));
    EXPECT_EQ(team.U32(), 5u);
    team.U32(), team.U8();
    std::vector<std::string> members;
    while (team.Left() > 0 && !team.Failed()) {
        const uint8_t slot = team.U8();
        const uint32_t low = team.U32();
        team.U32();
        const uint32_t flags = team.U32();
        members.push_back(std::to_string(slot) + " " + std::to_string(low) + " " + std::to_string(flags) + " " +
                          team.Str());
    }
    EXPECT_EQ(members, (std::vector<std::string>{"0 1001 4 Ada", "1 700 0 Warden", "2 790 0 Rowan"}));

    Send(2149, MessageBuilder().U8(1).Str("Ash"));
    ASSERT_TRUE(Run([&] { return last(2149) != nullptr; }));
    EXPECT_EQ(*last(2149), MessageBuilder().I32(5).U32(791).U32(7).I32(1).U8(3).I32(0).Str("Ash").Data());
    Send(2150, MessageBuilder().U32(791).U32(7));
    Send(2153, MessageBuilder().U8(1).I32(0x004));
    Send(2311, MessageBuilder());
    ASSERT_TRUE(Run([&] { return last(2300) != nullptr && last(2150) != nullptr && last(2153) != nullptr; }));
    EXPECT_EQ(*last(2311), MessageBuilder().I32(1).Data());
    Send(318, MessageBuilder().I32(5));
    Send(2309, MessageBuilder().U8(0).U8(1).U8(1));
    ASSERT_TRUE(Run([&] { return last(2309) != nullptr && Saw("team 318 5"); }));
    // The standing character moves into team 2 beside the one away.
    EXPECT_EQ(*last(2309), MessageBuilder().I32(1).U8(0).U8(1).U8(1).U8(1).Data());

    Type("/demo trade");
    ASSERT_TRUE(Run([&] { return last(2142) != nullptr; }));
    EXPECT_EQ(*last(2140), MessageBuilder().U8(1).U32(700).U32(0xA0000001u).Data());
    Send(2143, MessageBuilder().U8(1));
    ASSERT_TRUE(Run([&] { return last(2143) != nullptr; }));
    EXPECT_EQ(*last(2143), MessageBuilder().U8(7).Data());
}

// The Warden's trade ends in an exchange once the player accepts: the offered pack slot is emptied, the coat lands in
// the first free slot and the chips change hands; a withdrawn offer keeps its item, and the player's offered credits
// are paid. The request lines stay those of every trade request.
TEST_F(DemoServerTest, TheWardensTradeGivesTheOfferForTheCoatAndTheChips) {
    ItemMessages().clear();
    UnregisterGamePacketHandler();
    GamePorts ports = rec.Ports();
    CaptureItemMessages(&ports);
    ASSERT_TRUE(RegisterGamePacketHandler(ports));
    using zxtest::MessageBuilder;
    ASSERT_NO_FATAL_FAILURE(PlayAda(1));
    ASSERT_TRUE(Run([&] { return demo.InWorld() && EntryItemsSeen(); }));
    ItemMessages().clear();

    Type("/demo trade");
    ASSERT_TRUE(Run([&] { return Saw("trade start"); }));
    // The rifle of pack slot 6 offered; the bandages of slot 0 offered and withdrawn again; 100 chips offered.
    Send(2141, MessageBuilder().U8(0).U8(6).U32(5005).U16(1));
    Send(2141, MessageBuilder().U8(1).U8(0).U32(5001).U16(10));
    Send(2141, MessageBuilder().U8(1).U8(0).U32(5001).U16(0xFFFF));
    Send(2142, MessageBuilder().I32(100));
    Send(2143, MessageBuilder().U8(1));
    ASSERT_TRUE(Run([&] {
        return Saw("trade 2143") && std::count_if(ItemMessages().begin(), ItemMessages().end(),
                                                  [](const auto& m) { return m.first == 2019; }) >= 2;
    }));
    EXPECT_TRUE(Saw("trade 2141 0 6 5005 1"));
    EXPECT_TRUE(Saw("trade 2142 100"));
    EXPECT_TRUE(Saw("trade done: 6 for the coat and 250 chips"));
    std::vector<std::pair<int, int>> changed;
    for (const auto& [number, payload] : ItemMessages())
        if (number == 2019)
            for (const auto& slot : PackCounts(payload))
                changed.push_back(slot);
    // Slot 6 emptied, the coat into the first free slot (4), the bandages of slot 0 untouched.
    EXPECT_EQ(changed, (std::vector<std::pair<int, int>>{{6, 0}, {4, 1}}));

    // The trade is over: a second accept is no exchange.
    Send(2143, MessageBuilder().U8(1));
    Type("/who");
    ASSERT_TRUE(Run([&] { return Saw("command /who"); }));
    int done = 0;
    for (const std::string& line : demo.Events())
        done += line.rfind("trade done", 0) == 0;
    EXPECT_EQ(done, 1);
}

std::vector<std::pair<int, std::vector<uint8_t>>>& DuelMessages() {
    static std::vector<std::pair<int, std::vector<uint8_t>>> messages;
    return messages;
}

// A challenge of the standing Warden (slot 40) is resolved, accepted with the duel 5 and 65 seconds ahead and won 8
// seconds later; anyone else cannot be found.
TEST_F(DemoServerTest, TheWardenTakesTheChallengeAndLosesTheDuel) {
    DuelMessages().clear();
    SetPacketHandler(kRangeDuel, [](int number, NetManager*, Connection* in) {
        std::vector<uint8_t> payload(size_t(in->BytesLeft()));
        in->ReadBytes(payload.data(), int(payload.size()));
        DuelMessages().push_back({number, payload});
    });
    ASSERT_NO_FATAL_FAILURE(EnterAsAda());
    const double challengedAt = now;
    Game()->BeginMessage(3090);
    Game()->WriteInt16(40);
    Game()->EndMessage();
    ASSERT_TRUE(Run([&] { return DuelMessages().size() >= 3; }, 0.5));
    SetPacketHandler(kRangeDuel, nullptr);
    EXPECT_TRUE(Saw("duel 3090 40"));
    EXPECT_TRUE(Saw("duel won"));
    ASSERT_EQ(DuelMessages()[0], (std::pair<int, std::vector<uint8_t>>{3090, {40, 0}}));
    ASSERT_EQ(DuelMessages()[1].first, 3091);
    zxtest::MessageReader accept(DuelMessages()[1].second);
    EXPECT_EQ(accept.U32(), 700u);
    EXPECT_EQ(accept.U32(), 0xA0000001u);
    EXPECT_EQ(accept.U8(), 1);
    const double start = accept.F64(), end = accept.F64();
    EXPECT_DOUBLE_EQ(end - start, 60.0);
    EXPECT_EQ(DuelMessages()[2], (std::pair<int, std::vector<uint8_t>>{3092, {1}}));
    EXPECT_GE(now - challengedAt, 8.0);
}

}  // namespace
}  // namespace lobbytest

namespace lobbytest {
namespace {

TEST_F(DemoServerTest, TheFactionAndGrapherTriggersAndAChosenTitle) {
    using zxtest::MessageBuilder;
    ASSERT_NO_FATAL_FAILURE(EnterAsAda());
    Type("/demo factions");
    Type("/demo grapher");
    Send(2201, MessageBuilder().U8(0x12));
    ASSERT_TRUE(Run([&] { return Saw("faction 2201 18"); }));
    EXPECT_TRUE(Saw("factions"));
    EXPECT_TRUE(Saw("grapher"));
    // The Grapher message: match values, sub-kind 1, its own two numbers, the flags and a title.
    const std::vector<uint8_t> bytes = zxtest::DemoGrapherMessage();
    zxtest::MessageReader grapher(bytes);
    for (int i = 0; i < 2; ++i)
        grapher.U32();
    EXPECT_EQ(grapher.U8(), 1);
    grapher.U32();
    grapher.U32();
    grapher.U8();
    EXPECT_EQ(grapher.U8(), 0x80 | 0x08 | 0x10 | 0x20);
    EXPECT_EQ(grapher.Str(), "Standings");
}

}  // namespace
}  // namespace lobbytest

namespace lobbytest {
namespace {

// The script trigger has the client load and run script 43 (message 2191 with no options).
TEST_F(DemoServerTest, TheScriptTriggerRunsScript43) {
    ASSERT_NO_FATAL_FAILURE(EnterAsAda());
    Type("/demo script");
    ASSERT_TRUE(Run([&] { return rec.Has("LoadChunk(scripts/script_43.lua,script_43)"); }));
    EXPECT_TRUE(Saw("run script 43"));
}

// A typed "/who" the client sends on is noted and answered with a system message naming the players online; another
// unknown command is only noted.
TEST_F(DemoServerTest, WhoIsAnsweredWithThePlayersOnline) {
    ASSERT_NO_FATAL_FAILURE(EnterAsAda());
    for (const char* typed : {"/whom", "/who"})
        Type(typed);
    ASSERT_TRUE(Run([&] { return rec.Has("ChatSystemMessage(Who,Online: Warden (12), Rowan (9), Marshal Ives (50))"); }));
    EXPECT_TRUE(Saw("command /whom"));
    EXPECT_TRUE(Saw("command /who"));
    EXPECT_EQ(rec.CountPrefix("ChatSystemMessage(Who,"), 1);
}

// The offered mission is done where its goal lies: the player's movement reports make it ready to turn in only once
// it was accepted and the player stands at the watchtower; its reward then pays its 200 chips, once.
TEST_F(DemoServerTest, TheOfferedMissionIsDoneAtTheWatchtowerAndItsRewardPaysOnce) {
    static std::vector<std::pair<int, std::vector<uint8_t>>> answers;
    answers.clear();
    UnregisterGamePacketHandler();
    GamePorts ports = rec.Ports();
    for (GameFamily family : {GameFamily::kMissions, GameFamily::kCombat})
        ports.families[static_cast<int>(family)] = [](int number, NetManager*, PacketBuffer* in) {
            std::vector<uint8_t> payload(size_t(in->BytesLeft()));
            in->ReadBytes(payload.data(), int(payload.size()));
            answers.push_back({number, payload});
        };
    ASSERT_TRUE(RegisterGamePacketHandler(ports));
    const auto chips = [] {
        std::vector<int32_t> seen;
        for (const auto& [number, payload] : answers) {
            zxtest::MessageReader r(payload);
            if (number == 2015 && r.U16() == zxtest::kDemoPlayerSlot && r.U32() == 1 && r.U32() == 17)
                seen.push_back(int32_t(r.U32()));
        }
        return seen;
    };
    // 2037 with the turn-in flag for the mission.
    const auto readied = [](int32_t id) {
        return std::count(answers.begin(), answers.end(),
                          std::pair<int, std::vector<uint8_t>>{
                              2037, zxtest::MessageBuilder().I32(id).U32(0x1).U32(0x8000000u).Data()});
    };
    ASSERT_NO_FATAL_FAILURE(EnterAsAda());
    // The missions come once the client's scene is done.
    Send(2113, zxtest::MessageBuilder());
    ASSERT_TRUE(Run([&] { return Saw("scene done"); }));
    // "/who" after a request: its answer comes after whatever the demo answered the request with.
    const auto fence = [&] {
        const int answered = rec.CountPrefix("ChatSystemMessage(Who,");
        Type("/who");
        return Run([&] { return rec.CountPrefix("ChatSystemMessage(Who,") > answered; });
    };

    const zxtest::DemoObjective& tower = zxtest::kDemoObjectives[1];
    const double towerAt[2] = {sample_data::kPlayerStart[0] + tower.dx, sample_data::kPlayerStart[1] + tower.dy};
    struct Row {
        const char* what;
        bool accepted;  // the offer accepted before this report
        double dx, dy;  // the reported place, from the watchtower
        bool ready;     // the mission ready to turn in afterwards
    };
    const Row rows[] = {
        {"at the tower before the offer was accepted", false, 0, 0, false},
        {"accepted, 300 short of the tower", true, 300, 0, false},
        {"accepted, at the tower's edge", true, 0, 240, true},
        {"accepted, at the tower again", true, 0, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.accepted && !Saw("mission answer 303 1")) {
            Send(2035, zxtest::MessageBuilder().I32(zxtest::kDemoOfferMissionId).I32(1));
            ASSERT_TRUE(Run([&] { return Saw("mission answer 303 1"); }));
        }
        zxtest::MessageBuilder report;
        report.U16(0x004).I32(int32_t(std::lround((towerAt[0] + row.dx) * 10)))
            .I32(int32_t(std::lround((towerAt[1] + row.dy) * 10))).I32(0).F64(5.0);
        Send(2003, report);
        ASSERT_TRUE(fence());
        EXPECT_EQ(readied(zxtest::kDemoOfferMissionId), row.ready ? 1 : 0);
    }
    EXPECT_EQ(std::count(demo.Events().begin(), demo.Events().end(), "mission objective 303"), 1);

    // The turn-in's reward: answer 1, the mission goes and the chips come with it; a second reward pays nothing.
    EXPECT_TRUE(chips().empty());
    for (int turnIns = 0; turnIns < 2; ++turnIns) {
        Send(2038, zxtest::MessageBuilder().I32(zxtest::kDemoOfferMissionId).U8(2));
        ASSERT_TRUE(fence());
    }
    EXPECT_EQ(std::count(demo.Events().begin(), demo.Events().end(), "mission reward 303 2"), 2);
    EXPECT_EQ(chips(), (std::vector<int32_t>{zxtest::kDemoCash + 200}));
    EXPECT_EQ(std::count(answers.begin(), answers.end(),
                         std::pair<int, std::vector<uint8_t>>{2034, zxtest::MessageBuilder().I32(303).Data()}),
              2);
}

// The strike trigger has the standing Warden (slot 40) hit the player (slot 1) bare-handed: one combat result.
TEST_F(DemoServerTest, TheStrikeTriggerHitsThePlayer) {
    static std::vector<std::vector<uint8_t>> results;
    results.clear();
    UnregisterGamePacketHandler();
    GamePorts ports = rec.Ports();
    ports.families[static_cast<int>(GameFamily::kCombat)] = [](int number, NetManager*, PacketBuffer* in) {
        std::vector<uint8_t> payload(size_t(in->BytesLeft()));
        in->ReadBytes(payload.data(), int(payload.size()));
        if (number == 2123)
            results.push_back(payload);
    };
    ASSERT_TRUE(RegisterGamePacketHandler(ports));
    ASSERT_NO_FATAL_FAILURE(EnterAsAda());
    Type("/demo strike");
    ASSERT_TRUE(Run([&] { return !results.empty(); }));
    EXPECT_TRUE(Saw("strike player 43"));
    // Attacker 40, a byte, target 1, shot kind 0, result 1 (a hit), damage 43, extra 0.
    EXPECT_EQ(results[0], (std::vector<uint8_t>{40, 0, 1, 0, 1, 43, 0, 0}));
}

// The voice-enable request hands out a fresh account and credential each time, which the demo's voice service then
// takes (and no other credential); the area the player enters carries voice channel 7 and the talker stands in the
// world.
TEST_F(DemoServerTest, TheVoiceRequestHandsOutAnAccountTheVoiceServiceLogsIn) {
    ASSERT_NE(demo.VoicePort(), 0);
    ASSERT_NO_FATAL_FAILURE(PlayAda(1));
    ASSERT_TRUE(Run([&] { return demo.InWorld() && rec.Has("AddCharacter(67,Crier)"); }));
    ASSERT_TRUE(Run([&] { return rec.Has("SetVoiceChannel(7,2)"); }));

    std::vector<std::string> credentials;
    for (const char* account : {"demo-1", "demo-2"}) {
        Game()->BeginMessage(2190);
        Game()->EndMessage();
        ASSERT_TRUE(Run([&] { return rec.Has(std::string("VoiceLogin(") + account + ")"); })) << account;
        EXPECT_TRUE(Saw(std::string("voice 2190 ") + account));
        credentials.push_back(rec.voiceCredential);
        EXPECT_EQ(rec.voiceCredential.size(), 24u);
    }
    EXPECT_NE(credentials[0], credentials[1]);
    for (const std::string& e : demo.Events())
        for (const std::string& c : credentials)
            EXPECT_EQ(e.find(c), std::string::npos) << e;

    // A connector of the client's own voice stand-in logs in with the second account; a wrong credential is refused.
    const std::string domain = "127.0.0.1:" + std::to_string(demo.VoicePort());
    struct Try {
        std::string credential;
        bool accepted;
    };
    for (const Try& t : {Try{credentials[0] + "x", false}, Try{credentials[1], true}}) {
        std::unique_ptr<voice::Client> client = voice::CreateClient("service");
        ASSERT_NE(client, nullptr);
        voice::ConnectorCreateRequest create;
        create.cookie = "1";
        create.accountManagementServer = "https://www." + domain + "/api2";
        ASSERT_TRUE(client->IssueRequest(create));
        voice::Message m;
        std::string connector;
        ASSERT_TRUE(Run([&] {
            return client->GetMessage(&m) && m.type == voice::kMessageResponse &&
                   m.responseType == voice::kRespConnectorCreate;
        }));
        ASSERT_EQ(m.returnCode, 0);
        voice::AccountLoginRequest login;
        login.cookie = "1";
        login.connectorHandle = m.resultHandle;
        login.accountName = "demo-2";
        login.password = t.credential;
        ASSERT_TRUE(client->IssueRequest(login));
        ASSERT_TRUE(Run([&] {
            return client->GetMessage(&m) && m.type == voice::kMessageResponse &&
                   m.responseType == voice::kRespAccountLogin;
        }));
        EXPECT_EQ(m.returnCode == 0, t.accepted) << m.returnCode;
    }
}

}  // namespace
}  // namespace lobbytest
