// Water effects of placed objects and the engine's fluid frame: a model with "fx_spout" gets the spout's fluid and
// two emitters (and a basin with "fluidbox01"), only on physics hardware; each frame the visible fluids keep their
// particles and feed the first basin, visible basins step at most 0.016 s, and drawing puts basins before fluids.
#include <gtest/gtest.h>
#include <algorithm>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "math/v3d_math.h"
#include "models/v3d_model.h"
#include "physics/engine/collision_groups.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_scene.h"
#include "physics/engine/tests/identity_matrix.h"
#include "physics/fluids/fluid_pageable.h"
#include "physics/fluids/particle_fluid_spout.h"
#include "physics/scene/tests/scene_fakes.h"
#include "platform/physics_sdk/record/record_backend.h"
#include "render/v3d_camera.h"
#include "render/v3d_capture.h"
#include "scene/v3d_object.h"
#include "tools/physics_test_scenes.h"

namespace {

// Shared by both noting effects and compared as a whole vector, so a missing, extra or reordered
// call fails a test. It outlives each fixture; SetUp and the tests empty it before the part they
// check.
std::vector<std::string> g_calls;

// Effects that note what the engine asks of them.
class NotingFluid final : public EverywherePageable<IPhysicsFluid> {
public:
    // The tag starts every entry this fluid notes, which is how the tests tell several fluids
    // apart in one log.
    explicit NotingFluid(std::string name) : tag_(std::move(name)) {}
    bool IsPagedOut() const override { return false; }
    bool PageIn() override { return true; }
    bool PageOut() override { return false; }
    bool Create(const Desc&) override { return true; }
    void Update(float, const V3DCAMERA*) override { g_calls.push_back(tag_ + " update"); }
    void Render(const V3DCAMERA&) override { g_calls.push_back(tag_ + " render"); }
    // The basin is dereferenced without a null check, so a frame with no basin must not make this
    // call at all; FluidsWithoutABasinReportNowhere relies on that.
    void ReportDeletions(IPhysicsHeightfieldFluid* basin) override {
        g_calls.push_back(tag_ + " reports to " + basin->GetName());
    }

private:
    std::string tag_;
};
class NotingBasin final : public EverywherePageable<IPhysicsHeightfieldFluid> {
public:
    // The name goes into the base class because a fluid's report reads it back through GetName(),
    // as do this basin's own entries.
    explicit NotingBasin(const std::string& name) { SetName(name); }
    bool IsPagedOut() const override { return false; }
    bool PageIn() override { return true; }
    bool PageOut() override { return false; }
    bool Create(const Desc&) override { return true; }
    // The step length is part of the entry, so the log shows the time the basin was really given,
    // not the frame time passed to the engine.
    void Update(float dt, float) override { g_calls.push_back(GetName() + " steps " + std::to_string(dt)); }
    void Render(const V3DCAMERA&) override { g_calls.push_back(GetName() + " render"); }
};

// Runs the engine on the recording backend, with one visible and one hidden scene object to hang
// effects on. SetUp and TearDown also work as a pair in the middle of a test, which the spout test
// uses to start afresh for each case.
class WaterFrame : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        ASSERT_TRUE(nx::SelectBackend("record"));
        nx::record::Reset();
        // Read only here, so a test that changes hardware_ has to run SetUp again before the
        // engine sees it.
        nx::record::SetHardwareVersion(hardware_ ? 1 : 0);
        physics_tools::InstallTestScenes();
        InstallPhysicsInstances();
        InstallWaterEffects();
        engine_ = IPhysicsEngine::Instance();
        const double origin[3] = {0, 0, 0};
        ASSERT_TRUE(engine_->Initialize(nullptr, "", 10000.0f, false));
        scene_ = engine_->CreateScene(origin, nullptr, 0);
        ASSERT_NE(scene_, nullptr);
        // Zeroing leaves both objects without a model and with no flags; only shown_ then gets the
        // visible flag, which is the whole difference between the two.
        for (V3DOBJECT* o : {&shown_, &hidden_}) {
            std::memset(o, 0, sizeof *o);
            o->rotation = V3D_IdentityMatrix;
        }
        shown_.flags = V3D_OBJF_VISIBLE;
    }
    void TearDown() override {
        engine_->Shutdown();
        SetPhysicsObjectCreators({});
        V3D_ScreenCopyTexture = nullptr;
        nx::record::SetHardwareVersion(0);
        nx::SelectBackend("bullet");
        // The model goes after the engine has shut down, and the pointer is cleared so that a
        // later TearDown in the same test does not free it twice.
        if (model_)
            V3D_FreeModel(model_);
        model_ = nullptr;
    }
    template <class T>
    T* Listed(T* effect, V3DOBJECT* object) {
        // The object is set before the engine is given the effect. A null object is allowed and
        // leaves the effect tied to nothing.
        effect->SetSceneObject(object);
        engine_->AddWaterEffect(effect);
        return effect;
    }
    // A model of named empty nodes, each at a place in the model (centimetres) with a box around it.
    V3DMODEL* Model(const std::vector<std::pair<const char*, std::vector<float>>>& nodes) {
        model_ = V3D_CreateModel();
        // Each node needs nine floats: the position in 0 to 2, the box minimum in 3 to 5 and its
        // maximum in 6 to 8. The length is not checked.
        for (const auto& [name, at] : nodes) {
            V3DNODE* node = V3D_CreateNode(0, name, 0, 0);
            node->localMatrix = V3D_IdentityMatrix;
            // The translation sits in the last column of a row-major matrix, hence elements 3, 7
            // and 11.
            node->localMatrix.m[3] = at[0], node->localMatrix.m[7] = at[1], node->localMatrix.m[11] = at[2];
            // The matrix may now hold a translation, so the node must no longer be marked as
            // identity, and its derived transform is marked as out of date.
            node->flags = (node->flags & ~uint32_t(NODE_IDENTITY)) | NODE_DIRTY;
            for (int k = 0; k < 3; ++k) {
                node->boxMin[k] = at[3 + k];
                node->boxMax[k] = at[6 + k];
            }
            V3D_AttachNode(nullptr, node, model_);
        }
        return model_;
    }
    // The object placed as a static instance at the origin, its body paged in.
    IPhysicsInstance* Place(V3DOBJECT* object) {
        engine_->RegisterSceneObject(object);
        const float half[3] = {20, 20, 20};
        const uint32_t definition = AddBoxDefinition(engine_, half);
        const double at[3] = {0, 0, 0};
        uint32_t handle = 0;
        engine_->AddStaticInstance(&handle, kObject, definition, object, kIdentity, at, "fountain", nullptr);
        // The handle is looked up only after one engine step. The result can still be null, so
        // callers have to check it.
        engine_->Update(0.016f);
        IPhysicsInstance* instance = PhysicsHandleMgr<IPhysicsInstance>::Get(handle);
        if (instance && instance->GetActor(0))
            instance->GetActor(0)->PageIn();
        return instance;
    }

    bool hardware_ = true;
    IPhysicsEngine* engine_ = nullptr;
    IPhysicsScene* scene_ = nullptr;
    V3DOBJECT shown_, hidden_;
    V3DMODEL* model_ = nullptr;
    V3DCAMERA camera_{};
};

