// The overhead display's choices: the shadow's fade by distance, the balloons' bubbles and fade, and the name tag's
// font band, colour, title, text and health bar.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/actor_overhead.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "net/net_manager.h"

namespace {

// ShadowAlpha returns an alpha of 0 to 255, or -1 past the end of the fade, so the 0 at exactly
// 3500 is a different answer from the -1 at 3600. In between the fade is linear and rounds down:
// at 3250, 255 * (3500 - 3250) / 500 = 127.5 gives 127.
TEST(ShadowAlpha, FullTo3000UnitsThenFadingToNoneBeyond3500) {
    struct Case {
        float distance;
        int alpha;
    } cases[] = {{0, 255}, {3000, 255}, {3250, 127}, {3500, 0}, {3600, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        // The function takes the squared distance, so the row's plain distance is squared here.
        EXPECT_EQ(ShadowAlpha(c.distance * c.distance), c.alpha);
    }
    // Comparisons with NaN come out false, so a lone "greater than the limit" check would let it
    // through; it has to end as -1 too.
    EXPECT_EQ(ShadowAlpha(NAN), -1);
}

TEST(ChatBubbles, LinesOfOneMessageShareABubbleAndFadeOverTheLastFifth) {
    ResetEntityLinks();
    Actor actor(UID{1, 0xA0000001u}, kEntityCharacter);
    // The 47 characters are too long for one line and wrap into two, which is why three lines are
    // expected once "later" is added.
    actor.AddChatBalloon((std::string(35, 'a') + " second line").c_str(), 10.0f);
    // Ageing the first message by a second before the next is added keeps the two lifetimes apart:
    // from here on the second message is one second younger.
    actor.UpdateChatBalloons(1.0f);
    actor.AddChatBalloon("later", 10.0f);
    ChatBubbleLine lines[kChatBalloonLines];
    ASSERT_EQ(LayOutChatBubbles(actor, lines), 3);
    EXPECT_EQ(lines[0].bubble, 0);
    EXPECT_EQ(lines[1].bubble, 0);
    EXPECT_EQ(lines[2].bubble, 1);
    // The slot is compared through the actor's own lookup, so the test doesn't depend on where the
    // actor stores the third line.
    EXPECT_EQ(lines[2].slot, actor.ChatBalloonSlotAt(2));

    // Half-way through its life a line is opaque; at nine tenths it is half faded.
    actor.UpdateChatBalloons(4.0f);  // 5 s of 10 for the first message
    // Alpha is worked out during layout, so the lines must be laid out again after each update or
    // they would keep the old values.
    LayOutChatBubbles(actor, lines);
    EXPECT_FLOAT_EQ(lines[0].alpha, 1.0f);
    actor.UpdateChatBalloons(4.0f);  // 9 s
    LayOutChatBubbles(actor, lines);
    // The last fifth of a 10 s life starts at 8 s, so at 9 s the alpha is (10 - 9) / 2 = 0.5.
    EXPECT_NEAR(lines[0].alpha, 0.5f, 1e-5f);
    EXPECT_NEAR(lines[2].alpha, 1.0f, 1e-5f);  // the later one at 8 s of 10: just at the fade's start
}

// The world around a tag: the local player, the target, the options and the answers of the higher layers.
struct TagWorld {
    // With 0x4 cleared the non-player's tag goes away; the table's "non-player names off" row
    // leaves just 0x2.
    uint32_t display = 0x2 | 0x4;
    // The health bar needs this bit; clearing the options takes the bar away even from the target.
    uint32_t options = 0x80000;
    bool highlight = true;
    // This reaches the code under test only when passed to SetServerDataVersion, which the table
    // test does for each row.
    int dataVersion = 20;
    // Left empty, these make the hooks answer null, as the two below make them answer false; a row
    // fills in just the one it needs.
    std::function<const char*(int32_t)> county, guild, rank;
    std::function<bool(const Actor*)> guildmate, duel;
};
// The hooks installed in SetUp capture nothing, so the state they read has to live outside the
// fixture.
TagWorld g_tag;

class NameTags : public ::testing::Test {
protected:
    // The links are reset first and the hooks installed afterwards, so each test starts from the
    // defaults plus exactly this set.
    void SetUp() override {
        ResetEntityLinks();
        g_tag = TagWorld{};
        world_ = std::make_unique<GameWorld>();
        SetGameWorld(world_.get());
        net_ = std::make_unique<NetManager>(false);
        SetNetManager(net_.get());
        player_ = std::make_unique<Actor>(UID{7, 1}, kEntityCharacter, true);
        player_->localPlayer = true;
        player_->SetName("Me");
        static Actor* s_player;
        // Assigned separately from the declaration because a static's initialiser runs once; later
        // tests would otherwise still see the first test's player.
        s_player = player_.get();
        PlayerLink().instance = [] { return s_player; };
        ActorLink().displayOptions = [] { return g_tag.display; };
        ActorLink().combatHighlight = [] { return g_tag.highlight; };
        EntityShell().optionFlags = [] { return g_tag.options; };
        // Calling an empty std::function throws, so this hook and the ones like it test for a
        // value first.
        ActorLink().countyName = [](int32_t r) { return g_tag.county ? g_tag.county(r) : nullptr; };
        ActorLink().guildTitle = [](int32_t g) { return g_tag.guild ? g_tag.guild(g) : nullptr; };
        ActorLink().rankName = [](int32_t r) { return g_tag.rank ? g_tag.rank(r) : nullptr; };
        ActorLink().isGuildmate = [](const Actor* a) { return g_tag.guildmate && g_tag.guildmate(a); };
        ActorLink().isDuelOpponent = [](const Actor* a) { return g_tag.duel && g_tag.duel(a); };
    }
    void TearDown() override {
        // The global pointers are cleared before the world is destroyed, so nothing can reach it
        // through them. The manager and the player go later, with the fixture.
        SetGameWorld(nullptr);
        SetNetManager(nullptr);
        world_.reset();
        ResetEntityLinks();
    }
    // A non-player (or a player, by its UID) named Wolfy at a distance, in a world set as the row wants.
    std::unique_ptr<Actor> Npc(float distance, uint32_t high = 0xA0000001u) {
        // The high half of the UID decides the kind: the default makes a non-player, 0x10 a
        // player. The low half, 3, is what the duel row recognises the actor by.
        auto a = std::make_unique<Actor>(UID{3, high}, kEntityCharacter, true);
        a->SetName("Wolfy");
        a->viewDistanceSq = distance * distance;
        return a;
    }
    std::unique_ptr<GameWorld> world_;
    std::unique_ptr<NetManager> net_;
    std::unique_ptr<Actor> player_;
};

// What a row expects of the tag: shown or not, band, alpha, colour, title, name.
struct TagCase {
    const char* name;
    // Runs after the actor is made and before the tag is composed, and may change the actor, the
    // world, the local player or g_tag.
    std::function<void(Actor&, GameWorld&, Actor& player)> set;
    bool shown;
    int band, alpha, colour;
    const char* title;
    const char* text;
    // Last and with a default, so that only the rows about distance have to give it.
    float distance = 300;
};

// Distance picks the band: 300, 900, 1400 and 1900 give 0 to 3. At 2250 the alpha is 255 * (2500 -
// 2250) / 500 = 127.5, cut to 127. The target is exempt from the fade and the cut-off, and is
// drawn in band 2 where others have band 3.
TEST_F(NameTags, BandTitleColourAndText) {
    auto merchant = [](Actor& a, GameWorld&, Actor&) { a.flags |= kActorMerchant; };
    auto service = [](uint16_t role) {
        // The role is captured by value, because the outer call has returned by the time the row
        // runs.
        return [role](Actor& a, GameWorld&, Actor&) {
            a.flags |= kActorService;
            a.role = role;
        };
    };
    auto target = [](Actor& a, GameWorld& w, Actor&) { w.target = &a; };
    const TagCase cases[] = {
        {"a plain non-player, near", [](Actor&, GameWorld&, Actor&) {}, true, 0, 255, kNameTagBaseColour, "", "Wolfy"},
        {"middle band", [](Actor&, GameWorld&, Actor&) {}, true, 1, 255, kNameTagBaseColour, "", "Wolfy", 900},
        {"far band", [](Actor&, GameWorld&, Actor&) {}, true, 2, 255, kNameTagBaseColour, "", "Wolfy", 1400},
        {"farthest band at 1900", [](Actor&, GameWorld&, Actor&) {}, true, 3, 255, kNameTagBaseColour, "", "Wolfy",
         1900},
        {"the target in the far font at 1900", target, true, 2, 255, kNameTagBaseColour, "", "Wolfy", 1900},
        {"fading at 2250", [](Actor&, GameWorld&, Actor&) {}, true, 3, 127, kNameTagBaseColour, "", "Wolfy", 2250},
        {"none beyond 2500", [](Actor&, GameWorld&, Actor&) {}, false, 0, 0, 0, "", "", 2600},
        {"the target still at 2600", target, true, 2, 255, kNameTagBaseColour, "", "Wolfy", 2600},
        {"switched off by its flag", [](Actor& a, GameWorld&, Actor&) { a.flags |= kActorNoNameTag; }, false, 0, 0,
         0, "", ""},
        {"non-player names off", [](Actor&, GameWorld&, Actor&) { g_tag.display = 0x2; }, false, 0, 0, 0, "", ""},
        {"names off, a spinning marker still shows",
         [](Actor& a, GameWorld&, Actor&) {
             g_tag.display = 0;
             // Marker 2 overrides the display options, which are all off here, and sets the colour
             // to 189.
             a.overheadMarker = 2;
         },
         true, 0, 255, 189, "", "Wolfy"},
        {"a merchant", merchant, true, 0, 255, 190, "(Merchant)", "Wolfy"},
        {"a merchant with marker 1",
         [](Actor& a, GameWorld&, Actor&) {
             a.flags |= kActorMerchant;
             // The marker displaces the merchant's look: the title goes and the colour is 189
             // instead of 190.
             a.overheadMarker = 1;
         },
         true, 0, 255, 189, "", "Wolfy"},
        {"a stable manager", service(14), true, 0, 255, 191, "(Stable Manager)", "Wolfy"},
        {"an auctioneer", service(10), true, 0, 255, 191, "(Auctioneer)", "Wolfy"},
        {"any other service role", service(20), true, 0, 255, 189, "(Converser)", "Wolfy"},
        {"a county title for a role above 9",
         [](Actor& a, GameWorld&, Actor&) {
             a.flags |= kActorMerchant;
             a.role = 30;
             // Answers for role 30 alone, so the row also proves that the actor's role is what
             // gets passed. The county replaces both the merchant's title and its colour.
             g_tag.county = [](int32_t r) { return r == 30 ? "Eastmarch" : nullptr; };
         },
         true, 0, 255, kNameTagBaseColour, "Eastmarch", "Wolfy"},
        {"no county before data version 20",
         [](Actor& a, GameWorld&, Actor&) {
             a.flags |= kActorMerchant;
             a.role = 30;
             g_tag.dataVersion = 19;
             // This hook would answer for any role, so the merchant title can survive only because
             // of the version check.
             g_tag.county = [](int32_t) { return "Eastmarch"; };
         },
         true, 0, 255, 190, "(Merchant)", "Wolfy"},
        {"destroyed", [](Actor& a, GameWorld&, Actor&) { a.animationFlags = kAnimDead, a.flags |= kActorModelOnly; },
         true, 0, 255, kNameTagBaseColour, "", "Destroyed Wolfy"},
        {"a corpse", [](Actor& a, GameWorld&, Actor&) { a.animationFlags = kAnimDead; }, true, 0, 255,
         kNameTagBaseColour, "", "Wolfy 's corpse"},
        {"a faction rank",
         [](Actor& a, GameWorld&, Actor&) {
             // Attribute 23 holds the rank's number; its name goes in front of the actor's, with a
             // comma.
             a.attributes[23] = 3;
             g_tag.rank = [](int32_t r) { return r == 3 ? "Sergeant" : ""; };
         },
         true, 0, 255, kNameTagBaseColour, "", "Sergeant, Wolfy"},
        {"away wins over looking for a team, pvp appended",
         [](Actor& a, GameWorld&, Actor&) {
             a.stateFlags = kStateAway | kStateLookingForTeam;
             a.flags |= kActorPvp;
         },
         true, 0, 255, kNameTagBaseColour, "", "Wolfy (AFK) (PVP)"},
        {"looking for a team", [](Actor& a, GameWorld&, Actor&) { a.stateFlags = kStateLookingForTeam; }, true, 0, 255,
         kNameTagBaseColour, "", "Wolfy (LFT)"},
        {"hostile over merchant", [](Actor& a, GameWorld&, Actor&) { a.flags |= kActorMerchant | kActorHostile; },
         true, 0, 255, 104, "(Merchant)", "Wolfy"},
        {"the duel opponent",
         [](Actor&, GameWorld&, Actor&) { g_tag.duel = [](const Actor* x) { return x->uid.low == 3; }; }, true, 0,
         255, 104, "", "Wolfy"},
        {"both flagged for pvp",
         [](Actor& a, GameWorld&, Actor& p) {
             a.flags |= kActorPvp;
             // Both sides need the flag for colour 103; the away row flags the actor alone and
             // keeps the base colour.
             p.flags |= kActorPvp;
         },
         true, 0, 255, 103, "", "Wolfy (PVP)"},
    };
    for (const TagCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_tag = TagWorld{};
        // With the highlight on, an attackable non-player would turn 103 and hide the colours
        // these rows check.
        g_tag.highlight = false;
        // The last row's actor died with its loop pass, so a target left from it would dangle. The
        // player outlives the rows, hence the flag reset below.
        world_->target = nullptr;
        player_->flags = 0;
        auto npc = Npc(c.distance);
        c.set(*npc, *world_, *player_);
        // Has to follow the row's set call, which may have changed the version.
        net_->SetServerDataVersion(g_tag.dataVersion);
        NameTagLook look;
        ASSERT_EQ(ComposeNameTag(*npc, &look), c.shown);
        // A hidden row's remaining values are only fillers and aren't compared.
        if (!c.shown)
            continue;
        EXPECT_EQ(look.band, c.band);
        EXPECT_EQ(look.alpha, c.alpha);
        EXPECT_EQ(look.colour, c.colour);
        // EXPECT_STREQ tells null from an empty string, so a tag without a title must still give
        // "".
        EXPECT_STREQ(look.title, c.title);
        EXPECT_STREQ(look.name, c.text);
    }
}

TEST_F(NameTags, PlayersTheLocalPlayerAndTheHighlight) {
    // A player: shown while player names are on and its own flag allows, in palette 191 under its guild's name.
    auto other = Npc(300, 0x10);
    g_tag.guild = [](int32_t id) { return id == 0 ? nullptr : "Wanderers"; };
    NameTagLook look;
    ASSERT_TRUE(ComposeNameTag(*other, &look));
    // The highlight is on in this test, yet the player keeps 191 instead of the 103 an attackable
    // non-player gets.
    EXPECT_EQ(look.colour, 191);
    EXPECT_STREQ(look.title, "");  // guild id 0: none
    other->showNameTag = 0;
    EXPECT_FALSE(ComposeNameTag(*other, &look));
    world_->target = other.get();
    EXPECT_TRUE(ComposeNameTag(*other, &look));  // the target always

    // The local player's own tag: only as the target, in the middle font.
    player_->viewDistanceSq = 0;
    EXPECT_FALSE(ComposeNameTag(*player_, &look));
    world_->target = player_.get();
    ASSERT_TRUE(ComposeNameTag(*player_, &look));
    // At distance 0 the band by distance would be the nearest, 0, so the 1 shows that the font is
    // fixed here.
    EXPECT_EQ(look.band, 1);
    EXPECT_FALSE(look.healthBar);  // never for oneself

    // The combat highlight: an attackable non-player in palette 103, an underline by attribute 209.
    auto npc = Npc(300);
    npc->attributes[209] = 5;
    ASSERT_TRUE(ComposeNameTag(*npc, &look));
    EXPECT_EQ(look.colour, 103);
    EXPECT_EQ(look.underline, 101);
    npc->flags |= kActorUnattackable;
    ASSERT_TRUE(ComposeNameTag(*npc, &look));
    // The highlight is still on; the flag alone brings back the base colour.
    EXPECT_EQ(look.colour, kNameTagBaseColour);
}

// Attribute 16 is read as thousandths, 640 being 64 %, and held to 0 to 1000. Each row without a
// bar takes away one condition from a setup that otherwise has one. Distance limits the bar even
// for the target, whose name still shows at 2600.
TEST_F(NameTags, TheTargetsHealthBar) {
    struct Case {
        const char* name;
        std::function<void(Actor&)> set;
        bool bar;
        int permille;
    } cases[] = {
        {"the target at 64 %", [](Actor& a) { a.attributes[16] = 640; }, true, 640},
        {"health above the scale is held to full", [](Actor& a) { a.attributes[16] = 5000; }, true, 1000},
        {"negative health is held to none", [](Actor& a) { a.attributes[16] = -7; }, true, 0},
        {"not for a merchant", [](Actor& a) { a.flags |= kActorMerchant; }, false, 0},
        {"not beyond 2500 units", [](Actor& a) { a.viewDistanceSq = 2600.0f * 2600.0f; }, false, 0},
        {"not without the option", [](Actor&) { g_tag.options = 0; }, false, 0},
        {"not without the highlight", [](Actor&) { g_tag.highlight = false; }, false, 0},
        {"not when unattackable", [](Actor& a) { a.flags |= kActorUnattackable; }, false, 0},
        {"not for another than the target", [](Actor&) { TheGameWorld()->target = nullptr; }, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_tag = TagWorld{};
        auto npc = Npc(1000);
        // Set before the row's own change, so that a row can clear it again.
        world_->target = npc.get();
        c.set(*npc);
        NameTagLook look;
        // The call stands first so that it runs for each row; with the operands swapped, rows
        // without a bar would skip it and leave look unfilled. Those rows may show a tag or not.
        ASSERT_TRUE(ComposeNameTag(*npc, &look) || !c.bar);
        EXPECT_EQ(look.healthBar, c.bar);
        if (c.bar) {
            EXPECT_EQ(look.healthPermille, c.permille);
        }
    }
}

}  // namespace
