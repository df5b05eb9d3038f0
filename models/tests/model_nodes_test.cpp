// Node lookup and its cache, the flag families with name patterns, properties, hierarchy edits and node transforms.
#include <clocale>
#include <cstring>

#include "core/alloc.h"
#include "core/list.h"
#include "models/tests/model_test_support.h"

namespace mtest {
namespace {

// A model built in memory: base -> bip01 -> bip01_l_finger0, bip01_l_finger1, *bip01_l_finger2; base -> prop.
class NodeTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        model_ = V3D_CreateModel();
        // Parents come before their children because each parent is looked up by name as the loop
        // runs. The order also fixes the child positions that later tests rely on: the three
        // fingers are children 0 to 2 of "bip01".
        for (const auto& [name, parent] :
             std::vector<std::pair<const char*, const char*>>{{"base", nullptr},
                                                              {"bip01", "base"},
                                                              {"bip01_l_finger0", "bip01"},
                                                              {"bip01_l_finger1", "bip01"},
                                                              {"*bip01_l_finger2", "bip01"},
                                                              {"prop", "base"}}) {
            V3DNODE* node = V3D_CreateNode(0, name, 0, 0);
            V3D_AttachNode(parent ? V3D_FindNode(parent, model_) : nullptr, node, model_);
        }
    }
    // Each successful call also updates the model's lastFoundNode, so a test that studies the
    // cache must mind which name it asked for last.
    V3DNODE* N(const char* name) { return V3D_FindNode(name, model_); }
};

TEST_F(NodeTest, LookupUsesItsCacheAndSkipsStars) {
    V3DNODE* finger = N("bip01_l_finger1");
    ASSERT_NE(finger, nullptr);
    EXPECT_EQ(model_->lastFoundNode, finger);
    // A second lookup is answered from the cache: moving the list's cursor shows that no search ran.
    V3D_ListGetAt(model_->nodes, 0, nullptr, nullptr);
    V3DLISTNODE* cursor = model_->nodes->cursor;
    EXPECT_EQ(N("bip01_l_finger1"), finger);
    // This name is neither the first nor the last of the six, so a search through the list would
    // have moved the cursor away from entry 0.
    EXPECT_EQ(model_->nodes->cursor, cursor);
    // A failed lookup leaves the cache alone.
    EXPECT_EQ(N("nobody"), nullptr);
    EXPECT_EQ(model_->lastFoundNode, finger);

    // The stored name begins with a star, yet the node is found both with and without it.
    V3DNODE* starred = N("bip01_l_finger2");
    ASSERT_NE(starred, nullptr);
    EXPECT_EQ(N("*bip01_l_finger2"), starred);
    // The hash passed in is that of the name without its star, even when the name argument carries
    // one.
    EXPECT_EQ(V3D_FindNodeHashed("*bip01_l_finger2", model_, int32_t(V3D_HashString("bip01_l_finger2"))), starred);
    EXPECT_EQ(V3D_FindNodeHashed("bip01", model_, int32_t(V3D_HashString("bip01"))), N("bip01"));
    EXPECT_EQ(N(nullptr), nullptr);
    EXPECT_EQ(V3D_FindNode("base", nullptr), nullptr);
}

TEST_F(NodeTest, DuplicateNamesFindTheNewest) {
    V3DNODE* second = V3D_CreateNode(0, "prop", 0, 0);
    V3D_AttachNode(nullptr, second, model_);
    // Clearing the cache forces a real search, so the result shows the search order and not an
    // earlier hit.
    model_->lastFoundNode = nullptr;
    EXPECT_EQ(N("prop"), second);
}

