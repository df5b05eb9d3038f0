// The tree system's records and rules (batches, headings, ranges, groups, types, areas), "trees2.inf" reading and
// writing, and tree mesh files read back from the project's writer, damaged ones included.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "core/list.h"
#include "environment/tests/terrain_test_support.h"
#include "environment/trees_local.h"
#include "environment/v3d_lodtree.h"
#include "environment/v3d_random.h"
#include "environment/v3d_trees.h"
#include "render/v3d_buffers.h"
#include "tools/tree_mesh_writer.h"

namespace {

namespace tw = treemeshwriter;

// Runs each test on a newly initialised tree system, set up after the terrain fixture and shut
// down before it. The helpers feed that system in two ways: AddType puts a type record straight
// into the list, while Load and AddCollection go through the text reader, so the tests then
// inspect global state through the V3D_ getters. The fixtures for mesh files, for a planted world
// and for picking build on this one.
class TreesTest : public TerrainTest {
protected:
    void SetUp() override {
        TerrainTest::SetUp();
        V3D_InitTrees();
    }
    void TearDown() override {
        // The reverse of SetUp: the tree system goes first, while the terrain fixture it was
        // started on still stands.
        V3D_ShutdownTrees();
        TerrainTest::TearDown();
    }
    // Replaces the whole "trees2.inf" in the test folder and returns the reader's code, 0 for a
    // file that was read. Definitions from an earlier Load in the same test stay in the system, so
    // calls add up unless V3D_InitTrees is run between them.
    int Load(const std::string& text) {
        Write("trees2.inf", text);
        return V3D_LoadTreeFile();
    }
    // A type listed under its name whose mesh file is missing.
    V3DTREETYPE* AddType(const std::string& name, int groupId) {
        V3DTREETYPE* type = V3D_CreateTreeType(("Trees2\\" + name).c_str(), nullptr, 1, 2);
        // Set directly on the record, so a test can choose the group order of its types without
        // loading any groups.
        type->groupId = groupId;
        V3D_AddTreeType(name.c_str(), type);
        return type;
    }
    // A collection of the given entry names, each at the origin.
    void AddCollection(const std::string& name, const std::vector<std::string>& entries) {
        std::string text = "-begincollections-\n-collection- " + name + "\n";
        // All four numbers are given because an entry without them is dropped by the reader, and a
        // collection left with nothing but dropped entries is not made.
        for (const std::string& entry : entries)
            text += "tree=" + entry + ",0,0,0,0\n";
        Load(text + "-endcollection-\n-endcollections-\n");
    }
};

// --- records and their rules ----------------------------------------------------------------------------------------

TEST_F(TreesTest, BatchesFollowTheGroupOrderOfTheirTypes) {
    // The ids are created out of order (5, 2, 9), so that a list in order of creation would fail
    // the checks below.
    V3DTREETYPE* five = AddType("five", 5);
    V3DTREETYPE* two = AddType("two", 2);
    V3DTREETYPE* nine = AddType("nine", 9);
    const double at[3] = {1, 2, 3};
    std::vector<V3DTREE*> trees;
    // Four trees of three types: the two of type "five" must share one batch, which gives three
    // batches and a created count of 2 for that one.
    for (V3DTREETYPE* type : {five, two, five, nine})
        trees.push_back(V3D_CreateTree(type, at));
    ASSERT_EQ(V3D_GetTreeBatchCount(), 3);
    EXPECT_EQ(V3D_GetTreeBatchAt(0)->type, two);
    EXPECT_EQ(V3D_GetTreeBatchAt(1)->type, five);
    EXPECT_EQ(V3D_GetTreeBatchAt(1)->created, 2);
    EXPECT_EQ(V3D_GetTreeBatchAt(2)->type, nine);
    // A second type of group 5 comes after the batch of the first.
    V3DTREETYPE* otherFive = AddType("other five", 5);
    trees.push_back(V3D_CreateTree(otherFive, at));
    // The order is now two, five, other five, nine: the new batch goes in before group 9, not at
    // the end.
    EXPECT_EQ(V3D_GetTreeBatchAt(2)->type, otherFive);
    EXPECT_EQ(V3D_GetTreeCount(), 5);
    // The ground height starts as the third coordinate passed to V3D_CreateTree, here 3.
    EXPECT_EQ(trees[0]->groundHeight, 3.0f);
    for (V3DTREE* tree : trees)
        V3D_FreeTree(tree);
    EXPECT_EQ(V3D_GetTreeCount(), 0);
}

TEST_F(TreesTest, PhasesAndWindVariantsRepeatAfterARestart) {
    V3DTREETYPE* type = AddType("oak", 1);
    const double at[3] = {0, 0, 0};
    // This must be the first tree made after SetUp. Its phase takes the first random draw and its
    // wind variant the second, so any draw made earlier would shift both values.
    V3DTREE* tree = V3D_CreateTree(type, at);
    // The C library formula from seed 1: its first two draws are 41 and 18467.
    EXPECT_FLOAT_EQ(tree->phase, float(41 % 200) / 100.0f * 6.2831f);
    // 18467 % 10 gives variant 7; the phase above comes to 0.41 * 6.2831, about 2.58.
    EXPECT_EQ(tree->windVariant, 18467 % 10);
    V3D_FreeTree(tree);
}

TEST_F(TreesTest, HeadingsReduceToSixtySteps) {
    // Angles are in tenths of a degree, 3600 to a turn, and a step covers 60 of them, or 6
    // degrees. Fractions are cut off, so 59.9 stays at step 0. Note the full turns: 3600 and 7200
    // end at step 59, -3600 at step 0. An angle that is not finite gives step 0.
    const struct {
        float angle;
        int step;
    } cases[] = {{0, 0},
                 {59.9f, 0},
                 {60, 1},
                 {3540, 59},
                 {3600, 59},
                 {7200, 59},
                 {-60, 59},
                 {7260, 1},
                 {-3600, 0},
                 {1e9f, 46},  // 1e9 = 277777 turns + 2800 tenths: 2800 * 60 / 3600 = 46.7
                 {std::numeric_limits<float>::quiet_NaN(), 0},
                 {std::numeric_limits<float>::infinity(), 0}};
    V3DTREE tree{};
    for (const auto& c : cases) {
        // 33 is not the answer to any row, so a setter that returned without writing the step
        // would show up, also in the rows for NaN and infinity.
        tree.headingStep = 33;
        V3D_SetTreeHeading(&tree, c.angle);
        EXPECT_EQ(tree.headingStep, c.step) << c.angle;
    }
    tree.headingStep = 59;
    EXPECT_FLOAT_EQ(V3D_GetTreeHeading(&tree), 3540.0f);
    float m[16];
    // Valid steps run from 0 to 59. The first step on either side of that range returns 0 for
    // failure.
    EXPECT_EQ(V3D_GetTreeHeadingMatrix(m, 60), 0);
    EXPECT_EQ(V3D_GetTreeHeadingMatrix(m, -1), 0);
    // Step 15 turns by 90 degrees: the matrix and its inverse are each other's transpose.
    float inverse[16];
    ASSERT_EQ(V3D_GetTreeHeadingMatrix(m, 15), 1);
    ASSERT_EQ(V3D_GetTreeHeadingInverse(inverse, 15), 1);
    // The comparison is exact, not within a tolerance: the inverse has to hold the very same
    // floats as the matrix, with rows and columns exchanged.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(m[r * 4 + c], inverse[c * 4 + r]);
    // A quarter turn makes this element the sine of 90 degrees. The absolute value leaves the
    // direction of the turn open.
    EXPECT_NEAR(std::fabs(m[1]), 1.0f, 1e-6f);
}

TEST_F(TreesTest, RangeAndSpacingSettersKeepTheirOrder) {
    // A near range beyond the far range pushes the far range up to it and then falls back to a
    // twentieth of it: 60000 * 0.05 = 3000.
    V3D_SetTreeNearRange(60000);
    EXPECT_EQ(V3D_GetTreeFarRange(), 60000.0f);
    EXPECT_EQ(V3D_GetTreeNearRange(), 3000.0f);
    // The same rule from the other side: a far range of 2000 drops below the near range of 3000,
    // which becomes 2000 * 0.05 = 100.
    V3D_SetTreeFarRange(2000);
    EXPECT_EQ(V3D_GetTreeNearRange(), 100.0f);
    // The auxiliary pair is clamped instead of scaled. Near stops at the current far value of
    // 10000, and a far value of 1 is then raised to that near value.
    V3D_SetTreeAuxNear(20000);
    EXPECT_EQ(V3D_GetTreeAuxNear(), 10000.0f);
    V3D_SetTreeAuxFar(1);
    EXPECT_EQ(V3D_GetTreeAuxFar(), 10000.0f);
    // The rows depend on each other, since a refused value leaves the spacing as it was. 99 is
    // below the minimum of 100 and keeps the initial 3000; NaN and infinity keep the 100 set by
    // the row before them.
    const struct {
        float value;
        float spacing;
    } spacings[] = {{99, 3000},
                    {100, 100},
                    {std::numeric_limits<float>::quiet_NaN(), 100},
                    {std::numeric_limits<float>::infinity(), 100},
                    {250, 250}};
    for (const auto& c : spacings) {
        V3D_SetTreeSpacing(c.value);
        EXPECT_EQ(V3D_GetTreeSpacing(), c.spacing) << c.value;
        // The square is stored or derived apart from the spacing, so it is checked after refused
        // values too: the two must not drift apart.
        EXPECT_EQ(V3D_GetTreeSpacingSquared(), c.spacing * c.spacing) << c.value;
    }
    // A null direction has to be survived; the strength is read only after the valid call that
    // follows.
    V3D_SetTreeWind(nullptr, 1);
    const float east[3] = {1, 0, 0};
    V3D_SetTreeWind(east, 2000);
    EXPECT_FLOAT_EQ(V3D_GetTreeWindStrength(), 3.0f);
}

TEST_F(TreesTest, GroupsStayOrderedAndPickCollectionsByWeight) {
    // Two separate loads: the second rewrites the file, yet "c1" from the first must still be
    // there for the weights below.
    AddCollection("c1", {"a"});
    AddCollection("c2", {"b"});
    for (int id : {5, 2, 9})
        EXPECT_EQ(V3D_CreateTreeGroup(id), id);
    // Creating a group that exists hands back its id and adds nothing, so the count below stays at
    // 3. Id 0 is refused with -1.
    EXPECT_EQ(V3D_CreateTreeGroup(5), 5);
    EXPECT_EQ(V3D_CreateTreeGroup(0), -1);
    ASSERT_EQ(V3D_GetTreeGroupCount(), 3);
    EXPECT_EQ(V3D_GetTreeGroupIdAt(0), 2);
    EXPECT_EQ(V3D_GetTreeGroupIdAt(1), 5);
    EXPECT_EQ(V3D_GetTreeGroupIdAt(2), 9);
    EXPECT_STREQ(V3D_FindTreeGroup(9)->name, "Group 9");

    // Adding the same collection again raises its weight instead of listing it twice: "c1" ends
    // with 2 and "c2" with 1, a total of 3. The unknown name returns -1 and leaves that total
    // alone.
    V3D_AddCollectionToGroup("c1", 5);
    V3D_AddCollectionToGroup("c1", 5);
    V3D_AddCollectionToGroup("c2", 5);
    EXPECT_EQ(V3D_AddCollectionToGroup("absent", 5), -1);
    EXPECT_EQ(V3D_GetTreeGroupTotal(5), 3);
    V3DTREECOLLECTION* c1 = V3D_FindTreeCollection("c1");
    V3DTREECOLLECTION* c2 = V3D_FindTreeCollection("c2");
    // The pick walks the weights: 0 and 1 fall in the two shares of "c1", 2 in the single share of
    // "c2". Valid numbers run from 0 to the total minus 1; outside that the result is null.
    const struct {
        int k;
        V3DTREECOLLECTION* picked;
    } picks[] = {{-1, nullptr}, {0, c1}, {1, c1}, {2, c2}, {3, nullptr}};
    for (const auto& p : picks)
        EXPECT_EQ(V3D_PickTreeCollection(5, p.k), p.picked) << p.k;

    // Deleting a collection takes it out of every group and the group's total.
    EXPECT_EQ(V3D_DeleteTreeCollection("c1"), 1);
    // The whole weight of the collection goes, not one share of it: 3 - 2 = 1, so number 0 now
    // falls to "c2".
    EXPECT_EQ(V3D_GetTreeGroupTotal(5), 1);
    EXPECT_EQ(V3D_PickTreeCollection(5, 0), c2);
    EXPECT_EQ(V3D_RemoveCollectionFromGroup(5, "c2"), 1);
    EXPECT_EQ(V3D_GetTreeGroupTotal(5), 0);
    // A group whose total has dropped to 0 still exists and can be deleted once; the second
    // attempt returns -1. Mind the codes: here 0 means success, while deleting a collection
    // returns 1.
    EXPECT_EQ(V3D_DeleteTreeGroup(5), 0);
    EXPECT_EQ(V3D_DeleteTreeGroup(5), -1);
}

TEST_F(TreesTest, TypesTakeTheSmallestFreeIndex) {
    // The four types take indices 0 to 3. Deleting "c" frees index 2, which "e" must then take
    // instead of 4.
    for (const char* name : {"a", "b", "c", "d"})
        AddType(name, -1);
    EXPECT_EQ(V3D_DeleteTreeType("c"), 0);
    EXPECT_EQ(V3D_DeleteTreeType("c"), -1);
    V3DTREETYPE* e = AddType("e", -1);
    EXPECT_EQ(V3D_GetTreeTypeIndex(e), 2);
    char name[8];
    ASSERT_EQ(V3D_GetTreeTypeName(name, e, 8), 1);
    EXPECT_STREQ(name, "e");
    // A name already listed is refused.
    V3DTREETYPE* again = V3D_CreateTreeType("Trees2\\a", nullptr, 1, 2);
    V3D_AddTreeType("a", again);
    EXPECT_EQ(V3D_GetTreeTypeCount(), 4);
    EXPECT_EQ(again->typeIndex, -1);
    // A copy gets an index of its own: 0 to 3 are in use, so 4 is the smallest free one. It counts
    // as having its header read even though no mesh file exists for "e".
    V3DTREETYPE* copy = V3D_CopyTreeType(e);
    EXPECT_EQ(copy->copy, 1);
    EXPECT_EQ(copy->headerRead, 1);
    EXPECT_EQ(copy->typeIndex, 4);
    EXPECT_STREQ(copy->path, "Trees2\\e");
    V3D_FreeTreeType(copy);
    V3D_FreeTreeType(again);
}

TEST_F(TreesTest, AreasNestWithAlternatingValues) {
    EXPECT_EQ(V3D_CreateTreeArea(nullptr, 3), nullptr);
    // Despite the name these are three x, y pairs: (10, 20), (0, 30) and (40, -5). The bounds are
    // the smallest and largest of each coordinate, x from 0 to 40 and y from -5 to 30.
    const int32_t square[] = {10, 20, 0, 30, 40, -5};
    EXPECT_EQ(V3D_CreateTreeArea(square, 0), nullptr);
    V3DTREEAREA* outer = V3D_CreateTreeArea(square, 3);
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->value, 1);
    EXPECT_EQ(outer->x0, 0);
    EXPECT_EQ(outer->x1, 40);
    EXPECT_EQ(outer->y0, -5);
    EXPECT_EQ(outer->y1, 30);
    V3DTREEAREA* hole = V3D_CreateTreeArea(square, 3);
    V3DTREEAREA* island = V3D_CreateTreeArea(square, 3);
    // All three areas are created with value 1, and attaching one gives it the opposite of its
    // parent's value. The hole is attached first, so it already holds 0 when the island takes 1
    // from it.
    V3D_AddTreeSubArea(hole, outer);
    V3D_AddTreeSubArea(island, hole);
    EXPECT_EQ(hole->value, 0);
    EXPECT_EQ(island->value, 1);
    V3D_AddTreeArea(outer);
    EXPECT_EQ(V3D_GetFirstTreeArea(), outer);
    // Freed with the tree system.
}

