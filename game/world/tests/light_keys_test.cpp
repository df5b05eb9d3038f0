// Light keys on three lamps of a placed model: tokens, carried values, schedules across midnight, skipped lights,
// extra groups and syntax errors.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "game/world/light_keys.h"
#include "models/v3d_model.h"
#include "scene/lights/v3d_lights.h"

namespace {

// Applies light key strings to three lights and checks the colour, range, mask, style and schedule
// that come out. SetUp starts the light system afresh with one manager, one named style and three
// equal grey lights, and Apply passes these lights to the function under test. Groups in braces
// address the lights in order, so a row's expectations on lights 0 to 2 follow its first three
// groups. TearDown unsets the scene's manager before the light system shuts down, and the table
// test runs both steps again for each row.
class LightKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(V3D_LightInit(), 1);
        manager_ = V3D_CreateLightManager();
        ASSERT_NE(manager_, nullptr);
        V3D_SetLightManager(manager_);
        V3D_SetSceneLightManager(manager_);
        flicker_ = V3D_CreateLightStyle("AZAZ", 0.1f);
        // The name under which the {"flicker"} row finds the style.
        V3D_AddLightStyle(manager_, flicker_, "flicker");
        for (int i = 0; i < 3; ++i) {
            defs_[i].range = 300.0f;
            lights_[i] = V3D_CreateLight(V3D_LIGHT_POINT, 1, nullptr);
            // A light needs a source to be given a group; the last test clears one to show this.
            lights_[i]->source = &defs_[i];
            const float grey[3] = {0.5f, 0.5f, 0.5f};
            V3D_SetLightColorF(lights_[i], grey);
            V3D_SetLightRange(lights_[i], 300.0f);
            V3D_AddLight(nullptr, lights_[i], manager_);
        }
    }
    void TearDown() override {
        V3D_SetSceneLightManager(nullptr);
        V3D_LightShutdown();
    }
    int Apply(const char* key) { return ApplyLightKeyToLights(lights_, 3, key); }
    static bool Red(const V3DLIGHT* l) {
        return l->baseColor[0] == 1.0f && l->baseColor[1] == 0.0f && l->baseColor[2] == 0.0f;
    }
    // Red and green are enough to tell the starting grey from the pure red and pure green used in
    // the keys.
    static bool Grey(const V3DLIGHT* l) { return l->baseColor[0] == 0.5f && l->baseColor[1] == 0.5f; }
    // The slots that are on, as "from-to" minute runs.
    static std::string Schedule(const V3DLIGHT* l) {
        if (!l->schedule)
            return "none";
        std::string out;
        for (int i = 0; i < V3D_LIGHT_SCHEDULE_SLOTS; ++i) {
            // A run starts only at a slot that is on and follows one that is off, or at slot 0.
            if (!l->schedule[i] || (i > 0 && l->schedule[i - 1]))
                continue;
            int j = i;
            while (j < V3D_LIGHT_SCHEDULE_SLOTS && l->schedule[j])
                ++j;
            // A slot is five minutes and j is the first slot that is off, so slots 0 to 71 give
            // "0-360" with an exclusive end. A schedule across midnight shows as two runs.
            out += (out.empty() ? "" : ",") + std::to_string(i * 5) + "-" + std::to_string(j * 5);
        }
        return out;
    }

    V3DLIGHTMAN* manager_ = nullptr;
    V3DLIGHTSTYLE* flicker_ = nullptr;
    V3DMODELLIGHT defs_[3] = {};
    V3DLIGHT* lights_[3] = {};
};

TEST(LightKeyText, FirstBracketDecides) {
    EXPECT_TRUE(IsLightKey("{#FF0000#}"));
    // Only the order of the brackets counts here: a brace ahead of the square bracket makes a key,
    // whatever text surrounds it.
    EXPECT_TRUE(IsLightKey("sign {}[x]"));
    EXPECT_FALSE(IsLightKey("[{#FF0000#}"));
    EXPECT_FALSE(IsLightKey("plain text"));
    EXPECT_FALSE(IsLightKey(nullptr));
}

