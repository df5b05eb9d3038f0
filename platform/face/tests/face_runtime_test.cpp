// The facial-animation runtime: archive reading and refusals, curves driving nodes, bone blending, registers, player.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "platform/face/face.h"
#include "platform/os/temp_dir.h"
#include "tools/face_actor_writer.h"

namespace {

// Bones "bn_jaw" (rest at (1, 2, 3), scale 1) and "bn_lid"; node "open" moves the jaw by (2, 0, 0) and turns it a
// quarter about z at value 1, node "wide" scales the lid by 3; group "Talk" holds "hello" (start 0.5) whose curve
// "open" rises 0 -> 1 from 1 s to 2 s and goes to 4 (above the range) at 3 s; curve "*blink" is an event curve.
faceactor::Actor SampleActor() {
    faceactor::Actor a;
    faceactor::Bone jaw{"bn_jaw", {1, 2, 3}, {1, 0, 0, 0}, {1, 1, 1}};
    faceactor::Bone lid{"bn_lid", {0, 0, 0}, {1, 0, 0, 0}, {2, 2, 2}};
    a.bones = {jaw, lid};
    // Cosine and sine of 45 degrees, half the angle of a quarter turn, so (h, 0, 0, h) is that
    // turn about z.
    const float h = std::sqrt(0.5f);
    faceactor::Node open{"open", "FxFaceGraphNode", 0, 0, 1, {faceactor::Pose{0, {2, 0, 0}, {h, 0, 0, h}, 1}}};
    faceactor::Node wide{"wide", "FxFaceGraphNode", 0, -1, 1, {faceactor::Pose{1, {0, 0, 0}, {1, 0, 0, 0}, 3}}};
    // A non-zero file value with no curve and no poses shows that an undriven node keeps its value
    // without moving a bone.
    faceactor::Node other{"combiner", "FxCombinerNode", 0.25f, 0, 1, {}};
    a.nodes = {open, wide, other};
    // Keys stored out of order: the reader sorts them.
    faceactor::Anim hello{"hello", 0.5f, 3.0f, {{"open", {{2, 1}, {1, 0}, {3, 4}}}, {"*blink", {{1, 1}}}}};
    // "bye" has no curves and "Idle" no animations, so zero counts pass through the reader too.
    a.groups = {{"Talk", {hello, {"bye", 0, 1, {}}}}, {"Idle", {}}};
    return a;
}

// Gives each test a fresh actor and instance, read from archive bytes built in memory, so values
// and poses do not carry over.
class FaceRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        face::ClearCallLog();
        actor_ = Load(faceactor::WriteActor(SampleActor()));
        ASSERT_NE(actor_, nullptr);
        inst_ = face::CreateInstance(actor_);
        ASSERT_NE(inst_, nullptr);
    }
    void TearDown() override {
        // The instance goes first because it borrows the actor. GoogleTest runs TearDown even
        // after a failed assertion in SetUp, and both calls accept the null pointers left then.
        face::DestroyInstance(inst_);
        face::DestroyActor(actor_);
    }
    // Returns an actor the caller must destroy, or null when the archive is refused. The archive
    // can go before the return because the actor holds its own copies.
    static face::Actor* Load(const std::string& bytes) {
        face::Archive* archive =
            face::CreateArchive(face::CreateMemoryStore(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        face::Actor* actor = nullptr;
        if (face::OpenArchive(archive)) {
            actor = face::CreateActor();
            if (!face::ReadActor(actor, archive)) {
                face::DestroyActor(actor);
                actor = nullptr;
            }
        }
        face::DestroyArchive(archive);
        return actor;
    }
    face::BoneTransform Bone(int i) {
        // Zeroed so that a failed read, which EXPECT_TRUE reports without stopping, yields zeros
        // instead of indeterminate values.
        face::BoneTransform t{};
        EXPECT_TRUE(face::GetBoneTransform(inst_, i, &t));
        return t;
    }

    face::Actor* actor_ = nullptr;
    face::Instance* inst_ = nullptr;
};

TEST_F(FaceRuntimeTest, ReadsTheActorsGroupsNodesAndBones) {
    EXPECT_EQ(face::GroupCount(actor_), 2);
    EXPECT_STREQ(face::GroupName(actor_, 1), "Idle");
    EXPECT_EQ(face::GroupName(actor_, 2), nullptr);
    EXPECT_EQ(face::AnimCount(actor_, 0), 2);
    EXPECT_STREQ(face::AnimName(actor_, 0, 1), "bye");
    EXPECT_EQ(face::AnimName(actor_, 0, 2), nullptr);
    face::Anim* anim = face::CopyAnim(actor_, 0, 0);
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(face::AnimStart(anim), 0.5f);
    EXPECT_EQ(face::AnimEnd(anim), 3.0f);
    EXPECT_STREQ(face::CurveName(anim, 1), "*blink");
    float time, value;
    // The keys were written with times 2, 1, 3; index 0 having time 1 shows the sort.
    ASSERT_TRUE(face::GetKey(anim, 0, 0, &time, &value));
    EXPECT_EQ(time, 1.0f);
    ASSERT_TRUE(face::GetKey(anim, 0, 2, &time, &value));
    EXPECT_EQ(time, 3.0f);
    // Keys keep the stored 4 although the node's maximum is 1, as the clamp happens in Tick and
    // not in the reader.
    EXPECT_EQ(value, 4.0f);
    EXPECT_FALSE(face::GetKey(anim, 0, 3, &time, &value));
    face::ReleaseAnim(anim);
    EXPECT_EQ(face::BoneCount(actor_), 2);
    EXPECT_STREQ(face::BoneName(actor_, 1), "bn_lid");
    EXPECT_EQ(face::NodeCount(actor_), 3);
    EXPECT_STREQ(face::NodeClass(actor_, 2), "FxCombinerNode");
    EXPECT_EQ(face::NodeValue(actor_, 2), 0.25f);
    float lo, hi;
    ASSERT_TRUE(face::NodeRange(actor_, 1, &lo, &hi));
    EXPECT_EQ(lo, -1.0f);
    EXPECT_EQ(hi, 1.0f);
}

TEST(FaceArchive, MalformedArchivesAreRefused) {
    const std::string good = faceactor::WriteActor(SampleActor());
    // Overwrites four bytes at offset `at` with a little-endian integer. Offset 8, used below, is
    // the bone count, just after the magic and the version.
    auto withInt = [&](size_t at, int32_t v) {
        std::string s = good;
        for (int i = 0; i < 4; ++i)
            s[at + size_t(i)] = char((uint32_t(v) >> (8 * i)) & 0xff);
        return s;
    };
    faceactor::Actor badPose = SampleActor();
    // With two bones, 2 is the first index out of range.
    badPose.nodes[0].poses[0].bone = 2;
    faceactor::Actor nanKey = SampleActor();
    nanKey.groups[0].anims[0].curves[0].keys[1].first = std::nanf("");
    faceactor::Actor nulName = SampleActor();
    // The explicit length of 6 is needed, as a plain literal would end at the NUL and give just
    // "bn".
    nulName.bones[0].name = std::string("bn\0jaw", 6);
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"wrong magic", "ZXFB" + good.substr(4)},
        {"version 2", faceactor::WriteActor(SampleActor(), 2)},
        {"negative bone count", withInt(8, -1)},
        {"bone count past the end", withInt(8, 1000000)},
        {"cut inside a key", good.substr(0, good.size() - 3)},
        {"bytes after the last group", good + "x"},
        {"pose of a missing bone", faceactor::WriteActor(badPose)},
        {"name with a NUL", faceactor::WriteActor(nulName)},
        {"key time not a number", faceactor::WriteActor(nanKey)},
    };
    for (const Case& c : cases) {
        face::Archive* archive = face::CreateArchive(
            face::CreateMemoryStore(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()));
        face::Actor* actor = face::CreateActor();
        // The empty, wrong-magic and version cases already fail in OpenArchive; the others pass it
        // and fail in ReadActor.
        const bool read = face::OpenArchive(archive) && face::ReadActor(actor, archive);
        EXPECT_FALSE(read) << c.name;
        // Guards against leftovers: in the missing-bone case both bones have been read before the
        // pose fails, yet the actor must end up empty.
        EXPECT_EQ(face::BoneCount(actor), 0) << c.name;
        face::DestroyActor(actor);
        face::DestroyArchive(archive);
    }
    face::Archive* none = face::CreateArchive(nullptr);
    EXPECT_FALSE(face::OpenArchive(none));
    face::DestroyArchive(none);
}

