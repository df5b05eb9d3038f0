// The sound system from start-up to shutdown on OpenAL Soft rendering into memory: a mounted archive with the
// definition file and an include, the program archive with its list file, the effects file and WAV and Ogg files
// written by libsndfile; programs play in 2D, at positions and on a fake scene object, with a program limit that
// steals, occlusion, and nothing left behind afterwards.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/archive/archive.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "platform/audio/openal/openal_backend.h"
#include "platform/os/temp_dir.h"
#include "sound/sound.h"
#include "sound/sound_defs.h"
#include "sound/sound_mgr.h"
#include "sound/sound_program.h"
#include "sound/tests/sound_test_util.h"
#include "tools/effects_file_writer.h"
#include "tools/sound_program_writer.h"

namespace {

using sound_tools::Code;

constexpr int kRate = 48000;
constexpr int kFrame = kRate / 60;

// A fake scene: objects with a position that can disappear; move-callback records on them; an animation whose
// notes are (command, argument) pairs.
struct FakeObject {
    double position[3];
    bool alive;
};
struct FakeRecord {
    FakeObject* object;
};
std::vector<FakeRecord*> g_records;

void* AddCallback(void* object, void*, void (*)(void*)) {
    g_records.push_back(new FakeRecord{static_cast<FakeObject*>(object)});
    return g_records.back();
}
void RemoveCallback(void* record) {
    for (size_t i = 0; i < g_records.size(); ++i)
        if (g_records[i] == record) {
            delete g_records[i];
            g_records.erase(g_records.begin() + long(i));
            return;
        }
}
int ObjectPosition(const FakeObject* o, double* out) {
    if (!o->alive)
        return 0;
    for (int i = 0; i < 3; ++i)
        out[i] = o->position[i];
    return 1;
}
int RecordPosition(void* record, double* out) {
    return ObjectPosition(static_cast<FakeRecord*>(record)->object, out);
}
int NodeAxes(void*, double*, float*, float*, float*) {
    return 0;
}
int NodePosition(void* object, void*, double* out) {
    return ObjectPosition(static_cast<FakeObject*>(object), out);
}
using Notes = std::vector<std::pair<const char*, const char*>>;
void ForEachNote(void* animation, void (*fn)(const char*, const char*, void*), void* user) {
    for (const auto& [command, argument] : *static_cast<Notes*>(animation))
        fn(command, argument, user);
}
const SoundSceneTable kScene = {AddCallback, RemoveCallback, RecordPosition, NodeAxes, NodePosition, ForEachNote};

int g_blocked = 0;
int Occlusion(const float*, const float*, int) {
    return g_blocked;
}

enum : int32_t { kUiClick, kThunder, kRainLoop };

class SoundSystemEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        (void)sound_test::g_nullDriver;
        ASSERT_TRUE(audio::SelectBackend("openal"));
        audio::openal::UseLoopback(kRate);
        Sound_SetPath(nullptr);
        const std::string wav = sound_test::ToneFile(temp_, "tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 1.0, 0.5);
        const std::string ogg = sound_test::ToneFile(temp_, "tone.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 1.0, 0.5);
        ASSERT_EQ(ogg.compare(0, 4, "OggS"), 0);

        const std::vector<std::string> strings = {"ui_click", "thunder", "rain_loop"};
        // ui_click: a 2D-listed one-shot. thunder: an occludable one-shot, then a 2 s wait. engine: follows its
        // owner object with a loop in slot 0 and waits in a loop.
        const std::string click = Code().Op(8).B(0).I(1).I(0).I(1).I(kUiClick).Op(0).bytes();
        const std::string thunder =
            Code().Op(30).Op(8).B(0).I(1).I(0).I(1).I(kThunder).Op(4).I(2000).I(2000).Op(0).bytes();
        const std::string engine =
            Code().Op(23).Op(20).I(kRainLoop).I(0).I(kRate / 2).I(0x01).Op(4).I(100).I(100).Op(5).I(24).bytes();
        const std::string archive =
            sound_tools::Archive({{"click", sound_tools::Program({strings, click, 10000.0f, {}})},
                                  {"thunder", sound_tools::Program({strings, thunder, 10000.0f, {}})},
                                  {"engine", sound_tools::Program({strings, engine, 10000.0f, {}})}});
        sound_tools::ListFile list;
        list.preload = {"thunder"};
        list.ogg = {"ui_click"};
        list.flat = {"ui_click"};
        list.programLimits = {{1, "thunder"}};
        effects_tools::EffectsFile effects;
        effects.groups = {{-1, "SFX", 0, 1.0f, {}}, {-1, "Music", 0, 1.0f, {}}, {1, "Ambient", 0, 1.0f, {}}};
        const std::vector<uint8_t> effectBytes = effects_tools::WriteEffectsFile(effects);

        files_ = {{"sounds/sonmarch._ar", archive},
                  {"sounds/sndprogs._fl", list.Text()},
                  {"sounds/effects._es", std::string(effectBytes.begin(), effectBytes.end())},
                  {"sounds/ui/click.ogg", ogg},
                  {"sounds/t/thunder.wav", wav},
                  {"sounds/rain/loop.wav", wav}};
        SoundMgr::SetSceneTable(&kScene);
    }
    // Mounts the data archive with the files above and the definition files given.
    void Mount(const std::vector<std::pair<std::string, std::string>>& definitions) {
        VF_Init();
        dir_ = VF_CreateDir((temp_ / "data.yfs").c_str());
        ASSERT_NE(dir_, nullptr);
        for (const char* folder : {"/sounds", "/sounds/ui", "/sounds/t", "/sounds/rain"})
            ASSERT_EQ(yfsMkdir(dir_->archive, folder), yfsOK) << folder;
        files_.insert(files_.end(), definitions.begin(), definitions.end());
        for (const auto& [name, bytes] : files_)
            ASSERT_EQ(VF_AddBuffer(dir_, bytes.data(), uint32_t(bytes.size()), name.c_str(), 0), VF_OK) << name;
        VF_PushPath("", dir_);
        mounted_ = true;
    }
    void TearDown() override {
        SoundMgr::Shutdown();
        SoundMgr::SetSceneTable(nullptr);
        audio::openal::UseLoopback(0);
        if (mounted_)
            VF_PopPath();
        if (dir_)
            VF_CloseDir(dir_);
        for (FakeRecord* r : g_records)
            delete r;
        g_records.clear();
    }
    // Frames of 1/60 s: the manager's update, then one rendered frame; the RMS of everything rendered.
    double Run(int frames) {
        std::vector<int16_t> out(size_t(kFrame) * 2);
        double sum = 0;
        for (int f = 0; f < frames; ++f) {
            SoundMgr::Update(1.0f / 60.0f);
            EXPECT_TRUE(audio::openal::RenderLoopback(out.data(), kFrame));
            for (int16_t s : out)
                sum += double(s) * s;
        }
        return std::sqrt(sum / (double(frames) * kFrame * 2)) / 32768.0;
    }
    SoundInstanceId Play(const char* name, const float* at) {
        return SoundMgr::PlaySound(SoundMgr::FindSoundDef(name), at, 1.0f, 255, 0, nullptr);
    }

    os::TempDir temp_{"zx_sound_e2e"};
    std::vector<std::pair<std::string, std::string>> files_;
    VFDIR* dir_ = nullptr;
    bool mounted_ = false;
};

TEST_F(SoundSystemEndToEnd, ProgramsPlayAndLeaveNothingBehind) {
    Mount({{"sounds.kxm", "INCLUDE more.kxm\nSOUND step {\n FILE step.wav\n}\n"},
           {"more.kxm", "SOUND wind {\n FILE wind.wav\n}\n"}});
    char error[256];
    SoundLibrary* library = SoundMgr::Init(error, sizeof error, nullptr);
    ASSERT_NE(library, nullptr) << error;
    EXPECT_NE(SoundLibrary_FindClip(library, "wind"), nullptr);  // from the include
    EXPECT_NE(SoundLibrary_FindClip(library, "step"), nullptr);
    EXPECT_EQ(Sound_GetGroupCount(), 3);
    EXPECT_TRUE(V3D_ListFind("sounds\\t\\thunder.wav", Sound_GetSampleList(), nullptr, nullptr));  // preloaded
    SoundProgram* thunder = SoundMgr::FindSoundDef("thunder");
    ASSERT_NE(thunder, nullptr);
    EXPECT_LT(Run(5), 0.001);

    // 2D: the listed Ogg plays without position.
    ASSERT_NE(Play("click", nullptr), 0u);
    EXPECT_GT(Run(10), 0.01);
    EXPECT_EQ(SoundMgr::CountInstances(), 0);  // the program ended; its one-shot plays on

    // At a position, limited to one instance: a play 6000 units away is displaced by one 100 units away, while a
    // third one as close as the second is refused.
    const float far[3] = {0, 6000, 0}, near[3] = {0, 100, 0};
    const SoundInstanceId distant = Play("thunder", far);
    ASSERT_NE(distant, 0u);
    Run(1);
    EXPECT_EQ(SoundMgr::GetProgramLimitRemaining(thunder), 0);
    const SoundInstanceId close = Play("thunder", near);
    ASSERT_NE(close, 0u);
    EXPECT_FALSE(SoundMgr::IsInstanceRunning(distant));
    EXPECT_EQ(Play("thunder", near), 0u);
    const int before = SoundMgr::CountHandles();
    Run(1);
    EXPECT_EQ(SoundMgr::CountHandles(), before + 1);
    EXPECT_GT(Run(10), 0.01);

    // Occlusion: a fully blocked one-shot is refused in mode 1 and plays in mode 3.
    SoundMgr::StopInstance(close);
    SoundMgr::SetOcclusionProvider(Occlusion);
    g_blocked = 1;
    SoundMgr::SetOcclusionMode(1);
    const int handles = SoundMgr::CountHandles();
    ASSERT_NE(Play("thunder", near), 0u);
    Run(1);
    EXPECT_EQ(SoundMgr::CountHandles(), handles);
    SoundMgr::StopAll();
    SoundMgr::SetOcclusionMode(3);
    ASSERT_NE(Play("thunder", near), 0u);
    Run(1);
    EXPECT_EQ(SoundMgr::CountHandles(), 1);
    SoundMgr::StopAll();
    g_blocked = 0;

    // On a scene object: the loop follows the object and ends with it.
    FakeObject object{{300, 0, 0}, true};
    const SoundInstanceId engine =
        SoundMgr::PlaySound3D(&object, nullptr, SoundMgr::FindSoundDef("engine"), nullptr, 1.0f, 255, 0, nullptr);
    ASSERT_NE(engine, 0u);
    Run(2);
    ASSERT_EQ(SoundMgr::CountHandles(), 1);
    const SoundHandle loop = SoundMgr::ResolveInstance(engine)->slots[0];
    EXPECT_TRUE(Sound_IsLoopingForever(loop));
    object.position[1] = 200;
    Run(2);
    float at[3];
    ASSERT_TRUE(Sound_Get3DPosition(loop, at));
    EXPECT_FLOAT_EQ(at[1], 200.0f);
    EXPECT_GT(Run(10), 0.01);
    object.alive = false;
    Run(12);  // the instance's next step (after its 100 ms wait) finds the object gone
    EXPECT_FALSE(SoundMgr::IsInstanceRunning(engine));
    EXPECT_EQ(SoundMgr::CountHandles(), 0);

    // Nothing is left: no instance, handle, record or count.
    ASSERT_NE(Play("thunder", near), 0u);
    ASSERT_NE(Play("click", nullptr), 0u);
    Run(1);
    SoundMgr::StopAll();
    EXPECT_EQ(SoundMgr::CountInstances(), 0);
    EXPECT_EQ(SoundMgr::CountHandles(), 0);
    EXPECT_EQ(Sound_GetPlayingList()->count, 0);
    EXPECT_EQ(SoundMgr::GetProgramLimitRemaining(thunder), 1);
    EXPECT_TRUE(g_records.empty());
    SoundMgr::Shutdown();
    EXPECT_EQ(SoundMgr::FindSoundDef("thunder"), nullptr);
}

TEST_F(SoundSystemEndToEnd, BrokenIncludeGivesItsFileAndLine) {
    Mount({{"sounds.kxm", "INCLUDE broken.kxm\n"}, {"broken.kxm", "SOUND a {\n FILE a.wav\n}\n}\n"}});
    char error[256];
    EXPECT_EQ(SoundMgr::Init(error, sizeof error, nullptr), nullptr);
    EXPECT_STREQ(error, "broken.kxm (line 4): missing block beginning");
    EXPECT_TRUE(SoundMgr::IsStarted());  // the sound system runs on without definitions
    EXPECT_NE(SoundMgr::FindSoundDef("thunder"), nullptr);
}

}  // namespace
