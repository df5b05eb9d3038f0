// Masks and mask sets, transition lookup, skeleton clips with root motion and reference counting, skeletons.
#include <gtest/gtest.h>

#include <cmath>

#include "models/anim/tests/anim_test_support.h"
#include "models/anim/v3d_skeleton.h"
#include "models/tests/model_test_support.h"
#include "platform/os/temp_dir.h"

using atest::Bytes;

namespace {

// Builds mask files, clips and archives in memory, loads them against a small model and compares
// the results with values worked out by hand. The fixture's model has four nodes, and masks and
// animated-node bytes are indexed in the order they are added: bip01 0, *arm 1, pfx_glow 2, leg 3.
// Mask tests pass bytes straight to LoadSet, while clip tests first fill an archive and then load
// by folder, model and clip name. The fixture owns the current mask set and the archive and
// releases both after each test.
struct MaskSpec {
    std::string name;
    std::vector<float> weights;
};

// A mask file over the bone columns; groups are written only for the full form.
std::string MaskFile(const std::vector<std::string>& bones, const std::vector<std::vector<std::string>>& from,
                     const std::vector<std::vector<std::string>>& to, const std::vector<MaskSpec>& masks, bool full) {
    modelwriter::MaskSet set{bones, from, to, {}};
    // Every mask gets the parameters 7 and -3, which the tests expect back as param1 and param2.
    for (const MaskSpec& m : masks)
        set.masks.push_back({m.name, 7, -3, m.weights});
    return modelwriter::MaskSetBytes(set, full);
}

class AnimSkeletonTest : public mtest::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        // The mask system is started before any set is loaded and shut down last in TearDown,
        // after the set and the model are gone.
        V3D_AnimMaskSystemInit();
        mtest::ModelWriter w = mtest::Head(6);
        w.NodeChunk(mtest::MakeNode("bip01", ""));
        w.NodeChunk(mtest::MakeNode("*arm", "bip01"));
        w.NodeChunk(mtest::MakeNode("pfx_glow", "bip01"));
        w.NodeChunk(mtest::MakeNode("leg", "bip01"));
        ASSERT_NE(Load(w.bytes()), nullptr) << status_;
    }
    void TearDown() override {
        // set_ is still null in tests that load no set, so this relies on null being accepted.
        V3D_FreeAnimMaskSet(set_);
        if (archive_)
            VF_CloseDir(archive_);
        ModelTest::TearDown();
        V3D_AnimMaskSystemShutdown();
    }
    V3DANIMMASKSET* LoadSet(const std::string& bytes, bool weightsOnly) {
        // The previous set goes first, so masks found in it must not be used after another
        // LoadSet. When the bytes are refused, set_ becomes null and TearDown has nothing stale to
        // free.
        V3D_FreeAnimMaskSet(set_);
        set_ = V3D_LoadAnimMaskSetBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), model_,
                                        weightsOnly ? 1 : 0);
        return set_;
    }
    // A dir file holding the named files (names keep their backslashes as the loaders build them).
    void Archive(const std::vector<std::pair<std::string, std::string>>& files) {
        // Call this once per test: archive_ keeps a single handle, and TearDown closes only that
        // one.
        archive_ = VF_OpenDirFile((tmp_ / "skel.dir").c_str());
        ASSERT_NE(archive_, nullptr);
        for (const auto& [name, bytes] : files)
            ASSERT_EQ(VF_AddBuffer(archive_, bytes.data(), uint32_t(bytes.size()), name.c_str(), 0), VF_OK) << name;
    }

    V3DANIMMASKSET* set_ = nullptr;
    VFDIR* archive_ = nullptr;
    os::TempDir tmp_{"anim"};
};

