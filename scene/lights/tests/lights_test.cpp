// Tests of the light manager: styles, day schedules, cones and bounds, the per-update pass and the box query.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "core/list.h"
#include "core/spatial_hash.h"
#include "render/shaders/v3d_shader.h"
#include "scene/lights/v3d_lights.h"

namespace {

// Gives each test an initialised light module with one empty, current manager. Tests that call
// V3D_UpdateLights depend on it, because that function looks the manager up by itself.
class LightsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(V3D_LightInit(), 1);
        manager_ = V3D_CreateLightManager();
        ASSERT_NE(manager_, nullptr);
        V3D_SetLightManager(manager_);
    }
    void TearDown() override { V3D_LightShutdown(); }

    // Makes an enabled point light without an owner and puts it in the manager; without a name it
    // goes in unnamed. Bounds and index entry come with the next V3D_UpdateLights, so a query
    // before that does not find it.
    V3DLIGHT* Point(double x, double y, double z, float range, const char* name = nullptr) {
        V3DLIGHT* l = V3D_CreateLight(V3D_LIGHT_POINT, 1, nullptr);
        V3D_SetLightPosition(l, x, y, z);
        V3D_SetLightRange(l, range);
        V3D_AddLight(name, l, manager_);
        return l;
    }

    V3DLIGHTMAN* manager_ = nullptr;
};

// ---- Styles ---------------------------------------------------------------------------------------------------------

struct SampleCase {
    // Time in seconds, not yet wrapped, and the brightness expected there.
    float t;
    float value;
};

// Two steps of 0.5 s make a period of 1 s: the brightness climbs from A to Z in the first half and
// returns to A in the second.
TEST_F(LightsTest, TwoLetterStyleBlendsUpAndBackAndWrapsAnyTime) {
    V3DLIGHTSTYLE* style = V3D_CreateLightStyle("AZ", 0.5f);
    ASSERT_NE(style, nullptr);
    const SampleCase cases[] = {
        {0.0f, 0.0f}, {0.25f, 0.5f}, {0.5f, 1.0f}, {0.75f, 0.5f}, {1.0f, 0.0f},
        // Times outside the period wrap into it, whatever their sign.
        {-0.25f, 0.5f}, {2.5f, 1.0f}, {-1.0f, 0.0f}, {NAN, 0.0f}, {INFINITY, 0.0f},
    };
    // -0.25 wraps to 0.75, halfway back from Z to A, and gives 0.5; 2.5 wraps to 0.5, which is Z
    // itself. Times that are not finite count as 0.
    for (const SampleCase& c : cases)
        EXPECT_NEAR(V3D_SampleLightStyle(style, c.t), c.value, 1e-6f) << "t " << c.t;
    V3D_FreeLightStyle(style);
}

TEST_F(LightsTest, RatesThatAreNotPositiveAndFiniteBecomeOneSecond) {
    // Also rates whose inverse or whose period (three steps) would overflow.
    for (float rate : {0.0f, -1.0f, NAN, INFINITY, 1e-45f, 3e38f}) {
        // Three steps matter for 3e38, which is finite itself but gives a period of 9e38, more
        // than a float can hold.
        V3DLIGHTSTYLE* style = V3D_CreateLightStyle("AZM", rate);
        ASSERT_NE(style, nullptr);
        EXPECT_EQ(style->rate, 1.0f) << rate;
        EXPECT_EQ(style->period, 3.0f);
        // A good rate comes in between, so the setter has to replace a bad rate by itself instead
        // of passing on what creation left there.
        V3D_SetLightStyleRate(style, 0.25f);
        EXPECT_EQ(style->period, 0.75f);
        V3D_SetLightStyleRate(style, rate);
        EXPECT_EQ(V3D_GetLightStyleRate(style), 1.0f);
        // Any time samples a step value of the pattern or a blend between two of them.
        for (float t : {-0.5f, 0.1f, 2.99f, 1e9f}) {
            // The steps are 0, 1 and 0.48, so a blend of two neighbours cannot leave the range
            // from 0 to 1.
            const float v = V3D_SampleLightStyle(style, t);
            EXPECT_GE(v, 0.0f);
            EXPECT_LE(v, 1.0f);
        }
        V3D_FreeLightStyle(style);
    }
}

