// The bolt-ons' own animation over a writer-made gun ("barrel" moves x = frame, detail nodes "_lod1" and "_lod2")
// with a 20-frame clip at 30 frames a second and a 10-frame clip at 10, each with a state note and an effect note:
// the detail-level step, restart and end frames, which notes fire and as whose, the choice of clip, and the entry's
// life cycle with the live-instance count.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "game/entities/actor_utils.h"
#include "game/entities/tests/actor_test_support.h"
#include "models/anim/v3d_anim.h"
#include "models/v3d_instance.h"
#include "models/v3d_model.h"

using namespace actortest;

namespace {

struct Fired {
    std::string text;
    intptr_t ownerKind;
};
std::vector<Fired> g_fired;
std::vector<int> g_counted;

int32_t Record(intptr_t, intptr_t, intptr_t ownerKind, intptr_t, int32_t argc, char** argv) {
    g_fired.push_back({argc > 0 ? argv[0] : "", ownerKind});
    return 1;
}

std::vector<std::string> FiredTexts() {
    std::vector<std::string> out;
    for (const Fired& f : g_fired)
        out.push_back(f.text);
    return out;
}

const char* const kGunNodes[] = {"barrel", "barrel_lod1", "barrel_lod2", "grip", "grip_lod1", "grip_lod2"};

class EquipmentAnimationTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        g_fired.clear();
        g_counted.clear();
        V3D_RegisterNoteCommand("st", Record, 2);
        V3D_RegisterNoteCommand("fx", Record, 1);
        modelwriter::ModelWriter w(6);
        w.Helpers({});
        w.Materials({"stone"});
        w.NodeChunk(objtest::BoxNode("base", "", objtest::kUnitBox));
        for (const char* n : kGunNodes)
            w.NodeChunk(objtest::BoxNode(n, "base", objtest::kUnitBox));
        w.End();
        dir_.Write("gun.v3c", w.bytes());
        dir_.Write("gun.mat", "MATERIAL stone {\n  SHINE (1)\n}\n");
        gun_ = LoadModel(nullptr, "gun.v3c", false, false);
        ASSERT_NE(gun_, nullptr);
        gun_->refWord = 4;
        // The firing clip (second animation) and the alternate one (the record's animation).
        gun_->secondAnimation =
            ClipWithNotes(Clip({{"barrel", 1.0f}}, 20, 30),
                          Notes({{0, "fx(first)"}, {5, "st(five)"}, {19, "fx(lastfx)\r\nst(last)"}}));
        gun_->animation = ClipWithNotes(Clip({{"barrel", 2.0f}}, 10, 10), Notes({{0, "fx(alt)"}, {9, "st(altend)"}}));
        actor_ = MakeActor(nullptr);
        actor_->CreateEquipment();
        ASSERT_NE(actor_->equipment, nullptr);
        entry_ = &actor_->equipment[27];
        entry_->definition.id = 5;
        entry_->definition.showNodes = {"barrel", "grip"};
        AddModelReference(gun_);
        entry_->model = gun_;
        ResourceLink().countPartInstance = [](int counter, int delta) { g_counted.push_back(counter * 10 + delta); };
        entry_->CreateInstance();
        ASSERT_NE(entry_->instance, nullptr);
    }
    void TearDown() override {
        actors_.clear();
        if (gun_)
            FreeModel(gun_, true);
        ActorTest::TearDown();
    }

    static V3DANIM* ClipWithNotes(const std::string& clip, const std::string& notes) {
        V3DANIM* anim = V3D_LoadAnimationBytes(reinterpret_cast<const uint8_t*>(clip.data()), clip.size());
        size_t used = 0;
        if (anim)
            V3D_ReadAnimationNotesBytes(reinterpret_cast<const uint8_t*>(notes.data()), notes.size(), anim, &used);
        return anim;
    }
    V3DINSTANCE* Instance() const { return static_cast<V3DINSTANCE*>(entry_->instance); }
    // The gun's nodes the instance shows, in model order.
    std::vector<std::string> Shown() const {
        std::vector<std::string> out;
        for (int i = 0; i < Instance()->nodeCount; ++i)
            if (!(Instance()->nodes[i].flags & NODE_HIDDEN))
                out.push_back(Instance()->nodes[i].node->name);
        return out;
    }
    float BarrelX() const { return V3D_FindNode("barrel", gun_->model)->localMatrix.m[3]; }
    bool Advance(float dt, bool ownerNotes = true) {
        return actor_->AdvanceEquipmentAnimation(entry_, nullptr, dt, nullptr, ownerNotes);
    }
    void FireNotes(bool ownerNotes = true) { actor_->FireEquipmentNotes(ownerNotes, entry_, nullptr, nullptr, false); }

    ObjectModel* gun_ = nullptr;
    Actor* actor_ = nullptr;
    EquipmentEntry* entry_ = nullptr;
};

