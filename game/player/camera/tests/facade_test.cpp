// The camera facade: mode switches, zooming by distance state, the follow-distance and zoom blends, the toggle
// between first and third person, the directional shake.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/player/camera/camera_facade.h"
#include "game/player/camera/tests/camera_test_support.h"
#include "render/v3d_camera.h"

namespace {

using namespace velmora::camera;
using camtest::FakePlayer;
using camtest::SteppedClock;

std::vector<std::string> g_log;
// What every recording controller answers to GetDistanceState.
int g_state = 1;
float g_distance = 0;

template <int Mode>
class Recorder : public BasicCameraController {
public:
    void TakeOver(CameraController*, int previousMode) override {
        g_log.push_back("take " + std::to_string(Mode) + "<-" + std::to_string(previousMode));
    }
    void OnActivated(CameraController*, int previousMode) override {
        g_log.push_back("act " + std::to_string(Mode) + "<-" + std::to_string(previousMode));
    }
    int GetDistanceState(float* distance) override {
        *distance = g_distance;
        return g_state;
    }
    static CameraController* Make() { return new Recorder(); }
};

constexpr ControllerMaker kRecorders[NUM_CAMMODES] = {
    Recorder<0>::Make, Recorder<1>::Make, Recorder<2>::Make, Recorder<3>::Make, Recorder<4>::Make,  Recorder<5>::Make,
    Recorder<6>::Make, Recorder<7>::Make, Recorder<8>::Make, Recorder<9>::Make, Recorder<10>::Make,
};

class FacadeTest : public camtest::CameraFixture {
protected:
    void SetUp() override {
        CameraFixture::SetUp();
        g_log.clear();
        g_state = 1;
        g_distance = 0;
        SetMaxFollowDistance(kDefaultMaxFollowDistance);
        facade.reset();
        facade = std::make_unique<Facade>(kRecorders);
    }
    void TearDown() override {
        facade.reset();
        SetMaxFollowDistance(kDefaultMaxFollowDistance);
        CameraFixture::TearDown();
    }
    // Steps 50 ms frames until the distance blend ends (at most a second).
    void RunDistanceBlend() {
        for (int i = 0; i < 20 && facade->DistanceBlend().Running(); ++i)
            clock.Step(50);
    }