TEST_F(LightsTest, PatternKeepsItsFirst64LettersAsSteps) {
    std::string letters;
    // The letters run through the alphabet again and again, which makes a step's value follow from
    // its index.
    for (int i = 0; i < 70; ++i)
        letters += char('A' + i % 26);
    V3DLIGHTSTYLE* style = V3D_CreateLightStyle(letters.c_str(), 0.1f);
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->count, 64);
    // The last step kept is index 63, and 63 % 26 = 11 is the letter L, or 11/25 = 0.44.
    EXPECT_FLOAT_EQ(style->values[63], float(63 % 26) / 25.0f);
    // The period counts the 64 steps kept, not the 70 letters given: 64 * 0.1 = 6.4.
    EXPECT_FLOAT_EQ(style->period, 6.4f);
    V3D_FreeLightStyle(style);
    EXPECT_EQ(V3D_CreateLightStyle("", 1.0f), nullptr);
    EXPECT_EQ(V3D_CreateLightStyle(nullptr, 1.0f), nullptr);
}

TEST_F(LightsTest, StyledLightColourFollowsTheStyleAndCallsItsCallback) {
    // Static because the callback is a lambda without captures; set to zero by hand so that a
    // repeated run starts afresh.
    static int calls;
    calls = 0;
    V3DLIGHT* light = Point(0, 0, 0, 100, "lamp");
    // The light is taken out while it gets its style, callback and colour, and goes back in with
    // them in place. The update animates the lights on the manager's animated list only.
    V3D_RemoveLight(light, manager_);
    V3DLIGHTSTYLE* style = V3D_CreateLightStyle("AZ", 0.5f);
    V3D_AddLightStyle(manager_, style, "pulse");
    V3D_SetLightStyle(light, style);
    V3D_SetLightCallback(light, [](V3DLIGHT*, float) { ++calls; });
    // Three different channels show that the style scales each one from its own base value.
    const float white[3] = {1.0f, 0.5f, 0.25f};
    V3D_SetLightColorF(light, white);
    V3D_AddLight("lamp", light, manager_);
    // 0.25 s is halfway through the first step, so the style gives 0.5: red 1 * 0.5 and blue 0.25
    // * 0.5 = 0.125.
    V3D_UpdateLights(0.25f, 0.5f);
    EXPECT_NEAR(light->color[0], 0.5f, 1e-6f);
    EXPECT_NEAR(light->color[2], 0.125f, 1e-6f);
    V3D_UpdateLights(0.5f, 0.5f);  // 0.75 s into the 1 s period
    EXPECT_NEAR(light->color[1], 0.25f, 1e-6f);
    // One call for each update, after the style has been applied.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(V3D_FindLightStyle(manager_, "pulse"), style);
    EXPECT_STREQ(V3D_GetLightStyleName(manager_, style), "pulse");
}

// ---- Day schedules --------------------------------------------------------------------------------------------------