TEST_F(WaterFrame, UpdateFeedsTheFirstBasinAndStepsVisibleBasinsAtMost16Milliseconds) {
    Listed(new NotingFluid("shown fluid"), &shown_);
    Listed(new NotingFluid("hidden fluid"), &hidden_);
    Listed(new NotingFluid("fluid without object"), nullptr);
    // The first basin is fed even while it is hidden; only shown basins step.
    Listed(new NotingBasin("hidden basin"), &hidden_);
    Listed(new NotingBasin("shown basin"), &shown_);
    struct Case {
        float dt;
        std::string step;
    };
    // 0.01 s is below the limit and arrives unchanged; 5 s arrives as 0.016 s. The expected text
    // is made from the same float values, so both sides round alike.
    for (const Case& c : {Case{0.01f, std::to_string(0.01f)}, Case{5.0f, std::to_string(0.016f)}}) {
        SCOPED_TRACE(c.dt);
        g_calls.clear();
        engine_->UpdateFluids(&camera_, c.dt);
        // The hidden fluid and the one without an object leave no entry. The hidden basin appears
        // only as the receiver of the report, never with a step of its own.
        EXPECT_EQ(g_calls, (std::vector<std::string>{"shown fluid update", "shown fluid reports to hidden basin",
                                                     "shown basin steps " + c.step}));
    }
}

TEST_F(WaterFrame, FluidsWithoutABasinReportNowhere) {
    Listed(new NotingFluid("fluid"), &shown_);
    engine_->UpdateFluids(&camera_, 0.01f);
    EXPECT_EQ(g_calls, std::vector<std::string>{"fluid update"});
}

