// Animation sets: clips loaded once per name and shared, the table's own copy of the name, removal by name and by
// identity, foreign skeletons refused, counted references with the removal queue, two threads on one name.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "game/entities/animation_set.h"
#include "game/entities/entity_links.h"
#include "models/anim/tests/anim_test_support.h"
#include "models/anim/v3d_skeleton.h"
#include "models/tests/model_test_support.h"
#include "platform/os/temp_dir.h"

namespace {

std::vector<AnimationSet*> g_queuedAnimationSets;

class AnimationSetTest : public mtest::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        ResetEntityLinks();
        g_queuedAnimationSets.clear();
        ResourceLink().queueAnimationSetForRemoval = [](AnimationSet* set) { g_queuedAnimationSets.push_back(set); };
        V3D_AnimMaskSystemInit();
        mtest::ModelWriter w = mtest::Head(6);
        w.NodeChunk(mtest::MakeNode("bip01", ""));
        w.NodeChunk(mtest::MakeNode("spine", "bip01"));
        w.NodeChunk(mtest::MakeNode("head", "spine"));
        ASSERT_NE(Load(w.bytes()), nullptr) << status_;
        archive_ = VF_OpenDirFile((tmp_ / "anims.dir").c_str());
        ASSERT_NE(archive_, nullptr);
        Add("wolf_walk.v3b", atest::PackedClip("bip01", 11, 1.0f, 30).out);
        Add("wolf_idle.v3b", atest::PackedClip("spine", 31, 0.0f, 30).out);
    }
    void TearDown() override {
        ResetEntityLinks();
        if (archive_)
            VF_CloseDir(archive_);
        ModelTest::TearDown();
        V3D_AnimMaskSystemShutdown();
    }
    void Add(const std::string& name, const std::string& bytes) {
        ASSERT_EQ(VF_AddBuffer(archive_, bytes.data(), uint32_t(bytes.size()), ("anims\\" + name).c_str(), 0),
                  VF_OK);
    }

    VFDIR* archive_ = nullptr;
    os::TempDir tmp_{"animset"};
};

TEST_F(AnimationSetTest, ClipsLoadOnceAndAreSharedByName) {
    AnimationSet set(model_, archive_, "anims", "wolf");
    EXPECT_EQ(set.NodeCount(), 3);
    EXPECT_EQ(set.RootNode(), V3D_FindNode("bip01", model_));
    EXPECT_EQ(set.BlendTable(), nullptr);  // no "anims\wolf.bln"
    EXPECT_EQ(set.GetAnimationPath("walk"), "anims/wolf_walk");

    V3DCLIP* walk = set.LoadAnimation("walk", model_, nullptr, false, 1);
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(V3D_GetClipLength(walk), 11);
    EXPECT_NEAR(V3D_GetClipSpeed(walk), 30.0f, 1e-3f);  // one unit a frame at 30 frames per second
    // The record's name is the table's own key, not the caller's buffer.
    char caller[8] = "walk";
    EXPECT_STREQ(walk->name, "walk");
    EXPECT_NE(static_cast<const void*>(walk->name), static_cast<const void*>(caller));
    EXPECT_EQ(set.FindAnimation(caller), walk);

    // The file is read once: with it gone, the name still answers the same record.
    ASSERT_EQ(VF_RemoveFile(archive_, "anims\\wolf_walk.v3b"), VF_OK);
    EXPECT_EQ(set.LoadAnimation("walk", model_, nullptr, false, 1), walk);

    // Missing files, empty names and null models load nothing and leave the table as it was.
    EXPECT_EQ(set.LoadAnimation("run", model_, nullptr, false, 1), nullptr);
    EXPECT_EQ(set.LoadAnimation("", model_, nullptr, false, 1), nullptr);
    EXPECT_EQ(set.LoadAnimation("idle", nullptr, nullptr, true, 1), nullptr);
    EXPECT_EQ(set.Size(), 1u);

    V3DCLIP* idle = set.LoadAnimation("idle", model_, nullptr, true, 0);
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(V3D_GetClipLength(idle), 30);  // a looping record is one frame shorter

    // A model of another skeleton is refused even for a name already in the table.
    mtest::ModelWriter other = mtest::Head(6);
    other.NodeChunk(mtest::MakeNode("bip01", ""));
    V3DMODEL* own = model_;
    model_ = nullptr;
    ASSERT_NE(Load(other.bytes()), nullptr);
    EXPECT_EQ(set.LoadAnimation("walk", model_, nullptr, false, 1), nullptr);
    V3D_FreeModel(model_);
    model_ = own;

    // Remove by name; a record whose name is not in the table changes nothing; a nameless one goes by identity.
    set.Remove(walk);
    EXPECT_STREQ(walk->name, "");
    EXPECT_EQ(set.FindAnimation("walk"), nullptr);
    set.Remove(walk);
    EXPECT_EQ(set.Size(), 1u);
    V3D_FreeClip(walk);
    idle->name = nullptr;
    set.Remove(idle);
    EXPECT_EQ(set.Size(), 0u);
    EXPECT_STREQ(idle->name, "");
    V3D_FreeClip(idle);
}

