// The local player's walk through a small world: heightfield ground with a ledge, a wall, a tower with a ladder and
// a pool 60 deep, driven by a key script through the input table, frame by frame. What it sends is recorded and
// the reports at the walk's turning points are compared with messages built field by field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "core/event_listener.h"
#include "game/entities/entity_links.h"
#include "game/player/player.h"
#include "game/player/player_events.h"
#include "game/player/player_hooks.h"
#include "game/player/player_types.h"
#include "net/packet_buffer.h"
#include "tools/test_server.h"

namespace {

constexpr double kDt = 1.0 / 32.0;  // exact in binary: every step below is a whole number of units
constexpr double kRadius = 35.0;
constexpr double kWallY = 800.0;
constexpr double kTowerX0 = 3000.0, kTowerX1 = 3400.0, kTowerHalfY = 200.0, kTowerTop = 400.0;
constexpr double kLadderHalfWidth = 60.0;

std::set<int> g_walkKeys;
double g_walkNow = 0;
bool g_trapdoorOpen = false;       // the floor at x 5000..5200 drops away to -1000
bool g_moveAnimationPlays = true;  // the animation system plays a move state's animation (its moving flag)
PacketBuffer* g_walkConnection = nullptr;

// The world's edge: past it there is no terrain and nothing below; the last 1000 before it are a bank 50 high (a
// last safe position needs every coordinate above 0).
constexpr double kWorldEdgeX = 20000.0;
constexpr double kBankHeight = 50.0;

// Ground: the ledge (1000 high) for x < 0, the tower's top, the pool's floor (-60), the bank by the world's edge and
// nothing past it, else 0.
bool InPool(double x, double y) { return x >= 1000 && x <= 2000 && y <= -1500 && y >= -3000; }
bool InTower(double x, double y) {
    return x >= kTowerX0 && x <= kTowerX1 && std::fabs(y) <= kTowerHalfY;
}
double Ground(double x, double y) {
    if (x >= kWorldEdgeX)
        return -1e12;
    if (x >= kWorldEdgeX - 1000.0)
        return kBankHeight;
    if (g_trapdoorOpen && x >= 5000 && x <= 5200 && std::fabs(y) <= 200)
        return -1000.0;
    if (x < 0)
        return 1000.0;
    if (InTower(x, y))
        return kTowerTop;
    if (InPool(x, y))
        return -60.0;
    return 0.0;
}

int g_ladder = 0;  // the ladder object: its address

class FakeWorld : public PlayerWorld {
public:
    bool GroundHeight(const double p[3], double* h) override {
        *h = Ground(p[0], p[1]);
        return p[0] < kWorldEdgeX;
    }
    bool WaterSurface(double x, double y, double* h) override {
        if (!InPool(x, y))
            return false;
        *h = 0;
        return true;
    }
    bool RayDown(const double p[3], double length, double* h) override {
        *h = Ground(p[0], p[1]);
        return *h <= p[2] && p[2] - *h <= length;
    }
    bool InsideTerrain(double x, double) override { return x < kWorldEdgeX; }
    bool Trace(const double*, const double*, double*) override { return false; }
    // A lift at x 7000..7200: its scene object is the platform.
    V3DOBJECT* ObjectBelow(const double* p) override {
        return p[0] >= 7000 && p[0] <= 7200 ? reinterpret_cast<V3DOBJECT*>(&g_ladder + 1) : nullptr;
    }
    void* RayObject(const double*, const double*, double) override { return nullptr; }
    bool Ladder(void* object, LadderInfo* out) override {
        if (object != &g_ladder)
            return false;
        out->base[0] = kTowerX0 - kRadius;
        out->base[1] = 0;
        out->base[2] = 0;
        out->heading = 900;  // facing +x, into the tower
        out->tilt = 0;
        out->height = static_cast<float>(kTowerTop);
        return true;
    }
};

// A capsule reduced to a point of radius 35: the wall and the tower stop it sideways, the ground from below.
class FakeMover : public PlayerMover {
public:
    void Move(const double from[3], const double target[3], bool) override {
        double p[3] = {target[0], target[1], target[2]};
        contacts = 0;
        object = nullptr;
        if (p[1] > kWallY - kRadius) {
            p[1] = kWallY - kRadius;
            contacts |= 0x1;
        }
        const bool wasOutside = from[0] <= kTowerX0 - kRadius;
        if (wasOutside && p[2] < kTowerTop && p[0] > kTowerX0 - kRadius && std::fabs(p[1]) <= kTowerHalfY + kRadius) {
            p[0] = kTowerX0 - kRadius;
            contacts |= 0x1;
            if (std::fabs(p[1]) <= kLadderHalfWidth) {
                contacts |= 0x20000;
                object = &g_ladder;
            }
        }
        const double g = Ground(p[0], p[1]);
        if (p[2] <= g) {
            p[2] = g;
            contacts |= 0x4;
        }
        std::copy(p, p + 3, position);
    }
    void GetPosition(double out[3]) override { std::copy(position, position + 3, out); }
    void SetPosition(const double p[3]) override { std::copy(p, p + 3, position); }
    uint32_t ContactFlags() override { return contacts; }
    int ContactCount() override { return contacts != 0 ? 1 : 0; }
    void* ContactObject() override { return object; }
    bool ContactNormal(double[3], double*) override { return false; }
    bool GroundMove(double, const double[3], int32_t, double offset[3]) override {
        offset[0] = offset[1] = offset[2] = 0;
        return false;
    }
    bool SomethingAbove(double) override { return false; }
    bool IsSliding() override { return false; }
    bool CanJumpAt(double) override { return true; }
    bool PlatformDisplacement(double[3]) override { return false; }
    bool StandsOnMovingBody() override { return false; }
    void SetHeading(double) override {}
    // A push moves the point along the heading's facing (heading in radians, facing 90 degrees less).
    bool Push(double heading, double amount) override {
        position[0] += std::cos(heading - M_PI / 2) * amount;
        position[1] += std::sin(heading - M_PI / 2) * amount;
        return amount != 0;
    }
    bool SetHeight(double) override { return true; }
    bool CanChangeHeight() override { return true; }
    uint32_t GroupMask() override { return mask; }
    void SetGroupMask(uint32_t m) override { mask = m; }
    void ResetContacts() override {}
    double Radius() override { return kRadius; }
    void KeepCrouched() override {}
    double position[3] = {0, 0, 0};
    uint32_t contacts = 0;
    void* object = nullptr;
    uint32_t mask = 0;
};

FakeWorld g_world;
FakeMover g_mover;

// The animation's root motion per second in the model's frame (forward is -y, left +x); climbing goes up.
bool RootMotion(double dt, double motion[3], double* fps) {
    Player* p = Player::Instance();
    *fps = 30.0;
    // What playing the move state's animation does to the actor's flags.
    const bool moveState = (p->moveState >= ANIMSTATE_WALK && p->moveState <= ANIMSTATE_SPRINT) ||
                           (p->moveState >= ANIMSTATE_STRAFE_L1 && p->moveState <= ANIMSTATE_STRAFE_R2);
    if (moveState && g_moveAnimationPlays)
        p->animationFlags |= kAnimMoving;
    else
        p->animationFlags &= ~uint32_t(kAnimMoving);
    motion[0] = motion[1] = motion[2] = 0;
    double speed = 0;
    switch (p->moveState) {
        case ANIMSTATE_WALK: speed = 160; break;
        case ANIMSTATE_JOG: speed = 320; break;
        case ANIMSTATE_RUN: speed = 448; break;
        case ANIMSTATE_STRAFE_L1: case ANIMSTATE_STRAFE_L2: motion[0] = 160 * dt; return true;
        case ANIMSTATE_STRAFE_R1: case ANIMSTATE_STRAFE_R2: motion[0] = -160 * dt; return true;
        default: return true;
    }
    if (p->stance == STANCE_CLIMB)
        motion[2] = speed * dt;
    else
        motion[1] = -speed * dt;
    return true;
}

// One message 2003 as sent at data version 23.
struct WalkSent {
    uint16_t flags = 0;
    std::vector<uint8_t> payload;
    int32_t position[3] = {0, 0, 0};
};

class PlayerWalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_walkKeys.clear();
        g_walkNow = 1000;
        g_trapdoorOpen = false;
        g_moveAnimationPlays = true;
        PlayerHook() = PlayerHooks{};
        PlayerHook().isActionKeyDown = [](int action) { return g_walkKeys.count(action) != 0; };
        PlayerHook().nowMs = [] { return g_walkNow; };
        PlayerHook().gameTime = [] { return g_walkNow / 1000.0; };
        PlayerHook().connection = [] { return g_walkConnection; };
        PlayerHook().serverDataVersion = [] { return 23; };
        PlayerHook().mover = []() -> PlayerMover* { return &g_mover; };
        PlayerHook().world = []() -> PlayerWorld* { return &g_world; };
        PlayerHook().rootMotion = RootMotion;
        connection_ = std::make_unique<PacketBuffer>(1 << 20);
        g_walkConnection = connection_.get();
        PlayerEventPool::Instance().Reset();
        g_mover = FakeMover{};
    }
    void TearDown() override {
        Player::DestroyInstance();
        PlayerHook() = PlayerHooks{};
        ResetEntityLinks();
        g_walkConnection = nullptr;
    }
    Player& Place(double x, double y, double z, float heading) {
        Player& p = *Player::Instance();
        const double at[3] = {x, y, z};
        p.PlaceByServer(at, heading);
        p.forcePositionReport = 0;
        return p;
    }
    void Frames(int count) {
        Player& p = *Player::Instance();
        for (int i = 0; i < count; ++i) {
            g_walkNow += kDt * 1000.0;
            p.ReadMovementKeys(kDt);
            p.Update(nullptr, kDt, ++frame_);
            maxZ_ = std::max(maxZ_, p.Pos.z);
        }
    }
    // Every 2003 sent since the last call.
    std::vector<WalkSent> Take() {
        std::vector<WalkSent> out;
        const PacketBufferSide& side = connection_->SendSide();
        const int header = connection_->HeaderSize();
        while (read_ + header + 2 <= side.length) {
            EXPECT_EQ(side.data[read_] | (side.data[read_ + 1] << 8), 2003);
            const uint8_t* d = side.data + read_ + header;
            WalkSent s;
            s.flags = static_cast<uint16_t>(d[0] | (d[1] << 8));
            int size = 2 + 8;
            if (s.flags & kReportMoveState) size += 1;
            if (s.flags & kReportStance) size += 1;
            const int positionAt = size - 8;
            if (s.flags & kReportPosition) size += 12;
            if (s.flags & kReportOrientation) size += 6;
            if (s.flags & kReportLoudness) size += 1;
            if (s.flags & kReportVelocity) size += 12;
            if (s.flags & kReportPosition)
                for (int i = 0; i < 3; ++i)
                    std::memcpy(&s.position[i], d + positionAt + 4 * i, 4);
            s.payload.assign(d, d + size);
            out.push_back(s);
            read_ += header + size;
        }
        return out;
    }
    std::unique_ptr<PacketBuffer> connection_;
    uint32_t frame_ = 0;
    int read_ = 0;
    double maxZ_ = -1e9;
};

