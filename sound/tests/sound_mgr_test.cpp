// Tests of the sound manager on the recording backend: start-up with the definition file, name limits with
// displacement, occlusion modes, attached sounds on a fake scene, the listener and the frame update.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "core/list.h"
#include "platform/audio/record/record_backend.h"
#include "platform/os/temp_dir.h"
#include "sound/sound.h"
#include "sound/sound_defs.h"
#include "sound/sound_mgr.h"

namespace {

// ---- A fake scene: objects with a position and axes, move-callback records on them ------------------------------
struct FakeObject {
    // Positions are doubles, as NodePosition and NodeAxes hand them out, while the axes are
    // floats. A false alive makes both getters return 0, which is how a test lets the object
    // vanish without freeing it.
    double position[3];
    bool alive = true;
    float x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
};
// One registration on an object. The object is borrowed from the test, so it must outlive every
// Move and getter call that goes through the record.
struct FakeRecord {
    FakeObject* object;
    void (*fn)(void*);
};
// Owns the records: AddCallback allocates, RemoveCallback frees. Whatever is left here is a
// registration that was not given back, which is what the tests check with empty().
std::vector<FakeRecord*> g_records;

// The record doubles as the opaque handle that the other callbacks of the table receive. A null
// object gets no record, so the list holds only records with an object behind them.
void* AddCallback(void* object, void*, void (*fn)(void*)) {
    if (!object)
        return nullptr;
    g_records.push_back(new FakeRecord{static_cast<FakeObject*>(object), fn});
    return g_records.back();
}
void RemoveCallback(void* record) {
    // The pointer is looked up before it is deleted, so a record removed twice or never added
    // fails the test instead of corrupting the heap.
    for (size_t i = 0; i < g_records.size(); ++i)
        if (g_records[i] == record) {
            delete g_records[i];
            g_records.erase(g_records.begin() + long(i));
            return;
        }
    ADD_FAILURE() << "unknown record removed";
}
// Returns 1 with the position filled in, or 0 with out untouched once the object is no longer
// alive.
int NodePosition(void* record, double* out) {
    const FakeObject* o = static_cast<FakeRecord*>(record)->object;
    if (!o->alive)
        return 0;
    for (int i = 0; i < 3; ++i)
        out[i] = o->position[i];
    return 1;
}
// Same contract as NodePosition, with the axes copied as they stand: they are not normalised here,
// so a test can feed the manager axes of any length.
int NodeAxes(void* record, double* position, float* x, float* y, float* z) {
    const FakeObject* o = static_cast<FakeRecord*>(record)->object;
    if (!o->alive)
        return 0;
    for (int i = 0; i < 3; ++i) {
        position[i] = o->position[i];
        x[i] = o->x[i];
        y[i] = o->y[i];
        z[i] = o->z[i];
    }
    return 1;
}
const SoundSceneTable kScene = {AddCallback, RemoveCallback, NodePosition, NodeAxes, nullptr, nullptr};

// Moves an object and calls its records' callbacks, as the scene does on its update.
void Move(FakeObject& o, double x, double y, double z) {
    o.position[0] = x;
    o.position[1] = y;
    o.position[2] = z;
    // Iterates over a copy because a callback may remove its own record, and the erase in
    // RemoveCallback would invalidate an iterator into g_records.
    const std::vector<FakeRecord*> records = g_records;
    for (FakeRecord* r : records)
        if (r->object == &o)
            r->fn(r);
}

// The answer given for any pair of points: 0 is clear, 1 fully blocked, 2 occluded but not fully.
// SetUp puts it back to 0.
int g_occlusionAnswer = 0;
int Occlusion(const float*, const float*, int) {
    return g_occlusionAnswer;
}

class SoundMgrTest : public ::testing::Test {
protected:
    // Prepares the files, the path and the scene but does not start the manager, so a test can
    // still change the definitions or the backend's state before Init.
    void SetUp() override {
        ASSERT_TRUE(audio::SelectBackend("record"));
        audio::record::Reset();
        // Each file is 64 bytes, a RIFF tag and filler, with no real audio in it. Tests that need
        // a sound to finish call EndChannel instead of waiting.
        for (const char* name : {"a.wav", "b.wav", "c.wav"})
            dir_.Write(name, std::string("RIFF") + std::string(60, 'x'));
        dir_.Write("sounds.kxm", "SOUND step {\n FILE a.wav\n}\n");
        // Kept in a member so that the characters passed to VF_PushPath stay valid until TearDown
        // pops the path.
        prefix_ = dir_.path() + "/";
        VF_PushPath(prefix_.c_str(), nullptr);
        Sound_SetPath(dir_.path().c_str());
        SoundMgr::SetSceneTable(&kScene);
        g_occlusionAnswer = 0;
    }
    void TearDown() override {
        // Shutdown has to come before the scene table is cleared, since attached sounds and the
        // tracked listener give their records back through RemoveCallback. Only then does an empty
        // g_records prove anything.
        SoundMgr::Shutdown();
        EXPECT_TRUE(g_records.empty()) << "move-callback records left";
        SoundMgr::SetSceneTable(nullptr);
        // The mode is static state of the manager and several tests change it, so it is set back
        // for the next one.
        SoundMgr::SetOcclusionMode(2);
        Sound_SetPath(nullptr);
        VF_PopPath();
        audio::record::Reset();
        audio::SelectBackend("openal");
    }
    // Returns what Init returned. Null does not by itself mean that the manager is down: with
    // broken definitions it still runs, and IsStarted tells the two cases apart.
    SoundLibrary* Start() {
        SoundLibrary* library = SoundMgr::Init(error_, sizeof error_, nullptr);
        SoundMgr::Update(0.1f);  // a known frame time: velocity scale 2
        return library;
    }