TEST_F(AnimationSetTest, CountsQueueTheSetOnceAndNeverForPlayerSkeletons) {
    // The cyborg is a player skeleton as the asset cache has it: its set is built and kept there, never counted.
    for (const char* player : {"hmm", "hmf", "cyb"}) {
        SCOPED_TRACE(player);
        EXPECT_TRUE(IsPlayerSkeleton(player));
        AnimationSet set(model_, archive_, "anims", player);
        AcquireAnimationSet(&set);
        EXPECT_EQ(set.IncRefCount(), 0);
        EXPECT_EQ(set.DecRefCount(), 0);
        EXPECT_EQ(set.DecRefCount(), 0);
        EXPECT_EQ(set.RefCount(), 0);
    }
    for (const char* other : {"hm", "HMM", "cyborg", ""})
        EXPECT_FALSE(IsPlayerSkeleton(other)) << other;
    EXPECT_FALSE(IsPlayerSkeleton(nullptr));
    EXPECT_TRUE(g_queuedAnimationSets.empty());

    AnimationSet set(model_, archive_, "anims", "wolf");
    AcquireAnimationSet(&set);
    EXPECT_EQ(set.IncRefCount(), 2);
    EXPECT_EQ(set.DecRefCount(), 1);
    EXPECT_TRUE(g_queuedAnimationSets.empty());
    EXPECT_EQ(set.DecRefCount(), 0);
    ASSERT_EQ(g_queuedAnimationSets.size(), 1u);
    EXPECT_EQ(g_queuedAnimationSets[0], &set);
}

TEST_F(AnimationSetTest, TwoThreadsLoadingOneNameShareTheFirstInsertion) {
    AnimationSet set(model_, archive_, "anims", "wolf");
    for (int round = 0; round < 20; ++round) {
        const std::string name = round % 2 ? "walk" : "idle";
        V3DCLIP* got[2] = {nullptr, nullptr};
        std::thread other([&] { got[1] = set.LoadAnimation(name.c_str(), model_, nullptr, false, 1); });
        got[0] = set.LoadAnimation(name.c_str(), model_, nullptr, false, 1);
        other.join();
        ASSERT_NE(got[0], nullptr);
        EXPECT_EQ(got[0], got[1]);
        EXPECT_EQ(set.FindAnimation(name.c_str()), got[0]);
        set.Remove(got[0]);
        V3D_FreeClip(got[0]);
    }
    EXPECT_EQ(set.Size(), 0u);
}

}  // namespace

namespace {

// A clip file written straight to disk, where the file layer does not see it arrive.
void WriteBehindTheLayer(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

}  // namespace

// A failed clip is not looked for again while the file layer is unchanged (a frame that asks for it every time opens
// nothing); any change through the layer, such as a file added to the archive, lets the name be tried again.
TEST_F(AnimationSetTest, AFailedClipIsRememberedUntilTheFilesChange) {
    os::TempDir disk{"animset_disk"};
    ASSERT_TRUE(std::filesystem::create_directories(std::filesystem::path(disk.path()) / "anims"));
    VF_PushPath((disk.path() + "/").c_str(), nullptr);
    AnimationSet set(model_, archive_, "anims", "wolf");

    EXPECT_EQ(set.LoadAnimation("run", model_, nullptr, false, 1), nullptr);
    WriteBehindTheLayer(disk / "anims/wolf_run.v3b", atest::PackedClip("bip01", 7, 1.0f, 30).out);
    EXPECT_EQ(set.LoadAnimation("run", model_, nullptr, false, 1), nullptr) << "the failure is remembered";
    VF_NoteFilesChanged();
    V3DCLIP* run = set.LoadAnimation("run", model_, nullptr, false, 1);
    ASSERT_NE(run, nullptr) << "a change of the files forgets the failure";
    EXPECT_EQ(V3D_GetClipLength(run), 7);

    EXPECT_EQ(set.LoadAnimation("trot", model_, nullptr, false, 1), nullptr);
    Add("wolf_trot.v3b", atest::PackedClip("bip01", 5, 1.0f, 30).out);
    V3DCLIP* trot = set.LoadAnimation("trot", model_, nullptr, false, 1);
    ASSERT_NE(trot, nullptr) << "a file added to the archive is found";
    EXPECT_EQ(V3D_GetClipLength(trot), 5);
    VF_PopPath();
}
