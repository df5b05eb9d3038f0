// Model instances: two instances of one writer-made model drawn with one camera on the recording device, each node
// handed to the node renderer at its own place with its own hidden node, part switch and material variant;
// capture and write-back offsets; skinning switched between captures; models without parts; stale nodes.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/list.h"
#include "models/model_draw.h"
#include "models/tests/model_test_support.h"
#include "models/v3d_instance.h"
#include "render/tests/render_test_support.h"
#include "render/v3d_camera.h"

namespace mtest {
namespace {

// What the node renderer was handed, one entry per node drawn.
struct DrawnNode {
    std::string name;
    float place[3];        // translation of the node's world matrix (the cull matrix)
    float cameraSpace[3];  // translation of the model-to-camera matrix
    V3DMATERIAL* inEffect;
    int enabled;
};
std::vector<DrawnNode> g_drawn;
int g_stageChanged;

void RecordNode(V3DNODE* node, const float* world, const float*, const V3DCAMERA*, const float* cull) {
    DrawnNode d{node->name,
                {cull[3], cull[7], cull[11]},
                {world[3], world[7], world[11]},
                node->parts[0].material->active,
                node->parts[0].enabled};
    g_drawn.push_back(d);
    g_stageChanged = 1;  // as a render function that changes the stage setup
}
int TakeStage() {
    const int changed = g_stageChanged;
    g_stageChanged = 0;
    return changed;
}

void Translate(V3DNODE* node, float x, float y, float z) {
    V3DMATRIX m;
    V3D_MatTranslation(&m, x, y, z);
    V3D_SetNodeMatrix(node, &m);
}

// "body" (a quad of "stone") with the child "lid" (a quad of "bump" one unit up) and the part-less "empty".
std::string BodyModel() {
    ModelWriter w = Head(6, {"stone", "bump"});
    w.NodeChunk(MakeNode("body", "", {Quad(0)}));
    w.NodeChunk(MakeNode("lid", "body", {Quad(1, 1.0f)}));
    w.NodeChunk(MakeNode("empty", "body"));
    w.End();
    return w.bytes();
}

class InstanceTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        gfx::record::Reset();
        ASSERT_EQ(V3D_Init(), 0);
        ASSERT_EQ(V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0), 0);
        V3D_SetModelDrawHooks(RecordNode, TakeStage);
        g_drawn.clear();
        ASSERT_NE(Load(BodyModel()), nullptr) << status_;
        Translate(V3D_FindNode("body", model_), 1, 2, 3);
        V3D_UpdateModelMatrices(model_);
        camera_.view = V3D_IdentityMatrix;
        camera_.view.m[7] = 0.5f;  // the view lifts everything by 0.5 in y
        camera_.posD[0] = 90.0;
    }
    void TearDown() override {
        for (V3DINSTANCE* i : {a_, b_})
            V3D_FreeModelInstance(i);
        V3D_SetModelDrawHooks(nullptr, nullptr);
        ModelTest::TearDown();
        V3D_Shutdown();
    }
    const DrawnNode* Drawn(const char* name) {
        for (const DrawnNode& d : g_drawn)
            if (d.name == name)
                return &d;
        return nullptr;
    }
    V3DINSTANCE* a_ = nullptr;
    V3DINSTANCE* b_ = nullptr;
    V3DCAMERA camera_{};
};