    os::TempDir dir_{"zx_sound_mgr"};
    std::string prefix_;
    char error_[256] = "";
};

TEST_F(SoundMgrTest, InitLoadsDefinitionsAndInstallsTheFadeHooks) {
    SoundLibrary* library = Start();
    ASSERT_NE(library, nullptr) << error_;
    EXPECT_EQ(SoundLibrary_GetCurrent(), library);
    EXPECT_NE(SoundLibrary_FindClip(library, "step"), nullptr);
    // A fade that stops at its end reaches the manager through the hooks: the handle leaves its list.
    const SoundHandle h = SoundMgr::PlaySoundFile("a.wav", -1, 1, 255, 0);
    ASSERT_NE(h, 0u);
    // The sound loops, so only the fade can end it: 0.1 s from full volume to nothing, with the
    // stop flag set. The four frames below cover 0.4 s, well past its end.
    Sound_Fade(h, 0.1f, 1.0f, 0.0f, 1, 0, 0);
    for (int i = 0; i < 4; ++i)
        SoundMgr::Update(0.1f);
    EXPECT_FALSE(SoundMgr::IsValidSound(h));
    EXPECT_EQ(SoundMgr::CountHandles(), 0);
    // TearDown calls Shutdown again, so this test also relies on a second call being harmless.
    SoundMgr::Shutdown();
    EXPECT_EQ(SoundLibrary_GetCurrent(), nullptr);
    EXPECT_FALSE(SoundMgr::IsStarted());
}

TEST_F(SoundMgrTest, BrokenDefinitionsGiveTheirMessageAndTheManagerRuns) {
    // Replaces the good file from SetUp before the manager reads it. The surplus brace stands on
    // the fourth line, which is the line the message must name.
    dir_.Write("sounds.kxm", "SOUND a {\n FILE a.wav\n}\n}\n");
    EXPECT_EQ(Start(), nullptr);
    EXPECT_STREQ(error_, "sounds.kxm (line 4): missing block beginning");
    EXPECT_TRUE(SoundMgr::IsStarted());
    EXPECT_NE(SoundMgr::PlaySoundFile("a.wav", -1, 0, 255, 0), 0u);
}

TEST_F(SoundMgrTest, LibraryStartFailureIsReported) {
    // Has to be set after the Reset in SetUp and before Init.
    audio::record::GetMachine().version = 0x40000;  // a library too old to start
    EXPECT_EQ(SoundMgr::Init(error_, sizeof error_, nullptr), nullptr);
    EXPECT_STREQ(error_, "FMOD initialization failed");
    EXPECT_FALSE(SoundMgr::IsStarted());
}

TEST_F(SoundMgrTest, NameLimitRefusesNearPlayAndDisplacesFarSound) {
    ASSERT_NE(Start(), nullptr) << error_;
    SoundMgr::SetNameLimit("a.wav", 1);
    const float at3000[3] = {3000, 0, 0}, at1000[3] = {0, 1000, 0};
    const SoundHandle first = SoundMgr::PlayFile3D(at3000, "a.wav", -1, 1, 255, 100, 10000, 0, 0);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(SoundMgr::GetNameLimitRemaining("a.wav"), 0);
    // max(4 x 1000^2, 25,000,000) = 25,000,000 is not below 3000^2 = 9,000,000: refused, nothing stopped.
    EXPECT_EQ(SoundMgr::PlayFile3D(at1000, "a.wav", -1, 1, 255, 100, 10000, 0, 0), 0u);
    // The refused play must leave the earlier sound and its count alone.
    EXPECT_TRUE(SoundMgr::IsValidSound(first));
    // A 2D play never displaces.
    EXPECT_EQ(SoundMgr::PlaySoundFile("a.wav", -1, 0, 255, 0), 0u);
    EXPECT_EQ(SoundMgr::StopSound(first), 0);
    EXPECT_EQ(SoundMgr::GetNameLimitRemaining("a.wav"), 1);

    const float at6000[3] = {0, 6000, 0}, at100[3] = {100, 0, 0};
    const SoundHandle far = SoundMgr::PlayFile3D(at6000, "a.wav", -1, 1, 255, 100, 10000, 0, 0);
    ASSERT_NE(far, 0u);
    // Here the rule lets the new sound in: max(4 x 100^2, 25,000,000) = 25,000,000 is below 6000^2
    // = 36,000,000, so the far sound is stopped and its place taken. The remaining count stays 0,
    // one out and one in.
    const SoundHandle near = SoundMgr::PlayFile3D(at100, "a.wav", -1, 1, 255, 100, 10000, 0, 0);
    ASSERT_NE(near, 0u);
    EXPECT_FALSE(SoundMgr::IsValidSound(far));
    EXPECT_EQ(SoundMgr::GetNameLimitRemaining("a.wav"), 0);
    // Other names are not limited.
    EXPECT_NE(SoundMgr::PlayFile3D(at100, "b.wav", -1, 1, 255, 100, 10000, 0, 0), 0u);
    SoundMgr::StopAll();
    EXPECT_EQ(SoundMgr::GetNameLimitRemaining("a.wav"), 1);
    EXPECT_EQ(SoundMgr::CountHandles(), 0);
}

TEST_F(SoundMgrTest, FullyBlockedSoundsByOcclusionMode) {
    ASSERT_NE(Start(), nullptr) << error_;
    SoundMgr::SetOcclusionProvider(Occlusion);
    SoundMgr::SetNameLimit("a.wav", 1);
    g_occlusionAnswer = 1;  // fully blocked
    struct Case {
        int mode, loop;
        bool plays, occluded;
    };
    // With a fully blocked path, mode 0 ignores the occlusion, mode 1 refuses loops and one-shots
    // alike, mode 2 keeps loops as occluded but refuses one-shots, and mode 3 keeps both as
    // occluded.
    const Case cases[] = {
        {0, 1, true, false}, {0, 0, true, false},  {1, 1, false, false}, {1, 0, false, false},
        {2, 1, true, true},  {2, 0, false, false}, {3, 1, true, true},   {3, 0, true, true},
    };
    const float at[3] = {0, 500, 0};
    for (const Case& c : cases) {
        SoundMgr::SetOcclusionMode(c.mode);
        const SoundHandle h = SoundMgr::PlayFile3D(at, "a.wav", -1, c.loop, 255, 100, 10000, 0, 1);
        EXPECT_EQ(h != 0, c.plays) << "mode " << c.mode << " loop " << c.loop;
        if (h) {
            EXPECT_EQ(Sound_IsOccluded(h) != 0, c.occluded) << "mode " << c.mode << " loop " << c.loop;
            EXPECT_EQ(Sound_IsOcclusionFull(h) != 0, c.occluded) << "mode " << c.mode << " loop " << c.loop;
            EXPECT_TRUE(Sound_IsOccludable(h)) << "mode " << c.mode;  // asked for the test: always occludable
        }
        // Also reached with a handle of 0 after a refusal, which StopSound answers with 1 and
        // otherwise ignores. Stopping here frees the single place for the next case.
        SoundMgr::StopSound(h);
        // A refused play gives its count back.
        EXPECT_EQ(SoundMgr::GetNameLimitRemaining("a.wav"), 1) << "mode " << c.mode << " loop " << c.loop;
    }
    // The last case left mode 3, so reading 3 afterwards shows that the out-of-range value changed
    // nothing.
    SoundMgr::SetOcclusionMode(7);  // ignored
    EXPECT_EQ(SoundMgr::GetOcclusionMode(), 3);
}

TEST_F(SoundMgrTest, OcclusionIsRetestedEachFrameForLoops) {
    ASSERT_NE(Start(), nullptr) << error_;
    SoundMgr::SetOcclusionProvider(Occlusion);
    SoundMgr::SetOcclusionMode(2);
    const float at[3] = {0, 500, 0};
    const SoundHandle h = SoundMgr::PlayFile3D(at, "a.wav", -1, 1, 255, 100, 10000, 0, 1);
    ASSERT_NE(h, 0u);
    EXPECT_FALSE(Sound_IsOccluded(h));
    // The path was clear when the sound started, so the occluded state seen below can only come
    // from the test made during Update.
    g_occlusionAnswer = 2;  // occluded, not fully
    SoundMgr::Update(0.1f);
    EXPECT_TRUE(Sound_IsOccluded(h));
    EXPECT_FALSE(Sound_IsOcclusionFull(h));
}

TEST_F(SoundMgrTest, AttachedSoundCloseToTheListenerIsPutInFront) {
    ASSERT_NE(Start(), nullptr) << error_;
    // About 22 units from the origin, sqrt(10^2 + 20^2), and so close enough to be shifted. The
    // other object, at 200, keeps its true position.
    FakeObject body{{10, 20, 0}};
    FakeObject away{{0, 200, 0}};
    const SoundHandle close =
        SoundMgr::PlayFileAttached(nullptr, "a.wav", -1, 1, &body, nullptr, 255, 100, 10000, 0, 0);
    const SoundHandle far = SoundMgr::PlayFileAttached(nullptr, "b.wav", -1, 1, &away, nullptr, 255, 100, 10000, 0, 0);
    ASSERT_NE(close, 0u);
    ASSERT_NE(far, 0u);
    SoundMgr::Update(0.1f);
    float p[3];
    ASSERT_TRUE(Sound_Get3DPosition(close, p));
    EXPECT_FLOAT_EQ(p[0], 10.0f);
    EXPECT_FLOAT_EQ(p[1], 80.0f);  // 20 + 60 along forward (0, 1, 0)
    ASSERT_TRUE(Sound_Get3DPosition(far, p));
    EXPECT_FLOAT_EQ(p[1], 200.0f);
    // An object that goes away stops its sound at the next frame.
    away.alive = false;
    SoundMgr::Update(0.1f);
    EXPECT_FALSE(SoundMgr::IsValidSound(far));
    EXPECT_TRUE(SoundMgr::IsValidSound(close));
    // Out of 1.2 x the maximum distance: stopped.
    Move(body, 0, 12001, 0);
    // The maximum distance is 10000, so the cut is at 12000 and the object now stands one unit
    // beyond it.
    SoundMgr::Update(0.1f);
    EXPECT_FALSE(SoundMgr::IsValidSound(close));
    EXPECT_EQ(SoundMgr::CountHandles(), 0);
}

TEST_F(SoundMgrTest, TrackedListenerVelocityAndJump) {
    ASSERT_NE(Start(), nullptr) << error_;
    FakeObject head{{0, 0, 0}};
    head.x[0] = 0;
    head.x[1] = 2;  // not unit length: normalised
    head.y[0] = -1;
    head.y[1] = 0;
    // Registers a callback on the object; from here each Move updates the listener at once,
    // without a frame in between.
    SoundMgr::SetListenerNode(nullptr, &head);
    float velocity[3], forward[3], right[3];
    Move(head, 0, 50, 0);
    SoundMgr::GetListener(nullptr, velocity, forward, nullptr, right);
    EXPECT_FLOAT_EQ(forward[1], 1.0f);
    EXPECT_FLOAT_EQ(right[0], 1.0f);  // (0,1,0) x (0,0,1)
    // The 50 units moved are scaled by 0.2 over the frame time of 0.1 s that Start set, giving
    // 100.
    EXPECT_FLOAT_EQ(velocity[1], 50.0f * 0.2f / 0.1f);
    Move(head, 0, 150, 0);  // a jump of 100 units
    SoundMgr::GetListener(nullptr, velocity, nullptr, nullptr, nullptr);
    // Unlike the step of 50, a step of 100 counts as a teleport, and the listener gets no velocity
    // from it.
    EXPECT_FLOAT_EQ(velocity[1], 0.0f);
    SoundMgr::SetListenerNodeReversed(nullptr, &head);
    SoundMgr::GetListener(nullptr, nullptr, forward, nullptr, nullptr);
    EXPECT_FLOAT_EQ(forward[0], 1.0f);  // against the y axis (-1, 0, 0)
    // The frame sends the listener and clears the velocity.
    Move(head, 0, 160, 0);
    SoundMgr::Update(0.1f);
    SoundMgr::GetListener(nullptr, velocity, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(velocity[1], 0.0f);
    // The object goes: the tracking record is dropped.
    head.alive = false;
    Move(head, 0, 170, 0);
    // The callback saw the dead object and removed its own record while Move was looping. An empty
    // list also shows that switching to the reversed node left no earlier record behind.
    EXPECT_TRUE(g_records.empty());
}

TEST_F(SoundMgrTest, StopAndFrameTimeEdges) {
    // Asked before Init on purpose. A result of 1 means there was nothing to stop; a successful
    // stop returns 0.
    EXPECT_EQ(SoundMgr::StopSound(0), 1);
    ASSERT_NE(Start(), nullptr) << error_;
    EXPECT_EQ(SoundMgr::StopSound(0), 1);
    EXPECT_EQ(SoundMgr::StopSound(0x12345), 1);
    SoundMgr::Update(0.05f);
    SoundMgr::Update(0.5f);  // a hitch: the previous frame time stays
    EXPECT_FLOAT_EQ(SoundMgr::GetFrameTime(), 0.05f);
    // The sound layer keeps its own frame time, which must not take the hitch either.
    EXPECT_FLOAT_EQ(Sound_GetFrameTime(), 0.05f);
}

TEST_F(SoundMgrTest, FinishedOneShotsAreCulled) {
    ASSERT_NE(Start(), nullptr) << error_;
    SoundMgr::SetNameLimit("c.wav", 2);
    const float at[3] = {0, 300, 0};
    const SoundHandle shot = SoundMgr::PlayFile3D(at, "c.wav", -1, 0, 255, 100, 10000, 0, 0);
    const SoundHandle flat = SoundMgr::PlaySoundFile("c.wav", -1, 0, 255, 0);
    ASSERT_NE(shot, 0u);
    ASSERT_NE(flat, 0u);
    // The 3D and the 2D play draw on the same count for the name.
    EXPECT_EQ(SoundMgr::GetNameLimitRemaining("c.wav"), 0);
    // Ends the channels in the backend alone; the manager has to find out by itself during the
    // frames that follow.
    audio::record::EndChannel(Sound_GetChannel(shot));
    audio::record::EndChannel(Sound_GetChannel(flat));
    SoundMgr::Update(0.1f);
    SoundMgr::Update(0.1f);
    EXPECT_FALSE(SoundMgr::IsValidSound(shot));
    EXPECT_FALSE(SoundMgr::IsValidSound(flat));
    EXPECT_EQ(SoundMgr::GetNameLimitRemaining("c.wav"), 2);
}

TEST_F(SoundMgrTest, EveryCountComesBackAfterARandomRun) {
    ASSERT_NE(Start(), nullptr) << error_;
    SoundMgr::SetOcclusionProvider(Occlusion);
    SoundMgr::SetNameLimit("a.wav", 2);
    SoundMgr::SetNameLimit("b.wav", 1);
    // A fixed seed makes every run draw the same steps, so a failure can be repeated.
    std::mt19937 random(2026);
    FakeObject objects[3] = {{{0, 100, 0}}, {{0, 7000, 0}}, {{400, 0, 0}}};
    std::vector<SoundHandle> handles;
    const char* names[] = {"a.wav", "b.wav", "c.wav"};
    for (int step = 0; step < 400; ++step) {
        const char* name = names[random() % 3];
        // Distances reach about 12,700, so some plays lie beyond the maximum of 10000 and even
        // beyond the 12000 cut.
        const float at[3] = {float(random() % 9000), float(random() % 9000), 0};
        g_occlusionAnswer = int(random() % 3);
        SoundMgr::SetOcclusionMode(int(random() % 4));
        switch (random() % 7) {
            case 0:
                // Refused plays store a 0, and stopped sounds keep their entry, so the stop case
                // below also gets null and stale handles.
                handles.push_back(SoundMgr::PlaySoundFile(name, -1, int(random() % 2), 255, 0));
                break;
            case 1:
                handles.push_back(SoundMgr::PlayFile3D(at, name, -1, int(random() % 2), 255, 100, 10000, 0, 1));
                break;
            case 2: {
                FakeObject& o = objects[random() % 3];
                handles.push_back(SoundMgr::PlayFileAttached(nullptr, name, -1, 1, &o, nullptr, 255, 100, 10000, 0, 1));
                break;
            }
            case 3:
                if (!handles.empty())
                    SoundMgr::StopSound(handles[random() % handles.size()]);
                break;
            case 4:
                if (audio::Channel* ch = audio::record::LastChannel())
                    audio::record::EndChannel(ch);
                break;
            case 5:
                // Dead about one time in four. An object can come back to life later, with or
                // without a sound still attached.
                objects[random() % 3].alive = random() % 4 != 0;
                break;
            default:
                // Frame times run from 0 to 0.29 s, so a zero-length frame is among them.
                SoundMgr::Update(float(random() % 30) / 100.0f);
        }
        // Checked after every step: below 0 would mean more sounds than the limit allows, above
        // the limit a count given back twice.
        ASSERT_GE(SoundMgr::GetNameLimitRemaining("a.wav"), 0);
        ASSERT_LE(SoundMgr::GetNameLimitRemaining("a.wav"), 2);
        ASSERT_LE(SoundMgr::GetNameLimitRemaining("b.wav"), 1);
    }
    // Must run while the objects still exist, since the records of attached sounds point at them.
    SoundMgr::StopAll();
    EXPECT_EQ(SoundMgr::CountHandles(), 0);
    EXPECT_EQ(SoundMgr::GetNameLimitRemaining("a.wav"), 2);
    EXPECT_EQ(SoundMgr::GetNameLimitRemaining("b.wav"), 1);
    // The layer's own list must be empty too, not just the manager's handles.
    EXPECT_EQ(Sound_GetPlayingList()->count, 0);
    EXPECT_TRUE(g_records.empty());
}

}  // namespace