TEST_F(TreesTest, CollectionNamesAreAlwaysTerminated) {
    AddCollection("Birches", {"birch"});
    // The buffer starts without a zero byte, so a missing terminator cannot go unnoticed. Four
    // bytes leave room for three letters of "Birches".
    char name[4] = {'x', 'x', 'x', 'x'};
    ASSERT_EQ(V3D_GetTreeCollectionName(name, 4, V3D_FindTreeCollection("Birches")), 1);
    EXPECT_STREQ(name, "Bir");
    EXPECT_EQ(V3D_GetTreeCollectionName(name, 4, nullptr), 0);
}

// --- "trees2.inf" ---------------------------------------------------------------------------------------------------

TEST_F(TreesTest, ParamsLinesFollowTheRangeRules) {
    // Rows are expected results after a fresh start. In the second row the near value of 60000
    // first pushes the far range to 60000 and becomes 3000; the far value of 48768 then fits above
    // it and is kept. An auxiliary far value of 4000 is raised to the near value of 6000, and a
    // spacing of 50 is too small, so 3000 stays.
    const struct {
        const char* line;
        float metric, nearRange, farRange, maxRange;
        int seasons;
        float auxNear, auxFar, spacing;
    } cases[] = {
        {"params=5,1000,2000,9000", 5, 1000, 2000, 9000, 0, 5000, 10000, 3000},
        {"params=4.5,60000,48768,150000,1,0", 4.5f, 3000, 48768, 150000, 0, 5000, 10000, 3000},
        {"params=4.5,1000,900,150000,1,0", 4.5f, 1000, 900, 150000, 0, 5000, 10000, 3000},
        {"params=4.5,1000,2000,150000,1,4,6000,4000", 4.5f, 1000, 2000, 150000, 4, 6000, 6000, 3000},
        {"params=4.5,1000,2000,150000,1,0,1,2,50", 4.5f, 1000, 2000, 150000, 0, 1, 2, 3000},
        {"params=4.5,1000,2000,150000,1,0,1,2,500", 4.5f, 1000, 2000, 150000, 0, 1, 2, 500},
        // Fewer than four values: the others keep what they held.
        {"params=7", 7, 24384, 48768, 150000, 0, 5000, 10000, 3000},
        {"params=", 4.5f, 24384, 48768, 150000, 0, 5000, 10000, 3000},
    };
    for (const auto& c : cases) {
        // Puts the defaults back before each row. Without it the short lines at the end of the
        // table would show values left over from the rows above them.
        V3D_InitTrees();
        ASSERT_EQ(Load(std::string(c.line) + "\n-end-\n"), 0) << c.line;
        EXPECT_EQ(V3D_GetTreeErrorMetric(), c.metric) << c.line;
        EXPECT_EQ(V3D_GetTreeFarRange(), c.farRange) << c.line;
        EXPECT_EQ(V3D_GetTreeMaxRange(), c.maxRange) << c.line;
        EXPECT_EQ(V3D_GetTreeSeasonCount(), c.seasons) << c.line;
        EXPECT_EQ(V3D_GetTreeAuxNear(), c.auxNear) << c.line;
        EXPECT_EQ(V3D_GetTreeAuxFar(), c.auxFar) << c.line;
        EXPECT_EQ(V3D_GetTreeSpacing(), c.spacing) << c.line;
        // The near range of 1000 lies above the far range of 900 and becomes a twentieth of it,
        // about 45. The factor is the float 0.05 widened to double, so that the product rounds as
        // in the setter; the near column of this row is not used.
        if (std::string(c.line) == "params=4.5,1000,900,150000,1,0")
            EXPECT_EQ(V3D_GetTreeNearRange(), float(900 * 0.05000000074505806)) << c.line;
        else
            EXPECT_EQ(V3D_GetTreeNearRange(), c.nearRange) << c.line;
    }
}