TEST_F(EquipmentAnimationTest, DetailNodesFollowTheBodyLevelsStep) {
    using Names = std::vector<std::string>;
    const Names all = {"base", "barrel", "barrel_lod1", "barrel_lod2", "grip", "grip_lod1", "grip_lod2"};
    const Names level0 = {"barrel", "grip"}, level1 = {"barrel_lod1", "grip_lod1"},
                level2 = {"barrel_lod2", "grip_lod2"};
    struct Row {
        int bodyLevels, itemLevels, lod;
        Names shown;
    };
    // Body 6 and bolt-on 3: step 2. A single level on either side keeps what was shown; more bolt-on levels than
    // body levels (step 0) show level 0.
    const std::vector<Row> rows = {
        {6, 3, 0, level0}, {6, 3, 1, level0}, {6, 3, 2, level1}, {6, 3, 3, level1}, {6, 3, 4, level2},
        {6, 3, 5, level2}, {1, 3, 4, all},    {6, 1, 4, all},    {3, 5, 2, level0}, {0, 0, 0, all},
    };
    ForRows(rows, [&](const Row& r) {
        V3D_ShowAllInstanceNodes(Instance());
        gun_->lodCount = r.itemLevels;
        actor_->SelectEquipmentDetailNodes(r.bodyLevels, entry_, r.lod);
        EXPECT_EQ(Shown(), r.shown);
    });
    // A missing name of the list reads "_@@_", which names no node here.
    entry_->definition.showNodes = {"", "grip"};
    gun_->lodCount = 3;
    actor_->SelectEquipmentDetailNodes(6, entry_, 0);
    EXPECT_EQ(Shown(), Names{"grip"});
}

TEST_F(EquipmentAnimationTest, RestartPlaysToTheEndWithStateNotesOnlyForTheLastStretch) {
    Actor::RestartEquipmentAnimation(entry_);
    EXPECT_EQ(entry_->animate, 1);
    EXPECT_EQ(entry_->alternate, 0);
    // The first advance starts at 0.0001 whatever the time step.
    EXPECT_FALSE(Advance(5.0f));
    EXPECT_EQ(entry_->animationFrame, 0.0001f);
    EXPECT_NEAR(BarrelX(), 0.0001f, 1e-5f);
    FireNotes();
    EXPECT_EQ(FiredTexts(), std::vector<std::string>{"first"});
    EXPECT_EQ(g_fired[0].ownerKind, 1);

    // 0.1 s at 30 frames a second: three frames on, the note of frame 5 not yet.
    EXPECT_FALSE(Advance(0.1f));
    EXPECT_NEAR(entry_->animationFrame, 3.0001f, 1e-4f);
    EXPECT_NEAR(BarrelX(), 3.0001f, 1e-3f);
    FireNotes();
    EXPECT_EQ(g_fired.size(), 1u);
    const float notesFrame = entry_->notesFrame;
    // Within the same whole frame nothing fires and the notes frame stays.
    EXPECT_FALSE(Advance(0.01f));
    FireNotes();
    EXPECT_EQ(g_fired.size(), 1u);
    EXPECT_EQ(entry_->notesFrame, notesFrame);
    EXPECT_FALSE(Advance(0.1f));
    FireNotes();
    EXPECT_EQ(FiredTexts(), (std::vector<std::string>{"first", "five"}));

    // On to about 0.67 s in steps of three frames (18.3 to 21.3 last): the end sets frame 20, fires only the state
    // note of frame 19's two, and clears both flags.
    float elapsed = 0.21f;
    bool ended = false;
    while (!ended && elapsed < 1.0f) {
        ended = Advance(0.1f);
        elapsed += 0.1f;
        if (!ended)
            FireNotes();
    }
    ASSERT_TRUE(ended);
    EXPECT_NEAR(elapsed, 20.0f / 30.0f, 0.05f);
    EXPECT_EQ(entry_->animationFrame, 20.0f);
    EXPECT_EQ(entry_->animate, 0);
    EXPECT_EQ(entry_->alternate, 0);
    EXPECT_EQ(FiredTexts(), (std::vector<std::string>{"first", "five", "last"}));
    // At rest: no more notes, posed at frame 0 of the record's animation.
    FireNotes();
    EXPECT_FALSE(Advance(0.5f));
    EXPECT_EQ(g_fired.size(), 3u);
    EXPECT_NEAR(BarrelX(), 0.0f, 1e-5f);
    EXPECT_EQ(entry_->animationFrame, 20.0f);
}

