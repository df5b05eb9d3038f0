// The clutter tables: weighted groups and their picks, group ids, member removal, type deletion and the excluded
// terrain materials.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/list.h"
#include "environment/clutter_local.h"
#include "environment/v3d_clutter.h"
#include "environment/v3d_lodtree.h"
#include "environment/v3d_scrub.h"

namespace {

// Runs the clutter's type, group, excluded material, map, tint and polygon calls against their
// global state, with no atlas, terrain or rendering involved. The calls take no handle, so each
// test starts the clutter and shuts it down again to keep its entries from the next one. Every
// test begins with three blank types, tall, short and rock, and several expected counts and
// weights build on them. Groups refer to types by name when members are added, and picks return
// the type whose share of the weight holds the selector.
class ClutterTest : public ::testing::Test {
protected:
    void SetUp() override {
        V3D_ClutterInit();
        for (const char* name : {"tall", "short", "rock"}) {
            // A type that is accepted belongs to the table from then on. One that is refused stays
            // with the caller, who has to free it, as the cap test does.
            auto* type = static_cast<V3DCLUTTERTYPE*>(V3D_Malloc(sizeof(V3DCLUTTERTYPE)));
            *type = V3DCLUTTERTYPE{};
            ASSERT_EQ(V3D_ClutterAddType(type, name), type);
        }
    }
    void TearDown() override { V3D_ClutterShutdown(); }
    static const char* Pick(int id, int w) {
        const V3DCLUTTERTYPE* t = V3D_ClutterPickType(id, w);
        // A failed pick becomes the text "none", so that a null type can be compared as a string
        // like any other result.
        return t ? t->name : "none";
    }
};

TEST_F(ClutterTest, WeightedPicksFollowTheRunningSum) {
    ASSERT_EQ(V3D_ClutterAddGroup(4), 4);
    // Adding the same name again raises its weight: three times tall and once short give 4, with
    // tall answering for 0 to 2 and short for 3.
    for (int i = 0; i < 3; ++i)
        V3D_ClutterAddToGroup(4, "tall");
    V3D_ClutterAddToGroup(4, "short");
    V3D_ClutterAddToGroup(4, "nothing");  // no such type
    V3D_ClutterAddToGroup(8, "tall");     // no such group
    EXPECT_EQ(V3D_ClutterGroupWeight(4), 4);
    EXPECT_EQ(V3D_ClutterGroupWeight(8), 0);
    // A selector s gives w = int((W - 0.01) x s): below about 0.75 the first type.
    struct Case {
        double s;
        const char* type;
    };
    // The two middle selectors straddle the step at 3 / 3.99: 3.99 x 0.7518 = 2.9997 gives 2,
    // still tall, while 3.99 x 0.7519 = 3.0001 gives 3, short. Taking 0.01 off the total keeps w
    // below 4 even for a selector of 1.
    for (const Case& c :
         {Case{0.0, "tall"}, Case{0.74, "tall"}, Case{0.7518, "tall"}, Case{0.7519, "short"}, Case{0.99997, "short"}}) {
        const int w = int((V3D_ClutterGroupWeight(4) - 0.01) * c.s);
        EXPECT_STREQ(Pick(4, w), c.type) << c.s;
    }
    // Valid selectors end at the total less one, so 4 is already past the last member.
    EXPECT_STREQ(Pick(4, 4), "none");
    EXPECT_STREQ(Pick(5, 0), "none");
}

TEST_F(ClutterTest, GroupsStayOrderedAndKeepTheirMembers) {
    EXPECT_EQ(V3D_ClutterAddGroup(-1), -1);
    for (int id : {7, 2, 9, 2})
        EXPECT_EQ(V3D_ClutterAddGroup(id), id);
    V3D_ClutterAddToGroup(7, "rock");
    // Adding an id again keeps the group and its members; insertion of others does not disturb them.
    EXPECT_EQ(V3D_ClutterAddGroup(7), 7);
    EXPECT_EQ(V3D_ClutterAddGroup(5), 5);
    ASSERT_EQ(V3D_ClutterGroupCount(), 4);
    // Groups are kept by ascending id whatever the order they were added in, and the repeated 2
    // takes one place.
    const int ids[] = {2, 5, 7, 9};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(V3D_ClutterGetGroup(i)->id, ids[i]);
    EXPECT_EQ(V3D_ClutterGroupWeight(7), 1);
    EXPECT_STREQ(Pick(7, 0), "rock");
    V3D_ClutterDeleteGroup(5);
    EXPECT_EQ(V3D_ClutterGroupCount(), 3);
    EXPECT_STREQ(Pick(7, 0), "rock");
}

TEST_F(ClutterTest, RemovingAMemberLowersTheTotalByItsWeight) {
    V3D_ClutterAddGroup(1);
    V3D_ClutterAddToGroup(1, "tall");
    for (int i = 0; i < 2; ++i)
        V3D_ClutterAddToGroup(1, "short");
    V3D_ClutterAddToGroup(1, "rock");
    // The whole weight of 2 goes at once, from a total of 4 to 2, and rock moves down from
    // selector 3 to 1.
    V3D_ClutterRemoveFromGroup(1, "short");
    EXPECT_EQ(V3D_ClutterGroupWeight(1), 2);
    EXPECT_STREQ(Pick(1, 0), "tall");
    EXPECT_STREQ(Pick(1, 1), "rock");
    // Deleting a type takes it out of the groups as well, so no pick returns a freed type.
    V3D_ClutterDeleteType("tall");
    EXPECT_EQ(V3D_ClutterTypeCount(), 2);
    EXPECT_EQ(V3D_ClutterGroupWeight(1), 1);
    EXPECT_STREQ(Pick(1, 0), "rock");
}

// Definition files are outside input: types, groups and a group's members stop at 4,096 each.
TEST_F(ClutterTest, TypesGroupsAndMembersAreCapped) {
    std::vector<std::string> names;
    // Counting starts at the three types of the fixture and runs one past the cap, so exactly one
    // of these names is refused.
    for (int i = V3D_ClutterTypeCount(); i < V3D_CLUTTER_MAX_TYPES + 1; ++i)
        names.push_back("t" + std::to_string(i));
    int added = 0;
    for (const std::string& name : names) {
        auto* type = static_cast<V3DCLUTTERTYPE*>(V3D_Malloc(sizeof(V3DCLUTTERTYPE)));
        *type = V3DCLUTTERTYPE{};
        if (V3D_ClutterAddType(type, name.c_str()) == type)
            ++added;
        else
            V3D_ClutterFreeType(type);
    }
    EXPECT_EQ(V3D_ClutterTypeCount(), V3D_CLUTTER_MAX_TYPES);
    EXPECT_EQ(added, V3D_CLUTTER_MAX_TYPES - 3);
    for (int id = 0; id < V3D_CLUTTER_MAX_GROUPS; ++id)
        ASSERT_EQ(V3D_ClutterAddGroup(id), id);
    EXPECT_EQ(V3D_ClutterAddGroup(V3D_CLUTTER_MAX_GROUPS), -1);
    EXPECT_EQ(V3D_ClutterAddGroup(0), 0) << "an existing id is still found";
    EXPECT_EQ(V3D_ClutterGroupCount(), V3D_CLUTTER_MAX_GROUPS);
    // The refused name has no type and adds nothing; the 4,093 accepted ones and the fixture's
    // three make 4,096 members.
    for (const std::string& name : names)
        V3D_ClutterAddToGroup(5, name.c_str());
    for (const char* name : {"tall", "short", "rock"})
        V3D_ClutterAddToGroup(5, name);
    const V3DCLUTTERGROUP* group = V3D_ClutterGetGroup(5);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->memberCount, V3D_CLUTTER_MAX_MEMBERS);
    // Counts add up to what the total can hold: 32,768 lines of 65,535 fit, the next is refused.
    for (int line = 0; line < 32769; ++line)
        V3D_ClutterAddWeight(6, "tall", V3D_CLUTTER_MAX_COUNT);
    // 65,535 x 32,768 = 2,147,450,880, only 32,767 short of the largest 32-bit int, so one more
    // full line would overflow the sum.
    EXPECT_EQ(V3D_ClutterGroupWeight(6), 65535 * 32768);
    EXPECT_STREQ(Pick(6, 65535 * 32768 - 1), "tall");
}