TEST_F(TreesTest, TypesSectionCreatesEachNameOnce) {
    // The only mesh file in this test, so "oak" can have its header read while "elm" cannot. It is
    // written with a forward slash and still found through the type's path with a backslash.
    Write("Trees2/oak", tw::Write(tw::SampleTree(50, 800, 2, "bark.tga")));
    ASSERT_EQ(Load("-begintypes-\n"
                   "tree=oak\n"
                   "tree=oak,1,2\n"
                   "tree=elm,5\n"
                   "tree=ash,100,200 ; comment\n"
                   " tree=pine\n"
                   "-endtypes-\n"),
              0);
    // Oak, elm and ash. The second "oak" line is ignored, distances included, and " tree=pine"
    // does not count because of its leading space.
    ASSERT_EQ(V3D_GetTreeTypeCount(), 3);
    V3DTREETYPE* oak = V3D_FindTreeType("oak");
    ASSERT_NE(oak, nullptr);
    EXPECT_STREQ(oak->path, "Trees2\\oak");
    // Distances a line leaves out are the near and far range, here the defaults. The value of 1
    // from the repeated line must not have replaced this one.
    EXPECT_EQ(oak->lod1Distance, 24384.0f);
    EXPECT_EQ(oak->lod2Distance, 48768.0f);
    EXPECT_EQ(oak->headerRead, 1);
    EXPECT_EQ(oak->typeIndex, 0);
    V3DTREETYPE* elm = V3D_FindTreeType("elm");
    EXPECT_EQ(elm->lod1Distance, 5.0f);
    EXPECT_EQ(elm->lod2Distance, 48768.0f);
    EXPECT_EQ(elm->headerRead, 0);  // no mesh file
    EXPECT_EQ(V3D_FindTreeType("ash")->lod2Distance, 200.0f);
    EXPECT_EQ(V3D_FindTreeType("pine"), nullptr);
    // A successful load also makes a collection named "Empty", though no line of the file asks for
    // it.
    EXPECT_NE(V3D_FindTreeCollection("Empty"), nullptr);
}

TEST_F(TreesTest, CollectionsSectionKeepsOnlyCompleteEntries) {
    ASSERT_EQ(Load("-begincollections-\n"
                   "-collection- grove\n"
                   "tree=a,1,2,3,45\n"
                   "tree=b\n"
                   "-endcollection-\n"
                   "-collection- lonely\n"
                   "tree=b\n"
                   "-endcollection-\n"
                   "-collection- bare\n"
                   "-endcollection-\n"
                   "-endcollections-\n"),
              0);
    // The entry without numbers is dropped and the complete one beside it is kept, which leaves a
    // count of 1.
    V3DTREECOLLECTION* grove = V3D_FindTreeCollection("grove");
    ASSERT_NE(grove, nullptr);
    ASSERT_EQ(grove->count, 1);
    EXPECT_STREQ(grove->names[0], "a");
    // Offsets lie in one flat array, three per entry, and angles in another with one per entry.
    EXPECT_EQ(grove->offsets[0], 1.0);
    EXPECT_EQ(grove->offsets[1], 2.0);
    EXPECT_EQ(grove->offsets[2], 3.0);
    EXPECT_EQ(grove->angles[0], 45.0f);
    // The two empty cases differ: a collection whose entries were all dropped is not made, while
    // one written without entries is kept with a count of 0.
    EXPECT_EQ(V3D_FindTreeCollection("lonely"), nullptr);
    ASSERT_NE(V3D_FindTreeCollection("bare"), nullptr);
    EXPECT_EQ(V3D_FindTreeCollection("bare")->count, 0);
}

TEST_F(TreesTest, CollectionEntriesAreCapped) {
    // 5000 entries against a limit of 4096. The surplus is dropped without failing the load.
    std::string text = "-begincollections-\n-collection- forest\n";
    for (int i = 0; i < 5000; ++i)
        text += "tree=t,0,0,0,0\n";
    ASSERT_EQ(Load(text + "-endcollection-\n-endcollections-\n"), 0);
    EXPECT_EQ(V3D_FindTreeCollection("forest")->count, 4096);
}

TEST_F(TreesTest, GroupsSectionReadsIdsNamesAndCounts) {
    ASSERT_EQ(Load("-begincollections-\n-collection- c\ntree=x,0,0,0,0\n-endcollection-\n-endcollections-\n"
                   "-begingroups-\n"
                   "collection=c\n"  // before any group: nothing
                   "-begingroup- 3 - Birch\n"
                   "collection=c,2\n"
                   "collection=absent,4\n"
                   "-endgroup-\n"
                   "-begingroup- 0\n"
                   "collection=c\n"
                   "-endgroup-\n"
                   "-endgroups-\n"),
              0);
    // The group with id 0 is refused, and the collection line inside it must not land in group 3,
    // which would raise the total below from 2 to 3. The unknown collection adds nothing either.
    ASSERT_EQ(V3D_GetTreeGroupCount(), 1);
    EXPECT_STREQ(V3D_FindTreeGroup(3)->name, "Birch");
    EXPECT_EQ(V3D_GetTreeGroupTotal(3), 2);
    // The value stored on the list node is the weight read after the comma.
    EXPECT_EQ(V3D_FindTreeGroup(3)->collections->head->value, 2);
}

TEST_F(TreesTest, EmptyGroupLineTakesTheNextIdAndCountsAreCapped) {
    ASSERT_EQ(Load("-begincollections-\n-collection- c\ntree=x,0,0,0,0\n-endcollection-\n-endcollections-\n"
                   "-begingroups-\n"
                   "-begingroup- 1\n-endgroup-\n"
                   "-begingroup- 2\n-endgroup-\n"
                   "-begingroup-\n"
                   "collection=c,2147483647\n"
                   "-endgroup-\n"
                   "-endgroups-\n"),
              0);
    // Groups 1 and 2 exist, so the line without an id gets 3 and the default name built from it.
    ASSERT_NE(V3D_FindTreeGroup(3), nullptr);
    EXPECT_STREQ(V3D_FindTreeGroup(3)->name, "Group 3");
    // The count in the file is the largest 32-bit integer; it is held to 65535, which leaves room
    // to add further weights to the total.
    EXPECT_EQ(V3D_GetTreeGroupTotal(3), 65535);
}

