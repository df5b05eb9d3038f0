// The actions window's list: name order, categories per tab, columns, the top-level filter and the stance table.
#include "ui/character/actions_wnd.h"

#include <gtest/gtest.h>

#include <strings.h>
#include <cstring>

namespace {

// Calls the comparison, category and stance functions directly and drives an ActionsList by value,
// so no window is built. This predicate is the attribute lookup handed to ActionCategory and
// Rebuild; it accepts two words in either letter case, and other words fall through to the
// remaining category rules. The list tests run in the order the class works: Add fills the sorted
// entries, then Rebuild lays them out as rows that point back into Entries() by index.
bool IsAttribute(const char* text) {
    return strcasecmp(text, "Combat") == 0 || strcasecmp(text, "Healing") == 0;
}

TEST(ActionNamesTest, OrderTable) {
    struct Row {
        const char* a;
        const char* b;
        int sign;
    } rows[] = {
        {"Heal 9", "Heal 10", -1},   {"Heal 10", "Heal 9", 1}, {"heal 2", "Heal 2", 0},
        {"Heal 100", "Heal 20", -1},  // a three-digit level sorts before a two-digit one
        {"Heal", "Heal 1", -1},      {"Armor", "Blast", -1},   {"Fireball 3", "Fireball 1", 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.a) + " / " + r.b);
        const int c = CompareActionNames(r.a, r.b);
        // The table fixes only the direction of the comparison, so a positive result of any size
        // becomes 1 and a negative one -1.
        EXPECT_EQ((c > 0) - (c < 0), r.sign);
    }
}

// The fallback names General and Teleport end in a space for an ability and have none for a
// mutation, so the two kinds never compare equal there. Flags 0x1000 give Teleport, yet 0x1001
// gives General: that bit alone is not enough.
TEST(ActionCategoryTest, CategoryTable) {
    struct Row {
        const char* description;
        uint32_t flags;
        bool mutation;
        const char* category;
    } rows[] = {
        {"A Combat ability that hurts.", 0, false, "Combat"},
        {"A Combat mutation of the ability kind.", 0, true, "Combat"},  // "mutation" comes first
        {"A Cooking ability.", 0, false, "General "},                   // not an attribute
        {"A Cooking ability.", 0, true, "General"},
        {"Stances", 0, false, "Stances"},
        {"Go home.", 0x1000, false, "Teleport "},
        {"Go home.", 0x1000, true, "Teleport"},
        {"Go home.", 0x1001, true, "General"},
        {"Nospace", 0, false, "General "},
        {"A ability", 0, false, "General "},  // no words between
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.description);
        EXPECT_EQ(ActionCategory(r.description, r.flags, r.mutation, IsAttribute), r.category);
    }
}

TEST(ActionsListTest, EntriesStayInNameOrderAndFillBothColumns) {
    ActionsList list;
    list.Add(1, 'A', 1, 0, "Heal 10", "A Healing ability.");
    list.Add(2, 'A', 1, 0, "Heal 9", "A Healing ability.");
    list.Add(3, 'A', 1, 0, "Heal 2", "A Healing ability.");
    list.Add(4, 'M', 1, 0, "Claws", "A Combat mutation.");
    list.Add(5, 'A', 1, 0, "Bash", "A Combat ability.");
    list.Add(2, 'A', 1, 0, "Heal 9", "A Healing ability.");  // listed again: still one entry
    ASSERT_EQ(list.Entries().size(), 5u);
    const char* order[] = {"Bash", "Claws", "Heal 2", "Heal 9", "Heal 10"};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(list.Entries()[i].name, order[i]);
    EXPECT_TRUE(list.Dirty());

    const auto rows = list.Rebuild(IsAttribute);
    EXPECT_FALSE(list.Dirty());
    ASSERT_EQ(rows.size(), 5u);
    // Bash and Claws share the category number "Combat" on their own tabs.
    EXPECT_EQ(rows[0].category, rows[1].category);
    EXPECT_EQ(rows[1].tab, 1);
    EXPECT_EQ(rows[1].column, 0);
    // The three heals: first column, second (strictly shorter), first.
    EXPECT_EQ(rows[2].column, 0);
    // The heals compare column lengths 0:0, 1:0 and 1:1, and a tie goes to the first column.
    EXPECT_EQ(rows[3].column, 1);
    EXPECT_EQ(rows[4].column, 0);
    // Rows count per tab: Claws sits on the other tab, so the fifth result has row 3, not 4.
    EXPECT_EQ(rows[4].row, 3);  // fourth row of the Abilities tab
    EXPECT_EQ(list.Categories().size(), 2u);

    // The ids added were 1 to 5, so 0 here stands for every entry.
    list.Remove(0);
    EXPECT_TRUE(list.Entries().empty());
}

TEST(ActionsListTest, TopLevelOnlyKeepsTheHighestOfEachName) {
    ActionsList list;
    // The id is built from the length and last character, which keeps the five apart: "Fireball 1"
    // gives 10 * 100 + 49 = 1049, "Heal" gives 508.
    for (const char* name : {"Fireball 1", "Fireball 3", "Fireball 2", "Heal", "Heal 2"})
        list.Add(int32_t(std::strlen(name)) * 100 + name[std::strlen(name) - 1], 'A', 1, 0, name, "x");
    list.SetTopLevelOnly(true);
    std::string shown;
    for (const auto& row : list.Rebuild(IsAttribute))
        shown += list.Entries()[row.entry].name + ";";
    // "Heal" without a level stays beside "Heal 2"; only numbered names compete with each other.
    EXPECT_EQ(shown, "Fireball 3;Heal;Heal 2;");
    list.SetTopLevelOnly(false);
    // All five rows return, so the filter hides rows and leaves the entries alone.
    EXPECT_EQ(list.Rebuild(IsAttribute).size(), 5u);
}

TEST(BuiltinStanceTest, RestingStancesAskForIdPlus114) {
    for (int32_t id = 14; id <= 17; ++id)
        EXPECT_EQ(FindBuiltinStance(id)->stance, id + 114);
    EXPECT_STREQ(FindBuiltinStance(12)->name, "Stealth");
    // An id outside the table gives null, so a caller must check before reading the stance.
    EXPECT_EQ(FindBuiltinStance(18), nullptr);
    EXPECT_EQ(FindBuiltinStance(10), nullptr);
}

}  // namespace
