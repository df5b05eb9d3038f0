// Shared by the actor tests: a writer-made skeleton ("base", "bip01", "spine", "arm" boxes) loaded as the asset side
// loads models, an animation set "wolf" over an archive of writer-made clips whose tracks are pure translations
// (node n moves x = step x frame, so a pose at any frame is known without the engine), injectable clocks and
// random draws, and actors made as the resource manager makes them.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/animation_set.h"
#include "game/entities/entity_links.h"
#include "game/entities/object_model.h"
#include "models/anim/tests/anim_test_support.h"
#include "models/anim/v3d_anim_tree.h"
#include "models/anim/v3d_notes.h"
#include "models/anim/v3d_skeleton.h"
#include "platform/os/temp_dir.h"
#include "render/shaders/v3d_shader.h"
#include "scene/tests/object_test_support.h"

namespace actortest {

inline double g_gameTime = 0;
inline float g_clockMs = 0;
// Random draws handed out in order (then 0).
inline std::deque<int> g_draws;
inline std::vector<AnimationSet*> g_queuedSets;

// One track of a clip: x = step x key.
struct TrackSpec {
    std::string node;
    float step;
};

// A packed clip of `keys` keys at `rate` frames a second.
inline std::string Clip(const std::vector<TrackSpec>& tracks, int keys, int rate = 30) {
    atest::Bytes b;
    b.U8(0xFF).U8(0xFF).U8(0xFF).U8(0xFE).I32(rate);
    const V3DQUATERNION identity{0, 0, 0, 1};
    for (const TrackSpec& t : tracks) {
        b.Name(t.node).I32(keys).U8(2 | 4);
        for (int k = 0; k < keys; ++k)
            b.F32(float(k) * t.step).F32(0).F32(0).I32(int32_t(V3D_PackQuaternion(&identity)));
    }
    return b.out;
}

// A note file: count, entries (frame, text offset), text size, texts.
inline std::string Notes(const std::vector<std::pair<int, std::string>>& notes) {
    return atest::Bytes().NoteEntries(notes).out;
}

// Runs the body once per row under a trace naming the row's index.
template <class Row, class Body>
void ForRows(const std::vector<Row>& rows, Body&& body) {
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "row " << i);
        body(rows[i]);
    }
}

class ActorTest : public objtest::ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        ResetEntityLinks();
        V3D_AnimMaskSystemInit();
        V3D_InitNoteCommands();
        g_gameTime = 0;
        g_clockMs = 0;
        g_draws.clear();
        g_queuedSets.clear();
        ActorLink().gameTime = [] { return g_gameTime; };
        EntityShell().frameClock = [] { return g_clockMs; };
        ResourceLink().queueAnimationSetForRemoval = [](AnimationSet* set) { g_queuedSets.push_back(set); };
        savedRandom_ = g_actorRandom;
        g_actorRandom = [] {
            if (g_draws.empty())
                return 0;
            const int v = g_draws.front();
            g_draws.pop_front();
            return v;
        };
        VF_PushPath((dir_.path() + "/").c_str(), nullptr);
        record_ = LoadBody("wolf");
        ASSERT_NE(record_, nullptr);
        archive_ = VF_OpenDirFile((dir_ / "anims.dir").c_str());
        ASSERT_NE(archive_, nullptr);
    }
    void TearDown() override {
        actors_.clear();
        sets_.clear();
        if (record_)
            FreeModel(record_, true);
        if (archive_)
            VF_CloseDir(archive_);
        VF_PopPath();
        g_actorRandom = savedRandom_;
        ResetEntityLinks();
        V3D_ShutdownNoteCommands();
        V3D_AnimMaskSystemShutdown();
        V3D_ShutdownModelDraw();  // the model programs and the shader types go with the device
        V3D_RenderQueueShutdown();
        ObjectTest::TearDown();
    }

    // A writer-made body: "base", "bip01", "spine" and "arm" boxes, then the further nodes (under "arm"), written as
    // "<stem>.v3c" with its material file and loaded as the asset side loads models, with the asset cache's
    // reference.
    ObjectModel* LoadBody(const std::string& stem, const std::vector<std::string>& more = {}) {
        modelwriter::ModelWriter w(6);
        w.Helpers({});
        w.Materials({"stone"});
        w.NodeChunk(objtest::BoxNode("base", "", objtest::kUnitBox));
        w.NodeChunk(objtest::BoxNode("bip01", "base", objtest::kUnitBox));
        w.NodeChunk(objtest::BoxNode("spine", "bip01", objtest::kUnitBox));
        w.NodeChunk(objtest::BoxNode("arm", "spine", objtest::kUnitBox));
        for (const std::string& n : more)
            w.NodeChunk(objtest::BoxNode(n, "arm", objtest::kUnitBox));
        w.End();
        dir_.Write(stem + ".v3c", w.bytes());
        dir_.Write(stem + ".mat", "MATERIAL stone {\n  SHINE (1)\n}\n");
        ObjectModel* body = LoadModel(nullptr, (stem + ".v3c").c_str(), false, false);
        if (body)
            body->refWord = 4;
        return body;
    }
    // A clip file of the set "wolf" (and its notes when given).
    void AddClip(const std::string& clipName, const std::string& bytes, const std::string& notes = "") {
        const std::string path = "anims\\wolf_" + clipName;
        ASSERT_EQ(VF_AddBuffer(archive_, bytes.data(), uint32_t(bytes.size()), (path + ".v3b").c_str(), 0), VF_OK);
        if (!notes.empty()) {
            ASSERT_EQ(VF_AddBuffer(archive_, notes.data(), uint32_t(notes.size()), (path + ".v3n").c_str(), 0), VF_OK);
        }
    }
    // The standard clips: idles, moves, transitions, a death, a reload, a flinch.
    void AddStandardClips() {
        const std::string body = Clip({{"bip01", 0.0f}, {"spine", 1.0f}}, 31);
        for (const char* n : {"ubpi1", "ubpi2", "ubpi3", "uwmci", "udhff", "umwf", "umrf", "umrfa", "uajumi", "ue012",
                              "ptptu", "ptutp", "pbpi1", "gtgtu"})
            AddClip(n, body);
        AddClip("uareload", Clip({{"arm", 2.0f}}, 31));
        AddClip("uhflinch", Clip({{"spine", -1.0f}}, 11));
    }
    AnimationSet* Set(const char* setName = "wolf") {
        sets_.push_back(std::make_unique<AnimationSet>(record_->model, archive_, "anims", setName));
        return sets_.back().get();
    }
    // Constructed, initialised and given its tree as the resource manager does; no scene object.
    Actor* MakeActor(AnimationSet* set, bool character = true, UID id = UID{1, 0xA0000001u}) {
        actors_.push_back(std::make_unique<Actor>(id, kEntityCharacter, character));
        Actor* a = actors_.back().get();
        a->Initialize(3, "Wolfy", nullptr, set ? set->Name().c_str() : "wolf", 7, record_);
        if (set)
            a->BuildAnimationTree(set);
        return a;
    }
    static const char* PrimaryName(Actor* a) {
        V3DCLIP* clip = a->GetPrimaryClipAnimation();
        return clip && clip->name ? clip->name : "";
    }

    os::TempDir dir_{"zx_actor"};
    ObjectModel* record_ = nullptr;
    VFDIR* archive_ = nullptr;
    std::vector<std::unique_ptr<AnimationSet>> sets_;
    // Declared after the sets: actors go first and drop their references.
    std::vector<std::unique_ptr<Actor>> actors_;
    int (*savedRandom_)() = nullptr;
};

}  // namespace actortest