TEST_F(PlayerWalkTest, IdlesWalksRunsStrafesTurnsAndJumps) {
    Player& p = Place(500, 0, 0, 900);  // facing +x on flat ground
    Frames(32);
    EXPECT_TRUE(Take().empty());  // a second of standing: nothing sent
    EXPECT_TRUE(p.onGround);
    EXPECT_DOUBLE_EQ(p.Pos.z, 0);

    // Walking: the keys count after 80 ms (three frames), then 160 units a second, 5 a frame, along +x.
    g_walkKeys = {KEYMAP_HOLDWALK, KEYMAP_FORWARD};
    Frames(3);
    EXPECT_EQ(p.moveState, ANIMSTATE_IDLE);
    Frames(1);
    EXPECT_EQ(p.moveState, ANIMSTATE_WALK);
    const double gameTimeWalk = g_walkNow / 1000.0;
    std::vector<WalkSent> sent = Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].payload, zxtest::MessageBuilder().U16(0x001).U8(ANIMSTATE_WALK).F64(gameTimeWalk).Data());
    // The walk animation moves the player from the next frame: the first position report past 300 units.
    Frames(60);
    EXPECT_NEAR(p.Pos.x, 800, 1e-9);
    EXPECT_TRUE(Take().empty());
    Frames(1);
    sent = Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].payload,
              zxtest::MessageBuilder().U16(0x004).I32(8050).I32(0).I32(0).F64(g_walkNow / 1000.0).Data());

    // Running: 448 a second, 14 a frame.
    g_walkKeys = {KEYMAP_FORWARD};
    Frames(2);
    const double x0 = p.Pos.x;
    Frames(10);
    EXPECT_EQ(p.moveState, ANIMSTATE_RUN);
    EXPECT_NEAR(p.Pos.x - x0, 140, 1e-9);
    sent = Take();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].flags & kReportMoveState, kReportMoveState);

    // Strafing left (toward +y) into the wall at 800: stopped at 800 - radius, and the side contact is reported
    // with the velocity.
    g_walkKeys = {KEYMAP_LEFT};
    Frames(200);
    EXPECT_EQ(p.moveState, ANIMSTATE_STRAFE_L2);
    EXPECT_DOUBLE_EQ(p.Pos.y, kWallY - kRadius);
    bool sideContact = false;
    for (const WalkSent& s : Take())
        sideContact |= (s.flags & (kReportSideContact | kReportVelocity)) == (kReportSideContact | kReportVelocity);
    EXPECT_TRUE(sideContact);

    // Turning: 135 degrees a second, both keys turn right.
    g_walkKeys = {KEYMAP_TURNLEFT};
    const float h0 = p.heading;
    Frames(32);
    EXPECT_NEAR(p.heading, h0 + 1350.0f, 0.5f);
    g_walkKeys = {KEYMAP_TURNLEFT, KEYMAP_TURNRIGHT};
    Frames(32);
    EXPECT_NEAR(p.heading, h0, 0.5f);
    g_walkKeys.clear();
    Frames(8);
    Take();

    // Jumps from flat ground: apex 120 running, 72 walking, landing back on the ground.
    struct Row {
        std::set<int> keys;
        double apex;
    } rows[] = {{{KEYMAP_FORWARD}, 120.0}, {{KEYMAP_FORWARD, KEYMAP_HOLDWALK}, 72.0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.apex);
        Place(500, 0, 0, 900);
        g_walkKeys = row.keys;
        Frames(8);
        ASSERT_TRUE(p.onGround);
        Take();
        maxZ_ = -1e9;
        g_walkKeys.insert(KEYMAP_JUMP);
        Frames(1);
        EXPECT_TRUE(p.IsJumping());
        sent = Take();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].flags & kReportMoveState, kReportMoveState);
        EXPECT_EQ(sent[0].payload[2], ANIMSTATE_JUMP);
        if (row.apex == 120.0) {
            // From x 556 (four running frames of 14) at 448 a second: after 1/32 s x is 570 and the arc
            // (1 - c^2) x 120 with c = (1/32) / 0.5 - 1 gives 14.53125.
            EXPECT_EQ(sent[0].payload, zxtest::MessageBuilder()
                                           .U16(kReportMoveState | kReportPosition)
                                           .U8(ANIMSTATE_JUMP)
                                           .I32(5700)
                                           .I32(0)
                                           .I32(145)
                                           .F64(g_walkNow / 1000.0)
                                           .Data());
        }
        g_walkKeys = row.keys;
        Frames(40);
        EXPECT_NEAR(maxZ_, row.apex, 1e-6);
        EXPECT_FALSE(p.IsJumping());
        EXPECT_DOUBLE_EQ(p.Pos.z, 0);
        EXPECT_EQ(p.stateFlags & 0x10000, 0u);
        g_walkKeys.clear();
        Frames(8);
    }
}