TEST_F(TreesTest, OldFilesNameTypesInGroups) {
    // Without a version line, a tree line inside a group makes a collection of that name with one
    // tree at the origin and gives it weight 1. With version 1 or 2 the same line is ignored and
    // the group stays empty.
    const struct {
        const char* version;
        bool made;
    } cases[] = {{"", true}, {"version=1\n", false}, {"version=2\n", false}};
    for (const auto& c : cases) {
        V3D_InitTrees();
        ASSERT_EQ(Load(std::string(c.version) + "-begingroups-\n-begingroup- 1\ntree=pine\n-endgroup-\n-endgroups-\n"),
                  0);
        V3DTREECOLLECTION* pine = V3D_FindTreeCollection("pine");
        EXPECT_EQ(pine != nullptr, c.made) << c.version;
        EXPECT_EQ(V3D_GetTreeGroupTotal(1), c.made ? 1 : 0) << c.version;
        if (pine) {
            ASSERT_EQ(pine->count, 1);
            EXPECT_STREQ(pine->names[0], "pine");
            EXPECT_EQ(pine->offsets[0], 0.0);
        }
    }
}

// 18 is the code for a file that is not there. The reader stops before it makes the "Empty"
// collection.
TEST_F(TreesTest, MissingFileGives18) {
    EXPECT_EQ(V3D_LoadTreeFile(), 18);
    EXPECT_EQ(V3D_FindTreeCollection("Empty"), nullptr);
}

TEST_F(TreesTest, SavedFileReadsBackTheSameDefinitions) {
    ASSERT_EQ(Load("version=2\n"
                   "params=3.5,1000,20000,90000,1,2,100,200,400\n"
                   "-begincollections-\n"
                   "-collection- pair\ntree=oak,10,20,0,90\ntree=ash,-5,0,1.5,0\n-endcollection-\n"
                   "-collection- oak\ntree=oak,0,0,0,0\n-endcollection-\n"
                   "-endcollections-\n"
                   "-begingroups-\n"
                   "-begingroup- 4 - Mixed\ncollection=pair,3\ncollection=oak\n-endgroup-\n"
                   "-begingroup- 1\n-endgroup-\n"
                   "-endgroups-\n"
                   "-end-\n"),
              0);
    const std::string path = Path("saved.inf");
    VFFILE* file = VF_Open(nullptr, path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(V3D_SaveTreeFile(file), 0);
    // The file is closed before it is read back, so that nothing of the text is still waiting in a
    // buffer.
    VF_Close(file);
    const std::string saved = folder_->Read("saved.inf");
    EXPECT_NE(saved.find("params=3.500000,1000.000,20000.000,90000.000,1.0,2,100.000,200.000,400.000\n"),
              std::string::npos);
    // The loaded text had no types section. These lines come from the names used by the collection
    // entries, with the near range of 1000 and the far range of 20000 as their distances.
    EXPECT_NE(saved.find("-begintypes-\n\ntree=oak,1000,20000\ntree=ash,1000,20000\n-endtypes-\n"), std::string::npos);
    EXPECT_NE(saved.find("-collection- pair\ntree=oak,10.000000,20.000000,0.000000,90.000000\n"), std::string::npos);
    // The collection named like its only type is not written; the group line names it.
    EXPECT_EQ(saved.find("-collection- oak"), std::string::npos);
    // A group without collections is written as well, under the default name it was given on
    // loading.
    EXPECT_NE(saved.find("-begingroup- 1 - Group 1\n-endgroup-\n"), std::string::npos);
    EXPECT_NE(saved.find("-begingroup- 4 - Mixed\ncollection=pair,3\ncollection=oak,1\n-endgroup-\n"),
              std::string::npos);

    // Read back in a fresh tree system: the same groups and names; the oak collection is not made again.
    V3D_InitTrees();
    ASSERT_EQ(Load(saved), 0);
    EXPECT_EQ(V3D_GetTreeErrorMetric(), 3.5f);
    EXPECT_EQ(V3D_GetTreeSpacing(), 400.0f);
    ASSERT_EQ(V3D_GetTreeGroupCount(), 2);
    EXPECT_STREQ(V3D_FindTreeGroup(1)->name, "Group 1");
    EXPECT_STREQ(V3D_FindTreeGroup(4)->name, "Mixed");
    // Just the weight of "pair": the line "collection=oak,1" names a collection the saved file
    // does not define, so it adds nothing.
    EXPECT_EQ(V3D_GetTreeGroupTotal(4), 3);
    V3DTREECOLLECTION* pair = V3D_FindTreeCollection("pair");
    ASSERT_NE(pair, nullptr);
    ASSERT_EQ(pair->count, 2);
    // The second entry starts at index 3 of the flat offsets, so 3 is its x and 5 its z.
    EXPECT_EQ(pair->offsets[3], -5.0);
    EXPECT_EQ(pair->offsets[5], 1.5);
    EXPECT_EQ(V3D_FindTreeCollection("oak"), nullptr);
}

// --- mesh files -----------------------------------------------------------------------------------------------------

// A part of n vertices and t triangles whose indices run over the part's vertices.
tw::Part PartOf(int vertices, int triangles) {
    tw::Part part;
    part.material = "bark";
    part.texture1 = "bark.tga";
    part.vertices.resize(size_t(vertices));
    for (int i = 0; i < vertices; ++i)
        part.vertices[size_t(i)].position[0] = float(i);
    for (int i = 0; i < triangles * 3; ++i)
        part.indices.push_back(uint16_t(i % vertices));
    return part;
}

// Holds one type made from mesh bytes written to "Trees2/t". Creating the type reads the header at
// once; the meshes follow when a test calls V3D_LoadTreeTypeMeshes, so a test can look at the
// header alone or change the file in between.
class TreeMeshTest : public TreesTest {
protected:
    V3DTREETYPE* Make(const std::string& bytes) {
        Write("Trees2/t", bytes);
        type_ = V3D_CreateTreeType("Trees2\\t", nullptr, 24384, 48768);
        return type_;
    }
    void TearDown() override {
        // The type is not in the system's list, so the fixture frees it, and does so while the
        // tree system is still running.
        V3D_FreeTreeType(type_);
        TreesTest::TearDown();
    }
    V3DTREETYPE* type_ = nullptr;
};

TEST_F(TreeMeshTest, MeshesShareOneVertexAndOneIndexBuffer) {
    tw::TreeMesh tree;
    tree.radius = 50;
    tree.height = 800;
    tree.meshes = {tw::Mesh{{PartOf(60, 30), PartOf(40, 20)}}, tw::Mesh{{PartOf(40, 20)}}};
    V3DTREETYPE* type = Make(tw::Write(tree));
    EXPECT_EQ(type->headerRead, 1);
    // Half of the height of 800. The bounds span the radius of 50 to either side in x and y and
    // run from 0 to the full height in z.
    EXPECT_EQ(type->halfHeight, 400.0f);
    const float bounds[6] = {-50, -50, 0, 50, 50, 800};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(type->bounds[i], bounds[i]);
    EXPECT_EQ(type->hasShapes, 0);
    V3D_LoadTreeTypeMeshes(type);
    ASSERT_EQ(type->loaded, 1);
    ASSERT_NE(type->vertexBuffer, nullptr);
    // Capacities count elements, not bytes: 60 + 40 + 40 = 140 vertices, and (30 + 20 + 20) * 3 =
    // 210 indices over both meshes.
    EXPECT_EQ(type->vertexBuffer->capacity, 140);
    EXPECT_EQ(type->indexBuffer->capacity, 210);
    const V3DTREEMESHPART& second = type->meshes[0]->parts[1];
    // The second part begins after the 60 vertices and 30 * 3 = 90 indices of the first.
    EXPECT_EQ(second.drawBaseVertex, 60);
    EXPECT_EQ(second.drawStartIndex, 90);
    const V3DTREEMESHPART& next = type->meshes[1]->parts[0];
    // The second mesh begins after both parts of the first: 60 + 40 = 100 vertices and (30 + 20) *
    // 3 = 150 indices. All meshes draw from the same buffers, so these offsets are what keeps them
    // apart.
    EXPECT_EQ(next.baseVertex, 100);
    EXPECT_EQ(next.drawBaseVertex, 100);
    EXPECT_EQ(next.startIndex, 150);
    EXPECT_EQ(next.drawStartIndex, 150);
    EXPECT_EQ(type->meshes[1]->vertexBuffer, type->vertexBuffer);
    // The second part's vertices follow the first's in the mesh's own array.
    float x;
    // Vertex 61 of the mesh is vertex 1 of the second part, as the first part holds 0 to 59, so
    // its x must be 1. The position stands at the start of a vertex.
    memcpy(&x, type->meshes[0]->vertices + 61 * V3D_TREE_VERTEX_BYTES, 4);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(V3D_GetTreeShape(type, 0), nullptr);
}

TEST_F(TreeMeshTest, ShapesAndBillboardAreRead) {
    tw::TreeMesh tree = tw::SampleTree(100, 600, 3, "leaves.tga");
    tree.billboard.uStart = 0.5f;
    tree.billboard.uWidth = 0.25f;
    tree.billboard.viewCount = 8;
    V3DTREETYPE* type = Make(tw::Write(tree));
    EXPECT_EQ(type->hasShapes, 1);
    EXPECT_EQ(type->canopy, 1);
    V3D_LoadTreeTypeMeshes(type);
    ASSERT_EQ(type->loaded, 1);
    EXPECT_EQ(type->lodCount, 3);
    // Indices 0 to 3 are valid; asking for shape 4 gives null.
    ASSERT_EQ(V3D_GetTreeShapeCount(type), 4);
    EXPECT_EQ(V3D_GetTreeShape(type, 4), nullptr);
    const V3DTREESHAPE* trunk = V3D_GetTreeShape(type, 0);
    // Kind 1 is a cylinder, with its radius in the first size and its height in the second.
    EXPECT_EQ(trunk->kind, 1);
    EXPECT_EQ(trunk->size[0], 10.0f);
    EXPECT_EQ(trunk->size[1], 360.0f);
    EXPECT_EQ(trunk->matrix[0], 1.0f);
    EXPECT_EQ(trunk->matrix[15], 1.0f);
    EXPECT_EQ(V3D_GetTreeShape(type, 1)->offset[2], 450.0f);
    // After this the shapes can no longer be reached, although the type stays loaded.
    V3D_DisableTreeTypeShapes(type);
    EXPECT_EQ(V3D_GetTreeShape(type, 0), nullptr);

    const V3DTREEBILLBOARD* b = type->billboard;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->viewCount, 8);
    // The billboard stands across the diagonal of the tree's square base, two corners at the top
    // and two at the ground.
    const float corners[4][3] = {{100, 100, 600}, {-100, -100, 600}, {-100, -100, 0}, {100, 100, 0}};
    // u runs from the start of 0.5 to 0.5 + 0.25 = 0.75, and v from 0 at the top to 1 at the foot.
    // The order matches the corners above.
    const float uv[4][2] = {{0.75f, 0}, {0.5f, 0}, {0.5f, 1}, {0.75f, 1}};
    for (int c = 0; c < 4; ++c) {
        for (int a = 0; a < 3; ++a)
            EXPECT_EQ(b->corners[c][a], corners[c][a]) << c;
        for (int a = 0; a < 2; ++a)
            EXPECT_EQ(b->uv[c][a], uv[c][a]) << c;
    }
    // No tree material pack: the textures stay unresolved.
    EXPECT_EQ(b->materialIndex[0], -1);
    EXPECT_EQ(b->textures[0], nullptr);
}

