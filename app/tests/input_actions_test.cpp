// Tests of the input action, keyword and start-command tables and the listing predicates.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/input_actions.h"
#include "app/keymap.h"

namespace {

// Checks the static input tables against each other and then runs their entries. The table tests
// walk the action and keyword rows and compare ids, names, categories and predicates. The handler
// tests install recording lambdas, so calling a row or a start command leaves a text in g_calls
// that shows which handler ran and with what argument. Handlers, the game-master query, the combat
// switch and the key map are shared state, so the tests that change them reset them at the end.
TEST(InputActionTableTest, IdsAreUniqueAndInRange) {
    std::set<int32_t> ids;
    for (const InputActionRow& row : InputActionTable) {
        EXPECT_GE(row.id, 1);
        EXPECT_LE(row.id, kMaxActionId);
        // The set's insert reports false for an id already present, which names the duplicate in
        // the failure message.
        EXPECT_TRUE(ids.insert(row.id).second) << "duplicate id " << row.id;
        ASSERT_NE(row.name, nullptr);
        EXPECT_NE(row.name[0], 0) << row.id;
    }
    EXPECT_EQ(ids.size(), 182u);
}

TEST(InputActionTableTest, KeywordTableMatchesTheActionsWithItsListedExceptions) {
    std::set<std::string> words;
    std::map<int, int> keywordsPerId;
    int rows = 0;
    // The keyword table has no stored length here: a row with an empty word ends it, so that row
    // must stay last.
    for (const V3DKEYWORD* row = KeymapKeywordTable; row->word[0]; ++row, ++rows) {
        EXPECT_TRUE(words.insert(row->word).second) << "duplicate keyword " << row->word;
        EXPECT_EQ(std::strncmp(row->word, "KEYMAP_", 7), 0) << row->word;
        ++keywordsPerId[row->id];
    }
    EXPECT_EQ(rows, 185);
    // The index equals the row count above, so this is the end row; its id of -1 matches no
    // action.
    EXPECT_EQ(KeymapKeywordTable[185].id, int16_t(-1));

    std::set<int> actionIds;
    for (const InputActionRow& row : InputActionTable)
        actionIds.insert(row.id);
    // Collects the differences in both directions, so adding a row to just one table fails here
    // unless the exception lists below change too.
    std::set<int> keywordWithoutAction, actionWithoutKeyword, twoKeywords;
    for (const auto& [id, count] : keywordsPerId) {
        if (!actionIds.count(id))
            keywordWithoutAction.insert(id);
        if (count > 1)
            twoKeywords.insert(id);
    }
    for (int id : actionIds) {
        if (!keywordsPerId.count(id))
            actionWithoutKeyword.insert(id);
    }
    // The counts agree: 182 actions less id 50 leave 181 with keywords, ids 7, 8 and 79 make 184,
    // and the second keyword of 85 makes 185 rows.
    EXPECT_EQ(keywordWithoutAction, (std::set<int>{7, 8, 79}));
    EXPECT_EQ(actionWithoutKeyword, (std::set<int>{50}));
    EXPECT_EQ(twoKeywords, (std::set<int>{85}));
}

struct KeywordCase {
    int32_t id;
    const char* keyword;
};

// Besides plain ids, this covers 85 with two keywords, 79 with a keyword but no action, 50 with an
// action but no keyword, and 0 and 186 on either side of the range. An id without a keyword gives
// an empty string, not null.
const KeywordCase kKeywordNameCases[] = {KeywordCase{1, "KEYMAP_FORWARD"},
                                         KeywordCase{3, "KEYMAP_TURNRIGHT"},
                                         KeywordCase{85, "KEYMAP_IPROFCURSOREXPAND"},
                                         KeywordCase{114, "KEYMAP_ACTION1"},
                                         KeywordCase{185, "KEYMAP_ACTION72"},
                                         KeywordCase{79, "KEYMAP_TARGETNPC"},
                                         KeywordCase{50, ""},
                                         KeywordCase{0, ""},
                                         KeywordCase{186, ""}};

TEST(KeywordNameTest, FirstKeywordOfAnId) {
    for (const KeywordCase& c : kKeywordNameCases) {
        SCOPED_TRACE("id " + std::to_string(c.id));
        EXPECT_STREQ(KeyMap::GetKeywordName(c.id), c.keyword);
    }
}

// Finds a row by id instead of by index, because the ids have gaps. Returns null for an unknown
// id, so callers that use the result directly must pass an id that is in the table.
const InputActionRow* Row(int32_t id) {
    for (const InputActionRow& row : InputActionTable) {
        if (row.id == id)
            return &row;
    }
    return nullptr;
}

TEST(InputActionTableTest, CategoriesConditionsAndPolledRows) {
    struct Expect {
        int32_t id;
        const char* name;
        const char* category;
        ActionConditionFn condition;
        // False means the row's handler pointer is null, so such a row must not be called. That
        // differs from a row whose handler exists but finds nothing registered.
        bool hasHandler;
    };
    // Ids 161 and 162 pin the category boundary: Action48 is still in "Actions", while Action49
    // begins "Actions Extended".
    const Expect cases[] = {
        {1, "Forward", "Movement", nullptr, false},
        {16, "FreeCam Forward", "Movement", IsGameMaster, false},
        {24, "Scope", "Combat", IsCombatEnabled, false},
        {54, "Mount List Window", "Windows", nullptr, false},
        {62, "Push To Talk", "General", nullptr, false},
        {50, "Achievements", "Windows", nullptr, true},
        {92, "Wireframe", "Graphics", IsGameMasterOrUserBound, true},
        {105, "Door", "Physics", IsGameMasterOrUserBound, true},
        {85, "Profile Cursor Select", "General", IsGameMasterOrUserBound, true},
        {161, "Action48", "Actions", nullptr, true},
        {162, "Action49", "Actions Extended", nullptr, true},
        {185, "Action72", "Actions Extended", nullptr, true},
    };
    for (const Expect& e : cases) {
        const InputActionRow* row = Row(e.id);
        ASSERT_NE(row, nullptr) << e.id;
        EXPECT_STREQ(row->name, e.name);
        EXPECT_STREQ(row->category, e.category) << e.id;
        EXPECT_EQ(row->condition, e.condition) << e.id;
        EXPECT_EQ(row->handler != nullptr, e.hasHandler) << e.id;
    }
    // 59 rows carry a listing predicate.
    int withCondition = 0;
    for (const InputActionRow& row : InputActionTable)
        withCondition += row.condition ? 1 : 0;
    EXPECT_EQ(withCondition, 59);
}

// What the registered handlers received.
std::vector<std::string> g_calls;

class ActionHandlerTest : public ::testing::Test {
protected:
    // The call log is global and outlives each test, so it is emptied before the recorders go in.
    // Handlers not assigned here stay empty, which the tests below use for the unregistered cases.
    void SetUp() override {
        g_calls.clear();
        ActionHandlers handlers{};
        handlers.ActionWield = [](int slot) { g_calls.push_back("wield " + std::to_string(slot)); };
        handlers.ActionUseSlot = [](int slot) { g_calls.push_back("slot " + std::to_string(slot)); };
        handlers.ActionTargetTeamMember = [](int i) { g_calls.push_back("team " + std::to_string(i)); };
        handlers.ActionTogglePhysicsGroupRender = [](int g) { g_calls.push_back("group " + std::to_string(g)); };
        handlers.ActionToggleTeamWnd = [] { g_calls.push_back("team window"); };
        handlers.ShowEmoteMenu = [] { g_calls.push_back("emotes"); };
        SetActionHandlers(handlers);
    }
    // Installs an empty set so that later tests cannot reach these recorders.
    void TearDown() override { SetActionHandlers(ActionHandlers{}); }
};

TEST_F(ActionHandlerTest, RowsPassTheirSlotIndexOrGroup) {
    // The argument is fixed by the row and is not the id: 27 passes 23, 120 passes 7 and 185
    // passes 72. Team members count from zero, so 72 passes 0 and 78 passes 6.
    for (int32_t id : {27, 120, 185, 72, 78, 105, 109})
        Row(id)->handler();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"wield 23", "slot 7", "slot 72", "team 0", "team 6",
                                                 "group " + std::to_string(kPhysicsGroupDoor),
                                                 "group " + std::to_string(kPhysicsGroupClutter)}));
    // A row whose handler is not registered runs nothing.
    Row(10)->handler();
    // Still the seven calls from the loop, so row 10 reached none of the recorders.
    EXPECT_EQ(g_calls.size(), 7u);
}

