// Suggested builds: reading the file's sections into builds, the tooltips and the bar markers.
#include "ui/character/build_templates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Parses short texts of bracketed sections and key=value lines into builds, then checks how they
// are looked up and shown. Builds are reached by index in file order. Markers depend on the build
// chosen with Select, while Tooltip is handed its build and the attribute list directly.
BuildTemplates Parsed(std::string text) {
    BuildTemplates b;
    // Parse needs writable text and gets this function's own copy, which is gone after the return,
    // so builds must not keep pointers into it.
    b.Parse(text.data());
    return b;
}

TEST(BuildTemplatesTest, SectionsFormBuildsInFileOrder) {
    BuildTemplates b = Parsed(
        "Stray=5\n[Rifleman]\nCoordination=60\nPerception=40\n[Rifleman]\nRifle=80\n[Medic]\nFirst_Aid=70\n"
        "[Rifleman]\nArmor_Use=20\n");
    ASSERT_EQ(b.Count(), 3);
    EXPECT_STREQ(b.At(0)->name, "Rifleman");
    EXPECT_EQ(b.At(0)->weights.size(), 3u) << "the repeated section directly after joins the build";
    EXPECT_STREQ(b.At(1)->name, "Medic");
    EXPECT_STREQ(b.At(2)->name, "Rifleman") << "the same name after another section is a second build";
    int32_t w = 0;
    EXPECT_TRUE(b.At(2)->Weight("Armor_Use", &w));
    EXPECT_EQ(w, 20);
    EXPECT_FALSE(b.At(0)->Weight("Stray", &w)) << "entries before the first section are skipped";
    EXPECT_EQ(b.At(3), nullptr);
    // Spaces and hyphens both become underscores, which is how a displayed name finds its key in
    // the file.
    EXPECT_EQ(BuildTemplates::FileForm("Armor Use"), "Armor_Use");
    EXPECT_EQ(BuildTemplates::FileForm("X-Ray Eyes"), "X_Ray_Eyes");
}

TEST(BuildTemplatesTest, MarkersFollowWeightAndLevel) {
    // Attributes show only the part of their weight above 15, so Endurance=16 gives 1. Skills lose
    // 30 points times |level/45 - 1|: at level 90 that is 60 - 30 = 30.
    BuildTemplates b = Parsed("[Tank]\nStrength=15\nEndurance=16\nArmor_Use=60\nArmor Plate=50\n");
    EXPECT_EQ(b.MarkerPercent("Armor Use", 'S', 45), 0.0f) << "nothing selected";
    b.Select(0);
    struct Case {
        const char* name;
        char type;
        int32_t level;
        float percent;
    } cases[] = {
        {"Strength", 'A', 45, 0.f},       // 0.15 - 0.15 = 0: no marker
        {"Endurance", 'A', 45, 1.f},      // 0.01
        {"Armor Use", 'S', 45, 60.f},     // the weight at level 45
        {"Armor Use", 'S', 90, 30.f},     // 0.3 lower
        {"Armor Use", 'S', 1, 30.6667f},  // |1/45 - 1| * 0.3 = 0.2933 lower
        {"Armor Use", 'S', 0, 0.f},       // level 0: none
        {"Armor Plate", 'S', 45, 0.f},    // a key with a space never matches
        {"Dodge", 'S', 45, 0.f},          // no weight
    };
    for (const Case& c : cases)
        EXPECT_NEAR(b.MarkerPercent(c.name, c.type, c.level), c.percent, 0.001f) << c.name << " " << c.level;
    // An index past the only build clears the selection instead of keeping build 0, and the
    // markers go with it.
    b.Select(5);
    EXPECT_EQ(b.SelectedIndex(), -1);
    EXPECT_EQ(b.MarkerPercent("Armor Use", 'S', 45), 0.0f);
}

TEST(BuildTemplatesTest, TooltipListsStatsSkillsAndMutations) {
    BuildTemplates b = Parsed("[Rifleman]\nCoordination=60\nRifle=80\nPerception=40\nX_Ray=10\n[Empty]\nNone=1\n");
    const std::vector<BuildAttribute> attributes = {
        {"Perception", 'A'}, {"Coordination", 'A'}, {"Rifle", 'S'}, {"X-Ray", 'M'}, {"Pistol", 'S'}};
    // Names follow the attribute list, not the file, so Perception comes before Coordination.
    // Pistol has no weight and is left out.
    EXPECT_EQ(BuildTemplates::Tooltip(*b.At(0), attributes),
              "Suggested Rifleman Build:\nStats: Perception,Coordination \nSkills: Rifle \nMutations: X-Ray ");
    // None matches no attribute, and a group without entries drops its heading too, leaving just
    // the title line.
    EXPECT_EQ(BuildTemplates::Tooltip(*b.At(1), attributes), "Suggested Empty Build:\n");
}

TEST(BuildTemplatesTest, AMissingFileGivesNoBuilds) {
    BuildTemplates b;
    EXPECT_FALSE(b.Load(nullptr));
    EXPECT_EQ(b.Count(), 0);
}

}  // namespace