TEST_F(InstanceTest, TwoInstancesDrawEachAtItsPlaceWithTheirOwnSwitches) {
    const double atA[3] = {100, 0, 0}, atB[3] = {50, -10, 0};
    a_ = V3D_CreateModelInstance(model_);
    b_ = V3D_CreateModelInstance(model_);
    ASSERT_TRUE(a_ && b_);
    V3D_StoreInstanceTransforms(atA, a_);
    V3D_StoreInstanceTransforms(atB, b_);
    // B hides its lid, switches its body part off and shows a variant of "stone".
    V3D_HideInstanceNodeByName("lid", b_);
    V3D_DisableInstancePartsByMaterial(b_, Mat("stone"));
    V3DMATERIAL* variant = V3D_NewMaterial(nullptr);
    Mat("stone")->active = variant;
    V3D_ResetInstanceMaterials(b_);
    Mat("stone")->active = Mat("stone");
    V3D_FindNode("lid", model_)->flags |= NODE_VERTSCHANGED;

    EXPECT_EQ(V3D_DrawModelInstance(a_, &camera_), 1);
    ASSERT_EQ(g_drawn.size(), 2u);  // the part-less node is not handed over
    const DrawnNode* body = Drawn("body");
    ASSERT_TRUE(body);
    // Captured at (1, 2, 3), placed at 100 - 90 in x.
    EXPECT_FLOAT_EQ(body->place[0], 11);
    EXPECT_FLOAT_EQ(body->place[1], 2);
    EXPECT_FLOAT_EQ(body->place[2], 3);
    EXPECT_FLOAT_EQ(body->cameraSpace[1], 2.5f);
    EXPECT_EQ(body->inEffect, Mat("stone"));
    EXPECT_EQ(body->enabled, 1);
    EXPECT_FLOAT_EQ(Drawn("lid")->place[0], 11);
    // The node keeps its own vertex-changed mark; the rest of its flags come from the instance.
    EXPECT_TRUE(V3D_FindNode("lid", model_)->flags & NODE_VERTSCHANGED);

    g_drawn.clear();
    EXPECT_EQ(V3D_DrawModelInstance(b_, &camera_), 1);
    ASSERT_EQ(g_drawn.size(), 1u);
    EXPECT_FLOAT_EQ(g_drawn[0].place[0], -39);
    EXPECT_FLOAT_EQ(g_drawn[0].place[1], -8);
    EXPECT_EQ(g_drawn[0].inEffect, variant);
    EXPECT_EQ(g_drawn[0].enabled, 0);
    // The skipped node's flags were written (hidden), and its matrices hold B's place, not A's: whatever reads the
    // shared node after the draw (the shadow volumes of a hidden shadow-only node) finds it where B has it.
    V3DNODE* lid = V3D_FindNode("lid", model_);
    EXPECT_TRUE(lid->flags & NODE_HIDDEN);
    EXPECT_FLOAT_EQ(lid->worldMatrix.m[3], -39);
    EXPECT_FLOAT_EQ(lid->worldMatrix.m[7], -8);
    // After a draw the states are left as the model draw leaves them: no culling, no programs.
    EXPECT_EQ(V3D_GetCullMode(), 1u);
    EXPECT_EQ(V3D_DrawModelInstance(nullptr, &camera_), 0);
    EXPECT_EQ(V3D_DrawModelInstance(a_, nullptr), 0);
    V3D_FreeMaterial(variant);
}

TEST_F(InstanceTest, WriteBackOffsetsBothMatricesAndKeepsThemInverse) {
    V3DNODE* body = V3D_FindNode("body", model_);
    V3DMATRIX turn;
    V3D_MatRotationZ(&turn, 300);  // 30 degrees
    turn.m[3] = 4;
    V3D_SetNodeMatrix(body, &turn);
    V3D_UpdateModelMatrices(model_);
    a_ = V3D_CreateModelInstance(model_);
    const double at[3] = {1e6 + 0.25, -2e6, 7.5}, camera[3] = {1e6, -2e6 - 3, 0};
    V3D_StoreInstanceTransforms(at, a_);
    V3D_RestoreInstanceTransforms(a_, camera);
    // d = (0.25, 3, 7.5) added to the captured translation.
    EXPECT_FLOAT_EQ(body->worldMatrix.m[3], 4.25f);
    EXPECT_FLOAT_EQ(body->worldMatrix.m[7], 3.0f);
    EXPECT_FLOAT_EQ(body->worldMatrix.m[11], 7.5f);
    V3DMATRIX product;
    V3D_MatMultiply(&body->inverseWorldMatrix, &body->worldMatrix, &product);
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR(product.m[i], V3D_IdentityMatrix.m[i], 1e-5) << i;
    // Positions are relative to the instance's position; the frame's is relative to the given camera position.
    double p[3];
    V3D_GetInstanceNodePosition(body, p, a_);
    EXPECT_NEAR(p[0], 4, 1e-6);
    double f[3];
    float ax[3], az[3];
    V3D_GetInstanceNodeFrame(body, f, camera, a_, ax, nullptr, az);
    EXPECT_NEAR(f[0], 4.25, 1e-6);
    EXPECT_NEAR(f[1], 3, 1e-6);
    EXPECT_NEAR(ax[0], std::cos(M_PI / 6), 1e-3);
    EXPECT_NEAR(ax[1], -std::sin(M_PI / 6), 1e-3);  // row 0 of a turn about z
    EXPECT_NEAR(az[2], 1, 1e-3);
    V3D_GetInstanceNodePosition(nullptr, p, a_);
    EXPECT_EQ(p[0], 0.0);
}

