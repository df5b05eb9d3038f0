// Fuzz target: "sounds\worldsounds.dat" and the program list file beside it. The first byte chooses where the rest
// splits into the two files; the manager starts over a fixed archive of programs the file may name, reads both, and
// the listener walks through the regions (entering and leaving an interior on the way) on `record`.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/file_layer.h"
#include "core/quadtree.h"
#include "platform/audio/record/record_backend.h"
#include "platform/os/temp_dir.h"
#include "sound/sound.h"
#include "sound/sound_mgr.h"
#include "sound/sound_program.h"
#include "sound/world_sounds.h"
#include "tools/sound_program_writer.h"

namespace {

struct Interior {
    int32_t id;
    double position[3];
    float angles[3];
};
Interior g_hall{1, {20000, 20000, 0}, {900, 0, 0}};

const SoundWorldObjects kObjects = {[](void* object) { return static_cast<Interior*>(object)->id; },
                                    [](void* object, double* position, float* angles) {
                                        const auto* i = static_cast<Interior*>(object);
                                        for (int k = 0; k < 3; ++k)
                                            position[k] = i->position[k], angles[k] = i->angles[k];
                                        return true;
                                    },
                                    nullptr};

SoundWorldTable g_table{};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static os::TempDir dir("zx_world_sounds_fuzz");
    static bool once = [] {
        V3D_QuadTreeSystemInit();
        audio::SelectBackend("record");
        VF_PushPath((dir.path() + "/").c_str(), nullptr);
        Sound_SetPath(dir.path().c_str());
        dir.Write("sounds.kxm", "");
        const std::string loop = sound_tools::Code().Op(4).I(1000).I(1000).Op(5).I(0).bytes();
        std::vector<std::pair<std::string, std::string>> programs;
        for (const char* name : {"meadow_music", "meadow_ambience", "hill_music", "hill_ambience", "warden_hum"})
            programs.emplace_back(name, sound_tools::Program({{"x"}, loop, 400.0f, {}}));
        dir.Write("sounds/sonmarch._ar", sound_tools::Archive(programs));
        SoundMgr::FillWorldSoundEntries(&g_table);
        return true;
    }();
    (void)once;
    if (size == 0)
        return 0;
    const size_t split = size_t(data[0]) * (size - 1) / 255;
    const char* text = reinterpret_cast<const char*>(data + 1);
    dir.Write("sounds/worldsounds.dat", std::string(text, split));
    dir.Write("sounds/sndprogs._fl", std::string(text + split, size - 1 - split));
    audio::record::Reset();
    SoundMgr::SetWorldTable(&g_table);
    SoundMgr::SetWorldObjects(&kObjects);
    char error[256];
    SoundMgr::Init(error, sizeof error, nullptr);
    SoundMgr::LoadWorldSounds(nullptr);
    // The hall's whole region and a box in it, with an emitter that waits for the hall.
    SoundMgr::AddInteriorRegion(1, "hill_music", "", 1.0f, -1);
    const double lo[3] = {-200, -200, -200}, hi[3] = {200, 200, 200};
    SoundMgr::AddBoxRegion("meadow_ambience", "", 1, 1.0f, lo, hi, 100, 400, 3, 50, 2);
    const float local[3] = {50, 0, 0};
    SoundMgr::CreateEmitter("warden_hum", local, 1, 1);
    const float zero[3] = {}, forward[3] = {1, 0, 0}, up[3] = {0, 0, 1};
    for (int step = 0; step < 24; ++step) {
        // A walk across the sample world's start and back, indoors for a few steps in the middle.
        const double t = step < 12 ? step : 24 - step;
        const double p[3] = {15000 + t * 900, 16000 + t * 700, 100};
        if (step == 8)
            SoundMgr::OnInteriorReady(1, &g_hall);
        SoundMgr::SetInterior(step >= 8 && step < 14 ? &g_hall : nullptr);
        SoundMgr::SetListener(p, zero, forward, up);
        SoundMgr::Update(0.05f);
    }
    SoundMgr::UnloadInterior(1);
    SoundMgr::Shutdown();
    SoundMgr::SetWorldObjects(nullptr);
    SoundMgr::SetWorldTable(nullptr);
    return 0;
}