// Damaged files: each stays unloaded, reads nothing past its bytes, and is not tried again.
TEST_F(TreeMeshTest, DamagedFilesAreRefused) {
    const std::string good = tw::Write(tw::SampleTree(100, 600, 2, "bark.tga"));
    // Returns a copy of the good file with one 32-bit value replaced, lowest byte first. The value
    // is shifted as unsigned, which keeps the bytes of -1 and -4 well defined.
    auto withInt = [&](size_t offset, int32_t value) {
        std::string bytes = good;
        for (int i = 0; i < 4; ++i)
            bytes[offset + size_t(i)] = char((uint32_t(value) >> (8 * i)) & 0xFF);
        return bytes;
    };
    // Offsets in the first mesh block: part count at 29, triangle count 33, vertex count 37, the part's vertex count
    // 41 and triangle count 45, its material name length 49 ("bark").
    tw::TreeMesh badIndex = tw::SampleTree(100, 600, 1, "bark.tga");
    // An index equal to the vertex count is the smallest one out of range, so a check that is off
    // by one would let it through.
    badIndex.meshes[0].parts[0].indices[2] = uint16_t(badIndex.meshes[0].parts[0].vertices.size());
    // Each row breaks one thing in a file that otherwise loads. Between them they cover counts
    // outside their limits (0 and 4 detail levels), part counts that do not fit the block's, bad
    // name lengths, and files cut short at the start, middle and end.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"no lods", withInt(8, 0)},
        {"four lods", withInt(8, 4)},
        {"negative shapes", withInt(12, -1)},
        {"huge block vertex count", withInt(37, 1 << 30)},
        {"part vertices beyond the block", withInt(41, 1000)},
        {"part triangles beyond the block", withInt(45, 1000)},
        {"name of 120 bytes", withInt(49, 120)},
        {"negative name length", withInt(49, -4)},
        {"index past the part", tw::Write(badIndex)},
        {"truncated in the header", good.substr(0, 20)},
        {"truncated in a mesh", good.substr(0, 200)},
        {"truncated in the billboard", good.substr(0, good.size() - 2)},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        V3DTREETYPE* type = Make(c.bytes);
        V3D_LoadTreeTypeMeshes(type);
        EXPECT_EQ(type->loaded, 0) << c.what;
        EXPECT_EQ(V3D_GetTreeShape(type, 0), nullptr) << c.what;
        V3D_FreeTreeType(type);
        // The type was just freed here; cleared so that TearDown does not free it again if the
        // test stops before the next Make.
        type_ = nullptr;
    }
    // The unmodified file loads.
    V3DTREETYPE* type = Make(good);
    V3D_LoadTreeTypeMeshes(type);
    EXPECT_EQ(type->loaded, 1);
}

TEST_F(TreeMeshTest, FileChangedAfterItsHeaderIsCheckedAgain) {
    tw::TreeMesh tree = tw::SampleTree(100, 600, 2, "bark.tga");
    V3DTREETYPE* type = Make(tw::Write(tree));
    // The header was read from the good file when the type was made. The file now promises 40
    // shapes but is cut to 39 bytes, so loading must judge the file as it is now and not rely on
    // the counts it read before.
    tree.shapes.resize(40);
    Write("Trees2/t", tw::Write(tree).substr(0, 29 + 10));
    V3D_LoadTreeTypeMeshes(type);
    EXPECT_EQ(type->loaded, 0);
    // Put right again, it is still not read: the damage was logged once and the type given up.
    Write("Trees2/t", tw::Write(tw::SampleTree(100, 600, 2, "bark.tga")));
    V3D_LoadTreeTypeMeshes(type);
    EXPECT_EQ(type->loaded, 0);
}

TEST_F(TreeMeshTest, MissingFileLeavesTheHeaderUnread) {
    // Stored in type_ directly, without Make, because no file may be written here; TearDown frees
    // it as usual.
    type_ = V3D_CreateTreeType("Trees2\\absent", nullptr, 1, 2);
    EXPECT_EQ(type_->headerRead, 0);
    V3D_LoadTreeTypeMeshes(type_);
    EXPECT_EQ(type_->loaded, 0);
}

}  // namespace