TEST_F(ActionHandlerTest, StartCommandsMatchExactly) {
    int rows = 0;
    for (const StartCommand* row = StartCommandTable; row->text[0]; ++row)
        ++rows;
    EXPECT_EQ(rows, 18);
    EXPECT_TRUE(RunStartCommand("start.group"));
    EXPECT_TRUE(RunStartCommand("start.emotes"));
    EXPECT_TRUE(RunStartCommand("start.mail"));  // known, nothing registered
    // The return value tells whether the text is in the table, not whether a handler ran.
    // Different case or a trailing space makes it unknown.
    EXPECT_FALSE(RunStartCommand("Start.Group"));
    EXPECT_FALSE(RunStartCommand("start.group "));
    // The end row's text is also empty, so the search has to stop before comparing it.
    EXPECT_FALSE(RunStartCommand(""));
    // Neither the known command without a handler nor the rejected texts added a call.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"team window", "emotes"}));
}

TEST(ListingPredicateTest, GameMasterCombatAndUserBound) {
    KeyMap* map = KeyMap::Instance();
    ASSERT_NE(map, nullptr);
    // Static, so the captureless lambda below can read it; changing it takes effect at the next
    // query without setting the query again.
    static bool gm = false;
    SetGameMasterQuery([] { return gm; });
    EXPECT_FALSE(IsGameMaster(69));
    EXPECT_FALSE(IsGameMasterOrUserBound(100));
    gm = true;
    EXPECT_TRUE(IsGameMaster(69));
    EXPECT_TRUE(IsGameMasterOrUserBound(100));
    gm = false;

    // A default binding does not list a physics row; a binding the user made does.
    map->BindDefault(100, 0x70, 0);
    EXPECT_FALSE(IsGameMasterOrUserBound(100));
    // With the game-master flag off, only the user's own binding can make this row listed.
    map->BindUser(100, 0x71, 0);
    EXPECT_TRUE(IsGameMasterOrUserBound(100));
    delete map;  // the next Instance() starts a fresh one

    EXPECT_TRUE(IsCombatEnabled(20));
    // The same id changes its answer with the switch alone, which is turned back on afterwards
    // because it outlives this test.
    SetCombatEnabled(false);
    EXPECT_FALSE(IsCombatEnabled(20));
    SetCombatEnabled(true);
    SetGameMasterQuery(nullptr);
}

}  // namespace
