// The sample world's terrain on OpenGL (offscreen Mesa), as the program loads it: the sample data archive written
// to a temporary folder, its interface library (the terrain's textures, 32-bit colour), the particle systems the
// start-up's owner makes, and the terrain made from the archive's world files. A fixture's SetUp calls Open and
// checks HasFatalFailure; its TearDown calls Close.
#pragma once

#include <gtest/gtest.h>

#include "core/file_layer.h"
#include "environment/v3d_patch_lod.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_terrain_env.h"
#include "game/entities/world_environment.h"
#include "math/v3d_math.h"
#include "platform/os/temp_dir.h"
#include "render/matlib.h"
#include "render/matlib_owners.h"
#include "render/tests/gl_scene.h"
#include "render/v3d_device.h"
#include "render/v3d_format.h"
#include "scene/effects/v3d_particles.h"
#include "tools/sample_data/sample_archive.h"

class SampleTerrainGLTest : public glscene::OffscreenGLTest {
protected:
    explicit SampleTerrainGLTest(const char* folder) : dir_(folder) {}

    void Open(int width, int height) {
        OpenContext(width, height);
        if (HasFatalFailure())
            return;
        V3D_MathInit();
        ASSERT_TRUE(sample_data::WriteSampleArchive(sample_data::SourceFilesFolder(), dir_ / "data.yfs", {}, true));
        archive_ = VF_OpenDir((dir_ / "data.yfs").c_str());
        ASSERT_NE(archive_, nullptr);
        V3D_ParticleInit();
        V3D_RegisterParticleOwner();
        const V3DFORMAT* argb = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
        char error[256] = {};
        library_ = V3D_MatLib_Load(archive_, "zentrix.kxm", error, sizeof error, argb, argb, argb, argb, nullptr);
        ASSERT_NE(library_, nullptr) << error;
        V3D_TerrainDataDir = archive_;
        V3D_EnvironmentInit();
        terrain_ = CreateTerrain(library_);
        ASSERT_NE(terrain_, nullptr);
    }
    // Everything Open made, the device last.
    void Close() {
        if (terrain_)
            V3D_DestroyTerrain(terrain_);
        terrain_ = nullptr;
        V3D_EnvironmentShutdown();
        V3D_DestroyPatchNodePool();
        V3D_TerrainDataDir = nullptr;
        if (library_)
            V3D_MatLib_Free(library_);
        library_ = nullptr;
        V3D_SetParticleOwner(nullptr);
        V3D_ParticleShutdown();
        if (archive_)
            VF_CloseDir(archive_);
        archive_ = nullptr;
        V3D_Shutdown();
        RestoreBackend();
    }

    os::TempDir dir_;
    VFDIR* archive_ = nullptr;
    V3DMATLIB* library_ = nullptr;
    V3DTERRAIN* terrain_ = nullptr;
};
