// The head panel's steps and option changes on a character, with ranges set by hand.
#include "ui/lobby/head_panel.h"

#include <gtest/gtest.h>

#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "ui/lobby/appearance_config.h"
#include "ui/lobby/lobby_character.h"
#include "ui/lobby/tests/lobby_fixture.h"

namespace {

using lobby::HeadPanel;

// Read through settingOn whenever the panel asks, so a test can flip it between two clicks; SetUp
// puts it back to false.
bool g_noDecorations = false;
std::vector<std::string> g_submitted;

// Each test drives a real panel by control id and reads the result back from character_, config_
// or the control texts. The panel works on the fixture's own character and config through
// pointers, so its changes show up here at once.
class HeadPanelTest : public lobbytest::LobbyTest {
protected:
    void SetUp() override {
        LobbyTest::SetUp();
        g_noDecorations = false;
        g_submitted.clear();
        lobby::AppearanceSourceTable() = {};
        // Any other key is answered with false, whatever g_noDecorations holds.
        lobby::AppearanceSourceTable().settingOn = [](const char* key) {
            return std::string(key) == "NoFaceDecorations" && g_noDecorations;
        };
        // The last index, not a count: heads run 0 to 3, four in all.
        config_.lastHead = 3;
        // First and last layer of a range; stepping forward from none lands on the first, here 4.
        config_.beardLayer = {4, 6};
        config_.beardModelCount = 2;
        config_.stubble = {1, 3};
        config_.lipstick = {7, 9};
        // The second number of a pair is what ends up in boltOns, as the clothing test shows with
        // 61 and 62.
        config_.equipment[0] = {{501, 61}, {502, 62}};
        panel_ = HeadPanel::Create(desktop_, 0x8 | 0x800, "HeadPanel", 20, 100, false);
        ASSERT_NE(panel_, nullptr);
        panel_->owner = this;
        panel_->submit = [](void*, const char* name) { g_submitted.push_back(name); };
        panel_->SetCharacter(&character_, &config_);
    }
    void TearDown() override {
        // The panel goes before the table and the desktop it was created on. TearDown also runs
        // when the ASSERT in SetUp fails; panel_ is then null and the delete does nothing.
        delete panel_;
        lobby::AppearanceSourceTable() = {};
        LobbyTest::TearDown();
    }
    std::string Text(int32_t id) { return panel_->Text(id); }