    SteppedClock clock;
    std::unique_ptr<Facade> facade;
};

TEST_F(FacadeTest, ModeSwitchesCallTakeOverAndOnActivated) {
    EXPECT_EQ(TheFacade(), facade.get());
    EXPECT_EQ(facade->GetMode(), 0);
    ASSERT_TRUE(facade->SetMode(CAMMODE_FOLLOW));
    EXPECT_EQ(g_log, (std::vector<std::string>{"take 2<-0", "act 2<-0"}));
    EXPECT_EQ(facade->GetCurrentController(), facade->GetController(2));

    // The same mode again runs the same steps.
    g_log.clear();
    facade->SetMode(CAMMODE_FOLLOW);
    EXPECT_EQ(g_log, (std::vector<std::string>{"take 2<-2", "act 2<-2"}));

    // From the free camera back to follow: TakeOver on the follow camera, no OnActivated.
    facade->SetMode(CAMMODE_FREE);
    g_log.clear();
    facade->RestoreMode();
    EXPECT_EQ(facade->GetMode(), CAMMODE_FOLLOW);
    EXPECT_EQ(g_log, (std::vector<std::string>{"take 2<-4"}));

    // Back to the rotate camera only the pointers move; the previous mode is left as it was.
    facade->SetMode(CAMMODE_ROTATE);
    facade->SetMode(CAMMODE_FREE);
    g_log.clear();
    facade->RestoreMode();
    EXPECT_EQ(facade->GetMode(), CAMMODE_ROTATE);
    EXPECT_EQ(facade->GetPreviousMode(), CAMMODE_ROTATE);
    EXPECT_TRUE(g_log.empty());

    // A mode outside 0-10 (scripts reach this) is refused.
    g_log.clear();
    EXPECT_FALSE(facade->SetMode(42));
    EXPECT_FALSE(facade->SetMode(-1));
    EXPECT_EQ(facade->GetMode(), CAMMODE_ROTATE);
    EXPECT_TRUE(g_log.empty());
}

TEST_F(FacadeTest, ZoomByDistanceState) {
    struct Row {
        const char* name;
        int mode;
        int state;
        float distance;   // the controller's present distance
        float requested;  // the facade's requested follow distance before the zoom
        float maximum;
        float steps;
        float target;  // the blend's target; -1: no blend started
        float requestedAfter;
    };
    const Row rows[] = {
        {"near limit, zoom out", 0, 0, 0, 260, 700, 1, 100, 100},
        {"near limit, zoom in stores the distance", 0, 0, 0, 260, 700, -1, -1, 0},
        {"free, zoom in to the near limit", 1, 1, 60, 60, 700, -1, 50, 50},
        {"free, capped by the maximum", 1, 1, 690, 690, 700, 1, 700, 700},
        {"free, raised maximum still capped at 1200", 1, 1, 1190, 1190, 1500, 1, 1200, 1200},
        {"obstacle, zoom out does nothing", 1, 2, 200, 400, 700, 1, -1, 400},
        {"obstacle, zoom in from the present distance", 1, 2, 200, 400, 700, -1, 150, 150},
        {"far limit, zoom out stores the distance", 1, 3, 700, 400, 700, 1, -1, 700},
        {"far limit, zoom in from the raised maximum", 1, 3, 1500, 400, 1500, -1, 1450, 1450},
        {"unknown state", 1, 7, 100, 400, 700, 1, -1, 400},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        facade.reset();
        facade = std::make_unique<Facade>(kRecorders);
        SetMaxFollowDistance(row.maximum);
        facade->SetMode(row.mode);
        facade->SetFollowDistances(row.requested);
        g_state = row.state;
        g_distance = row.distance;
        EXPECT_FALSE(facade->Zoom(row.steps));
        EXPECT_EQ(facade->GetRequestedFollowDistance(), row.requestedAfter);
        if (row.target < 0) {
            EXPECT_FALSE(facade->DistanceBlend().Running());
            continue;
        }
        EXPECT_TRUE(facade->DistanceBlend().Running());
        EXPECT_EQ(facade->DistanceBlend().Target(), row.target);
        EXPECT_DOUBLE_EQ(facade->DistanceBlend().duration_, 0.25);
    }
}

TEST_F(FacadeTest, ZoomingAcrossFiftySwitchesFirstAndThirdPerson) {
    // One step out of first person (zoomed in to 50): the blend heads for 100, and its first value past 50
    // switches to over-the-shoulder on foot; the blend goes on to 100 and switches nothing more.
    g_state = 0;
    facade->SetFollowDistances(50);
    facade->Zoom(1);
    EXPECT_EQ(facade->DistanceBlend().Target(), 100.0f);
    clock.Step(50);  // a fifth of 0.25 s: 60
    EXPECT_EQ(facade->GetMode(), CAMMODE_GOW);
    EXPECT_FLOAT_EQ(facade->GetFollowDistance(), 60.0f);
    EXPECT_TRUE(facade->DistanceBlend().Running());
    RunDistanceBlend();
    EXPECT_EQ(facade->GetMode(), CAMMODE_GOW);
    EXPECT_FLOAT_EQ(facade->GetFollowDistance(), 100.0f);
    EXPECT_EQ(player.calls, (std::vector<std::string>{"equipment 20 0"}));
    // A switch of mode from outside still stops a running blend where it is.
    g_state = 1;
    facade->Zoom(1);
    clock.Step(50);
    const float stopped = facade->GetFollowDistance();
    facade->SetMode(CAMMODE_FOLLOW);
    EXPECT_FALSE(facade->DistanceBlend().Running());
    clock.Step(50);
    EXPECT_FLOAT_EQ(facade->GetFollowDistance(), stopped);

    // One step in from 60 in a third-person mode blends to 50, which switches to first person.
    player.calls.clear();
    facade->SetFollowDistances(60);
    g_state = 1;
    g_distance = 60;
    facade->Zoom(-1);
    RunDistanceBlend();
    EXPECT_EQ(facade->GetMode(), CAMMODE_FIRST);
    EXPECT_EQ(player.calls, (std::vector<std::string>{"weapon 0", "equipment 20 0"}));

    // Riding in combat the toggle out of first person picks vehicle aim; a dead player toggles nothing.
    player.stance = 4;
    player.mount = true;
    player.combat = true;
    ToggleFirstPersonView(*facade);
    EXPECT_EQ(facade->GetMode(), CAMMODE_VEHICLEAIM);
    ToggleFirstPersonView(*facade);
    EXPECT_EQ(facade->GetMode(), CAMMODE_VEHICLEFIRST);
    player.stance = 5;
    ToggleFirstPersonView(*facade);
    EXPECT_EQ(facade->GetMode(), CAMMODE_VEHICLEAIM);
    ToggleFirstPersonView(*facade);
    EXPECT_EQ(facade->GetMode(), CAMMODE_VEHICLEFIRST_PHYSICS);
    player.combat = false;
    ToggleFirstPersonView(*facade);
    EXPECT_EQ(facade->GetMode(), CAMMODE_FOLLOW);
    player.deadOrDisabled = true;
    ToggleFirstPersonView(*facade);
    EXPECT_EQ(facade->GetMode(), CAMMODE_FOLLOW);
}

TEST_F(FacadeTest, FollowDistanceClampsAndBlendRegistersOnce) {
    facade->SetMode(CAMMODE_GOW);
    g_state = 1;
    facade->SetFollowDistance(30);
    EXPECT_EQ(facade->GetFollowDistance(), 50.0f);
    EXPECT_EQ(facade->GetRequestedFollowDistance(), 50.0f);
    facade->SetFollowDistance(5000);
    EXPECT_EQ(facade->GetFollowDistance(), 700.0f);

    // A second blend during a running one restarts from the present value: one registration.
    facade->ChangeFollowDistance(300, 1.0f);
    clock.Step(100);
    const float midway = facade->GetFollowDistance();
    EXPECT_NEAR(midway, 700.0f - 400.0f * 0.1f, 1e-3);
    facade->ChangeFollowDistance(600, 1.0f);
    clock.Step(500);
    EXPECT_NEAR(facade->GetFollowDistance(), midway + (600.0f - midway) * 0.5f, 1e-3);
    EXPECT_EQ(clock.Clock().UnregisterTimer(&facade->DistanceBlend()), 1);
}

TEST_F(FacadeTest, ZoomBlendBelowOneEndsAtOne) {
    facade->ChangeZoom(0.5f, 1.0f);
    EXPECT_TRUE(facade->ZoomBlend().Running());
    clock.Step(50);
    EXPECT_FALSE(facade->ZoomBlend().Running());
    EXPECT_EQ(facade->GetCurrentController()->GetZoomFactor(), 1.0f);
    // A blend up to 2 reaches the controller and lands exactly on the target.
    facade->ChangeZoom(2.0f, 0.5f);
    for (int i = 0; i < 12; ++i)
        clock.Step(50);
    EXPECT_FALSE(facade->ZoomBlend().Running());
    EXPECT_EQ(facade->GetCurrentController()->GetZoomFactor(), 2.0f);
}

TEST_F(FacadeTest, DirectionalShakeRows) {
    ASSERT_TRUE(facade->Initialize(0, 0, 640, 480, 10, 10000));
    V3DCAMERA* record = facade->GetCurrentCamera();
    ASSERT_NE(record, nullptr);
    struct Row {
        int kind;
        float offsetAmplitude[3], offsetDuration[3], rotationAmplitude[3], rotationDuration[3];
    };
    // Amplitude 8, 0.5 s.
    const Row rows[] = {
        {0, {0, 0, -8}, {0, 0, 0.5f}, {0, 0, 0}, {0, 0, 0}},     {1, {0, 0, 8}, {0, 0, 0.5f}, {0, 0, 0}, {0, 0, 0}},
        {2, {0, -8, 0}, {0, 0.5f, 0}, {0, 0, -4}, {0, 0, 0.5f}}, {3, {0, 8, 0}, {0, 0.5f, 0}, {0, 0, 4}, {0, 0, 0.5f}},
        {5, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        facade->ShakeDirectional(row.kind, 8.0f, 0.5f);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(record->shakePos.freq[i], 0.0f);
            EXPECT_EQ(record->shakePos.amp[i], row.offsetAmplitude[i]);
            EXPECT_EQ(record->shakePos.duration[i], row.offsetDuration[i]);
            EXPECT_EQ(record->shakeAng.amp[i], row.rotationAmplitude[i]);
            EXPECT_EQ(record->shakeAng.duration[i], row.rotationDuration[i]);
        }
    }
    // The hit sectors around the player's heading.
    const std::pair<float, int> sectors[] = {{0, 3},    {449, 3},  {3151, 3}, {-100, 3}, {451, 1},
                                             {1349, 1}, {1351, 2}, {2249, 2}, {2251, 0}, {3149, 0}};
    for (const auto& [angle, sector] : sectors)
        EXPECT_EQ(HitShakeSector(angle), sector) << angle;
}

}  // namespace