TEST_F(PlayerWalkTest, FallsOffTheLedgeClimbsTheLadderAndMeetsTheWater) {
    // Off the ledge (1000 high for x < 0, a drop that lasts past the half second after which a fall is reported):
    // the player falls and lands on the ground below.
    Player& p = Place(-200, 0, 1000, 900);
    g_walkKeys = {KEYMAP_FORWARD};
    Frames(40);
    g_walkKeys.clear();
    Frames(60);
    EXPECT_GT(p.Pos.x, 0);
    EXPECT_DOUBLE_EQ(p.Pos.z, 0);
    EXPECT_TRUE(p.onGround);
    EXPECT_FALSE(p.IsJumping());
    bool fellState = false;
    for (const WalkSent& s : Take())
        fellState |= (s.flags & kReportMoveState) && s.payload[2] == ANIMSTATE_FALLING;
    EXPECT_TRUE(fellState);

    // Into the ladder on the tower's side: attached, snapped to a rung, climbing, then stepping off on top.
    Place(2800, 0, 0, 900);
    g_walkKeys = {KEYMAP_FORWARD, KEYMAP_HOLDWALK};
    Frames(40);
    EXPECT_EQ(p.stance, STANCE_CLIMB);
    EXPECT_DOUBLE_EQ(p.Pos.x, kTowerX0 - kRadius);
    Frames(80);
    EXPECT_EQ(p.stance, STANCE_UPRIGHT);
    EXPECT_GT(p.Pos.x, kTowerX0);
    EXPECT_DOUBLE_EQ(p.Pos.z, kTowerTop);
    g_walkKeys.clear();
    Frames(8);
    EXPECT_TRUE(p.onGround);
    EXPECT_DOUBLE_EQ(p.Pos.z, kTowerTop);
    // The stances reported: climbing, then upright again on top.
    std::vector<int> stances;
    for (const WalkSent& s : Take())
        if (s.flags & kReportStance)
            stances.push_back(s.payload[(s.flags & kReportMoveState) ? 3 : 2]);
    EXPECT_EQ(stances, (std::vector<int>{STANCE_CLIMB, STANCE_UPRIGHT}));

    // Jumping off halfway up: 75 back from the ladder, falling to the ground.
    Place(2800, 0, 0, 900);
    g_walkKeys = {KEYMAP_FORWARD, KEYMAP_HOLDWALK};
    Frames(60);
    ASSERT_EQ(p.stance, STANCE_CLIMB);
    const double climbed = p.Pos.z;
    EXPECT_GT(climbed, 50);
    g_walkKeys = {KEYMAP_JUMP};
    Frames(1);
    EXPECT_EQ(p.stance, STANCE_UPRIGHT);
    EXPECT_TRUE(p.IsJumping());
    g_walkKeys.clear();
    Frames(40);
    EXPECT_FALSE(p.IsJumping());
    EXPECT_DOUBLE_EQ(p.Pos.x, kTowerX0 - kRadius - 75);
    EXPECT_DOUBLE_EQ(p.Pos.z, 0);

    // From the side (facing along the wall) the ladder is not taken.
    Place(kTowerX0 - kRadius - 50, 0, 0, 0);
    g_walkKeys = {KEYMAP_LEFT};  // facing -y, strafing left toward +x into the ladder
    Frames(40);
    EXPECT_DOUBLE_EQ(p.Pos.x, kTowerX0 - kRadius);
    EXPECT_NE(p.stance, STANCE_CLIMB);

    // Toward the pool (60 deep) facing -y: stopped at its edge.
    Place(1500, -1000, 0, 0);
    g_walkKeys = {KEYMAP_FORWARD};
    Frames(200);
    EXPECT_GT(p.Pos.y, -1500);
    EXPECT_LT(p.Pos.y, -1400);
    EXPECT_DOUBLE_EQ(p.Pos.z, 0);

    // Placed in it: deep water counts as ground, and nothing pulls the player down.
    g_walkKeys.clear();
    Place(1500, -2000, -30, 0);
    Frames(32);
    EXPECT_TRUE(p.inDeepWater);
    EXPECT_TRUE(p.onGround);
    EXPECT_DOUBLE_EQ(p.Pos.z, -30);
    EXPECT_FLOAT_EQ(p.waterDepth, 60.0f);
    g_walkKeys = {KEYMAP_JUMP};
    Frames(4);
    EXPECT_FALSE(p.IsJumping());  // no jump in deep water
}