TEST_F(NodeTest, PatternsPickOneNodeOrAPrefix) {
    // A star at the end makes the rest a prefix, compared with the stored names.
    V3D_HideNodes(model_, "bip01_l_finger*");
    EXPECT_EQ(V3D_IsNodeHidden(N("bip01_l_finger0")), 1);
    EXPECT_EQ(V3D_IsNodeHidden(N("bip01_l_finger1")), 1);
    // The stored name "*bip01_l_finger2" does not begin with the prefix.
    EXPECT_EQ(V3D_IsNodeHidden(N("bip01_l_finger2")), 0);
    EXPECT_EQ(V3D_IsNodeHidden(N("bip01")), 0);

    // A star first names the single node after it.
    V3D_FreezeNodes(model_, "*bip01");
    EXPECT_EQ(V3D_IsNodeFrozen(N("bip01")), 1);
    EXPECT_EQ(V3D_IsNodeFrozen(N("bip01_l_finger0")), 0);
    // The prefix also matches a name with nothing after it, so this reaches "bip01" itself.
    V3D_UnfreezeNodes(model_, "bip01*");
    EXPECT_EQ(V3D_IsNodeFrozen(N("bip01")), 0);

    V3D_ShowAllNodes(model_);
    // This form follows the hierarchy and not the names, so it also hides the starred finger that
    // the pattern above missed, while "prop", a sibling of "bip01", stays visible.
    V3D_HideSubtreeByName(model_, "bip01");
    EXPECT_EQ(V3D_IsNodeHidden(N("bip01_l_finger2")), 1);
    EXPECT_EQ(V3D_IsNodeHidden(N("prop")), 0);
    // Clearing the flag on all nodes first means that the finger's flag checked below can only
    // come from the subtree call.
    V3D_ClearAllNodesSphereCull(model_);
    EXPECT_EQ(V3D_IsNodeSphereCull(N("base")), 0);
    V3D_SetSubtreeSphereCull(N("bip01"));
    EXPECT_EQ(V3D_IsNodeSphereCull(N("bip01_l_finger0")), 1);
    V3D_SetNodesBone(model_, "bip01_l*");
    EXPECT_EQ(V3D_IsNodeBone(N("bip01_l_finger1")), 1);

    // The tests on no node.
    EXPECT_EQ(V3D_IsNodeHidden(nullptr), 1);
    EXPECT_EQ(V3D_IsNodeFrozen(nullptr), 1);
    EXPECT_EQ(V3D_IsNodeSphereCull(nullptr), 1);
    // A null node counts as hidden, frozen, sphere culled and empty, but not as a bone or a
    // shadow.
    EXPECT_EQ(V3D_IsNodeBone(nullptr), 0);
    EXPECT_EQ(V3D_IsNodeShadow(nullptr), 0);
    EXPECT_EQ(V3D_NodeIsEmpty(nullptr), 1);

    V3D_SetModelNoShadows(model_, 5);
    // The argument is only tested for being nonzero: 5 sets the single bit 0x2 and is not stored
    // as a number.
    EXPECT_EQ(model_->flags, 0x2u);
    V3D_SetModelUserFlags(model_, 0x1234);
    // The user flags occupy the upper 16 bits of collectFlags, so 0x1234 is stored as 0x12340000
    // and shifted back down when read.
    EXPECT_EQ(model_->collectFlags, 0x12340000u);
    EXPECT_EQ(V3D_GetModelUserFlags(model_), 0x1234u);
}

TEST_F(NodeTest, PropertiesAreReadInTheCLocale) {
    V3DNODE* prop = N("prop");
    const std::string block = modelwriter::PropertyBlock(
        {{"height", "2.5e1m"}, {"Height", "9"}, {"count", "  -42abc"}, {"height", "7"}, {"empty", ""}});
    // The three spare bytes leave room to round the size up to a multiple of four, and the zero
    // fill keeps any padding from being read as another entry.
    prop->properties = static_cast<char*>(V3D_Malloc(block.size() + 3));
    std::memset(prop->properties, 0, block.size() + 3);
    std::memcpy(prop->properties, block.data(), block.size());
    prop->propertySize = int32_t((block.size() + 3) & ~size_t{3});

    // A locale with a decimal comma must not change how numbers are read.
    const char* previous = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    float f = -1;
    // The exponent is honoured and the trailing "m" ignored, giving 25; a reader expecting a
    // decimal comma would stop after the 2. The key "height" occurs twice, and the first entry
    // wins over the later 7.
    EXPECT_EQ(V3D_GetNodePropertyFloat(prop, "height", &f), 1);
    EXPECT_FLOAT_EQ(f, 25.0f);
    // setlocale returns null when the locale is not installed. The checks above then ran in the
    // unchanged locale, and there is nothing to put back.
    if (previous)
        std::setlocale(LC_NUMERIC, "C");
    int32_t i = -1;
    // Leading blanks are skipped and reading stops at the first character that is not a digit, so
    // "  -42abc" gives -42.
    EXPECT_EQ(V3D_GetNodePropertyInt(prop, "count", &i), 1);
    EXPECT_EQ(i, -42);
    EXPECT_EQ(V3D_GetNodePropertyInt(prop, "Height", &i), 1);
    EXPECT_EQ(i, 9);
    // A missing key also writes the output: the 9 left from the call before becomes 0.
    EXPECT_EQ(V3D_GetNodePropertyInt(prop, "missing", &i), 0);
    EXPECT_EQ(i, 0);
    const char* text = "x";
    // Keys are compared with their case, which is why "Height" and "height" are separate entries
    // and "HEIGHT" matches neither.
    EXPECT_EQ(V3D_GetNodeProperty(prop, "HEIGHT", &text), 0);
    EXPECT_EQ(text, nullptr);
    // The count takes in the repeated key and the entry with the empty value.
    EXPECT_EQ(V3D_GetNodePropertyCount(prop), 5);
    const char *key = nullptr, *value = nullptr;
    EXPECT_EQ(V3D_GetNodePropertyAt(prop, 4, &value, &key), 1);
    EXPECT_STREQ(key, "empty");
    EXPECT_STREQ(value, "");
    EXPECT_EQ(V3D_GetNodePropertyAt(prop, 5, &value, &key), 0);
    EXPECT_EQ(V3D_GetNodePropertyAt(prop, -1, &value, nullptr), 0);
    // Index 0 is valid, but with neither output given the call still answers 0.
    EXPECT_EQ(V3D_GetNodePropertyAt(prop, 0, nullptr, nullptr), 0);
    EXPECT_EQ(V3D_NodeHasTrigger(prop), 0);

    // A block that starts with a 0 byte has no properties.
    prop->properties[0] = 0;
    EXPECT_EQ(V3D_GetNodePropertyCount(prop), 0);
}

