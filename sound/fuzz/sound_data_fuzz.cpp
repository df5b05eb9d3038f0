// Fuzz target: the sound data files. The first byte chooses the kind: "sounds.kxm" with up to three files it may
// include (split at NUL bytes, served from memory), or a program archive with its list file run on `record`.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "core/lexer.h"
#include "platform/audio/record/record_backend.h"
#include "platform/os/temp_dir.h"
#include "sound/sound.h"
#include "sound/sound_defs.h"
#include "sound/sound_mgr.h"
#include "sound/sound_program.h"
#include "tools/memory_lex_source.h"

namespace {

std::vector<std::string> g_files;
const char* const kNames[] = {"sounds.kxm", "a.kxm", "b.kxm", "c.kxm"};

LexSource* OpenMemory(VFDIR*, const char* path) {
    for (size_t i = 0; i < g_files.size(); ++i)
        if (std::strcmp(path, kNames[i]) == 0)
            return new tools::MemoryLexSource(g_files[i]);
    return nullptr;
}

void FuzzDefinitions(const uint8_t* data, size_t size) {
    g_files.clear();
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && g_files.size() < 3) {
            g_files.push_back(current);
            current.clear();
        } else {
            current.push_back(char(data[i]));
        }
    }
    g_files.push_back(current);
    V3D_LexSetSourceOpener(OpenMemory);
    char error[512];
    SoundLibrary* library = SoundLibrary_Load(nullptr, error, sizeof error);
    V3D_LexSetSourceOpener(nullptr);
    if (!library)
        return;
    // Walk everything that loaded and draw from every variant.
    SoundLibrary_SetCurrent(library);
    SoundDef_SeedRandom(size);
    for (int d = 0; d < SoundLibrary_GetSoundDefCount(library); ++d) {
        SoundDef* def = nullptr;
        SoundLibrary_GetSoundDefAt(library, d, &def);
        for (int v = -1; v < SoundDef_GetVariantCount(def); ++v) {
            const char* name = v < 0 ? "default" : SoundDef_GetVariantAt(def, v, nullptr);
            SoundClip* clip = nullptr;
            int volume = 0;
            const int index = SoundDef_ChooseVariant(def, name, &clip, &volume);
            SoundClip_GetFile(clip, index);
        }
    }
    for (int c = 0; c < SoundLibrary_GetClipCount(library); ++c) {
        SoundClip* clip = nullptr;
        SoundLibrary_GetClipAt(library, c, &clip);
        SoundClip_GetFile(clip, SoundClip_GetFileCount(clip) - 1);
    }
    SoundLibrary_SetCurrent(nullptr);
    SoundLibrary_Destroy(library);
}

// Answers every kind in turn, not-ready included.
int Provider(void*, void*, const char* name, intptr_t* value) {
    static int turn = 0;
    static const char* const kTexts[] = {"thunder", "grass", ""};
    const int kind = (turn++ + int(std::strlen(name))) % 4;
    if (kind == 1)
        *value = reinterpret_cast<intptr_t>(kTexts[turn % 3]);
    else if (kind == 2)
        *value = intptr_t(0x3F000000);  // 0.5f
    else
        *value = turn % 5 - 1;
    return kind;
}

// A scene of one object that disappears after a while, so that attached instances and sounds follow it and end.
struct FakeObject {
    double position[3] = {50, 20, 0};
    bool alive = true;
};
FakeObject g_object;
int g_records = 0;
void* AddCallback(void* object, void*, void (*)(void*)) {
    ++g_records;
    return object;
}
void RemoveCallback(void*) {
    --g_records;
}
int RecordPosition(void* record, double* out) {
    const FakeObject* o = static_cast<FakeObject*>(record);
    for (int i = 0; o->alive && i < 3; ++i)
        out[i] = o->position[i];
    return o->alive ? 1 : 0;
}
int NodeAxes(void*, double*, float*, float*, float*) {
    return 0;
}
int NodePosition(void* object, void*, double* out) {
    return RecordPosition(object, out);
}
const SoundSceneTable kScene = {AddCallback, RemoveCallback, RecordPosition, NodeAxes, NodePosition, nullptr};

// The archive image and, after the split the next byte chooses, the list file; every program runs 300 frames, in
// 2D, at a position and on the scene object.
void FuzzArchive(const uint8_t* data, size_t size) {
    static os::TempDir dir("zx_sound_data_fuzz");
    static bool once = [] {
        audio::SelectBackend("record");
        VF_PushPath((dir.path() + "/").c_str(), nullptr);
        Sound_SetPath(dir.path().c_str());
        dir.Write("sounds.kxm", "");
        return true;
    }();
    (void)once;
    if (size == 0)
        return;
    const size_t split = size_t(data[0]) * (size - 1) / 255;
    dir.Write("sounds/sonmarch._ar", std::string(reinterpret_cast<const char*>(data + 1), split));
    dir.Write("sounds/sndprogs._fl", std::string(reinterpret_cast<const char*>(data + 1 + split), size - 1 - split));
    audio::record::Reset();
    SoundMgr::SetSceneTable(&kScene);
    g_object = {};
    char error[256];
    SoundMgr::Init(error, sizeof error, nullptr);
    const int provider = SoundMgr::AddVariableProvider(Provider);
    const float at[3] = {0, 300, 0};
    for (int i = 0; i < SoundMgr::GetProgramCount() && i < 16; ++i) {
        SoundMgr::PlaySound(SoundMgr::GetProgramAt(i), nullptr, 1.0f, 255, provider, nullptr);
        SoundMgr::PlaySound(SoundMgr::GetProgramAt(i), at, 1.0f, 100, provider, nullptr);
        SoundMgr::PlaySound3D(&g_object, nullptr, SoundMgr::GetProgramAt(i), nullptr, 1.0f, 255, provider, nullptr);
    }
    for (int frame = 0; frame < 300 && SoundMgr::CountInstances() > 0; ++frame) {
        g_object.alive = frame < 150;
        SoundMgr::Update(0.05f);
    }
    SoundMgr::Shutdown();
    SoundMgr::SetSceneTable(nullptr);
    if (g_records != 0)
        __builtin_trap();  // every move callback made is removed again
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // An even first byte: the definition file; an odd one: the program archive with its list file.
    if (data[0] & 1)
        FuzzArchive(data + 1, size - 1);
    else
        FuzzDefinitions(data + 1, size - 1);
    return 0;
}