namespace {

// --- placement
// --------------------------------------------------------------------------------------------------------

// The page generator's formula, written out independently.
int Draw(uint32_t* state) {
    *state = *state * 214013u + 2531011u;
    // The state wraps at 32 bits on purpose, and bits 16 to 30 form a result from 0 to 32767. From
    // state 1: 214013 + 2531011 = 2745024, and shifted down by 16 bits that is 41.
    return int((*state >> 16) & 0x7FFF);
}

TEST_F(TreesTest, PageNoiseAndItsFirstDraws) {
    // Fixed expected numbers, because the noise seeds the trees of a page: a different value here
    // would move the forest on that page.
    EXPECT_EQ(V3D_TreeNoise(0, 0), 1863031701);
    EXPECT_EQ(V3D_TreeNoise(65536, 0), 1417255829);
    EXPECT_EQ(V3D_TreeNoise(0, 65536), 1676516245);
    const uint8_t* p0 = V3D_TreeCellHashTable(0);
    const uint8_t* p3 = V3D_TreeCellHashTable(3);
    EXPECT_EQ(std::vector<int>(p0, p0 + 4), (std::vector<int>{0, 122, 141, 213}));
    EXPECT_EQ(std::vector<int>(p3, p3 + 4), (std::vector<int>{81, 242, 127, 219}));
    // Seeding with the noise of page (0, 0) and drawing four times ties the two functions
    // together, the way a page uses them.
    V3D_SeedTreeRandom(V3D_TreeNoise(0, 0));
    std::vector<int> draws;
    for (int i = 0; i < 4; ++i)
        draws.push_back(V3D_TreeRandom());
    EXPECT_EQ(draws, (std::vector<int>{6934, 16496, 20706, 26426}));
}

// A placement page draws four values per candidate: after populating, the generator stands 4 x candidates past
// the page's seed (with no terrain nothing grows).
TEST_F(TreesTest, PlacementPageCandidateCountFollowsTheSpacing) {
    // The candidate count is the page area divided by twice the squared spacing, rounded down:
    // 65536 * 65536 / (2 * 3000 * 3000) = 238.6, so 238, and 214748 for a spacing of 100.
    const struct {
        float spacing;
        int candidates;
    } cases[] = {{3000, 238}, {100, 214748}};
    for (const auto& c : cases) {
        V3D_SetTreeSpacing(c.spacing);
        V3DLODNODE page{};
        page.x1 = page.y1 = 65536;
        page.level = 4096;
        page.userData = V3D_TreePageCreate(nullptr, &page);
        V3D_TreePagePopulate(nullptr, &page);
        // Replays the generator from the page's seed, 4 * 238 = 952 draws in the first row. The
        // next number from both must agree, which shows how many draws the page took without
        // looking inside it.
        uint32_t state = uint32_t(V3D_TreeNoise(0, 0));
        for (int i = 0; i < 4 * c.candidates; ++i)
            Draw(&state);
        EXPECT_EQ(V3D_TreeRandom(), Draw(&state)) << c.spacing;
        EXPECT_EQ(static_cast<V3DLIST*>(page.userData)->count, 0);
        // Destroying the page also clears its pointer to the tree list.
        V3D_TreePageDestroy(nullptr, &page);
        EXPECT_EQ(page.userData, nullptr);
    }
}

TEST_F(TreesTest, AreaValuesAtTheirEdges) {
    const int32_t W = 1000, D = 800;
    const int32_t forest[] = {0, 0, 0, D, W, D, W, 0};
    const int32_t clearing[] = {100, 100, 100, 200, 200, 200, 200, 100};
    V3DTREEAREA* outer = V3D_CreateTreeArea(forest, 4);
    V3DTREEAREA* hole = V3D_CreateTreeArea(clearing, 4);
    V3D_AddTreeSubArea(hole, outer);
    V3D_AddTreeArea(outer);
    V3DLODNODE page{};
    page.x1 = page.y1 = 65536;
    V3DTREEAREA* chain = nullptr;
    // Point (150, 150) lies in both areas and has to give the hole's value, so the collected chain
    // must begin with the inner one.
    V3D_CollectTreeAreas(V3D_GetTreeAreaList(), &page, &chain);
    ASSERT_EQ(chain, hole);  // nested areas come first
    // The lower edges belong to an area and the upper edges do not: x = 0 gives 1, x = 1000 gives
    // 0 and 999.5 gives 1 again. The hole follows the same rule, so (100, 150) is already inside
    // it. Outside all areas the value is 0.
    const struct {
        double x, y;
        int value;
    } points[] = {{0, 400, 1},   {W, 400, 0},   {W - 0.5, 400, 1}, {500, 0, 1},  {500, D, 0},
                  {150, 150, 0}, {250, 150, 1}, {-1, 400, 0},      {500, -1, 0}, {100, 150, 0}};
    for (const auto& p : points)
        EXPECT_EQ(V3D_FindTreeAreaValue(chain, p.x, p.y), p.value) << p.x << "," << p.y;
    // A page beside the areas collects none.
    V3DLODNODE far{};
    far.x0 = far.y0 = 70000;
    far.x1 = far.y1 = 80000;
    chain = nullptr;
    V3D_CollectTreeAreas(V3D_GetTreeAreaList(), &far, &chain);
    EXPECT_EQ(chain, nullptr);
}

}  // namespace

namespace {

// A flat world of 131072 units square at height 100 whose one ground layer grows tree group 1, with the type "oak"
// (a writer-made mesh of radius 200) planted alone by the collection "one".
class TreeWorldTest : public TreesTest {
protected:
    void SetUp() override {
        TreesTest::SetUp();
        FlatTerrain(65, 2048, 100.0);
        ASSERT_NE(terrain_->patchTree, nullptr);
        LoadGrassEcosystem();
        // Written before the definitions are loaded, because loading a type reads the header of
        // its mesh file.
        Write("Trees2/oak", tw::Write(tw::SampleTree(200, 1000, 2, "bark.tga")));
        ASSERT_EQ(Load("version=2\n"
                       "-begintypes-\ntree=oak\n-endtypes-\n"
                       "-begincollections-\n-collection- one\ntree=oak,0,0,0,0\n-endcollection-\n-endcollections-\n"
                       "-begingroups-\n-begingroup- 1 - Forest\ncollection=one\n-endgroup-\n-endgroups-\n"),
                  0);
        // Connects the loaded definitions to the ground. The default area comes last, since it
        // takes its page size from this terrain's patches.
        V3D_SetTreeTerrain(terrain_);
        V3D_AddDefaultTreeArea();
    }
    // Every tree of the leaf pages around the point, as sorted (x, y, z) triples.
    std::vector<std::array<double, 3>> TreesNear(double x, double y, double radius) {
        V3DLIST* list = V3D_ListCreate();
        V3D_CollectTreesNear(x, y, radius, list);
        std::vector<std::array<double, 3>> trees;
        for (V3DLISTNODE* node = list->head; node; node = node->next) {
            auto* tree = static_cast<V3DTREE*>(node->data);
            // Copies the numbers instead of keeping the pointers, so a result can still be
            // compared after its trees have been released and grown again.
            trees.push_back({tree->x, tree->y, tree->groundHeight});
        }
        V3D_ListDestroy(list);
        // Pages may be collected in another order after a rebuild. Sorting makes two results with
        // the same trees equal.
        std::sort(trees.begin(), trees.end());
        return trees;
    }
    const double viewer_[3] = {40000, 40000, 300};
};

TEST_F(TreeWorldTest, PagesAroundTheViewerGrowTheSameTreesAgain) {
    V3D_UpdateTrees(0, viewer_);
    const auto first = TreesNear(viewer_[0], viewer_[1], 20000);
    ASSERT_GT(first.size(), 10u);
    // The smallest distance allowed between two trees of this forest: 0.76 * 3000 + 0.5 = 2280.5.
    const double spacing = 0.76 * 3000 + 0.5;
    for (size_t i = 0; i < first.size(); ++i) {
        // The foot sinks 5 below the lowest of its samples, two of them at full detail beside it.
        const double x = first[i][0], y = first[i][1];
        // This point and the next lie 100 units from the foot, as 86.6 and 50 are the sides of a
        // triangle with that hypotenuse. The foot may not stand higher than 5 below either.
        EXPECT_LE(first[i][2], V3D_GetDisplacementTerrainHeight(terrain_, x - 86.6, y + 50) - 5 + 1e-3);
        EXPECT_LE(first[i][2], V3D_GetDisplacementTerrainHeight(terrain_, x, y - 100) - 5 + 1e-3);
        for (size_t j = i + 1; j < first.size(); ++j)
            EXPECT_GE(std::hypot(first[i][0] - first[j][0], first[i][1] - first[j][1]), spacing);
    }
    // More than ten trees but a single type, so one batch.
    EXPECT_EQ(V3D_GetTreeBatchCount(), 1);
    // A refresh around the viewer, as on entering the world, rebuilds the pages with the same trees.
    V3D_InvalidateTreesAt(viewer_, 800000);
    V3D_UpdateTrees(0, viewer_);
    EXPECT_EQ(TreesNear(viewer_[0], viewer_[1], 20000), first);
    // A small refresh leaves no page pointing at trees its placement page let go.
    const double corner[3] = {1000, 1000, 0};
    V3D_InvalidateTreesAt(corner, 10);
    V3D_UpdateTrees(0, viewer_);
    EXPECT_EQ(TreesNear(viewer_[0], viewer_[1], 20000), first);
}

TEST_F(TreeWorldTest, AnExclusionClearsItsTreesOnceThePagesAreRebuilt) {
    V3D_UpdateTrees(0, viewer_);
    // Makes sure there is something to clear; on bare ground the check further down would pass
    // without proving anything.
    ASSERT_FALSE(TreesNear(viewer_[0], viewer_[1], 8000).empty());
    const int32_t square[] = {32000, 32000, 32000, 48000, 48000, 48000, 48000, 32000};
    V3DTREEAREA* clearing = V3D_CreateTreeArea(square, 4);
    // The default area grows trees with value 1, so the area nested in it takes 0. The square
    // reaches 8000 to either side of the viewer.
    V3D_AddTreeSubArea(clearing, V3D_GetFirstTreeArea());
    EXPECT_EQ(clearing->value, 0);
    // Pages keep the trees they were built with, so the new area has no effect until they are
    // invalidated and updated.
    V3D_InvalidateTreesAt(viewer_, 800000);
    V3D_UpdateTrees(0, viewer_);
    for (const auto& tree : TreesNear(viewer_[0], viewer_[1], 30000))
        EXPECT_FALSE(tree[0] >= 32000 && tree[0] <= 48000 && tree[1] >= 32000 && tree[1] <= 48000)
            << tree[0] << "," << tree[1];
    // The forest around the clearing must remain. Otherwise a rebuild that grew nothing would
    // satisfy the loop above.
    EXPECT_FALSE(TreesNear(viewer_[0], viewer_[1], 30000).empty());
}

TEST_F(TreeWorldTest, AnotherTerrainsPageSizeLetsGoOfEveryTree) {
    // Going from the world to a scene whose terrain has patches of another size rebuilds the pages from the root;
    // a root of a placement page's size (a small world) holds trees itself, and they go as well.
    const int worldStep = terrain_->patchTree->step;
    const struct { int from, to; } cases[] = {{4096, 8192}, {4096, 2048}, {8192, 4096}, {8192, 16384}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        // Changing the step imitates a terrain with patches of another size. The default area has
        // to be added afterwards, as that call is what rebuilds the page tree for the new step.
        terrain_->patchTree->step = c.from;
        V3D_AddDefaultTreeArea();
        V3D_UpdateTrees(0, viewer_);
        const auto first = TreesNear(viewer_[0], viewer_[1], 70000);
        ASSERT_FALSE(first.empty());
        terrain_->patchTree->step = c.to;
        V3D_AddDefaultTreeArea();
        EXPECT_EQ(V3D_LodTreeGetRootLevel(V3D_GetTreeLodTree()), c.to);
        // The count is taken before the next update, so it shows that the rebuild itself released
        // the trees and that none are left from the old pages.
        EXPECT_EQ(V3D_GetTreeCount(), 0);
        // Back at the first size the same forest grows again.
        V3D_UpdateTrees(0, viewer_);
        terrain_->patchTree->step = c.from;
        V3D_AddDefaultTreeArea();
        V3D_UpdateTrees(0, viewer_);
        EXPECT_EQ(TreesNear(viewer_[0], viewer_[1], 70000), first);
    }
    // Restores the step the terrain was built with before the fixture takes it down.
    terrain_->patchTree->step = worldStep;
}

}  // namespace