TEST(FaceArchive, FileStoreReadsThePath) {
    os::TempDir dir("face");
    const std::string path = dir.path() + "/head.fxa";
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before the archive opens it.
    std::ofstream(path, std::ios::binary) << faceactor::WriteActor(SampleActor());
    face::Archive* archive = face::CreateArchive(face::CreateFileStore(path.c_str()));
    ASSERT_TRUE(face::OpenArchive(archive));
    face::Actor* actor = face::CreateActor();
    EXPECT_TRUE(face::ReadActor(actor, archive));
    EXPECT_EQ(face::BoneCount(actor), 2);
    face::DestroyActor(actor);
    face::DestroyArchive(archive);
    // Creating a store for a missing file succeeds, since the path is not touched until
    // OpenArchive.
    face::Archive* missing = face::CreateArchive(face::CreateFileStore((dir.path() + "/none.fxa").c_str()));
    EXPECT_FALSE(face::OpenArchive(missing));
    face::DestroyArchive(missing);
}

TEST_F(FaceRuntimeTest, CurvesDriveNodesAtAudioOrElapsedApplicationTime) {
    ASSERT_TRUE(face::Play(inst_, "talk", "HELLO"));  // names in any case
    // The failed call must leave "hello" playing, which the checks below rely on.
    EXPECT_FALSE(face::Play(inst_, "Talk", "nothing"));
    face::PlayerStatus p = face::GetPlayer(inst_);
    EXPECT_TRUE(p.playing);
    EXPECT_EQ(p.anim, 0);
    // No Tick has come before Play, so its start time is 0. The row order matters: the check after
    // the loop reads the animation time left by the last row.
    struct Case {
        double audio, app;
        float open;
    } cases[] = {
        {1.5, 100.0, 0.5f},  // audio time rules
        {0.0, 100.0, 0.0f},  // before the first key: held
        {2.5, 0.0, 1.0f},    // 2.5 on the way to key value 4, clamped to the range's 1
        {-1.0, 1.0, 0.5f},   // no audio: played at app time 0, so 1.0 - 0 + start 0.5 = 1.5 s
    };
    for (const Case& c : cases) {
        face::Tick(inst_, c.audio, c.app);
        EXPECT_FLOAT_EQ(face::InstanceNodeValue(inst_, 0), c.open) << c.audio << " " << c.app;
    }
    EXPECT_DOUBLE_EQ(face::GetPlayer(inst_).currentTime, 1.5);
    EXPECT_EQ(face::InstanceNodeValue(inst_, 2), 0.25f);  // no curve: the file's value

    face::Stop(inst_);
    p = face::GetPlayer(inst_);
    EXPECT_FALSE(p.playing);
    EXPECT_EQ(p.state, face::PlayerState::Stopped);
    EXPECT_EQ(p.startTime, -2147483648.0);
    EXPECT_EQ(p.currentTime, -2147483648.0);
    EXPECT_FALSE(face::HasAnimation(inst_));
    // Stop itself returns the node to the file's value; no tick is needed.
    EXPECT_EQ(face::InstanceNodeValue(inst_, 0), 0.0f);

    face::Tick(inst_, -1.0, 10.0);  // a play after a tick counts from that tick's time
    ASSERT_TRUE(face::Play(inst_, "Talk", "hello"));
    // 11 - 10 + 0.5 = 1.5 s, halfway between the keys at 1 s and 2 s, hence 0.5. Counting from 0
    // would give 11.5 s and the clamped value 1.
    face::Tick(inst_, -1.0, 11.0);
    EXPECT_FLOAT_EQ(face::InstanceNodeValue(inst_, 0), 0.5f);
}

