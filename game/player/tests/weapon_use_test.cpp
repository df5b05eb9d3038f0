// Combat mode and weapon use: the report bytes (2013, 2014, 2040) with and without scrambling, body zones, the aim
// report's threshold, the combat-mode queue and the refusals of an attack.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/entities/actor_links.h"
#include "game/entities/entity_links.h"
#include "game/entities/scene_instance.h"
#include "game/entities/weapon_type.h"
#include "game/player/player.h"
#include "game/player/player_events.h"
#include "game/player/player_hooks.h"
#include "game/player/report_generator.h"
#include "game/player/weapon_use.h"
#include "net/packet_buffer.h"

namespace {

// The state of the hooks the tests script.
struct Script {
    double now = 100.0;
    int version = 28;
    PacketBuffer* connection = nullptr;
    Actor* selected = nullptr;
    uint16_t pickedSlot = 0xFFFF;
    const char* pickedPart = nullptr;
    float pickedDistance = 500.0f;
    bool haveItem = false;
    PlayerHandItem item;
    int32_t spare = 0;
    bool dyeOpen = false;
    bool cursorShown = true;
    std::vector<std::string> lines;
    std::vector<int> sounds;
    std::vector<int> hudAmmo;  // hand, loaded pairs
    std::vector<uint16_t> effectTargets;
};
Script* g = nullptr;

// Reads the messages of a send queue: id (2 bytes) and length (2 bytes), then the fields in order.
class Sent {
public:
    explicit Sent(const PacketBuffer& buffer) : side_(buffer.SendSide()) {}
    bool Next(int expectedId) {
        if (at_ + 4 > side_.length)
            return false;
        const int id = U(2);
        U(2);
        EXPECT_EQ(id, expectedId);
        return id == expectedId;
    }
    uint64_t U(int width) {
        uint64_t v = 0;
        for (int i = 0; i < width && at_ < side_.length; ++i)
            v |= uint64_t(side_.data[at_++]) << (8 * i);
        return v;
    }
    double F64() {
        const uint64_t bits = U(8);
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    float F32() {
        const uint32_t bits = uint32_t(U(4));
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    bool AtEnd() const { return at_ == side_.length; }

private:
    const PacketBufferSide& side_;
    int at_ = 0;
};

// An independent Park-Miller step (64-bit products, no Schrage decomposition).
uint32_t ReferenceDraw(int64_t& state) {
    state = state * 16807 % 2147483647;
    return uint32_t(state) >> 8;
}

class WeaponUseTest : public ::testing::Test {
protected:
    void SetUp() override {
        script_ = std::make_unique<Script>();
        g = script_.get();
        connection_ = std::make_unique<PacketBuffer>(4096);
        g->connection = connection_.get();
        PlayerHook() = PlayerHooks{};
        PlayerHooks& h = PlayerHook();
        h.gameTime = [] { return g->now; };
        h.connection = [] { return g->connection; };
        h.serverDataVersion = [] { return g->version; };
        h.selectedTarget = [] { return g->selected; };
        h.crosshairPick = [](uint16_t* slot, const char** part, float* distance) {
            *slot = g->pickedSlot;
            *part = g->pickedPart;
            *distance = g->pickedDistance;
            return g->pickedSlot != 0xFFFF;
        };
        h.handItem = [](int hand, PlayerHandItem* out) {
            if (!g->haveItem || hand != 27)
                return false;
            *out = g->item;
            return true;
        };
        h.hudSpareAmmo = [](int) { return g->spare; };
        h.hudUpdateAmmo = [](int hand, int32_t loaded) {
            g->hudAmmo.push_back(hand);
            g->hudAmmo.push_back(loaded);
            return false;
        };
        h.dyeWindowOpen = [] { return g->dyeOpen; };
        ActorLink().addChatMessage = [](const char*, const char* text, int, int kind) {
            EXPECT_EQ(kind, 49);
            g->lines.push_back(text);
        };
        EntityShell().playUISound = [](const char* name) {
            int n = -1;
            EXPECT_EQ(std::sscanf(name, "event_%d", &n), 1);
            g->sounds.push_back(n);
        };
        h.showCursor = [](bool show) { g->cursorShown = show; };
        h.weaponEffects = [](Actor*, int, uint16_t target, bool, bool) { g->effectTargets.push_back(target); };
        PlayerEventPool::Instance().Reset();
        player_ = Player::Instance();
        player_->rightWeaponType = &rifle_;
        player_->leftWeaponType = &BarehandedWeaponType();
        target_ = std::make_unique<Actor>(UID{700, 0xA0000001u}, kEntityCharacter);
        rifle_.name = "rifle";
        rifle_.flags = kWeaponRifle;
        fists_.name = "barehanded";
        fists_.flags = kWeaponBarehanded;
    }
    void TearDown() override {
        Player::DestroyInstance();
        PlayerHook() = PlayerHooks{};
        ResetEntityLinks();
        g = nullptr;
    }
    void Clear() { connection_ = std::make_unique<PacketBuffer>(4096), g->connection = connection_.get(); }

    std::unique_ptr<Script> script_;
    std::unique_ptr<PacketBuffer> connection_;
    std::unique_ptr<Actor> target_;
    Player* player_ = nullptr;
    WeaponType rifle_, fists_;
};

TEST(WeaponReports, BodyZonesByPartName) {
    const struct {
        const char* part;
        uint8_t zone;
    } rows[] = {
        {"bip01_head", kZoneHead},       {"bip01_pelvis", kZoneBody},   {"bip01_l_thigh", kZoneLeg},
        {"bip01_r_calf", kZoneLeg},      {"bip01_l_foot", kZoneLeg},    {"bip01_r_toe0", kZoneLeg},
        {"bip01_spine2", kZoneBody},     {"bip01_neck", kZoneBody},     {"bip01_l_clavicle", kZoneBody},
        {"bip01_l_forearm", kZoneArm},   {"bip01_r_finger12", kZoneArm}, {"bip01_r_clavicle", kZoneBody},
        {"bip01_r_hand", kZoneArm},      {"bip01_tail", kZoneBody},     {"head_neck", kZoneBody},
        // The first rule wins: a head part whose name also names the neck is the head.
        {"bip01_neck_head", kZoneHead},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.part);
        EXPECT_EQ(BodyZoneOfPart(row.part), row.zone);
    }
    EXPECT_EQ(BodyZoneOfPart(nullptr), kZoneNone);
}

TEST(WeaponReports, GeneratorMatchesTheReferenceAndUndoesItsScrambling) {
    for (int32_t seed : {17, 1, 2147483646, 123456789}) {
        SCOPED_TRACE(seed);
        int32_t state = seed;
        int64_t reference = seed;
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ(report_generator::Draw(state), ReferenceDraw(reference));
        // The server mirrors the state: the same XOR undoes the client's.
        int32_t client = seed, server = seed;
        const uint16_t sent = report_generator::ScrambleTarget(client, 40);
        const uint8_t zone = report_generator::ScrambleZone(client, kZoneArm);
        EXPECT_EQ(report_generator::ScrambleTarget(server, sent), 40);
        EXPECT_EQ(report_generator::ScrambleZone(server, zone), kZoneArm);
    }
    // Seeds the recurrence cannot step start from 1 instead of drawing zeros for ever.
    for (int32_t seed : {0, 2147483647, -5}) {
        int32_t state = seed;
        EXPECT_NE(report_generator::Draw(state), 0u) << seed;
    }
}

// A blow with bare hands reports at once: zero direction and origin, the picked slot and zone, plain at data
// version 28 and scrambled from 29 with the seed's first two draws.
TEST_F(WeaponUseTest, FireReportBytesAtVersions28And29) {
    player_->rightWeaponType = &fists_;
    player_->leftWeaponType = &fists_;
    for (int version : {28, 29}) {
        SCOPED_TRACE(version);
        Clear();
        g->version = version;
        g->selected = target_.get();
        g->pickedSlot = 40;
        g->pickedPart = "bip01_r_forearm";
        player_->combatMode = 1;
        player_->nextUseTime[0] = 0;
        player_->SetReportSeed(17);
        player_->lastLook[0] = 1;  // the look has moved since the last aim report
        ASSERT_TRUE(player_->UseWeapon(true, false, 0, false));
        Sent sent(*connection_);
        // The look bytes differ from the last reported ones: the aim report goes first.
        ASSERT_TRUE(sent.Next(kMessageAim));
        EXPECT_EQ(sent.U(1), 1u);
        sent.U(2);
        ASSERT_TRUE(sent.Next(kMessageFireReport));
        EXPECT_EQ(sent.U(1), 27u);
        EXPECT_DOUBLE_EQ(sent.F64(), 100.0);
        int64_t reference = 17;
        const uint16_t target = uint16_t(sent.U(2));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(sent.F32(), 0.0f);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(sent.F64(), 0.0);
        const uint8_t zone = uint8_t(sent.U(1));
        if (version == 28) {
            EXPECT_EQ(target, 40);
            EXPECT_EQ(zone, kZoneArm);
        } else {
            EXPECT_EQ(target, uint16_t(40 ^ uint16_t(ReferenceDraw(reference))));
            EXPECT_EQ(zone, uint8_t(kZoneArm ^ (ReferenceDraw(reference) & 0xFF)));
        }
        EXPECT_EQ(sent.U(1), 0u);  // reserved
        EXPECT_EQ(sent.U(1), 0u);  // mount weapon
        EXPECT_EQ(sent.U(1), 0u);  // scope zoom
        EXPECT_TRUE(sent.AtEnd());
    }
}

// A rifle hands the scrambled target to the weapon effects, takes a charge and tells the HUD.
TEST_F(WeaponUseTest, FirearmShotGoesThroughTheWeaponEffects) {
    g->version = 29;
    g->selected = target_.get();
    g->pickedSlot = 40;
    g->haveItem = true;
    g->item.charges = 12;
    g->item.ammunition = 5;
    g->item.interval = 10;
    g->item.condition = 100;
    player_->combatMode = 1;
    player_->SetReportSeed(17);
    ASSERT_TRUE(player_->UseWeapon(true, true, 0, false));
    int64_t reference = 17;
    ASSERT_EQ(g->effectTargets.size(), 1u);
    EXPECT_EQ(g->effectTargets[0], uint16_t(40 ^ uint16_t(ReferenceDraw(reference))));
    EXPECT_EQ(g->hudAmmo, (std::vector<int>{27, 11}));
    EXPECT_DOUBLE_EQ(player_->nextUseTime[0], 101.0);  // 10 tenths
    // Not ready again before the interval has passed.
    g->now = 100.5;
    EXPECT_FALSE(player_->UseWeapon(true, true, 0, false));
    // A target behind the player (pick distance 1e38) is no target.
    g->now = 101.0;
    g->pickedDistance = 1e38f;
    ASSERT_TRUE(player_->UseWeapon(true, true, 0, false));
    EXPECT_EQ(g->effectTargets.back(), uint16_t(0xFFFF ^ uint16_t(ReferenceDraw(reference))));
}

// The player keeps the charges of a hand whose item uses ammunition (it counts them down shot by shot): such a slot
// takes no charges from the item messages. Other slots, an item without ammunition and a grenade do not.
TEST_F(WeaponUseTest, TheHandsWhoseChargesThePlayerKeeps) {
    WeaponType grenade;
    grenade.name = "grenade";
    grenade.flags = kWeaponGrenade;
    struct Row {
        const char* what;
        int slot;
        bool item;
        int32_t ammunition;
        bool grenade;
        bool takes;
    };
    const Row rows[] = {
        {"a rifle with its rounds", 27, true, 5, false, true},
        {"a rifle that uses none", 27, true, 0, false, false},
        {"no item in the hand", 27, false, 5, false, false},
        {"a grenade in the right hand", 27, true, 5, true, false},
        {"a holster slot", 21, true, 5, false, false},
        {"the special slot", 30, true, 5, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        g->haveItem = row.item;
        g->item.ammunition = row.ammunition;
        player_->rightWeaponType = row.grenade ? &grenade : &rifle_;
        EXPECT_EQ(player_->TakesCharges(row.slot), row.takes);
    }
    player_->rightWeaponType = &rifle_;
}

// A projectile's shot sequence is the report generator's next state: the same draws as the reports', so the server
// that mirrors the generator stays in step.
TEST_F(WeaponUseTest, TheShotSequenceAdvancesTheReportGenerator) {
    g->version = 29;
    player_->SetReportSeed(17);
    int64_t reference = 17;
    for (int i = 0; i < 3; ++i) {
        const uint32_t sequence = player_->AdvanceShotSequence();
        EXPECT_EQ(sequence >> 8, ReferenceDraw(reference));
    }
    EXPECT_EQ(player_->ScrambleTarget(40), uint16_t(40 ^ uint16_t(ReferenceDraw(reference))));
}

TEST_F(WeaponUseTest, RefusalsRepeatAtMostOncePerWait) {
    player_->combatMode = 1;
    g->haveItem = true;
    g->item.charges = 5;
    g->item.ammunition = 5;
    g->item.condition = 0;  // broken
    for (double t : {100.0, 100.2, 100.49, 100.5}) {
        g->now = t;
        EXPECT_FALSE(player_->UseWeapon(false, false, 0, false));
    }
    EXPECT_EQ(g->lines, (std::vector<std::string>{"Weapon is non operational.", "Weapon is non operational."}));
    EXPECT_EQ(g->sounds, (std::vector<int>{39, 39}));

    // Empty with spare ammunition: a reload request for the firearm hand instead of a shot.
    g->lines.clear(), g->sounds.clear();
    g->item.condition = 50;
    g->item.charges = 0;
    g->spare = 30;
    g->now = 200;
    EXPECT_FALSE(player_->UseWeapon(false, false, 0, false));
    {
        Sent sent(*connection_);
        ASSERT_TRUE(sent.Next(kMessageReload));
        EXPECT_EQ(sent.U(1), 27u);
        EXPECT_EQ(sent.U(2), 0xFFFFu);
        EXPECT_TRUE(sent.AtEnd());
    }
    // Without spare ammunition: "Out of Ammo." and sound 16.
    g->spare = 0;
    g->now = 300;
    EXPECT_FALSE(player_->UseWeapon(false, false, 0, false));
    EXPECT_EQ(g->lines, (std::vector<std::string>{"Out of Ammo."}));
    EXPECT_EQ(g->sounds, (std::vector<int>{16}));

    // Outside combat mode, or while dyeing: nothing at all.
    g->item.charges = 5;
    player_->combatMode = 0;
    g->now = 400;
    EXPECT_FALSE(player_->UseWeapon(false, false, 0, false));
    player_->combatMode = 1;
    g->dyeOpen = true;
    EXPECT_FALSE(player_->UseWeapon(false, false, 0, false));
    g->dyeOpen = false;
    // A selected target that may not be attacked: string 1010 and a wait of a second.
    target_->flags |= 0xFFFFFFFFu;
    g->selected = target_.get();
    EXPECT_FALSE(player_->UseWeapon(true, false, 0, false));
    EXPECT_EQ(g->lines.back(), "You can't attack this character.");
    EXPECT_DOUBLE_EQ(player_->nextUseTime[0], 401.0);
}

TEST_F(WeaponUseTest, ReloadWhileDeadIsRefused) {
    player_->animationFlags |= 0x100;
    player_->SendReload(27, false);
    EXPECT_EQ(g->lines, (std::vector<std::string>{"You can't do that while dead."}));
    EXPECT_EQ(connection_->SendSide().length, 0);
    player_->animationFlags = 0;
    player_->SendReload(255, true);
    Sent sent(*connection_);
    ASSERT_TRUE(sent.Next(kMessageReload));
    EXPECT_EQ(sent.U(1), 255u);
    EXPECT_EQ(sent.U(2), 0xFFFFu);
    EXPECT_EQ(sent.U(1), 1u);
    EXPECT_TRUE(sent.AtEnd());
}

// The aim report goes out when combat mode changes, and then only when a look byte moves by more than 14.
TEST_F(WeaponUseTest, AimReportBeyondFourteenByteUnits) {
    player_->combatMode = 1;
    player_->lookOffsets[0] = player_->lookOffsets[1] = 0.5f;
    player_->UpdateAim();
    {
        Sent sent(*connection_);
        ASSERT_TRUE(sent.Next(kMessageAim));
        EXPECT_EQ(sent.U(1), 1u);
        EXPECT_EQ(sent.U(1), 127u);
        EXPECT_EQ(sent.U(1), 127u);
        EXPECT_TRUE(sent.AtEnd());
    }
    const struct {
        float x;
        bool sends;
    } rows[] = {{0.55f, false}, {0.56f, true}};  // 140 (13 away from 127), 142 (15 away)
    for (const auto& row : rows) {
        SCOPED_TRACE(row.x);
        Clear();
        player_->lookOffsets[0] = row.x;
        player_->UpdateAim();
        EXPECT_EQ(connection_->SendSide().length > 0, row.sends);
    }
    // A melee hand reports nothing.
    Clear();
    player_->rightWeaponType = &fists_;
    player_->lookOffsets[0] = 0.9f;
    player_->UpdateAim();
    EXPECT_EQ(connection_->SendSide().length, 0);
}

TEST_F(WeaponUseTest, CombatModeSwitchQueueAndDyeRefusal) {
    player_->SetCombatMode(true, false);
    EXPECT_EQ(player_->combatMode, 1);
    EXPECT_FALSE(g->cursorShown);
    player_->SetCombatMode(true, false);  // unchanged: nothing
    player_->SetCombatMode(false, false);
    EXPECT_EQ(player_->combatMode, 0);
    EXPECT_TRUE(g->cursorShown);

    g->dyeOpen = true;
    player_->SetCombatMode(true, true);
    EXPECT_EQ(player_->combatMode, 0);
    EXPECT_EQ(g->lines, (std::vector<std::string>{"You can't enter combat mode while dying equipment."}));
    EXPECT_EQ(g->sounds, (std::vector<int>{0}));
    EXPECT_TRUE(player_->combatQueue.empty());
    g->dyeOpen = false;

    // Queued changes are applied again, oldest first, at the transition's end; a dead player drops them.
    player_->SetCombatMode(true, true);
    player_->SetCombatMode(false, true);
    ASSERT_EQ(player_->combatQueue.size(), 2u);
    player_->ProcessQueuedCombatMode();
    EXPECT_EQ(player_->combatMode, 1);
    EXPECT_EQ(player_->combatQueue.size(), 1u);
    player_->ProcessQueuedCombatMode();
    EXPECT_EQ(player_->combatMode, 0);
    player_->combatQueue.push_back(1);
    player_->animationFlags |= 0x100;
    player_->ProcessQueuedCombatMode();
    EXPECT_EQ(player_->combatMode, 0);
    EXPECT_TRUE(player_->combatQueue.empty());
}

TEST(WeaponClips, NamesByHandsAndAction) {
    const auto table = [](const void*, bool leftHand, int action) -> std::string {
        return !leftHand && action == kWeaponFire ? "ak" : std::string();
    };
    const struct {
        const char* name;
        int action;
        bool rightBare, leftBare, combat, idleFlag, melee1;
        int hand;
        const char* expected;
    } rows[] = {
        {"rifle reload", kWeaponReload, false, true, true, true, false, 27, "rifle_reload"},
        {"rifle fire from the table", kWeaponFire, false, true, true, true, false, 27, "ak_fire"},
        {"melee fire variant", kWeaponFire, false, true, true, true, true, 27, "ak_fire02"},
        {"two pistols, left fire", kWeaponFire, false, false, true, true, false, 28, "pistoldl_fire"},
        {"both armed, right attack", kWeaponAttack, false, false, true, true, false, 27, "rifled_attack"},
        {"bare, combat", kWeaponAttack, true, true, true, true, false, 27, "melee_attack"},
        {"bare, out of combat", kWeaponAttack, true, true, false, true, false, 27, ""},
        {"idle becomes bob", kWeaponIdle, false, true, true, false, false, 27, "rifle_bob"},
        {"idle stays idle", kWeaponIdle, false, true, true, true, false, 27, "rifle_idle"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WeaponClipInput in;
        in.action = row.action;
        in.activeHand = row.hand;
        in.combatMode = row.combat;
        in.rightBare = row.rightBare;
        in.leftBare = row.leftBare;
        in.rightBase = "rifle";
        in.leftBase = "pistol";
        in.activeMelee1 = row.melee1;
        in.idleFlag = row.idleFlag;
        in.variant = 2;
        in.tableClip = table;
        EXPECT_EQ(WeaponClipName(in), row.expected);
    }
    // Through the sights, "_is" only when the set has that clip.
    WeaponClipInput in;
    in.action = kWeaponFire;
    in.rightBare = false;
    in.rightBase = "rifle";
    in.sights = true;
    in.hasClip = [](const void*, const std::string& name) { return name == "rifle_fire_is"; };
    EXPECT_EQ(WeaponClipName(in), "rifle_fire_is");
    in.action = kWeaponReload;
    EXPECT_EQ(WeaponClipName(in), "rifle_reload");
}

}  // namespace
