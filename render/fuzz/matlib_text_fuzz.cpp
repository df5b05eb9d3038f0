// Fuzz target: material library texts read with includes served from memory, texture files from a temp folder and
// recording fakes of the particle and collection owners; every library is freed, so a failure that keeps
// something shows as a leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "core/lexer.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/temp_dir.h"
#include "render/material.h"
#include "render/matlib.h"
#include "render/matlib_owners.h"
#include "render/texture_pack.h"
#include "render/v3d_device.h"
#include "render/v3d_format.h"
#include "tools/image_builders.h"
#include "tools/memory_lex_source.h"

namespace {

// The input split at NUL bytes: "main.kxm", then "a.kxm", "b.kxm" and "c.kxm" for INCLUDE lines.
std::vector<std::string> g_files;

LexSource* OpenMemory(VFDIR*, const char* path) {
    static const char* const kNames[] = {"main.kxm", "a.kxm", "b.kxm", "c.kxm"};
    for (size_t i = 0; i < 4 && i < g_files.size(); ++i)
        if (std::strcmp(path, kNames[i]) == 0)
            return new tools::MemoryLexSource(g_files[i]);
    return nullptr;
}

void* Alloc() {
    return std::malloc(16);
}
void Free(void* p) {
    std::free(p);
}
void* EmitterCreate(const V3DEMITTERDEF*, const float*, const float*, const float*, const float*) {
    return Alloc();
}
void* AttractorCreate(int, int, const float*, const float*, const float*, float, float) {
    return Alloc();
}
// The fake system owns what is added to it: a list of blocks freed with it.
struct System {
    std::vector<void*> parts;
};
void* SystemCreate() {
    return new System;
}
void SystemFree(void* s) {
    for (void* p : static_cast<System*>(s)->parts)
        std::free(p);
    delete static_cast<System*>(s);
}
void AddPart(void* part, void* s) {
    static_cast<System*>(s)->parts.push_back(part);
}
void* CollectionLoad(const char*, V3DMATLIB*) {
    return Alloc();
}

struct World {
    World() : dir("zx_matlib_fuzz") {
        gfx::record::Reset();
        V3D_Init();
        V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0);
        VF_Init();
        V3D_LtfSystemInit();
        V3D_MatLib_GlobalsInit();
        V3D_MaterialPoolInit();
        prefix = dir.path() + "/";
        VF_PushPath(prefix.c_str(), nullptr);
        std::vector<uint8_t> texels;
        for (int i = 0; i < 16; ++i)
            texels.insert(texels.end(), {0, 0, 255, 255});
        std::vector<uint8_t> tga = tools::MakeTga(2, 32, 4, 4, true, texels);
        dir.Write("red.tga", std::string(tga.begin(), tga.end()));
        V3D_LexSetSourceOpener(OpenMemory);
        static const V3DPARTICLEOWNER particles = {SystemCreate, SystemFree, EmitterCreate,   nullptr, nullptr,
                                                   nullptr,      AddPart,    AttractorCreate, AddPart, nullptr};
        static const V3DCOLLECTIONOWNER collections = {CollectionLoad, Free, nullptr};
        V3D_SetParticleOwner(&particles);
        V3D_SetCollectionOwner(&collections);
        format = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
    }
    os::TempDir dir;
    std::string prefix;
    const V3DFORMAT* format = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    gfx::record::ClearLog();
    g_files.clear();
    std::string text(reinterpret_cast<const char*>(data), size);
    for (size_t start = 0;;) {
        size_t end = text.find('\0', start);
        g_files.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos || g_files.size() == 4)
            break;
        start = end + 1;
    }
    char error[512];
    const V3DFORMAT* f = world.format;
    V3DMATLIB* parent = V3D_MatLib_New(f, f, f, f);
    V3DMATLIB* lib = V3D_MatLib_Load(nullptr, "main.kxm", error, sizeof error, f, f, f, f, parent);
    if (lib) {
        char name[64];
        V3D_MatLib_CheckBumpVariants(lib, name, sizeof name);
        V3D_MatLib_SetReferenceLibrary(lib);
    }
    // A second read may refer to the first through library references.
    V3DMATLIB* again = V3D_MatLib_Load(nullptr, "main.kxm", error, sizeof error, f, f, f, f, lib);
    V3D_MatLib_SetReferenceLibrary(nullptr);
    V3D_MatLib_Free(again);
    V3D_MatLib_Free(lib);
    V3D_MatLib_Free(parent);
    V3D_MatLib_SetVariable(nullptr, "x");
    return 0;
}