TEST_F(NodeTest, LightDefinitionsAreCopiedWithTheirProperties) {
    V3DMODEL* model = V3D_CreateModel();
    std::string block = modelwriter::PropertyBlock({{"style", "flicker"}, {"ontime", "22:00"}});
    V3DMODELLIGHT definition{};
    definition.kind = V3D_MODELLIGHT_SPOT;
    definition.range = 250.0f;
    // The definition only borrows the string's bytes, so the block has to stay in place until
    // V3D_AddModelLight returns.
    definition.properties = block.data();
    definition.propertySize = int32_t(block.size());
    V3DMODELLIGHT* light = V3D_AddModelLight(model, &definition);
    ASSERT_NE(light, nullptr);
    block.assign(block.size(), 'x');  // the model keeps its own copy
    const char* value = nullptr;
    EXPECT_EQ(V3D_GetModelLightProperty(light, "ontime", &value), 1);
    EXPECT_STREQ(value, "22:00");
    EXPECT_EQ(V3D_GetModelLightProperty(light, "Style", &value), 0);
    EXPECT_EQ(light->range, 250.0f);
    // A block whose entry runs past its end is refused.
    const std::string cut("\x20k\0v\0", 5);
    definition.properties = const_cast<char*>(cut.data());
    definition.propertySize = int32_t(cut.size());
    EXPECT_EQ(V3D_AddModelLight(model, &definition), nullptr);
    // The refused definition leaves no partly added light in the list.
    EXPECT_EQ(model->lights->count, 1);
    // This model is a local one, separate from the fixture's model_, so the test frees it itself.
    V3D_FreeModel(model);
}

TEST_F(NodeTest, HierarchyEdits) {
    V3DNODE* prop = N("prop");
    V3DNODE* base = N("base");
    // Detaching a root does nothing; a child becomes the last root and its parent keeps an empty list.
    V3D_DetachNode(model_, base);
    EXPECT_EQ(V3D_GetRootCount(model_), 1);
    V3D_DetachNode(model_, N("bip01"));
    // The detached node is appended to the roots, at index 1 after "base".
    EXPECT_EQ(V3D_GetRootAt(model_, 1), N("bip01"));
    EXPECT_EQ(N("bip01")->parent, nullptr);
    EXPECT_EQ(V3D_GetChildCount(base), 1);

    // Reparenting a parented node takes it out of its old parent's children.
    V3D_ReparentRootNode(model_, prop, N("bip01"));
    EXPECT_EQ(V3D_GetChildCount(base), 0);
    // The last child is gone, but the list itself stays allocated, so a null test on children does
    // not tell whether a node has any.
    ASSERT_NE(base->children, nullptr);
    EXPECT_EQ(prop->parent, N("bip01"));
    // The new child goes to the end, index 3 after the three fingers.
    EXPECT_EQ(V3D_GetChildAt(N("bip01"), 3), prop);
    // A null parent turns the node into a root again, the third after "base" and "bip01".
    V3D_ReparentRootNode(model_, prop, nullptr);
    EXPECT_EQ(V3D_GetChildCount(N("bip01")), 3);
    EXPECT_EQ(V3D_GetRootAt(model_, 2), prop);

    // Unlinking takes the node out of both the name lookup and the roots but does not free it, so
    // the same pointer can be attached again below.
    V3D_UnlinkNode(model_, prop);
    EXPECT_EQ(N("prop"), nullptr);
    EXPECT_EQ(V3D_GetRootCount(model_), 2);
    V3D_AttachNode(nullptr, prop, model_);
    EXPECT_EQ(V3D_GetRootAt(model_, 2), prop);
    EXPECT_EQ(N("prop"), prop);
}

