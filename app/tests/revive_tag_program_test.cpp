// A revived character's name tag in the whole client (WinMain in a forked child on SDL offscreen, OpenGL on Mesa,
// OpenAL's null output) against the demo, at the frame rates a slow machine gives: the demo's Ranger, the player's
// target, dies and comes back again and again, at 30, 4, 2 and 1 frames a second of game time (a stepped clock: each
// world frame lasts exactly its share of a second, however long Mesa takes to draw it), with its health back in the
// same frame as its death, in the next one (where frames are quick, the death clip is still blending in then) and
// after the clip has ended. Each time it must stand up again within a bound of game time and stay up (a revival
// during the death's blend left it lying in its death pose, and its tag down with its head), and in every frame its
// name tag's anchor must stand over the head the body was drawn with.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/actor_overhead.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "models/v3d_instance.h"
#include "models/v3d_model.h"
#include "platform/os/time_source.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"

namespace {

using namespace programtest;

constexpr int kRunSeconds = 420;  // about two minutes alone; a loaded machine runs the sanitized build slower
constexpr UID kRangerUid{703, 0xA0000001u};  // the demo's equipped NPC, near the start
constexpr float kNearFollowDistance = 100;   // the camera close behind the player: the Ranger in view, tag drawn
constexpr int kHealth = 16;                  // the health attribute, thousandths of full
constexpr double kTagAboveHead = 20.0;       // the display's anchor over the head sphere
// The sample's death clip lowers the pelvis (and the head bone under it) by 0.4 of the body's height over half a
// second; a head within a tenth of the height of where it stood counts as standing. (The sample skeleton's bones rest
// at the body's origin: the standing head bone lies at height 0, and the tag 20 units over it.)
constexpr double kStandingShare = 0.1;
// Game time a revived body may take to be up again (the sample has no getting-up clip: the idle takes over at once),
// and how long after it must stay up.
constexpr double kStandUpBound = 1.0, kWatchAfter = 2.0;
// A moment after the death clip has ended (half a second long).
constexpr double kAfterClip = 1.5;
constexpr double kSameSpot = 1.0;  // units between the tag's column and the drawn head's

// A clock that runs as the system's until Step(); from then on it moves only when the main thread sleeps, by the
// time asked. The frame's extra sleep then is each world frame's whole length as the program sees it. Other threads
// sleep for real and read the stepped time.
class SteppedClock : public os::TimeSource {
public:
    SteppedClock(os::TimeSource& system, std::thread::id main) : system_(system), main_(main) {}
    uint32_t TickCount() override {
        return stepped_ ? tick_ + static_cast<uint32_t>(sleptMs_.load()) : system_.TickCount();
    }
    int64_t PerfCounter() override {
        return stepped_ ? perf_ + sleptMs_.load() * system_.PerfFrequency() / 1000 : system_.PerfCounter();
    }
    int64_t PerfFrequency() override { return system_.PerfFrequency(); }
    uint64_t CycleCounter() override { return system_.CycleCounter(); }  // its rate was measured at start-up
    double MonotonicSeconds() override {
        return stepped_ ? mono_ + double(sleptMs_.load()) / 1000.0 : system_.MonotonicSeconds();
    }
    uint64_t UtcFileTime() override {
        return stepped_ ? utc_ + uint64_t(sleptMs_.load()) * 10000 : system_.UtcFileTime();
    }
    void Sleep(uint32_t milliseconds) override {
        if (stepped_ && std::this_thread::get_id() == main_)
            sleptMs_ += milliseconds;
        else
            system_.Sleep(milliseconds);
    }
    // Called on the main thread, between frames.
    void Step() {
        tick_ = system_.TickCount();
        perf_ = system_.PerfCounter();
        mono_ = system_.MonotonicSeconds();
        utc_ = system_.UtcFileTime();
        stepped_ = true;
    }

private:
    os::TimeSource& system_;
    std::thread::id main_;
    std::atomic<bool> stepped_{false};
    uint32_t tick_ = 0;
    int64_t perf_ = 0;
    double mono_ = 0;
    uint64_t utc_ = 0;
    std::atomic<int64_t> sleptMs_{0};
};

enum class Moment { kSameFrame, kNextFrame, kAfterClip };

struct Case {
    int framesPerSecond;
    Moment moment;
};
constexpr Case kCases[] = {
    {30, Moment::kSameFrame}, {30, Moment::kNextFrame}, {30, Moment::kAfterClip}, {4, Moment::kSameFrame},
    {4, Moment::kNextFrame},  {4, Moment::kAfterClip},  {2, Moment::kSameFrame},  {2, Moment::kNextFrame},
    {2, Moment::kAfterClip},  {1, Moment::kSameFrame},  {1, Moment::kNextFrame},  {1, Moment::kAfterClip},
};

std::string CaseName(const Case& c) {
    static const char* const kMoments[] = {"same frame", "next frame", "after clip"};
    return std::to_string(c.framesPerSecond) + "/s " + kMoments[int(c.moment)];
}

// What one frame showed of the Ranger: its head's height over its place as drawn, and where the tag's anchor stood
// against the drawn head.
struct Look {
    bool valid = false;
    double headHeight = 0;  // the drawn head over the actor's place
    double tagOff = 0;      // the tag's anchor from the drawn head's column, horizontally
    double tagOver = 0;     // the tag's anchor over the drawn head
};

struct Run : StepRun {
    double standing = -1e9;  // the head's height over the place while it stands, before the first death
    double height = 0;       // the body's height
    double since = 0;        // game time since the revival
    double deadFor = 0;      // game time since the death
    int framesSince = 0;
    int upFrames = 0;
    bool laidDown = false;  // the body was seen down before its revival
    double worst = 1e9;     // the lowest head seen once it should stand
    double worstAt = 0;
    double lowestTag = 1e9;            // the lowest tag anchor over the drawn head seen
    double widestTag = 0;              // the farthest tag column from the head's
    std::vector<std::string> results;  // per case: "<case>: up" or what went wrong
};
Run g_run;
std::unique_ptr<SteppedClock> g_clock;

Actor* Ranger() {
    GameWorld* world = TheGameWorld();
    return world && LoginFlow().gameState == kGameInWorld ? world->FindCharacter(kRangerUid) : nullptr;
}

float FrameStep() {
    GameWorld* world = TheGameWorld();
    return world && world->scene ? world->scene->lastStep : 0.0f;
}

// The frame's picture of the Ranger: its body's head as the instance drew it (at the instance's place), the tag's
// anchor as the display places it over the head sphere from the actor's own place.
Look LookAt(const Actor* a) {
    Look look;
    V3DINSTANCE* instance = a && a->sceneObject ? V3D_GetObjectInstance(a->sceneObject) : nullptr;
    if (!instance || !a->model || !a->model->headNode || !a->inView)
        return look;
    double offset[3] = {0, 0, 0};
    V3D_GetInstanceNodePosition(a->model->headNode, offset, instance);
    const double head[3] = {instance->position[0] + offset[0], instance->position[1] + offset[1],
                            instance->position[2] + offset[2]};
    const double tag[3] = {a->Pos.x + offset[0], a->Pos.y + offset[1],
                           a->Pos.z + offset[2] + 2.0 * double(a->model->headNode->sphereRadius) + kTagAboveHead};
    look.valid = true;
    look.headHeight = head[2] - instance->position[2];
    look.tagOff = std::hypot(tag[0] - head[0], tag[1] - head[1]);
    look.tagOver = tag[2] - head[2];
    return look;
}

void SetHealth(uint32_t value) {
    Ranger()->SetAttribute(kHealth, value, 0, nullptr);
}

bool Standing(const Look& look) {
    return look.valid && look.headHeight >= g_run.standing - kStandingShare * g_run.height;
}

std::string Diagnosis() {
    const Look look = LookAt(Ranger());
    char text[256];
    std::snprintf(text, sizeof text,
                  " state %d standing %.1f height %.1f head now %.1f (valid %d) since %.2f s (%d frames) dead for "
                  "%.2f s; results [%zu]",
                  int(LoginFlow().gameState), g_run.standing, g_run.height, look.headHeight, int(look.valid),
                  g_run.since, g_run.framesSince, g_run.deadFor, g_run.results.size());
    std::string out = text;
    for (const std::string& r : g_run.results)
        out += " " + r + ";";
    return out;
}

void OnFrame() {
    g_run.Advance([] { return Diagnosis(); });
}

// The steps of one case: standing in view at the case's frame rate, the death, the revival at its moment, then the
// watch until the bound and after.
void AddCase(std::vector<Step>* road, const Case& c) {
    auto frames = std::make_shared<int>(0);
    road->push_back({"standing at the case's frame rate",
                     [c, frames] {
                         Frame().extraSleepMs = uint32_t(1000 / c.framesPerSecond);
                         // Three frames standing in view at the case's rate.
                         *frames = Standing(LookAt(Ranger())) ? *frames + 1 : 0;
                         return *frames >= 3;
                     },
                     [c] {
                         SetHealth(0);
                         g_run.deadFor = 0;
                         g_run.laidDown = false;
                         if (c.moment == Moment::kSameFrame)
                             SetHealth(1000);
                     }});
    road->push_back({"revival's moment",
                     [c] {
                         g_run.deadFor += FrameStep();
                         g_run.laidDown = g_run.laidDown || !Standing(LookAt(Ranger()));
                         return c.moment != Moment::kAfterClip || g_run.deadFor >= kAfterClip;
                     },
                     [c] {
                         if (c.moment != Moment::kSameFrame)
                             SetHealth(1000);
                         g_run.since = 0;
                         g_run.framesSince = g_run.upFrames = 0;
                         g_run.worst = g_run.lowestTag = 1e9;
                         g_run.widestTag = 0;
                     }});
    road->push_back({"watched after the revival",
                     [] {
                         Run& r = g_run;
                         // The game time this frame drew, after the revival's frame.
                         r.since += FrameStep();
                         ++r.framesSince;
                         const Look look = LookAt(Ranger());
                         if (look.valid) {
                             r.lowestTag = std::min(r.lowestTag, look.tagOver);
                             r.widestTag = std::max(r.widestTag, look.tagOff);
                         }
                         if (r.since >= kStandUpBound && (!look.valid || look.headHeight < r.worst)) {
                             r.worst = look.valid ? look.headHeight : -1e9;
                             r.worstAt = r.since;
                         }
                         return r.since >= kStandUpBound + kWatchAfter && r.framesSince >= 3;
                     },
                     [c] {
                         Run& r = g_run;
                         char text[200];
                         const bool up = r.worst >= r.standing - kStandingShare * r.height;
                         const bool tagOver = r.lowestTag >= 0 && r.widestTag <= kSameSpot;
                         // Where the revival came after the death clip, the body lay down before it.
                         const bool laid = c.moment != Moment::kAfterClip || r.laidDown;
                         if (up && tagOver && laid)
                             std::snprintf(text, sizeof text, "%s: up", CaseName(c).c_str());
                         else
                             std::snprintf(
                                 text, sizeof text,
                                 "%s: head %.1f of %.1f at %.2f s, tag %.1f over the head %.1f off, laid down %d",
                                 CaseName(c).c_str(), r.worst, r.standing, r.worstAt, r.lowestTag, r.widestTag,
                                 int(r.laidDown));
                         r.results.push_back(text);
                     }});
}

std::vector<Step> Road() {
    auto frames = std::make_shared<int>(0);
    std::vector<Step> world = {
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"the ranger in view",
         [frames] {
             Actor* r = Ranger();
             // The world has settled a while (the demo's greeting, the walkers placed).
             return r && r->sceneObject && r->inView && LookAt(r).valid && ++*frames > 30;
         },
         [] {
             if (CameraLink().setFollowDistance)
                 CameraLink().setFollowDistance(kNearFollowDistance);
             Actor* r = Ranger();
             SetHealth(1000);
             TheGameWorld()->target = r;  // as the HUD's target would make it: its tag is drawn
             g_clock->Step();
             Frame().extraSleepMs = 1000 / 30;
         }},
        // Its standing head: the highest of a second's frames (the idle breathes a unit up and down).
        {"its standing head",
         [frames] {
             const Look look = LookAt(Ranger());
             if (look.valid)
                 g_run.standing = std::max(g_run.standing, look.headHeight);
             return ++*frames > 60;
         },
         [] { g_run.height = Ranger()->model->height; }},
    };
    for (const Case& c : kCases)
        AddCase(&world, c);
    world.push_back({"done", [] { return true; },
                     [] {
                         Frame().extraSleepMs = 0;
                         g_run.Close("");
                     }});
    return FromTheLoginWindow(std::move(world));
}