TEST_F(ClutterTest, ExcludedMaterialsAreUniqueAndCaseSensitive) {
    for (const char* name : {"rock", "Sand", "rock"})
        V3D_ClutterAddExcludedMaterial(name);
    EXPECT_EQ(V3D_ClutterExcludedMaterialCount(), 2);
    EXPECT_TRUE(V3D_ClutterIsExcludedMaterial("Sand"));
    EXPECT_FALSE(V3D_ClutterIsExcludedMaterial("sand"));
    V3D_ClutterRemoveExcludedMaterial("rock");
    // Removal closes the gap: Sand moves from index 1 to 0, and the index past the end gives null.
    EXPECT_STREQ(V3D_ClutterGetExcludedMaterial(0), "Sand");
    EXPECT_EQ(V3D_ClutterGetExcludedMaterial(1), nullptr);
    // Room for three characters and the terminator, so the name is cut to fit.
    char name[4];
    V3D_ClutterTypeName(V3D_ClutterFindType("short"), name, sizeof name);
    EXPECT_STREQ(name, "sho");
}

// The debug map's zoom and the tint are plain settings; a polygon's points are replaced in place, a child taken out.
TEST_F(ClutterTest, MapZoomTintAndPolygonEdits) {
    V3DLODTREE* tree = V3D_ClutterGetTree();
    ASSERT_NE(tree, nullptr);
    V3D_ClutterZoomMapOut();
    EXPECT_EQ(V3D_LodTreeGetMapZoom(tree), 1);
    V3D_ClutterZoomMapIn();
    V3D_ClutterZoomMapIn();
    EXPECT_EQ(V3D_LodTreeGetMapZoom(tree), 4);
    // Each step in doubles the zoom, and 40 of them from 4 would overflow an int; it stops at 1 <<
    // 30, the largest power of two an int holds.
    for (int i = 0; i < 40; ++i)
        V3D_ClutterZoomMapIn();
    EXPECT_EQ(V3D_LodTreeGetMapZoom(tree), 1 << 30);
    V3D_ClutterZoomMapOut();
    EXPECT_EQ(V3D_LodTreeGetMapZoom(tree), 1 << 29);

    float colour[4] = {};
    EXPECT_EQ(V3D_ClutterGetTint(colour), 0);
    const float red[4] = {1, 0, 0, 0.5f};
    V3D_ClutterSetTint(1, red);
    EXPECT_EQ(V3D_ClutterGetTint(colour), 1);
    EXPECT_EQ(colour[0], 1);
    EXPECT_EQ(colour[3], 0.5f);

    const int32_t square[8] = {0, 0, 0, 100, 100, 100, 100, 0};
    const int32_t moved[8] = {500, 500, 500, 700, 700, 700, 700, 500};
    V3DEXCLUSION* parent = V3D_CreateClutterExclusion(square, 4);
    V3DEXCLUSION* child = V3D_CreateClutterExclusion(square, 4);
    ASSERT_TRUE(parent && child);
    // No count is passed, so the new array must hold as many points as the polygon was created
    // with, here four. The bounding box follows the new points.
    V3D_SetExclusionPoints(child, moved);
    EXPECT_EQ(child->minX, 500);
    EXPECT_EQ(child->maxY, 700);
    V3D_AddChildExclusion(child, parent);
    EXPECT_EQ(parent->children->count, 1);
    // Removal only unlinks the child, which is still freed on its own below.
    V3D_RemoveChildExclusion(child, parent->children);
    EXPECT_EQ(parent->children->count, 0);
    V3D_FreeClutterExclusion(child);
    V3D_FreeClutterExclusion(parent);
}