TEST_F(FaceRuntimeTest, BonesBlendOntoTheRestPoseByNodeValue) {
    face::BoneTransform jaw = Bone(0);  // a new instance holds the rest pose
    EXPECT_EQ(jaw.position[0], 1.0f);
    EXPECT_EQ(jaw.rotation[0], 1.0f);
    EXPECT_EQ(Bone(1).scale[0], 2.0f);

    face::Name* open = face::CreateName("open");
    face::Name* wide = face::CreateName("wide");
    face::SetRegister(inst_, open, 1.0f);
    face::SetRegister(inst_, wide, 0.5f);
    EXPECT_EQ(face::InstanceNodeValue(inst_, 0), 0.0f);  // not before the update begins
    face::BeginUpdate(inst_);
    jaw = Bone(0);
    // Rest x of 1 plus the offset 2 times the value 1; y has no offset and stays at 2.
    EXPECT_FLOAT_EQ(jaw.position[0], 3.0f);
    EXPECT_FLOAT_EQ(jaw.position[1], 2.0f);
    EXPECT_NEAR(jaw.rotation[0], std::sqrt(0.5), 1e-6);  // a quarter turn about z
    EXPECT_NEAR(jaw.rotation[3], std::sqrt(0.5), 1e-6);
    EXPECT_FLOAT_EQ(Bone(1).scale[2], 4.0f);  // 2 x (1 + 0.5 x (3 - 1))
    face::EndUpdate(inst_);
    // EndUpdate has copied the node's value back, so the register still reads 1.
    EXPECT_EQ(face::GetRegister(inst_, open), 1.0f);

    // Flags cleared: the next tick's values (no animation: the file's) are not overridden again.
    face::Tick(inst_, -1.0, 1.0);
    // No flag is set, so this call changes neither values nor bones and the pose checked below is
    // the one Tick computed.
    face::BeginUpdate(inst_);
    EXPECT_EQ(face::InstanceNodeValue(inst_, 0), 0.0f);
    EXPECT_EQ(Bone(0).position[0], 1.0f);
    face::EndUpdate(inst_);
    EXPECT_EQ(face::GetRegister(inst_, open), 0.0f);

    face::Name* unknown = face::CreateName("nope");
    face::SetRegister(inst_, unknown, 5.0f);
    EXPECT_EQ(face::GetRegister(inst_, unknown), 0.0f);
    for (face::Name* n : {open, wide, unknown})
        face::FreeName(n);
}

