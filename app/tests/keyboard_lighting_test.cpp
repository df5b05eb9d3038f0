// Tests of the keyboard lighting: the front end and device over the record backend, and the world's entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/keyboard_lighting.h"
#include "app/settings.h"
#include "core/game_clock.h"
#include "game/entities/entity_links.h"
#include "platform/lighting/lighting.h"
#include "platform/os/time_source.h"
#include "script/script_modules.h"
#include "ui/lobby/options_periphery.h"

namespace {

using alienware::LightFX;

std::vector<std::string> Entries() {
    std::vector<std::string> names;
    for (const lighting::RecordedCall& call : lighting::RecordedCalls())
        names.push_back(call.entry);
    return names;
}

class KeyboardLightingTest : public ::testing::Test {
protected:
    void SetUp() override {
        lighting::ResetRecord();
        // The expiries count on a clock built under this test's stepped time: a clock an earlier test made under
        // the real time goes first.
        if (GameClock::Exists())
            delete GameClock::Instance();
        clock_ = GameClock::Instance();
        light_ = LightFX::Instance();
    }
    void TearDown() override {
        delete light_;
        delete clock_;
        lighting::SelectBackend("none");
        lighting::ResetRecord();
        EntityShell().startKeyboardLighting = nullptr;
        EntityShell().tickKeyboardLighting = nullptr;
        EntityShell().keyboardLightingHit = nullptr;
        EntityShell().keyboardLightingPulse = nullptr;
        OptionsPeripheryTable() = OptionsPeriphery{};
        ScriptLight() = ScriptLightTable{};
    }
    void Advance(uint32_t ms) {
        time_.AdvanceMilliseconds(ms);
        clock_->Update();
    }
    // Starts a library device on the record backend and forgets the start's calls.
    void StartRecorded() {
        ASSERT_TRUE(lighting::SelectBackend("record"));
        ASSERT_EQ(light_->Start(), 0u);
        lighting::ResetRecord();
    }

    os::ManualTimeSource time_;
    os::ScopedTimeSource scope_{time_};
    GameClock* clock_ = nullptr;
    LightFX* light_ = nullptr;
};

TEST_F(KeyboardLightingTest, WithoutTheLibraryEverythingAnswersTwoAndNothingLights) {
    ASSERT_TRUE(lighting::SelectBackend("none"));
    EXPECT_EQ(light_->Start(), 2u);
    // The do-nothing device stays: actions answer 0 and reach no library.
    EXPECT_EQ(light_->StartLightAction(3, 1.0, 0xFFFF0000u, 0), 0u);
    EXPECT_EQ(light_->Update(), 0u);
    alienware::LightFXDeviceImpl device;
    EXPECT_EQ(device.Initialize(), 2u);
    EXPECT_EQ(device.StartLightAction(1, 1.0, 1, 0), 2u);
    EXPECT_EQ(device.Update(), 6u);
    EXPECT_TRUE(lighting::RecordedCalls().empty());
}

TEST_F(KeyboardLightingTest, StartInitialisesAndAFailedStartKeepsThePreviousDevice) {
    ASSERT_TRUE(lighting::SelectBackend("record"));
    EXPECT_EQ(light_->Start(), 0u);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"LFX_Initialize", "LFX_Reset", "LFX_Update"}));
    // A second start whose reset fails answers that result; the first device stays and still lights.
    lighting::ResetRecord();
    lighting::SetRecordedResult("LFX_Reset", 9);
    EXPECT_EQ(light_->Start(), 9u);
    lighting::SetRecordedResult("LFX_Reset", 0);
    EXPECT_EQ(light_->Update(), 6u);  // the kept device was released by the start, as a stop would
    EXPECT_EQ(light_->Start(), 0u);
    lighting::ResetRecord();
    EXPECT_EQ(light_->StartLightAction(1, 1.0, 0x11223344u, 0), 0u);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"LFX_ActionColor", "LFX_Update"}));
}