[[noreturn]] void RunClient(const std::string& folder) {
    g_clock = std::make_unique<SteppedClock>(os::GetTimeSource(), std::this_thread::get_id());
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("ALSOFT_DRIVERS", "null", 1);
    setenv("LP_NUM_THREADS", "2", 0);
    unsetenv("ZENTRIX_GFX");
    g_run = Run();
    g_run.steps = Road();
    g_run.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kRunSeconds);
    const int result = RunWholeProgram(folder, OnFrame, g_clock.get());
    os::SetTimeSource(nullptr);
    std::string fields = "results=[";
    for (const std::string& r : g_run.results)
        fields += r + ";";
    Report(result, g_run, fields + "]");
}

std::string Expected() {
    std::string out = "WinMain=0 failure=\\[\\] results=\\[";
    for (const Case& c : kCases)
        out += CaseName(c) + ": up;";
    return out + "\\]";
}

}  // namespace

TEST(ReviveTagProgramTest, ARevivedRangerStandsAndItsTagStaysOverItsHeadAtEveryFrameRate) {
    ProgramFolder folder("zx_revive_tag_program");
    DemoPeer peer;
    ASSERT_TRUE(folder.StartDemo(peer));
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0), Expected());
    EXPECT_TRUE(peer.Stop()) << "the demo did not end with 0";
}