TEST_F(FaceRuntimeTest, AnActorWithoutBonesHasNoBoneData) {
    faceactor::Actor bare = SampleActor();
    // The poses must go as well: without bones each pose index is out of range and the reader
    // would refuse the archive.
    bare.bones.clear();
    for (auto& node : bare.nodes)
        node.poses.clear();
    face::Actor* actor = Load(faceactor::WriteActor(bare));
    ASSERT_NE(actor, nullptr);
    face::Instance* inst = face::CreateInstance(actor);
    face::BoneTransform t;
    EXPECT_FALSE(face::GetBoneTransform(inst, 0, &t));
    // The fixture's own instance has two bones, so index 2 is one past the end.
    EXPECT_FALSE(face::GetBoneTransform(inst_, 2, &t));
    EXPECT_EQ(face::CreateInstance(nullptr), nullptr);
    face::DestroyInstance(inst);
    face::DestroyActor(actor);
}

TEST(FaceRuntime, StartStopAndTheCallLog) {
    face::ClearCallLog();
    face::Startup();
    EXPECT_TRUE(face::IsRunning());
    face::Shutdown();
    EXPECT_FALSE(face::IsRunning());
    // Calls are recorded before the null check, so a null instance is enough to test the log. %g
    // prints 3.0 as "3".
    face::Tick(nullptr, 1.25, 3.0);
    EXPECT_EQ(face::CallLog(), (std::vector<std::string>{"Startup", "Shutdown", "Tick 1.25 3"}));
    // With the three entries above, 5003 calls are recorded. The log drops 2048 entries once, on
    // reaching 4096, and ends with 2955.
    for (int i = 0; i < 5000; ++i)
        face::Tick(nullptr, 0, 0);
    EXPECT_LE(face::CallLog().size(), 4096u);
    // The log is shared by the process, so it is emptied for the tests that follow.
    face::ClearCallLog();
}

}  // namespace
