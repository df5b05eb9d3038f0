// The creator's option changes on a character's packed look, its configuration calls to the movie, and the
// starting clothes; expected bytes are worked out from the option table by hand.
#include "ui/lobby/appearance_config.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "ui/lobby/lobby_character.h"

namespace {

using lobby::AppearanceConfig;
using lobby::LobbyCharacter;

// Feeds option texts to an AppearanceConfig and compares the bytes, words, bolt-ons and scale they
// leave on a LobbyCharacter. The steps inside a test build on each other, so their order matters.
// For the starting clothes and the movie configuration, lambdas in the global
// AppearanceSourceTable() supply layers and palette colours. Record takes the place of the movie
// call and writes each call as a line into g_calls. Both globals are emptied before each test so
// that none sees another's data.
std::vector<std::string> g_calls;

// Walks the format as printf would: each letter after a percent sign uses up one value, d as a
// number and others as text. "%s %d" with Head and 3 adds " [Head] [3]". A null text is written as
// (none), which keeps it apart from an empty one, written as [].
bool Record(movie::Movie*, const char* path, const char* format, const movie::MovieArg* values, size_t count) {
    std::string line = path;
    size_t i = 0;
    for (const char* p = format ? format : ""; *p && i < count; ++p) {
        if (*p != '%')
            continue;
        ++p;
        line += " [" + (*p == 'd' ? std::to_string(values[i].number)
                                   : std::string(values[i].text ? values[i].text : "(none)")) + "]";
        ++i;
    }
    g_calls.push_back(line);
    return true;
}

class AppearanceConfigTest : public testing::Test {
protected:
    void SetUp() override {
        lobby::AppearanceSourceTable() = {};
        g_calls.clear();
        config_.character = &character_;
    }
    void TearDown() override { lobby::AppearanceSourceTable() = {}; }