    lobby::LobbyCharacter character_;
    lobby::AppearanceConfig config_;
    HeadPanel* panel_ = nullptr;
};

TEST_F(HeadPanelTest, HeadWrapsAtTheLastAndTheArrowsSayWhereTheEndsAre) {
    EXPECT_EQ(Text(14), "|<");
    EXPECT_EQ(Text(15), ">");
    for (int i = 0; i < 3; ++i)
        panel_->Click(15);
    EXPECT_EQ(character_.appearance[0], 3);
    EXPECT_EQ(Text(15), ">|");
    panel_->Click(15);
    EXPECT_EQ(character_.appearance[0], 0);
    EXPECT_EQ(Text(14), "|<");
    panel_->Click(14);
    EXPECT_EQ(character_.appearance[0], 3);
}

TEST_F(HeadPanelTest, StepsWithAndWithoutFaceDecorations) {
    EXPECT_EQ(Text(lobby::kPanelStepText), "Step 1 of 4");
    EXPECT_EQ(Text(lobby::kPanelTitle), "Personalization");
    panel_->Click(lobby::kPanelNext);
    EXPECT_EQ(panel_->step, 1);
    EXPECT_EQ(Text(lobby::kPanelTitle), "Face Decorations");
    panel_->SetStep(0);
    // Flipped after the panel was built: step 1 is now skipped both ways, 0 to 2 and back to 0,
    // and the text counts the steps left, so index 2 reads as step 2 of 3.
    g_noDecorations = true;
    panel_->Click(lobby::kPanelNext);
    EXPECT_EQ(panel_->step, 2);
    EXPECT_EQ(Text(lobby::kPanelStepText), "Step 2 of 3");
    panel_->Click(lobby::kPanelBack);
    EXPECT_EQ(panel_->step, 0);
}

TEST_F(HeadPanelTest, FinishNeedsThreeLettersAndSubmitsTheName) {
    // Decorations are on here, so three clicks pass 0, 1, 2 and reach the name step.
    for (int i = 0; i < 3; ++i)
        panel_->Click(lobby::kPanelNext);
    ASSERT_EQ(panel_->step, 3);
    EXPECT_EQ(Text(lobby::kPanelNext), "Finish");
    Glyph* edit = MLEdit::GetEdit(panel_->Control(lobby::kPanelNameEdit));
    Edit::SetText(edit, "Jo");
    EXPECT_FALSE(Glyph::TestFlag(panel_->Control(lobby::kPanelNext), GF_ENABLED));
    Edit::SetText(edit, "Joa");
    EXPECT_TRUE(Glyph::TestFlag(panel_->Control(lobby::kPanelNext), GF_ENABLED));
    panel_->Click(lobby::kPanelNext);
    EXPECT_EQ(g_submitted, (std::vector<std::string>{"Joa"}));
}

TEST_F(HeadPanelTest, MaleToFemaleClearsTheBeardAndRelabelsTheRows) {
    panel_->Click(31);  // the first beard layer
    // The layer sits in the low byte of the word, hence the mask.
    EXPECT_EQ(character_.AppearanceWord(22) & 0xff, 4);
    // One row runs through layers and models: the first click goes from layer 4 to none, the
    // second wraps to model 2.
    panel_->Click(30);
    panel_->Click(30);  // back past none to the last beard model
    EXPECT_EQ(character_.appearance[6], 2);
    panel_->Click(lobby::kPanelFemale);
    EXPECT_EQ(character_.model, lobby::kFemaleModel);
    EXPECT_EQ(character_.appearance[6], 0);
    EXPECT_EQ(character_.AppearanceWord(22), 0);
    EXPECT_FALSE(config_.male);
    EXPECT_EQ(Text(91), "Lipstick");
    EXPECT_EQ(Text(93), "Eyeshadow");
    EXPECT_FALSE(Glyph::TestFlag(panel_->Control(lobby::kPanelFemale), GF_ENABLED));
    EXPECT_TRUE(Glyph::TestFlag(panel_->Control(lobby::kPanelMale), GF_ENABLED));
    // Row 6 is now the lipstick row: ">" from none gives the range's first layer.
    panel_->Click(28);
    EXPECT_EQ(character_.AppearanceWord(20) & 0xff, 7);
}

TEST_F(HeadPanelTest, ScaleTextAndClothingRows) {
    panel_->ChangeOption(lobby::kPanelSlider, 104);
    EXPECT_EQ(Text(lobby::kPanelScaleText), "+4%");
    panel_->ChangeOption(lobby::kPanelSlider, 90);
    EXPECT_EQ(Text(lobby::kPanelScaleText), "-10%");
    // Set directly on the character; the next ChangeOption picks it up, and the same slider value
    // 90 now reads -5% instead of -10%.
    character_.model = lobby::kFemaleModel;
    panel_->ChangeOption(lobby::kPanelSlider, 90);
    EXPECT_EQ(Text(lobby::kPanelScaleText), "-5%");
    panel_->SetStep(0);
    panel_->Click(lobby::kPanelNext);
    panel_->Click(lobby::kPanelNext);
    ASSERT_EQ(panel_->step, 2);
    // Control id and bolt-on are both 61 by coincidence; the value comes from the pair {501, 61}.
    panel_->Click(61);  // shirt ">"
    EXPECT_EQ(character_.boltOns[6], 61);
    panel_->Click(60);
    panel_->Click(60);  // "<" from none wraps to the last shirt
    EXPECT_EQ(character_.boltOns[6], 62);
}

}  // namespace