TEST_F(AnimSkeletonTest, ClipMasksAreLowerCasedOnlyInTheWeightsOnlyForm) {
    // No node is called "nobody", so that column has to be skipped without failing the load.
    const std::vector<std::string> bones = {"arm", "nobody", "leg"};
    const std::vector<MaskSpec> masks = {{"Walk", {1.0f, 0.5f, 0.5f}}};
    ASSERT_TRUE(LoadSet(MaskFile(bones, {}, {}, masks, false), true));
    V3DANIMMASK* walk = V3D_FindClipMask(set_, "Walk");
    ASSERT_TRUE(walk);
    EXPECT_EQ(walk->weights[1], 255);  // "arm" matches "*arm"
    EXPECT_EQ(walk->weights[3], 127);  // trunc(0.5 x 255)
    // bip01 has no column in the file and keeps weight 0.
    EXPECT_EQ(walk->weights[0], 0);
    EXPECT_EQ(walk->weights[2], 255);  // "pfx" nodes always take part
    EXPECT_FLOAT_EQ(walk->param1, 7.0f);
    EXPECT_FLOAT_EQ(walk->param2, -3.0f);
    // The weight is read back from its stored byte, so 0.5 returns as 127/255, about 0.498.
    EXPECT_FLOAT_EQ(V3D_GetAnimMaskWeight(walk, model_, "leg"), 127.0f / 255.0f);

    ASSERT_TRUE(LoadSet(MaskFile(bones, {}, {}, masks, true), false));
    // The full form keeps "Walk" as written, and the lookup then finds nothing under that name.
    EXPECT_EQ(V3D_FindClipMask(set_, "Walk"), nullptr);
}

TEST_F(AnimSkeletonTest, TransitionKeysAreTriedFromMostSpecific) {
    // A key is built from the from-group's index, the from-name, the to-group's index and the
    // to-name. Below, "run" is in from-group 2 and "jump" in to-group 1, which gives
    // "2\run\1\jump"; less specific keys put "default" for the name or drop the tail.
    const std::vector<std::string> keys = {"2\\run\\1\\jump", "2\\run\\1",  "2\\run", "2\\default\\1\\jump",
                                           "2\\default\\1",   "2\\default", "2"};
    // Seven sets, each holding the keys from position k on: the lookup must find key k.
    for (size_t k = 0; k <= keys.size(); ++k) {
        SCOPED_TRACE(k);
        std::vector<MaskSpec> masks;
        for (size_t i = k; i < keys.size(); ++i)
            masks.push_back({keys[i], {float(i) / 10.0f}});
        const std::vector<std::vector<std::string>> from = {{"default", "x"}, {"y"}, {"run"}};
        const std::vector<std::vector<std::string>> to = {{"z"}, {"jump"}};
        ASSERT_TRUE(LoadSet(MaskFile({"leg"}, from, to, masks, true), false));
        V3DANIMMASK* found = V3D_FindTransitionMaskByName(set_, "run", "jump");
        // The last pass, k = 7, loads a set without masks: the lookup gives null until a default
        // mask is set, and then gives that mask.
        if (k == keys.size()) {
            set_->defaultMask = V3D_CreateAnimMask(model_);
            EXPECT_EQ(V3D_FindTransitionMaskByName(set_, "run", "jump"), set_->defaultMask);
            EXPECT_EQ(found, nullptr);
        } else {
            ASSERT_TRUE(found);
            void* data = nullptr;
            // Fetches the mask directly by its key, so the comparison shows which key the lookup
            // chose and not merely that it found something.
            ASSERT_TRUE(V3D_ListFind(keys[k].c_str(), set_->masks, nullptr, &data));
            EXPECT_EQ(found, data);
        }
    }
    // "default" as a from-group's first name is not entered.
    EXPECT_FALSE(V3D_ListFind("default", set_->fromGroups, nullptr, nullptr));
}

