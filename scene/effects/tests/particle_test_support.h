// The particle tests' fixture: the recording device, material libraries read from texts in memory through the real
// particle owner, and the generator's sequence computed on the side.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "core/lexer.h"
#include "math/v3d_math.h"
#include "platform/gfx/record/record_backend.h"
#include "render/material.h"
#include "render/matlib.h"
#include "render/matlib_owners.h"
#include "render/texture_pack.h"
#include "render/v3d_device.h"
#include "render/v3d_format.h"
#include "scene/effects/v3d_particles.h"
#include "tools/memory_lex_source.h"

namespace ptest {

// The particle generator's draws as the client's definition gives them: state x 214013 + 2531011 from 0xE828284A,
// a draw is bits 16-30, a value the draw / 32767.
struct Draws {
    uint32_t state = 0xE828284Au;
    int Draw() {
        state = state * 214013u + 2531011u;
        return int((state >> 16) & 32767u);
    }
    float Value() { return float(Draw()) / 32767.0f; }
};

inline std::string& LibraryText() {
    static std::string text;
    return text;
}

inline LexSource* OpenText(VFDIR*, const char* path) {
    return std::string(path) == "lib.kxm" ? new tools::MemoryLexSource(LibraryText()) : nullptr;
}

class ParticleTest : public ::testing::Test {
protected:
    void SetUp() override {
        gfx::record::Reset();
        ASSERT_EQ(V3D_Init(), 0);
        ASSERT_EQ(V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0), 0);
        VF_Init();
        V3D_MathInit();
        V3D_LtfSystemInit();
        V3D_MatLib_GlobalsInit();
        V3D_LexSetSourceOpener(OpenText);
        ASSERT_EQ(V3D_ParticleInit(), 1);
        V3D_RegisterParticleOwner();
        argb_ = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
    }
    void TearDown() override {
        for (V3DPARTSYS* s : systems_)
            V3D_FreeParticleSystem(s);
        for (V3DMATLIB* l : libs_)
            V3D_MatLib_Free(l);
        V3D_SetParticleOwner(nullptr);
        V3D_ParticleShutdown();
        V3D_LexSetSourceOpener(nullptr);
        V3D_MatLib_GlobalsShutdown();
        V3D_LtfSystemShutdown();
        V3D_Shutdown();
    }

    // The library of the text; null with error_ set.
    V3DMATLIB* Library(const std::string& text) {
        LibraryText() = text;
        char error[512] = "";
        V3DMATLIB* lib = V3D_MatLib_Load(nullptr, "lib.kxm", error, sizeof error, argb_, argb_, argb_, argb_, nullptr);
        error_ = error;
        if (lib)
            libs_.push_back(lib);
        return lib;
    }
    // A running copy of system "s" of the text, placed at the origin with the generator restarted; freed at tear-down.
    V3DPARTSYS* System(const std::string& text, const float* origin = nullptr) {
        V3DMATLIB* lib = Library(text);
        EXPECT_NE(lib, nullptr) << error_;
        V3DPARTSYS* s = V3D_CopyLibraryParticleSystem(lib, "s");
        EXPECT_NE(s, nullptr);
        if (!s)
            return nullptr;
        systems_.push_back(s);
        static const float kZero[3] = {0, 0, 0};
        V3D_MoveParticleSystem(s, origin ? origin : kZero);
        V3D_ResetParticleRandom();
        return s;
    }

public:
    static V3DEMITTER* Emitter(V3DPARTSYS* s, int i = 0) {
        V3DLISTNODE* n = s->emitters->head;
        while (n && i-- > 0)
            n = n->next;
        return n ? static_cast<V3DEMITTER*>(n->data) : nullptr;
    }
    // The emitter's particles in the order they were spawned (the list holds the newest first).
    static std::vector<V3DPARTICLE*> Spawned(V3DEMITTER* e) {
        std::vector<V3DPARTICLE*> out;
        for (V3DPARTICLE* p = e->particles; p; p = p->next)
            out.insert(out.begin(), p);
        return out;
    }

protected:
    const V3DFORMAT* argb_ = nullptr;
    std::string error_;
    std::vector<V3DMATLIB*> libs_;
    std::vector<V3DPARTSYS*> systems_;
};

}  // namespace ptest