// Falling without a jump: gravity of 980 a second squared, integrated by the step's own vertical velocity, from a
// standstill in the air or from the -980 that standing on the ground holds. The expected heights are the closed
// form z0 + v0 t - 490 t^2 of those steps.
TEST_F(PlayerWalkTest, FallsAtFullGravity) {
    struct Row {
        const char* name;
        double x, z0;
        bool standing;  // on the floor at z0 until the trapdoor under it opens
        double dt;
        int frames;
    } const rows[] = {
        {"placed in the air, 0.02 s frames", 500, 10, false, 0.02, 2},
        {"placed in the air, 0.05 s frames", 500, 10, false, 0.05, 2},
        {"placed in the air, five frames", 500, 200, false, 0.02, 5},
        {"through a trapdoor, 0.02 s frames", 5100, 0, true, 0.02, 2},
        {"through a trapdoor, three frames", 5100, 0, true, 0.02, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Player::DestroyInstance();
        g_trapdoorOpen = false;
        Player& p = Place(row.x, 0, row.z0, 900);
        auto frame = [&] {
            g_walkNow += row.dt * 1000.0;
            p.ReadMovementKeys(row.dt);
            p.Update(nullptr, row.dt, ++frame_);
        };
        double z0 = row.z0, v0 = 0, t = row.frames * row.dt;
        if (row.standing) {
            for (int i = 0; i < 4; ++i)
                frame();
            ASSERT_TRUE(p.onGround);
            ASSERT_DOUBLE_EQ(p.Pos.z, row.z0);
            // The frame the floor goes is still integrated as on the ground, with the -980 the ground holds: it
            // already falls at that speed, and the fall goes on from it.
            g_trapdoorOpen = true;
            frame();
            ASSERT_FALSE(p.onGround);
            z0 -= 980.0 * row.dt + 490.0 * row.dt * row.dt;
            ASSERT_NEAR(p.Pos.z, z0, 1e-9);
            v0 = -980.0;
            t -= row.dt;
        }
        for (int i = row.standing ? 1 : 0; i < row.frames; ++i)
            frame();
        EXPECT_FALSE(p.IsJumping());
        EXPECT_NEAR(p.Pos.z, z0 + v0 * t - 490.0 * t * t, 1e-9);
    }
}

// Walking off the ledge: the frame that leaves it is still integrated as on the ground, with the -980 that the
// ground holds, so it already drops 19.796 (frames of 0.02 s) or 50.225 (0.05 s); the fall goes on from that speed,
// as through a trapdoor (the heights are the closed form of those steps).
TEST_F(PlayerWalkTest, WalksOffTheLedgeWithTheGroundsVerticalSpeed) {
    const std::pair<double, double> firstDrop[] = {{0.02, -19.796}, {0.05, -50.225}};
    for (const auto& [dt, drop] : firstDrop) {
        SCOPED_TRACE(dt);
        Player::DestroyInstance();
        Player& p = Place(-60, 0, 1000, 900);
        auto frame = [&] {
            g_walkNow += dt * 1000.0;
            p.ReadMovementKeys(dt);
            p.Update(nullptr, dt, ++frame_);
        };
        for (int i = 0; i < 4; ++i)
            frame();
        ASSERT_TRUE(p.onGround);
        g_walkKeys = {KEYMAP_FORWARD, KEYMAP_HOLDWALK};
        int frames = 0;
        while (p.onGround && frames < 200) {
            frame();
            ++frames;
        }
        ASSERT_FALSE(p.onGround);
        ASSERT_GT(p.Pos.x, 0);
        const double z0 = 1000.0 + drop;
        ASSERT_NEAR(p.Pos.z, z0, 1e-9);
        for (int i = 1; i <= 3; ++i) {
            frame();
            const double t = i * dt;
            EXPECT_NEAR(p.Pos.z, z0 - 980.0 * t - 490.0 * t * t, 1e-9) << i;
        }
    }
    g_walkKeys.clear();
}

// Running off the world's edge, where there is no terrain and nothing below: the fall-through guard brings the player
// back to where it last stood, 10 higher, once it has dropped more than 100 (it does not fall for ever).
TEST_F(PlayerWalkTest, RunningOffTheWorldsEdgeComesBackToWhereItLastStood) {
    Player& p = Place(kWorldEdgeX - 100, 500, kBankHeight, 900);
    Frames(4);
    ASSERT_TRUE(p.onGround);
    g_walkKeys = {KEYMAP_FORWARD};
    int frames = 0;
    while (p.onGround && frames < 200) {
        Frames(1);
        ++frames;
    }
    ASSERT_FALSE(p.onGround);
    const double leftAt = p.Pos.x;
    ASSERT_GE(leftAt, kWorldEdgeX);
    g_walkKeys.clear();
    double lowest = p.Pos.z;
    for (frames = 0; frames < 64 && p.Pos.x >= kWorldEdgeX; ++frames) {
        Frames(1);
        lowest = std::min(lowest, p.Pos.z);
    }
    EXPECT_LT(p.Pos.x, kWorldEdgeX) << "still past the edge at z " << p.Pos.z;
    EXPECT_DOUBLE_EQ(p.Pos.z, kBankHeight + 10.0);
    EXPECT_DOUBLE_EQ(p.Pos.y, 500.0);
    // It fell no further than the guard lets it: a little over 100 in the frame that passes the mark.
    EXPECT_GT(lowest, kBankHeight - 200.0);
}

// On a ladder the root motion climbs only while the move state's animation plays (the actor's moving flag).
TEST_F(PlayerWalkTest, ClimbsOnlyWhileTheMoveAnimationPlays) {
    Player& p = Place(2800, 0, 0, 900);
    g_walkKeys = {KEYMAP_FORWARD, KEYMAP_HOLDWALK};
    Frames(40);
    ASSERT_EQ(p.stance, STANCE_CLIMB);
    for (const bool plays : {false, true}) {
        SCOPED_TRACE(plays ? "playing" : "not playing");
        g_moveAnimationPlays = plays;
        const double z = p.Pos.z;
        Frames(8);
        EXPECT_EQ(p.stance, STANCE_CLIMB);
        EXPECT_EQ(p.moveState, ANIMSTATE_WALK);
        EXPECT_NEAR(p.Pos.z - z, plays ? 8 * 160 * kDt : 0.0, 1e-9);
    }
}

// Player events of the platform kinds, in order.
class PlatformEvents : public EventListener {
public:
    bool OnEvent(ListenerEvent*& event) override {
        if (event != nullptr && event->source == EventSource::Player &&
            (event->kind == kPlayerEventPlatformAttached || event->kind == kPlayerEventPlatformLeft))
            kinds.push_back(event->kind);
        return false;
    }
    std::vector<int32_t> kinds;
};

TEST_F(PlayerWalkTest, PlatformsPushesAndStuckRecovery) {
    // Platforms: attaching when one is found below, once; leaving when none is; the server's word too.
    PlatformEvents events;
    Player& p = Place(6900, 0, 0, 900);
    p.UpdatePlatform();
    EXPECT_FALSE(p.attached);
    Place(7100, 0, 0, 900);
    p.UpdatePlatform();
    p.UpdatePlatform();
    EXPECT_TRUE(p.attached);
    Place(7300, 0, 0, 900);
    p.UpdatePlatform();
    EXPECT_FALSE(p.attached);
    int platform = 0;
    p.SetPlatform(reinterpret_cast<V3DOBJECT*>(&platform), true);
    EXPECT_EQ(p.platformObject, reinterpret_cast<V3DOBJECT*>(&platform));
    p.SetPlatform(nullptr, false);
    EXPECT_EQ(events.kinds, (std::vector<int32_t>{kPlayerEventPlatformAttached, kPlayerEventPlatformLeft,
                                                  kPlayerEventPlatformAttached, kPlayerEventPlatformLeft}));

    // A push requested by a moving object: its travel x 0.01 along the heading, and the next report carries the
    // position.
    Place(500, 0, 0, 900);
    Take();
    p.RequestPush(&platform, 2000.0);
    Frames(1);
    EXPECT_NEAR(p.Pos.x, 520, 1e-9);
    EXPECT_EQ(p.pushingObject, nullptr);
    std::vector<WalkSent> sent = Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].flags, kReportPosition);
    EXPECT_EQ(sent[0].position[0], 5200);

    // Stuck: three positions in the history, in contact, not on the ground and not moving for more than 500 ms:
    // the player goes back to the oldest.
    Place(500, 0, 50, 900);
    p.positionHistory.clear();
    const double a[3] = {100, 0, 0}, b[3] = {300, 0, 0}, c[3] = {400, 0, 0};
    p.RecordPosition(a, kRadius, g_walkNow);
    p.RecordPosition(b, kRadius, g_walkNow);
    p.RecordPosition(c, kRadius, g_walkNow);
    p.RecordPosition(c, kRadius, g_walkNow);  // within the radius of a stored one: not kept
    EXPECT_EQ(p.positionHistory.size(), 9u);
    p.onGround = 0;
    p.inContact = 1;
    g_walkNow += 600;
    Frames(1);
    EXPECT_NEAR(p.Pos.x, 100, 1e-9);
    EXPECT_DOUBLE_EQ(p.Pos.z, 0);
    // The oldest was taken; landing there on the ground records it again, newest last.
    ASSERT_EQ(p.positionHistory.size(), 9u);
    EXPECT_DOUBLE_EQ(p.positionHistory[0], 300);
    EXPECT_DOUBLE_EQ(p.positionHistory[6], 100);
}

