// Shared fixture of the terrain tests: the recording device, the environment's pools and a private folder on the
// file layer's search path that the terrain's files are written into.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "core/list.h"
#include "environment/v3d_displacement.h"
#include "environment/v3d_ecosystem.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_terrain_env.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/temp_dir.h"
#include "render/v3d_device.h"
#include "render/v3d_light.h"
#include "scene/visibility/v3d_view.h"
#include "tools/terrain_writer.h"

// The bytes as a string, for comparing buffers.
inline std::string Bytes(const std::vector<uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

// Float `index` of a buffer of little-endian floats.
inline float FloatAt(const std::vector<uint8_t>& data, size_t index) {
    float f;
    std::memcpy(&f, data.data() + index * 4, 4);
    return f;
}

// Registers first .. first + count - 1 as last uploaded to the recording device (uploads may cover wider ranges), as
// floats; empty when none was uploaded.
inline std::vector<float> RecordedRegisters(bool pixel, int first, int count) {
    std::vector<float> out(size_t(count) * 4, NAN);
    const std::string prefix = pixel ? "SetPixelShaderConstantF " : "SetVertexShaderConstantF ";
    bool any = false;
    for (const gfx::record::Call& call : gfx::record::GetLog()) {
        if (call.text.rfind(prefix, 0) != 0)
            continue;
        int start = 0, n = 0;
        std::sscanf(call.text.c_str() + prefix.size(), "%d %d", &start, &n);
        for (int r = first; r < first + count; ++r)
            if (r >= start && r < start + n) {
                std::memcpy(&out[size_t(r - first) * 4], call.data.data() + size_t(r - start) * 16, 16);
                any = true;
            }
    }
    return any ? out : std::vector<float>{};
}

// The file layer with a new private folder first on its search path, for the terrain's files (the caller pops it).
inline std::unique_ptr<os::TempDir> PushTerrainFolder(const char* name) {
    VF_Init();
    auto folder = std::make_unique<os::TempDir>(name);
    VF_PushPath((folder->path() + "/").c_str(), nullptr);
    V3D_TerrainDataDir = nullptr;
    return folder;
}

// A perspective camera of width x height pixels with the field of view fov x fov (tenths of a degree), placed at
// (x, y, z) looking along yaw, up by pitch. The caller destroys it.
inline void PlaceCamera(V3DCAMERA* camera, double x, double y, double z, int yaw, int pitch) {
    V3D_SetCameraPositionD(camera, x, y, z);
    V3D_SetCameraAngles(camera, float(yaw), float(pitch), 0);
    V3D_UpdateCamera(camera);
}
inline V3DCAMERA* MakeCamera(int width, int height, int fov, double x, double y, double z, int yaw, int pitch) {
    V3DCAMERA* camera = V3D_CreateCamera();
    V3D_SetCameraKind(camera, 2);
    V3D_SetCameraFloatAngles(camera);
    V3D_SetCameraSize(camera, width, height);
    V3D_SetCameraViewport(camera, float(width), 0, 0, float(height));
    V3D_SetCameraFov(camera, float(fov), float(fov), 5, 400000);
    PlaceCamera(camera, x, y, z, yaw, pitch);
    return camera;
}

// An enabled point light for the terrain at (x, y, z), its bounds the cube of its range around it.
inline V3DLIGHT PointLight(double x, double y, double z, float range) {
    V3DLIGHT light{};
    light.kind = V3D_LIGHT_POINT;
    light.enabled = 1;
    light.mask = V3D_LIGHTMASK_TERRAIN;
    light.range = range;
    const double position[3] = {x, y, z};
    for (int a = 0; a < 3; ++a) {
        light.position[a] = position[a];
        light.bounds[a] = position[a] - range;
        light.bounds[3 + a] = position[a] + range;
    }
    return light;
}

// One light made current in a manager of its own while this lives.
class CurrentLight {
public:
    explicit CurrentLight(V3DLIGHT* light) {
        manager_.maxObjectLights = 4;
        manager_.inRange = 1;
        manager_.lights = V3D_ListCreate();
        V3D_ListAddTail(manager_.lights, nullptr, 0, light);
        V3D_CurrentLightManager = &manager_;
    }
    ~CurrentLight() {
        V3D_CurrentLightManager = nullptr;
        V3D_ListDestroy(manager_.lights);
    }
    CurrentLight(const CurrentLight&) = delete;
    CurrentLight& operator=(const CurrentLight&) = delete;

private:
    V3DLIGHTMAN manager_{};
};

class TerrainTest : public ::testing::Test {
protected:
    void SetUp() override {
        VF_Init();
        gfx::record::Reset();
        ASSERT_EQ(V3D_Init(), 0);
        ASSERT_EQ(V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0), 0);
        V3D_EnvironmentInit();
        folder_ = std::make_unique<os::TempDir>("zx_terrain");
        VF_PushPath((folder_->path() + "/").c_str(), nullptr);
        V3D_TerrainDataDir = nullptr;
    }
    void TearDown() override {
        V3D_DestroyTerrain(terrain_);
        terrain_ = nullptr;
        V3D_EnvironmentShutdown();
        VF_PopPath();
        folder_.reset();
        V3D_Shutdown();
    }
    void Write(const std::string& name, const std::string& bytes) { folder_->Write(name, bytes); }
    std::string Path(const std::string& name) const { return *folder_ / name; }
    V3DTERRAIN* MakeTerrain() {
        terrain_ = V3D_CreateTerrain(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 250.0f);
        return terrain_;
    }
    // A terrain with a flat side x side heightfield of the given height (16-bit samples, scale 1).
    V3DTERRAIN* FlatTerrain(int side, int units, double height = 0.0) {
        Write("hfield.raw", terrainwriter::HeightfieldInt16(side, [height](int, int) { return height; }));
        MakeTerrain();
        V3D_LoadHeightfield(terrain_, units, 1.0f, 1);
        return terrain_;
    }

    // One ecosystem everywhere: the material "grass", whose one ground layer has value 1 on every slope and height.
    void LoadGrassEcosystem() {
        Write("ecomap.pcx",
              terrainwriter::EcosystemMap(2, 2, std::vector<uint8_t>(4, 0), std::vector<uint8_t>(768, 0)));
        terrainwriter::EcosystemFile eco;
        eco.materials = {"grass"};
        eco.blendClasses = {"0.3,0.3,0.4"};
        eco.textures = {"#10,20,30"};
        eco.seasons = {{0, "summer.inf"}};
        Write("ecosys.inf", terrainwriter::EcosystemText(eco));
        Write("summer.inf",
              terrainwriter::SeasonFile(2, {terrainwriter::Group{{"0,0,0,1,1,-100000,100000,0,90,0,90,0,0"}, {}}}));
        ASSERT_EQ(V3D_LoadEcosystem(1.0f), 0);
    }

    std::unique_ptr<os::TempDir> folder_;
    V3DTERRAIN* terrain_ = nullptr;
};