TEST_F(WaterFrame, DrawingPutsBasinsOverTheScreenCopyBeforeFluids) {
    Listed(new NotingFluid("fluid"), &shown_);
    Listed(new NotingFluid("hidden fluid"), &hidden_);
    Listed(new NotingBasin("basin"), &shown_);
    Listed(new NotingBasin("hidden basin"), &hidden_);
    // Without the screen copy no basin is drawn; without a camera nothing is.
    engine_->RenderFluids(&camera_);
    // The visible basin is listed too, but V3D_ScreenCopyTexture is still null here, so only the
    // fluid draws.
    EXPECT_EQ(g_calls, std::vector<std::string>{"fluid render"});
    g_calls.clear();
    // Only being non-null matters. The address is that of a local, so TearDown has to clear the
    // global once the test is over.
    V3DTEXTURE* copy = reinterpret_cast<V3DTEXTURE*>(&copy);  // never read without a device
    V3D_ScreenCopyTexture = copy;
    engine_->RenderFluids(&camera_);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"basin render", "fluid render"}));
    g_calls.clear();
    engine_->RenderFluids(nullptr);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(WaterFrame, ASpoutPoursFromTwoEmittersIntoItsBasinOnPhysicsHardware) {
    struct Case {
        const char* name;
        bool hardware;
        bool spout, box;
        // The expected numbers of createFluid calls, createEmitter calls and basin actors while
        // the object is placed.
        size_t fluids, emitters, basins;
    };
    const Case cases[] = {
        {"spout and basin", true, true, true, 1, 2, 1},
        {"spout alone", true, true, false, 1, 2, 0},
        {"basin without a spout", true, false, true, 0, 0, 0},
        {"no hardware", false, true, true, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already run SetUp, so each case first closes the running engine and
        // then opens one with its own hardware setting. The last case is closed by the framework's
        // own TearDown.
        TearDown();
        hardware_ = c.hardware;
        SetUp();
        std::vector<std::pair<const char*, std::vector<float>>> nodes = {{"base", {0, 0, 0, -50, -50, 0, 50, 50, 100}}};
        if (c.spout)
            nodes.push_back({"fx_spout", {10, 20, 150, 0, 0, 0, 0, 0, 0}});
        if (c.box)
            nodes.push_back({"fluidbox01", {0, 0, 0, -61.5f, -25, 10, 61.5f, 25, 30}});
        shown_.model = Model(nodes);
        // Clears what the engine's start logged, so the counts below cover only the placing of the
        // object.
        nx::record::ClearLog();
        ASSERT_NE(Place(&shown_), nullptr);
        const std::vector<std::string> fluids = nx::record::LogTexts({"createFluid"});
        const std::vector<std::string> emitters = nx::record::LogTexts({"fluid.createEmitter"});
        std::vector<std::string> basins;
        // Placing the object can log other actors as well; only those in group 21 count as basins.
        for (const std::string& line : nx::record::LogTexts({"createActor"}))
            if (line.find("group 21") != std::string::npos)
                basins.push_back(line);
        // These two stop the test on a mismatch because the lines below index into both lists; the
        // basin count is only compared.
        ASSERT_EQ(fluids.size(), c.fluids);
        ASSERT_EQ(emitters.size(), c.emitters);
        EXPECT_EQ(basins.size(), c.basins);
        if (c.fluids) {
            // The space after 20 is part of the match, so a value such as 200 would not pass.
            EXPECT_NE(fluids[0].find("max 1024 rest 20 "), std::string::npos) << fluids[0];
            EXPECT_NE(fluids[0].find("group 16 flags 0x19"), std::string::npos) << fluids[0];
        }
        // The emitters sit at the spout, in metres from the body that frames them; the two are made by events whose
        // order the engine does not promise, so each rate is looked for among them.
        const char* const rates[] = {"velocity 8 rate 170.667 life 3", "velocity 3 rate 409.6 life 2.5"};
        // The bound also indexes rates, which has two entries, so no case may expect more than two
        // emitters.
        for (size_t e = 0; e < c.emitters; ++e) {
            // Exactly one match per rate is required: two emitters with the first rate would count
            // 2 and 0, and both checks would fail.
            EXPECT_EQ(std::count_if(emitters.begin(), emitters.end(),
                                    [&](const std::string& line) { return line.find(rates[e]) != std::string::npos; }),
                      1)
                << rates[e];
            // The node at (10, 20, 150) cm becomes (0.1, 0.2, 1.5) m; the body stands at the
            // origin unturned, so nothing else is added.
            EXPECT_NE(emitters[e].find("frame shape at 0.1 0.2 1.5"), std::string::npos) << emitters[e];
        }
        // Done while the engine still runs and the model exists, since the next round's TearDown
        // frees the model and SetUp zeroes the object.
        engine_->UnregisterSceneObject(&shown_);
    }
}

}  // namespace