TEST_F(NodeTest, MatricesPositionsAndBoxes) {
    V3DNODE* bip = N("bip01");
    V3DMATRIX m;
    V3D_MatTranslation(&m, 1, 2, 3);
    V3D_SetNodeMatrix(bip, &m);
    EXPECT_EQ(bip->flags & (NODE_IDENTITY | NODE_DIRTY), NODE_DIRTY);
    EXPECT_EQ(V3D_GetNodeMatrix(bip, nullptr), 0);
    // A null matrix means identity: the combined matrix is set at once and the dirty mark dropped,
    // while a real matrix leaves the node dirty.
    V3D_SetNodeMatrix(bip, nullptr);
    EXPECT_EQ(bip->flags & (NODE_IDENTITY | NODE_DIRTY), NODE_IDENTITY);
    EXPECT_EQ(std::memcmp(&bip->combinedMatrix, &V3D_IdentityMatrix, sizeof m), 0);

    // World position: the world matrix applied to the pivot.
    V3D_MatTranslation(&bip->baseMatrix, 0, 0, 5);
    V3D_MatTranslation(&bip->worldMatrix, 10, 0, 0);
    float p[3];
    // The pivot is the translation of baseMatrix, (0, 0, 5), which the world matrix moves to (10,
    // 0, 5).
    V3D_GetNodeWorldPosition(bip, p);
    EXPECT_FLOAT_EQ(p[0], 10.0f);
    EXPECT_FLOAT_EQ(p[2], 5.0f);
    float x[3], z[3];
    // Null outputs are skipped, so a caller can ask for just the axes it needs.
    V3D_GetNodeAxes(bip, nullptr, x, nullptr, z);
    EXPECT_NEAR(x[0], 1.0f, 1e-3f);
    EXPECT_NEAR(z[2], 1.0f, 1e-3f);

    // Align: the target's pivot lands on the source's.
    V3DNODE* prop = N("prop");
    V3D_MatTranslation(&prop->inverseBaseMatrix, 0, 0, -1);
    V3D_AlignNodeToNode(bip, prop);
    // The source's pivot at (10, 0, 5) is combined with the target's inverse base offset of (0, 0,
    // -1), which gives (10, 0, 4).
    EXPECT_FLOAT_EQ(prop->combinedMatrix.m[3], 10.0f);
    EXPECT_FLOAT_EQ(prop->combinedMatrix.m[11], 4.0f);
    // Neither mark remains, unlike after V3D_SetNodeMatrix, which leaves one of the two set.
    EXPECT_EQ(prop->flags & (NODE_IDENTITY | NODE_DIRTY), 0u);

    // A dummy without vertices takes its children's boxes.
    V3DNODE* finger = N("bip01_l_finger0");
    V3DNODE* geometry = V3D_CreatePlaneNode(nullptr, "leaf", nullptr, 2, 3, 1, 1);
    V3D_AttachNode(finger, geometry, model_);
    float box[6];
    V3D_GetSubtreeBox(N("bip01"), box);
    // The plane spans x from 0 to 2 and y from 0 to 3; entry 0 is the smallest x and entry 4 the
    // largest y.
    EXPECT_FLOAT_EQ(box[0], 0.0f);
    EXPECT_FLOAT_EQ(box[4], 3.0f);
    // A dummy's own box counts only for the form that takes every node.
    V3DNODE* dummy = N("bip01_l_finger1");
    for (int a = 0; a < 3; ++a)
        dummy->boxMin[a] = dummy->boxMax[a] = -1.0f;
    V3D_GetSubtreeBox(N("bip01"), box);
    EXPECT_FLOAT_EQ(box[0], 0.0f);
    V3D_GetSubtreeBoxAll(N("bip01"), box);
    EXPECT_FLOAT_EQ(box[0], -1.0f);
    EXPECT_FLOAT_EQ(box[4], 3.0f);
    float tri[3][3];
    // Triangle 1 has the corners 0, 1 and 3 in the plane builder's order, so its second corner is
    // vertex 1 at x = 2.
    EXPECT_EQ(V3D_GetNodeTriangle(geometry, 1, tri[0], tri[1], tri[2]), 1);
    EXPECT_FLOAT_EQ(tri[1][0], 2.0f);
    // The plane has two triangles, so index 2 is the first one out of range.
    EXPECT_EQ(V3D_GetNodeTriangle(geometry, 2, tri[0], tri[1], tri[2]), 0);
}

}  // namespace
}  // namespace mtest