TEST_F(AnimSkeletonTest, MalformedMaskFilesAreRefused) {
    const std::string good = MaskFile({"arm", "leg"}, {{"a"}}, {{"b"}}, {{"m", {1, 1}}}, true);
    // The whole file must load first; otherwise the refusals below could have another cause than
    // the cut.
    ASSERT_TRUE(LoadSet(good, false));
    for (size_t cut : {size_t(3), size_t(9), good.size() / 2, good.size() - 1}) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(LoadSet(good.substr(0, cut), false), nullptr);
    }
    Bytes huge;
    // Claims 0x7FFFFFF0 entries with no bytes behind them, so the count must be checked against
    // the remaining data.
    huge.I32(0).I32(0x7FFFFFF0);
    EXPECT_EQ(LoadSet(huge.out, true), nullptr);
    Bytes negative;
    // With zero columns and no groups in this form, the third integer is the mask count, here -1.
    negative.I32(0).I32(0).I32(-1);
    EXPECT_EQ(LoadSet(negative.out, true), nullptr);
}

TEST_F(AnimSkeletonTest, SkeletonClipHasRootMotionMaskAndLength) {
    // "bip01" moves 10 units along x over 11 frames at 30 frames per second.
    Bytes walk = atest::PackedClip("bip01", 11, 1.0f, 30);
    // A single key without rotation: 512 is the stored form of 0 for x, y and z, and the low bits
    // 3 say that w is the omitted component.
    walk.Name("leg").I32(1).U8(2).F32(0).F32(0).F32(0).I32(int32_t(3u | (512u << 22) | (512u << 12) | (512u << 2)));
    Bytes notes;
    // One note at frame 4; the 5 is the length of "*hit" with its terminating zero.
    notes.I32(1).I32(4).I32(0).I32(5).Raw("*hit").U8(0);
    Archive({{"chars\\hero.bln", MaskFile({"leg"}, {}, {}, {{"walk", {1}}}, true)},
             {"chars\\hero_walk.v3b", walk.out},
             {"chars\\hero_walk.v3n", notes.out},
             {"chars\\hero_idle.v3b", atest::PackedClip("leg", 31, 0.0f).out}});
    V3DSKELETONREGISTRY* registry = V3D_CreateSkeletonRegistry();
    V3DSKELETON* skeleton = V3D_CreateSkeleton(registry, model_, archive_, "chars", "hero");
    ASSERT_TRUE(skeleton);
    // The registry is freed when the test body ends, before TearDown closes the archive and
    // releases the model.
    std::unique_ptr<V3DSKELETONREGISTRY, void (*)(V3DSKELETONREGISTRY*)> owner(registry, V3D_FreeSkeletonRegistry);
    EXPECT_EQ(V3D_FindSkeleton(registry, "hero"), skeleton);
    ASSERT_TRUE(skeleton->maskSet);

    V3DCLIP* clip = V3D_GetSkeletonClip(skeleton, model_, nullptr, "walk", 0, 1);
    ASSERT_TRUE(clip);
    EXPECT_STREQ(V3D_GetClipName(clip), "walk");
    // A second request for the same name returns the clip already loaded.
    EXPECT_EQ(V3D_GetSkeletonClip(skeleton, model_, nullptr, "walk", 0, 1), clip);
    // The root covers 10 units in the 10 steps between 11 keys, and 10 steps at 30 frames per
    // second last 1/3 s, hence 30 units per second.
    EXPECT_FLOAT_EQ(V3D_GetClipSpeed(clip), 30.0f);
    EXPECT_FLOAT_EQ(clip->velocity[0], 30.0f);
    EXPECT_EQ(clip->mask, V3D_FindClipMask(skeleton->maskSet, "walk"));
    EXPECT_FLOAT_EQ(clip->param1, 7.0f);
    // The steady motion is taken out of the root's keys: key k stood at x = k, and 30 x k / 30 is
    // subtracted, leaving 0.
    V3DANIMTRACK* root = atest::Track(clip->anim, "bip01");
    for (int k = 0; k < root->keyCount; ++k)
        EXPECT_NEAR(root->keys[k].position[0], 0.0f, 1e-5f) << k;
    EXPECT_STREQ(V3D_FindAnimNote(clip->anim, 4), "*hit");
    // Only bip01 and leg have tracks in this clip, so bytes 0 and 3 are set.
    const uint8_t animated[4] = {1, 0, 0, 1};
    ASSERT_EQ(clip->animatedNodes.count, 4);
    EXPECT_EQ(std::memcmp(clip->animatedNodes.bytes, animated, 4), 0);
    float cycle[3];
    V3D_GetClipCycleDisplacement(clip, cycle);
    EXPECT_NEAR(cycle[0], 11.0f, 1e-4f);  // velocity x duration: 30 u/s x 11 frames / 30 fps

    V3DCLIP* idle = V3D_GetSkeletonClip(skeleton, model_, nullptr, "idle", 1, 1);
    ASSERT_TRUE(idle);
    // A looping clip is one frame shorter than its 31 keys; once the loop flag is cleared the
    // length is the full 31.
    EXPECT_EQ(V3D_GetClipLength(idle), 30);
    V3D_ClearClipLoop(idle);
    EXPECT_EQ(V3D_GetClipLength(idle), 31);
    EXPECT_EQ(V3D_IsClipLooping(idle), 0);

    // Names that would leave the skeleton folder are refused; other models' node counts are refused.
    EXPECT_EQ(V3D_GetSkeletonClip(skeleton, model_, nullptr, "..\\x", 0, 0), nullptr);
    EXPECT_EQ(V3D_GetSkeletonClip(skeleton, model_, nullptr, "a/b", 0, 0), nullptr);
    // The model still has four nodes, so the mismatch alone must refuse "walk", although that clip
    // was loaded before.
    skeleton->nodeCount = 3;
    EXPECT_EQ(V3D_GetSkeletonClip(skeleton, model_, nullptr, "walk", 0, 0), nullptr);
}

