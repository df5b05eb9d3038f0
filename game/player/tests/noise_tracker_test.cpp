// The player's noise tracker: footstep noise from surface, step kind, mode and armour, the 50 ms samples, the three
// windows, and the footsteps of the local player raising the movement report's loudness.
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <memory>

#include "game/entities/actor_links.h"
#include "game/entities/entity_links.h"
#include "game/player/noise_tracker.h"
#include "game/player/player.h"
#include "game/player/player_events.h"
#include "game/player/player_hooks.h"
#include "game/player/player_types.h"
#include "net/packet_buffer.h"

namespace {

TEST(NoiseTrackerTest, FootstepNoiseByArmourSurfaceStepAndMode) {
    struct Row {
        const char* armour;
        int mode;
        int stepKind;
        const char* surface;
        float noise;
    };
    const Row rows[] = {
        {"hvy_armor", 0, 0, "metal", 1.0f},    // case-free armour below
        {"HVY_Armor", 0, 0, "metal", 1.0f},    {"cloth", 0, 0, "metal", 0.5f},
        {"armor", 0, 0, "grass", 0.375f},      {nullptr, 0, 0, "gravel", 0.2f},
        {"parka", 0, 0, "metal", 0.25f},       // not an armour name: class 0
        {"heavy", 0, 0, "lava", 0.5f},         // not in the table: 0.5
        {"heavy", 0, 0, "Metal", 0.5f},        // surfaces match exactly
        {"heavy", 0, 4, "metal", 0.7f},        {"heavy", 0, 13, "metal", 0.7f},
        {"heavy", 0, 2, "metal", 1.0f},        {"heavy", 1, 0, "metal", 0.5f},
        {"heavy", 2, 0, "metal", 0.2f},        {"heavy", 5, 0, "metal", 0.0f},
        {"batt_armor", 3, 11, "cainlink", 0.63f},
    };
    for (const Row& r : rows) {
        NoiseTracker t;
        t.SetArmour(r.armour);
        t.SetMovementMode(r.mode);
        t.OnFootstep(r.stepKind, r.surface);
        EXPECT_FLOAT_EQ(t.FootstepNoise(), r.noise) << (r.armour ? r.armour : "none") << " " << r.surface;
    }
}

TEST(NoiseTrackerTest, SamplesEvery50MsAndKeepsTheLouderStep) {
    NoiseTracker t;
    EXPECT_FLOAT_EQ(t.armorFactor, 0.25f);
    EXPECT_FALSE(t.Sample(50.0, false));  // not above 50 ms since creation
    EXPECT_TRUE(t.Sample(50.5, false));
    t.SetArmour("hvy_armor");
    t.OnFootstep(0, "metal");
    t.OnFootstep(0, "dirt");  // quieter: the louder of the period counts
    EXPECT_FLOAT_EQ(t.FootstepNoise(), 1.0f);
    EXPECT_FALSE(t.Sample(90.5, false));  // 40 ms: no sample
    ASSERT_TRUE(t.Sample(101.0, false));
    EXPECT_FLOAT_EQ(t.history[t.historyIndex], 0.4f);
    EXPECT_FLOAT_EQ(t.FootstepNoise(), 0.0f);
    EXPECT_FLOAT_EQ(t.shortWindow, 0.4f);
    // Object and other noise: 0.9 x object + 0.4 x (footstep + other), at most 1.
    t.AddNoise(0.5f);
    t.AddNoise(0.25f);
    ASSERT_TRUE(t.Sample(152.0, false));
    EXPECT_FLOAT_EQ(t.history[t.historyIndex], 0.2f);
    EXPECT_FLOAT_EQ(t.shortWindow, 0.3f);  // 0.4 one sample back, weighed 0.75

    // Mode 5: steps add nothing and the sample is the ride noise.
    t.SetMovementMode(5);
    t.OnFootstep(0, "metal");
    EXPECT_FLOAT_EQ(t.FootstepNoise(), 0.0f);
    t.rideNoise = 0.6f;
    t.rideFactor = 0.5f;
    ASSERT_TRUE(t.Sample(203.0, false));
    EXPECT_FLOAT_EQ(t.history[t.historyIndex], 0.3f);
    EXPECT_FLOAT_EQ(t.rideNoise, 0.0f);
    // Riding in any mode samples the ride noise too.
    t.SetMovementMode(0);
    t.OnFootstep(0, "metal");
    ASSERT_TRUE(t.Sample(254.0, true));
    EXPECT_FLOAT_EQ(t.history[t.historyIndex], 0.0f);
}

TEST(NoiseTrackerTest, WindowsWeighTheHistory) {
    NoiseTracker t;
    double now = 0;
    auto sample = [&](float noise) {
        t.AddNoise(noise / 0.4f);
        now += 51.0;
        ASSERT_TRUE(t.Sample(now, false));
    };
    sample(0.8f);
    for (int i = 0; i < 60; ++i)
        sample(0.0f);
    EXPECT_FLOAT_EQ(t.longWindow, 0.8f);
    EXPECT_FLOAT_EQ(t.shortWindow, 0.0f);
    sample(0.0f);
    EXPECT_FLOAT_EQ(t.longWindow, 0.0f);
    // The medium window: nine samples at full weight, then 14/15 down to 1/15.
    sample(0.6f);
    for (int i = 0; i < 9; ++i)
        sample(0.0f);
    EXPECT_NEAR(t.mediumWindow, 0.6f * 14.0f / 15.0f, 1e-6f);
    EXPECT_FLOAT_EQ(t.WindowMax(4, 0, 0.25f), 0.0f);
    // The clock is kept in double precision: the 50 ms step still resolves after weeks of play.
    const double weeks = 3.0 * 7 * 24 * 3600 * 1000;
    EXPECT_TRUE(t.Sample(weeks, false));
    EXPECT_FALSE(t.Sample(weeks + 40.0, false));
    EXPECT_TRUE(t.Sample(weeks + 51.0, false));
}

// The local player: footsteps through the actor links make the movement report carry a loudness.
class PlayerNoiseTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlayerHook() = PlayerHooks{};
        PlayerHook().nowMs = [] { return now_; };
        PlayerHook().gameTime = [] { return now_ / 1000.0; };
        PlayerHook().connection = [] { return connection_.get(); };
        PlayerHook().serverDataVersion = [] { return 23; };
        connection_ = std::make_unique<PacketBuffer>(4096);
        PlayerEventPool::Instance().Reset();
        RegisterNoiseTracker();
        now_ = 1000;
    }
    void TearDown() override {
        Player::DestroyInstance();
        PlayerHook() = PlayerHooks{};
        ResetEntityLinks();
        connection_.reset();
    }
    // The loudness byte of the last report that carried one, -1 for none.
    int LastLoudness() const {
        const PacketBufferSide& side = connection_->SendSide();
        int at = 0, loud = -1;
        while (at + 6 <= side.length) {
            const uint16_t f = uint16_t(side.data[at + 4] | (side.data[at + 5] << 8));
            int size = 4 + 2 + 8, offset = 6;
            const std::pair<int, int> before[] = {
                {kReportMoveState, 1}, {kReportStance, 1}, {kReportPosition, 12}, {kReportOrientation, 6}};
            for (auto [flag, bytes] : before)
                if (f & flag) {
                    size += bytes;
                    offset += bytes;
                }
            if (f & kReportLoudness) {
                loud = side.data[at + offset];
                size += 1;
            }
            if (f & kReportVelocity)
                size += 12;
            at += size;
        }
        return loud;
    }
    static double now_;
    static std::unique_ptr<PacketBuffer> connection_;
};
double PlayerNoiseTest::now_ = 0;
std::unique_ptr<PacketBuffer> PlayerNoiseTest::connection_;

TEST_F(PlayerNoiseTest, FootstepsRaiseTheReportedLoudness) {
    Player& p = *Player::Instance();
    ASSERT_EQ(p.GetArmorSoundState(), &p.noise);
    p.noise.SetArmour("heavy");
    uint32_t frame = 0;
    auto frames = [&](int count, bool stepping) {
        for (int i = 0; i < count; ++i) {
            if (stepping)
                ActorLink().armorSoundStep(p.GetArmorSoundState(), "metal", p.noise.armorClass);
            now_ += 1000.0 / 30.0;
            p.Update(nullptr, 1.0 / 30.0, ++frame);
        }
    };
    frames(5, false);
    EXPECT_EQ(LastLoudness(), -1);
    frames(5, true);
    EXPECT_EQ(LastLoudness(), 102);  // 0.4 x 255
    // Silence: the long window holds the level for 61 samples (about three seconds), then it drops to 0.
    frames(60, false);
    EXPECT_EQ(LastLoudness(), 102);
    frames(70, false);
    EXPECT_EQ(LastLoudness(), 0);
}

}  // namespace