// A camera that records what the player asks of it.
class FakeCamera : public PlayerCamera {
public:
    int GetMode() override { return mode; }
    void SetMode(int m) override {
        previous = mode;
        mode = m;
    }
    void RestoreMode() override { mode = previous; }
    bool MouseLook() override { return mouseLook; }
    bool FirstPerson() override { return false; }
    void SetHeading(float h) override { heading = h; }
    void AddHeading(float amount) override { heading += amount; }
    void AddPitch(float amount) override { pitch += amount; }
    float GetPitch() override { return pitch; }
    int mode = kFollow, previous = kFollow;
    bool mouseLook = true;
    float heading = 0, pitch = 0;
};

FakeCamera g_camera;
bool g_alt = false;
int g_cursor[2] = {-1, -1};

TEST_F(PlayerWalkTest, MouseLookTurnKeysAndTheCursor) {
    g_camera = FakeCamera{};
    g_alt = false;
    PlayerHook().camera = []() -> PlayerCamera* { return &g_camera; };
    PlayerHook().altDown = [] { return g_alt; };
    PlayerHook().screenSize = [](int* w, int* h, int* x, int* y) { *w = 800, *h = 600, *x = 10, *y = 20; };
    PlayerHook().setCursorPosition = [](int x, int y) { g_cursor[0] = x, g_cursor[1] = y; };
    Player& p = Place(500, 0, 0, 900);

    // Following: the mouse turns the player (factor 2) and pitches the camera.
    p.OnMouseLook(-10, 3);
    EXPECT_FLOAT_EQ(p.input.turnAmount, 20.0f);
    EXPECT_FLOAT_EQ(g_camera.pitch, -6.0f);
    Frames(1);
    EXPECT_FLOAT_EQ(p.heading, 920.0f);

    // Turn keys turn the camera with the player.
    g_walkKeys = {KEYMAP_TURNLEFT};
    Frames(1);
    EXPECT_NEAR(g_camera.heading, 1350.0 * kDt, 1e-3);
    g_walkKeys.clear();

    // Alt switches the camera to rotating around the player: the mouse turns the camera only.
    g_alt = true;
    Frames(1);
    EXPECT_EQ(g_camera.mode, PlayerCamera::kRotate);
    const float heading = p.heading;
    p.OnMouseLook(5, 0);
    EXPECT_FLOAT_EQ(g_camera.heading, -10.0f);
    Frames(1);
    EXPECT_FLOAT_EQ(p.heading, heading);

    // The cursor goes back to the window's middle while the mouse steers, never when already there.
    p.RecentreCursor(400, 300);
    EXPECT_EQ(g_cursor[0], -1);
    p.RecentreCursor(410, 290);
    EXPECT_EQ(g_cursor[0], 410);
    EXPECT_EQ(g_cursor[1], 320);
    g_camera.mouseLook = false;
    g_cursor[0] = -1;
    p.RecentreCursor(0, 0);
    EXPECT_EQ(g_cursor[0], -1);
}

}  // namespace