TEST_F(LightKeyTest, TokensChangeOnlyWhatTheyName) {
    struct Row {
        const char* key;
        // 1 for a key read to its end, 0 for one that is empty or breaks off at an error.
        int result;
        std::function<void(V3DLIGHT* const*)> check;
    };
    const Row rows[] = {
        {"{}", 1, [](V3DLIGHT* const* l) { EXPECT_TRUE(Grey(l[0])); EXPECT_EQ(l[0]->range, 300.0f); }},
        {"{#FF0000#}{#*#}", 1,
         [](V3DLIGHT* const* l) { EXPECT_TRUE(Red(l[0])); EXPECT_TRUE(Red(l[1])); EXPECT_TRUE(Grey(l[2])); }},
        {"{T1200-360T}", 1, [](V3DLIGHT* const* l) { EXPECT_EQ(Schedule(l[0]), "0-360,1200-1440"); }},
        {"{T480-1020T}{T*-*T}", 1,
         [](V3DLIGHT* const* l) { EXPECT_EQ(Schedule(l[0]), "480-1020"); EXPECT_EQ(Schedule(l[1]), "480-1020"); }},
        {"{T600-T}", 1, [](V3DLIGHT* const* l) { EXPECT_EQ(Schedule(l[0]), "600-1440"); }},
        {"{F03F}{}{F*F}", 1, [](V3DLIGHT* const* l) {
             EXPECT_EQ(l[0]->mask, 3);
             // The empty group leaves the mask at its starting 7, and the star in the third group
             // still carries the 3 past it.
             EXPECT_EQ(l[1]->mask, 7);
             EXPECT_EQ(l[2]->mask, 3);
         }},
        {"{\"flicker\"}", 1, [](V3DLIGHT* const* l) { EXPECT_NE(l[0]->style, nullptr); EXPECT_EQ(l[0]->styleTime, 0); }},
        {"{A-500A}{A100-A}", 1, [](V3DLIGHT* const* l) { EXPECT_EQ(l[0]->range, 500.0f); EXPECT_EQ(l[1]->range, 300.0f); }},
        // Only whole pairs of hexadecimal digits count: the rest of the colour is carried.
        {"{#F03-500*#}", 1, [](V3DLIGHT* const* l) {
             EXPECT_EQ(l[0]->baseColor[0], 240 / 255.0f);
             // The carried 0.5 passes through a byte: 0.5 * 255 = 127.5 is cut to 127.
             EXPECT_EQ(l[0]->baseColor[1], 127 / 255.0f);
         }},
        {"{F-1F}", 1, [](V3DLIGHT* const* l) { EXPECT_EQ(l[0]->mask, 7); }},
        {"{R2.50R}", 1, [](V3DLIGHT* const* l) { EXPECT_TRUE(Grey(l[0])); }},
        // Groups beyond the three lights are dropped.
        {"{}{}{}{#00FF00#}", 1, [](V3DLIGHT* const* l) { EXPECT_TRUE(Grey(l[0]) && Grey(l[1]) && Grey(l[2])); }},
        // Errors stop the reading; groups before keep their changes.
        {"{#FF0000#}x", 0, [](V3DLIGHT* const* l) { EXPECT_TRUE(Red(l[0])); }},
        {"{#FF0000}", 0, [](V3DLIGHT* const* l) { EXPECT_TRUE(Grey(l[0])); }},
        {"{#FF0000#", 0, [](V3DLIGHT* const* l) { EXPECT_TRUE(Grey(l[0])); }},
        {"{Q}", 0, nullptr},
        {"[{#FF0000#}", 0, [](V3DLIGHT* const* l) { EXPECT_TRUE(Grey(l[0])); }},
        {"", 0, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        // The framework has already run SetUp, so the fixture is taken down first and then
        // rebuilt; otherwise a row would start from the colours and schedules of the row before.
        TearDown();
        SetUp();
        EXPECT_EQ(Apply(row.key), row.result);
        if (row.check)
            row.check(lights_);
    }
}

TEST_F(LightKeyTest, LightsWithoutADefinitionArePassedOver) {
    lights_[0]->source = nullptr;
    // The light without a source uses up no group: the first group colours light 1 and the second
    // sets the mask of light 2.
    EXPECT_EQ(Apply("{#FF0000#}{F01F}"), 1);
    EXPECT_TRUE(Grey(lights_[0]));
    EXPECT_TRUE(Red(lights_[1]));
    EXPECT_EQ(lights_[2]->mask, 1);
    // With no lights even a well-formed key gives 0.
    EXPECT_EQ(ApplyLightKeyToLights(lights_, 0, "{}"), 0) << "no lights";
}

}  // namespace
