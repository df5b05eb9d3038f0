// Known actions and item use: which requests go out (bytes on the game connection), which are refused and how, the
// server's timer reports on a stepped game clock, and the recipe requirements.
#include <string>
#include <vector>

#include "core/game_clock.h"
#include "game/entities/game_world.h"
#include "platform/os/time_source.h"
#include "ui/known_actions.h"
#include "ui/request_senders.h"
#include "ui/tests/request_fixture.h"

namespace {

using reqtest::MessageBuilder;

const UID kTarget{0x11u, 0x22u};

std::vector<std::string>& ActionCalls() {
    static std::vector<std::string> calls;
    return calls;
}

class KnownActionsTest : public reqtest::RequestRoadTest {
protected:
    void SetUp() override {
        reqtest::RequestRoadTest::SetUp();
        ActionCalls().clear();
        UiRequestLink().setActionEnabled = [](uint32_t action, uint32_t display, bool enabled) {
            ActionCalls().push_back("enabled " + std::to_string(action) + " " + std::to_string(display) + " " +
                                    (enabled ? "1" : "0"));
        };
        UiRequestLink().showActionTimer = [](uint32_t action, double end) {
            ActionCalls().push_back("timer " + std::to_string(action) + " " + std::to_string(int(end)));
        };
        UiRequestLink().removeActionTimer = [](uint32_t action) {
            ActionCalls().push_back("untimer " + std::to_string(action));
        };
        UiRequestLink().startActionBarTimer = [](uint32_t action, int32_t variant, uint32_t display, double end) {
            ActionCalls().push_back("bar " + std::to_string(action) + " " + std::to_string(variant) + " " +
                                    std::to_string(display) + " " + std::to_string(int(end)));
        };
        PlayerLink().setActionTimers = [](double t) {
            ActionCalls().push_back("player timers " + std::to_string(int(t)));
        };
        PlayerLink().setActionEndTime = [](double t) {
            ActionCalls().push_back("player end " + std::to_string(int(t)));
        };
        UiShell().playUISound = [](const char* name) { ActionCalls().push_back(std::string("sound ") + name); };
    }
    // An item action of the type, with a display value.
    KnownAction* ItemAction(uint32_t id, uint32_t type, uint32_t display = 5) {
        KnownAction* a = AddKnownAction(ui.get(), id, nullptr, "Act", "An action");
        EXPECT_NE(a, nullptr);
        a->category = kItemActionCategory;
        a->itemActionType = type;
        a->displayValue = display;
        return a;
    }
    std::vector<std::string> TakeChat() {
        std::vector<std::string> lines;
        lines.swap(reqtest::RecordingChat::Lines());
        return lines;
    }
    static MessageBuilder DoAction(int32_t id, uint8_t kind, bool withUid) {
        MessageBuilder m;
        m.I32(id).U8(kind);
        if (withUid)
            m.U32(kTarget.low).U32(kTarget.high);
        return m;
    }
};

TEST_F(KnownActionsTest, ItemsAndActionsGoOutOnlyWhenTheyMayStart) {
    // Plain use without a record leaves the action windows alone.
    server.Expect(2058, MessageBuilder().U32(9).U32(0));
    EXPECT_TRUE(UseItem(ui.get(), nullptr, 9, 0, 0));
    EXPECT_TRUE(ActionCalls().empty());

    // No item action of the type: nothing.
    EXPECT_FALSE(UseItem(ui.get(), nullptr, 9, 11, 0));
    EXPECT_FALSE(UseActionOfType(ui.get(), 1, 14, kTarget, false));

    KnownAction* loot = ItemAction(40, 14);
    server.Expect(2107, DoAction(40, 1, true));
    EXPECT_TRUE(UseActionOfType(ui.get(), 1, 14, kTarget, false));
    EXPECT_EQ(ActionCalls(), std::vector<std::string>{"enabled 40 5 0"});
    EXPECT_EQ(loot->waiting, 1);
    // While it waits for the server a second request is refused, unless forced.
    EXPECT_FALSE(UseActionOfType(ui.get(), 1, 14, kTarget, false));
    EXPECT_EQ(TakeChat(), std::vector<std::string>{"|Action is not ready for use."});
    server.Expect(2107, DoAction(40, 1, true));
    EXPECT_TRUE(UseActionOfType(ui.get(), 1, 14, kTarget, true));
    // The item-action form of the same record.
    server.Expect(2107, MessageBuilder().I32(40).U8(4).U32(9).U32(77));
    EXPECT_TRUE(UseItem(ui.get(), nullptr, 9, 14, 77));
    loot->timerRunning = 1;
    EXPECT_FALSE(UseItem(ui.get(), nullptr, 9, 14, 77));
    EXPECT_EQ(TakeChat(), std::vector<std::string>{"|Action is not ready for use."});

    // Swimming (stance 3) may act; flying (10) may not unless forced; a held animation or another movement state
    // refuses; the server sees only the accepted ones.
    player->stance = 3;
    server.Expect(2107, DoAction(41, 0, false));
    EXPECT_TRUE(SendDoAction(41, ui.get(), 2, 0, kTarget, false));
    player->stance = 10;
    ActionCalls().clear();
    EXPECT_FALSE(SendDoAction(41, ui.get(), 2, 0, kTarget, false));
    EXPECT_EQ(ActionCalls(), std::vector<std::string>{"enabled 41 0 1"});
    EXPECT_EQ(TakeChat(), std::vector<std::string>{"|You can't do that right now."});
    server.Expect(2107, DoAction(41, 2, true));
    EXPECT_TRUE(SendDoAction(41, ui.get(), 2, 2, kTarget, true));
    player->stance = 0;
    player->animationFlags = 0x10000;
    EXPECT_FALSE(SendDoAction(41, ui.get(), 2, 0, kTarget, false));
    player->animationFlags = 0;
    PlayerLink().movementControlState = [] { return 1; };
    EXPECT_FALSE(SendDoAction(41, ui.get(), 2, 0, kTarget, false));
    PlayerLink().movementControlState = [] { return 3; };
    server.Expect(2107, DoAction(41, 0, false));
    EXPECT_TRUE(SendDoAction(41, ui.get(), 2, 0, kTarget, false));
    TakeChat();

    // Colour actions: 20 on a character, 19 otherwise.
    ItemAction(60, 20);
    const uint32_t values[4] = {1, 2, 3, 4};
    server.Expect(2107, MessageBuilder().U32(60).U8(1).U32(kTarget.low).U32(kTarget.high).U32(1).U32(2).U32(3).U32(4));
    EXPECT_TRUE(UseColorAction(ui.get(), 1, kTarget, values));
    EXPECT_FALSE(UseColorAction(ui.get(), 1, kTarget, values));  // waiting
    EXPECT_FALSE(UseColorAction(ui.get(), 2, kTarget, values));  // no action 19

    // The dead: no pick, drop, precious or action, with the refusal line; corpse and trade still go out.
    player->animationFlags = 0x100;
    TakeChat();
    SendPickItem(ui.get(), 9);
    SendDropItem(9, 1, UID{}, nullptr);
    SendPreciousItem(9, 1);
    EXPECT_FALSE(SendDoAction(41, ui.get(), 2, 0, kTarget, true));
    EXPECT_FALSE(UseItem(ui.get(), nullptr, 9, 0, 0));
    server.Expect(2051, MessageBuilder().U32(kTarget.low).U32(kTarget.high));
    server.Expect(2140, MessageBuilder().U32(kTarget.low).U32(kTarget.high));
    SendCorpseItemsRequest(ui.get(), kTarget);
    SendStartTrade(kTarget, ui.get());
    EXPECT_EQ(TakeChat(), std::vector<std::string>(7, "|You can't do that while dead."));
    player->animationFlags = 0;

    server.Expect(304, MessageBuilder().U32(1));  // the end marker: nothing else came
    SendIMStatus(1);
    EXPECT_TRUE(RunScript()) << server.Failure();
}

TEST_F(KnownActionsTest, TimerReportsFollowTheGameClock) {
    os::ManualTimeSource time;
    os::ScopedTimeSource scope(time);
    // The clock is made on first use (the first log line made one already): made again on the stepped source.
    delete GameClock::Instance();
    GameClock& clock = *GameClock::Instance();  // now 0.25 s
    GameWorld world;
    SetGameWorld(&world);

    KnownAction* loot = ItemAction(50, 13, 6);
    loot->flags = KA_PLAYER_TIMER | KA_COPY_END_TIME;
    EXPECT_FALSE(SetActionTimer(ui.get(), 99, 5.0));

    // A timer starts: the player's timers, the bar display, the looting sound and stance.
    EXPECT_TRUE(SetActionTimer(ui.get(), 50, 10.0));
    EXPECT_EQ(loot->timerRunning, 1);
    EXPECT_EQ(loot->endTime, 10.0);
    EXPECT_EQ(ActionCalls(), (std::vector<std::string>{"player timers 10", "bar 50 3 6 10", "sound event_47"}));
    ActionCalls().clear();

    // The server confirms the running timer.
    EXPECT_TRUE(SetActionTimer(ui.get(), 50, 0.0));
    EXPECT_EQ(ActionCalls(), (std::vector<std::string>{"player end 10", "enabled 50 6 0", "timer 50 10"}));
    ActionCalls().clear();

    // Once its end has passed, a report of 0 changes nothing, and the once-a-second pass makes it ready.
    time.AdvanceMilliseconds(11000);
    clock.Update();
    EXPECT_TRUE(SetActionTimer(ui.get(), 50, 0.0));
    EXPECT_TRUE(ActionCalls().empty());
    EXPECT_TRUE(ExpireActionTimers(ui.get()));
    EXPECT_EQ(loot->timerRunning, 0);
    EXPECT_EQ(loot->waiting, 0);
    EXPECT_EQ(ActionCalls(), (std::vector<std::string>{"untimer 50", "enabled 50 6 1"}));

    // A cancelled looting timer while not looting leaves the stance but drops the world's loot target.
    ASSERT_TRUE(SetActionTimer(ui.get(), 50, 30.0));
    player->stance = 0;
    world.lootTarget = player.get();
    EXPECT_TRUE(SetActionTimer(ui.get(), 50, -1.0));
    EXPECT_EQ(loot->timerRunning, 0);
    EXPECT_EQ(player->stance, 0);
    EXPECT_EQ(world.lootTarget, nullptr);

    // Action 14's timer, the ready time and removal.
    EXPECT_FALSE(IsAction14Active(ui.get()));
    KnownAction* fourteen = AddKnownAction(ui.get(), 14, nullptr, "Fourteen", "");
    fourteen->timerRunning = 1;
    EXPECT_TRUE(IsAction14Active(ui.get()));
    fourteen->flags = KA_READY_CLEARS_VARIANT;
    fourteen->variant = 4;
    EXPECT_TRUE(SetActionReadyTime(ui.get(), 14, 40.0));
    EXPECT_EQ(fourteen->variant, 0);
    EXPECT_EQ(fourteen->typeLetter, 'L');
    RemoveKnownAction(ui.get(), 14);
    EXPECT_FALSE(IsAction14Active(ui.get()));
    EXPECT_FALSE(SetActionReadyTime(ui.get(), 14, 40.0));
    SetGameWorld(nullptr);
}

RecipeRequirement g_recipe;
int32_t g_skillIndex = 0;

TEST_F(KnownActionsTest, RecipesNeedKnowledgeSkillAndTools) {
    EXPECT_TRUE(CanUseRecipe(5));  // no recipe list: usable
    UiRequestLink().findRecipe = [](int32_t id, RecipeRequirement* out) {
        if (id != 7)
            return false;
        *out = g_recipe;
        return true;
    };
    UiRequestLink().knowsKnowledge = [](int32_t id) { return id == 3; };
    UiRequestLink().skillName = [](int32_t id) { return id == 4 ? "Smithing" : nullptr; };
    UiRequestLink().skillIndex = [](int32_t) { return g_skillIndex; };
    UiRequestLink().packItemCount = [](int32_t templateId) { return templateId == 900 ? 2 : 0; };
    g_recipe = RecipeRequirement{"Sword", 3, 4, 20, 900, 2};
    g_skillIndex = 12;
    player->attributes[12] = 20;
    EXPECT_TRUE(CanUseRecipe(5));  // not listed
    EXPECT_TRUE(CanUseRecipe(7));
    player->attributes[12] = 19;
    EXPECT_FALSE(CanUseRecipe(7));
    player->attributes[12] = 20;
    g_recipe.toolCount = 3;
    EXPECT_FALSE(CanUseRecipe(7));
    g_recipe.toolCount = 2;
    g_skillIndex = 256;  // past the attribute table: counts as none
    EXPECT_FALSE(CanUseRecipe(7));
    g_skillIndex = 12;
    g_recipe.knowledgeId = 8;
    EXPECT_FALSE(CanUseRecipe(7));
    g_recipe.knowledgeId = 3;
    g_recipe.skillId = 5;
    EXPECT_FALSE(CanUseRecipe(7));
}

}  // namespace
