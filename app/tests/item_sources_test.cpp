// What the program tells the item tooltip and the weapon HUD about the player and the UI manager's lists: learned
// knowledges, ammunition type names, attribute names with the player's base values and level (requirements short of
// them in red), the privileged player's debug ids, and a vehicle's rounds in its companion bag.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/item_hooks.h"
#include "app/strings.h"
#include "core/list.h"
#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "ui/character/attributes_wnd.h"
#include "ui/definitions.h"
#include "ui/items/item_details.h"
#include "ui/items/item_slot.h"
#include "ui/items/tooltip_lines.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"

namespace {

// PlayerLink's hook captures nothing, so it finds the fixture's player through this global.
Actor* g_sourcesPlayer = nullptr;

// Sets up a UI manager with empty lists and a local player, registers the program's real hooks,
// and lets a test read the tooltip lines that come out of them.
class ItemSourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui_ = std::make_unique<UIMgr>();
        ui_->attributeDefinitions = V3D_KeyListCreate();
        ui_->knowledgeDefinitions = V3D_KeyListCreate();
        SetTheUIMgr(ui_.get());
        player_ = std::make_unique<Actor>(UID{7, 1}, kEntityCharacter);
        player_->localPlayer = true;
        g_sourcesPlayer = player_.get();
        PlayerLink().instance = [] { return g_sourcesPlayer; };
        // The labels are the program's string resources, as the shell hands them to the interface.
        UiShell().stringResource = [](int32_t id) -> const char* { return GetStringResource(uint32_t(id)); };
        RegisterItemHooks();
        // Fatal because Lines() calls this hook without testing it.
        ASSERT_NE(ItemSlotServicesTable().tooltipSources, nullptr);
    }
    // The links are cleared before their objects go: the manager is freed only after
    // SetTheUIMgr(nullptr), and player_ lives until the fixture itself is destroyed.
    void TearDown() override {
        UiShell().stringResource = nullptr;
        PlayerLink().instance = nullptr;
        g_sourcesPlayer = nullptr;
        SetTheUIMgr(nullptr);
        ui_.reset();
    }
    // Makes a knowledge known by adding it under its id. The record is handed to the list and the
    // fixture keeps no pointer to it; snprintf cuts a name too long for the field.
    void Learn(int32_t id, const char* name) {
        auto* record = new KnowledgeRecord;
        record->id = id;
        std::snprintf(record->name, sizeof record->name, "%s", name);
        V3D_KeyListAddTail(ui_->knowledgeDefinitions, id, 0, record);
    }
    // Gives an attribute id its name, which requirement and attack skill lines print. The player's
    // value is set separately in player_->attributes.
    void Define(int32_t id, const char* name) {
        auto* entry = new AttributeEntry;
        entry->id = id;
        std::snprintf(entry->name, sizeof entry->name, "%s", name);
        V3D_KeyListAddTail(ui_->attributeDefinitions, id, 0, entry);
    }
    // The tooltip's lines as the program builds them: the sources filled as a slot's hover fills them.
    std::vector<TooltipLine> Lines(const ItemDetails& details) {
        // Fresh sources for each call, so a change to the player or the lists shows in the next
        // tooltip. The other arguments stay empty or default, which leaves the details and the
        // sources to decide the lines.
        TooltipSources sources;
        ItemSlotServicesTable().tooltipSources(&sources);
        ItemTooltipInfo info;
        return BuildTooltipLines(details, info, "", false, "", sources).lines;
    }
    // Compares whole lines, so "Ammo: " is not found inside a longer text. The result points into
    // the caller's vector and is valid only as long as that lives; null means no such line.
    static const TooltipLine* Find(const std::vector<TooltipLine>& lines, const std::string& text) {
        for (const TooltipLine& line : lines)
            if (line.text == text)
                return &line;
        return nullptr;
    }

    std::unique_ptr<UIMgr> ui_;
    std::unique_ptr<Actor> player_;
};

