// The combat sentences: a table of results between the player, NPCs and other players with the expected sentence,
// colour and combat bits; the distance rule; cut phrases; and the delivery to the windows whose combat filters take
// the line (through the chat manager, with real actors).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "ui/chat/combat_text.h"
#include "ui/chat/tests/chat_fixture.h"

namespace {

// Checks how a combat result becomes a sentence with a colour and combat bits, first by calling
// ComposeCombatLine directly, then by sending real actors through the chat manager into its
// windows. Small builders make the parties; the table names them by enum value, and the loop turns
// each value into a party before composing. The delivery test puts a local player behind
// PlayerLink while its fixture is up and reads the outcome from the text of the windows.
CombatParty Player() {
    CombatParty p;
    p.name = "Me";
    p.local = p.named = p.player = true;
    return p;
}

// Leaves named unset, so the sentences put an article before the name: "a Wolf", "an Orc". Moving
// x alone is enough for distances from a player at the origin.
CombatParty Npc(const char* name, double x = 0) {
    CombatParty p;
    p.name = name;
    p.pos[0] = x;
    return p;
}

// Setting named drops the article ("Bob hits Ann"). Unlike Player(), it does not set local, so a
// fight between two of these is a fight of others and falls under the distance rule.
CombatParty OtherPlayer(const char* name, double x) {
    CombatParty p = Npc(name, x);
    p.named = p.player = true;
    return p;
}

// destructible changes the verb of a kill: result 3 reads "You have destroyed a Crate." where a
// wolf is "killed".
CombatParty Crate() {
    CombatParty p = Npc("Crate");
    p.destructible = true;
    return p;
}

// The Near values stand at 1000 and kBobFar at 2000, on either side of the 1500 unit limit. kNone
// stands for a missing target.
enum Who { kPlayer, kWolf, kOrc, kBobNear, kAnnNear, kBobFar, kCrate, kNone };

CombatParty Party(Who who) {
    switch (who) {
        case kPlayer:
            return Player();
        case kWolf:
            return Npc("Wolf");
        case kOrc:
            return Npc("Orc");
        case kBobNear:
            return OtherPlayer("Bob", 1000);
        case kAnnNear:
            return OtherPlayer("Ann", 1000);
        case kBobFar:
            return OtherPlayer("Bob", 2000);
        case kCrate:
            return Crate();
        case kNone:
            break;
    }
    // Reached for kNone; the sentence test passes a null target for it, so this empty party is
    // never read there.
    return CombatParty{};
}

// An empty text expects ComposeCombatLine to return false; the colour and bits of such a row are
// not compared.
struct SentenceRow {
    const char* name;
    Who attacker, target;
    // kind picks the wording (with result 1, 128 gives "slash" and 35 "fire damage"). Among the
    // results, 0 is a miss, 3 a kill, and the negative ones are refusals, shown when the player is
    // the attacker and not when the wolf is.
    int kind, result, amount;
    const char* text;  // "" for nothing shown
    int32_t colour;
    // In the shown rows the lowest bit marks the player as attacker and the next one as target:
    // slashing a wolf gives 0x20 | 0x1 = 0x21, dying by one's own hand 0x80 | 0x3 = 0x83.
    uint32_t bits;
};

const SentenceRow kSentences[] = {
    {"player slashes a wolf", kPlayer, kWolf, 128, 1, 12, "You slash a Wolf for 12 damage.", 52, 0x21},
    {"an orc kills the player", kOrc, kPlayer, 0, 3, 40, "You have been killed by an Orc.", 58, 0x82},
    {"other players far away", kBobFar, kAnnNear, 0, 1, 5, "", 0, 0},
    {"other players near", kBobNear, kAnnNear, 0, 1, 5, "Bob hits Ann for 5 damage.", 54, 0x24},
    {"fire mutation on the player", kWolf, kPlayer, 35, 1, 7, "You take 7 fire damage.", 58, 0xA},
    {"critical hit", kPlayer, kWolf, 0, 7, 30, "You hit a Wolf for 30 critical damage.", 52, 0x801},
    {"glancing shot", kPlayer, kWolf, 1, 8, 3, "You shoot a Wolf for 3 glancing damage.", 52, 0x1001},
    {"miss between others", kBobNear, kAnnNear, 0, 0, 0, "", 0, 0},
    {"player misses", kPlayer, kWolf, 0, 0, 0, "You attack a Wolf but miss.", 55, 0x11},
    {"wolf shoots and misses the player", kWolf, kPlayer, 1, 0, 0, "A Wolf shoots you but misses.", 55, 0x12},
    {"falling damage", kPlayer, kPlayer, 0, 6, 25, "You have taken 25 falling damage.", 53, 0x403},
    {"resisted", kPlayer, kWolf, 35, 9, 0, "A Wolf has resisted an effect.", 55, 0x2001},
    {"own damage shield", kPlayer, kWolf, 35, 2, 4, "Your damage shield hit a Wolf for 4 fire damage.", 57, 0x41},
    {"wolf's damage shield", kWolf, kPlayer, 36, 2, 4, "A Wolf's damage shield hits you for 4 cold damage.", 58, 0x42},
    {"shield of a plain kind", kPlayer, kWolf, 0, 2, 4, "", 0, 0},
    {"player kills a wolf", kPlayer, kWolf, 0, 3, 9, "You have killed a Wolf.", 57, 0x81},
    {"player destroys a crate", kPlayer, kCrate, 0, 3, 9, "You have destroyed a Crate.", 57, 0x81},
    {"player dies by own hand", kPlayer, kPlayer, 0, 3, 9, "You have died.", 57, 0x83},
    {"knocked back", kWolf, kPlayer, 44, 1, 1, "A Wolf knocks you back.", 58, 0xA},
    {"environment", kWolf, kPlayer, 0, 5, 9, "Environment hits you for 9 damage.", 53, 0x202},
    {"out of range", kPlayer, kWolf, 1, -1, 0, "You are out of range.", 56, 0x80000001},
    {"attacking oneself", kPlayer, kPlayer, 1, -4, 0, "You can't attack yourself.", 56, 0x10000003},
    {"missed target", kPlayer, kNone, 1, -5, 0, "You miss the target.", 56, 0x08000001},
    {"already dead", kPlayer, kWolf, 1, -6, 0, "This target is dead already.", 56, 0x04000001},
    {"refusals of others", kWolf, kPlayer, 1, -1, 0, "", 0, 0},
    {"result 4", kPlayer, kWolf, 1, 4, 5, "", 0, 0},
    {"hit without a target", kPlayer, kNone, 1, 1, 5, "", 0, 0},
};

TEST(CombatTextTest, EachResultMakesItsSentenceColourAndBits) {
    const double playerPos[3] = {0, 0, 0};
    for (const SentenceRow& row : kSentences) {
        SCOPED_TRACE(row.name);
        const CombatParty a = Party(row.attacker);
        const CombatParty t = Party(row.target);
        CombatLine line;
        // The two parties are separate copies, so the call cannot see that they are the same one;
        // comparing the enum values supplies that. It decides between "You have died." and a kill.
        const bool shown = ComposeCombatLine(a, row.target == kNone ? nullptr : &t, row.attacker == row.target,
                                             row.kind, row.result, row.amount, playerPos, &line);
        ASSERT_EQ(shown, *row.text != '\0');
        if (!shown)
            continue;
        EXPECT_STREQ(line.text, row.text);
        EXPECT_EQ(line.colour, row.colour);
        EXPECT_EQ(line.bits, row.bits);
    }
}

// Ann stands on the player's spot, so the attacker's place alone decides: 1499 is reported, 1501
// is not, although the target is near.
TEST(CombatTextTest, OtherFightsAreReportedUpTo1500UnitsFromThePlayer) {
    const double playerPos[3] = {0, 0, 0};
    const CombatParty ann = OtherPlayer("Ann", 0);
    CombatLine line;
    EXPECT_TRUE(ComposeCombatLine(OtherPlayer("Bob", 1499), &ann, false, 0, 1, 5, playerPos, &line));
    EXPECT_FALSE(ComposeCombatLine(OtherPlayer("Bob", 1501), &ann, false, 0, 1, 5, playerPos, &line));
    // The player's own fights have no distance limit.
    CombatParty far = Npc("Wolf", 5000);
    EXPECT_TRUE(ComposeCombatLine(Player(), &far, false, 0, 1, 5, playerPos, &line));
    // The player's active mount hit by a far NPC: the distance rule holds.
    CombatParty mount = Npc("Horse", 0);
    // The flag turns "a Horse" into "your Horse" and gives the line colour 53, where a fight
    // between other players has 54.
    mount.activeMount = true;
    EXPECT_FALSE(ComposeCombatLine(Npc("Wolf", 1501), &mount, false, 0, 1, 5, playerPos, &line));
    ASSERT_TRUE(ComposeCombatLine(Npc("Wolf", 10), &mount, false, 0, 1, 5, playerPos, &line));
    EXPECT_STREQ(line.text, "A Wolf hits your Horse for 5 damage.");
    EXPECT_EQ(line.colour, 53);
}

TEST(CombatTextTest, LongNamesAreCutToThePhraseAndSentenceBuffers) {
    const std::string longName(200, 'x');
    const CombatParty t = Npc(longName.c_str());
    CombatLine line;
    ASSERT_TRUE(ComposeCombatLine(Player(), &t, false, 0, 1, 65535, nullptr, &line));
    // "You hit a " + the object phrase cut to 63 characters (the article included) + " for 65535 damage.".
    EXPECT_EQ(std::string(line.text), "You hit a " + std::string(61, 'x') + " for 65535 damage.");
    const CombatParty a = OtherPlayer(longName.c_str(), 0);
    const CombatParty b = OtherPlayer(longName.c_str(), 0);
    // Even with both names cut to 63 characters, 63 + 6 for " hits " + 63 makes 132, so the
    // sentence itself is cut to 127. The null player position does not suppress a fight between
    // others.
    ASSERT_TRUE(ComposeCombatLine(a, &b, false, 0, 1, 5, nullptr, &line));
    EXPECT_EQ(std::strlen(line.text), 127u);
}

// ---- Delivery through the chat manager --------------------------------------------------------------------------

class CombatDeliveryTest : public chattest::ChatTest {
protected:
    // The base fixture is set up first. The player must carry localPlayer and be reachable through
    // PlayerLink before the test sends combat text.
    void SetUp() override {
        ChatTest::SetUp();
        player = std::make_unique<Actor>(UID{7, 1}, 1);
        player->localPlayer = true;
        player->SetName("Me");
        wolf = std::make_unique<Actor>(UID{9, 0xB0000000u}, 1);
        wolf->SetName("Wolf");
        PlayerInstance() = player.get();
        // The lambda captures nothing, so it finds the current player through the static
        // PlayerInstance().
        PlayerLink().instance = [] { return PlayerInstance(); };
    }
    // The actors are members and are destroyed after TearDown; clearing the link and the static
    // pointer first keeps both from outliving the player they lead to.
    void TearDown() override {
        PlayerLink().instance = nullptr;
        PlayerInstance() = nullptr;
        ChatTest::TearDown();
    }
    // Returns a reference to the pointer, so SetUp and TearDown assign through the call.
    static Actor*& PlayerInstance() {
        static Actor* p = nullptr;
        return p;
    }
    std::unique_ptr<Actor> player, wolf;
};

TEST_F(CombatDeliveryTest, TheCombatTabShowsWhatItsCombatMaskTakes) {
    MakeChat(true);
    ChatWnd* all = Window(0);
    ChatWnd* combat = Window(1);
    ASSERT_NE(combat, nullptr);
    // The arguments are attacker, target, kind, result and amount, so this is the table's "shoot"
    // kind with a plain hit for 12.
    chat->AddCombatText(player.get(), wolf.get(), 1, 1, 12);
    EXPECT_EQ(LastLine(combat), "You shoot a Wolf for 12 damage.");
    EXPECT_EQ(all->ViewText().find("You shoot"), std::string::npos);
    // A window whose mask lacks the attacker bit shows none of the player's attacks; the wolf's hit still shows.
    combat->combatMask &= ~kCombatSelfAttacker;
    chat->AddCombatText(player.get(), wolf.get(), 3, 1, 4);
    // The earlier line still being last is the proof that the masked hit was not added.
    EXPECT_EQ(LastLine(combat), "You shoot a Wolf for 12 damage.");
    chat->AddCombatText(wolf.get(), player.get(), 10, 1, 4);
    EXPECT_EQ(LastLine(combat), "A Wolf bites you for 4 damage.");
    // No target: a hit shows nothing; a refusal does.
    combat->combatMask |= kCombatSelfAttacker;
    // The attacker bit is set again by now, so the missing target is the one reason why this hit
    // adds nothing.
    chat->AddCombatText(player.get(), nullptr, 1, 1, 4);
    EXPECT_EQ(LastLine(combat), "A Wolf bites you for 4 damage.");
    chat->AddCombatText(player.get(), nullptr, 1, -1, 0);
    EXPECT_EQ(LastLine(combat), "You are out of range.");
}

}  // namespace