// A world square allowing clutter, a triangle inside it forbidding it, and a square in the triangle allowing it again.
TEST_F(ClutterTest, TheInnermostPolygonHoldingAPointAnswers) {
    EXPECT_EQ(V3D_CreateClutterExclusion(nullptr, 0), nullptr);
    const int32_t zero[2] = {0, 0};
    EXPECT_EQ(V3D_CreateClutterExclusion(zero, 0), nullptr);
    const int32_t world[8] = {0, 0, 0, 1000, 1000, 1000, 1000, 0};
    // The slanted side runs along x + y = 600. The point (120, 300) sums to 420 and is inside,
    // while (400, 500) sums to 900 and is outside although it touches the box.
    const int32_t triangle[6] = {100, 100, 500, 100, 100, 500};
    const int32_t island[8] = {150, 150, 150, 200, 200, 200, 200, 150};
    V3DEXCLUSION* top = V3D_CreateClutterExclusion(world, 4);
    V3DEXCLUSION* hole = V3D_CreateClutterExclusion(triangle, 3);
    V3DEXCLUSION* inner = V3D_CreateClutterExclusion(island, 4);
    ASSERT_TRUE(top && hole && inner);
    // Each level of nesting flips the answer: allowed in the world, forbidden in the triangle,
    // allowed in the island. A point that no polygon holds is refused.
    V3D_AddChildExclusion(hole, top);
    V3D_AddChildExclusion(inner, hole);
    V3D_ClutterAddExclusion(top);
    EXPECT_EQ(V3D_ClutterFirstExclusion(), top);

    V3DLODNODE page{};
    page.x1 = page.y1 = 4096;
    const V3DEXCLUSION* chain = V3D_ClutterGatherExclusions(&page);
    struct Case {
        const char* name;
        double x, y;
        int allowed;
    };
    const Case cases[] = {
        {"open ground", 800, 800, 1},
        {"inside the triangle", 120, 300, 0},
        {"on the triangle's box corner, outside its outline", 500, 500, 1},
        {"on the box's top edge, outside the outline", 400, 500, 1},
        {"in the island", 175.5, 160, 1},
        {"outside the world", 2000, 10, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(V3D_ClutterExclusionTest(chain, c.x, c.y), c.allowed) << c.name;

    // A page that misses the triangle's box does not chain it or its island.
    page.x0 = page.y0 = 600;
    // The triangle's box ends at 500, short of this page's 600, while the world reaches 1000. The
    // chain runs through the polygons' own next fields, so one gathered earlier should not be used
    // after this call.
    chain = V3D_ClutterGatherExclusions(&page);
    ASSERT_EQ(chain, top);
    EXPECT_EQ(chain->next, nullptr);
}

}  // namespace