TEST_F(InstanceTest, SkinningSwitchedBetweenCaptures) {
    V3DNODE* body = V3D_FindNode("body", model_);
    body->flags |= NODE_SKINNED;
    float matrices[2][12] = {{1, 0, 0, 5, 0, 1, 0, 0, 0, 0, 1, 0}, {1, 0, 0, 0, 0, 1, 0, 6, 0, 0, 1, 0}};
    V3DSKIN skin{};
    skin.boneCount = 2;
    skin.boneMatrices = &matrices[0][0];
    model_->skin = &skin;

    V3D_EnableHardwareSkinning(1);
    a_ = V3D_CreateModelInstance(model_);
    ASSERT_TRUE(a_);
    EXPECT_TRUE(a_->flags & INSTANCE_SKINNED);
    ASSERT_EQ(a_->boneCount, 2);
    EXPECT_EQ(a_->bones[3], 5.0f);  // captured at creation under hardware skinning
    EXPECT_EQ(V3D_GetInstanceNodeState(body, a_)->skinVertices, nullptr);
    matrices[1][7] = 9;
    V3D_StoreInstanceTransforms(nullptr, a_);
    EXPECT_EQ(a_->bones[12 + 7], 9.0f);
    V3D_RestoreInstanceTransforms(a_, nullptr);
    EXPECT_EQ(g_currentSkinMatrices, a_->bones);
    EXPECT_EQ(g_currentSkinBoneCount, 2);

    // Software skinning: the first capture allocates the vertex copy and takes the sphere.
    V3D_EnableHardwareSkinning(0);
    body->vertices[0].position[2] = 42;
    body->sphereCentre[0] = 7;
    V3D_StoreInstanceTransforms(nullptr, a_);
    V3DINSTANCENODE* state = V3D_GetInstanceNodeState(body, a_);
    ASSERT_NE(state->skinVertices, nullptr);
    EXPECT_EQ(state->skinVertices[0].position[2], 42);
    body->vertices[0].position[2] = 0;
    const double at[3] = {3, 0, 0}, camera[3] = {0, 0, 0};
    a_->position[0] = at[0];
    V3D_RestoreInstanceTransforms(a_, camera);
    EXPECT_EQ(body->vertices[0].position[2], 42);
    EXPECT_EQ(body->sphereCentre[0], 10);  // moved by the offset
    V3D_EnableHardwareSkinning(1);

    // A skin of no bones: the instance is skinned but holds none.
    skin.boneCount = 0;
    b_ = V3D_CreateModelInstance(model_);
    EXPECT_TRUE(b_->flags & INSTANCE_SKINNED);
    EXPECT_EQ(b_->boneCount, 0);
    EXPECT_EQ(b_->bones, nullptr);
    V3D_StoreInstanceTransforms(nullptr, b_);
    model_->skin = nullptr;
}

TEST_F(InstanceTest, StaleNodesFaceGroupsAndPartSwitches) {
    a_ = V3D_CreateModelInstance(model_);
    V3DNODE* lid = V3D_FindNode("lid", model_);
    EXPECT_EQ(V3D_GetInstanceNodeState(lid, a_), V3D_FindInstanceNode("lid", a_));
    EXPECT_EQ(V3D_FindInstanceNode("nothing", a_), nullptr);
    // A node whose index lies outside the instance, or names another node's state, has no state here.
    const int index = lid->index;
    lid->index = 99;
    EXPECT_EQ(V3D_GetInstanceNodeState(lid, a_), nullptr);
    lid->index = 0;
    EXPECT_EQ(V3D_GetInstanceNodeState(lid, a_), nullptr);
    lid->index = index;
    // No face groups: every query answers the empty value.
    EXPECT_EQ(V3D_GetInstanceFaceGroupCount(a_), 0);
    EXPECT_EQ(V3D_GetInstanceFaceGroupName(a_, 0), nullptr);
    EXPECT_EQ(V3D_IsInstanceFaceGroupActive(a_, -1), 0);
    V3D_SetInstanceFaceGroupActive(a_, 0, 1);
    // Swapping with the same material on both sides enables its parts; the first match wins.
    V3DINSTANCEPART* body = V3D_FindInstanceNode("body", a_)->parts;
    V3D_DisableInstancePartsByMaterial(a_, Mat("stone"));
    EXPECT_EQ(body->enabled, 0);
    V3D_SwapInstancePartsByMaterial(a_, Mat("stone"), Mat("stone"));
    EXPECT_EQ(body->enabled, 1);
    V3D_HideAllInstanceNodes(a_);
    EXPECT_TRUE(V3D_FindInstanceNode("empty", a_)->flags & NODE_HIDDEN);
    V3D_ShowInstanceNode(lid, a_);
    EXPECT_FALSE(V3D_FindInstanceNode("lid", a_)->flags & NODE_HIDDEN);
    EXPECT_EQ(V3D_GetModelOf(a_), model_);
    EXPECT_EQ(V3D_GetModelOf(model_), model_);
    int other = 5;
    EXPECT_EQ(V3D_GetModelOf(&other), nullptr);
    EXPECT_EQ(V3D_CreateModelInstance(nullptr), nullptr);
}