TEST_F(LightsTest, LampBurningFrom2200To0600CoversItsSlotsAcrossMidnight) {
    // A slot lasts five minutes, 288 to the day: 1320 / 5 = 264 and 360 / 5 = 72, so slots 264 to
    // 287 and 0 to 71 burn.
    V3DLIGHT* lamp = V3D_CreateLight(V3D_LIGHT_POINT, 0, nullptr);
    // A night across midnight takes two windows, and the second call adds to the first instead of
    // replacing it.
    V3D_SetLightOnTime(lamp, 1320, 1440);
    V3D_SetLightOnTime(lamp, 0, 360);
    ASSERT_NE(lamp->schedule, nullptr);
    for (int slot = 0; slot < V3D_LIGHT_SCHEDULE_SLOTS; ++slot)
        EXPECT_EQ(lamp->schedule[slot], (slot >= 264 || slot < 72) ? 1 : 0) << slot;
    // Clearing turns the slots off but keeps the array, unlike V3D_UnscheduleLight, which leaves a
    // null schedule.
    V3D_ClearLightSchedule(lamp);
    EXPECT_EQ(std::count(lamp->schedule, lamp->schedule + V3D_LIGHT_SCHEDULE_SLOTS, 0), V3D_LIGHT_SCHEDULE_SLOTS);
    // Windows outside the day are cut to it.
    V3D_SetLightOnTime(lamp, -100, 5000);
    EXPECT_EQ(std::count(lamp->schedule, lamp->schedule + V3D_LIGHT_SCHEDULE_SLOTS, 1), V3D_LIGHT_SCHEDULE_SLOTS);
    // The lamp was not added to the manager, so the test frees it itself.
    V3D_FreeLight(lamp);
}