TEST_F(EquipmentAnimationTest, TheClipAndItsNotesByTheEntryFlags) {
    // Alternate: the record's animation (10 frames at 10 a second) with its notes, run as the first-person view's.
    entry_->alternate = 1;
    entry_->animationFrame = entry_->notesFrame = -1.0f;
    EXPECT_EQ(Actor::GetEquipmentAnimation(entry_), gun_->animation);
    Advance(0.0f, false);
    EXPECT_FALSE(Advance(0.5f, false));
    EXPECT_NEAR(entry_->animationFrame, 5.0001f, 1e-4f);
    EXPECT_NEAR(BarrelX(), 10.0002f, 1e-3f);
    FireNotes(false);
    ASSERT_EQ(FiredTexts(), std::vector<std::string>{"alt"});
    EXPECT_EQ(g_fired[0].ownerKind, 6);
    EXPECT_TRUE(Advance(0.5f, false));
    EXPECT_EQ(FiredTexts(), (std::vector<std::string>{"alt", "altend"}));

    // Animate without a second animation: the record's animation plays, but no notes fire.
    g_fired.clear();
    V3DANIM* second = gun_->secondAnimation;
    gun_->secondAnimation = nullptr;
    Actor::RestartEquipmentAnimation(entry_);
    EXPECT_EQ(Actor::GetEquipmentAnimation(entry_), nullptr);
    Advance(0.0f);
    EXPECT_FALSE(Advance(0.3f));
    EXPECT_NEAR(entry_->animationFrame, 3.0001f, 1e-4f);
    EXPECT_NEAR(BarrelX(), 6.0002f, 1e-3f);
    FireNotes();
    EXPECT_TRUE(g_fired.empty());
    gun_->secondAnimation = second;

    // A playing entry without any clip returns at once and keeps its pose; a resting one is posed at frame 0.
    V3DANIM* first = gun_->animation;
    gun_->animation = nullptr;
    gun_->secondAnimation = nullptr;
    const float frame = entry_->animationFrame;
    EXPECT_FALSE(Advance(1.0f));
    EXPECT_EQ(entry_->animationFrame, frame);
    EXPECT_NEAR(BarrelX(), 6.0002f, 1e-3f);
    gun_->animation = first;
    gun_->secondAnimation = second;
    entry_->animate = 0;
    EXPECT_FALSE(Advance(1.0f));
    EXPECT_NEAR(BarrelX(), 0.0f, 1e-5f);
    EXPECT_EQ(entry_->animationFrame, frame);
}

TEST_F(EquipmentAnimationTest, ABrokenTimeStepNeitherStallsNorCorruptsTheFrame) {
    Actor::RestartEquipmentAnimation(entry_);
    Advance(0.0f);
    for (float dt : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        EXPECT_FALSE(Advance(dt));
        EXPECT_EQ(entry_->animationFrame, 0.0001f);
    }
    // A frame already corrupt ends the animation instead of playing forever.
    entry_->animationFrame = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(Advance(0.1f));
    EXPECT_EQ(entry_->animationFrame, 20.0f);
}

TEST_F(EquipmentAnimationTest, EntryLifeCycleCountsInstancesAndBoundsSelectionSets) {
    EXPECT_EQ(g_counted, std::vector<int>{kBoltonInstanceCounter * 10 + 1});
    ASSERT_NE(actor_->AddTo3dScene(record_, scene_), false);
    entry_->Attach(actor_->sceneObject);
    ASSERT_NE(entry_->attachment, nullptr);
    EXPECT_EQ(static_cast<V3DHOOKRECORD*>(entry_->attachment)->first, intptr_t(entry_->instance));
    entry_->Detach();
    EXPECT_EQ(entry_->attachment, nullptr);
    // Attaching without an instance makes one first.
    entry_->FreeInstance();
    EXPECT_EQ(entry_->instance, nullptr);
    entry_->Attach(actor_->sceneObject);
    EXPECT_NE(entry_->instance, nullptr);
    entry_->Detach();
    const uint32_t references = gun_->RefCount();
    entry_->Release();
    EXPECT_EQ(entry_->model, nullptr);
    EXPECT_EQ(entry_->instance, nullptr);
    EXPECT_EQ(gun_->RefCount(), references - 1);
    EXPECT_EQ(g_counted, (std::vector<int>{kBoltonInstanceCounter * 10 + 1, kBoltonInstanceCounter * 10 - 1,
                                           kBoltonInstanceCounter * 10 + 1, kBoltonInstanceCounter * 10 - 1}));
    actor_->RemoveFrom3dScene();

    struct Row {
        int index;
        uint8_t read;
    };
    const std::vector<Row> rows = {{-1, 255}, {0, 7}, {19, 7}, {20, 255}, {1000, 255}};
    ForRows(rows, [&](const Row& r) {
        EquipmentEntry e;
        e.SetSelectionSet(r.index, 7);
        EXPECT_EQ(e.GetSelectionSet(r.index), r.read);
    });
    entry_->Clear();
    EXPECT_EQ(entry_->definition.id, 0);
    EXPECT_EQ(entry_->GetSelectionSet(0), 255);
}

TEST_F(EquipmentAnimationTest, AnimateEquipmentAdvancesOnlyTheHeldItems) {
    // A worn item (slot 5) with the same gun stays where it was restarted; the hand's plays and fires its notes.
    EquipmentEntry& worn = actor_->equipment[5];
    worn.definition = entry_->definition;
    AddModelReference(gun_);
    worn.model = gun_;
    Actor::RestartEquipmentAnimation(&worn);
    Actor::RestartEquipmentAnimation(entry_);
    actor_->AnimateEquipment(nullptr, 0.0f);
    actor_->AnimateEquipment(nullptr, 0.2f);
    EXPECT_EQ(worn.animationFrame, -1.0f);
    EXPECT_NEAR(entry_->animationFrame, 6.0001f, 1e-4f);
    EXPECT_EQ(FiredTexts(), (std::vector<std::string>{"first", "five"}));
}

}  // namespace