namespace {

// --- picking
// ----------------------------------------------------------------------------------------------------------

TEST(TreeRayHelpers, CylinderAndConeAgainstPerpendicularRays) {
    // Rays at right angles to the axis meet it closest at (x0, 0, z0), |y0| along the ray: the hit the side test
    // reports; rays along the axis meet the top cap first.
    V3DTREESHAPE cylinder{};
    cylinder.kind = 1;
    cylinder.size[0] = 10;   // radius
    cylinder.size[1] = 100;  // height
    V3DTREESHAPE cone{};
    // The sizes are ordered differently from the cylinder's: the height comes first, then the base
    // and top radius.
    cone.kind = 3;
    cone.size[0] = 100;  // height
    cone.size[1] = 20;   // base radius
    cone.size[2] = 5;    // top radius
    // The side rows report the point nearest the axis, not the entry into the surface: at x = 5
    // the ray enters the cylinder at y = -8.66, yet the expected point has y = 0 and a distance of
    // 50. The misses pass one unit beside the radius of 10, one unit above the height of 100, or
    // start beyond the shape.
    const struct {
        const char* what;
        const V3DTREESHAPE* shape;
        float origin[3], direction[3];
        bool hit;
        float point[3], distance;
    } cases[] = {
        {"cylinder top cap", &cylinder, {3, 4, 200}, {0, 0, -1}, true, {3, 4, 100}, 100},
        {"cylinder side", &cylinder, {5, -50, 50}, {0, 1, 0}, true, {5, 0, 50}, 50},
        {"cylinder passed by", &cylinder, {11, -50, 50}, {0, 1, 0}, false, {}, 0},
        {"cylinder above", &cylinder, {0, -50, 101}, {0, 1, 0}, false, {}, 0},
        {"cylinder behind", &cylinder, {0, 50, 50}, {0, 1, 0}, false, {}, 0},
        {"cone low, wide", &cone, {15, -50, 10}, {0, 1, 0}, true, {15, 0, 10}, 50},  // radius 18.5 there
        {"cone high, narrow", &cone, {15, -50, 90}, {0, 1, 0}, false, {}, 0},        // radius 6.5 there
        {"cone top cap", &cone, {4, 0, 300}, {0, 0, -1}, true, {4, 0, 100}, 200},
        {"cone beside, along its axis", &cone, {25, 0, 300}, {0, 0, -1}, false, {}, 0},
    };
    for (const auto& c : cases) {
        float hit[3] = {}, distance = -1;
        // Both helpers take the direction before the origin, the other way round from
        // V3D_RayTriangle below.
        const int found = c.shape->kind == 1 ? V3D_RayCylinderIntersect(c.shape, c.direction, c.origin, hit, &distance)
                                             : V3D_RayConeIntersect(c.shape, c.direction, c.origin, hit, &distance);
        ASSERT_EQ(found != 0, c.hit) << c.what;
        // After a miss the hit point and distance carry no meaning, so they are not compared.
        if (!c.hit)
            continue;
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(hit[i], c.point[i], 1e-3f) << c.what;
        EXPECT_NEAR(distance, c.distance, 1e-3f) << c.what;
    }
    // Both windings of a triangle.
    const float a[3] = {0, 0, 0}, b[3] = {10, 0, 0}, tip[3] = {0, 10, 0};
    const float from[3] = {1, 1, 5}, down[3] = {0, 0, -1};
    float t = 0;
    EXPECT_EQ(V3D_RayTriangle(a, b, tip, from, down, &t), 1);
    EXPECT_FLOAT_EQ(t, 5);
    EXPECT_EQ(V3D_RayTriangle(a, tip, b, from, down, &t), 1);
    // Inside the square of the two legs but beyond the slanted edge: 9 + 9 is more than 10.
    const float outside[3] = {9, 9, 5};
    EXPECT_EQ(V3D_RayTriangle(a, b, tip, outside, down, &t), 0);
}

// A tree placed on the centre pixel's ray of a real camera, 1000 units ahead, with shapes built in the test.
class TreePickTest : public TreesTest {
protected:
    void SetUp() override {
        TreesTest::SetUp();
        camera_ = MakeCamera(200, 200, 600, 0, 0, 500, 0, 0);
        // Pixel (100, 100) is the middle of the 200 by 200 view. The ray found here places the
        // tree, and Pick uses the same pixel.
        ASSERT_EQ(V3D_GetPickRay(o_, d_, camera_, 100, 100), 1);
        // Marked as loaded by hand, since the type is built in memory and has no mesh file behind
        // it.
        type_.loaded = type_.headerRead = 1;
        type_.radius = 100;
        type_.halfHeight = 200;
        tree_.type = &type_;
        // The foot 100 below the point 1000 along the ray.
        tree_.dx = o_[0] + 1000 * d_[0];
        tree_.dy = o_[1] + 1000 * d_[1];
        tree_.dz = o_[2] + 1000 * d_[2] - 100;
    }
    void TearDown() override {
        V3D_DestroyCamera(camera_);
        TreesTest::TearDown();
    }
    void SetShapes(std::vector<V3DTREESHAPE> shapes) {
        // The fixture owns the shapes and the type just points into this vector. The pointer and
        // count are therefore set again after each change, because the move replaces the storage.
        shapes_ = std::move(shapes);
        type_.shapes = shapes_.data();
        type_.shapeCount = int32_t(shapes_.size());
        type_.hasShapes = shapes_.empty() ? 0 : 1;
    }
    static V3DTREESHAPE Sphere(float x, float y, float z, float radius) {
        V3DTREESHAPE s{};
        s.kind = 0;
        s.offset[0] = x;
        s.offset[1] = y;
        s.offset[2] = z;
        s.size[0] = radius;
        return s;
    }
    int Pick(float* distance, float hit[3] = nullptr) {
        float h[3];
        // The && turns any non-zero result into 1, so tests can compare with 1. The hit point is
        // copied after a successful pick only.
        return V3D_PickTree(camera_, &tree_, 100, 100, 1e6f, &h[0], &h[1], &h[2], distance, nullptr) &&
               (!hit || (memcpy(hit, h, sizeof(h)), true));
    }
    V3DCAMERA* camera_ = nullptr;
    float o_[3], d_[3];
    V3DTREETYPE type_{};
    V3DTREE tree_{};
    std::vector<V3DTREESHAPE> shapes_;
};

TEST_F(TreePickTest, TheFirstShapeOnTheRayWins) {
    // The trunk point on the ray in tree space is (0, 0, 100); a sphere 30 beyond it along the ray and one on it.
    const V3DTREESHAPE far = Sphere(30 * d_[0], 30 * d_[1], 100 + 30 * d_[2], 10);
    const V3DTREESHAPE nearer = Sphere(0, 0, 100, 10);
    SetShapes({far, nearer});
    float distance = 0;
    ASSERT_EQ(Pick(&distance), 1);
    EXPECT_NEAR(distance, 1020, 0.5f);
    SetShapes({nearer, far});
    ASSERT_EQ(Pick(&distance), 1);
    EXPECT_NEAR(distance, 990, 0.5f);
    // Off the ray: a miss.
    SetShapes({Sphere(0, 0, 400, 10)});
    EXPECT_EQ(Pick(&distance), 0);
}

TEST_F(TreePickTest, ATurnedBoxKeepsItsExtent) {
    // A box 60 across x and 2 across y whose centre lies 200 along the tree's x axis. Turned by a quarter, its
    // centre moves onto the tree's y axis but it stays 60 wide in x and 2 in y.
    V3DTREESHAPE box{};
    box.kind = 2;
    box.offset[0] = 200;
    box.size[0] = 60;
    box.size[1] = 2;
    box.size[2] = 300;
    SetShapes({box});
    type_.radius = 400;  // the bounding sphere reaches the box
    float heading[16];
    V3D_GetTreeHeadingMatrix(heading, 15);
    // The turned centre, camera-relative; the ray is aimed at it by moving the tree.
    const float cx = heading[0] * 200, cy = heading[4] * 200;
    tree_.dx -= cx;
    tree_.dy -= cy;
    tree_.headingStep = 15;
    float distance = 0;
    EXPECT_EQ(Pick(&distance), 1);
    // 25 across x from the centre is still inside (half extent 30); 25 across y is not (half extent 1).
    tree_.dx += 25;
    EXPECT_EQ(Pick(&distance), 1);
    tree_.dx -= 25;
    tree_.dy += 25;
    EXPECT_EQ(Pick(&distance), 0);
}

TEST_F(TreePickTest, FallbackSphereAndAnOriginInsideIt) {
    SetShapes({});
    float distance = -1;
    // With no shapes the pick fails as long as the fallback is off, although the ray passes
    // through the bounding sphere.
    EXPECT_EQ(Pick(&distance), 0);
    V3D_SetTreePickFallback(1);
    ASSERT_EQ(Pick(&distance), 1);
    // The distance along the ray to the point nearest the sphere's centre (the foot raised by 200).
    const float c[3] = {tree_.dx - o_[0], tree_.dy - o_[1], tree_.dz + 200 - o_[2]};
    EXPECT_NEAR(distance, c[0] * d_[0] + c[1] * d_[1] + c[2] * d_[2], 0.01f);
    // A camera inside the bounding sphere: distance 0 for the fallback; the shapes are tested directly.
    tree_.dx = o_[0];
    tree_.dy = o_[1];
    tree_.dz = o_[2] - 150;
    ASSERT_EQ(Pick(&distance), 1);
    EXPECT_EQ(distance, 0.0f);
    // Together with the shift below, this puts the sphere's centre 50 units from the camera. With
    // a radius of 60 the origin lies inside the shape itself.
    SetShapes({Sphere(0, 0, 150 + 50 * d_[2], 60)});
    tree_.dx = o_[0] - 50 * d_[0];
    tree_.dy = o_[1] - 50 * d_[1];
    ASSERT_EQ(Pick(&distance), 1);
    EXPECT_NEAR(distance, 0, 0.01f);  // the shape holds the origin
}

// --- area export
// ------------------------------------------------------------------------------------------------------

TEST(TreeExport, CellsCoverTheBoxWithinTheTerrain) {
    struct Row {
        const char* name;
        int32_t box[4];
        int32_t width, depth;
        int64_t xStart, xCells, yStart, yCells;
    };
    // Cells are 65536 units wide and start at multiples of that, so a box from 10 to 70000 touches
    // cells 0 and 1. A minimum exactly on 65536 leaves out the cell before it, and the start of
    // 8323072 is 127 * 65536, the last cell of the largest world.
    const Row rows[] = {
        {"triangle on 196608", {10, 10, 70000, 70000}, 196608, 196608, 0, 2, 0, 2},
        // The end runs down to 134464 only: a third cell in each direction.
        {"triangle on 200000", {10, 10, 70000, 70000}, 200000, 200000, 0, 3, 0, 3},
        {"min x on a cell edge", {65536, 10, 70000, 70000}, 196608, 196608, 65536, 1, 0, 2},
        {"one point", {100, 100, 100, 100}, 8388608, 8388608, 0, 1, 0, 1},
        {"at the world's far corner", {8388000, 8388000, 8388600, 8388600}, 8388608, 8388608, 8323072, 1, 8323072, 1},
    };
    for (const Row& row : rows) {
        const TreeExportCells cells = TreeExportCellRange(row.box, row.width, row.depth);
        // Rounds up, so an end inside a cell still counts that cell: (134464 + 65535) / 65536
        // gives 3.
        auto count = [](int64_t start, int64_t end) { return (end - start + 65535) / 65536; };
        EXPECT_EQ(cells.xStart, row.xStart) << row.name;
        EXPECT_EQ(count(cells.xStart, cells.xEnd), row.xCells) << row.name;
        EXPECT_EQ(cells.yStart, row.yStart) << row.name;
        EXPECT_EQ(count(cells.yStart, cells.yEnd), row.yCells) << row.name;
    }
}

// Splits at line feeds. A last line without one is kept, a closing one adds no empty line, and
// empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

TEST_F(TreeWorldTest, ExportListsTheCellsTreesOutsideThePolygon) {
    // The viewer stands where the four cells touched by the triangle's bounding box meet, so the
    // live trees around it can be compared with the export.
    const double centre[3] = {65536, 65536, 300};
    V3D_UpdateTrees(0, centre);
    const auto live = TreesNear(65536, 65536, 65536);
    ASSERT_FALSE(live.empty());
    const int liveCount = V3D_GetTreeCount();

    // Its slanted side is the line x + y = 70010. The bounding box from 10 to 70000 gives the
    // output file its name.
    const int32_t triangle[] = {10, 10, 70000, 10, 10, 70000};
    const std::string prefix = Path("") + "/";
    // An absolute folder is refused: nothing is written.
    EXPECT_EQ(V3D_ExportTreeAreas(terrain_, 3, triangle, prefix.c_str()), 0);
    EXPECT_TRUE(folder_->Read("area_10_10_70000_70000.txt").empty());

    VF_PushPath(prefix.c_str(), nullptr);
    const std::string relative = "export/";
    std::filesystem::create_directories(Path("export"));
    // The export writes below the working folder.
    const std::filesystem::path working = std::filesystem::current_path();
    // The working folder belongs to the whole process. It is put back straight after the two
    // exports, before any check that could end the test early.
    std::filesystem::current_path(folder_->path());
    EXPECT_EQ(V3D_ExportTreeAreas(terrain_, 3, triangle, relative.c_str()), 0);
    EXPECT_EQ(V3D_ExportTreeAreas(terrain_, 3, triangle, "../"), 0);  // refused
    std::filesystem::current_path(working);
    VF_PopPath();
    EXPECT_EQ(V3D_GetTreeCount(), liveCount);  // the exported trees went back to the pool
    const auto lines = Lines(folder_->Read("export/area_10_10_70000_70000.txt"));
    ASSERT_FALSE(lines.empty());
    // Each line is a live tree of the four cells outside the triangle; each live tree clearly outside it is listed.
    std::vector<std::array<double, 3>> exported;
    for (const std::string& line : lines) {
        char name[64];
        double x, y, z, radius, height;
        // The width of 63 leaves room for the terminator in the 64-byte name. All six fields must
        // be read for the line to count.
        ASSERT_EQ(sscanf(line.c_str(), "%63s %lf %lf %lf %lf %lf", name, &x, &y, &z, &radius, &height), 6) << line;
        EXPECT_STREQ(name, "oak");
        EXPECT_EQ(radius, 200.0);
        EXPECT_EQ(height, 1000.0);
        // Two units of slack inside each edge, so a tree standing right on the border may be
        // listed or not.
        EXPECT_FALSE(x > 12 && y > 12 && x + y < 70008) << x << "," << y;
        exported.push_back({x, y, z});
    }
    size_t listed = 0;
    for (const auto& tree : live) {
        // The slack goes the other way here: trees up to two units outside an edge are treated as
        // inside and are not required in the file.
        const bool inside = tree[0] >= 8 && tree[1] >= 8 && tree[0] + tree[1] <= 70012;
        if (inside)
            continue;
        ++listed;
        bool found = false;
        for (const auto& e : exported)
            found = found || (std::fabs(e[0] - tree[0]) < 1e-3 && std::fabs(e[1] - tree[1]) < 1e-3);
        EXPECT_TRUE(found) << tree[0] << "," << tree[1];
    }
    // The file may hold more than the required trees, for example those within the slack along the
    // border.
    EXPECT_GE(exported.size(), listed);
}

}  // namespace