TEST_F(ItemSourcesTest, TheTooltipReadsKnowledgesAmmunitionAttributesAndThePlayer) {
    // Only knowledge 5 is learned; the second row asks for 6 and must get the red line.
    Learn(5, "Welding");
    ui_->ammunition.Add(9, "Rounds");
    ui_->ammunition.Add(10, "");
    Define(31, "LEVEL");
    Define(40, "Strength");
    Define(41, "Agility");
    player_->attributes[31] = 12;
    player_->attributes[40] = 60;  // 45 of it its own, 15 the bonus of worn items
    player_->attributes[41] = 30;
    // Not passed to anything below, but it must live through the checks: the red Strength line
    // rests on the base of 45 stored here. Agility has no entry, so its value of 30 counts
    // instead.
    AttributesWnd attributes;  // keeps the base the server gave with each value
    attributes.work[40].known = true;
    attributes.work[40].base = 45;
    attributes.work[40].value = 60;

    struct Case {
        // fill changes freshly reset details; present lists lines that must appear in the given
        // colour, absent those that must not. Lines named in neither are not checked.
        const char* name;
        void (*fill)(ItemDetails& d);
        std::vector<std::pair<std::string, TooltipColour>> present;
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {"a learned knowledge",
         [](ItemDetails& d) { d.knowledgeId = 5; },
         {{"You have learned this knowledge.", TooltipColour::kValue}},
         {"You haven't learned this knowledge"}},
        {"a knowledge not learned",
         [](ItemDetails& d) { d.knowledgeId = 6; },
         {{"You haven't learned this knowledge", TooltipColour::kRed}},
         {"You have learned this knowledge."}},
        {"an ammunition weapon",
         [](ItemDetails& d) {
             // A type found in the list turns the capacity's label from "Charges: " into "Ammo: ".
             d.ammoType = 9;
             d.ammoCapacity = 30;
         },
         {{"Ammo Type: ", TooltipColour::kLabel}, {"Rounds", TooltipColour::kValue}, {"Ammo: ", TooltipColour::kLabel}},
         {"Charges: "}},
        {"an ammunition type without its name yet",
         [](ItemDetails& d) { d.ammoType = 10; },
         {{"Ammo Type: ", TooltipColour::kLabel}, {"_@@_", TooltipColour::kValue}},
         {}},
        {"an ammunition type the list lacks",
         [](ItemDetails& d) {
             // Type 11 was never added, so the weapon is shown as one with charges, without a type
             // line.
             d.ammoType = 11;
             d.ammoCapacity = 30;
         },
         {{"Charges: ", TooltipColour::kLabel}},
         {"Ammo Type: ", "Ammo: "}},
        // Strength's base falls short although its value with the bonus would not; the level is met.
        {"two requirements, one short",
         [](ItemDetails& d) {
             // The level is met, 12 against 10. Strength is red because 45 is below 50, although
             // 60 would be enough. Two entries also make the heading plural.
             d.requirements.Reserve(2);
             d.requirements.Append(31, 10);
             d.requirements.Append(40, 50);
         },
         {{"Requirements: ", TooltipColour::kLabel},
          {"Player Level  10", TooltipColour::kValue},
          {"Strength 50", TooltipColour::kRed}},
         {}},
        {"a requirement met by the value itself (no base kept)",
         [](ItemDetails& d) {
             // Exactly 30 against 30 counts as met, and a single entry gives the singular heading.
             d.requirements.Reserve(1);
             d.requirements.Append(41, 30);
         },
         {{"Requirement: ", TooltipColour::kLabel}, {"Agility 30", TooltipColour::kValue}},
         {}},
        {"a level the player lacks",
         [](ItemDetails& d) {
             // One level short: 12 against 13.
             d.requirements.Reserve(1);
             d.requirements.Append(31, 13);
         },
         {{"Player Level  13", TooltipColour::kRed}},
         {}},
        {"one attack skill by name",
         [](ItemDetails& d) {
             // A lone skill is shown by name only, without a percentage.
             d.attackSkills.Reserve(1);
             d.attackSkills.Append(41, 1);
         },
         {{"Attack Skill: ", TooltipColour::kLabel}, {"Agility", TooltipColour::kValue}},
         {}},
        {"two attack skills with their shares",
         [](ItemDetails& d) {
             // Each share is the weight over the sum of the weights: 3 / (3 + 1) = 75% and 1 / (3
             // + 1) = 25%.
             d.attackSkills.Reserve(2);
             d.attackSkills.Append(40, 3);
             d.attackSkills.Append(41, 1);
         },
         {{"Attack Skills: ", TooltipColour::kLabel},
          {"Strength (75%)", TooltipColour::kValue},
          {"Agility (25%)", TooltipColour::kValue}},
         {}},
        {"no debug ids for an ordinary player", [](ItemDetails&) {}, {}, {"Item ID:", "Base Item ID:"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ItemDetails details;
        details.Reset(77, 3);
        c.fill(details);
        const std::vector<TooltipLine> lines = Lines(details);
        for (const auto& [text, colour] : c.present) {
            const TooltipLine* line = Find(lines, text);
            // Fatal, since the colour is read through this pointer next.
            ASSERT_NE(line, nullptr) << text;
            EXPECT_EQ(line->colour, colour) << text;
        }
        for (const std::string& text : c.absent)
            EXPECT_EQ(Find(lines, text), nullptr) << text;
    }

    // The server's privileged flag shows the ids.
    player_->stateFlags |= 0x400;
    // The same ids as in the rows above, so only the player's flag explains the extra lines.
    ItemDetails details;
    details.Reset(77, 3);
    const std::vector<TooltipLine> lines = Lines(details);
    const TooltipLine* base = Find(lines, "Base Item ID:");
    ASSERT_NE(base, nullptr);
    // The ids stand in lines of their own, apart from their labels, so they are looked up as bare
    // numbers.
    EXPECT_NE(Find(lines, "77"), nullptr);
    EXPECT_NE(Find(lines, "3"), nullptr);
}

}  // namespace