TEST_F(KeyboardLightingTest, SteadyColourChangesOnlyWhenLightZeroDiffers) {
    StartRecorded();
    lighting::SetRecordedLight0({255, 0, 0, 0x7F});  // already the colour asked for
    EXPECT_EQ(light_->StartLightAction(3, 1.0, 0x7FFF0000u, 0), 0u);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"LFX_GetLightColor", "LFX_Update"}));
    lighting::ResetRecord();
    EXPECT_EQ(light_->StartLightAction(3, 1.0, 0xFFFFFF00u, 0), 0u);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"LFX_GetLightColor", "LFX_Light", "LFX_Update", "LFX_Update"}));
    EXPECT_EQ(lighting::RecordedCalls()[1].args[0], 0x07FFFFFFu);
    EXPECT_EQ(lighting::RecordedCalls()[1].args[1], 0xFFFFFF00u);
}

TEST_F(KeyboardLightingTest, ExpiryResetsSteadyAndWhitensAnimatedEffects) {
    struct Row {
        int32_t kind;
        std::vector<std::string> expiry;
    } rows[] = {
        {3, {"LFX_Reset", "LFX_Update"}},
        {1, {"LFX_ActionColor", "LFX_Reset", "LFX_Update"}},
        {2, {"LFX_ActionColor", "LFX_Reset", "LFX_Update"}},
    };
    StartRecorded();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        light_->StartLightAction(row.kind, 1.0, 0x80102030u, 0x80405060u);
        lighting::ResetRecord();
        Advance(900);
        EXPECT_EQ(light_->Update(), 0u);
        EXPECT_EQ(Entries(), (std::vector<std::string>{"LFX_Update"}));  // still running
        lighting::ResetRecord();
        Advance(200);
        light_->Update();
        EXPECT_EQ(Entries(), row.expiry);
        if (row.kind != 3) {
            const lighting::RecordedCall& white = lighting::RecordedCalls()[0];
            EXPECT_EQ(white.args[1], 0u);
            EXPECT_EQ(white.args[2], 0xFFFFFFFFu);
        }
        lighting::ResetRecord();
        light_->Update();  // over: nothing more but the update
        EXPECT_EQ(Entries(), (std::vector<std::string>{"LFX_Update"}));
    }
}

TEST_F(KeyboardLightingTest, WorldHitsAttributeAndOptionsGoThroughTheFrontEnd) {
    RegisterKeyboardLighting();
    ASSERT_TRUE(lighting::SelectBackend("record"));
    // Entering the world starts the lights only while the option is on.
    const uint32_t saved = g_settingsWordB;
    g_settingsWordB &= ~kWordB_LightFx;
    EntityShell().startKeyboardLighting();
    EXPECT_TRUE(lighting::RecordedCalls().empty());
    g_settingsWordB |= kWordB_LightFx;
    EntityShell().startKeyboardLighting();
    g_settingsWordB = saved;
    EXPECT_EQ(Entries(), (std::vector<std::string>{"LFX_Initialize", "LFX_Reset", "LFX_Update"}));
    // A hit's brightness (the combat code gives 127 for half the health, 254 for all of it) as a red steady colour.
    struct Row {
        int brightness;
        uint32_t colour;
    } rows[] = {{127, 0x7FFF0000u}, {254, 0xFEFF0000u}};
    for (const Row& row : rows) {
        lighting::ResetRecord();
        EntityShell().keyboardLightingHit(row.brightness);
        ASSERT_GE(lighting::RecordedCalls().size(), 2u);
        EXPECT_EQ(lighting::RecordedCalls()[1].entry, "LFX_Light");
        EXPECT_EQ(lighting::RecordedCalls()[1].args[1], row.colour) << row.brightness;
    }
    lighting::ResetRecord();
    EntityShell().keyboardLightingPulse(3, 3.0f, 0xFFFFFF00u, 0);
    EXPECT_EQ(lighting::RecordedCalls()[1].args[1], 0xFFFFFF00u);
    // The options window's switch stops and starts; a stopped device is not updated.
    lighting::ResetRecord();
    OptionsPeripheryTable().lightingStop();
    EXPECT_EQ(Entries(), (std::vector<std::string>{"LFX_Release"}));
    EXPECT_EQ(light_->Update(), 6u);
    OptionsPeripheryTable().lightingStart();
    EXPECT_EQ(light_->Update(), 0u);
    // Scripts reach the same front end.
    EXPECT_EQ(ScriptLight().instance(), light_);
    int stale = 0;
    EXPECT_EQ(ScriptLight().startLightAction(&stale, 1, 1.0, 5, 0), 0u);
}

}  // namespace
