// The local player: creation values, one update per frame, the key delay, turning through the input table, and the
// reports it sends on the game connection.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/entities/entity_links.h"
#include "game/player/player.h"
#include "game/player/player_events.h"
#include "game/player/player_hooks.h"
#include "game/player/player_types.h"
#include "net/packet_buffer.h"

namespace {

std::map<std::string, std::string> g_config;
std::set<int> g_keys;
double g_now = 0;
PacketBuffer* g_connection = nullptr;
int g_version = 23;

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_config.clear();
        g_keys.clear();
        g_now = 1000;
        g_version = 23;
        EntityShell().configValue = [](const char* key) -> const char* {
            auto it = g_config.find(key);
            return it == g_config.end() ? nullptr : it->second.c_str();
        };
        PlayerHook() = PlayerHooks{};
        PlayerHook().isActionKeyDown = [](int action) { return g_keys.count(action) != 0; };
        PlayerHook().nowMs = [] { return g_now; };
        PlayerHook().gameTime = [] { return g_now / 1000.0; };
        PlayerHook().connection = [] { return g_connection; };
        PlayerHook().serverDataVersion = [] { return g_version; };
        connection_ = std::make_unique<PacketBuffer>(4096);
        g_connection = connection_.get();
        PlayerEventPool::Instance().Reset();
    }
    void TearDown() override {
        Player::DestroyInstance();
        PlayerHook() = PlayerHooks{};
        ResetEntityLinks();
        g_connection = nullptr;
    }
    // Frames of 1/30 s: keys, update.
    void Frames(Player& p, int count) {
        for (int i = 0; i < count; ++i) {
            g_now += 1000.0 / 30.0;
            p.ReadMovementKeys(1.0 / 30.0);
            p.Update(nullptr, 1.0 / 30.0, ++frame_);
        }
    }
    // Messages 2003 in the send queue: their flags words.
    std::vector<uint16_t> SentFlags() const {
        std::vector<uint16_t> flags;
        const PacketBufferSide& side = connection_->SendSide();
        int at = 0;
        while (at + 4 <= side.length) {
            const int id = side.data[at] | (side.data[at + 1] << 8);
            EXPECT_EQ(id, 2003);
            const uint16_t f = static_cast<uint16_t>(side.data[at + 4] | (side.data[at + 5] << 8));
            flags.push_back(f);
            // Header 4, flags 2, then the fields by flag, then the game time.
            int size = 4 + 2 + 8;
            if (f & kReportMoveState) size += 1;
            if (f & kReportStance) size += 1;
            if (f & kReportPosition) size += 12;
            if (f & kReportOrientation) size += 6;
            if (f & kReportLoudness) size += 1;
            if (f & kReportVelocity) size += 12;
            at += size;
        }
        return flags;
    }
    std::unique_ptr<PacketBuffer> connection_;
    uint32_t frame_ = 0;
};

TEST_F(PlayerTest, CreationValuesAndConfiguration) {
    Player* p = Player::Instance();
    EXPECT_EQ(p, Player::Instance());
    EXPECT_EQ(p->uid.low, 100u);
    EXPECT_EQ(p->uid.high, 0u);
    EXPECT_EQ(p->speedMode, 2);
    EXPECT_EQ(p->historyCapacity, 3);
    EXPECT_DOUBLE_EQ(p->lastSafePosition[0], -1);
    EXPECT_DOUBLE_EQ(p->fallStartHeight, -1);
    EXPECT_EQ(p->jump.mayJump, 1);
    EXPECT_EQ(p->stance, STANCE_UPRIGHT);
    EXPECT_EQ(p->UpdateLOD(1e12f), p->lodLevel);
    Player::DestroyInstance();

    g_config["WalkModeOn"] = "true";
    g_config["FlyStance"] = "1";
    Player* q = Player::Instance();
    EXPECT_EQ(q->speedMode, 0);
    EXPECT_EQ(q->stance, STANCE_FLY);
    q->DisableInput(true);
    EXPECT_EQ(q->inputDisabled, 1);
    q->DisableInput(false);
    EXPECT_EQ(q->inputDisabled, 0);
}

TEST_F(PlayerTest, IdlesSilentlyTapsAndRuns) {
    Player& p = *Player::Instance();
    Frames(p, 30);
    EXPECT_TRUE(SentFlags().empty());
    EXPECT_FALSE(p.Update(nullptr, 1.0 / 30.0, frame_));  // the same frame again does nothing

    // A tap of two frames (67 ms) from a standstill does not move the state.
    g_keys = {KEYMAP_FORWARD};
    Frames(p, 2);
    EXPECT_EQ(p.moveState, ANIMSTATE_IDLE);
    g_keys.clear();
    Frames(p, 1);
    // Held past 80 ms (the fourth frame is 100 ms after the first): running, as speed mode 2 asks.
    g_keys = {KEYMAP_FORWARD};
    Frames(p, 3);
    EXPECT_EQ(p.moveState, ANIMSTATE_IDLE);
    Frames(p, 1);
    EXPECT_EQ(p.moveState, ANIMSTATE_RUN);
    g_keys = {KEYMAP_HOLDWALK, KEYMAP_FORWARD};
    Frames(p, 1);
    EXPECT_EQ(p.moveState, ANIMSTATE_WALK);
    const std::vector<uint16_t> flags = SentFlags();
    ASSERT_EQ(flags.size(), 2u);
    EXPECT_EQ(flags[0], kReportMoveState);
    EXPECT_EQ(flags[1], kReportMoveState);
}

TEST_F(PlayerTest, TurnKeysTurnAndReportTheHeading) {
    Player& p = *Player::Instance();
    g_keys = {KEYMAP_TURNLEFT};
    Frames(p, 30);  // one second at 135 degrees per second
    EXPECT_NEAR(p.heading, 1350.0, 0.1);
    EXPECT_EQ(p.moveState, ANIMSTATE_TURNLEFT);
    const std::vector<uint16_t> flags = SentFlags();
    // The state change, then a heading report past every 30 degrees: 1350 / 300 -> 4.
    ASSERT_EQ(flags.size(), 5u);
    EXPECT_EQ(flags[1], kReportOrientation);
    g_keys = {KEYMAP_TURNRIGHT, KEYMAP_TURNLEFT};
    Frames(p, 10);
    EXPECT_NEAR(p.heading, 1350.0 - 450.0, 0.1);
    EXPECT_EQ(p.moveState, ANIMSTATE_TURNRIGHT);
}

}  // namespace