TEST_F(InstanceTest, CustomColourAndPartlessModels) {
    Mat("bump")->flags |= V3D_MAT_CUSTOMCOLOR;
    a_ = V3D_CreateModelInstance(model_);
    EXPECT_EQ(V3D_InstanceHasCustomColor(a_), 1);
    Mat("bump")->flags &= ~V3D_MAT_CUSTOMCOLOR;
    V3D_ResetInstanceMaterials(a_);
    EXPECT_EQ(V3D_InstanceHasCustomColor(a_), 0);

    ModelWriter w = Head(6);
    w.NodeChunk(MakeNode("root", ""));
    w.NodeChunk(MakeNode("leaf", "root"));
    w.End();
    V3D_FreeModelInstance(a_);
    a_ = nullptr;
    ASSERT_NE(Load(w.bytes()), nullptr);
    b_ = V3D_CreateModelInstance(model_);
    ASSERT_TRUE(b_);
    EXPECT_EQ(b_->partStates, nullptr);
    V3D_ResetInstanceNodes(b_);
    V3D_RestoreInstanceNodes(b_);
    EXPECT_EQ(V3D_DrawModelInstance(b_, &camera_), 1);
    EXPECT_TRUE(g_drawn.empty());
}

// Counts the allocations through the hook and refuses the one numbered g_failAt.
int g_allocations, g_failAt = -1;
void* CountingMalloc(size_t size) {
    return g_allocations++ == g_failAt ? nullptr : malloc(size);
}

TEST_F(InstanceTest, CreationShortOfMemoryLeavesNothingAllocated) {
    // Every kind of block: node states, parts, a skinned vertex copy, bones and face groups (checked for leaks by the
    // sanitizer at exit).
    Node face = MakeNode("face", "", {Quad(0), Quad(1, 1.0f)});
    face.faceGroups = true;
    face.groups.names = {"hat", "hair"};
    face.groups.blobs = {{modelwriter::RunList({{1, 1}}), ""}, {"", modelwriter::RunList({{0, 2}})}};
    ModelWriter w = Head(6, {"stone", "bump"});
    w.NodeChunk(face);
    w.NodeChunk(MakeNode("arm", "face", {Quad(0)}));
    w.End();
    ASSERT_NE(Load(w.bytes()), nullptr) << status_;
    V3D_FindNode("arm", model_)->flags |= NODE_SKINNED;
    float matrices[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    V3DSKIN skin{};
    skin.boneCount = 1;
    skin.boneMatrices = matrices;
    model_->skin = &skin;
    V3D_EnableHardwareSkinning(0);

    const V3DMallocFn saved = V3D_MallocHook;
    V3D_MallocHook = CountingMalloc;
    g_allocations = 0;
    g_failAt = -1;
    V3DINSTANCE* whole = V3D_CreateModelInstance(model_);
    const int needed = g_allocations;
    V3D_MallocHook = saved;
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(V3D_GetInstanceFaceGroupCount(whole), 2);
    EXPECT_STREQ(V3D_GetInstanceFaceGroupName(whole, 1), "hair");
    EXPECT_NE(V3D_FindInstanceNode("arm", whole)->skinVertices, nullptr);
    V3D_FreeModelInstance(whole);
    EXPECT_GE(needed, 6);
    for (g_failAt = 0; g_failAt < needed; ++g_failAt) {
        V3D_MallocHook = CountingMalloc;
        g_allocations = 0;
        V3DINSTANCE* instance = V3D_CreateModelInstance(model_);
        V3D_MallocHook = saved;
        EXPECT_EQ(instance, nullptr) << "allocation " << g_failAt << " refused";
        V3D_FreeModelInstance(instance);
    }
    V3D_EnableHardwareSkinning(1);
    model_->skin = nullptr;
}

}  // namespace
}  // namespace mtest