// The collision groups come with the area's PvP flag. A physics character joins its scene some steps after it is
// made: until then there is nothing to set, and the first frame it can move sets them; the same character keeps
// what others change later, a character made again gets them anew.
TEST_F(PlayerWalkTest, CollisionGroupsFollowTheAreaAndEveryNewPhysicsCharacter) {
    constexpr uint32_t kAlways = 0x458202FCu, kPvp = 0x30000000u;
    bool joined = false;
    static bool* s_joined = nullptr;
    s_joined = &joined;
    PlayerHook().mover = []() -> PlayerMover* { return *s_joined ? &g_mover : nullptr; };
    Player& p = Place(500, 0, 0, 900);
    p.physicsCharacter = 7;
    p.SetAreaPvP(true);
    Frames(2);
    EXPECT_EQ(g_mover.mask, 0u);  // not in its scene yet

    joined = true;
    Frames(1);
    EXPECT_EQ(g_mover.mask, kAlways | kPvp);

    p.SetAreaPvP(false);
    EXPECT_EQ(g_mover.mask, kAlways);
    g_mover.mask = 0x4;  // changed by someone else (e.g. walking out of another character)
    Frames(3);
    EXPECT_EQ(g_mover.mask, 0x4u);

    p.physicsCharacter = 8;  // made again (the world's physics were reset)
    Frames(1);
    EXPECT_EQ(g_mover.mask, kAlways | 0x4u);
}
