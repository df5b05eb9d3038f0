// Shared by the camera tests: a scripted player, scripted collision answers and a stepped game clock.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/game_clock.h"
#include "game/player/camera/camera_controller.h"
#include "game/player/camera/camera_player.h"
#include "platform/os/time_source.h"

namespace camtest {

constexpr double kPi = 3.14159265358979323846;

using velmora::camera::Vec3d;
using velmora::camera::Vec3f;

// The player as a test sets it up; the calls it receives are recorded.
struct FakePlayer : velmora::camera::CameraPlayer {
    bool present = true;
    double position[3] = {0, 0, 0};
    float perpendicularHeading = 0, heading = 900, pitch = 0, scale = 1, eyeHeight = 165;
    int32_t stance = 0;
    bool combat = false, jumping = false, mount = false, deadOrDisabled = false, mainHandFlagged = false;
    int mountKind = 0;
    float cursorX = 0.5f, cursorY = 0.5f;
    bool sceneObject = true, firstPersonBit = false;
    float aimHorizontal = -1, aimVertical = -1;
    std::vector<float> turns;
    std::vector<std::string> calls;

    bool Present() override { return present; }
    void GetPosition(double out[3]) override {
        for (int i = 0; i < 3; ++i)
            out[i] = position[i];
    }
    float GetPerpendicularHeading() override { return perpendicularHeading; }
    void SetHeading(float h) override {
        heading = h;
        calls.push_back("heading " + std::to_string(int(h)));
    }
    float GetHeading() override { return heading; }
    float GetPitch() override { return pitch; }
    float GetScale() override { return scale; }
    float GetEyeHeight() override { return eyeHeight; }
    int32_t GetStance() override { return stance; }
    bool InCombatMode() override { return combat; }
    bool IsJumping() override { return jumping; }
    bool HasMount() override { return mount; }
    int MountKind() override { return mountKind; }
    bool IsMounted() override { return mount && (stance == 4 || stance == 5); }
    bool IsDeadOrDisabled() override { return deadOrDisabled; }
    bool IsMainHandFlagged() override { return mainHandFlagged; }
    void GetCursor(float* x, float* y) override {
        *x = cursorX;
        *y = cursorY;
    }
    void AddTurn(float amount) override { turns.push_back(amount); }
    void SetAimFractions(float h, float v) override {
        aimHorizontal = h;
        aimVertical = v;
    }
    bool HasSceneObject() override { return sceneObject; }
    void SetFirstPersonBit(bool on) override { firstPersonBit = on; }
    void PlayWeaponAnim(int action) override { calls.push_back("weapon " + std::to_string(action)); }
    void RefreshEquipment(int slot, int argument) override {
        calls.push_back("equipment " + std::to_string(slot) + " " + std::to_string(argument));
    }
};

// The answer the next ray or sweep gets (one-shot), and what the last query asked.
struct ScriptedCollision {
    static inline bool hit = false;
    static inline double point[3] = {0, 0, 0};
    static inline float distanceOrFraction = 0;
    static inline uint32_t lastMask = 0;
    static inline float lastLength = 0, lastRadius = 0;
    static inline int queries = 0;

    static void Install() {
        hit = false;
        queries = 0;
        auto& links = velmora::camera::CameraCollision();
        links.castRay = [](const double*, const float*, float length, uint32_t mask, double out[3], float* d) {
            return Answer(length, 0, mask, out, d);
        };
        links.sweepSphere = [](const double*, float radius, const float*, float length, uint32_t mask, double out[3],
                               float* f) { return Answer(length, radius, mask, out, f); };
    }
    static void Uninstall() { velmora::camera::CameraCollision() = {}; }
    // A hit at distance along the direction from start (for a sweep, as a fraction of length).
    static void HitAt(const Vec3d& start, const Vec3f& direction, float distance, float length, bool sweep) {
        hit = true;
        for (int i = 0; i < 3; ++i)
            point[i] = start[i] + double(direction[i]) * distance;
        distanceOrFraction = sweep ? distance / length : distance;
    }

private:
    static bool Answer(float length, float radius, uint32_t mask, double out[3], float* value) {
        ++queries;
        lastMask = mask;
        lastLength = length;
        lastRadius = radius;
        if (!hit)
            return false;
        for (int i = 0; i < 3; ++i)
            out[i] = point[i];
        *value = distanceOrFraction;
        return true;
    }
};

// A game clock on a stepped time source, made fresh for the test.
class SteppedClock {
public:
    SteppedClock() : scope_(time_) {
        delete GameClock::Instance();
        clock_ = GameClock::Instance();
    }
    // The clock stays (a later log line would otherwise make one on the real source, which sleeps).
    ~SteppedClock() = default;
    // One frame of ms milliseconds.
    double Step(uint32_t ms) {
        time_.AdvanceMilliseconds(ms);
        return clock_->Update();
    }
    GameClock& Clock() { return *clock_; }

private:
    os::ManualTimeSource time_;
    os::ScopedTimeSource scope_;
    GameClock* clock_ = nullptr;
};

// Installs the fake player and the scripted collision for the fixture's life.
class CameraFixture : public ::testing::Test {
protected:
    void SetUp() override {
        velmora::camera::SetCameraPlayer(&player);
        ScriptedCollision::Install();
    }
    void TearDown() override {
        velmora::camera::SetCameraPlayer(nullptr);
        ScriptedCollision::Uninstall();
    }
    FakePlayer player;
};

inline void ExpectNear3(const Vec3d& a, const Vec3d& b, double tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

}  // namespace camtest