    LobbyCharacter character_;
    // An entry is a bolt-on slot, an item number and a model. "Shirt 2" picks the second entry of
    // slot 6, which puts model 62 in boltOns[6] and makes 502 the chosen item.
    AppearanceConfig config_{{{6, 501, 61}, {6, 502, 62}, {14, 601, 71}, {0, 701, 81}, {99, 1, 1}}};
};

// Byte 4 packs three choices: the shade in the high four bits, and in the low four the value part
// plus a face of 0 to 2. Each option has to keep the parts it does not set, which is why the byte
// is preset before the first two updates.
TEST_F(AppearanceConfigTest, SkinFaceAgeEyesAndHair) {
    character_.appearance[4] = 0x02;
    config_.ApplyUpdate("Skin Color 12");
    EXPECT_EQ(character_.appearance[4], 0x28);  // 2 mod 3 + (12 / 5) x 3 = 8, shade 12 mod 5 = 2
    character_.appearance[4] = 0x25;
    config_.ApplyUpdate("Face 5");
    EXPECT_EQ(character_.appearance[4], 0x23);  // value part 3 kept, face 5 becomes 0
    config_.ApplyUpdate("Face 1");
    EXPECT_EQ(character_.appearance[4], 0x24);
    config_.ApplyUpdate("Head 7 4");
    EXPECT_EQ(character_.appearance[0], 7);
    EXPECT_EQ(character_.appearance[4], 0x41);  // 4 mod 3 = 1, + 0; shade 4
    config_.ApplyUpdate("Age 2");
    config_.ApplyUpdate("Eye Color 9");
    config_.ApplyUpdate("Hair 3 40");
    EXPECT_EQ(character_.appearance[5], 2);
    EXPECT_EQ(character_.appearance[3], 9);
    EXPECT_EQ(character_.appearance[1], 3);
    EXPECT_EQ(character_.appearance[2], 8);
    config_.ApplyUpdate("Age");  // a missing number reads 0
    EXPECT_EQ(character_.appearance[5], 0);
    config_.ApplyUpdate("Age -1");  // refused
    config_.ApplyUpdate("Nose 4");  // no such option
    EXPECT_EQ(character_.appearance[5], 0);
}

// A word holds the colour from bit 10 up and the layer number below it. The layer is counted from
// the first of its range, so the ranges are set by hand here instead of by Setup.
TEST_F(AppearanceConfigTest, LayerWordsStayInsideTheirSlots) {
    config_.stubble = {3, 9};
    config_.tattoo = {1, 4};
    config_.paint = {2, 6};
    config_.bodyHair = {0, 2};
    config_.ApplyUpdate("Facial Hair 2 5");
    // Style 2 in a range that starts at 3 is layer 3 + 2 - 1 = 4, with colour 5 above it.
    EXPECT_EQ(character_.AppearanceWord(20), (5 << 10) | 4 | 0x100);
    config_.ApplyUpdate("Tattoo 2 1 2");
    // Tattoo and paint count one further than facial hair: style 2 from a first of 1 gives 3. The
    // last number is the slot, and slot 2 lies at byte 18.
    EXPECT_EQ(character_.AppearanceWord(18), (1 << 10) | 3);
    config_.ApplyUpdate("Paint 1 3 7");
    EXPECT_EQ(character_.AppearanceWord(38), (3 << 10) | 3 | 0x200);
    config_.ApplyUpdate("Piercing 5 1 5");
    EXPECT_EQ(character_.appearance[13], 0x85);
    config_.ApplyUpdate("Body Hair 2 1");
    EXPECT_EQ(character_.BodyWord(0), (1 << 10) | 1);
    config_.ApplyUpdate("Left Leg 300 2");
    // The layer number is cut to eight bits, 300 - 256 = 44, so it cannot spill into the bits
    // above.
    EXPECT_EQ(character_.BodyWord(11), (2 << 10) | 44);

    // Slots past the record are refused.
    const LobbyCharacter before = character_;
    // Three texts name the slot just after the last valid one, and the fourth a negative slot.
    // Tattoo slot 3 would be the word after byte 18, which is byte 20, where the facial hair word
    // is kept.
    for (const char* text : {"Piercing 5 1 6", "Tattoo 1 1 3", "Paint 1 1 8", "Piercing 1 1 -1"})
        config_.ApplyUpdate(text);
    // The whole record is compared, so a stray write to any byte of it would show.
    EXPECT_EQ(0, std::memcmp(before.appearance, character_.appearance, sizeof before.appearance));
}

TEST_F(AppearanceConfigTest, ScaleRaceAndClothing) {
    character_.bodyScale = 104;
    config_.ApplyUpdate("Scale 120");
    // A scale out of range is refused, not clamped: the earlier 104 stays.
    EXPECT_EQ(character_.bodyScale, 104);
    config_.ApplyUpdate("Scale 95");
    EXPECT_EQ(character_.bodyScale, 95);

    // Marks both sides of what a race change clears: body word 0 and bytes 6 and 20 to 23 must go
    // to zero, while body word 1, byte 24 and the scale must survive.
    character_.SetBodyWord(0, 0x1234);
    character_.SetBodyWord(1, 0x0505);
    for (int i = 20; i < 24; ++i)
        character_.appearance[i] = 0xff;
    character_.appearance[6] = 3;
    character_.appearance[24] = 9;
    config_.ApplyUpdate("Race hmf");
    EXPECT_EQ(character_.model, lobby::kFemaleModel);
    EXPECT_EQ(character_.BodyWord(0), 0);
    EXPECT_EQ(character_.BodyWord(1), 0x0505);
    EXPECT_EQ(character_.appearance[6], 0);
    EXPECT_EQ(character_.appearance[23], 0);
    EXPECT_EQ(character_.appearance[24], 9);
    EXPECT_EQ(character_.bodyScale, 95);
    config_.ApplyUpdate("Race hmm");
    EXPECT_EQ(character_.model, lobby::kMaleModel);

    config_.ApplyUpdate("Shirt 2");
    config_.ApplyUpdate("Pants 1");
    config_.ApplyUpdate("Hat 2");  // the hat row has one entry
    EXPECT_EQ(character_.boltOns[6], 62);
    EXPECT_EQ(character_.boltOns[14], 71);
    // A choice past the end of its row changes nothing, so the slot stays empty and the hat's item
    // below is 0.
    EXPECT_EQ(character_.boltOns[0], 0);
    int32_t items[lobby::kEquipmentRows];
    config_.ChosenItems(items);
    EXPECT_EQ(items[0], 502);
    EXPECT_EQ(items[1], 601);
    EXPECT_EQ(items[2], 0);

    // One saved model serves both: the pants go onto the shirt slot.
    config_.HideClothing("PANTS");
    EXPECT_EQ(character_.boltOns[14], 0);
    // Clothing names match in either case: "PANTS" above and "shirt" here both find their row.
    config_.ShowClothing("shirt");
    EXPECT_EQ(character_.boltOns[6], 71);
}

TEST_F(AppearanceConfigTest, SetupPutsOnTheDefaultClothes) {
    // Answers for two textures only, the male head and the female body. The name of a layer
    // decides its range: tat_ goes to tattoos, while npc_skull in the same file is left out.
    lobby::AppearanceSourceTable().textureLayers = [](const char* texture, lobby::LayerVisitor visit, void* ctx) {
        if (std::string(texture) == "hmm_head00.tga") {
            visit(ctx, "tats.ltf", 0, "npc_skull");
            visit(ctx, "tats.ltf", 1, "tat_a");
            visit(ctx, "tats.ltf", 2, "tat_b");
            visit(ctx, "makeup.ltf", 0, "stbl_1");
            visit(ctx, "makeup.ltf", 1, "hair_c");
            visit(ctx, "makeup.ltf", 2, "lip_1");
        } else if (std::string(texture) == "hmf_body.tga") {
            visit(ctx, "body.ltf", 3, "pierce_1");
        }
        return true;
    };
    config_.Setup(&character_);
    EXPECT_TRUE(config_.male);
    // The head ranges are stored one above the layer index: tat_a at index 1 gives 2, and tat_b at
    // 2 gives 3.
    EXPECT_EQ(config_.tattoo.first, 2);
    EXPECT_EQ(config_.tattoo.last, 3);
    EXPECT_EQ(config_.stubble.first, 1);
    EXPECT_EQ(config_.hairColour.first, 2);
    EXPECT_EQ(config_.lipstick.last, 3);
    // The body piercing keeps its index 3 as it is. It comes from the female body although the
    // character is male, so Setup reads that texture too.
    EXPECT_EQ(config_.bodyPiercing.first, 3);
    // 255 marks a range for which no layer was found.
    EXPECT_EQ(config_.eyeshadow.first, 255);
    EXPECT_EQ(config_.counters[0], 5);
    EXPECT_EQ(config_.equipmentChoice[0], 1);  // shirt and pants, not the hat
    EXPECT_EQ(config_.equipmentChoice[1], 1);
    EXPECT_EQ(config_.equipmentChoice[2], 0);
    EXPECT_EQ(character_.boltOns[6], 61);
    EXPECT_EQ(character_.boltOns[14], 71);
}

TEST_F(AppearanceConfigTest, SendConfigCallsInOrderAndNothingWithoutTheFile) {
    config_.settingsPath = "/nonexistent/charcreate.ini";
    // Without the settings file not even the closing ConfigDone call is made.
    config_.SendConfig(nullptr, Record);
    EXPECT_TRUE(g_calls.empty());

    // The process id in the name keeps test runs at the same time from sharing a file.
    const auto path = std::filesystem::temp_directory_path() / ("charcreate_" + std::to_string(getpid()) + ".ini");
    std::ofstream(path) << "[Head]\nEntries=3\nTotal=12\nDefault=1\nDisplayName=yes\nControl=arrows\n"
                           "Race=hmm,hmf\nNames=a,b,c\nPalette=skin\nPaletteIndexes=0-7\nPaletteDisplay=grid\n"
                           "[Lipstick]\nRace=hmf\nDisplayName=0\nNames=x\nPalette=null\n";
    lobby::AppearanceSourceTable().paletteColour = [](const char* name, int i, uint8_t rgba[4]) {
        // Returning false ends a palette, so skin has two colours and the other palettes are sent
        // with an empty list.
        if (std::string(name) != "skin" || i >= 2)
            return false;
        rgba[0] = 0x10 * (i + 1), rgba[1] = 0xab, rgba[2] = 0, rgba[3] = 0xff;
        return true;
    };
    AppearanceConfig config;
    config.settingsPath = path.string();
    config.SendConfig(nullptr, Record);
    std::filesystem::remove(path);
    // A section is sent once for each race it lists, with all SetConfig calls before its
    // SetPaletteConfig calls. Lipstick shows the defaults: 1 entry, total 0, default 0, and no
    // control. Its DisplayName=0 turns the names into (none), and Palette=null leaves out the
    // palette call.
    EXPECT_EQ(g_calls, (std::vector<std::string>{
                           "_root.SetRaces [hmm,hmf]",
                           "_root.SetPaletteColors [skin] [10ab00ff,20ab00ff]",
                           "_root.SetPaletteColors [tats] []",
                           "_root.SetPaletteColors [makeup] []",
                           "_root.SetConfig [Head] [hmm] [3] [12] [1] [arrows] [a,b,c]",
                           "_root.SetConfig [Head] [hmf] [3] [12] [1] [arrows] [a,b,c]",
                           "_root.SetPaletteConfig [Head] [hmm] [skin] [0-7] [grid]",
                           "_root.SetPaletteConfig [Head] [hmf] [skin] [0-7] [grid]",
                           "_root.SetConfig [Lipstick] [hmf] [1] [0] [0] [(none)] [(none)]",
                           "_root.ConfigDone",
                       }));
}

}  // namespace