TEST_F(LightsTest, ScheduleSlotStaysInsideTheDayForAnyTime) {
    // The time is a fraction of the day and its whole part is dropped: 1.004 leaves 0.004 * 288 =
    // 1.15 and so slot 1, and -0.5 wraps to 0.5 and slot 144. Times that are not finite fall into
    // slot 0.
    const struct {
        float t;
        int slot;
    } cases[] = {{0.0f, 0}, {0.5f, 144}, {0.999f, 287}, {1.0f, 0}, {1.004f, 1}, {-0.5f, 144}, {NAN, 0}, {-INFINITY, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(V3D_LightScheduleSlot(c.t), c.slot) << c.t;
}

TEST_F(LightsTest, ScheduleSwitchesLightsAndTellsTheHandlerOnlyOnChange) {
    // Static so that the handler, a lambda without captures, can reach it.
    static std::vector<std::pair<void*, int>> switched;
    switched.clear();
    V3D_InstallLampHandler([](V3DLIGHT*, void* owner, int on) { switched.push_back({owner, on}); });
    int owner = 0;
    // Starts disabled, so the first update inside the window is a real change. The owner's address
    // only has to come back unchanged in the handler.
    V3DLIGHT* lamp = V3D_CreateLight(V3D_LIGHT_POINT, 0, &owner);
    // Burns from slot 264 to the end of the day. The three times below fall in slots 273, 276 and
    // 144: on, still on, then off, which makes two calls.
    V3D_SetLightOnTime(lamp, 1320, 1440);
    V3D_AddLight("lamp", lamp, manager_);
    V3D_UpdateLights(0.0f, 0.95f);  // 22:48
    V3D_UpdateLights(0.0f, 0.96f);
    V3D_UpdateLights(0.0f, 0.5f);
    // Stops the test on a wrong count, since the next lines index the vector.
    ASSERT_EQ(switched.size(), 2u);
    EXPECT_EQ(switched[0], std::make_pair(static_cast<void*>(&owner), 1));
    EXPECT_EQ(switched[1].second, 0);
    // Taking away the schedule of a lamp that is off at that moment switches it on, and the
    // handler hears of that too.
    V3D_UnscheduleLight(lamp);
    EXPECT_EQ(lamp->schedule, nullptr);
    EXPECT_EQ(lamp->enabled, 1);
    EXPECT_EQ(switched.back().second, 1);
    EXPECT_EQ(manager_->scheduled->count, 0);
}

// ---- Cones and bounds -----------------------------------------------------------------------------------------------

TEST_F(LightsTest, ConeAnglesAreClampedAndOrdered) {
    V3DLIGHT* spot = V3D_CreateLight(V3D_LIGHT_SPOT, 1, nullptr);
    // Angles are full angles in tenths of a degree. The limit of 179.5 degrees keeps the
    // half-angle below 90, where the tangent has no finite value.
    V3D_SetLightCone(spot, 3000, 3000);
    EXPECT_EQ(spot->innerAngle, 1795.0f);
    EXPECT_EQ(spot->outerAngle, 1795.0f);
    // An outer angle below the inner one is raised to it, so the cone is 50 degrees wide and its
    // half-angle is 25.
    V3D_SetLightCone(spot, 500, 300);
    EXPECT_EQ(spot->outerAngle, 500.0f);
    EXPECT_NEAR(spot->cosOuter, std::cos(25.0 * M_PI / 180.0), 1e-6);
    EXPECT_NEAR(spot->tanOuter, std::tan(25.0 * M_PI / 180.0), 1e-6);
    // Zero and a value that is not a number both end at the lower limit of a tenth of a degree.
    V3D_SetLightCone(spot, 0, NAN);
    EXPECT_EQ(spot->innerAngle, 1.0f);
    EXPECT_EQ(spot->outerAngle, 1.0f);
    V3D_FreeLight(spot);
}

TEST_F(LightsTest, WideSpotBoundsCapTheirSpreadAtThreeRanges) {
    V3DLIGHT* spot = V3D_CreateLight(V3D_LIGHT_SPOT, 1, nullptr);
    V3D_SetLightPosition(spot, 10, 20, 30);
    V3D_SetLightDirection(spot, 0, 0, 1);
    V3D_SetLightRange(spot, 100);
    V3D_SetLightCone(spot, 1000, 1700);  // tan(85 degrees) is above 11
    V3D_UpdateLightBounds(spot);
    // Along the axis the box runs from the apex at z = 30 to the cap at 130. Sideways it reaches 3
    // * 100 = 300, where the tangent would ask for more than 1100.
    const double expected[6] = {10 - 300, 20 - 300, 30, 10 + 300, 20 + 300, 130};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(spot->bounds[i], expected[i], 1e-3) << i;
    EXPECT_EQ(spot->dirty, 0);
    // A narrow spot along x: the cap's square of side 2 tan(half) range around the axis' end.
    V3D_SetLightDirection(spot, 1, 0, 0);
    // The full angle of 20 degrees gives a half-angle of 10 and r of about 17.6. The inner angle
    // plays no part in the bounds.
    V3D_SetLightCone(spot, 100, 200);
    // Called directly because the light is in no manager, so no update pass would refresh its
    // bounds.
    V3D_UpdateLightBounds(spot);
    const double r = std::tan(10.0 * M_PI / 180.0) * 100;
    const double narrow[6] = {10, 20 - r, 30 - r, 110, 20 + r, 30 + r};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(spot->bounds[i], narrow[i], 1e-3) << i;
    V3D_FreeLight(spot);
}

// ---- The SH term ----------------------------------------------------------------------------------------------------

TEST_F(LightsTest, SunAndGlobalLightsAddUpInTheFinalTerm) {
    // Of unit length, since 0.36 + 0.64 = 1, and without a y part, so the global light along y can
    // be told apart below.
    V3D_SetSunDirectionRaw(0.6f, 0.0f, 0.8f);
    // The update divides by 255, so the sun's red is 1, its green 0 and its blue 0.2.
    V3D_SetSunColor(255, 0, 51);
    V3DLIGHT* global = V3D_CreateLight(V3D_LIGHT_GLOBAL, 0, nullptr);  // disabled globals count too
    V3D_SetLightDirection(global, 0, 1, 0);
    const float blue[3] = {0, 0, 1};
    V3D_SetLightColorF(global, blue);
    V3D_AddLight(nullptr, global, manager_);
    V3D_UpdateLights(0.0f, 0.5f);
    const V3DSHCOEFFS* sun = V3D_GetLightSHTerms(0);
    const V3DSHCOEFFS* final = V3D_GetLightSHTerms(2);
    // Independent weights: 4/17, then for the sun 8/17 * 0.6 and 5/68 (3 * 0.64 - 1) on red; blue is 0.2 of that.
    EXPECT_NEAR(sun->c[0][0], 4.0 / 17, 1e-6);
    EXPECT_NEAR(sun->c[1][0], 8.0 / 17 * 0.6, 1e-6);
    EXPECT_NEAR(sun->c[7][2], 0.2 * 5.0 / 68 * (3 * 0.64 - 1), 1e-6);
    // Coefficient 4 takes the product of x and z: 0.6 * 0.8 = 0.48.
    EXPECT_NEAR(sun->c[4][0], 15.0 / 17 * 0.48, 1e-6);
    // The fourth channel is 1 in the first coefficient and 0 in the next; it carries no colour.
    EXPECT_EQ(sun->c[0][3], 1.0f);
    EXPECT_EQ(sun->c[1][3], 0.0f);
    // The global light along y adds 8/17 to C2 blue and -15/68 to C8 blue.
    EXPECT_NEAR(final->c[2][2], 8.0 / 17, 1e-6);
    // Coefficient 8 takes x squared minus y squared: 0.36 for the sun, scaled by its blue of 0.2,
    // and -1 for the global light.
    EXPECT_NEAR(final->c[8][2], 0.2 * 15.0 / 68 * 0.36 - 15.0 / 68, 1e-6);
    // A point light adds its direction from the point, without attenuation.
    V3DLIGHT* lamp = Point(0, 0, 1000, 10);
    V3DSHCOEFFS at{};
    const double origin[3] = {0, 0, 0};
    // Without the sun, the base is the global term, which has no z part, so coefficient 3 holds
    // the lamp alone. The lamp adds its full weight although the origin lies 1000 away and its
    // range is 10. No update is needed first, because the function walks the manager's lights
    // directly.
    V3D_EvalLightSH(manager_, origin, 0, &at);
    EXPECT_NEAR(at.c[3][0], 8.0 / 17 * lamp->color[0], 1e-6);
}

// ---- Queries --------------------------------------------------------------------------------------------------------

TEST_F(LightsTest, QueryLimitFollowsMaxObjectLightsUpToEight) {
    // Twelve lights that all reach the box, more than a list can hold, so the limits alone decide
    // the result.
    for (int i = 0; i < 12; ++i)
        Point(i, 0, 0, 50);
    V3D_UpdateLights(0.0f, 0.5f);
    const double box[6] = {-1, -1, -1, 1, 1, 1};
    V3DLIGHTLIST list{};
    // The setting is stored clamped to the range 0 to 32, while a query returns at most the list's
    // eight: 20 is stored as 20 but gives 8.
    const struct {
        int wanted, stored, returned;
    } cases[] = {{0, 0, 0}, {3, 3, 3}, {20, 20, 8}, {40, 32, 8}, {-5, 0, 0}};
    for (const auto& c : cases) {
        // The limit is read at query time, so a change works without another update.
        V3D_SetMaxObjectLights(c.wanted);
        EXPECT_EQ(V3D_GetMaxObjectLights(nullptr), c.stored);
        EXPECT_EQ(V3D_GetLightsForBox(box, manager_, &list, V3D_LIGHTMASK_OBJECTS, 0), c.returned) << c.wanted;
        EXPECT_EQ(list.count, c.returned);
    }
}

TEST_F(LightsTest, DisabledOrUnplacedLightsLeaveTheIndexAndAreNeverReturned) {
    V3DLIGHT* lamp = Point(0, 0, 0, 50);
    // Its bounds are not numbers, so it stays in the manager but gets no index entry.
    V3DLIGHT* lost = Point(NAN, 0, 0, 50);
    V3DLIGHT* global = V3D_CreateLight(V3D_LIGHT_GLOBAL, 1, nullptr);
    V3D_AddLight(nullptr, global, manager_);
    V3D_UpdateLights(0.0f, 0.5f);
    EXPECT_NE(lamp->indexEntry, nullptr);
    EXPECT_EQ(lost->indexEntry, nullptr);
    EXPECT_EQ(global->indexEntry, nullptr);
    const double box[6] = {-1, -1, -1, 1, 1, 1};
    V3DLIGHTLIST list{};
    // The global light is not dynamic, so it is on neither path of the query: it reaches objects
    // through the SH term instead.
    EXPECT_EQ(V3D_GetLightsForBox(box, manager_, &list, V3D_LIGHTMASK_OBJECTS, 0), 1);
    EXPECT_EQ(list.lights[0], lamp);
    // The index holds enabled lights only: a light switched off leaves it at the next update.
    V3D_SetLightEnabled(lamp, 0);
    V3D_UpdateLights(0.0f, 0.5f);
    EXPECT_EQ(V3D_GetLightsForBox(box, manager_, &list, V3D_LIGHTMASK_OBJECTS, 0), 0);
    EXPECT_EQ(lamp->indexEntry, nullptr);
    // With nothing indexed and no dynamic light enabled, the count drops to zero and queries
    // return early.
    EXPECT_EQ(manager_->inRange, 0);
    // Leaving the index is not leaving the manager: the three lights are still listed.
    EXPECT_EQ(V3D_GetLightCount(manager_), 3);
    // A dynamic light is found without the index, a dynamic global one everywhere.
    V3D_RemoveLight(global, manager_);
    // Changed while the light is out of the manager, so that it is added as a dynamic one.
    global->dynamic = 1;
    V3D_AddLight("sun2", global, manager_);
    V3D_UpdateLights(0.0f, 0.5f);
    // Far from everything else, yet inside the huge bounds of a global light.
    const double far[6] = {1e6, 1e6, 1e6, 1e6 + 1, 1e6 + 1, 1e6 + 1};
    EXPECT_EQ(V3D_GetLightsForBox(far, manager_, &list, V3D_LIGHTMASK_OBJECTS, 0), 1);
    EXPECT_EQ(list.lights[0], global);
    int index = 0;
    EXPECT_STREQ(V3D_GetLightName(global, manager_, &index), "sun2");
    // Added again at the tail, behind lamp at 0 and lost at 1.
    EXPECT_EQ(index, 2);
}

// The sphere under which a light that is not dynamic is indexed: a point light's own, a spot light's around the
// centre of its box.
void IndexSphere(const V3DLIGHT* l, double* centre, double* radius) {
    // Worked out here on its own, because the helper of the same name in the update pass is local
    // to its file.
    if (l->kind == V3D_LIGHT_POINT) {
        std::copy(l->position, l->position + 3, centre);
        *radius = l->range;
        return;
    }
    double d2 = 0;
    for (int i = 0; i < 3; ++i) {
        centre[i] = (l->bounds[i] + l->bounds[i + 3]) / 2;
        d2 += (l->bounds[i + 3] - l->bounds[i]) * (l->bounds[i + 3] - l->bounds[i]);
    }
    *radius = std::sqrt(d2) / 2;
}

// The query of a box equals a scan of every light with the same tests (the index's sphere overlap for lights that
// are not dynamic) whenever the scan finds at most eight.
TEST_F(LightsTest, BoxQueriesEqualABruteForceScan) {
    // A fixed seed repeats the same scene from run to run, so a failing query number can be looked
    // at again.
    std::mt19937 rng(7);
    // Heights are divided by ten where they are used, which makes the scene flat and wide and
    // brings more lights near a box.
    std::uniform_real_distribution<double> pos(-20000, 20000), unit(-1, 1), size(50, 2000);
    std::vector<V3DLIGHT*> all;
    int receiver = 0;
    for (int i = 0; i < 600; ++i) {
        // Every third light is a spot. The other divisors below mix in disabled, terrain-only,
        // excluding and dynamic lights, so the conditions also occur together.
        const int kind = i % 3 == 0 ? V3D_LIGHT_SPOT : V3D_LIGHT_POINT;
        V3DLIGHT* l = V3D_CreateLight(kind, i % 17 != 0, nullptr);
        V3D_SetLightPosition(l, pos(rng), pos(rng), pos(rng) / 10);
        V3D_SetLightRange(l, float(size(rng)));
        float d[3] = {float(unit(rng)), float(unit(rng)), float(unit(rng))};
        const float n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        V3D_SetLightDirection(l, d[0] / n, d[1] / n, d[2] / n);
        // Outer angles below the inner 200 are raised to it, so narrow spots share a cone of 20
        // degrees.
        V3D_SetLightCone(l, 200, float(100 + i % 1200));
        V3D_SetLightMask(l, i % 5 == 0 ? V3D_LIGHTMASK_TERRAIN : 7);
        if (i % 23 == 0)
            V3D_SetLightExclude(l, reinterpret_cast<intptr_t>(&receiver));
        // Set before the light is added, as in the test of the dynamic global light.
        l->dynamic = i % 50 == 0;
        V3D_AddLight(nullptr, l, manager_);
        all.push_back(l);
    }
    V3D_UpdateLights(0.0f, 0.5f);
    int compared = 0, nonEmpty = 0;
    for (int q = 0; q < 3000; ++q) {
        const double c[3] = {pos(rng), pos(rng), pos(rng) / 10}, h = size(rng);
        const double box[6] = {c[0] - h, c[1] - h, c[2] - h, c[0] + h, c[1] + h, c[2] + h};
        // Odd queries name the receiver that some lights exclude, and even ones pass 0, so both
        // outcomes of the exclusion are compared.
        const intptr_t excluded = q % 2 ? reinterpret_cast<intptr_t>(&receiver) : 0;
        // The sphere around a cube with half side h: radius sqrt(3) * h and squared radius 3 * h *
        // h.
        V3DSPHERED sphere{{c[0], c[1], c[2]}, std::sqrt(3.0) * h, 3.0 * h * h};
        std::set<V3DLIGHT*> expected;
        for (V3DLIGHT* l : all) {
            bool overlap = true;
            for (int i = 0; i < 3; ++i)
                overlap = overlap && l->bounds[i] <= box[i + 3] && box[i] <= l->bounds[i + 3];
            // Lights that are not dynamic come through the index, so they must pass its sphere
            // overlap as well as the box test.
            if (!l->dynamic) {
                double centre[3], radius;
                IndexSphere(l, centre, &radius);
                const double dx = centre[0] - c[0], dy = centre[1] - c[1], dz = centre[2] - c[2];
                overlap = overlap && std::sqrt(dx * dx + dy * dy + dz * dz) < radius + sphere.radius + 0.5;
            }
            if (l->enabled && (l->mask & V3D_LIGHTMASK_OBJECTS) && l->exclude != excluded && overlap &&
                (l->kind != V3D_LIGHT_SPOT || V3D_ConeSphereTest(&l->cone, &sphere)))
                expected.insert(l);
        }
        // Past eight the query stops at its limit, and which lights it returns then depends on the
        // order it meets them in, so there is no single right answer to compare.
        if (expected.size() > 8)
            continue;
        V3DLIGHTLIST list{};
        const int n = V3D_GetLightsForBox(box, manager_, &list, V3D_LIGHTMASK_OBJECTS, excluded);
        // Comparing the count as well catches a light returned twice, which the set below would
        // hide. The order of the lights is not checked.
        ASSERT_EQ(n, int(expected.size())) << q;
        EXPECT_EQ(std::set<V3DLIGHT*>(list.lights, list.lights + n), expected) << q;
        ++compared;
        nonEmpty += n > 0;
    }
    // Guards against a test that passes because nearly every query was skipped or found nothing.
    EXPECT_GT(compared, 2000);
    EXPECT_GT(nonEmpty, 300);
}

}  // namespace