TEST_F(AnimSkeletonTest, RootMotionIsSkippedWhenTheRootTrackIsShort) {
    Bytes walk = atest::PackedClip("bip01", 5, 1.0f, 30);
    // The note at frame 20 stretches the clip to 20 frames while the root track has only 5 keys.
    // Such a track gives no speed, and its keys keep their positions: key 4 is still at x = 4.
    walk.Notes({{20, "*late"}});
    Archive({{"c\\s_run.v3b", walk.out}});
    V3DCLIP* clip =
        V3D_LoadSkeletonClip(archive_, model_, V3D_FindNode("bip01", model_), nullptr, "c", "s", "run", 0, 3);
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->anim->frameCount, 20);
    EXPECT_FLOAT_EQ(clip->speed, 0.0f);
    EXPECT_FLOAT_EQ(atest::Track(clip->anim, "bip01")->keys[4].position[0], 4.0f);
    // This clip was loaded directly and not through a skeleton, so the test frees it itself.
    V3D_FreeClip(clip);
}

TEST(AnimClipRef, CountsHoldersAndCallsReleaseOnLetGo) {
    V3DCLIP a{}, b{};
    int released = 0;
    a.releaseData = &released;
    a.releaseCallback = [](V3DCLIP* clip, void* data) {
        EXPECT_EQ(clip->refCount, 0);  // called after the count was lowered
        ++*static_cast<int*>(data);
    };
    V3DCLIP* slot = nullptr;
    V3D_SetClipRef(&slot, &a);
    // Setting the slot to the clip it already holds must neither raise the count nor release the
    // clip.
    V3D_SetClipRef(&slot, &a);
    EXPECT_EQ(a.refCount, 1);
    // Replacing a by b drops a from 1 to 0, which runs its callback once, and raises b to 1.
    V3D_SetClipRef(&slot, &b);
    EXPECT_EQ(a.refCount, 0);
    EXPECT_EQ(b.refCount, 1);
    EXPECT_EQ(released, 1);
}

}  // namespace
